/*
 * Exercises the exception classes and the paths that lead to them: run-time error numbers, OS
 * error codes, OS exception records and failed assertions. Each path ends in an exception whose
 * class, message and code are compared. Further tests follow such an exception into the error
 * text, the message box and the debug output. The recorded boxes, the last error, the I/O result
 * and the assertion procedure are state shared by the process, so tests set them just before use
 * and put back or clear what others would notice.
 */
#include "ZoDir/Win32/oxExceptions.h"

#include "Platform/User/UserMessageBox.h"
#include "fixtures/DebugCapture.h"

#include <gtest/gtest.h>

#include <regex>

namespace {
// Two levels of classes, so that a default message naming the base instead of the raised class
// would show.
LVX_COMMON_EXCEPTION(EStreamReadErrorProbe, TCommonException);
LVX_COMMON_EXCEPTION(EDeeperProbe, EStreamReadErrorProbe);

// Returns the text of what fn threw. The marker for "nothing thrown" matches no expected message,
// so a call that returns normally fails the comparison.
template <class Fn>
std::string CaughtText(Fn fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "<nothing>";
}
}  // namespace

TEST(Exceptions, CommonDefaultMessageNamesTheRaisedClass) {
  EXPECT_STREQ(TCommonException().what(), "Orvane Exception: \"TCommonException\"");
  EXPECT_STREQ(EStreamReadErrorProbe().what(), "Orvane Exception: \"EStreamReadErrorProbe\"");
  EXPECT_STREQ(EDeeperProbe().what(), "Orvane Exception: \"EDeeperProbe\"");
  EXPECT_STREQ(EDeeperProbe("own").what(), "own");
  EDeeperProbe e("x");
  // Replaces even a text given by the caller, here "x", with the default one.
  e.SetDefaultMessage();
  EXPECT_EQ(e.Message, "Orvane Exception: \"EDeeperProbe\"");
  // Caught through the base, it still is the derived class.
  try {
    throw EDeeperProbe();
  } catch (const TCommonException& base) {
    EXPECT_STREQ(base.ClassName(), "EDeeperProbe");
  }
}

TEST(Exceptions, OSErrorTexts) {
  // With no error pending the call still raises, but with a general text and code 0.
  SetLastError(0);
  try {
    RaiseLastOSError();
  } catch (const EOSError& e) {
    EXPECT_EQ(e.Message, "A call to an OS function failed");
    EXPECT_EQ(e.ErrorCode, 0);
  }
  // The last error takes the host's errno values here; ENOENT is 2, which the message shows as the
  // code.
  SetLastError(ENOENT);
  try {
    RaiseLastOSError();
  } catch (const EOSError& e) {
    EXPECT_EQ(e.Message, "System Error.  Code: 2.\r\nNo such file or directory");
    EXPECT_EQ(e.ErrorCode, ENOENT);
  }
  // Trailing blanks, control characters and full stops are cut; an unknown code still reads.
  EXPECT_EQ(SysErrorMessage(EACCES), "Permission denied");
  EXPECT_EQ(SysErrorMessage(99999), "Unknown error 99999");
}

TEST(Exceptions, RunErrorTable) {
  const std::pair<int, const char*> cases[] = {
      {1, "Out of memory"}, {2, "Invalid pointer operation"}, {3, "Division by zero"},
      {4, "Range check error"}, {7, "Floating point division by zero"}, {10, "Invalid class typecast"},
      {14, "Stack overflow"}, {15, "Invalid variant type conversion"},
      {20, "Variant or safe array index out of bounds"}, {21, "Assertion failed"},
      {23, "Interface not supported"}, {24, "Exception in safecall method"}};
  // The number is copied into a new variable because a lambda could not capture a structured
  // binding directly before C++20.
  for (auto [n, text] : cases) EXPECT_EQ(CaughtText([n = n] { RunError(n); }), text) << n;
  EXPECT_THROW(RunError(3), EDivByZero);
  EXPECT_THROW(RunError(9), EUnderflow);

  // Error 200 takes its details from the I/O result set beforehand. Code 101 has a text of its
  // own; 77 has none and is shown as a number.
  SetInOutResult(101);
  try {
    RunError(200);
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.Message, "Disk full");
    EXPECT_EQ(e.ErrorCode, 101);
  }
  SetInOutResult(77);
  EXPECT_EQ(CaughtText([] { RunError(200); }), "I/O error 77");
}

