/*
 * Covers the base object classes and the small routines around them. Objects are destroyed through
 * FreeObject or, for counted ones, by the last release, and both paths end in the virtual Dispose;
 * the local classes override it to record, unbalance or break that step. Misuse is expected to
 * surface as EAbort with a set message. The remaining tests check rounding, text, GUID and byte
 * helpers against fixed values.
 */
#include "ZoDir/Win32/oxTypes.h"

#include "fixtures/DebugCapture.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Shared by several classes, so a test that checks it sets it to 0 first.
int gDisposed = 0;

// Logs before calling the inherited Dispose, so the log shows the order in which the class levels
// run.
class TPlain : public TCommonObject {
  LVX_CLASS(TPlain)
public:
  std::vector<std::string>* Log = nullptr;
  void Dispose() override {
    if (Log) Log->push_back("TPlain");
    ++gDisposed;
    TCommonObject::Dispose();
  }
};

class TDerivedPlain : public TPlain {
  LVX_CLASS(TDerivedPlain)
public:
  void Dispose() override {
    if (Log) Log->push_back("TDerivedPlain");
    TPlain::Dispose();
  }
};

// Counts its disposals and can take a reference while it is being disposed. TakeAndDrop gives that
// reference back, TakeOnly leaves the count one too high.
class TCounted : public TCommonRefObject {
  LVX_CLASS(TCounted)
public:
  enum class Mode { Normal, TakeAndDrop, TakeOnly };
  Mode FMode = Mode::Normal;
  void Dispose() override {
    ++gDisposed;
    if (FMode != Mode::Normal) _AddRef();
    if (FMode == Mode::TakeAndDrop) _Release();
    TCommonRefObject::Dispose();
  }
};

// Throws on the first disposal only, so a test can see the object survive the failure and then
// free it.
class TThrowsOnce : public TCommonObject {
  LVX_CLASS(TThrowsOnce)
public:
  bool Thrown = false;
  void Dispose() override {
    if (!Thrown) {
      Thrown = true;
      throw Exception("boom");
    }
  }
};

class TBadCreate : public TCommonRefObject {
  LVX_CLASS(TBadCreate)
public:
  // A counted object should leave its constructor with a count of 1; 0 imitates a broken
  // construction.
  TBadCreate() { FRefCount = 0; }
};

}  // namespace

TEST(CommonObject, DisposeRunsMostDerivedFirstThenFreesMemory) {
  std::vector<std::string> log;
  auto* o = new TDerivedPlain;
  o->Log = &log;
  FreeObject(o);
  EXPECT_EQ(log, (std::vector<std::string>{"TDerivedPlain", "TPlain"}));
  FreeObject(nullptr);  // nothing
}

TEST(CommonObject, ExceptionInDisposeIsAssertionAndKeepsObject) {
  TDebugCapture capture;
  auto* o = new TThrowsOnce;
  try {
    FreeObject(o);
    FAIL() << "expected EAbort";
  } catch (const EAbort& e) {
    // rfind with position 0 tests for a prefix. The text is cut off before the line number, and
    // its odd spelling has to match letter for letter.
    EXPECT_EQ(std::string(e.what()).rfind(
                  "Asseertion with message: 'Unhandled Exception at \"TThrowsOnce\" Disposing' "
                  "(ZoDir\\Win32\\oxTypes, line: ", 0), 0u) << e.what();
  }
  // Still alive: a second free succeeds.
  EXPECT_TRUE(o->Thrown);
  FreeObject(o);
}

TEST(CommonObject, InterfacesOfPlainObjectsDoNotCount) {
  TOwned<TPlain> o(new TPlain);
  // Both calls return a constant 1, so _Release does not destroy the object; TOwned does.
  EXPECT_EQ(o->_AddRef(), 1);
  EXPECT_EQ(o->_Release(), 1);
  void* itf = nullptr;
  EXPECT_EQ(o->QueryInterface(IID_ICommonObject, &itf), S_OK);
  EXPECT_EQ(static_cast<ICommonObject*>(itf)->GetObject(), o.get());
  EXPECT_EQ(o->QueryInterface(GUID{1, 2, 3, {}}, &itf), E_NOINTERFACE);
  TCommonObject* base = nullptr;
  TDerivedPlain* derived = nullptr;
  // A query succeeds for the object's own class or a base, not for a class derived from it.
  EXPECT_TRUE(o->QueryClass(base));
  EXPECT_FALSE(o->QueryClass(derived));
  EXPECT_EQ(ClassNameOf(o.get()), u"TPlain");
  EXPECT_EQ(ClassNameOf(nullptr), u"");
}

TEST(RefObject, CountingDestroysOnLastRelease) {
  gDisposed = 0;
  auto* o = new TCounted;
  // The creator holds the first reference, so two more calls are needed to balance the _AddRef
  // below.
  EXPECT_EQ(o->RefCount(), 1);
  EXPECT_EQ(o->_AddRef(), 2);
  EXPECT_EQ(o->_Release(), 1);
  EXPECT_EQ(gDisposed, 0);
  EXPECT_EQ(o->_Release(), 0);
  EXPECT_EQ(gDisposed, 1);
}

