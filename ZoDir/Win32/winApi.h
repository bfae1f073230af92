// Thin wrappers of system calls: environment expansion and loading libraries from the
// program's folder.
#pragma once

#include "ZoDir/Win32/oxTypes.h"

// Environment references expanded; empty on failure. An unset variable stays literal.
WideString ExpandEnvironmentText(const WideString& text);

// Loads a library from the program's folder: a relative name is taken relative to that folder
// (the current folder is not changed). Null when the folder cannot be read or loading fails.
HMODULE LoadLibraryFromExeFolder(const WideString& name);
HMODULE LoadLibraryFromExeFolderA(const AnsiString& name);