TEST(Exceptions, OSExceptionMapping) {
  // The numbers are those RunError takes: 3 raises EDivByZero and 9 EUnderflow. A code without an
  // entry falls back to 22.
  EXPECT_EQ(OSExceptionRunError(EXCEPTION_INT_DIVIDE_BY_ZERO), 3);
  EXPECT_EQ(OSExceptionRunError(EXCEPTION_FLT_DENORMAL_OPERAND), 9);
  EXPECT_EQ(OSExceptionRunError(EXCEPTION_FLT_STACK_CHECK), 6);
  EXPECT_EQ(OSExceptionRunError(0x12345678), 22);

  EXCEPTION_RECORD r;
  r.ExceptionCode = 0xE0434352;
  try {
    // MapOSException hands back an exception pointer and does not throw, so it has to be rethrown
    // before its class can be caught.
    std::rethrow_exception(MapOSException(r));
  } catch (const EExternalException& e) {
    EXPECT_EQ(e.Message, "External exception e0434352");
    EXPECT_TRUE(e.HasRecord);
    EXPECT_EQ(e.ExceptionRecord.ExceptionCode, 0xE0434352u);
  }
  r = EXCEPTION_RECORD{};
  r.ExceptionCode = EXCEPTION_INT_DIVIDE_BY_ZERO;
  EXPECT_THROW(std::rethrow_exception(MapOSException(r)), EDivByZero);

  // An address outside every module: the short form, %p as 8 upper-case digits.
  r = EXCEPTION_RECORD{};
  r.ExceptionCode = EXCEPTION_ACCESS_VIOLATION;
  r.ExceptionAddress = reinterpret_cast<void*>(0x10);
  // For an access violation the first information value tells the kind, 0 for a read and 1 for a
  // write, and the second is the address that was accessed.
  r.ExceptionInformation[0] = 1;
  r.ExceptionInformation[1] = 0;
  EXPECT_EQ(AccessViolationText(r), "Access violation at address 00000010. Write of address 00000000");
  // An address inside the program: the long form with the module's file.
  r.ExceptionAddress = reinterpret_cast<void*>(&AccessViolationText);
  r.ExceptionInformation[0] = 0;
  // The digits are matched as eight or more, since a 64-bit code address can need more than the
  // eight it is padded to.
  EXPECT_TRUE(std::regex_match(AccessViolationText(r),
                               std::regex("Access violation at address [0-9A-F]{8,} in module '.*lvx_tests_ZoDir_Win32'\\. "
                                          "Read of address 00000000")))
      << AccessViolationText(r);
}

TEST(Exceptions, ErrorBoxText) {
  char buf[256];
  const Exception e("Bad thing");
  // An address outside every module keeps its value and names the program.
  int n = ExceptionErrorMessage(&e, reinterpret_cast<void*>(0x1234), buf, sizeof buf);
  // The message was given without a full stop, and the text adds one before the line break.
  EXPECT_EQ(std::string(buf, size_t(n)),
            "Exception Exception  in module lvx_tests_ZoDir_Win32 at 00001234.\r\nBad thing.\r\n");
  // An address inside the program is relative to the module's base.
  n = ExceptionErrorMessage(&e, reinterpret_cast<void*>(&ShowException), buf, sizeof buf);
  EXPECT_TRUE(std::regex_match(std::string(buf, size_t(n)),
                               std::regex("Exception Exception  in module lvx_tests_ZoDir_Win32 at [0-9A-F]{8,}\\.\r\nBad thing\\.\r\n")));
  // Other objects: only up to the address; the buffer cuts.
  n = ExceptionErrorMessage("TPicture", nullptr, buf, sizeof buf);
  EXPECT_EQ(std::string(buf, size_t(n)), "Exception TPicture  in module lvx_tests_ZoDir_Win32 at 00000000");
  // A buffer of 10 leaves room for nine characters and the terminator, which is just the word
  // "Exception".
  n = ExceptionErrorMessage(&e, nullptr, buf, 10);
  EXPECT_EQ(n, 9);
  EXPECT_STREQ(buf, "Exception");
}

