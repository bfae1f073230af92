// The exception class tree of the foundation, the mapping of run-time errors and hardware
// faults to exceptions, the error box, and the always-active assertions.
#pragma once

#include "Platform/Win32/Win32Types.h"

#include <exception>
#include <initializer_list>
#include <string>

// ---- formatting by the wsprintf rules -------------------------------------------------------
struct TFmtArg {
  enum class Kind { Int, Text, WideText } K;
  int64_t I = 0;
  const char* S = nullptr;
  const char16_t* W = nullptr;
  TFmtArg(int v) : K(Kind::Int), I(v) {}
  TFmtArg(unsigned v) : K(Kind::Int), I(v) {}
  TFmtArg(long v) : K(Kind::Int), I(v) {}
  TFmtArg(unsigned long v) : K(Kind::Int), I(int64_t(v)) {}
  TFmtArg(long long v) : K(Kind::Int), I(v) {}
  TFmtArg(unsigned long long v) : K(Kind::Int), I(int64_t(v)) {}
  TFmtArg(const void* p) : K(Kind::Int), I(int64_t(reinterpret_cast<intptr_t>(p))) {}
  TFmtArg(const char* s) : K(Kind::Text), S(s) {}
  TFmtArg(const std::string& s) : K(Kind::Text), S(s.c_str()) {}
  TFmtArg(const char16_t* w) : K(Kind::WideText), W(w) {}
};
// Formats like wvsprintfA into a buffer of at most 2048 bytes (the result is cut there).
// Conversions: c C d i u x X s S and %%, with the flags - # 0, a width, a precision and the
// size prefixes l h.
std::string FormatWsprintf(const char* format, std::initializer_list<TFmtArg> args);

// ---- the class tree -------------------------------------------------------------------------
class Exception : public std::exception {
public:
  Exception() = default;
  explicit Exception(std::string message) : Message(std::move(message)) {}
  const char* what() const noexcept override { return Message.c_str(); }
  virtual const char* ClassName() const noexcept { return "Exception"; }
  std::string Message;
};

// Exception.CreateFmt: an exception of class E whose message is formatted by the wsprintf rules.
template <class E = Exception>
E CreateFmt(const char* format, std::initializer_list<TFmtArg> args) {
  return E(FormatWsprintf(format, args));
}

// Tag that carries the class name down to TCommonException's default message.
struct TExceptionClassTag {
  const char* Name;
};

class TCommonException : public Exception {
public:
  TCommonException() : TCommonException(TExceptionClassTag{"TCommonException"}) {}
  explicit TCommonException(std::string message) : Exception(std::move(message)) {}
  const char* ClassName() const noexcept override { return "TCommonException"; }
  // "Orvane Exception: " followed by the class name between double quotes.
  virtual void SetDefaultMessage();
protected:
  explicit TCommonException(TExceptionClassTag tag);
};

// A plain descendant of Exception (or of one of its descendants).
#define LVX_EXCEPTION(Name, Base)                                              \
  class Name : public Base {                                                   \
  public:                                                                      \
    Name() = default;                                                          \
    explicit Name(std::string message) : Base(std::move(message)) {}           \
    const char* ClassName() const noexcept override { return #Name; }          \
  }

// A descendant of TCommonException: raised without a message it carries the default one with
// its own class name.
#define LVX_COMMON_EXCEPTION(Name, Base)                                       \
  class Name : public Base {                                                   \
  public:                                                                      \
    Name() : Base(TExceptionClassTag{#Name}) {}                                \
    explicit Name(std::string message) : Base(std::move(message)) {}           \
    const char* ClassName() const noexcept override { return #Name; }          \
  protected:                                                                   \
    explicit Name(TExceptionClassTag tag) : Base(tag) {}                       \
  }

LVX_EXCEPTION(EAbort, Exception);

class EHeapException : public Exception {
public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "EHeapException"; }
  bool AllowFree = false;
};
LVX_EXCEPTION(EOutOfMemory, EHeapException);
LVX_EXCEPTION(EInvalidPointer, EHeapException);

class EInOutError : public Exception {
public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "EInOutError"; }
  int32_t ErrorCode = 0;
};

class EExternal : public Exception {
public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "EExternal"; }
  EXCEPTION_RECORD ExceptionRecord{};
  bool HasRecord = false;
};
LVX_EXCEPTION(EExternalException, EExternal);
LVX_EXCEPTION(EIntError, EExternal);
LVX_EXCEPTION(EDivByZero, EIntError);
LVX_EXCEPTION(ERangeError, EIntError);
LVX_EXCEPTION(EIntOverflow, EIntError);
LVX_EXCEPTION(EMathError, EExternal);
LVX_EXCEPTION(EInvalidOp, EMathError);
LVX_EXCEPTION(EZeroDivide, EMathError);
LVX_EXCEPTION(EOverflow, EMathError);
LVX_EXCEPTION(EUnderflow, EMathError);
LVX_EXCEPTION(EAccessViolation, EExternal);
LVX_EXCEPTION(EPrivilege, EExternal);
LVX_EXCEPTION(EStackOverflow, EExternal);
LVX_EXCEPTION(EControlC, EExternal);
LVX_EXCEPTION(EInvalidCast, Exception);
LVX_EXCEPTION(EVariantError, Exception);
LVX_EXCEPTION(EAssertionFailed, Exception);
LVX_EXCEPTION(EAbstractError, Exception);
LVX_EXCEPTION(EIntfCastError, Exception);
LVX_EXCEPTION(ESafecallException, Exception);

class EOSError : public Exception {
public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "EOSError"; }
  int32_t ErrorCode = 0;
};

