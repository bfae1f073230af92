/*
 * Checks reading of the show container: finding its trailer, opening its entries and reporting
 * damage. The packer builds a whole file in memory, ReadTrailer locates the structure block from
 * the end of that file, and OpenPackedStream turns an entry's method, size and offset into a
 * readable stream. Offsets count from the start of the file, including any bytes in front of the
 * container. Damaged entries must raise EShowFileDamaged, while a bad trailer is reported through
 * the result value. Several checks also fix who owns the file stream after a call.
 */
#include "LvxLib2/LvxClasses/ovLvxContainer.h"
#include "tools/lvxpack/ovLvxPack.h"
#include "ZoDir/ovStreamUtils.h"

#include "fixtures/Deflate.h"
#include "fixtures/TestStreams.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

// Takes the characters without the closing zero, so text becomes exactly the bytes written.
std::vector<uint8_t> Bytes(const char* text) { return std::vector<uint8_t>(text, text + strlen(text)); }

// Reads on until a read returns 0, so short reads do not end it early.
std::vector<uint8_t> ReadAll(TStream* s) {
  std::vector<uint8_t> out;
  uint8_t buf[4096];
  while (int32_t n = s->ReadData(buf, sizeof buf)) out.insert(out.end(), buf, buf + n);
  return out;
}

TOwned<TMemoryStream> MemoryOf(const std::vector<uint8_t>& bytes) {
  auto m = MakeOwned<TMemoryStream>();
  m->WriteData(bytes.data(), int32_t(bytes.size()));
  // Writing leaves the position at the end; readers expect to start at the first byte.
  m->SetPosition(0);
  return m;
}

// Overwrites eight bytes in place, in the machine's byte order; the caller must make sure that
// they lie inside the file.
void PutInt64(std::vector<uint8_t>& file, size_t at, int64_t v) { memcpy(file.data() + at, &v, 8); }

// Catches only the damage exception, so any other one still fails the test. The text for the quiet
// case differs from the real message and shows up in a failed comparison.
std::string DamageText(const std::function<void()>& f) {
  try {
    f();
  } catch (const EShowFileDamaged& e) {
    return e.Message;
  }
  return "(nothing raised)";
}

}  // namespace

TEST(LvxContainer, KeyTextAndEntryNames) {
  EXPECT_EQ(ContainerKeyText().size(), 32u);
  // Entry names become section headings in the structure text, so square brackets would break it;
  // they turn into angle brackets and the other characters stay.
  EXPECT_EQ(EncodeEntryName(u"a[1]:\"b c\"[x"), u"a<1>:\"b c\"<x");
}

TEST(LvxContainer, TrailerInBothLayouts) {
  TLvxPacker packer;
  packer.Prefix = Bytes("#!player bytes#");
  packer.Add(u"Project.lvx", Bytes("[main]\r\n"), lvxDeflated);
  for (bool withLength : {false, true}) {
    SCOPED_TRACE(withLength);
    packer.WithLength = withLength;
    const std::vector<uint8_t> file = packer.Build();
    auto m = MemoryOf(file);
    TLvxTrailer t;
    ASSERT_EQ(ReadTrailer(m.get(), t), TTrailerResult::Found);
    EXPECT_EQ(t.WithLength, withLength);
    // The prefix is 15 bytes long. Only the layout with a length can tell where the container
    // begins; without it the start is taken as 0.
    EXPECT_EQ(t.Start, withLength ? 15 : 0);
    // The stored length takes the last 8 bytes of the file and lies behind the container's end.
    EXPECT_EQ(t.End, int64_t(file.size()) - (withLength ? 8 : 0));
    // The 12 bytes between the block and the end are the 8-byte block position and the 4-byte
    // marker.
    EXPECT_EQ(t.StructureSize, t.End - 12 - t.StructureStart);
    // The structure block is the raw-deflated UTF-8 text with the entry sections.
    auto window = MakeOwned<TPartialStream>(m.get(), t.StructureStart, t.StructureSize, false);
    auto text = InflateWhole(window.get(), MaxInflatedStructureSize);
    const std::string s(reinterpret_cast<char*>(text->Data()), size_t(text->GetSize()));
    // The text must begin with the byte order mark and the first entry. Its position is 15 in both
    // layouts, so it counts from the start of the file even when the container's start is known.
    EXPECT_EQ(s.rfind("\xEF\xBB\xBF[Project.lvx]\r\n_ps=15\r\n", 0), 0u) << s;
    EXPECT_NE(s.find("[$protection$]\r\nlvxversion=1.0\r\nstrucpos=" + std::to_string(t.StructureStart) + "\r\n"),
              std::string::npos)
        << s;
  }
}

