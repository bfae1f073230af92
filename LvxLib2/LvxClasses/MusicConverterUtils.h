// The reader of a project's "Music" object blocks: tracks of items, options and the voice
// comment become composite music descriptions (one line each, playable as a file name).
//   TMusicOptionsReader r;
//   r.ReadMusic(musicBlock, {}, false);        // r.MusicName, r.MusicDuration, r.Repeat
//   r.LengthLimit = 4000;
//   r.ReadMusic(slideMusic, videoSounds, false); // r.CommentName, r.CommentDuration
// A reader repeats its random track orders when it reads the same blocks again.
#pragma once

#include "ZoDir/Win32/oxTypes.h"

#include <cstdint>
#include <vector>

class TCommonIniSection;
class TIniIdentList;
class TIniObject;
class TIniStorage;
class TIniSection;
class TCompositeParams;

// A sound of a video object placed on its slide's time line.
struct TExtraMusicItem {
  WideString FileName;
  double Position = 0;  // ms on the slide's time line
  double Offset = 0;    // ms into the file
  double Duration = 0;  // ms
  float Volume = 1.0f;
};
using TExtraMusicItems = std::vector<TExtraMusicItem>;

class TMusicOptionsReader : public TCommonObject {
  LVX_CLASS(TMusicOptionsReader)
public:
  static constexpr int32_t KeyCacheSize = 256;

  // Reads one "Music" block (none: only the extra sounds, as the voice comment).
  void ReadMusic(TIniObject* music, const TExtraMusicItems& extra, bool randomDisabled);
  // The voice comment of a "TSoundComment" block (or none) with the extra sounds.
  void ReadSoundComment(TIniObject* comment, const TExtraMusicItems& extra);

  int32_t Keys[KeyCacheSize] = {};  // 0: not drawn yet
  int32_t KeyPosition = 0;
  WideString MusicName;
  double MusicDuration = 0;
  bool Repeat = false;
  WideString CommentName;
  double CommentDuration = 0;
  double LengthLimit = 0;  // ms for the next voice comment; 0: none

private:
  int32_t NextKey();
};

// ---- helpers of the music plan --------------------------------------------------------------

// The first child block of the name (case-insensitive), or none.
TIniObject* FindChildObject(TIniIdentList* parent, const WideString& name);
// The sounds of the video objects of a slide section, placed on its time line.
TExtraMusicItems SlideVideoSounds(TIniStorage* document, TIniSection* slide);
