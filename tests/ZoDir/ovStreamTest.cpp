#include "ZoDir/ovStream.h"

#include "fixtures/TestStreams.h"

#include <gtest/gtest.h>

#include <numeric>

namespace {

std::vector<uint8_t> Iota(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 7 + 1);
  return v;
}

std::vector<uint8_t> Content(TMemoryStream& m) { return std::vector<uint8_t>(m.Data(), m.Data() + m.GetSize()); }

}  // namespace

TEST(MemoryStream, GrowthStepsAndLimit) {
  auto m = MakeOwned<TMemoryStream>();
  const uint8_t byte = 1;
  m->WriteData(&byte, 1);
  EXPECT_EQ(m->Capacity(), 16);
  std::vector<int32_t> capacities{16};
  for (int i = 1; i < 700; ++i) {
    m->WriteByte(uint8_t(i));
    if (m->Capacity() != capacities.back()) capacities.push_back(m->Capacity());
    if (i == 32) {
      EXPECT_EQ(m->Capacity(), 48);  // 33 bytes in all
    }
    if (i == 299) {
      EXPECT_EQ(m->Capacity(), 304);
    }
  }
  EXPECT_EQ(capacities, (std::vector<int32_t>{16, 32, 48, 112, 176, 240, 304, 608, 1216}));
  EXPECT_EQ(m->GetSize(), 700);

  // Growth beyond the limit writes nothing and raises nothing.
  m->SetPosition(m->GetSize());
  // (The buffer is never read: the growth fails first.)
  EXPECT_EQ(m->Write(&byte, size_t(TMemoryStream::MaxSize), TMemoryStream::MaxSize - 699, 0), 0);
  EXPECT_EQ(m->GetSize(), 700);
  m->SetSize(int64_t(TMemoryStream::MaxSize) + 1);  // refused
  EXPECT_EQ(m->GetSize(), 700);
  EXPECT_EQ(m->GetPosition(), 700);
}

TEST(MemoryStream, PositionSizeAndReadBounds) {
  auto m = MakeOwned<TMemoryStream>();
  m->WriteInteger(0x04030201);
  m->WriteInteger(0x08070605);
  m->SetPosition(-5);
  EXPECT_EQ(m->GetPosition(), 0);
  m->SetPosition(m->GetSize() + 10);
  EXPECT_EQ(m->GetPosition(), 8);

  uint8_t buf[6] = {};
  m->SetPosition(1);
  EXPECT_EQ(m->Read(buf, sizeof buf, 100, 2), 4);  // cut to the buffer's room
  EXPECT_EQ(buf[2], 2);
  EXPECT_EQ(buf[5], 5);
  EXPECT_EQ(m->Read(buf, sizeof buf, 3, 7), 0);  // offset beyond the buffer
  EXPECT_EQ(m->ReadData(buf, 10), 3);            // cut to the size
  EXPECT_EQ(m->ReadData(buf, 1), 0);

  m->SetSize(4);  // shrinking keeps the capacity, cuts the position
  EXPECT_EQ(m->GetPosition(), 4);
  EXPECT_EQ(m->Capacity(), 16);
  m->SetSize(20);  // exact capacity; bytes behind the old end read as zero
  EXPECT_EQ(m->Capacity(), 20);
  EXPECT_EQ(m->GetSize(), 20);
  EXPECT_EQ(m->ReadInteger(), 0);
  m->SetSize(-1);
  EXPECT_EQ(m->GetSize(), 0);
  EXPECT_EQ(m->Capacity(), 0);
}

