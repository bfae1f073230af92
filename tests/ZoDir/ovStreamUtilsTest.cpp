#include "ZoDir/ovStreamUtils.h"

#include "fixtures/DebugCapture.h"
#include "fixtures/TestStreams.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 13 + 5);
  return v;
}

std::string StreamMessage(const std::function<void()>& f) {
  try {
    f();
  } catch (const EStreamError& e) {
    return e.Message;
  }
  return "(nothing raised)";
}

std::string AssertionLine(const std::function<void()>& f) {
  TDebugCapture capture;
  try {
    f();
  } catch (const EAbort&) {
    return capture.Lines().empty() ? "" : capture.Lines().back();
  }
  return "(nothing raised)";
}

void CountCall(void* data, TStream*) { ++*static_cast<int*>(data); }

}  // namespace

TEST(PartialStream, CreationChecksTheRangeAndLeavesTheParentOnFailure) {
  TTestSource parent(Pattern(100));
  struct Case {
    int64_t offset, size;
    bool ok;
  } cases[] = {{0, 100, true},  {100, 0, true},  {40, 60, true},        {40, 61, false},
               {-1, 10, false}, {10, -1, false}, {1, INT64_MAX, false}, {INT64_MAX, 2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset << "+" << c.size);
    if (c.ok) {
      auto w = MakeOwned<TPartialStream>(&parent, c.offset, c.size, false);
      EXPECT_EQ(w->GetSize(), c.size);
      EXPECT_EQ(w->GetPosition(), 0);
    } else {
      EXPECT_EQ(StreamMessage([&] { TOwned<TPartialStream>(new TPartialStream(&parent, c.offset, c.size, true)); }),
                "Insufficient Source Size");
    }
  }
  // A parent of unknown size holds no window.
  TTestSource hidden(Pattern(10), false);
  EXPECT_EQ(StreamMessage([&] { TOwned<TPartialStream>(new TPartialStream(&hidden, 0, 0, false)); }),
            "Insufficient Source Size");
  // A failed window did not take the parent: it is still usable (and freed by its owner).
  EXPECT_EQ(parent.ReadByte(), Pattern(100)[40]);
}

TEST(PartialStream, ReadsInPiecesWithTheCallbackAfterEach) {
  TTestSource parent(Pattern(80000));
  auto w = MakeOwned<TPartialStream>(&parent, 5, 79000, false);
  std::vector<uint8_t> buf(80000);

  // Default pieces: 32,768 bytes.
  parent.Reads.clear();
  EXPECT_EQ(w->ReadData(buf.data(), 70000), 70000);
  EXPECT_EQ(parent.Reads, (std::vector<int32_t>{32768, 32768, 4464}));
  EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + 70000),
            std::vector<uint8_t>(parent.Bytes.begin() + 5, parent.Bytes.begin() + 70005));

  // With a callback: at most 256 bytes, whatever is asked for; the callback after each piece.
  int calls = 0;
  w->SetProgress(32768, &CountCall, &calls);
  EXPECT_EQ(w->PieceSize(), 256);
  w->SetPosition(0);
  parent.Reads.clear();
  EXPECT_EQ(w->ReadData(buf.data(), 1000), 1000);
  EXPECT_EQ(parent.Reads, (std::vector<int32_t>{256, 256, 256, 232}));
  EXPECT_EQ(calls, 4);
  w->SetProgress(100, &CountCall, &calls);
  EXPECT_EQ(w->PieceSize(), 100);
  // Without a callback the piece size is the default again.
  w->SetProgress(100, nullptr, &calls);
  EXPECT_EQ(w->PieceSize(), 32768);

  // Reading stops at the window's end, and where the parent delivers nothing.
  w->SetPosition(78990);
  EXPECT_EQ(w->ReadData(buf.data(), 100), 10);
  EXPECT_EQ(w->ReadData(buf.data(), 100), 0);
  TTestSource shortParent(Pattern(50));
  auto s = MakeOwned<TPartialStream>(&shortParent, 0, 50, false);
  shortParent.Bytes.resize(20);  // the parent shrank behind the window's back
  EXPECT_EQ(s->ReadData(buf.data(), 50), 20);
}

TEST(PartialStream, PositionsAndResizing) {
  TTestSource parent(Pattern(100));
  auto w = MakeOwned<TPartialStream>(&parent, 30, 20, false);
  EXPECT_EQ(parent.GetPosition(), 30);
  EXPECT_EQ(StreamMessage([&] { w->SetPosition(-1); }), "Incorrect Position");
  EXPECT_EQ(StreamMessage([&] { w->SetPosition(21); }), "Incorrect Position");
  EXPECT_EQ(StreamMessage([&] { w->SetSize(5); }), "Stream Cannot be resized");
  w->SetPosition(20);
  uint8_t b[4];
  EXPECT_EQ(w->ReadData(b, 4), 0);
  w->SetPosition(3);
  EXPECT_EQ(parent.GetPosition(), 33);
  EXPECT_EQ(w->ReadByte(), parent.Bytes[33]);
  EXPECT_EQ(w->GetPosition(), 4);
  parent.SetPosition(10);  // someone moved the parent before the window
  EXPECT_EQ(w->ReadData(b, 4), 0);

  auto empty = MakeOwned<TPartialStream>(&parent, 100, 0, false);
  EXPECT_EQ(empty->ReadData(b, 4), 0);
}

