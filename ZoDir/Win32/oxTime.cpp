/*
 * Keeps a millisecond clock relative to a stored origin and formats dates and times as text. The
 * unit registration sets the origin through ResetProgramClock, and ProgramTicks subtracts it from
 * the multimedia timer. Date fields are cut to the length of their mask run, whereas time fields
 * are padded to a minimum width and never cut.
 */
#include "ZoDir/Win32/oxTime.h"

#include "Platform/Win32/Win32Kernel.h"
#include "ZoDir/Win32/oxUnits.h"

namespace {
std::atomic<uint32_t> gClockOrigin{0};

// Fills from the right and drops higher digits: 2024 with count 2 gives "24", and 7 with count 2
// gives "07".
WideString LastDigits(uint32_t value, size_t count) {
  WideString r(count, u'0');
  for (size_t i = count; i > 0 && value; --i) {
    r[i - 1] = char16_t(u'0' + value % 10);
    value /= 10;
  }
  return r;
}

void AppendPadded(WideString& out, uint32_t value, size_t width) {
  WideString digits;
  // The do loop runs at least once, so 0 still produces a digit.
  do {
    digits.insert(digits.begin(), char16_t(u'0' + value % 10));
    value /= 10;
  } while (value);
  if (digits.size() < width) digits.insert(0, width - digits.size(), u'0');
  out += digits;
}
}  // namespace

void ResetProgramClock() { gClockOrigin.store(timeGetTime()); }
// Unsigned subtraction stays right across a timer wrap: origin 0xFFFFFFF0 and current time 0x10
// give 32.
uint32_t ProgramTicks() { return timeGetTime() - gClockOrigin.load(); }
void SleepMs(uint32_t ms) { Sleep(ms); }
uint32_t BeginTimerPeriod(uint32_t periodMs) { return timeBeginPeriod(periodMs); }
uint32_t EndTimerPeriod(uint32_t periodMs) { return timeEndPeriod(periodMs); }
void GetLocalSystemTime(SYSTEMTIME& time) { GetLocalTime(&time); }

WideString DateToText(const SYSTEMTIME& t, const WideString& mask) {
  WideString r = mask.empty() ? WideString(u"DD.MM.YYYY") : mask;
  size_t i = 0;
  while (i < r.size()) {
    // Setting bit 0x20 folds ASCII capitals to small letters, so "DD" and "dd" are treated alike.
    const char16_t c = char16_t(r[i] | 0x20);
    uint32_t value;
    if (c == u'd') value = t.wDay;
    else if (c == u'm') value = t.wMonth;
    else if (c == u'y') value = t.wYear;
    else {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < r.size() && char16_t(r[j] | 0x20) == c) ++j;
    // The replacement is as long as the run, so j still points just past it. For 7 December, "D.M"
    // becomes "7.2".
    r.replace(i, j - i, LastDigits(value, j - i));
    i = j;
  }
  return r;
}

WideString TimeToText(const SYSTEMTIME& t, uint32_t flags) {
  WideString r;
  if (flags & 1) AppendPadded(r, t.wHour, 2);
  if (flags & 2) {
    // A separator is written only after an earlier field, so flags 6 give minutes and seconds
    // without a leading colon.
    if (!r.empty()) r += u':';
    AppendPadded(r, t.wMinute, 2);
  }
  if (flags & 4) {
    if (!r.empty()) r += u':';
    AppendPadded(r, t.wSecond, 2);
  }
  if (flags & 8) {
    if (!r.empty()) r += u'.';
    AppendPadded(r, t.wMilliseconds, 3);
  }
  return r;
}

WideString DateTimeToText(const SYSTEMTIME& t, const WideString& mask, uint32_t flags) {
  return DateToText(t, mask) + u" " + TimeToText(t, flags);
}

namespace {
TUnitRegistration gOxTimeUnit(1012, "oxTime", [] { ResetProgramClock(); });
}  // namespace
