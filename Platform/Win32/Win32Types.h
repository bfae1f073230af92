// Shared Win32 types and constants of the platform layer. Handles and message parameters are
// pointer-sized. Last-error values are errno values (EOSError codes are errno values here);
// the ERROR_* names below map the Win32 names the callers use onto them.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>

using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using BOOL = int32_t;
using INT = int32_t;
using UINT = uint32_t;
using LONG = int32_t;
using ULONG = uint32_t;
using LONG_PTR = intptr_t;
using ULONG_PTR = uintptr_t;
using UINT_PTR = uintptr_t;
using INT_PTR = intptr_t;
using DWORD_PTR = uintptr_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using HRESULT = int32_t;
using LCID = uint32_t;
using WCHAR = char16_t;

using HANDLE = void*;
using HMODULE = void*;
using HINSTANCE = void*;
// Declared but not defined here, so HWND is a pointer type of its own: a plain HANDLE does not
// convert to it implicitly, though an HWND converts to HANDLE.
struct HWND__;
using HWND = HWND__*;

// The value is all ones, not null, so a null test does not catch it. The reinterpret_cast rules
// out constexpr, hence const.
inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(intptr_t(-1));

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
// The cast turns the top bit into the sign: 0x80004002 becomes -2147467262. Failures are therefore
// negative, while S_OK and S_FALSE are not.
inline constexpr HRESULT E_NOINTERFACE = int32_t(0x80004002u);
inline constexpr HRESULT E_FAIL = int32_t(0x80004005u);

// Last-error values (errno).
inline constexpr DWORD ERROR_SUCCESS = 0;
inline constexpr DWORD ERROR_FILE_NOT_FOUND = ENOENT;
// Same value as ERROR_FILE_NOT_FOUND, so the two cannot be told apart, nor both be case labels in
// one switch. ERROR_FILE_EXISTS and ERROR_ALREADY_EXISTS share EEXIST in the same way.
inline constexpr DWORD ERROR_PATH_NOT_FOUND = ENOENT;
inline constexpr DWORD ERROR_ACCESS_DENIED = EACCES;
inline constexpr DWORD ERROR_INVALID_HANDLE = EBADF;
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = ENOMEM;
inline constexpr DWORD ERROR_INVALID_PARAMETER = EINVAL;
inline constexpr DWORD ERROR_FILE_EXISTS = EEXIST;
inline constexpr DWORD ERROR_ALREADY_EXISTS = EEXIST;
inline constexpr DWORD ERROR_DISK_FULL = ENOSPC;
inline constexpr DWORD ERROR_CALL_NOT_IMPLEMENTED = ENOSYS;
inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER = ERANGE;
inline constexpr DWORD ERROR_DIR_NOT_EMPTY = ENOTEMPTY;
inline constexpr DWORD ERROR_NO_UNICODE_TRANSLATION = EILSEQ;

struct RECT {
  LONG left = 0, top = 0, right = 0, bottom = 0;
  friend bool operator==(const RECT&, const RECT&) = default;
};
struct POINT {
  LONG x = 0, y = 0;
  friend bool operator==(const POINT&, const POINT&) = default;
};
struct SIZE {
  LONG cx = 0, cy = 0;
  friend bool operator==(const SIZE&, const SIZE&) = default;
};

// wDayOfWeek stands between month and day, so a positional initialiser has to include it: {2024,
// 5, 1} sets weekday 1 and leaves wDay at 0.
struct SYSTEMTIME {
  WORD wYear = 0, wMonth = 0, wDayOfWeek = 0, wDay = 0;
  WORD wHour = 0, wMinute = 0, wSecond = 0, wMilliseconds = 0;
};

struct GUID {
  uint32_t Data1 = 0;
  uint16_t Data2 = 0;
  uint16_t Data3 = 0;
  uint8_t Data4[8] = {};
  friend bool operator==(const GUID&, const GUID&) = default;
};
using TGUID = GUID;

inline constexpr DWORD VER_PLATFORM_WIN32s = 0;
inline constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
inline constexpr DWORD VER_PLATFORM_WIN32_NT = 2;