TEST(LvxContainer, DamagedAndMissingTrailers) {
  TLvxPacker packer;
  packer.Add(u"a", Bytes("data"));
  const std::vector<uint8_t> good = packer.Build();
  packer.WithLength = true;
  const std::vector<uint8_t> goodB = packer.Build();
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    TTrailerResult result;
  };
  // The first two have no marker at all and are simply not containers. Once the marker is there,
  // anything that does not fit is damage: "1234567.dne" has 11 bytes, one fewer than a trailer
  // needs.
  std::vector<Case> cases = {
      {"empty", {}, TTrailerResult::NoContainer},
      {"no marker", Bytes("just some file bytes"), TTrailerResult::NoContainer},
      {"marker only", Bytes(".dne"), TTrailerResult::Damaged},
      {"shorter than the trailer", Bytes("1234567.dne"), TTrailerResult::Damaged},
  };
  // Works on its own copy, so the intact file stays usable for the later cases.
  auto patched = [&](std::vector<uint8_t> f, size_t at, int64_t v) {
    PutInt64(f, at, v);
    return f;
  };
  // The block position sits 12 bytes before the end, just ahead of the marker.
  cases.push_back({"negative block start", patched(good, good.size() - 12, -1), TTrailerResult::Damaged});
  cases.push_back({"block start behind the trailer", patched(good, good.size() - 12, int64_t(good.size())),
                   TTrailerResult::Damaged});
  cases.push_back({"negative length", patched(goodB, goodB.size() - 8, -5), TTrailerResult::Damaged});
  // The length may not include its own 8 bytes, so the size of the whole file is already too much.
  cases.push_back({"length beyond the file", patched(goodB, goodB.size() - 8, int64_t(goodB.size())),
                   TTrailerResult::Damaged});
  // 11 is one byte less than the 12-byte trailer, the largest length that can never be right.
  cases.push_back({"length below the trailer", patched(goodB, goodB.size() - 8, 11), TTrailerResult::Damaged});
  cases.push_back({"layout A", good, TTrailerResult::Found});
  cases.push_back({"layout B", goodB, TTrailerResult::Found});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto m = MemoryOf(c.file);
    TLvxTrailer t;
    EXPECT_EQ(ReadTrailer(m.get(), t), c.result);
  }
}

TEST(LvxContainer, EntryStreamsByStorageMethod) {
  const std::vector<uint8_t> plain = TextLike(70000);
  TLvxPacker packer;
  packer.Prefix = Bytes("prefix");
  packer.Add(u"stored", plain, lvxStored);
  packer.Add(u"deflated", plain, lvxDeflated);
  packer.Add(u"enciphered", plain, lvxEnciphered);
  const std::vector<uint8_t> file = packer.Build();
  const int64_t n = int64_t(plain.size());
  // Compressing the same bytes again gives the packed size, from which the third entry's offset
  // follows.
  const int64_t deflatedSize = int64_t(RawDeflateBytes(plain.data(), plain.size()).size());
  struct Case {
    uint8_t method;
    int64_t offset, size;
    // The entries lie one after another behind the 6-byte prefix. Enciphering keeps the length, so
    // its size is n again. Stored and enciphered data are read through a window on the file, while
    // deflated data is unpacked into memory.
    const char* cls;
  } cases[] = {{lvxStored, 6, n, "TPartialStream"},
               {lvxDeflated, 6 + n, deflatedSize, "TMemoryStream"},
               {lvxEnciphered, 6 + n + deflatedSize, n, "TCryptStream"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cls);
    TOwned<TStream> s = OpenPackedStream(MemoryOf(file), TLvxEntry{c.method, c.size, c.offset}, ContainerKeyText());
    ASSERT_TRUE(s);
    EXPECT_STREQ(s->ClassName(), c.cls);
    EXPECT_EQ(s->GetPosition(), 0);
    EXPECT_EQ(ReadAll(s.get()), plain);
  }
  // The enciphered bytes on disk differ from the plain ones; the key phase counts from the
  // entry's first byte, so reads after seeks inside the entry are right.
  EXPECT_NE(std::vector<uint8_t>(file.begin() + 6 + n + deflatedSize, file.begin() + 6 + n + deflatedSize + 16),
            std::vector<uint8_t>(plain.begin(), plain.begin() + 16));
  // This form takes a bare pointer and, with true, the ownership as well, so the stream is
  // released to it.
  auto* f = MemoryOf(file).release();
  TOwned<TStream> c = OpenPackedStream(f, lvxEnciphered, true, ContainerKeyText(), n, 6 + n + deflatedSize);
  // Jumps to the last byte, back to the first and into the middle, so a key phase that merely
  // followed earlier reads would give wrong bytes.
  for (int64_t p : {n - 1, int64_t(0), int64_t(12345), int64_t(33)}) {
    c->SetPosition(p);
    EXPECT_EQ(c->ReadByte(), plain[size_t(p)]) << p;
  }
  // Without a file stream both forms return null instead of raising.
  EXPECT_FALSE(OpenPackedStream(nullptr, lvxStored, true, ContainerKeyText(), 1, 0));
  EXPECT_FALSE(OpenPackedStream(TOwned<TStream>(), TLvxEntry{lvxStored, 1, 0}, ContainerKeyText()));
  // A file stream that is not handed over stays with its owner.
  auto kept = MemoryOf(file);
  // The unpacked copy is freed at once; the file stream must still answer afterwards.
  OpenPackedStream(kept.get(), lvxDeflated, false, ContainerKeyText(), deflatedSize, 6 + n).reset();
  EXPECT_EQ(kept->GetSize(), int64_t(file.size()));
}

