// Texts of the exception classes and of the run-time and I/O errors.
#pragma once

namespace SysConst {
// Holds the fixed English message texts for exceptions, run-time errors and I/O errors as narrow
// string constants. Being inline constexpr, each constant is one entity however many source files
// include the header. Texts with % placeholders are printf-style formats, and the caller has to
// supply arguments that match them in number, order and type; the others are complete as they
// stand.
inline constexpr const char* SOutOfMemory = "Out of memory";
inline constexpr const char* SInvalidPointer = "Invalid pointer operation";
inline constexpr const char* SDivByZero = "Division by zero";
inline constexpr const char* SRangeError = "Range check error";
inline constexpr const char* SIntOverflow = "Integer overflow";
inline constexpr const char* SInvalidOp = "Invalid floating point operation";
inline constexpr const char* SZeroDivide = "Floating point division by zero";
inline constexpr const char* SOverflow = "Floating point overflow";
inline constexpr const char* SUnderflow = "Floating point underflow";
inline constexpr const char* SInvalidCast = "Invalid class typecast";
inline constexpr const char* SAccessViolation = "Access violation";
inline constexpr const char* SPrivilege = "Privileged instruction";
inline constexpr const char* SControlC = "Control-C hit";
inline constexpr const char* SStackOverflow = "Stack overflow";
inline constexpr const char* SVarTypeCastError = "Invalid variant type conversion";
inline constexpr const char* SVarInvalidOp = "Invalid variant operation";
inline constexpr const char* SDispatchError = "Variant method calls not supported";
inline constexpr const char* SVarArrayCreate = "Error creating variant or safe array";
inline constexpr const char* SVarNotArray = "Invalid argument";
inline constexpr const char* SVarArrayBounds = "Variant or safe array index out of bounds";
inline constexpr const char* SAssertionFailed = "Assertion failed";
// Takes one unsigned integer and shows it in lower-case hexadecimal without a prefix: 0xC0000005
// appears as c0000005.
inline constexpr const char* SExternalException = "External exception %x";
inline constexpr const char* SIntfCastError = "Interface not supported";
inline constexpr const char* SSafecallException = "Exception in safecall method";
inline constexpr const char* SAbstractError = "Abstract Error";
// Takes an integer, then a narrow string that starts on a second line because of the CR LF.
inline constexpr const char* SOSError = "System Error.  Code: %d.\r\n%s";
inline constexpr const char* SUnkOSError = "A call to an OS function failed";
inline constexpr const char* SInOutError = "I/O error %d";
inline constexpr const char* SFileNotFound = "File not found";
inline constexpr const char* SInvalidFilename = "Invalid filename";
inline constexpr const char* STooManyOpenFiles = "Too many open files";
inline constexpr const char* SAccessDenied = "File access denied";
inline constexpr const char* SEndOfFile = "Read beyond end of file";
inline constexpr const char* SDiskFull = "Disk full";
inline constexpr const char* SInvalidInput = "Invalid numeric input";
inline constexpr const char* SAVRead = "Read";
inline constexpr const char* SAVWrite = "Write";
// Takes a pointer, a module string, an operation string and a second pointer, in that order.
// SAVRead or SAVWrite fits the operation slot, giving for instance "Read of address".
inline constexpr const char* SAVModule = "Access violation at address %p in module '%s'. %s of address %p";
// Takes three arguments, since the module string is left out; the operation string comes second
// here, not third.
inline constexpr const char* SAVNoModule = "Access violation at address %p. %s of address %p";
inline constexpr const char* SExceptTitle = "Application Error";
// Ends in a colon and a blank, so a message can be appended directly.
inline constexpr const char* SCommonExceptionPrefix = "Orvane Exception: ";
}  // namespace SysConst
