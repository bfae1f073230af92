// The base object model (two-phase destruction through Dispose, reference counting) and the
// small number, text and byte routines the rest of the system calls.
#pragma once

#include "Platform/Win32/Win32Types.h"
#include "ZoDir/Win32/oxExceptions.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

using WideString = std::u16string;
using AnsiString = std::string;

class TCommonObject;

// {2D6382D1-670A-49B4-AA58-EF2F94F1B796}
inline constexpr GUID IID_ICommonObject = {
    0x2D6382D1, 0x670A, 0x49B4, {0xAA, 0x58, 0xEF, 0x2F, 0x94, 0xF1, 0xB7, 0x96}};
inline constexpr GUID IID_IUnknown = {
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// Turns an interface reference back into its object.
class ICommonObject {
public:
  virtual TCommonObject* GetObject() = 0;
protected:
  ~ICommonObject() = default;
};

// Every class answers its documented class name.
#define LVX_CLASS(Name)                                                          \
public:                                                                          \
  const char* ClassName() const noexcept override { return #Name; }              \
private:

class TCommonObject : public ICommonObject {
public:
  virtual const char* ClassName() const noexcept { return "TCommonObject"; }

  TCommonObject() = default;
  TCommonObject(const TCommonObject&) = delete;
  TCommonObject& operator=(const TCommonObject&) = delete;

  // Frees what the object holds. Overrides call the inherited Dispose last.
  virtual void Dispose() {}

  // Interface references to a plain object never own it.
  virtual int32_t _AddRef() { return 1; }
  virtual int32_t _Release() { return 1; }
  // S_OK for IUnknown and ICommonObject (the object itself), else E_NOINTERFACE.
  virtual HRESULT QueryInterface(const GUID& iid, void** out);

  // True, and the object as T, when it is an instance of T or of a class derived from it.
  template <class T>
  bool QueryClass(T*& out) {
    out = dynamic_cast<T*>(this);
    return out != nullptr;
  }
  TCommonObject* GetObject() override { return this; }

  // Frees an object: the before-destruction check, Dispose under the guard, then the memory.
  friend void FreeObject(TCommonObject* object);

protected:
  virtual ~TCommonObject() = default;
  // Raises (an assertion) when the object must not be destroyed now.
  virtual void BeforeDestruction() {}
  // Runs after Dispose returned, before the memory goes.
  virtual void AfterDispose() {}
  // Asked by FreeObject after Dispose: true when the object must keep its memory because code
  // still runs on it (a worker thread that did not end in time). The object then frees itself
  // later, and the caller must not touch it again.
  virtual bool KeepsMemoryAfterDispose() { return false; }
};

// Frees a plain object; does nothing for null. A counted object is freed only by its last
// _Release: freeing it directly while references remain is an assertion failure.
void FreeObject(TCommonObject* object);
// Frees the object and clears the pointer.
template <class T>
void FreeAndNil(T*& object) {
  T* o = object;
  object = nullptr;
  FreeObject(o);
}

struct TObjectFree {
  void operator()(TCommonObject* object) const { FreeObject(object); }
};
// A plain object with one owner.
template <class T>
using TOwned = std::unique_ptr<T, TObjectFree>;
template <class T, class... Args>
TOwned<T> MakeOwned(Args&&... args) {
  return TOwned<T>(new T(std::forward<Args>(args)...));
}

class TCommonRefObject : public TCommonObject {
  LVX_CLASS(TCommonRefObject)
public:
  TCommonRefObject() = default;

  int32_t _AddRef() override { return AddRef(this); }
  int32_t _Release() override { return Release(this); }
  HRESULT QueryInterface(const GUID& iid, void** out) override;

  // The counting operations on an object that may be null (null is an assertion failure).
  static int32_t AddRef(TCommonRefObject* object);
  static int32_t Release(TCommonRefObject* object);

  int32_t RefCount() const { return FRefCount.load(); }
  int32_t DisposalBalance() const { return FDisposeBalance.load(); }

  // The check after construction (count above 0); MakeRef runs it.
  void AfterConstruction();

protected:
  void BeforeDestruction() override;
  void AfterDispose() override;

  std::atomic<int32_t> FRefCount{1};
  std::atomic<int32_t> FDisposeBalance{0};
};

class TCommonInterfacedObject : public TCommonRefObject {
  LVX_CLASS(TCommonInterfacedObject)
};

// Intrusive reference to a counted object.
template <class T>
class TRef {
public:
  TRef() = default;
  TRef(std::nullptr_t) {}
  // Adopts the reference the caller holds (the creator's first count).
  static TRef Adopt(T* object) {
    TRef r;
    r.FObject = object;
    return r;
  }
  // Takes a new reference.
  static TRef Share(T* object) {
    if (object) object->_AddRef();
    return Adopt(object);
  }
  TRef(const TRef& other) : FObject(other.FObject) {
    if (FObject) FObject->_AddRef();
  }
  TRef(TRef&& other) noexcept : FObject(std::exchange(other.FObject, nullptr)) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  TRef(const TRef<U>& other) : FObject(other.Get()) {
    if (FObject) FObject->_AddRef();
  }
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  TRef(TRef<U>&& other) noexcept : FObject(other.Detach()) {}
  TRef& operator=(TRef other) noexcept {
    std::swap(FObject, other.FObject);
    return *this;
  }
  ~TRef() { Reset(); }

  void Reset() {
    if (T* o = std::exchange(FObject, nullptr)) o->_Release();
  }
  // Hands the reference to the caller.
  T* Detach() { return std::exchange(FObject, nullptr); }
  T* Get() const { return FObject; }
  T* operator->() const { return FObject; }
  T& operator*() const { return *FObject; }
  explicit operator bool() const { return FObject != nullptr; }
  friend bool operator==(const TRef& a, const TRef& b) { return a.FObject == b.FObject; }

private:
  T* FObject = nullptr;
};

template <class T, class... Args>
TRef<T> MakeRef(Args&&... args) {
  T* object = new T(std::forward<Args>(args)...);
  try {
    object->AfterConstruction();
  } catch (...) {
    FreeObject(object);  // a broken count: nobody can hold it
    throw;
  }
  return TRef<T>::Adopt(object);
}

// ---- small routines ----------------------------------------------------------------------------
inline int32_t MinInt(int32_t a, int32_t b) { return a < b ? a : b; }
int32_t NextPowerOfTwo(int32_t n);
inline bool IsRectEmpty(const RECT& r) { return !(r.left < r.right && r.top < r.bottom); }
inline int32_t TickDiff(uint32_t a, uint32_t b) { return int32_t(a - b); }
int32_t AtomicIncrement(std::atomic<int32_t>& value);
int32_t AtomicDecrement(std::atomic<int32_t>& value);
WideString ClassNameOf(const TCommonObject* object);

WideString FloatToText(double value, int decimals);
AnsiString FloatToTextA(double value, int decimals);
WideString IntToHexText(uint64_t value, int digits);
WideString IntToHexText32(uint32_t value, int digits);
AnsiString IntToHexTextA(uint64_t value, int digits);
bool HexToInt(const WideString& text, int start, int count, int32_t& value);
bool HexToInt16(const WideString& text, int start, int count, uint16_t& value);
bool HexToInt8(const WideString& text, int start, int count, uint8_t& value);

void CreateGuid(GUID& guid);
WideString GuidToText(const GUID& guid);
bool TextToGuid(const WideString& text, GUID& guid);

void FillBytes(uint8_t* bytes, size_t count, uint8_t value);
void FillBytesAt(uint8_t* bytes, size_t offset, size_t count, uint8_t value);
void MoveBytes(const uint8_t* source, uint8_t* dest, size_t sourceOffset, size_t destOffset, size_t count);
bool CompareBytes(const void* a, const void* b, size_t count);
int32_t CopyBytesToAnsi(const uint8_t* source, size_t sourceSize, AnsiString& text, int32_t sourceOffset,
                        int32_t destIndex, int32_t count);
int32_t CopyAnsiToBytes(const AnsiString& text, uint8_t* dest, size_t destSize, int32_t sourceIndex,
                        int32_t destOffset, int32_t count);

// A method reference: code and object.
struct TMethod {
  const void* Code = nullptr;
  const void* Data = nullptr;
};
inline bool SameMethod(const TMethod& a, const TMethod& b) { return a.Code == b.Code && a.Data == b.Data; }

// Little-endian reads and writes at the start of a byte buffer.
int32_t ReadInt32(const void* buffer);
int64_t ReadInt64(const void* buffer);
float ReadFloat32(const void* buffer);
void WriteInt32(void* buffer, int32_t value);