TEST(RefObject, TRefAdoptsAndShares) {
  gDisposed = 0;
  {
    TRef<TCounted> a = MakeRef<TCounted>();
    TRef<TCounted> b = a;
    // MakeRef adopts the initial reference without adding one, and each copy adds its own, even
    // when converting to the base type.
    EXPECT_EQ(a->RefCount(), 2);
    TRef<TCommonRefObject> base = b;
    EXPECT_EQ(a->RefCount(), 3);
  }
  EXPECT_EQ(gDisposed, 1);
}

TEST(RefObject, MisuseAssertions) {
  TDebugCapture capture;
  struct TCase {
    const char* Name;
    std::function<void()> Run;
    std::string Message;
  };
  // Its one reference makes the direct FreeObject call fail; the object survives and is released
  // at the end of the test.
  auto* live = new TCounted;
  const std::vector<TCase> cases = {
      {"free while referenced", [&] { FreeObject(live); },
       "Disposing the Non Zerro Ref Object, possible the \"TCounted.Free\" method direct call"},
      {"nil addref", [] { TCommonRefObject::AddRef(nullptr); }, "(nil)._AddRef call"},
      {"nil release", [] { TCommonRefObject::Release(nullptr); }, "(nil)._Release call"},
      {"bad construction", [] { MakeRef<TBadCreate>(); },
       "Incorrect RefObject: \"TBadCreate\" contruction COUNT, possible INHERITED CREATE is not call or too many _Release calls"},
  };
  for (const auto& c : cases) {
    try {
      c.Run();
      ADD_FAILURE() << c.Name;
    } catch (const EAbort& e) {
      // The quotes around the message force a match of the whole text, not just a part of it.
      EXPECT_NE(std::string(e.what()).find("'" + c.Message + "'"), std::string::npos) << c.Name << ": " << e.what();
    }
  }
  EXPECT_EQ(live->RefCount(), 1);  // left alive
  live->_Release();
}

TEST(RefObject, DisposalBalance) {
  TDebugCapture capture;
  auto* balanced = new TCounted;
  balanced->FMode = TCounted::Mode::TakeAndDrop;
  // The _Release inside Dispose brings the count down again and must not start a second disposal.
  EXPECT_EQ(balanced->_Release(), 0);  // no assertion

  auto* unbalanced = new TCounted;
  unbalanced->FMode = TCounted::Mode::TakeOnly;
  try {
    unbalanced->_Release();
    FAIL();
  } catch (const EAbort& e) {
    EXPECT_NE(std::string(e.what()).find(
                  "'Incorrect RefObject: \"TCounted\" methods ._AddRef and ._Release calls (+1) throw Disposing'"),
              std::string::npos) << e.what();
  }
}

TEST(RefObject, AddRefNeverRevivesADyingObject) {
  // Many threads share and drop references while the owner lets go; the object must be
  // destroyed exactly once and no reference may be taken after the count reached 0.
  for (int round = 0; round < 50; ++round) {
    gDisposed = 0;
    auto* o = new TCounted;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      // Taken before the thread exists, so the object cannot die before that thread first uses it.
      o->_AddRef();
      threads.emplace_back([o] {
        for (int i = 0; i < 200; ++i) {
          o->_AddRef();
          o->_Release();
        }
        o->_Release();
      });
    }
    // The creator lets go while the threads may still be running, so whichever of the five holders
    // releases last destroys the object.
    o->_Release();
    for (auto& t : threads) t.join();
    EXPECT_EQ(gDisposed, 1);
  }
}

TEST(SmallRoutines, NextPowerOfTwo) {
  const std::pair<int32_t, int32_t> cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 4}, {64, 64}, {65, 128}, {1000, 1024}};
  for (auto [n, want] : cases) EXPECT_EQ(NextPowerOfTwo(n), want) << n;
}

TEST(SmallRoutines, RectsAndTicks) {
  EXPECT_TRUE(IsRectEmpty(RECT{0, 0, 0, 5}));
  // A right edge left of the left edge counts as empty too.
  EXPECT_TRUE(IsRectEmpty(RECT{5, 0, 1, 5}));
  EXPECT_FALSE(IsRectEmpty(RECT{0, 0, 1, 1}));
  // 0xFFFFFFFB lies 5 ticks before the counter wraps, so reaching 5 takes 10 ticks. The difference
  // is read as signed, which keeps the order right across the wrap.
  EXPECT_EQ(TickDiff(5, 0xFFFFFFFBu), 10);
  EXPECT_EQ(TickDiff(0xFFFFFFFBu, 5), -10);
  EXPECT_EQ(MinInt(-3, 2), -3);
}

