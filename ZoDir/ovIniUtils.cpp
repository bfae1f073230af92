/*
 * Reads typed values (numbers, flags, name indexes, colors, points, rectangles) from the keys of
 * one INI section, falling back to a default when the key is absent or its text does not fit.
 * Single values go through KeyOf, which asserts a section, and then one conversion. Lists go
 * through ForEachItem, whose result is the item count or a negative number; the color, point and
 * rectangle readers compare it with the exact count they need before they touch their local
 * arrays.
 */
#include "ZoDir/ovIniUtils.h"

#include "ZoDir/Win32/oxStringUtils.h"
#include "ZoDir/Win32/oxSysUtils.h"

#include <algorithm>

namespace {

TIniIdent* KeyOf(TCommonIniSection* section, const WideString& key) {
  LVX_ASSERT(section != nullptr, "No INI section");
  return section->FindKey(key);
}

bool ParseInteger(const WideString& text, int32_t& value) {
  try {
    value = StrToInt(text);
    return true;
  } catch (const EConvertError&) {
    return false;
  }
}

// TryStrToFloat returns 0 on success, hence the comparison.
bool ParseFloat(const WideString& text, double& value) { return TryStrToFloat(text, value) == 0; }

// Calls item(index, text) for every item of the key's comma-separated value; the item count.
template <class F>
int32_t ForEachItem(TIniIdent* key, F item) {
  WideString v = key->GetValue();
  // The added comma ends the last item like the others, so find below always succeeds. It also
  // makes an empty value count as one empty item, and "1,2," as three.
  v += u',';
  int32_t count = 0;
  size_t i = 0;
  while (i < v.size()) {
    while (i < v.size() && (v[i] == 9 || v[i] == 32)) ++i;
    if (i >= v.size()) break;
    const size_t j = v.find(u',', i);
    // Blanks before an item are skipped, those before a comma stay in its text. A refusal at index
    // i returns -(i + 1): "10,x,30" read as integers gives -2, with 10 already stored.
    if (!item(count, v.substr(i, j - i))) return -(count + 1);
    ++count;
    i = j + 1;
  }
  return count;
}

template <class T, class P>
int32_t ReadNumbers(TCommonIniSection* section, const WideString& key, std::span<T> values, P parse) {
  TIniIdent* k = section ? section->FindKey(key) : nullptr;
  if (!k) return 0;
  return ForEachItem(k, [&](int32_t i, const WideString& text) {
    // Items beyond the span are counted but not parsed, so a caller sees that the list is too
    // long: "1,2,3,4" read into three values returns 4.
    if (size_t(i) >= values.size()) return true;
    return parse(text, values[size_t(i)]);
  });
}

uint8_t Clamp255(int32_t v) { return uint8_t(std::clamp(v, 0, 255)); }

}  // namespace

int32_t IniReadInteger(TCommonIniSection* section, const WideString& key, int32_t defaultValue) {
  TIniIdent* k = KeyOf(section, key);
  return k ? StrToIntDef(k->GetValue(), defaultValue) : defaultValue;
}

int32_t IniReadIntegerD(TCommonIniSection* section, const WideString& key, int64_t defaultValue) {
  TIniIdent* k = KeyOf(section, key);
  int32_t v;
  // The default is cut to its low 32 bits, so 4294967295 comes back as -1. v is read only after a
  // successful parse.
  return k && ParseInteger(k->GetValue(), v) ? v : int32_t(uint32_t(uint64_t(defaultValue)));
}

double IniReadFloat(TCommonIniSection* section, const WideString& key, double defaultValue) {
  TIniIdent* k = KeyOf(section, key);
  double v;
  return k && ParseFloat(k->GetValue(), v) ? v : defaultValue;
}

bool IniReadBool(TCommonIniSection* section, const WideString& key, bool defaultValue) {
  TIniIdent* k = KeyOf(section, key);
  int32_t v = 0;
  return k && TryStrToInt(k->GetValue(), v) == 0 ? v != 0 : defaultValue;
}

int32_t IniReadIndex(TCommonIniSection* section, const WideString& key, std::span<const WideString> names,
                     int32_t defaultValue) {
  TIniIdent* k = KeyOf(section, key);
  if (!k) return defaultValue;
  const WideString v = k->GetValue();
  // The match is case-sensitive and covers the whole value; of equal names the first index wins.
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == v) return int32_t(i);
  return defaultValue;
}