// The size field fills itself in: five DWORDs and 128 chars make 148 bytes here, and 276 in the
// wide form, whose text takes 256.
struct OSVERSIONINFOA {
  DWORD dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
  DWORD dwMajorVersion = 0, dwMinorVersion = 0, dwBuildNumber = 0, dwPlatformId = 0;
  char szCSDVersion[128] = {};
};
struct OSVERSIONINFOW {
  DWORD dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);
  DWORD dwMajorVersion = 0, dwMinorVersion = 0, dwBuildNumber = 0, dwPlatformId = 0;
  char16_t szCSDVersion[128] = {};
};

// Windows exception codes, used by the fault mapping.
inline constexpr DWORD EXCEPTION_ACCESS_VIOLATION = 0xC0000005u;
inline constexpr DWORD EXCEPTION_ARRAY_BOUNDS_EXCEEDED = 0xC000008Cu;
inline constexpr DWORD EXCEPTION_FLT_DENORMAL_OPERAND = 0xC000008Du;
inline constexpr DWORD EXCEPTION_FLT_DIVIDE_BY_ZERO = 0xC000008Eu;
inline constexpr DWORD EXCEPTION_FLT_INEXACT_RESULT = 0xC000008Fu;
inline constexpr DWORD EXCEPTION_FLT_INVALID_OPERATION = 0xC0000090u;
inline constexpr DWORD EXCEPTION_FLT_OVERFLOW = 0xC0000091u;
inline constexpr DWORD EXCEPTION_FLT_STACK_CHECK = 0xC0000092u;
inline constexpr DWORD EXCEPTION_FLT_UNDERFLOW = 0xC0000093u;
inline constexpr DWORD EXCEPTION_INT_DIVIDE_BY_ZERO = 0xC0000094u;
inline constexpr DWORD EXCEPTION_INT_OVERFLOW = 0xC0000095u;
inline constexpr DWORD EXCEPTION_PRIV_INSTRUCTION = 0xC0000096u;
inline constexpr DWORD EXCEPTION_ILLEGAL_INSTRUCTION = 0xC000001Du;
inline constexpr DWORD EXCEPTION_STACK_OVERFLOW = 0xC00000FDu;
inline constexpr DWORD STATUS_CONTROL_C_EXIT = 0xC000013Au;
inline constexpr DWORD EXCEPTION_IN_PAGE_ERROR = 0xC0000006u;

// NumberParameters tells how many entries of ExceptionInformation count, 15 at most.
struct EXCEPTION_RECORD {
  DWORD ExceptionCode = 0;
  DWORD ExceptionFlags = 0;
  void* ExceptionAddress = nullptr;
  DWORD NumberParameters = 0;
  ULONG_PTR ExceptionInformation[15] = {};
};

// Message box styles and answers.
inline constexpr UINT MB_OK = 0x0;
inline constexpr UINT MB_OKCANCEL = 0x1;
inline constexpr UINT MB_YESNO = 0x4;
// The icons are values of one hexadecimal digit, not separate bits: 0x30 contains both 0x10 and
// 0x20. Mask with 0xF0 and compare, rather than testing a bit. MB_YESNO with MB_ICONQUESTION is
// 0x24.
inline constexpr UINT MB_ICONERROR = 0x10;
inline constexpr UINT MB_ICONQUESTION = 0x20;
inline constexpr UINT MB_ICONWARNING = 0x30;
inline constexpr UINT MB_ICONINFORMATION = 0x40;
inline constexpr UINT MB_TASKMODAL = 0x2000;
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// Code pages.
inline constexpr UINT CP_ACP = 0;
// Win32Text.cpp resolves this to the same page as CP_ACP.
inline constexpr UINT CP_OEMCP = 1;
inline constexpr UINT CP_UTF8 = 65001;

// Comparison flags and results.
inline constexpr DWORD NORM_IGNORECASE = 0x1;
// Has no effect on the comparison calls of Win32Text.cpp, as CompareStringW reads only
// NORM_IGNORECASE.
inline constexpr DWORD SORT_STRINGSORT = 0x1000;
// Results start at 1 because 0 reports failure. Subtracting 2 from a successful result gives the
// usual negative, zero or positive order.
inline constexpr int CSTR_LESS_THAN = 1;
inline constexpr int CSTR_EQUAL = 2;
inline constexpr int CSTR_GREATER_THAN = 3;
inline constexpr LCID LOCALE_USER_DEFAULT = 0x400;

inline constexpr UINT TIMERR_NOERROR = 0;
// By Win32 convention the terminator is included, leaving 259 characters of path.
inline constexpr DWORD MAX_PATH = 260;
