// Temporary folders: one root, found on first use, and uniquely named folders below it that
// only their owner may enter; all of them are deleted at shut-down.
#pragma once

#include "ZoDir/Win32/oxTypes.h"

// New names tried by one folder creation before it gives up.
inline constexpr int32_t kTempFolderAttempts = 100;

// The first absolute, existing folder named by TMPDIR, TMP or TEMP, else /tmp (program form,
// Z:\...), with or without a trailing backslash.
WideString FindTempRoot(bool withBackslash);
// Root + "[" + 36 GUID characters + "]" (with a trailing backslash on request), created with
// mode 0700. The root is fixed by the first call; a missing root is the assertion failure
// "Temp Path not Found". After kTempFolderAttempts names that exist or cannot be created,
// EOSError of the last failure is raised.
void CreateTempFolder(bool withBackslash, WideString& path);
// The same below a given root (with its trailing backslash).
void CreateTempFolderIn(const WideString& root, bool withBackslash, WideString& path);
// Deletes every folder made so far with its content (failures are ignored); shut-down does this.
void RemoveTempFolders();
