/*
 * Picks a reader by the first eight bytes, then by the extension: RIFF data goes to the RIFF
 * reader, the MPEG extensions to the MPEG reader, the rest to the external hook. A null hook
 * counts as a failed read.
 */
#include "ZoDir/Music/MediaInfoExtractor3.h"

#include "ZoDir/Music/MpegInfo3.h"
#include "ZoDir/Music/RiffInfo.h"

#include <cstring>

TExternalMediaInfoHook ExternalMediaInfoHook = nullptr;

bool TMediaInfoExtractor::Extract(TStream* stream, const WideString& extension, TMediaInfo& info) {
  memset(&info, 0, sizeof info);
  uint8_t head[8];
  StreamWrapper->Seek(stream, 0, 0);
  if (StreamWrapper->Read(stream, head, 8) < 8) return false;
  bool ok;
  if (memcmp(head, "RIFF", 4) == 0) {
    TRiffInfo riff;
    ok = riff.ReadInfo(stream, info);
    // The failed reader may have filled part of the record, so the hook gets it cleared again.
    if (!ok) {
      memset(&info, 0, sizeof info);
      ok = ExternalMediaInfoHook && ExternalMediaInfoHook(stream, extension, info);
    }
  } else if (CompareTextNoCase(extension, u".mp3") == 0 || CompareTextNoCase(extension, u".mp2") == 0 ||
             CompareTextNoCase(extension, u".mp1") == 0) {
    TMpegInfo mpeg;
    ok = mpeg.ReadInfo(stream, info, 0);
  } else {
    ok = ExternalMediaInfoHook && ExternalMediaInfoHook(stream, extension, info);
  }
  if (!ok) memset(&info, 0, sizeof info);
  return ok;
}

bool ExtractMediaInfo(TStream* stream, const WideString& extension, TMediaInfo& info) {
  TMediaInfoExtractor e;
  return e.Extract(stream, extension, info);
}