TEST(LvxContainer, DamagedEntriesReportTheShowAsDamaged) {
  const std::vector<uint8_t> plain = TextLike(50000);
  const std::vector<uint8_t> packed = RawDeflate(plain);
  std::vector<uint8_t> file = packed;
  // Gives the last case 100 bytes that lie inside the file, so that it fails in the inflater and
  // not in the range check. Zeros cannot pass as deflate data: they read as a stored block whose
  // length does not match its complement.
  file.insert(file.end(), 100, 0);
  const int64_t size = int64_t(packed.size());
  struct Case {
    const char* what;
    uint8_t method;
    // Offset 5 plus INT64_MAX does not fit in 64 bits, so the range check must not rely on that
    // sum. The first case ends 10 bytes behind the file.
    int64_t offset, size;
  } cases[] = {
      {"beyond the end", lvxStored, 10, int64_t(file.size())},
      {"negative offset", lvxStored, -1, 10},
      {"negative size", lvxEnciphered, 0, -2},
      {"overflowing end", lvxStored, 5, INT64_MAX},
      {"truncated deflate data", lvxDeflated, 0, size / 2},
      {"not deflate data", lvxDeflated, size, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The file stream is the call's also when opening fails.
    EXPECT_EQ(DamageText([&] { OpenPackedStream(MemoryOf(file), TLvxEntry{c.method, c.size, c.offset}, ContainerKeyText()); }),
              "Slide-show File Damaged");
    auto* f = MemoryOf(file).release();  // the same through the documented form
    EXPECT_EQ(DamageText([&] { OpenPackedStream(f, c.method, true, ContainerKeyText(), c.size, c.offset); }),
              "Slide-show File Damaged");
  }
  // Inflation is capped by the stored size and by the limit asked for.
  auto m = MemoryOf(packed);
  auto window = MakeOwned<TPartialStream>(m.get(), 0, size, false);
  // One byte below the true size of 50000 must raise, and exactly 50000 must pass. The second call
  // uses the same window, so it cannot depend on where the failed one stopped reading.
  EXPECT_EQ(DamageText([&] { InflateWhole(window.get(), 49999); }), "Slide-show File Damaged");
  EXPECT_EQ(InflateWhole(window.get(), 50000)->GetSize(), 50000);
  // Three megabytes of zeros pack extremely small, yet this is valid data below the entry limit
  // and has to open in full.
  const std::vector<uint8_t> zeros(3 << 20, 0);
  const std::vector<uint8_t> bomb = RawDeflate(zeros, 9);
  auto bm = MemoryOf(bomb);
  auto bombWindow = MakeOwned<TPartialStream>(bm.get(), 0, int64_t(bomb.size()), false);
  EXPECT_EQ(InflateWhole(bombWindow.get(), MaxInflatedEntrySize)->GetSize(), int64_t(zeros.size()));
}
