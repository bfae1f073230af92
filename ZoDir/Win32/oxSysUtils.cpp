/*
 * Trims texts and converts them to numbers without consulting the locale. The integer and
 * floating-point conversions narrow wide text first and share one parser each, ParseInt and
 * ParseFloat; the callers differ only in whether a failure raises, yields a default or returns a
 * position. TryStrToInt is the exception: it scans the wide text itself, with a stricter decimal
 * grammar of its own.
 */
#include "ZoDir/Win32/oxSysUtils.h"

#include "Platform/Win32/Win32Text.h"

#include <charconv>
#include <cstring>

namespace {

[[noreturn]] void RaiseConvertError(const AnsiString& text) {
  throw EConvertError("\"" + text + "\" is not a valid integer value");
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ParseInt(const AnsiString& s, int32_t& value) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i >= s.size()) return false;
  if (s[i] == '$' || s[i] == 'x' || s[i] == 'X' || (s[i] == '0' && i + 1 < s.size() && (s[i + 1] == 'x' || s[i + 1] == 'X'))) {
    // Skips two characters for "0x" and one for "$" or a bare "x".
    i += s[i] == '0' ? 2 : 1;
    const size_t digits = s.size() - i;
    // Eight digits fill 32 bits exactly, so the unsigned accumulation below cannot lose any.
    if (digits == 0 || digits > 8) return false;
    uint32_t v = 0;
    for (; i < s.size(); ++i) {
      const int d = HexDigit(s[i]);
      if (d < 0) return false;
      v = v * 16 + uint32_t(d);
    }
    // The bit pattern is reinterpreted as signed: "$FFFFFFFF" gives -1, and so does "-$1".
    value = int32_t(negative ? 0u - v : v);
    return true;
  }
  int64_t v = 0;
  const size_t start = i;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
    // Lets 2147483648 through because it is valid after a minus sign; the range check further down
    // rejects it when positive. Stopping here also keeps v far from 64-bit overflow.
    if (v > 2147483648LL) return false;
  }
  if (i == start) return false;
  if (negative) v = -v;
  if (v > INT32_MAX || v < INT32_MIN) return false;
  value = int32_t(v);
  return true;
}

// Checks the floating-point grammar; returns 0 and the value, else the 1-based error position.
int32_t ParseFloat(const AnsiString& s, double& value) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  const size_t signAt = i;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  const size_t numberAt = i;
  size_t digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return int32_t(i < s.size() ? i + 1 : s.size() + 1);
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t expDigits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++expDigits;
    if (expDigits == 0) return int32_t(i < s.size() ? i + 1 : s.size() + 1);
  }
  if (i < s.size()) return int32_t(i + 1);
  double v = 0;
  // The grammar was checked first because from_chars would also accept "inf" and "nan". It takes
  // no leading plus, so it starts after the sign, which is applied below.
  const auto r = std::from_chars(s.data() + numberAt, s.data() + s.size(), v, std::chars_format::general);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return int32_t(s.size() + 1);  // out of range
  value = s[signAt] == '-' ? -v : v;
  return 0;
}

}  // namespace

WideString Trim(const WideString& text) {
  size_t a = 0, b = text.size();
  while (a < b && text[a] == u' ') ++a;
  while (b > a && text[b - 1] == u' ') --b;
  return text.substr(a, b - a);
}

WideString TrimRight(const WideString& text) {
  size_t b = text.size();
  while (b > 0 && text[b - 1] <= u' ') --b;
  return text.substr(0, b);
}

int32_t StrToIntA(const AnsiString& text) {
  int32_t v = 0;
  if (!ParseInt(text, v)) RaiseConvertError(text);
  return v;
}

int32_t StrToInt(const WideString& text) { return StrToIntA(WideToAnsi(text)); }

int32_t StrToIntDef(const WideString& text, int32_t defaultValue) {
  int32_t v = 0;
  return ParseInt(WideToAnsi(text), v) ? v : defaultValue;
}

double StrToFloatA(const AnsiString& text) {
  double v = 0;
  if (ParseFloat(text, v) != 0) RaiseConvertError(text);
  return v;
}

double StrToFloat(const WideString& text) { return StrToFloatA(WideToAnsi(text)); }

int32_t TryStrToFloat(const WideString& text, double& value) { return ParseFloat(WideToAnsi(text), value); }

int32_t TryStrToInt(const WideString& text, int32_t& value) {
  size_t n = text.size();
  while (n > 0 && text[n - 1] < u' ') --n;
  // An empty text is the one failure that still writes value.
  if (n == 0) {
    value = 0;
    return 1;
  }
  size_t i = 0;
  bool negative = false;
  // A minus without a digit after it is left in place, so the loop reports it as a misfit at
  // position 1.
  if (text[0] == u'-' && n > 1 && text[1] >= u'0' && text[1] <= u'9') {
    negative = true;
    i = 1;
  }
  int64_t v = 0;
  bool overflow = false;
  for (; i < n; ++i) {
    const char16_t c = text[i];
    if (c < u'0' || c > u'9') return int32_t(i + 1);
    // Accumulation stops on overflow but the scan goes on, so a later non-digit is reported by its
    // own position in preference to the overflow.
    if (!overflow) {
      v = v * 10 + (c - u'0');
      if (v > 2147483648LL) overflow = true;
    }
  }
  if (negative) v = -v;
  // Here n is the length after the trailing control characters were dropped: "2147483648" returns
  // 11.
  if (overflow || v > INT32_MAX || v < INT32_MIN) return int32_t(n + 1);
  value = int32_t(v);
  return 0;
}
