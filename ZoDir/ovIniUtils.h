// Typed readers of key values in a section or object (any TCommonIniSection). They never raise
// on bad text: an absent key or a value that does not parse gives the caller's default.
//   int32_t n = IniReadInteger(section, u"Count", 0);          // "$1F", "-3", "0x10"
//   int32_t v[4]; int32_t k = IniReadIntegers(section, u"Pos", v);   // "1, 2,3": 3
//   uint32_t c = IniReadColorARGB(section, u"Color", 0xFF000000);   // "r,g,b,a"
// Lists are comma-separated; an item's leading blanks are skipped, its trailing blanks stay.
#pragma once

#include "ZoDir/ovIniStorage.h"
#include "ZoDir/Win32/oxFloatTypes.h"

#include <span>

// A colour in memory order blue, green, red.
struct TColorRGB {
  uint8_t Blue = 0, Green = 0, Red = 0;
};

int32_t IniReadInteger(TCommonIniSection* section, const WideString& key, int32_t defaultValue);
// The number, or the low 32 bits of the default.
int32_t IniReadIntegerD(TCommonIniSection* section, const WideString& key, int64_t defaultValue);
double IniReadFloat(TCommonIniSection* section, const WideString& key, double defaultValue);
// A strict decimal integer (an optional "-" directly before the digits); true when not 0.
bool IniReadBool(TCommonIniSection* section, const WideString& key, bool defaultValue);
// The index of the first name equal to the value (case-sensitive), else the default.
int32_t IniReadIndex(TCommonIniSection* section, const WideString& key, std::span<const WideString> names,
                     int32_t defaultValue);
// The same, both sides lower-cased.
int32_t IniReadIndexCI(TCommonIniSection* section, const WideString& key, std::span<const WideString> names,
                       int32_t defaultValue);

// The list readers accept no section (0). They return the number of items and store as many as
// the array holds; items beyond it are counted but not parsed.
int32_t IniReadStrings(TCommonIniSection* section, const WideString& key, std::span<WideString> items);
// -(i + 1) when item i (within the array) is not a number; 0 when the key is absent.
int32_t IniReadIntegers(TCommonIniSection* section, const WideString& key, std::span<int32_t> values);
int32_t IniReadFloats(TCommonIniSection* section, const WideString& key, std::span<double> values);

// red, green, blue (each clamped to 0..255); unless exactly 3 valid integers, the low three
// bytes of the default (0xRRGGBB).
void IniReadColorRGB(TCommonIniSection* section, const WideString& key, TColorRGB& color, uint32_t defaultValue);
// red, green, blue, alpha packed as A << 24 | R << 16 | G << 8 | B; the default unless exactly
// 4 valid integers.
uint32_t IniReadColorARGB(TCommonIniSection* section, const WideString& key, uint32_t defaultValue);
void IniReadPoint(TCommonIniSection* section, const WideString& key, const POINT& defaultValue, POINT& point);
void IniReadFloatPoint(TCommonIniSection* section, const WideString& key, const TFloatPoint& defaultValue,
                       TFloatPoint& point);
// 4 values: the rectangle and extra = (-1, -1); 6 values: the rectangle and extra = (5th, 6th);
// otherwise the default rectangle and extra = (0, 0).
void IniReadFloatRect(TCommonIniSection* section, const WideString& key, const TFloatRect& defaultValue,
                      TFloatRect& rect, TFloatPoint& extra);
