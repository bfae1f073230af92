// The Exif block of a JPEG file: the texts and numbers of its first directory and of its Exif
// directory, in either byte order. The show's text macros use the image description, the date
// and time text and the user comment.
//   TExif exif;  exif.LoadFromStream(stream);   // never raises
#pragma once

#include "ZoDir/Win32/oxTypes.h"

#include <vector>

class TStream;

class TExif {
public:
  TExif() = default;
  // Clears the record and reads the stream's Exif block (the stream is read from position 0).
  void LoadFromStream(TStream* stream);
  void Clear() { *this = TExif(); }

  bool ExifPresent = false;
  bool MotorolaOrder = false;  // big-endian block
  AnsiString ImageDescription, Make, Model, Software, DateTime, Artist, Copyright;
  AnsiString DateTimeOriginal, DateTimeDigitized, UserComment;
  int32_t Orientation = 0;
  int32_t XResolution = 0, YResolution = 0;  // numerators
  double ExposureTime = 0, FNumber = 0, FocalLength = 0;
  int32_t ISOSpeed = 0, MeteringMode = 0, LightSource = 0, Flash = 0;
  int32_t ExifWidth = 0, ExifHeight = 0;

private:
  void ReadBlock(const std::vector<uint8_t>& tiff);
};
