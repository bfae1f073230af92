/*
 * Turns run-time error numbers, system error codes, failed assertions and hardware faults into
 * exception objects, and builds the text that reports them. A system exception code is first
 * reduced to a run-time error number, which then selects the class and message. A fault signal
 * joins the same path by filling in an exception record, but it ends in text on standard error and
 * process exit instead of a throw. The state shared between calls is the pending I/O code of each
 * thread, the atomic assertion procedure, and the saved signal actions with their alternate stack.
 */
#include "ZoDir/Win32/oxExceptions.h"

#include "Platform/User/UserMessageBox.h"
#include "Platform/Win32/Win32Kernel.h"
#include "ZoDir/Win32/oxSysConst.h"
#include "ZoDir/Win32/oxUnits.h"

#include <dlfcn.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace SysConst;

// ---- wsprintf formatting --------------------------------------------------------------------

std::string FormatWsprintf(const char* format, std::initializer_list<TFmtArg> args) {
  // One byte of the 2048 is left for a terminator. The loop tests this limit between items, so one
  // long field can overshoot it and the final resize cuts the excess.
  constexpr size_t kLimit = 2048 - 1;
  std::string out;
  auto arg = args.begin();
  const char* p = format ? format : "";
  while (*p && out.size() < kLimit) {
    if (*p != '%') {
      out += *p++;
      continue;
    }
    ++p;
    if (*p == '%') {
      out += '%';
      ++p;
      continue;
    }
    bool left = false, alt = false, zero = false;
    // Flags may come in any order and repeat. A leading 0 is taken here and not as part of the
    // width: "%05d" gives zero = true and width 5.
    for (;; ++p) {
      if (*p == '-') left = true;
      else if (*p == '#') alt = true;
      else if (*p == '0') zero = true;
      else break;
    }
    int width = 0;
    while (*p >= '0' && *p <= '9') width = width * 10 + (*p++ - '0');
    // -1 means no precision was given, which differs from 0: "%.0s" yields an empty text, "%s" the
    // whole one.
    int precision = -1;
    if (*p == '.') {
      ++p;
      precision = 0;
      while (*p >= '0' && *p <= '9') precision = precision * 10 + (*p++ - '0');
    }
    // Only h changes the result, by cutting the value to 16 bits. Without it integers are cut to
    // 32 bits, with or without l.
    bool hShort = false;
    if (*p == 'l' || *p == 'h') {
      hShort = *p == 'h';
      ++p;
    }
    const char conv = *p;
    // A format that ends inside a conversion, such as "abc%5", stops here and the unfinished part
    // is dropped.
    if (!conv) break;
    ++p;
    std::string field;
    // When the arguments run out a zero integer stands in, so %d prints 0 and %s prints "(null)".
    // An argument is used up even by an unknown conversion letter, which is then printed itself;
    // only %% takes none.
    const bool have = arg != args.end();
    const TFmtArg a = have ? *arg : TFmtArg(0);
    if (have) ++arg;
    switch (conv) {
      case 'c':
      case 'C':
        field += char(a.I);
        break;
      case 'd':
      case 'i': {
        // The 64-bit type lets the lowest 32-bit value be negated without overflow: -2147483648
        // becomes 2147483648.
        int64_t v = hShort ? int16_t(a.I) : int32_t(a.I);
        std::string digits = std::to_string(v < 0 ? -v : v);
        if (precision > int(digits.size())) digits.insert(0, size_t(precision) - digits.size(), '0');
        if (v < 0) {
          // Zero padding of a negative number must go between sign and digits, so it is done
          // before the sign is added. With "%05d" and -42, two zeros give "0042" and the sign
          // makes "-0042". The general padding below skips fields that start with a minus for the
          // same reason.
          if (zero && !left && width > int(digits.size()) + 1)
            digits.insert(0, size_t(width) - digits.size() - 1, '0');
          digits.insert(0, 1, '-');
        }
        field = digits;
        break;
      }
      case 'u':
      case 'x':
      case 'X': {
        uint64_t v = hShort ? uint16_t(a.I) : uint32_t(a.I);
        char buf[32];
        if (conv == 'u') snprintf(buf, sizeof buf, "%llu", (unsigned long long)v);
        else snprintf(buf, sizeof buf, conv == 'x' ? "%llx" : "%llX", (unsigned long long)v);
        std::string digits = buf;
        if (precision > int(digits.size())) digits.insert(0, size_t(precision) - digits.size(), '0');
        if (alt && conv != 'u' && v != 0) digits.insert(0, conv == 'x' ? "0x" : "0X");
        field = digits;
        break;
      }
      case 's':
      case 'S': {
        std::string s;
        // The argument's own kind decides how the text is read, not the case of the conversion
        // letter. An integer or a null pointer gives "(null)".
        if (a.K == TFmtArg::Kind::Text && a.S) s = a.S;
        else if (a.K == TFmtArg::Kind::WideText && a.W) s = Utf16ToUtf8(a.W);
        else s = "(null)";
        // Precision counts bytes, and for wide text it applies after the conversion to UTF-8.
        if (precision >= 0 && size_t(precision) < s.size()) s.resize(size_t(precision));
        field = s;
        break;
      }
      default:
        field += conv;
        break;
    }
    if (int(field.size()) < width) {
      const size_t pad = size_t(width) - field.size();
      const bool numeric = conv == 'd' || conv == 'i' || conv == 'u' || conv == 'x' || conv == 'X';
      if (left) field.append(pad, ' ');
      else if (zero && numeric && field[0] != '-') field.insert(0, pad, '0');
      else field.insert(0, pad, ' ');
    }
    out += field;
  }
  if (out.size() > kLimit) out.resize(kLimit);
  return out;
}