TEST(PartialStream, WritesAndCopiesStayInsideTheWindow) {
  auto parent = MakeOwned<TMemoryStream>();
  parent->SetSize(100);
  auto w = MakeOwned<TPartialStream>(parent.get(), 10, 20, false);
  const std::vector<uint8_t> data = Pattern(50);
  w->SetPosition(15);
  EXPECT_EQ(w->WriteData(data.data(), 50), 5);
  EXPECT_EQ(parent->Data()[25], data[0]);
  EXPECT_EQ(parent->Data()[30], 0);  // the byte behind the window is untouched

  int calls = 0;
  w->SetProgress(8, &CountCall, &calls);
  w->SetPosition(0);
  TTestSource source(Pattern(100));
  EXPECT_EQ(w->CopyFrom(&source, 100), 20);  // not past the window's end
  EXPECT_EQ(source.Reads, (std::vector<int32_t>{8, 8, 4}));
  EXPECT_EQ(calls, 6);  // after each read and after each write
  EXPECT_EQ(parent->Data()[10], source.Bytes[0]);
  EXPECT_EQ(parent->Data()[29], source.Bytes[19]);

  // A parent that refuses bytes.
  TTestSink sink(3);
  auto full = MakeOwned<TPartialStream>(&sink, 0, 0, false);
  EXPECT_EQ(full->CopyFrom(&source, 10), 0);  // an empty window copies nothing
}

TEST(PartialStream, OwnedParentIsFreedWithTheWindow) {
  auto* parent = new TMemoryStream();
  parent->SetSize(10);
  auto w = MakeOwned<TPartialStream>(parent, 0, 10, true);
  w.reset();  // the sanitizer build reports a leak otherwise
  SUCCEED();
}

TEST(CryptStream, KeyPhaseFollowsThePosition) {
  const AnsiString key = "\x11\x22\x44\x88";
  const std::vector<uint8_t> plain = Pattern(37);
  std::vector<uint8_t> stored = plain;
  for (size_t i = 0; i < stored.size(); ++i) stored[i] ^= uint8_t(key[i % 4]);

  auto inner = MakeOwned<TMemoryStream>();
  inner->WriteData(stored.data(), int32_t(stored.size()));
  auto c = MakeOwned<TCryptStream>(inner.get(), key, false);
  EXPECT_EQ(c->GetSize(), 37);

  // Positions 6..9 take key bytes 2, 3, 0, 1.
  c->SetPosition(6);
  uint8_t four[4];
  ASSERT_EQ(c->ReadData(four, 4), 4);
  for (int j = 0; j < 4; ++j) EXPECT_EQ(four[j], plain[size_t(6 + j)]);
  EXPECT_EQ(four[0] ^ stored[6], 0x44);
  EXPECT_EQ(four[3] ^ stored[9], 0x22);

  // Whole at once, and byte by byte after seeks, give the same bytes.
  std::vector<uint8_t> whole(37);
  c->SetPosition(0);
  ASSERT_EQ(c->ReadData(whole.data(), 37), 37);
  EXPECT_EQ(whole, plain);
  for (int p : {36, 0, 17, 3, 22, 5}) {
    c->SetPosition(p);
    EXPECT_EQ(c->ReadByte(), plain[size_t(p)]) << p;
  }
  // Reading at an offset of the buffer.
  std::vector<uint8_t> buf(10, 0);
  c->SetPosition(1);
  EXPECT_EQ(c->Read(buf.data(), buf.size(), 100, 7), 3);
  EXPECT_EQ(buf[7], plain[1]);
  EXPECT_EQ(buf[9], plain[3]);

  // Written bytes read back as written, and are stored enciphered.
  const std::vector<uint8_t> fresh = {1, 2, 3, 4, 5, 6};
  c->SetPosition(30);
  EXPECT_EQ(c->Write(fresh.data(), fresh.size(), 100, 2), 4);  // cut to the buffer's end
  EXPECT_EQ(inner->Data()[30], uint8_t(3 ^ 0x44));
  c->SetPosition(30);
  EXPECT_EQ(c->ReadInteger(), 0x06050403);
  EXPECT_EQ(c->Write(fresh.data(), fresh.size(), 5, 6), 0);
}

TEST(CryptStream, MisuseIsAnAssertion) {
  auto inner = MakeOwned<TMemoryStream>();
  const std::string noInner = AssertionLine([&] { TOwned<TCryptStream>(new TCryptStream(nullptr, "k", false)); });
  EXPECT_NE(noInner.find("ZoDir\\ovStreamUtils"), std::string::npos) << noInner;
  EXPECT_NE(AssertionLine([&] { TOwned<TCryptStream>(new TCryptStream(inner.get(), "", false)); }), "(nothing raised)");
  auto c = MakeOwned<TCryptStream>(inner.get(), "key", false);
  uint8_t b[4];
  EXPECT_NE(AssertionLine([&] { c->Read(b, 4, 1, 5); }), "(nothing raised)");
  EXPECT_NE(AssertionLine([&] { c->Write(b, 4, 1, -1); }), "(nothing raised)");
}