// ---- operating-system errors ------------------------------------------------------------
// Raises EOSError from the calling thread's last error.
[[noreturn]] void RaiseLastOSError();
// The system's message for an error code (errno here), with trailing control characters,
// blanks and "." cut.
std::string SysErrorMessage(DWORD code);

// ---- run-time errors and faults -----------------------------------------------------------
// The pending I/O result of the calling thread, read by run-time errors outside 1..24.
void SetInOutResult(int32_t code);
// The exception object of a run-time error number.
std::exception_ptr RunErrorException(int number);
[[noreturn]] void RunError(int number);
// The run-time error number of an operating-system exception code.
int OSExceptionRunError(DWORD exceptionCode);
// The exception object for an operating-system exception; EExternal descendants keep a copy
// of the record.
std::exception_ptr MapOSException(const EXCEPTION_RECORD& record);
// Text of an access violation from its record (first information word 0 read, else write;
// the second the accessed address).
std::string AccessViolationText(const EXCEPTION_RECORD& record);
// Hardware faults (SIGSEGV, SIGBUS, SIGILL, SIGFPE): the handler writes the error-box text of
// the mapped exception to standard error and ends the process with exit code 1. Not installed
// in sanitizer builds, whose own reports take precedence.
void InstallFaultHandlers();
void RemoveFaultHandlers();
// Raises EAbstractError, the result of calling an abstract operation.
[[noreturn]] void AbstractError();

// ---- the error box --------------------------------------------------------------------------
// Text of the error box for an exception at an address, cut to the buffer size minus one;
// returns the length written.
int ExceptionErrorMessage(const Exception* e, const void* address, char* buffer, int size);
// The same for an object that is not an exception: only the part up to the address.
int ExceptionErrorMessage(const char* className, const void* address, char* buffer, int size);
// Shows the error box ("Application Error") for an exception; nothing for EAbort.
void ShowException(const std::exception* e, const void* address);
// The current exception while a handler runs (null outside one or for foreign objects).
const Exception* GetExceptObject();
// The raise address is not recorded for C++ exceptions: always null.
const void* GetExceptAddr();
// For the program body: shows the current exception (none for EAbort) and returns exit code 1.
int HandleUnhandledException();

// ---- zero-terminated single-byte helpers ------------------------------------------------------
size_t StrLenA(const char* s);
char* StrLCopyA(char* dst, const char* src, size_t maxLen);
const char* StrRScanA(const char* s, char c);

// ---- debug trace -----------------------------------------------------------------------------
// "$" and the thread id as 4 upper-case hexadecimal digits (8 from 0x10000), a blank, the text.
void DebugTrace(const std::u16string& text);

// ---- assertions ------------------------------------------------------------------------------
using TAssertProc = void (*)(const std::string& message, const std::string& file, int line);
// The module path of a source file in the documented form ("ZoDir\ovTextReader").
std::string ModulePathOf(const char* sourceFile);
// Builds "Asseertion with message: '...' (file, line: n)".
std::string AssertionText(const std::string& message, const std::string& file, int line);
// Runs the assertion procedure in force; never returns (raises EAbort).
[[noreturn]] void AssertFailed(const std::string& message, const std::string& file, int line);
// Installs the assertion procedure; returns the previous one.
TAssertProc SetAssertProc(TAssertProc proc);
// The final procedure (the four steps without a box), installed by oxAssertHook.
void FinalAssertProc(const std::string& message, const std::string& file, int line);

#define LVX_ASSERT(cond, msg)                                                  \
  do {                                                                         \
    if (!(cond)) ::AssertFailed((msg), ::ModulePathOf(__FILE__), __LINE__);    \
  } while (0)
#define LVX_ASSERT_FAIL(msg) ::AssertFailed((msg), ::ModulePathOf(__FILE__), __LINE__)
