/*
 * Turns numbers into the text fields of a generated name and reads such fields back.
 * SplitNameFields cuts a name into pieces, and each reader takes a piece whole or refuses it. Both
 * readers first narrow the piece through ToAscii, and the Or0 forms turn a refusal into 0.
 */
#include "ZoDir/Graphics/ovGeneratedNames.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

WideString FormatNameFloat(double value, int decimals) {
  if (!std::isfinite(value)) return u"0";
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  std::string s = buf;
  // Without a point the trailing zeros count, so 100 with no decimals stays 100; with one, 2.500
  // becomes 2.5 and 3.000 becomes 3.
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  // -0.0004 with 3 decimals prints as -0.000 and is trimmed to this.
  if (s == "-0") s = "0";
  return WideString(s.begin(), s.end());
}

WideString FormatNameInt(int64_t value) {
  const std::string s = std::to_string(value);
  return WideString(s.begin(), s.end());
}

std::vector<WideString> SplitNameFields(const WideString& text, size_t start, size_t count, WideString* rest) {
  std::vector<WideString> pieces;
  size_t pos = start;
  for (size_t i = 0; i < count; ++i) {
    if (pos > text.size()) {
      pieces.emplace_back();
      continue;
    }
    const size_t colon = text.find(u':', pos);
    if (colon == WideString::npos) {
      pieces.push_back(text.substr(pos));
      // One past the end marks the text as used up; pos equal to the size still yields one empty
      // last piece, as after the colon in "a:".
      pos = text.size() + 1;
    } else {
      pieces.push_back(text.substr(pos, colon - pos));
      pos = colon + 1;
    }
  }
  if (rest) *rest = pos <= text.size() ? text.substr(pos) : WideString();
  return pieces;
}

namespace {
bool ToAscii(const WideString& piece, std::string& out) {
  out.clear();
  for (char16_t c : piece) {
    if (c == 0 || c > 0x7F) return false;
    out.push_back(char(c));
  }
  return !out.empty();
}
}  // namespace

bool ReadNameInt(const WideString& piece, int64_t& value) {
  value = 0;
  std::string s;
  if (!ToAscii(piece, s)) return false;
  size_t i = 0;
  bool negative = false;
  if (s[i] == '-' || s[i] == '+') negative = s[i++] == '-';
  if (i == s.size()) return false;
  int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
    // Tested at each digit so that v cannot overflow on a long piece. 2^31 itself passes because
    // -2147483648 needs it; the range test below refuses it when positive.
    if (v > int64_t(1) << 31) return false;
  }
  v = negative ? -v : v;
  if (v > INT32_MAX || v < INT32_MIN) return false;
  value = v;
  return true;
}

bool ReadNameFloat(const WideString& piece, double& value) {
  value = 0;
  std::string s;
  if (!ToAscii(piece, s)) return false;
  // strtod would skip leading white space, so it is refused beforehand.
  if (s.find_first_of(" \t\n\r\f\v") != std::string::npos) return false;
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  if (end != s.c_str() + s.size()) return false;
  value = v;
  return true;
}

int64_t NameIntOr0(const WideString& piece) {
  int64_t v = 0;
  return ReadNameInt(piece, v) ? v : 0;
}
double NameFloatOr0(const WideString& piece) {
  double v = 0;
  return ReadNameFloat(piece, v) ? v : 0;
}
