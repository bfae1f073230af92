/*
 * Keeps a registry in process memory and answers the Reg calls from a tree of key nodes. Opening
 * or creating walks a backslash path down from a root or an open key and returns a heap-allocated
 * THandle; the value calls turn it back into its node and access rights through NodeOf. One lock
 * guards the tree and the handles. Nothing is stored on disk, so the contents last until
 * RegistryStandInClear or the end of the process. Each opened handle must be given to RegCloseKey
 * and not be used afterwards.
 */
#include "Platform/Registry/Registry.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Makes names compare without regard to case, for A to Z only: 'A' (65) becomes 'a' (97), while a
// letter such as É stays distinct from é. The maps hold just this folded form, so the spelling
// first given is not kept.
std::u16string Folded(const std::u16string& name) {
  std::u16string r = name;
  for (auto& c : r)
    if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
  return r;
}

struct TValue {
  DWORD Type = REG_NONE;
  std::vector<BYTE> Data;
};

// Nodes are shared between the parent's map and open handles, so a handle keeps its node alive
// after the parent has let go of it.
struct TKeyNode {
  std::map<std::u16string, std::shared_ptr<TKeyNode>> Keys;  // by folded name
  std::map<std::u16string, TValue> Values;                   // by folded name
};

struct THandle {
  uint32_t Magic = 0x52454748u;
  std::shared_ptr<TKeyNode> Node;
  // The rights asked for when this handle was opened. Reading a value needs KEY_QUERY_VALUE,
  // setting or deleting one needs KEY_SET_VALUE.
  REGSAM Access = 0;
};

std::mutex gLock;
std::map<uintptr_t, std::shared_ptr<TKeyNode>> gRoots;

// The predefined keys are fixed numbers, not pointers, so this test has to come before a key is
// cast to THandle.
bool IsRoot(HKEY key) {
  const uintptr_t v = reinterpret_cast<uintptr_t>(key);
  return v >= 0x80000000u && v <= 0x80000006u;
}

// The node of a key handle with its access rights, or null. Callers hold gLock.
std::shared_ptr<TKeyNode> NodeOf(HKEY key, REGSAM& access) {
  if (!key) return nullptr;
  if (IsRoot(key)) {
    // A root comes into being at its first use, so even a read can change gRoots and needs the
    // lock.
    auto& root = gRoots[reinterpret_cast<uintptr_t>(key)];
    if (!root) root = std::make_shared<TKeyNode>();
    access = KEY_ALL_ACCESS;
    return root;
  }
  auto* h = reinterpret_cast<THandle*>(key);
  if (h->Magic != 0x52454748u) return nullptr;
  access = h->Access;
  return h->Node;
}

std::vector<std::u16string> PathParts(const char16_t* subKey) {
  std::vector<std::u16string> parts;
  if (!subKey) return parts;
  std::u16string part;
  for (const char16_t* p = subKey;; ++p) {
    if (*p == u'\\' || *p == 0) {
      if (!part.empty()) parts.push_back(Folded(part));
      part.clear();
      if (*p == 0) break;
    } else {
      part += *p;
    }
  }
  return parts;
}

LONG OpenOrCreate(HKEY key, const char16_t* subKey, REGSAM access, HKEY* result, bool create,
                  DWORD* disposition) {
  if (!result) return LONG(ERROR_INVALID_PARAMETER);
  *result = nullptr;
  std::lock_guard<std::mutex> g(gLock);
  REGSAM parentAccess = 0;
  std::shared_ptr<TKeyNode> node = NodeOf(key, parentAccess);
  if (!node) return LONG(ERROR_INVALID_HANDLE);
  bool created = false;
  for (const auto& part : PathParts(subKey)) {
    auto it = node->Keys.find(part);
    if (it == node->Keys.end()) {
      if (!create) return LONG(ERROR_FILE_NOT_FOUND);
      // Adds each missing level on the way down. One new level is enough to report
      // REG_CREATED_NEW_KEY: with A present, creating A\B does so, and repeating it reports an
      // existing key.
      it = node->Keys.emplace(part, std::make_shared<TKeyNode>()).first;
      created = true;
    }
    node = it->second;
  }
  auto* h = new THandle;
  h->Node = node;
  h->Access = access;
  *result = reinterpret_cast<HKEY>(h);
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return LONG(ERROR_SUCCESS);
}

