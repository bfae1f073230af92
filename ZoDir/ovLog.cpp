/*
 * Formats diagnostic lines and sends them to a replaceable process-wide log. The typed Add methods
 * build one string and call the virtual Add, which the locked log wraps in FLock and which ends in
 * WriteRaw. The stream log encodes the line there; the memory and file logs supply the stream. The
 * unit start-up records the start time and installs a silent log, so GetLog is usable from then
 * until shut-down.
 */
#include "ZoDir/ovLog.h"

#include "Platform/Win32/Win32Kernel.h"
#include "ZoDir/Win32/oxFileStream.h"
#include "ZoDir/Win32/oxFileUtils.h"
#include "ZoDir/Win32/winFileAPI.h"
#include "ZoDir/ovStream.h"
#include "ZoDir/Win32/oxTime.h"
#include "ZoDir/Win32/oxUnits.h"

namespace {

TLog* gLog = nullptr;
SYSTEMTIME gStartTime{};
uint32_t gStartTicks = 0;

WideString DecimalText(int64_t value) {
  // The text holds only ASCII digits and perhaps a minus sign, so each byte widens to one UTF-16
  // unit.
  const std::string s = std::to_string(value);
  return WideString(s.begin(), s.end());
}

}  // namespace

TLog* TraceLog = nullptr;

const SYSTEMTIME& LogStartTime() { return gStartTime; }
uint32_t LogStartTicks() { return gStartTicks; }
WideString LogDateTimeText(const SYSTEMTIME& time) { return DateTimeToText(time, u"DD.MM.YYYY", 15); }

// ---- TLog -----------------------------------------------------------------------------------

void TLog::WriteRaw(const WideString&) {}
void TLog::Add(const WideString& text) { WriteRaw(text); }

void TLog::AddInt(const WideString& prefix, int64_t value, const WideString& suffix) {
  Add(prefix + DecimalText(value) + suffix);
}

void TLog::AddFloat(const WideString& prefix, double value, const WideString& suffix) {
  Add(prefix + FloatToText(value, 16) + suffix);
}

void TLog::AddFloats(const WideString& prefix, const std::vector<double>& values,
                     const WideString& suffix) {
  WideString line = prefix;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) line += u", ";
    line += FloatToText(values[i], 16);
  }
  Add(line + suffix);
}

void TLog::AddBool(const WideString& prefix, bool value, const WideString& suffix) {
  Add(prefix + (value ? u"True" : u"False") + suffix);
}

void TLog::AddInts(const WideString& prefix, const std::vector<int64_t>& values,
                   const WideString& suffix) {
  WideString line = prefix;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) line += u", ";
    line += DecimalText(values[i]);
  }
  Add(line + suffix);
}

void TLog::AddPair(const WideString& prefix, const POINT& pair, const WideString& suffix) {
  AddInts(prefix, {pair.x, pair.y}, suffix);
}

void TLog::GetTick(uint32_t& tick) { tick = ProgramTicks(); }

void TLog::AddElapsed(const WideString& prefix, uint32_t startTick, const WideString& suffix) {
  // The unsigned difference survives a wrap of the tick counter: from 0xFFFFFFF0 to 0x10 gives 32.
  // Widening it afterwards keeps spans of 2^31 ms and more positive.
  Add(prefix + DecimalText(int64_t(uint32_t(ProgramTicks() - startTick))) + suffix);
}

void TLog::WriteHeader() {
  Add(WideString());
  Add(WideString(64, u'='));
  Add(u"Program : " + FileAPI->GetModuleFileName(nullptr));
  Add(u"started : " + LogDateTimeText(gStartTime));
  Add(WideString(64, u'='));
}

void TLog::WriteFooter() {
  SYSTEMTIME now;
  GetLocalSystemTime(now);
  Add(WideString());
  Add(WideString(64, u'-'));
  Add(u"Program stoped : " + LogDateTimeText(now) + u" (work time : " +
      DecimalText(int64_t(uint32_t(ProgramTicks() - gStartTicks))) + u" ms)");
  Add(WideString(64, u'-'));
}

// ---- TExclLog -------------------------------------------------------------------------------

TExclLog::TExclLog() : FLock(MakeOwned<TCriticalSection>()) {}

void TExclLog::Dispose() {
  FLock.reset();
  TLog::Dispose();
}

void TExclLog::Add(const WideString& text) {
  // The lock spans the virtual WriteRaw call, so lines from several threads do not mix and Close
  // cannot detach the stream in mid-write.
  FLock->Enter();
  try {
    TLog::Add(text);
  } catch (...) {
    FLock->Leave();
    throw;
  }
  FLock->Leave();
}

