// The diagnostic log: a silent base log, a locked log, and the process-wide log with its
// header and footer. A line is the text alone.
#pragma once

#include "ZoDir/Win32/oxThreads2.h"
#include "ZoDir/Win32/oxTypes.h"

#include <vector>

class TLog : public TCommonObject {
  LVX_CLASS(TLog)
public:
  TLog() = default;
  // One finished line; the base writes nothing.
  virtual void WriteRaw(const WideString& line);
  // Hands the text, as one line, to WriteRaw.
  virtual void Add(const WideString& text);

  void AddInt(const WideString& prefix, int64_t value, const WideString& suffix);
  void AddFloat(const WideString& prefix, double value, const WideString& suffix);
  void AddFloats(const WideString& prefix, const std::vector<double>& values, const WideString& suffix);
  void AddBool(const WideString& prefix, bool value, const WideString& suffix);
  void AddInts(const WideString& prefix, const std::vector<int64_t>& values, const WideString& suffix);
  void AddPair(const WideString& prefix, const POINT& pair, const WideString& suffix);
  // The start of a measured span, and a line with the milliseconds since then.
  static void GetTick(uint32_t& tick);
  void AddElapsed(const WideString& prefix, uint32_t startTick, const WideString& suffix);

  void WriteHeader();
  void WriteFooter();
};

// A log whose lines are written one at a time under its own lock.
class TExclLog : public TLog {
  LVX_CLASS(TExclLog)
public:
  TExclLog();
  void Dispose() override;
  void Add(const WideString& text) override;
protected:
  TOwned<TCriticalSection> FLock;
};

class TStream;

// A log that writes its lines, UTF-8 with CR LF after a byte-order mark, to a stream (none:
// nothing is written).
class TStreamLog : public TExclLog {
  LVX_CLASS(TStreamLog)
public:
  TStreamLog() = default;
  void Dispose() override;
  void WriteRaw(const WideString& line) override;
  // Frees the stream when owned; the stream becomes null.
  virtual void Close();
  // Closes the current stream (by its own ownership) when the new one differs, and takes it.
  void SetStream(TStream* stream, bool owned);
  TStream* Stream() const { return FStream; }
protected:
  TStream* FStream = nullptr;
  bool FOwned = false;
};

// The global log; SetLog(nullptr) installs a new silent log. Replacing frees the old one.
// Not synchronised: the log is replaced during single-threaded start-up.
TLog* GetLog();
void SetLog(TLog* log);

// The trace log of the engine and audio code: always silent.
extern TLog* TraceLog;

// The log start: local date and time and the program clock at the log module's start-up.
const SYSTEMTIME& LogStartTime();
uint32_t LogStartTicks();
// "DD.MM.YYYY hh:mm:ss.zzz".
WideString LogDateTimeText(const SYSTEMTIME& time);