TEST(Exceptions, ShowExceptionBoxesAllButAbort) {
  TDebugCapture capture;
  // The list of recorded boxes outlives a test, so it is emptied before counting and again at the
  // end.
  ClearRecordedMessageBoxes();
  const EAbort abort("silent");
  // EAbort ends an operation silently: no box may be recorded for it.
  ShowException(&abort, nullptr);
  EXPECT_TRUE(RecordedMessageBoxes().empty());
  const EOSError os("System Error.  Code: 5.\r\nX");
  ShowException(&os, nullptr);
  const auto boxes = RecordedMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Caption, "Application Error");
  EXPECT_EQ(boxes[0].Style, MB_TASKMODAL | MB_ICONERROR);
  EXPECT_NE(boxes[0].Text.find("Exception EOSError  in module "), std::string::npos);
  // The text of the box also goes to the debug output, once and unchanged.
  ASSERT_EQ(capture.Lines().size(), 1u);
  EXPECT_EQ(capture.Lines()[0], boxes[0].Text);
  ClearRecordedMessageBoxes();
}

TEST(Exceptions, GetExceptObjectInsideAHandler) {
  EXPECT_EQ(GetExceptObject(), nullptr);
  try {
    throw EInvalidCast("Invalid class typecast");
  } catch (...) {
    // Finds the exception being handled without it being named in the catch clause; outside a
    // handler the answer is null.
    const Exception* e = GetExceptObject();
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->ClassName(), "EInvalidCast");
  }
}

TEST(Exceptions, CreateFmtFollowsWsprintf) {
  EXPECT_EQ(CreateFmt<EOSError>("Code %d: %s", {5, "x"}).Message, "Code 5: x");
  // The width counts the sign, so -12 in %05d becomes -0012. A minus in the format pads on the
  // right, and %.2s cuts "abc" to "ab".
  EXPECT_EQ(FormatWsprintf("[%5d|%-4d|%05d|%x|%X|%#x|%c|%.2s|%%]", {42, 7, -12, 255, 255, 255, 'Q', "abc"}),
            "[   42|7   |-0012|ff|FF|0xff|Q|ab|%]");
  // %hd keeps the low 16 bits, so 65537, which is 65536 + 1, prints as 1. %u shows -1 as the
  // largest 32-bit value, and %S takes wide text.
  EXPECT_EQ(FormatWsprintf("%u %hd %S", {-1, 65537, u"wide"}), "4294967295 1 wide");
  // A missing argument for %s reads as a null string.
  EXPECT_EQ(FormatWsprintf("%s", {}), "(null)");
  // The result is cut at 2047 characters, however long the format is.
  EXPECT_EQ(FormatWsprintf(std::string(3000, 'a').c_str(), {}).size(), 2047u);
}

TEST(Assertions, TextAndDebugLine) {
  TDebugCapture capture;
  try {
    // A failed assertion raises EAbort, the class ShowException shows no box for, so the debug
    // line carries its text. FAIL is reached only if the call returns.
    AssertFailed("x", "F", 12);
    FAIL();
  } catch (const EAbort& e) {
    EXPECT_STREQ(e.what(), "Asseertion with message: 'x' (F, line: 12)");
  }
  ASSERT_EQ(capture.Lines().size(), 1u);
  EXPECT_EQ(capture.Lines()[0], "Asseertion with message: 'x' (F, line: 12)");
  // After start-up no box is ever shown for an assertion.
  EXPECT_TRUE(RecordedMessageBoxes().empty());
}