TEST(Stream, TypedValuesAreLittleEndian) {
  auto m = MakeOwned<TMemoryStream>();
  m->WriteByte(0xAB);
  m->WriteWord(0x1234);
  m->WriteInteger(-2);
  m->WriteCardinal(0xDEADBEEF);
  const int64_t big = 0x0102030405060708;
  const float f = 1.5f;
  m->WriteData(&big, 8);
  m->WriteData(&f, 4);
  EXPECT_EQ(Content(*m), (std::vector<uint8_t>{0xAB, 0x34, 0x12, 0xFE, 0xFF, 0xFF, 0xFF, 0xEF, 0xBE, 0xAD,
                                               0xDE, 8, 7, 6, 5, 4, 3, 2, 1, 0x00, 0x00, 0xC0, 0x3F}));
  m->SetPosition(0);
  EXPECT_EQ(m->ReadByte(), 0xAB);
  EXPECT_EQ(m->ReadWord(), 0x1234);
  EXPECT_EQ(m->ReadInteger(), -2);
  EXPECT_EQ(m->ReadCardinal(), 0xDEADBEEFu);
  EXPECT_EQ(m->ReadInt64(), big);
  EXPECT_EQ(m->ReadSingle(), 1.5f);
  // A short typed read raises, having consumed what was there.
  m->SetPosition(m->GetSize() - 2);
  EXPECT_THROW(m->ReadInteger(), EStreamReadError);
  EXPECT_EQ(m->GetPosition(), m->GetSize());
  EXPECT_THROW(m->ReadByte(), EStreamReadError);
  try {
    m->ReadInt64();
  } catch (const EStreamReadError& e) {
    EXPECT_STREQ(e.what(), "Orvane Exception: \"EStreamReadError\"");
  }
  auto full = MakeOwned<TTestSink>(3);
  EXPECT_THROW(full->WriteInteger(1), EStreamWriteError);
  EXPECT_THROW(full->WriteAnsiString("x"), EStreamWriteError);
}

TEST(Stream, TextWritesAndReads) {
  auto sink = MakeOwned<TTestSink>();
  sink->WriteWideChars(WideString(600, u'\u20ac'), 1, 600);
  EXPECT_EQ(sink->Writes, (std::vector<int32_t>{1024, 176}));
  EXPECT_EQ(sink->Bytes[0], 0xAC);
  EXPECT_EQ(sink->Bytes[1], 0x20);
  sink->Writes.clear();
  sink->WriteAnsiString(AnsiString(2100, 'a'));
  EXPECT_EQ(sink->Writes, (std::vector<int32_t>{1024, 1024, 52}));
  sink->Writes.clear();
  sink->WriteWideChars(u"abc", 2, 10);  // cut to the text
  sink->WriteWideChars(u"abc", 0, 1);   // index 0 counts as 1
  sink->WriteWideString(u"");
  EXPECT_EQ(sink->Writes, (std::vector<int32_t>{4, 2}));

  auto m = MakeOwned<TMemoryStream>();
  m->WriteWideString(u"h\u00e9llo");
  m->WriteByte('!');  // an odd trailing byte
  m->SetPosition(0);
  WideString w(8, u'-');
  EXPECT_EQ(m->ReadWideChars(w, 2, 100), 5);
  EXPECT_EQ(w, u"-h\u00e9llo--");
  m->SetPosition(0);
  WideString small(2, u'-');
  EXPECT_EQ(m->ReadWideChars(small, -3, 5), 2);  // cut to the room from index 1
  EXPECT_EQ(small, u"h\u00e9");

  auto src = MakeOwned<TTestSource>(Iota(5000));
  AnsiString a(4999, '\0');
  EXPECT_EQ(src->ReadAnsiChars(a, 2, 5000), 4998);
  EXPECT_EQ(src->Reads, (std::vector<int32_t>{2048, 2048, 902}));
  EXPECT_EQ(uint8_t(a[1]), 1);
}