// ---- TStreamLog ----------------------------------------------------------------------------

void TStreamLog::Dispose() {
  // Close takes FLock, which the base Dispose destroys, so it has to run first.
  Close();
  TExclLog::Dispose();
}

void TStreamLog::WriteRaw(const WideString& line) {
  if (!FStream) return;
  // Only an empty stream gets the byte-order mark, so appending to a file with content puts none
  // in the middle.
  if (FStream->GetSize() == 0) FStream->WriteAnsiString("\xEF\xBB\xBF");
  // Correct UTF-8 whatever the line holds: a surrogate pair is one four-byte sequence.
  FStream->WriteAnsiString(Utf16ToUtf8(line) + "\r\n");
}

void TStreamLog::Close() {
  // The stream is detached under the lock and freed outside it; a line added afterwards finds null
  // and is dropped.
  FLock->Enter();
  TStream* stream = FStream;
  const bool owned = FOwned;
  FStream = nullptr;
  FLock->Leave();
  if (owned) FreeObject(stream);
}

void TStreamLog::SetStream(TStream* stream, bool owned) {
  // Close enters FLock again on this thread, so the lock has to be re-entrant. Passing the current
  // stream again changes only its ownership.
  FLock->Enter();
  try {
    // The old stream goes by its own ownership, not by the new one's.
    if (stream != FStream) Close();
    FStream = stream;
    FOwned = owned;
  } catch (...) {
    FLock->Leave();
    throw;
  }
  FLock->Leave();
}

// ---- TMemLog -------------------------------------------------------------------------------

TMemLog::TMemLog(bool saveOnClose, const WideString& fileName) {
  if (saveOnClose) FSaveFileName = fileName.empty() ? DefaultLogFileName() : fileName;
  // This first call reaches Close with no stream yet, so the save name set above is kept for the
  // real close.
  SetStream(new TMemoryStream, true);
}

void TMemLog::Close() {
  FLock->Enter();
  if (!FSaveFileName.empty() && FStream && FStream->GetSize() > 0) {
    const WideString name = FSaveFileName;
    FSaveFileName.clear();  // a second close does not save again
    try {
      SaveStreamToFile(FStream, name);
    } catch (...) {
    }
  }
  FLock->Leave();
  TStreamLog::Close();
}

// ---- TFileLog -------------------------------------------------------------------------------

TFileLog::TFileLog(const WideString& fileName, bool append) {
  auto* file = new TFileStream;
  try {
    const WideString name = fileName.empty() ? DefaultLogFileName() : fileName;
    file->Open(name, GENERIC_READ | GENERIC_WRITE, uint8_t(FILE_SHARE_READ),
               uint8_t(append ? OPEN_ALWAYS : CREATE_ALWAYS));
    if (append) file->SetPosition(file->GetSize());
  } catch (...) {
    // The null file goes on to SetStream, so a log whose file cannot be opened is silent instead
    // of raising.
    FreeAndNil(file);
  }
  SetStream(file, true);
}

WideString DefaultLogFileName() { return ChangeFileExt(FileAPI->GetModuleFileName(nullptr), u".log"); }

void InstallProgramLog(bool fileLog, bool memLog) {
  // The file log wins when both are asked for; with neither, the header goes to the log already
  // installed.
  if (fileLog) SetLog(new TFileLog(WideString(), false));
  else if (memLog) SetLog(new TMemLog(true, WideString()));
  GetLog()->WriteHeader();
}

// ---- the global log -------------------------------------------------------------------------

TLog* GetLog() { return gLog; }

void SetLog(TLog* log) {
  if (!log) log = new TLog;
  if (log == gLog) return;
  TLog* old = gLog;
  // The new log is in place before the old one is freed, so a line sent to GetLog during that
  // disposal reaches the new log.
  gLog = log;
  FreeObject(old);
}

namespace {

TUnitRegistration gOvLogUnit(
    1030, "ovLog",
    [] {
      GetLocalSystemTime(gStartTime);
      gStartTicks = ProgramTicks();
      SetLog(nullptr);
    },
    [] {
      TLog* log = gLog;
      gLog = nullptr;
      FreeObject(log);
    });

TUnitRegistration gTraceUnit(
    1031, "ovTraceLog", [] { TraceLog = new TLog; },
    [] { FreeAndNil(TraceLog); });

}  // namespace
