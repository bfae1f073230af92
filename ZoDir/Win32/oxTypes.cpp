/*
 * Implements the object life cycle, reference counting and the number, GUID and byte helpers
 * shared by the other units. Release of the last reference leads to FreeObject, which runs
 * BeforeDestruction, Dispose and AfterDispose in that order and then deletes the object unless it
 * asks to keep its memory. The reference-counted class uses those hooks to detect a direct free
 * and unbalanced counting. Text positions in the helpers are 1-based, while byte offsets are
 * 0-based.
 */
#include "ZoDir/Win32/oxTypes.h"

#include "Platform/Win32/Win32Kernel.h"

#include <cmath>
#include <cstdio>
#include <cstring>

// ---- object protocol -----------------------------------------------------------------------------

HRESULT TCommonObject::QueryInterface(const GUID& iid, void** out) {
  if (!out) return E_NOINTERFACE;
  if (iid == IID_IUnknown || iid == IID_ICommonObject) {
    *out = static_cast<ICommonObject*>(this);
    // The caller receives its own reference and has to release it.
    _AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

void FreeObject(TCommonObject* object) {
  if (!object) return;
  // Runs outside the try blocks, so an exception from this hook leaves the object undisposed and
  // allocated.
  object->BeforeDestruction();
  try {
    object->Dispose();
  } catch (...) {
    // The object keeps its memory: it may be half disposed.
    AssertFailed(std::string("Unhandled Exception at \"") + object->ClassName() + "\" Disposing",
                 ModulePathOf(__FILE__), __LINE__);
  }
  // Any failure here comes after Dispose; the memory still goes, then the failure is raised.
  std::exception_ptr failure;
  try {
    object->AfterDispose();
  } catch (...) {
    failure = std::current_exception();
  }
  // Asked last because a yes can hand the object to another owner: TThread then lets its
  // still-running thread delete it, possibly at once. The object must not be touched after this
  // call.
  if (!object->KeepsMemoryAfterDispose()) delete object;
  if (failure) std::rethrow_exception(failure);
}

HRESULT TCommonRefObject::QueryInterface(const GUID& iid, void** out) {
  return TCommonObject::QueryInterface(iid, out);
}

int32_t TCommonRefObject::AddRef(TCommonRefObject* object) {
  if (!object) LVX_ASSERT_FAIL("(nil)._AddRef call");
  // One compare-and-swap: a count that reached 0 never rises again, so a reference taken
  // while the last release runs cannot revive a dying object.
  int32_t count = object->FRefCount.load(std::memory_order_relaxed);
  // A failed exchange reloads count, so the loop retries with the current value and leaves once
  // that value is 0.
  while (count > 0) {
    if (object->FRefCount.compare_exchange_weak(count, count + 1, std::memory_order_acq_rel))
      return count + 1;
  }
  // The count is already 0, so the call is only tallied. A matching Release during disposal takes
  // the tally back to 0.
  object->FDisposeBalance.fetch_add(1, std::memory_order_acq_rel);
  return 0;
}

int32_t TCommonRefObject::Release(TCommonRefObject* object) {
  if (!object) LVX_ASSERT_FAIL("(nil)._Release call");
  int32_t count = object->FRefCount.load(std::memory_order_relaxed);
  while (count > 0) {
    if (object->FRefCount.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel)) {
      // Only the thread that moves the count from 1 to 0 gets here, so the object is freed once.
      // The return value comes from the local count because the object may be gone.
      if (count - 1 == 0) FreeObject(object);
      return count - 1;
    }
  }
  // A release at count 0 changes the tally and never frees a second time.
  object->FDisposeBalance.fetch_sub(1, std::memory_order_acq_rel);
  return 0;
}

void TCommonRefObject::AfterConstruction() {
  if (FRefCount.load() <= 0) {
    LVX_ASSERT_FAIL(std::string("Incorrect RefObject: \"") + ClassName() +
                    "\" contruction COUNT, possible INHERITED CREATE is not call or too many _Release calls");
  }
}

// When Release frees the object the count is already 0. A positive count means FreeObject was
// called directly while references were still held, and this is reported before Dispose starts.
void TCommonRefObject::BeforeDestruction() {
  if (FRefCount.load() > 0) {
    LVX_ASSERT_FAIL(std::string("Disposing the Non Zerro Ref Object, possible the \"") + ClassName() +
                    ".Free\" method direct call");
  }
}

// Reports references taken or dropped during disposal without a counterpart: one AddRef with no
// Release shows as "+1". FreeObject holds the exception back until the memory has been dealt with.
void TCommonRefObject::AfterDispose() {
  const int32_t balance = FDisposeBalance.load();
  if (balance != 0) {
    char sign[16];
    snprintf(sign, sizeof sign, "%+d", balance);
    LVX_ASSERT_FAIL(std::string("Incorrect RefObject: \"") + ClassName() +
                    "\" methods ._AddRef and ._Release calls (" + sign + ") throw Disposing");
  }
}

// ---- numbers and texts ---------------------------------------------------------------------------

int32_t NextPowerOfTwo(int32_t n) {
  uint32_t v = uint32_t(n);
  // Smears the bits of n / 2 downwards so that s covers all positions below the highest set bit.
  // For n = 5, s becomes 3, r is 4, and as 4 < 5 the result is 8. An exact power such as 8 stays
  // 8, and 0 gives 0. The result fits the signed type for n up to 1073741824.
  uint32_t s = v >> 1;
  s |= s >> 1;
  s |= s >> 2;
  s |= s >> 4;
  s |= s >> 8;
  s |= s >> 16;
  uint32_t r = v & ~s;  // the highest set bit of n
  if (r < v) r <<= 1;
  return int32_t(r);
}

int32_t AtomicIncrement(std::atomic<int32_t>& value) { return value.fetch_add(1) + 1; }
int32_t AtomicDecrement(std::atomic<int32_t>& value) { return value.fetch_sub(1) - 1; }

WideString ClassNameOf(const TCommonObject* object) {
  if (!object) return WideString();
  WideString r;
  for (const char* p = object->ClassName(); *p; ++p) r += char16_t(*p);
  return r;
}

AnsiString FloatToTextA(double value, int decimals) {
  if (decimals < 0) decimals = 0;
  // The largest double has 309 digits before the point, so with 60 decimals, sign, point and
  // terminator the text fits the buffer.
  if (decimals > 60) decimals = 60;
  // The decimal separator is "." whatever the process locale says.
  char buf[400];
  snprintf(buf, sizeof buf, "%.*f", decimals, value);
  AnsiString s = buf;
  for (auto& c : s) if (c == ',') c = '.';
  // Zeros are stripped only when there is a fraction; otherwise "100" would shrink to "1". "1.500"
  // becomes "1.5", and "2.000" loses its point as well.
  if (s.find('.') != AnsiString::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  // A small negative value can round to zero: -0.001 with 2 decimals prints "-0.00", which the
  // stripping turns into "-0".
  if (s == "-0") s = "0";
  return s;
}

WideString FloatToText(double value, int decimals) {
  const AnsiString a = FloatToTextA(value, decimals);
  return WideString(a.begin(), a.end());
}

// Here digits is a minimum width, not a limit: 0x1F with 4 gives "001F", and longer values are
// kept whole. Value 0 yields only padding, so with digits 0 the text is empty.
AnsiString IntToHexTextA(uint64_t value, int digits) {
  static const char kDigits[] = "0123456789ABCDEF";
  AnsiString s;
  while (value) {
    s.insert(s.begin(), kDigits[value & 0xF]);
    value >>= 4;
  }
  if (int(s.size()) < digits) s.insert(0, size_t(digits) - s.size(), '0');
  return s;
}

WideString IntToHexText(uint64_t value, int digits) {
  const AnsiString a = IntToHexTextA(value, digits);
  return WideString(a.begin(), a.end());
}

WideString IntToHexText32(uint32_t value, int digits) { return IntToHexText(uint64_t(value), digits); }

namespace {
int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

// Reads exactly count digits from the 1-based start and fails if the text ends early. On failure
// value holds the digits read so far, or 0, so it is defined for the callers, which store it
// either way. Beyond 8 digits the leading ones are shifted out.
bool ParseHex(const WideString& text, int start, int count, uint32_t& value) {
  value = 0;
  if (start < 1 || count < 0) return false;
  for (int i = 0; i < count; ++i) {
    const size_t at = size_t(start - 1 + i);
    if (at >= text.size()) return false;
    const int d = HexDigit(text[at]);
    if (d < 0) return false;
    value = (value << 4) | uint32_t(d);
  }
  return true;
}
}  // namespace

bool HexToInt(const WideString& text, int start, int count, int32_t& value) {
  uint32_t v;
  const bool ok = ParseHex(text, start, count, v);
  value = int32_t(v);
  return ok;
}
bool HexToInt16(const WideString& text, int start, int count, uint16_t& value) {
  uint32_t v;
  const bool ok = ParseHex(text, start, count, v);
  // Keeps the low 16 bits, so more than 4 digits lose their leading part.
  value = uint16_t(v);
  return ok;
}
bool HexToInt8(const WideString& text, int start, int count, uint8_t& value) {
  uint32_t v;
  const bool ok = ParseHex(text, start, count, v);
  value = uint8_t(v);
  return ok;
}

void CreateGuid(GUID& guid) {
  if (CoCreateGuid(&guid) != S_OK) LVX_ASSERT_FAIL("Assertion failure");
}

WideString GuidToText(const GUID& g) {
  WideString s = u"{";
  s += IntToHexText(g.Data1, 8);
  s += u"-";
  s += IntToHexText(g.Data2, 4);
  s += u"-";
  s += IntToHexText(g.Data3, 4);
  s += u"-";
  // The first two bytes of Data4 form the fourth group and the other six the last one, which is
  // the layout TextToGuid expects.
  for (int i = 0; i < 2; ++i) s += IntToHexText(g.Data4[i], 2);
  s += u"-";
  for (int i = 2; i < 8; ++i) s += IntToHexText(g.Data4[i], 2);
  s += u"}";
  return s;
}

bool TextToGuid(const WideString& text, GUID& guid) {
  // The 38 characters are 32 hexadecimal digits, 4 hyphens and 2 braces. With the length fixed
  // here, the indexing below stays inside the text.
  if (text.size() != 38 || text[0] != u'{' || text[37] != u'}') return false;
  for (int pos : {10, 15, 20, 25})
    if (text[size_t(pos - 1)] != u'-') return false;
  // Parsed into a local copy so that the caller's guid stays unchanged when a later group is
  // malformed.
  GUID g;
  int32_t d1;
  uint16_t d2, d3;
  if (!HexToInt(text, 2, 8, d1) || !HexToInt16(text, 11, 4, d2) || !HexToInt16(text, 16, 4, d3))
    return false;
  g.Data1 = uint32_t(d1);
  g.Data2 = d2;
  g.Data3 = d3;
  // 1-based positions of the eight Data4 bytes; the step from 23 to 26 passes over the hyphen at
  // 25.
  const int starts[8] = {21, 23, 26, 28, 30, 32, 34, 36};
  for (int i = 0; i < 8; ++i)
    if (!HexToInt8(text, starts[i], 2, g.Data4[i])) return false;
  guid = g;
  return true;
}

// ---- bytes -----------------------------------------------------------------------------------------

void FillBytes(uint8_t* bytes, size_t count, uint8_t value) {
  // The test matters because memset must not be given a null pointer, even for zero bytes.
  if (count) memset(bytes, value, count);
}
void FillBytesAt(uint8_t* bytes, size_t offset, size_t count, uint8_t value) {
  if (count) memset(bytes + offset, value, count);
}
void MoveBytes(const uint8_t* source, uint8_t* dest, size_t sourceOffset, size_t destOffset, size_t count) {
  // Using memmove lets source and destination overlap, as when shifting data within one buffer.
  if (count) memmove(dest + destOffset, source + sourceOffset, count);
}
bool CompareBytes(const void* a, const void* b, size_t count) { return count == 0 || memcmp(a, b, count) == 0; }

// Overwrites part of text without growing it, so the caller has to size it beforehand. The count
// is cut to what the source holds and what text has room for: 10 source bytes, offset 8 and count
// 5 copy at most 2. Returns the number copied.
int32_t CopyBytesToAnsi(const uint8_t* source, size_t sourceSize, AnsiString& text, int32_t sourceOffset,
                        int32_t destIndex, int32_t count) {
  if (sourceOffset < 0 || destIndex < 1) LVX_ASSERT_FAIL("Assertion failure");
  // Works in 64 bits so that an offset past the end gives a negative n, caught below, and not a
  // huge unsigned size.
  int64_t n = count;
  n = std::min<int64_t>(n, int64_t(sourceSize) - sourceOffset);
  n = std::min<int64_t>(n, int64_t(text.size()) - (destIndex - 1));
  if (n <= 0) return 0;
  memcpy(&text[size_t(destIndex - 1)], source + sourceOffset, size_t(n));
  return int32_t(n);
}

// The reverse of CopyBytesToAnsi with the same clamping, limited here by the text after
// sourceIndex and the space after destOffset.
int32_t CopyAnsiToBytes(const AnsiString& text, uint8_t* dest, size_t destSize, int32_t sourceIndex,
                        int32_t destOffset, int32_t count) {
  if (destOffset < 0 || sourceIndex < 1) LVX_ASSERT_FAIL("Assertion failure");
  int64_t n = count;
  n = std::min<int64_t>(n, int64_t(text.size()) - (sourceIndex - 1));
  n = std::min<int64_t>(n, int64_t(destSize) - destOffset);
  if (n <= 0) return 0;
  memcpy(dest + destOffset, text.data() + (sourceIndex - 1), size_t(n));
  return int32_t(n);
}

// Copying through memcpy allows any address, aligned or not; the bytes are taken in the machine's
// own order. The other read and write helpers work the same way.
int32_t ReadInt32(const void* b) {
  int32_t v;
  memcpy(&v, b, 4);
  return v;
}
int64_t ReadInt64(const void* b) {
  int64_t v;
  memcpy(&v, b, 8);
  return v;
}
float ReadFloat32(const void* b) {
  float v;
  memcpy(&v, b, 4);
  return v;
}
void WriteInt32(void* b, int32_t v) { memcpy(b, &v, 4); }
