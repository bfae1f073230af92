/*
 * Wraps a TIFF block from the fixture in a minimal JPEG and compares the fields that TExif reads
 * back from it. Jpeg lays down the markers, Read passes the bytes through a memory stream into a
 * fresh TExif, and the tests look at the result. Foreign or cut data must leave fields empty or
 * zero instead of raising.
 */
#include "ZoDir/Win32/JpegExif.h"
#include "ZoDir/ovStream.h"

#include "fixtures/ExifBlock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using exifblock::Tiff;

Bytes Jpeg(const Bytes& tiff, bool jfif) {
  Bytes j{0xFF, 0xD8};
  if (jfif) j.insert(j.end(), {0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
  // The segment length counts its own two bytes and the six of the Exif header besides the block.
  // A block of 70 bytes gives 78, stored high byte first as 00 4E.
  const size_t len = tiff.size() + 8;
  j.insert(j.end(), {0xFF, 0xE1, uint8_t(len >> 8), uint8_t(len), 'E', 'x', 'i', 'f', 0, 0});
  j.insert(j.end(), tiff.begin(), tiff.end());
  j.insert(j.end(), {0xFF, 0xD9});
  return j;
}

TExif Read(const Bytes& b) {
  TOwned<TMemoryStream> m = MakeOwned<TMemoryStream>();
  m->WriteData(b.data(), int32_t(b.size()));
  TExif e;
  e.LoadFromStream(m.get());
  return e;
}

TEST(JpegExif, BothByteOrdersGiveTheSameTexts) {
  for (bool big : {false, true})
    for (bool jfif : {false, true}) {
      TExif e = Read(Jpeg(Tiff(big), jfif));
      EXPECT_TRUE(e.ExifPresent);
      EXPECT_EQ(e.MotorolaOrder, big);
      EXPECT_EQ(e.ImageDescription, "A lake at dawn");
      EXPECT_EQ(e.DateTime, "2020:05:06 07:08:09");
      EXPECT_EQ(e.UserComment, "Hello there");
      EXPECT_EQ(e.Orientation, 6);
      EXPECT_EQ(e.ISOSpeed, 400);  // a short keeps its whole value
    }
}

TEST(JpegExif, ForeignOrDamagedDataGivesWhatCouldBeRead) {
  EXPECT_FALSE(Read(Bytes{0x00, 0xD8, 0xFF, 0xE1}).ExifPresent);
  // A bytes pair FF E1 inside another segment is not a marker.
  Bytes fake{0xFF, 0xD8, 0xFF, 0xE0, 0, 8, 0xFF, 0xE1, 0, 9, 'E', 'x', 0xFF, 0xD9};
  EXPECT_FALSE(Read(fake).ExifPresent);
  // Offsets beyond the block and an entry count of 0 read nothing, without faults.
  Bytes tiff = Tiff(false);
  // The orientation's value sits in its directory entry within the first 70 bytes, while the date
  // text lies beyond them, so one is read and the other stays empty.
  Bytes cut(tiff.begin(), tiff.begin() + 70);
  TExif e = Read(Jpeg(cut, false));
  EXPECT_TRUE(e.ExifPresent);
  EXPECT_EQ(e.DateTime, "");
  EXPECT_EQ(e.Orientation, 6);
  Bytes none = tiff;
  // The entry count is two bytes wide; with both zeroed it is 0 in either byte order.
  none[8] = none[9] = 0;
  EXPECT_EQ(Read(Jpeg(none, false)).Orientation, 0);
}

}  // namespace