// ---- TCommonException -----------------------------------------------------------------------

TCommonException::TCommonException(TExceptionClassTag tag) {
  // The name comes from the tag because a virtual ClassName() call in a base constructor would
  // still answer for the base class, not for the descendant being built.
  Message = std::string(SCommonExceptionPrefix) + "\"" + tag.Name + "\"";
}

// Meant for a finished object: the virtual call then finds the most derived name, and any message
// already set is replaced.
void TCommonException::SetDefaultMessage() {
  Message = std::string(SCommonExceptionPrefix) + "\"" + ClassName() + "\"";
}

// ---- OS errors ------------------------------------------------------------------------------

std::string SysErrorMessage(DWORD code) {
  char buf[256];
  buf[0] = 0;
  // GNU strerror_r may return a static text instead of filling the buffer.
  const char* text = strerror_r(int(code), buf, sizeof buf);
  // A static text is not bound by the buffer size, hence the cut to 255 bytes before trimming.
  std::string s = text ? text : "";
  if (s.size() > 255) s.resize(255);
  while (!s.empty()) {
    // As unsigned, bytes from 128 up, which occur in UTF-8 text, compare greater than 32 and are
    // kept. "Failed. \r\n" is trimmed to "Failed".
    const unsigned char c = static_cast<unsigned char>(s.back());
    if (c <= 32 || c == '.') s.pop_back();
    else break;
  }
  return s;
}

void RaiseLastOSError() {
  // The code is read before anything else, since later calls could replace the thread's last
  // error.
  const DWORD code = GetLastError();
  EOSError e;
  if (code != 0) {
    e.Message = FormatWsprintf(SOSError, {int(code), SysErrorMessage(code)});
  } else {
    e.Message = SUnkOSError;
  }
  e.ErrorCode = int32_t(code);
  throw e;
}

// ---- run-time errors -------------------------------------------------------------------------

namespace {

// Kept per thread, so an I/O failure in one thread cannot show up in the error of another.
// RunErrorException resets it to 0 once it has been reported.
thread_local int32_t tInOutResult = 0;

template <class E>
std::exception_ptr Make(const char* text) {
  return std::make_exception_ptr(E(text));
}

std::string InOutText(int32_t code) {
  switch (code) {
    case 2: return SFileNotFound;
    case 3: return SInvalidFilename;
    case 4: return STooManyOpenFiles;
    case 5: return SAccessDenied;
    case 100: return SEndOfFile;
    case 101: return SDiskFull;
    case 106: return SInvalidInput;
    default: return FormatWsprintf(SInOutError, {int(code)});
  }
}

}  // namespace

void SetInOutResult(int32_t code) { tInOutResult = code; }