TEST(Stream, CopyFromAndLoadFrom) {
  // Generic copy: 32 KB pieces, what the source has.
  auto sink = MakeOwned<TTestSink>();
  auto src = MakeOwned<TTestSource>(Iota(70000), false);
  EXPECT_EQ(sink->CopyFrom(src.get(), 1000000), 70000);
  EXPECT_EQ(src->Reads, (std::vector<int32_t>{32768, 32768, 32768, 32768}));  // the last one empty
  EXPECT_EQ(sink->Bytes, Iota(70000));
  // A shortfall of the destination raises.
  auto full = MakeOwned<TTestSink>(40000);
  src->Pos = 0;
  EXPECT_THROW(full->CopyFrom(src.get(), 70000), EStreamWriteError);

  // Memory stream copy with a known source size: count cut to what the source has.
  auto m = MakeOwned<TMemoryStream>();
  auto known = MakeOwned<TTestSource>(Iota(100));
  known->Pos = 40;
  EXPECT_EQ(m->CopyFrom(known.get(), 1000), 60);
  EXPECT_EQ(m->GetSize(), 60);
  EXPECT_EQ(m->GetPosition(), 60);
  EXPECT_EQ(m->Data()[0], Iota(100)[40]);
  // A source that delivers less than it announced: EStreamReadError, only what arrived counts.
  auto shortSource = MakeOwned<TTestSource>(Iota(100), true, 30);
  EXPECT_THROW(m->CopyFrom(shortSource.get(), 100), EStreamReadError);
  EXPECT_EQ(m->GetSize(), 90);
  EXPECT_EQ(m->GetPosition(), 90);

  // A source announcing more than a memory stream can hold: nothing is read into missing room.
  class THuge : public TTestSource {
  public:
    using TTestSource::TTestSource;
    int64_t GetSize() override { return 600000000; }
  };
  auto huge = MakeOwned<THuge>(Iota(10));
  EXPECT_THROW(m->CopyFrom(huge.get(), 600000000), EStreamWriteError);
  EXPECT_TRUE(huge->Reads.empty());
  EXPECT_EQ(m->GetSize(), 90);

  // LoadFrom of an unknown-size source copies until the first empty read, restores the
  // source position and rewinds.
  auto unknown = MakeOwned<TTestSource>(Iota(50000), false);
  unknown->Pos = 123;
  m->LoadFrom(unknown.get());
  EXPECT_EQ(Content(*m), Iota(50000));
  EXPECT_EQ(m->GetPosition(), 0);
  EXPECT_EQ(unknown->Pos, 123);
  // A source that announces more than it has: the load fails, positions still restored.
  shortSource->Pos = 7;
  EXPECT_THROW(m->LoadFrom(shortSource.get()), EStreamReadError);
  EXPECT_EQ(shortSource->Pos, 7);
  EXPECT_EQ(m->GetPosition(), 0);
  EXPECT_EQ(m->GetSize(), 100);  // the announced size, set before copying
  EXPECT_EQ(m->Data()[29], Iota(100)[29]);
  EXPECT_EQ(m->Data()[30], 0);
  // A generic destination that receives fewer bytes than announced raises EStreamError.
  class TShortLoad : public TTestSource {
  public:
    using TTestSource::TTestSource;
    int64_t GetSize() override { return int64_t(Bytes.size()) + 5; }
  };
  auto liar = MakeOwned<TShortLoad>(Iota(10));
  auto dest = MakeOwned<TTestSink>();
  EXPECT_THROW(dest->LoadFrom(liar.get()), EStreamError);
  EXPECT_EQ(dest->Bytes, Iota(10));
}

TEST(StringStream, BehavesLikeMemoryOverText) {
  auto s = MakeOwned<TStringStream>(AnsiString("hello world"));
  EXPECT_EQ(s->GetSize(), 11);
  EXPECT_EQ(s->GetPosition(), 0);
  uint8_t buf[5];
  EXPECT_EQ(s->ReadData(buf, 5), 5);
  EXPECT_EQ(AnsiString(reinterpret_cast<char*>(buf), 5), "hello");
  s->SetPosition(5);
  auto src = MakeOwned<TTestSource>(std::vector<uint8_t>{'A', 'B', 'C', 'D'});
  EXPECT_EQ(s->CopyFrom(src.get(), 3), 3);
  EXPECT_EQ(s->DataString(), "helloABCrld");
  EXPECT_EQ(s->GetPosition(), 8);
  s->SetPosition(11);
  s->WriteAnsiString("!!");
  EXPECT_EQ(s->DataString(), "helloABCrld!!");
  EXPECT_EQ(s->Capacity(), 11 + 16);  // the memory stream's growth step
  s->SetSize(3);
  s->SetSize(6);
  EXPECT_EQ(s->DataString(), AnsiString("hel\0\0\0", 6));
  s->Clear();
  EXPECT_EQ(s->DataString(), "");
  s->SetPosition(4);
  EXPECT_EQ(s->GetPosition(), 0);

  auto empty = MakeOwned<TStringStream>();
  empty->WriteData("x", 1);
  EXPECT_EQ(empty->Capacity(), 16);
  auto m = MakeOwned<TMemoryStream>();
  m->WriteAnsiString("abc");
  m->SetPosition(1);
  empty->LoadFrom(m.get());
  EXPECT_EQ(empty->DataString(), "abc");
  EXPECT_EQ(m->GetPosition(), 1);
}
