#include "ZoDir/Win32/JpegExif.h"
#include "ZoDir/ovStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A TIFF block with the first directory (description, date, orientation, Exif pointer) and an
// Exif directory (user comment with the ASCII code, ISO), in either byte order.
Bytes Tiff(bool big) {
  Bytes t;
  auto p16 = [&](uint32_t v) {
    if (big) t.insert(t.end(), {uint8_t(v >> 8), uint8_t(v)});
    else t.insert(t.end(), {uint8_t(v), uint8_t(v >> 8)});
  };
  auto p32 = [&](uint32_t v) { big ? (p16(v >> 16), p16(v & 0xFFFF)) : (p16(v & 0xFFFF), p16(v >> 16)); };
  const std::string desc = "A lake at dawn  ", date = "2020:05:06 07:08:09";
  const std::string comment = std::string("ASCII\0\0\0  Hello there  ", 24);
  // header 8, dir0 at 8: 2 + 4*12 + 4 = 54 -> data at 62
  const uint32_t descAt = 62, dateAt = descAt + uint32_t(desc.size()) + 1, exifAt = dateAt + 20;
  const uint32_t commentAt = exifAt + 2 + 2 * 12 + 4;
  t.insert(t.end(), big ? "MM" : "II", (big ? "MM" : "II") + 2);
  p16(42), p32(8);
  p16(4);
  p16(270), p16(2), p32(uint32_t(desc.size()) + 1), p32(descAt);
  p16(274), p16(3), p32(1), p16(6), p16(0);
  p16(306), p16(2), p32(20), p32(dateAt);
  p16(34665), p16(4), p32(1), p32(exifAt);
  p32(0);
  t.insert(t.end(), desc.begin(), desc.end()), t.push_back(0);
  t.insert(t.end(), date.begin(), date.end()), t.push_back(0);
  p16(2);
  p16(37510), p16(7), p32(uint32_t(comment.size())), p32(commentAt);
  p16(34855), p16(3), p32(1), p16(400), p16(0);
  p32(0);
  t.insert(t.end(), comment.begin(), comment.end());
  return t;
}

Bytes Jpeg(const Bytes& tiff, bool jfif) {
  Bytes j{0xFF, 0xD8};
  if (jfif) j.insert(j.end(), {0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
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
  Bytes cut(tiff.begin(), tiff.begin() + 70);
  TExif e = Read(Jpeg(cut, false));
  EXPECT_TRUE(e.ExifPresent);
  EXPECT_EQ(e.DateTime, "");
  EXPECT_EQ(e.Orientation, 6);
  Bytes none = tiff;
  none[8] = none[9] = 0;
  EXPECT_EQ(Read(Jpeg(none, false)).Orientation, 0);
}

}  // namespace