// Returns the exception without throwing it, so that MapOSException can still attach a record.
// Numbers 1 to 24 have a fixed class and text; 15 to 20 share one class and differ only in text.
// Any other number reports the pending I/O code: with code 2 set, the result is an EInOutError
// with the file-not-found text and ErrorCode 2, and the pending code is then cleared.
std::exception_ptr RunErrorException(int number) {
  switch (number) {
    case 1: return Make<EOutOfMemory>(SOutOfMemory);
    case 2: return Make<EInvalidPointer>(SInvalidPointer);
    case 3: return Make<EDivByZero>(SDivByZero);
    case 4: return Make<ERangeError>(SRangeError);
    case 5: return Make<EIntOverflow>(SIntOverflow);
    case 6: return Make<EInvalidOp>(SInvalidOp);
    case 7: return Make<EZeroDivide>(SZeroDivide);
    case 8: return Make<EOverflow>(SOverflow);
    case 9: return Make<EUnderflow>(SUnderflow);
    case 10: return Make<EInvalidCast>(SInvalidCast);
    case 11: return Make<EAccessViolation>(SAccessViolation);
    case 12: return Make<EPrivilege>(SPrivilege);
    case 13: return Make<EControlC>(SControlC);
    case 14: return Make<EStackOverflow>(SStackOverflow);
    case 15: return Make<EVariantError>(SVarTypeCastError);
    case 16: return Make<EVariantError>(SVarInvalidOp);
    case 17: return Make<EVariantError>(SDispatchError);
    case 18: return Make<EVariantError>(SVarArrayCreate);
    case 19: return Make<EVariantError>(SVarNotArray);
    case 20: return Make<EVariantError>(SVarArrayBounds);
    case 21: return Make<EAssertionFailed>(SAssertionFailed);
    case 22: return Make<EExternalException>(SExternalException);
    case 23: return Make<EIntfCastError>(SIntfCastError);
    case 24: return Make<ESafecallException>(SSafecallException);
    default: {
      EInOutError e(InOutText(tInOutResult));
      e.ErrorCode = tInOutResult;
      tInOutResult = 0;
      return std::make_exception_ptr(e);
    }
  }
}

void RunError(int number) { std::rethrow_exception(RunErrorException(number)); }

// Several codes may share a number, for example denormal operand and underflow both give 9 and so
// EUnderflow. Codes without a case of their own give 22, for which MapOSException puts the code
// into the message.
int OSExceptionRunError(DWORD code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION: return 11;
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED: return 4;
    case EXCEPTION_FLT_DENORMAL_OPERAND:
    case EXCEPTION_FLT_UNDERFLOW: return 9;
    case EXCEPTION_FLT_DIVIDE_BY_ZERO: return 7;
    case EXCEPTION_FLT_INEXACT_RESULT:
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_FLT_STACK_CHECK: return 6;
    case EXCEPTION_FLT_OVERFLOW: return 8;
    case EXCEPTION_INT_DIVIDE_BY_ZERO: return 3;
    case EXCEPTION_INT_OVERFLOW: return 5;
    case EXCEPTION_PRIV_INSTRUCTION: return 12;
    case STATUS_CONTROL_C_EXIT: return 13;
    case EXCEPTION_STACK_OVERFLOW: return 14;
    default: return 22;
  }
}

namespace {

// Finds the loaded object holding an address: its file in the program's path form and its base.
bool ModuleOfAddress(const void* address, std::string& file, uintptr_t& base) {
  Dl_info info{};
  // Fails for null and for an address outside every loaded object; callers then fall back to a
  // text without this module.
  if (!address || !dladdr(address, &info) || !info.dli_fname || !info.dli_fname[0]) return false;
  base = reinterpret_cast<uintptr_t>(info.dli_fbase);
  std::string name = info.dli_fname;
  if (name.find('/') == std::string::npos) {
    // The main program is reported by its bare name.
    file = Utf16ToUtf8(ModuleFileName16());
  } else {
    file = Utf16ToUtf8(PosixToProgramPath(name));
  }
  return !file.empty();
}

// Pads to eight digits but never cuts: 0x1234 gives "00001234", while a longer 64-bit address is
// printed in full.
std::string Hex8(uintptr_t v) {
  char buf[32];
  snprintf(buf, sizeof buf, "%08llX", (unsigned long long)v);
  return buf;
}

}  // namespace

std::string AccessViolationText(const EXCEPTION_RECORD& r) {
  const char* word = r.ExceptionInformation[0] == 0 ? SAVRead : SAVWrite;
  const std::string at = Hex8(reinterpret_cast<uintptr_t>(r.ExceptionAddress));
  const std::string target = Hex8(r.ExceptionInformation[1]);
  std::string file;
  uintptr_t base = 0;
  if (ModuleOfAddress(r.ExceptionAddress, file, base)) {
    return "Access violation at address " + at + " in module '" + file + "'. " + word +
           " of address " + target;
  }
  return "Access violation at address " + at + ". " + word + " of address " + target;
}

