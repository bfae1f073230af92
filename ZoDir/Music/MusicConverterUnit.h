// The process-wide decoder slots: the WMA, OGG, APE and AAC decoder libraries and the FFmpeg
// wrapper used for music, and the media-information hook that asks them about files the media
// readers cannot parse. A slot is filled on the music loader's or start-up's thread and read on
// the voices' threads; it must not be cleared while converters made from it exist.
#pragma once

#include "ZoDir/Music/DllDec.h"

#include <atomic>

class TFFMpegDll;

extern std::atomic<TDllDec*> WmaDecoderDll;
extern std::atomic<TDllDec*> OggDecoderDll;
extern std::atomic<TDllDec*> ApeDecoderDll;  // nothing fills it
extern std::atomic<TDllDec*> AacDecoderDll;  // nothing fills it
extern std::atomic<TFFMpegDll*> MusicFFMpegDll;

// True at once when the slot is filled; else loads the library into it, true when complete.
bool CreateDecoderDll(const AnsiString& path, std::atomic<TDllDec*>& slot);
// entry: the library a show names (its own copy of a decoder); the installed library loads
// instead, and a show's entry gets a trace line.
bool LoadOggDecoder(const AnsiString& entry);
bool LoadWmaDecoder(const AnsiString& entry);
void FreeOggDecoder();
void FreeWmaDecoder();
// One use of the shared wrapper into the music slot; false when it cannot be created.
bool InitFFMpeg(const WideString& path);

// extension: the file name's extension with its dot and anything behind it (".ogg?1").
bool ExternalMediaInfo(TStream* stream, const WideString& extension, TMediaInfo& info);
