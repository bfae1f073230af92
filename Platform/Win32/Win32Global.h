// Global memory blocks (the clipboard hands its data over in them).
#pragma once

#include "Platform/Win32/Win32Types.h"

#include <cstddef>

using HGLOBAL = HANDLE;
inline constexpr UINT GMEM_MOVEABLE = 0x0002;
inline constexpr UINT GMEM_ZEROINIT = 0x0040;
inline constexpr UINT GMEM_DDESHARE = 0x2000;
inline constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;

// A zero-filled block of the size (null with ERROR_NOT_ENOUGH_MEMORY when it cannot be had).
HGLOBAL GlobalAlloc(UINT flags, size_t bytes);
void* GlobalLock(HGLOBAL block);
BOOL GlobalUnlock(HGLOBAL block);
size_t GlobalSize(HGLOBAL block);
// Null on success, the block on failure (as Win32).
HGLOBAL GlobalFree(HGLOBAL block);