// Numbers 11 and 22 are built here because their texts need details from the record; the rest take
// the fixed text of RunErrorException.
std::exception_ptr MapOSException(const EXCEPTION_RECORD& record) {
  const int number = OSExceptionRunError(record.ExceptionCode);
  std::exception_ptr p;
  if (number == 11) {
    p = std::make_exception_ptr(EAccessViolation(AccessViolationText(record)));
  } else if (number == 22) {
    p = std::make_exception_ptr(
        EExternalException(FormatWsprintf(SExternalException, {record.ExceptionCode})));
  } else {
    p = RunErrorException(number);
  }
  // An exception_ptr gives no direct access to its object, so it is thrown and caught locally. The
  // catch must be by reference: the record has to be stored in the exception object itself, not in
  // a copy that ends with the handler.
  try {
    std::rethrow_exception(p);
  } catch (EExternal& e) {
    e.ExceptionRecord = record;
    e.HasRecord = true;
    return std::current_exception();
  } catch (...) {
    return std::current_exception();
  }
}

void AbstractError() { throw EAbstractError(SAbstractError); }

// ---- error box --------------------------------------------------------------------------------

namespace {

// Prints the address as an offset from the module's load base, which stays the same wherever the
// module is loaded: 0x401234 with base 0x400000 gives "00001234". If no module is found, the
// program's own name is used and the address is printed unchanged.
std::string BoxHead(const char* className, const void* address) {
  std::string file;
  uintptr_t base = 0;
  uintptr_t addr = reinterpret_cast<uintptr_t>(address);
  if (address && ModuleOfAddress(address, file, base)) {
    addr -= base;
  } else {
    file = Utf16ToUtf8(ModuleFileName16());
  }
  const size_t slash = file.find_last_of('\\');
  const std::string module = slash == std::string::npos ? file : file.substr(slash + 1);
  return std::string("Exception ") + className + "  in module " + module + " at " + Hex8(addr);
}

// Terminates the result whenever there is room for at least one byte. With size 5, "Exception"
// becomes "Exce" and 4 is returned; a null buffer or a size below 1 gives 0 and writes nothing.
int CopyOut(const std::string& text, char* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  const size_t n = std::min(text.size(), size_t(size - 1));
  memcpy(buffer, text.data(), n);
  buffer[n] = 0;
  return int(n);
}

}  // namespace

int ExceptionErrorMessage(const Exception* e, const void* address, char* buffer, int size) {
  if (!e) return ExceptionErrorMessage("TObject", address, buffer, size);
  const std::string text = BoxHead(e->ClassName(), address) + ".\r\n" + e->Message + ".\r\n";
  return CopyOut(text, buffer, size);
}

int ExceptionErrorMessage(const char* className, const void* address, char* buffer, int size) {
  return CopyOut(BoxHead(className ? className : "TObject", address), buffer, size);
}

// A null pointer stands for a thrown object that is not a std::exception; it is reported under the
// class name "TObject" without a message. The text is cut to 1023 bytes.
void ShowException(const std::exception* e, const void* address) {
  if (dynamic_cast<const EAbort*>(e)) return;
  char buf[1024];
  if (const auto* ex = dynamic_cast<const Exception*>(e)) {
    ExceptionErrorMessage(ex, address, buf, sizeof buf);
  } else if (e) {
    // A foreign exception is shown as an Exception with its own text.
    const Exception wrapped(e->what());
    ExceptionErrorMessage(&wrapped, address, buf, sizeof buf);
  } else {
    ExceptionErrorMessage("TObject", address, buf, sizeof buf);
  }
  OutputDebugStringA(buf);
  MessageBoxA(nullptr, buf, SExceptTitle, MB_TASKMODAL | MB_ICONERROR);
}

// Rethrows the current exception only to learn its type. The returned pointer is borrowed: the
// object lives as long as the caller's handler keeps the exception active, so it must not be
// deleted or kept beyond that.
const Exception* GetExceptObject() {
  std::exception_ptr p = std::current_exception();
  if (!p) return nullptr;
  try {
    std::rethrow_exception(p);
  } catch (const Exception& e) {
    return &e;
  } catch (...) {
    return nullptr;
  }
}

const void* GetExceptAddr() { return nullptr; }

// Must be called inside a catch block, since it works on the current exception; outside one it
// shows nothing. The result is 1 in either case, also for a silent EAbort.
int HandleUnhandledException() {
  std::exception_ptr p = std::current_exception();
  if (!p) return 1;
  try {
    std::rethrow_exception(p);
  } catch (const EAbort&) {
  } catch (const std::exception& e) {
    ShowException(&e, nullptr);
  } catch (...) {
    ShowException(nullptr, nullptr);
  }
  return 1;
}

