// The video control bar: a strip across the slide area's bottom with a play/pause button, up
// to two navigation buttons ("backward", "forward"), a position track whose slider seeks in the
// show, the elapsed and total time in pre-rendered digits, a sound (mute) button and a volume
// track. It draws into one bitmap over a background made once, redrawing only the parts that
// changed.
//
// Sizes that cannot make a bar (a scaled size below one pixel or above 16384, a track not longer
// than its slider, a bar narrower or lower than one pixel) leave it without a picture; the reason
// is logged when the buttons are set. The halving of the scale for a short track stops before a
// size would fall below one pixel.
#pragma once

#include "LvxLib2/NavPanel/CustomNavBar.h"
#include "ZoDir/Graphics/ov9PatchUtils.h"
#include "ZoDir/VectorGraphics/ovTextProducer2.h"

// Part flags of TVideoNavBar::Redraw.
inline constexpr uint32_t vpPlay = 1, vpButtons = 2, vpTrack = 4, vpSound = 8, vpVolume = 16, vpAll = 31;

class TVideoNavBar : public TCustomNavBar {
  LVX_CLASS(TVideoNavBar)
public:
  // Places of the parts at the current scale, in bar pixels.
  struct TLayout {
    bool Valid = false;
    int32_t H = 0, Bw = 0, Bh = 0, Dw = 0, Dh = 0, Sw = 0, Sh = 0, T = 0, V = 0;
    int32_t TrackLeft = 0, TrackRight = 0, TimeLeft = 0, TimeEnd = 0, SoundLeft = 0, VolumeLeft = 0,
            VolumeRight = 0;
  };

  TVideoNavBar();
  void Dispose() override;

  void Load(TOwned<TIniFile> skin, const WideString& folder) override;
  void SetActions(const int32_t* list, int32_t count) override;
  void Mouse(int32_t button, uint8_t shift, int32_t x, int32_t y, uint8_t kind) override;
  void UpdateState(double time) override;
  void SetVolume(double volume) override;
  void SetWidth(int32_t width) override;
  void FitToHeight(int32_t height) override;
  void SetScale(float factor) override;

  void Redraw(uint32_t parts);
  // Every part, the track and the time text included.
  void RedrawAll();
  const TLayout& Layout() const { return FLayout; }
  float Scale() const { return FScale; }
  double Position() const { return FPosition; }
  double Volume() const { return FVolume; }
  bool Paused() const { return FPaused; }
  bool LongTime() const { return FLongTime; }
  uint8_t PartState(int32_t index) const { return FStates[index]; }
  int32_t PositionSliderCentre() const;
  int32_t VolumeSliderCentre() const;
  // The time text as drawn ("01:05 / 59:59").
  WideString TimeText() const;

private:
  TLayout MakeLayout(float scale) const;
  void ApplyScale(float scale);
  void ReleaseSkin();
  void RestoreBackground(int32_t x1, int32_t x2);
  void DrawCell(int32_t left, int32_t state, int32_t cell);
  void DrawTime();
  bool MakeDigits();
  uint32_t ResetStates();
  double PositionFromX(int32_t x) const;
  double VolumeFromX(int32_t x) const;
  int32_t ButtonPartIndex(int32_t button) const;
  double ShownPosition() const;

  TOwned<TIniFile> FSkin;
  WideString FFolder;
  int32_t FWidth = 0, FBarHeight = 0;
  float FScale = 1;
  POINT FButtonSize{}, FDigitSize{};
  int32_t FTrackHeight = 0, FVolumeLength = 0;
  POINT FSliderSize{};
  int32_t FSpaces[6] = {};  // left, buttons-track, track-digits, digits-sound, sound-volume, right
  int32_t FLineLeft = 0, FLineRight = 0, FBackLeft = 0, FBackRight = 0;
  double FPosition = -1, FDuration = 0, FVolume = -1, FSavedVolume = 0;
  bool FTrackDrag = false, FVolumeDrag = false;
  int32_t FTrackGrab = 0, FVolumeGrab = 0;
  uint8_t FStates[4] = {};
  bool FPaused = false, FPausedAtDrag = false, FLongTime = false;
  int32_t FLastSliderX = INT32_MIN;
  int64_t FLastSecond = INT64_MIN;
  bool FSkinValid = false;
  TLayout FLayout;
  TOwned<TTextProducer> FText;
  NinePatch FLine, FBack, FSlider, FButtons[3][6];
  TOwned<TSysBitmap> FBackCache, FTrackCache;
  std::vector<TOwned<TSysBitmap>> FDigits;
  std::vector<int32_t> FTimeGlyphs, FTimePlaces;  // the time text as drawn: pictures and places
};
