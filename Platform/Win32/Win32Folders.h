// Folders that only their owner may enter, for temporary files.
#pragma once

#include "Platform/Win32/Win32Types.h"

// Creates the folder with mode 0700; fails (last error set) when anything exists at the path
// or the parent is missing. The path is in the program's form (Z:\...).
BOOL CreatePrivateFolderW(const char16_t* path);
// True when the path names an existing folder.
bool FolderExistsW(const char16_t* path);