// ---- zero-terminated helpers --------------------------------------------------------------------

size_t StrLenA(const char* s) { return s ? strlen(s) : 0; }

// The destination needs room for maxLen + 1 bytes, because the terminator comes on top: with
// maxLen 3, "abcdef" is stored as "abc" and a zero. A null source gives an empty text.
char* StrLCopyA(char* dst, const char* src, size_t maxLen) {
  size_t i = 0;
  if (src) {
    for (; i < maxLen && src[i]; ++i) dst[i] = src[i];
  }
  dst[i] = 0;
  return dst;
}

const char* StrRScanA(const char* s, char c) { return s ? strrchr(s, c) : nullptr; }

// ---- debug trace ---------------------------------------------------------------------------------

void DebugTrace(const std::u16string& text) {
  const DWORD id = GetCurrentThreadId();
  char buf[16];
  // Thread id 0x1A2B gives "$1A2B " and 0x12345 gives "$00012345 ". The prefix is plain ASCII, so
  // widening it one character at a time is exact.
  snprintf(buf, sizeof buf, id >= 0x10000 ? "$%08X " : "$%04X ", unsigned(id));
  std::u16string line;
  for (const char* p = buf; *p; ++p) line += char16_t(*p);
  line += text;
  OutputDebugStringW(line.c_str());
}

// ---- assertions ----------------------------------------------------------------------------------

namespace {

// Declared ahead because the initializer of gAssertProc needs it, while its body comes later.
void StartupAssertProc(const std::string& message, const std::string& file, int line);
// Never null: SetAssertProc replaces null with StartupAssertProc, so AssertFailed can call it
// without a check.
std::atomic<TAssertProc> gAssertProc{StartupAssertProc};

void StartupAssertProc(const std::string& message, const std::string& file, int line) {
  const std::string text = AssertionText(message, file, line);
  OutputDebugStringA(text.c_str());
  MessageBoxA(nullptr, text.c_str(), nullptr, MB_ICONERROR);
  // The box has already told the user; EAbort unwinds without ShowException opening a second one.
  throw EAbort(text);
}

}  // namespace

// "../../ZoDir/ovTextReader.cpp" becomes "ZoDir\ovTextReader". A null name gives an empty path.
std::string ModulePathOf(const char* sourceFile) {
  std::string path = sourceFile ? sourceFile : "";
  const std::string root = LVX_SOURCE_ROOT;
  if (path.compare(0, root.size(), root) == 0) path.erase(0, root.size());
  // A compiler cache may name sources relative to the build folder inside the tree.
  while (path.compare(0, 3, "../") == 0) path.erase(0, 3);
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  // Only a dot after the last slash starts an extension, so "lib.v2/reader" keeps its folder name
  // whole.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) path.erase(dot);
  for (auto& c : path) if (c == '/') c = '\\';
  return path;
}

std::string AssertionText(const std::string& message, const std::string& file, int line) {
  return "Asseertion with message: '" + message + "' (" + file + ", line: " + std::to_string(line) + ")";
}

void FinalAssertProc(const std::string& message, const std::string& file, int line) {
  const std::string text = AssertionText(message, file, line);
  OutputDebugStringA(text.c_str());
  throw EAbort(text);
}

void AssertFailed(const std::string& message, const std::string& file, int line) {
  gAssertProc.load()(message, file, line);
  // A procedure that returns still abandons the operation.
  throw EAbort(AssertionText(message, file, line));
}

// Swaps in one atomic step, so the returned procedure is exactly the one replaced and can be put
// back later.
TAssertProc SetAssertProc(TAssertProc proc) { return gAssertProc.exchange(proc ? proc : StartupAssertProc); }

// ---- hardware faults -------------------------------------------------------------------------------
// A fault cannot be resumed as an exception here: the handler writes the text of the error box
// for the mapped exception to standard error and ends the process with exit code 1.

namespace {

// Allocated at the first install and kept after removal, since the system still holds its address.
// A non-null value also tells RemoveFaultHandlers that gOldActions has been filled.
std::vector<char>* gAltStack = nullptr;
// Entry i belongs to kFaultSignals[i]; both arrays must keep the same length and order.
struct sigaction gOldActions[4];
constexpr int kFaultSignals[4] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};