// A null name and an empty one both mean the key's default value, stored under the empty string.
std::u16string NameOf(const char16_t* name) { return name ? Folded(name) : std::u16string(); }

}  // namespace

LONG RegOpenKeyExW(HKEY key, const char16_t* subKey, DWORD, REGSAM access, HKEY* result) {
  return OpenOrCreate(key, subKey, access, result, false, nullptr);
}

LONG RegCreateKeyExW(HKEY key, const char16_t* subKey, DWORD, char16_t*, DWORD, REGSAM access,
                     const void*, HKEY* result, DWORD* disposition) {
  return OpenOrCreate(key, subKey, access, result, true, disposition);
}

LONG RegCloseKey(HKEY key) {
  if (!key) return LONG(ERROR_INVALID_HANDLE);
  if (IsRoot(key)) return LONG(ERROR_SUCCESS);
  auto* h = reinterpret_cast<THandle*>(key);
  std::lock_guard<std::mutex> g(gLock);
  if (h->Magic != 0x52454748u) return LONG(ERROR_INVALID_HANDLE);
  h->Magic = 0;
  delete h;
  return LONG(ERROR_SUCCESS);
}

LONG RegQueryValueExW(HKEY key, const char16_t* name, DWORD*, DWORD* type, BYTE* data, DWORD* size) {
  if (data && !size) return LONG(ERROR_INVALID_PARAMETER);
  std::lock_guard<std::mutex> g(gLock);
  REGSAM access = 0;
  std::shared_ptr<TKeyNode> node = NodeOf(key, access);
  if (!node) return LONG(ERROR_INVALID_HANDLE);
  if (!(access & KEY_QUERY_VALUE)) return LONG(ERROR_ACCESS_DENIED);
  auto it = node->Values.find(NameOf(name));
  if (it == node->Values.end()) return LONG(ERROR_FILE_NOT_FOUND);
  const TValue& v = it->second;
  if (type) *type = v.Type;
  const DWORD need = DWORD(v.Data.size());
  // Without a buffer the call only reports type and size. With one that is too small, say 8 bytes
  // for a value of 12, size becomes 12, the buffer is left untouched and ERROR_MORE_DATA tells the
  // caller to try again.
  if (data) {
    if (*size < need) {
      *size = need;
      return ERROR_MORE_DATA;
    }
    if (need) memcpy(data, v.Data.data(), need);
  }
  if (size) *size = need;
  return LONG(ERROR_SUCCESS);
}

LONG RegSetValueExW(HKEY key, const char16_t* name, DWORD, DWORD type, const BYTE* data, DWORD size) {
  if (!data && size) return LONG(ERROR_INVALID_PARAMETER);
  std::lock_guard<std::mutex> g(gLock);
  REGSAM access = 0;
  std::shared_ptr<TKeyNode> node = NodeOf(key, access);
  if (!node) return LONG(ERROR_INVALID_HANDLE);
  if (!(access & KEY_SET_VALUE)) return LONG(ERROR_ACCESS_DENIED);
  // Creates the value or takes the existing one, whose type and data are then both replaced. Null
  // data with size 0 stores an empty value.
  TValue& v = node->Values[NameOf(name)];
  v.Type = type;
  v.Data.assign(data, data + size);
  return LONG(ERROR_SUCCESS);
}

LONG RegDeleteValueW(HKEY key, const char16_t* name) {
  std::lock_guard<std::mutex> g(gLock);
  REGSAM access = 0;
  std::shared_ptr<TKeyNode> node = NodeOf(key, access);
  if (!node) return LONG(ERROR_INVALID_HANDLE);
  if (!(access & KEY_SET_VALUE)) return LONG(ERROR_ACCESS_DENIED);
  return node->Values.erase(NameOf(name)) ? LONG(ERROR_SUCCESS) : LONG(ERROR_FILE_NOT_FOUND);
}

void RegistryStandInClear() {
  std::lock_guard<std::mutex> g(gLock);
  for (auto& [root, node] : gRoots) {
    // The root nodes stay and only their contents go. A handle still open on a subkey keeps its
    // detached node, but what is written there can no longer be reached from a root.
    node->Keys.clear();
    node->Values.clear();
  }
}
