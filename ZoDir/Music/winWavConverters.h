// The converter factory: picks the converter for a source by its format code. The caller sets
// the converter's stream and opens it with the media record.
//   TWavConverter* c = WavConverterFactory(stream, name, info);
//   if (c) { c->Stream = stream;  c->Open(info); ... FreeObject(c); }
#pragma once

#include "ZoDir/Music/WavConverter.h"

// Set by this unit's start-up to CreateWavConverter; used by the channels and the composite
// mixer.
using TWavConverterFactory = TWavConverter* (*)(TStream* stream, const WideString& name, const TMediaInfo& info);
extern TWavConverterFactory WavConverterFactory;

// A new, unopened converter for the record's format code; none for a decoder that is not
// available (codes 4 to 7 and 9). Codes 0, 8 and above 9 are an assertion failure.
TWavConverter* CreateWavConverter(TStream* stream, const WideString& name, const TMediaInfo& info);