DWORD FaultCode(int sig, const siginfo_t* info) {
  switch (sig) {
    case SIGSEGV:
    // A stack overflow also arrives as SIGSEGV and is therefore reported as an access violation.
    case SIGBUS: return EXCEPTION_ACCESS_VIOLATION;
    case SIGILL: return info->si_code == ILL_PRVOPC || info->si_code == ILL_PRVREG
                            ? EXCEPTION_PRIV_INSTRUCTION : EXCEPTION_ILLEGAL_INSTRUCTION;
    case SIGFPE:
      switch (info->si_code) {
        case FPE_INTDIV: return EXCEPTION_INT_DIVIDE_BY_ZERO;
        case FPE_INTOVF: return EXCEPTION_INT_OVERFLOW;
        case FPE_FLTDIV: return EXCEPTION_FLT_DIVIDE_BY_ZERO;
        case FPE_FLTOVF: return EXCEPTION_FLT_OVERFLOW;
        case FPE_FLTUND: return EXCEPTION_FLT_UNDERFLOW;
        case FPE_FLTRES: return EXCEPTION_FLT_INEXACT_RESULT;
        case FPE_FLTSUB: return EXCEPTION_ARRAY_BOUNDS_EXCEEDED;
        default: return EXCEPTION_FLT_INVALID_OPERATION;
      }
    default: return 0;
  }
}

void FaultHandler(int sig, siginfo_t* info, void* context) {
  EXCEPTION_RECORD r;
  r.ExceptionCode = FaultCode(sig, info);
  void* pc = nullptr;
#if defined(__x86_64__)
  const auto* uc = static_cast<const ucontext_t*>(context);
  pc = reinterpret_cast<void*>(uc->uc_mcontext.gregs[REG_RIP]);
  // Bit 1 of the x86 page-fault error code is set when the access was a write.
  const bool write = (uc->uc_mcontext.gregs[REG_ERR] & 2) != 0;
#else
  (void)context;
  const bool write = false;
#endif
  r.ExceptionAddress = pc;
  if (r.ExceptionCode == EXCEPTION_ACCESS_VIOLATION) {
    r.NumberParameters = 2;
    r.ExceptionInformation[0] = write ? 1 : 0;
    r.ExceptionInformation[1] = reinterpret_cast<ULONG_PTR>(info->si_addr);
  }
  std::string text;
  try {
    const std::exception_ptr p = MapOSException(r);
    try {
      std::rethrow_exception(p);
    } catch (const Exception& e) {
      char buf[1024];
      ExceptionErrorMessage(&e, pc, buf, sizeof buf);
      text = buf;
    }
  } catch (...) {
    // No exception may leave a signal handler, so a failure while building the text, such as lack
    // of memory, ends in this fixed one.
    text = "Fatal fault\r\n";
  }
  size_t done = 0;
  // write may accept only part of the text, so the rest is sent again; an error ends the loop, as
  // nothing more can be reported.
  while (done < text.size()) {
    const ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += size_t(n);
  }
  // Returning would run the faulting instruction again. _exit also skips destructors and exit
  // handlers, which would work on a damaged state.
  _exit(1);
}

}  // namespace

#if defined(LVX_SANITIZED)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Installs and removals should alternate: a second install in a row would save FaultHandler itself
// as the action to restore.
void InstallFaultHandlers() {
  if (kSanitized) return;
  if (!gAltStack) {
    gAltStack = new std::vector<char>(size_t(SIGSTKSZ) * 4);
    stack_t ss{};
    ss.ss_sp = gAltStack->data();
    ss.ss_size = gAltStack->size();
    sigaltstack(&ss, nullptr);
  }
  for (int i = 0; i < 4; ++i) {
    struct sigaction sa {};
    sa.sa_sigaction = FaultHandler;
    // SA_ONSTACK moves the handler to the alternate stack; without it a fault from an exhausted
    // stack would leave no room to run. sigaltstack covers only the thread that calls it.
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    sigaction(kFaultSignals[i], &sa, &gOldActions[i]);
  }
}

void RemoveFaultHandlers() {
  if (kSanitized || !gAltStack) return;
  for (int i = 0; i < 4; ++i) sigaction(kFaultSignals[i], &gOldActions[i], nullptr);
}

namespace {
// The first callback puts StartupAssertProc in force, which null selects, and takes over the fault
// signals. The second gives the signals back but leaves the assertion procedure as it is.
TUnitRegistration gOxExceptionsUnit(1000, "oxExceptions", [] {
  SetAssertProc(nullptr);
  InstallFaultHandlers();
}, [] { RemoveFaultHandlers(); });
}  // namespace
