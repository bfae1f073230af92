// Registry keys: one open key per object, read, write and delete values. All calls go through
// one process-wide gate, made on first use. Nothing raises: failures answer false (or -1).
#pragma once

#include "Platform/Registry/Registry.h"
#include "ZoDir/Win32/oxTypes.h"

#include <vector>

// The registry calls; each answers true when the call returned ERROR_SUCCESS.
class TRegApiGate : public TCommonObject {
  LVX_CLASS(TRegApiGate)
public:
  virtual bool OpenKey(HKEY root, const WideString& path, REGSAM access, HKEY& key);
  virtual bool CloseKey(HKEY key);
  virtual bool QueryValue(HKEY key, const WideString& name, DWORD* type, BYTE* data, DWORD* size);
  virtual bool SetValue(HKEY key, const WideString& name, DWORD type, const void* data, DWORD size);
  virtual bool DeleteValue(HKEY key, const WideString& name);
};

TRegApiGate* RegApiGate();

class TRegistry : public TCommonObject {
  LVX_CLASS(TRegistry)
public:
  // Access modes of OpenKey.
  static constexpr int32_t kRead = 0, kWrite = 1, kAllAccess = 2;

  void Dispose() override;
  // Closes the open key, then opens Root\Path (never created); an unknown mode opens nothing.
  bool OpenKey(HKEY root, const WideString& path, int32_t mode);
  void CloseKey();
  bool IsOpen() const { return FOpen; }
  // Size in bytes of the value's data; -1 without an open key or when the query fails.
  int32_t GetDataSize(const WideString& name);
  // The data as UTF-16 text without a terminating null. False with the text empty when the
  // data cannot be read; false with it unchanged when the size query fails.
  bool ReadString(const WideString& name, WideString& text);
  bool ReadBinary(const WideString& name, std::vector<uint8_t>& bytes);
  bool WriteValue(const WideString& name, DWORD type, DWORD size, const void* data);
  bool WriteBinary(const WideString& name, const std::vector<uint8_t>& bytes);
  bool DeleteValue(const WideString& name);
  bool ValueExists(const WideString& name);
private:
  HKEY FKey = nullptr;
  bool FOpen = false;
};
