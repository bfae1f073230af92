/*
 * Puts audio stream operations behind one lock and offers them to C decoder libraries as a table
 * of plain functions. A table entry turns its handle back into a stream and calls the
 * StreamWrapper method inside ReadChecked or Position, which turn an exception into a failing
 * result. The lock covers one operation at a time, so a seek followed by a read is not atomic
 * unless the caller holds Enter and Leave around both. Start-up must have run before the table or
 * StreamWrapper is used.
 */
#include "ZoDir/Music/MusicTypes.h"

#include "Platform/Win32/Win32File.h"
#include "ZoDir/Win32/oxFileStream.h"
#include "ZoDir/Win32/oxUnits.h"

TVirtualNameHook VirtualNameHook = nullptr;
TStreamWrapperClass* StreamWrapper = nullptr;

WideString StripStreamIndex(const WideString& name) {
  const size_t q = name.rfind(u'?');
  return q == WideString::npos ? name : name.substr(0, q);
}

// Reads digits up to the first other character: "a.ogg?12x" gives 12, and no mark or no digit
// gives 0. Testing after each digit caps the result at INT32_MAX long before v could overflow.
int32_t StreamIndexOfName(const WideString& name) {
  const size_t q = name.rfind(u'?');
  if (q == WideString::npos || q + 1 >= name.size()) return 0;
  int64_t v = 0;
  for (size_t i = q + 1; i < name.size() && name[i] >= u'0' && name[i] <= u'9'; ++i) {
    v = v * 10 + (name[i] - u'0');
    if (v > INT32_MAX) return INT32_MAX;
  }
  return int32_t(v);
}

namespace {

class TLockHold {
public:
  explicit TLockHold(TStreamWrapperClass* w) : FWrapper(w) { w->Enter(); }
  ~TLockHold() { FWrapper->Leave(); }
  TLockHold(const TLockHold&) = delete;
  TLockHold& operator=(const TLockHold&) = delete;
private:
  TStreamWrapperClass* FWrapper;
};

}  // namespace

TStreamWrapperClass::TStreamWrapperClass() : FLock(MakeOwned<TSafeCriticalSection>()) {}

void TStreamWrapperClass::Dispose() {
  FLock.reset();
  TCommonRefObject::Dispose();
}

// Returns null for a name the hook claims. Otherwise the caller owns the new stream, which lets
// others read the file but not write it.
TStream* TStreamWrapperClass::DefaultOpen(const WideString& name) {
  if (VirtualNameHook && VirtualNameHook(name)) return nullptr;
  return new TFileStream(name, GENERIC_READ, uint8_t(FILE_SHARE_READ), uint8_t(OPEN_EXISTING));
}

void TStreamWrapperClass::DefaultClose(TStream* stream) { FreeObject(stream); }

// The callback runs with the lock held, so a slow one holds up the other stream operations. Close
// a stream by the counterpart of what opened it, since DefaultClose frees the object.
TStream* TStreamWrapperClass::OpenStream(TCommonObject* owner, const WideString& name, const OpenStreamCallback& open) {
  TLockHold hold(this);
  return open ? open(owner, name) : DefaultOpen(name);
}

void TStreamWrapperClass::CloseStream(TCommonObject* owner, TStream* stream, const CloseStreamCallback& close) {
  TLockHold hold(this);
  if (close)
    close(owner, stream);
  else
    DefaultClose(stream);
}

int64_t TStreamWrapperClass::Read(TStream* stream, void* buffer, int64_t count) {
  TLockHold hold(this);
  // Only the low 32 bits of count reach ReadData, so callers must stay below 2 GB; ReadChecked
  // ensures this for the libraries with its own limit.
  return stream->ReadData(buffer, int32_t(uint32_t(uint64_t(count))));
}

int64_t TStreamWrapperClass::Seek(TStream* stream, int32_t whence, int64_t offset) {
  TLockHold hold(this);
  int64_t target = 0;
  switch (whence) {
    case 0: target = offset; break;
    case 1: target = stream->GetPosition() + offset; break;
    // From the end, the offset counts backwards: size 1000 and offset 100 give 900.
    case 2: target = stream->GetSize() - offset; break;
    default: AssertFailed("", ModulePathOf(__FILE__), 203);
  }
  stream->SetPosition(target);
  return stream->GetPosition();
}

int64_t TStreamWrapperClass::Tell(TStream* stream) {
  TLockHold hold(this);
  return stream->GetPosition();
}

int64_t TStreamWrapperClass::Size(TStream* stream) {
  TLockHold hold(this);
  return stream->GetSize();
}

// ---- the C table -------------------------------------------------------------------------------
// No exception leaves through the libraries' C frames: the lock is released on the way out and
// the call fails by its result (an assertion has already written its text to the debug sink).
namespace {

TStream* StreamOf(void* handle) { return static_cast<TStream*>(handle); }

int64_t ReadChecked(void* handle, void* buffer, int64_t count) {
  try {
    if (count > kMostBytesPerRead) AssertFailed("Too many", ModulePathOf(__FILE__), 121);
    if (count <= 0) return 0;
    return StreamWrapper->Read(StreamOf(handle), buffer, count);
  } catch (...) {
    return 0;
  }
}

template <class F>
int64_t Position(F f) {
  try {
    return f();
  } catch (...) {
    return -1;
  }
}

// count widens from unsigned, so 3000000000 stays positive and meets the limit instead of passing
// for a negative count.
extern "C" int32_t CbRead(void* h, void* buffer, uint32_t count) { return int32_t(ReadChecked(h, buffer, count)); }
extern "C" int32_t CbTell(void* h) { return int32_t(Position([h] { return StreamWrapper->Tell(StreamOf(h)); })); }
// The table passes offset before whence, while Seek takes them the other way round.
extern "C" int32_t CbSeek(void* h, int32_t offset, int32_t whence) {
  return int32_t(Position([=] { return StreamWrapper->Seek(StreamOf(h), whence, int64_t(offset)); }));
}
extern "C" int32_t CbSize(void* h) { return int32_t(Position([h] { return StreamWrapper->Size(StreamOf(h)); })); }
extern "C" int64_t CbRead64(void* h, void* buffer, int64_t count) { return ReadChecked(h, buffer, count); }
extern "C" int64_t CbTell64(void* h) { return Position([h] { return StreamWrapper->Tell(StreamOf(h)); }); }
extern "C" int64_t CbSeek64(void* h, int64_t offset, int32_t whence) {
  return Position([=] { return StreamWrapper->Seek(StreamOf(h), whence, offset); });
}
extern "C" int64_t CbSize64(void* h) { return Position([h] { return StreamWrapper->Size(StreamOf(h)); }); }

TStreamCallbacks gCallbacks{};

TUnitRegistration gMusicTypesUnit(
    6000, "MusicTypes",
    [] {
      // The order must follow the table's fields. CbTell and CbSize have the same signature, so
      // swapping them would still compile.
      gCallbacks = {CbRead, CbTell, CbSeek, CbSize, CbRead64, CbTell64, CbSeek64, CbSize64};
      StreamWrapper = new TStreamWrapperClass;
    },
    [] {
      TStreamWrapperClass* w = StreamWrapper;
      StreamWrapper = nullptr;
      if (w) w->_Release();
    });

}  // namespace

const TStreamCallbacks& StreamCallbacks() { return gCallbacks; }
