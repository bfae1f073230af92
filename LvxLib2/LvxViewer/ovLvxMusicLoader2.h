// The show's decoder libraries: a show that names a WMA or OGG decoder of its own gets the
// installed library instead (code carried by a show is never loaded), once per process.
//   InitDecoderDlls(accessor, project);   // before the show's music player is made
//   ...
//   FreeDecoderDlls();                     // at shut-down
#pragma once

#include "ZoDir/Win32/oxTypes.h"

class TFileAccessor;
class TIniStorage;

// The installed library loaded for a show's entry; empty while none is.
extern WideString WmaDecoderPath;
extern WideString OggDecoderPath;

// Reads [main] opt_wmapath and opt_oggpath of the project; for each entry present, loads the
// installed decoder library of that format ("WMA INITIALIZE FAILED" / "OGG INITIALIZE FAILED"
// to the trace log when it does not load). Nothing is read from the show's files.
void InitDecoderDlls(TFileAccessor* accessor, TIniStorage* project);
// Frees the libraries InitDecoderDlls loaded.
void FreeDecoderDlls();