TEST(SmallRoutines, FloatToText) {
  // The second number is the maximum of decimals; trailing zeros are dropped, and a negative value
  // that rounds to zero loses its sign.
  const struct { double V; int D; const char* Want; } cases[] = {
      {0.25, 4, "0.25"}, {3, 0, "3"}, {-2.5, 16, "-2.5"}, {1.5, 5, "1.5"}, {2, 3, "2"}, {100, 0, "100"},
      {0.1, 2, "0.1"}, {-0.0001, 2, "0"}};
  for (const auto& c : cases) {
    EXPECT_EQ(FloatToTextA(c.V, c.D), c.Want) << c.V;
    EXPECT_EQ(FloatToText(c.V, c.D), WideString(c.Want, c.Want + strlen(c.Want)));
  }
}

TEST(SmallRoutines, HexTexts) {
  EXPECT_EQ(IntToHexText(255, 4), u"00FF");
  EXPECT_EQ(IntToHexText32(uint32_t(-1), 8), u"FFFFFFFF");
  // The width is a minimum: longer values are not cut, and 0 with width 0 gives no digits at all.
  EXPECT_EQ(IntToHexText(0x1234567, 2), u"1234567");
  EXPECT_EQ(IntToHexText(0, 0), u"");
  EXPECT_EQ(IntToHexTextA(uint64_t(-1), 0), "FFFFFFFFFFFFFFFF");
  int32_t v = 0;
  // Start and count, counted from 1: three digits from position 2 of "x1aF" are "1aF".
  EXPECT_TRUE(HexToInt(u"x1aF", 2, 3, v));
  EXPECT_EQ(v, 0x1AF);
  EXPECT_FALSE(HexToInt(u"1G", 1, 2, v));
  uint8_t b = 0;
  EXPECT_TRUE(HexToInt8(u"1FF", 1, 3, b));
  // Only the low byte of 0x1FF is kept.
  EXPECT_EQ(b, 0xFF);
}

TEST(SmallRoutines, Guids) {
  GUID g;
  CreateGuid(g);
  const WideString t = GuidToText(g);
  // 32 hex digits, 4 hyphens and 2 braces make 38.
  ASSERT_EQ(t.size(), 38u);
  GUID back;
  ASSERT_TRUE(TextToGuid(t, back));
  EXPECT_EQ(back, g);
  EXPECT_EQ(GuidToText(IID_ICommonObject), u"{2D6382D1-670A-49B4-AA58-EF2F94F1B796}");
  EXPECT_TRUE(TextToGuid(u"{2d6382d1-670a-49b4-aa58-ef2f94f1b796}", back));
  EXPECT_EQ(back, IID_ICommonObject);
  EXPECT_FALSE(TextToGuid(u"2D6382D1-670A-49B4-AA58-EF2F94F1B796", back));
  EXPECT_FALSE(TextToGuid(u"{2D6382D1 670A-49B4-AA58-EF2F94F1B796}", back));
  EXPECT_FALSE(TextToGuid(u"{2D6382D1-670A-49B4-AA58-EF2F94F1B79G}", back));
}

TEST(SmallRoutines, ByteCopies) {
  const uint8_t src[] = {'x', 'y', 'z', 'w'};
  AnsiString text = "abc";
  // The byte offset counts from 0, the text position from 1. The text does not grow, so only the
  // two characters from position 2 are replaced although 10 are asked for.
  EXPECT_EQ(CopyBytesToAnsi(src, sizeof src, text, 0, 2, 10), 2);
  EXPECT_EQ(text, "axy");
  // Here the source is the limit: from offset 3 only 'w' is left.
  EXPECT_EQ(CopyBytesToAnsi(src, sizeof src, text, 3, 1, 10), 1);
  EXPECT_EQ(text, "wxy");
  uint8_t dst[3] = {};
  EXPECT_EQ(CopyAnsiToBytes("hello", dst, sizeof dst, 2, 1, 10), 2);
  EXPECT_EQ(dst[1], 'e');
  EXPECT_EQ(dst[2], 'l');
  TDebugCapture capture;
  // An offset below 0 and a text position below 1 are assertions, not clamped.
  EXPECT_THROW(CopyBytesToAnsi(src, sizeof src, text, -1, 1, 1), EAbort);
  EXPECT_THROW(CopyAnsiToBytes("a", dst, sizeof dst, 0, 0, 1), EAbort);

  uint8_t buf[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // Bytes 1 2 3 4 move two places up onto themselves. A plain ascending byte copy would read bytes
  // it had already overwritten and give 1 2 1 2 1 2.
  MoveBytes(buf, buf, 0, 2, 4);  // overlapping
  EXPECT_TRUE(CompareBytes(buf, "\x01\x02\x01\x02\x03\x04\x07\x08", 8));
  FillBytesAt(buf, 6, 2, 9);
  EXPECT_EQ(buf[7], 9);
  // The lowest byte comes first, so the final 0x80 lands in the sign bit.
  EXPECT_EQ(ReadInt32("\x01\x00\x00\x80"), int32_t(0x80000001u));
}