TEST(Assertions, MacroNamesTheModule) {
  TDebugCapture capture;
  // LVX_ASSERT reports the line it stands on, two below this one. Adding or removing a line
  // between them breaks the expected text.
  const int line = __LINE__ + 2;
  try {
    LVX_ASSERT(1 + 1 == 3, "arithmetic");
  } catch (const EAbort& e) {
    EXPECT_EQ(std::string(e.what()), "Asseertion with message: 'arithmetic' (tests\\ZoDir\\Win32\\oxExceptionsTest, line: " +
                                         std::to_string(line) + ")");
  }
  // The source root and the extension are dropped, and slashes become backslashes.
  EXPECT_EQ(ModulePathOf(LVX_SOURCE_ROOT "ZoDir/ovTextReader.cpp"), "ZoDir\\ovTextReader");
}

TEST(Assertions, StartupProcedureAlsoShowsABox) {
  TDebugCapture capture;
  ClearRecordedMessageBoxes();
  // Null brings back the start-up procedure, and the one in force is returned. It has to be set
  // again below, or later assertions would show boxes too.
  const TAssertProc final = SetAssertProc(nullptr);  // the procedure before the hook module
  EXPECT_THROW(AssertFailed("early", "G", 1), EAbort);
  SetAssertProc(final);
  const auto boxes = RecordedMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text, "Asseertion with message: 'early' (G, line: 1)");
  EXPECT_EQ(boxes[0].Style & MB_ICONERROR, MB_ICONERROR);
  ClearRecordedMessageBoxes();
}

TEST(Exceptions, DebugTraceLine) {
  TDebugCapture capture;
  DebugTrace(u"hello");
  ASSERT_EQ(capture.Lines().size(), 1u);
  // Only the form of the prefix is checked: a dollar sign, then exactly four or eight upper-case
  // hex digits.
  EXPECT_TRUE(std::regex_match(capture.Lines()[0], std::regex("\\$([0-9A-F]{4}|[0-9A-F]{8}) hello")))
      << capture.Lines()[0];
}

TEST(Exceptions, ZeroTerminatedHelpers) {
  EXPECT_EQ(StrLenA(nullptr), 0u);
  char buf[8];
  // The limit counts characters without the terminator, so a limit of 3 fills four bytes of the
  // buffer.
  EXPECT_STREQ(StrLCopyA(buf, "abcdef", 3), "abc");
  const char* s = "a.b.c";
  // The search runs for the last match: the dots are at 1 and 3, and 3 is expected.
  EXPECT_EQ(StrRScanA(s, '.'), s + 3);
}

#if !defined(LVX_SANITIZED)
// The fault ends the process, so it happens in a child whose exit code and error output are then
// compared. The pointer is volatile so that the compiler cannot drop or rearrange the write.
TEST(FaultsDeathTest, WriteToNullEndsWithTheBoxText) {
  // The threadsafe style starts the test program anew for the child instead of going on from a
  // bare fork, which matters once other threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        volatile int* p = nullptr;
        *p = 1;
      },
      testing::ExitedWithCode(1),
      "Exception EAccessViolation  in module lvx_tests_ZoDir_Win32 at [0-9A-F]+\\.\r\n"
      "Access violation at address [0-9A-F]+ in module '.*lvx_tests_ZoDir_Win32'\\. Write of address 00000000");
}

TEST(FaultsDeathTest, UnhandledIntegerDivision) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Both operands are volatile, so the division is done at run time and not folded by the
  // compiler.
  EXPECT_EXIT(
      {
        volatile int zero = 0;
        volatile int seven = 7;
        volatile int r = seven / zero;
        (void)r;
      },
      testing::ExitedWithCode(1), "Exception EDivByZero  in module .*Division by zero");
}
#endif
