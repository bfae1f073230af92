// Field helpers of the synthetic picture names: fields joined by ":", integers in decimal,
// floating-point values in fixed notation without trailing zeros and a bare trailing point.
// A field that does not read gives 0.
#pragma once

#include "ZoDir/Win32/oxTypes.h"

#include <cstdint>
#include <vector>

// value (widened exactly) in fixed notation with that many decimals, trimmed.
WideString FormatNameFloat(double value, int decimals);
WideString FormatNameInt(int64_t value);
// Cuts text from start (with one ":" appended) at each ":" into count pieces; the piece after
// them, when rest is asked for, is everything from its start to the end of the text (without the
// appended ":"). Missing pieces are empty.
std::vector<WideString> SplitNameFields(const WideString& text, size_t start, size_t count, WideString* rest);
// A decimal integer; false (value 0) when the piece does not read or lies outside 32 bits.
bool ReadNameInt(const WideString& piece, int64_t& value);
// A floating-point number with "." as separator; false (value 0) when the piece does not read.
// Non-finite values read (so the caller can refuse them).
bool ReadNameFloat(const WideString& piece, double& value);
// The piece as an integer, 0 when it does not read.
int64_t NameIntOr0(const WideString& piece);
double NameFloatOr0(const WideString& piece);