int32_t IniReadIndexCI(TCommonIniSection* section, const WideString& key, std::span<const WideString> names,
                       int32_t defaultValue) {
  TIniIdent* k = KeyOf(section, key);
  if (!k) return defaultValue;
  const WideString v = LowerCase(k->GetValue());
  for (size_t i = 0; i < names.size(); ++i)
    if (LowerCase(names[i]) == v) return int32_t(i);
  return defaultValue;
}

int32_t IniReadStrings(TCommonIniSection* section, const WideString& key, std::span<WideString> items) {
  TIniIdent* k = section ? section->FindKey(key) : nullptr;
  if (!k) return 0;
  return ForEachItem(k, [&](int32_t i, const WideString& text) {
    // Surplus items are dropped but still counted, so the result can exceed items.size(); entries
    // past the count keep their old text.
    if (size_t(i) < items.size()) items[size_t(i)] = text;
    return true;
  });
}

int32_t IniReadIntegers(TCommonIniSection* section, const WideString& key, std::span<int32_t> values) {
  return ReadNumbers(section, key, values, ParseInteger);
}

int32_t IniReadFloats(TCommonIniSection* section, const WideString& key, std::span<double> values) {
  return ReadNumbers(section, key, values, ParseFloat);
}

void IniReadColorRGB(TCommonIniSection* section, const WideString& key, TColorRGB& color, uint32_t defaultValue) {
  LVX_ASSERT(section != nullptr, "No INI section");
  int32_t v[3];
  // Only exactly three numbers are accepted, each clamped: "300,-5,128" gives 255, 0, 128.
  // Otherwise the default is split as 0xRRGGBB.
  if (IniReadIntegers(section, key, v) == 3) {
    color.Red = Clamp255(v[0]);
    color.Green = Clamp255(v[1]);
    color.Blue = Clamp255(v[2]);
  } else {
    color.Red = uint8_t(defaultValue >> 16);
    color.Green = uint8_t(defaultValue >> 8);
    color.Blue = uint8_t(defaultValue);
  }
}

uint32_t IniReadColorARGB(TCommonIniSection* section, const WideString& key, uint32_t defaultValue) {
  LVX_ASSERT(section != nullptr, "No INI section");
  int32_t v[4];
  if (IniReadIntegers(section, key, v) != 4) return defaultValue;
  // The text holds red, green, blue, alpha, while alpha goes into the top byte: "255,128,0,64"
  // gives 0x40FF8000. Widening to uint32_t before the shift keeps a large alpha out of the sign
  // bit of an int.
  return uint32_t(Clamp255(v[3])) << 24 | uint32_t(Clamp255(v[0])) << 16 | uint32_t(Clamp255(v[1])) << 8 |
         uint32_t(Clamp255(v[2]));
}

void IniReadPoint(TCommonIniSection* section, const WideString& key, const POINT& defaultValue, POINT& point) {
  LVX_ASSERT(section != nullptr, "No INI section");
  int32_t v[2];
  if (IniReadIntegers(section, key, v) == 2) {
    point.x = v[0];
    point.y = v[1];
  } else {
    point = defaultValue;
  }
}

void IniReadFloatPoint(TCommonIniSection* section, const WideString& key, const TFloatPoint& defaultValue,
                       TFloatPoint& point) {
  LVX_ASSERT(section != nullptr, "No INI section");
  double v[2];
  if (IniReadFloats(section, key, v) == 2) {
    point = TFloatPoint{float(v[0]), float(v[1])};
  } else {
    point = defaultValue;
  }
}

void IniReadFloatRect(TCommonIniSection* section, const WideString& key, const TFloatRect& defaultValue,
                      TFloatRect& rect, TFloatPoint& extra) {
  LVX_ASSERT(section != nullptr, "No INI section");
  double v[6];
  const int32_t n = IniReadFloats(section, key, v);
  // Four numbers fill the rectangle alone and set extra to (-1, -1); six fill extra too. Any other
  // count, five included, takes the default rectangle and sets extra to (0, 0).
  if (n == 4 || n == 6) {
    rect = TFloatRect{float(v[0]), float(v[1]), float(v[2]), float(v[3])};
    extra = n == 4 ? TFloatPoint{-1, -1} : TFloatPoint{float(v[4]), float(v[5])};
  } else {
    rect = defaultValue;
    extra = TFloatPoint{0, 0};
  }
}
