/*
 * Reads and writes registry values through one open key per TRegistry object. Each registry call
 * passes through the shared TRegApiGate, which turns the Windows status code into true or false.
 * The gate is created under a lock on first use and freed by the unit's finalizer. OpenKey has to
 * succeed before values can be reached; without an open key the value methods fail without calling
 * Windows. Reads first ask for the size, then fetch the data into a buffer of that size.
 */
#include "ZoDir/Win32/winRegistry.h"

#include "ZoDir/Win32/oxUnits.h"

#include <algorithm>
#include <mutex>

namespace {
std::mutex gGateLock;
TRegApiGate* gGate = nullptr;
}  // namespace

// The lock covers creating and freeing the gate, not the calls made on it. The methods here fetch
// the pointer for each call instead of keeping it, since the finalizer frees the gate.
TRegApiGate* RegApiGate() {
  std::lock_guard<std::mutex> g(gGateLock);
  if (!gGate) gGate = new TRegApiGate;
  return gGate;
}

// ---- TRegApiGate ----------------------------------------------------------------------------

bool TRegApiGate::OpenKey(HKEY root, const WideString& path, REGSAM access, HKEY& key) {
  return RegOpenKeyExW(root, path.c_str(), 0, access, &key) == LONG(ERROR_SUCCESS);
}
bool TRegApiGate::CloseKey(HKEY key) { return RegCloseKey(key) == LONG(ERROR_SUCCESS); }
bool TRegApiGate::QueryValue(HKEY key, const WideString& name, DWORD* type, BYTE* data, DWORD* size) {
  return RegQueryValueExW(key, name.c_str(), nullptr, type, data, size) == LONG(ERROR_SUCCESS);
}
bool TRegApiGate::SetValue(HKEY key, const WideString& name, DWORD type, const void* data, DWORD size) {
  return RegSetValueExW(key, name.c_str(), 0, type, static_cast<const BYTE*>(data), size) ==
         LONG(ERROR_SUCCESS);
}
bool TRegApiGate::DeleteValue(HKEY key, const WideString& name) {
  return RegDeleteValueW(key, name.c_str()) == LONG(ERROR_SUCCESS);
}

// ---- TRegistry ------------------------------------------------------------------------------

void TRegistry::Dispose() {
  CloseKey();
  TCommonObject::Dispose();
}

bool TRegistry::OpenKey(HKEY root, const WideString& path, int32_t mode) {
  // Closing comes first, so after a failed OpenKey no key is open, not even the earlier one.
  CloseKey();
  static constexpr REGSAM kMasks[] = {KEY_READ, KEY_WRITE, KEY_ALL_ACCESS};
  // The mode indexes kMasks, so it must be checked before the lookup.
  if (mode < 0 || mode > 2) return false;
  HKEY key = nullptr;
  if (RegApiGate()->OpenKey(root, path, kMasks[mode], key)) {
    FKey = key;
    FOpen = true;
  }
  return FOpen;
}

void TRegistry::CloseKey() {
  if (!FOpen) return;
  RegApiGate()->CloseKey(FKey);
  FKey = nullptr;
  FOpen = false;
}

int32_t TRegistry::GetDataSize(const WideString& name) {
  if (!FOpen) return -1;
  DWORD size = 0;
  if (!RegApiGate()->QueryValue(FKey, name, nullptr, nullptr, &size)) return -1;
  // A size beyond the int32_t range would turn negative, so it is answered as a failure.
  return size > 0x7FFFFFFFu ? -1 : int32_t(size);
}

bool TRegistry::ReadString(const WideString& name, WideString& text) {
  const int32_t size = GetDataSize(name);
  if (size < 0) return false;
  // Room for every byte, also of an odd size.
  text.assign((size_t(size) + 1) / 2, u'\0');
  DWORD got = DWORD(text.size() * 2);
  // A value that grew since the size query no longer fits; the call then fails and the text is
  // left empty.
  if (!RegApiGate()->QueryValue(FKey, name, nullptr, reinterpret_cast<BYTE*>(text.data()), &got)) {
    text.clear();
    return false;
  }
  // The second query may report fewer bytes than the first. For 10 bytes ending in a null, 5 units
  // are trimmed to 4.
  size_t length = std::min<size_t>(text.size(), (size_t(got) + 1) / 2);
  if (length > 0 && text[length - 1] == u'\0') --length;  // only a terminating null goes
  text.resize(length);
  return true;
}

bool TRegistry::ReadBinary(const WideString& name, std::vector<uint8_t>& bytes) {
  const int32_t size = GetDataSize(name);
  if (size < 0) return false;
  bytes.assign(size_t(size), 0);
  DWORD got = DWORD(size);
  if (!RegApiGate()->QueryValue(FKey, name, nullptr, bytes.data(), &got)) {
    bytes.clear();
    return false;
  }
  // For an empty value data() may be null, which makes the query above report a size without
  // copying; the minimum keeps the result within what was really fetched.
  bytes.resize(std::min<size_t>(bytes.size(), got));
  return true;
}

// The size is in bytes. For string types it has to include the terminating null, which is not
// added here.
bool TRegistry::WriteValue(const WideString& name, DWORD type, DWORD size, const void* data) {
  if (!FOpen) return false;
  return RegApiGate()->SetValue(FKey, name, type, data, size);
}

bool TRegistry::WriteBinary(const WideString& name, const std::vector<uint8_t>& bytes) {
  return WriteValue(name, REG_BINARY, DWORD(bytes.size()), bytes.data());
}

bool TRegistry::DeleteValue(const WideString& name) {
  if (!FOpen) return false;
  return RegApiGate()->DeleteValue(FKey, name);
}

bool TRegistry::ValueExists(const WideString& name) {
  if (!FOpen) return false;
  // With no type, data or size requested, the call just tells whether the value can be found.
  return RegApiGate()->QueryValue(FKey, name, nullptr, nullptr, nullptr);
}

namespace {
TUnitRegistration gWinRegistryUnit(1070, "winRegistry", nullptr, [] {
  std::lock_guard<std::mutex> g(gGateLock);
  FreeAndNil(gGate);
});
}  // namespace
