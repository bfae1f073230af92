/*
 * Draws and drives a video control bar: play button, action buttons, seek track, time, sound
 * button and volume track. Load reads sizes and pictures from the skin, the scale and width calls
 * recompute the layout, and SetActions fetches the duration, drops the cached bitmaps and paints
 * everything. From then on Mouse, UpdateState and SetVolume change the state, collect bits for the
 * parts affected and hand them to Redraw. The drag flags keep outside updates from moving a slider
 * the user is holding. Without a valid layout nothing is drawn and the mouse is ignored.
 */
#include "LvxLib2/NavPanel/VideoNavBar.h"

#include "Platform/Win32/Win32Kernel.h"
#include "ZoDir/Graphics/SysBitmapUtils.h"
#include "ZoDir/Win32/oxUnits.h"
#include "ZoDir/ovIniUtils.h"
#include "ZoDir/ovLog.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int32_t MaxSide = 16384;
constexpr double LongTimeMs = 3600000;

// To the nearest integer, halves to the even neighbour; clamped, not-a-number gives 0.
int32_t Round(double v) {
  const double r = std::nearbyint(v);
  if (std::isnan(r)) return 0;
  // Clamped while still a double, because converting a value outside the int32_t range is
  // undefined.
  return int32_t(std::clamp(r, -1e9, 1e9));
}

bool InRange(int64_t v, int64_t lo, int64_t hi) { return v >= lo && v <= hi; }

WideString Num(int64_t v) { return Utf8ToUtf16(std::to_string(v)); }

// Keeps the last two digits and pads them: 5 gives "05" and 123 gives "23".
WideString TwoDigits(int64_t v) {
  WideString s = Num(v % 100);
  return s.size() < 2 ? u"0" + s : s;
}

TNavBarFactory gPreviousFactory = nullptr;

TCustomNavBar* NewVideoNavBar(const WideString& style) {
  if (style == u"video") return new TVideoNavBar();
  return gPreviousFactory ? gPreviousFactory(style) : nullptr;
}

TUnitRegistration gVideoNavBarUnit(5113, "VideoNavBar", [] {
  // The earlier hook is kept and asked for other styles. This has to run after any unit that
  // assigns the hook outright, or that assignment would drop this factory.
  gPreviousFactory = NavBarFactoryHook;
  NavBarFactoryHook = &NewVideoNavBar;
});

}  // namespace

TVideoNavBar::TVideoNavBar() { Names = {u"backward", u"forward"}; }

void TVideoNavBar::Dispose() {
  ReleaseSkin();
  TCustomNavBar::Dispose();
}

void TVideoNavBar::ReleaseSkin() {
  FSkin.reset();
  ClearNinePatch(FLine);
  ClearNinePatch(FBack);
  ClearNinePatch(FSlider);
  for (auto& strip : FButtons)
    for (NinePatch& p : strip) ClearNinePatch(p);
  FBackCache.reset();
  FTrackCache.reset();
  FDigits.clear();
  FText.reset();
  FreeAndNil(Bitmap);
}

void TVideoNavBar::Load(TOwned<TIniFile> skin, const WideString& folder) {
  ReleaseSkin();
  FSkin = std::move(skin);
  FFolder = folder;
  // File names are appended directly later on, so the folder must end in a backslash.
  if (FFolder.empty() || FFolder.back() != u'\\') FFolder += u'\\';
  FSkinValid = false;
  Names = {u"backward", u"forward"};
  if (!FSkin) return;
  TIniFile* s = FSkin.get();
  RecommendedScale = float(s->ReadFloat(u"Common", u"DefaultScale", 10));
  FBackLeft = s->ReadInteger(u"Common", u"BgLeft", 0);
  FBackRight = s->ReadInteger(u"Common", u"BgRight", 0);
  POINT bar{0, 0};
  FButtonSize = FDigitSize = POINT{0, 0};
  if (TCommonIniSection* p = s->FindSection(u"Pixel positions")) {
    IniReadPoint(p, u"BarSize", POINT{0, 0}, bar);
    IniReadPoint(p, u"BtnSize", POINT{0, 0}, FButtonSize);
    IniReadPoint(p, u"DigitSize", POINT{0, 0}, FDigitSize);
  }
  FWidth = bar.x;
  FBarHeight = bar.y;
  const WideString pp = u"Pixel positions";
  FTrackHeight = s->ReadInteger(pp, u"TrackHeight", 0);
  FVolumeLength = s->ReadInteger(pp, u"VolumeControlLength", 0);
  const WideString spaces[6] = {u"LeftSpace", u"ButtonsTrackSpace", u"TrackDigitsSpace", u"DigitsSoundBtnSpace",
                                u"SoundBtnTrackSpace", u"RightSpace"};
  for (int i = 0; i < 6; ++i) FSpaces[i] = s->ReadInteger(pp, spaces[i], 0);
  FLineLeft = s->ReadInteger(u"Trackbar", u"TrackLineLeft", 0);
  FLineRight = s->ReadInteger(u"Trackbar", u"TrackLineRight", 0);
  FScale = 1;

  // Limits the raw skin sizes before anything multiplies them; the strips below are cut in 32-bit
  // arithmetic from FButtonSize. Spaces and insets may be negative, sizes may not.
  FSkinValid = InRange(FWidth, 0, MaxSide) && InRange(FBarHeight, 0, MaxSide) &&
               InRange(FButtonSize.x, 0, MaxSide) && InRange(FButtonSize.y, 0, MaxSide) &&
               InRange(FDigitSize.x, 0, MaxSide) && InRange(FDigitSize.y, 0, MaxSide) &&
               InRange(FTrackHeight, 0, MaxSide) && InRange(FVolumeLength, 0, MaxSide);
  for (int32_t v : FSpaces) FSkinValid = FSkinValid && InRange(v, -MaxSide, MaxSide);
  for (int32_t v : {FBackLeft, FBackRight, FLineLeft, FLineRight}) FSkinValid = FSkinValid && InRange(v, -MaxSide, MaxSide);

  LVX_ASSERT(LoadBitmap != nullptr, "Assertion failure");
  // Returns an owned bitmap, or null when the key is empty, the load gives nothing or the pixels
  // are not 32-bit, so each use tests it and leaves that part of the skin without a picture.
  auto picture = [&](const WideString& section, const WideString& key) -> TOwned<TSysBitmap> {
    const WideString file = s->ReadString(section, key, u"");
    TSysBitmap* b = nullptr;
    if (!file.empty()) LoadBitmap(this, FFolder + file, b);
    if (b && BytesPerPixel(b) != 4) FreeAndNil(b);
    return TOwned<TSysBitmap>(b);
  };
  if (auto b = picture(u"Common", u"flnm_back")) SetNinePatchBitmap(FBack, b.get(), FBackLeft, 0, FBackRight, 0);
  if (auto b = picture(u"Trackbar", u"flnm_Line")) SetNinePatchBitmap(FLine, b.get(), FLineLeft, 0, FLineRight, 0);
  FSliderSize = POINT{0, 0};
  if (auto b = picture(u"Trackbar", u"flnm_Polzun")) {
    SetNinePatchBitmap(FSlider, b.get(), 0, 0, 0, 0);
    FSliderSize = POINT{b->Width, b->Height};
  }
  const WideString strips[3] = {u"flnm_Normal", u"flnm_Hover", u"flnm_Click"};
  for (int k = 0; k < 3; ++k) {
    auto b = picture(u"Buttons", strips[k]);
    if (!b || !FSkinValid || FButtonSize.x < 1 || FButtonSize.y < 1) continue;
    // A strip holds six cells side by side, one strip per state. With buttons 32 wide, cell 2
    // covers x from 64 to 96.
    for (int32_t i = 0; i < 6; ++i)
      SetNinePatchRect(FButtons[k][i], b.get(), RECT{i * FButtonSize.x, 0, (i + 1) * FButtonSize.x, FButtonSize.y}, 0,
                       0, 0, 0);
  }
  FLayout = MakeLayout(FScale);
}

// Sizes are scaled, while the width and the spaces are used as they are. Places are worked out
// from both ends, and the seek track gets what is left. At scale 1 with width 800, spaces of 10,
// buttons of 32, digits of 10, a volume length of 80 and two actions, the time ends at 658, the
// track runs from 116 to 538 and the volume from 710 to 790.
TVideoNavBar::TLayout TVideoNavBar::MakeLayout(float scale) const {
  TLayout l;
  if (!FSkinValid || !std::isfinite(scale) || scale <= 0) return l;
  const double s = scale;
  l.H = Round(FBarHeight * s);
  l.Bw = Round(FButtonSize.x * s);
  l.Bh = Round(FButtonSize.y * s);
  l.Dw = Round(FDigitSize.x * s);
  l.Dh = Round(FDigitSize.y * s);
  l.Sw = Round(FSliderSize.x * s);
  l.Sh = Round(FSliderSize.y * s);
  l.T = Round(FTrackHeight * s);
  l.V = Round(FVolumeLength * s);
  const int64_t n = int64_t(Actions.size());
  const int64_t W = FWidth;
  const int64_t timeEnd = W - FSpaces[5] - l.V - FSpaces[4] - l.Bw - FSpaces[3];
  // One more than the action count, for the play button in front of them.
  const int64_t trackLeft = int64_t(l.Bw) * (n + 1) + FSpaces[0] + FSpaces[1];
  // Room for 12 digit widths, or 18 when the clock shows hours.
  const int64_t trackRight = timeEnd - int64_t(l.Dw) * (FLongTime ? 18 : 12);
  constexpr int64_t lim = int64_t(1) << 30;
  // Checked in 64 bits before narrowing; the layout goes back without Valid having been set.
  if (!InRange(trackLeft, -lim, lim) || !InRange(trackRight, -lim, lim) || !InRange(timeEnd, -lim, lim)) return l;
  l.TimeEnd = int32_t(timeEnd);
  l.TrackLeft = int32_t(trackLeft);
  l.TrackRight = int32_t(trackRight);
  l.TimeLeft = int32_t(trackRight + FSpaces[2]);
  l.SoundLeft = int32_t(timeEnd + FSpaces[3]);
  l.VolumeLeft = int32_t(W - FSpaces[5] - l.V);
  l.VolumeRight = int32_t(W - FSpaces[5]);
  bool ok = InRange(W, 1, MaxSide);
  for (int32_t v : {l.H, l.Bw, l.Bh, l.Dw, l.Dh, l.T, l.V}) ok = ok && InRange(v, 1, MaxSide);
  ok = ok && InRange(l.Sw, 0, MaxSide) && InRange(l.Sh, 0, MaxSide);
  // A slider picture may be missing, but one that exists must not scale down to nothing.
  if (FSliderSize.x > 0 && FSliderSize.y > 0) ok = ok && l.Sw >= 1 && l.Sh >= 1;
  // Both tracks must be longer than the slider, because PositionFromX and VolumeFromX divide by
  // the difference.
  ok = ok && l.V > l.Sw && l.TrackRight - l.TrackLeft > l.Sw;
  l.Valid = ok;
  return l;
}

void TVideoNavBar::ApplyScale(float scale) {
  FScale = scale;
  for (;;) {
    const TLayout l = MakeLayout(FScale);
    // Looks for a track with more than 100 pixels beyond the slider, halving the scale until that
    // holds or a size would vanish: a height of 1 halved rounds to 0, so the loop stops there.
    if (int64_t(l.Sw) + l.TrackLeft + 100 < l.TrackRight) break;
    // Halve only while every scaled size stays at least one pixel.
    const TLayout half = MakeLayout(FScale / 2);
    bool fits = true;
    for (int32_t v : {half.H, half.Bw, half.Bh, half.Dw, half.Dh, half.T, half.V}) fits = fits && v >= 1;
    if (FSliderSize.x > 0 && FSliderSize.y > 0) fits = fits && half.Sw >= 1 && half.Sh >= 1;
    if (!fits) break;
    FScale /= 2;
  }
  FLayout = MakeLayout(FScale);
}

void TVideoNavBar::SetWidth(int32_t width) {
  FWidth = width;
  FLayout = MakeLayout(FScale);
}

void TVideoNavBar::FitToHeight(int32_t height) {
  // Without a bar height the scale becomes 0, for which MakeLayout computes nothing.
  ApplyScale(FBarHeight > 0 ? float(double(height) / FBarHeight) : 0.0f);
}

void TVideoNavBar::SetScale(float factor) { ApplyScale(factor); }

void TVideoNavBar::SetActions(const int32_t* list, int32_t count) {
  TCustomNavBar::SetActions(list, count);
  for (uint8_t& s : FStates) s = 0;
  FDuration = GetDuration ? GetDuration(this) : 0;
  if (!std::isfinite(FDuration) || FDuration < 0) FDuration = 0;
  // Must be settled before MakeLayout, which reserves room for the time text by it.
  FLongTime = FDuration >= LongTimeMs;
  FLayout = MakeLayout(FScale);
  // The cached pieces are cut to the old layout. SetWidth and the scale calls leave them alone, so
  // a new size takes full effect once SetActions has run.
  FBackCache.reset();
  FTrackCache.reset();
  FDigits.clear();
  FreeAndNil(Bitmap);
  if (!FLayout.Valid) {
    GetLog()->Add(u"Video navigation bar not made: its sizes at scale " + Utf8ToUtf16(std::to_string(FScale)) +
                  u" give no bar of " + Num(FWidth) + u" pixels with a track longer than its slider");
    return;
  }
  RedrawAll();
}

void TVideoNavBar::RedrawAll() {
  // Values that no real slider place or second takes, so the comparisons in Redraw and DrawTime
  // see a change.
  FLastSliderX = INT32_MIN;
  FLastSecond = INT64_MIN;
  FTimeGlyphs.clear();
  FTimePlaces.clear();
  Redraw(vpAll);
}

double TVideoNavBar::ShownPosition() const {
  double p = FPosition;
  if (FDuration > 0 && p > FDuration) {
    // A position past the end wraps round, as for a repeated film: with a duration of 10000, 25000
    // shows 5000. An exact multiple such as 20000 shows the end, not the start.
    const double r = std::fmod(p, FDuration);
    p = r == 0 ? FDuration : r;
  }
  return p;
}

int32_t TVideoNavBar::PositionSliderCentre() const {
  const TLayout& l = FLayout;
  if (FDuration != 0 && FPosition >= 0)
    return int32_t(std::trunc(double(l.TrackRight - l.Sw - l.TrackLeft) * ShownPosition() / FDuration + l.TrackLeft)) +
           l.Sw / 2;
  return l.TrackLeft + l.Sw / 2;
}

int32_t TVideoNavBar::VolumeSliderCentre() const {
  const TLayout& l = FLayout;
  // A volume outside 0..1 puts the slider at the left end.
  if (FVolume >= 0 && FVolume <= 1)
    return l.Sw / 2 + Round(double(l.VolumeRight - l.Sw - l.VolumeLeft) * FVolume + l.VolumeLeft);
  return l.VolumeLeft + l.Sw / 2;
}

WideString TVideoNavBar::TimeText() const {
  const double shown = FPosition >= 0 ? ShownPosition() : 0;
  // Milliseconds become whole seconds, cut off and not rounded. The clamp keeps the conversion to
  // int64_t defined. 65000 of 125000 reads "01:05 / 02:05"; in long form hours come first.
  const int64_t pos = int64_t(std::trunc(std::clamp(shown, 0.0, 1e15) / 1000));
  const int64_t total = int64_t(std::trunc(std::clamp(FDuration, 0.0, 1e15) / 1000));
  auto clock = [&](int64_t t) {
    WideString s = TwoDigits((t / 60) % 60) + u":" + TwoDigits(t % 60);
    return FLongTime ? TwoDigits((t / 3600) % 100) + u":" + s : s;
  };
  return clock(pos) + u" / " + clock(total);
}

// Wipes the columns from x1 up to but not including x2 by copying the cached backdrop, alpha
// included. Blending would let the old drawing show through. The range is cut to both bitmaps, so
// callers may pass places beyond the edge.
void TVideoNavBar::RestoreBackground(int32_t x1, int32_t x2) {
  const int32_t H = FLayout.H;
  if (!FBackCache) {
    FBackCache.reset(CreateSysBitmap(FWidth, H, pfA8R8G8B8));
    if (auto* w = dynamic_cast<TSysDirectWrapper*>(FBackCache.get()))
      DrawNinePatch(w->DirectBitmap(), RECT{0, 0, FWidth, H}, FBack);
  }
  x1 = std::max(x1, 0);
  x2 = std::min({x2, FWidth, Bitmap->Width, FBackCache->Width});
  if (x1 >= x2) return;
  const int32_t rows = std::min({H, Bitmap->Height, FBackCache->Height});
  for (int32_t y = 0; y < rows; ++y)
    std::memcpy(Bitmap->Row32(y) + x1, FBackCache->Row32(y) + x1, size_t(x2 - x1) * sizeof(TFColorA));
}

void TVideoNavBar::DrawCell(int32_t left, int32_t state, int32_t cell) {
  auto* w = dynamic_cast<TSysDirectWrapper*>(Bitmap);
  if (!w) return;
  const TLayout& l = FLayout;
  const int32_t top = (l.H - l.Bh) / 2;
  DrawNinePatch(w->DirectBitmap(), RECT{left, top, left + l.Bw, top + l.Bh}, FButtons[std::clamp(state, 0, 2)][cell]);
}

bool TVideoNavBar::MakeDigits() {
  if (!FDigits.empty()) return true;
  if (!FText) FText = MakeOwned<TTextProducer>();
  static const WideString texts[12] = {u"0", u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8", u"9", u":", u" / "};
  for (const WideString& t : texts) {
    // The positions in FDigits are the glyph numbers DrawTime uses: 0 to 9 for digits, 10 for the
    // colon, 11 for the separator.
    FText->SetText(CreateSimpleVectorText(DefaultFontParams(), {t}), true);
    const float h = GetVectorTextSize(FText->Text(), 0, 1).y;
    TOwned<TSysBitmap> digit;
    if (h > 0) {
      TDirectBitmap* b = FText->RenderTextBitmap(0xFFFFFFFFu, 0x00000000u, float(FLayout.Dh) / h, false, false,
                                                 TFloatPoint{});
      if (b) digit.reset(new TSysDirectWrapper(b, true));
    }
    // A glyph that could not be rendered is stored as null, which keeps the later ones at their
    // numbers; DrawTime leaves it out.
    FDigits.push_back(std::move(digit));
  }
  return true;
}

void TVideoNavBar::DrawTime() {
  const TLayout& l = FLayout;
  const int64_t second = int64_t(std::trunc(std::clamp(FPosition >= 0 ? ShownPosition() : 0, 0.0, 1e15) / 1000));
  // The text changes once a second at most, so calls within the same second end here.
  if (second == FLastSecond && !FDigits.empty()) return;
  const bool first = FDigits.empty();
  MakeDigits();
  const WideString text = TimeText();
  std::vector<int32_t> glyphs;
  for (size_t i = 0; i < text.size(); ++i) {
    int32_t index = -1;
    if (text[i] >= u'0' && text[i] <= u'9') index = text[i] - u'0';
    else if (text[i] == u':') index = 10;
    else if (text.compare(i, 3, u" / ") == 0) index = 11, i += 2;
    if (index >= 0 && FDigits[size_t(index)]) glyphs.push_back(index);
  }
  int64_t total = 0;
  for (int32_t g : glyphs) total += FDigits[size_t(g)]->Width;
  std::vector<int32_t> places;
  // Centres the text between TimeLeft and TimeEnd: 90 pixels of glyphs in 548..658 start at 548 +
  // 20 / 2 = 558.
  int32_t x = int32_t(l.TimeLeft + (int64_t(l.TimeEnd) - l.TimeLeft - total) / 2);
  for (int32_t g : glyphs) {
    places.push_back(x);
    x += FDigits[size_t(g)]->Width;
  }
  // Where every picture keeps its place, only the pictures that changed are drawn again.
  const bool partial = !first && places == FTimePlaces && glyphs.size() == FTimeGlyphs.size();
  if (!partial) RestoreBackground(l.TimeLeft, l.TimeEnd);
  for (size_t i = 0; i < glyphs.size(); ++i) {
    TSysBitmap* p = FDigits[size_t(glyphs[i])].get();
    if (partial) {
      if (glyphs[i] == FTimeGlyphs[i]) continue;
      RestoreBackground(places[i], places[i] + p->Width);
    }
    AlphaBlendBitmap(Bitmap, places[i], (l.H - p->Height) / 2, p->Width, p->Height, p, 0, 0);
  }
  FTimeGlyphs = std::move(glyphs);
  FTimePlaces = std::move(places);
  FLastSecond = second;
}

int32_t TVideoNavBar::ButtonPartIndex(int32_t button) const {
  if (button < 0 || size_t(button) >= Actions.size()) return -1;
  const int32_t name = Actions[size_t(button)];
  // Names 0 and 1 use entries 2 and 3 of FStates, after play and sound. Any other name gives -1,
  // and callers must test for that before indexing.
  return name == 0 || name == 1 ? 2 + name : -1;
}

void TVideoNavBar::Redraw(uint32_t parts) {
  const TLayout& l = FLayout;
  // Zero parts ends here too, so OnChange is not raised when nothing changed.
  if (!l.Valid || parts == 0) return;
  if (!Bitmap) {
    Bitmap = CreateSysBitmap(FWidth, l.H, pfA8R8G8B8);
    RestoreBackground(0, FWidth);
  }
  auto* direct = dynamic_cast<TSysDirectWrapper*>(Bitmap);
  const int32_t left = FSpaces[0];
  if (parts & vpPlay) {
    RestoreBackground(left, left + l.Bw);
    // A drag sets FPaused by itself; the button goes on showing the state from before it.
    const bool paused = FTrackDrag ? FPausedAtDrag : FPaused;
    DrawCell(left, FStates[0], paused ? 0 : 1);
  }
  if (parts & vpButtons)
    for (size_t i = 0; i < Actions.size(); ++i) {
      const int32_t x = l.Bw * int32_t(i + 1) + left;
      RestoreBackground(x, x + l.Bw);
      const int32_t part = ButtonPartIndex(int32_t(i));
      // Strip cells 0 and 1 are the play button when paused and playing, 2 and 3 the sound button
      // with sound and muted, and 4 and 5 the two named actions.
      if (part >= 0) DrawCell(x, FStates[part], part - 2 + 4);
    }
  if (parts & vpTrack) {
    const int32_t centre = PositionSliderCentre();
    // Rounding often leaves the slider on the same pixel, and then the track is not painted again;
    // the time below has its own check.
    if (centre != FLastSliderX || !FTrackCache) {
      RestoreBackground(l.TrackLeft, l.TrackRight);
      const int32_t tw = l.TrackRight - l.TrackLeft;
      if (!FTrackCache) {
        FTrackCache.reset(CreateSysBitmap(tw, l.T, pfA8R8G8B8));
        if (auto* w = dynamic_cast<TSysDirectWrapper*>(FTrackCache.get()))
          DrawNinePatch(w->DirectBitmap(), RECT{0, 0, tw, l.T}, FLine);
      }
      AlphaBlendBitmap(Bitmap, l.TrackLeft, (l.H - l.T) / 2, tw, l.T, FTrackCache.get(), 0, 0);
      const int32_t sx = centre - l.Sw / 2, sy = (l.H - l.Sh) / 2;
      if (direct) DrawNinePatch(direct->DirectBitmap(), RECT{sx, sy, sx + l.Sw, sy + l.Sh}, FSlider);
      FLastSliderX = centre;
      if (l.TimeLeft < l.TrackRight) FTimeGlyphs.clear();  // the track's restore reached the time text
    }
    DrawTime();
  }
  if (parts & vpSound) {
    RestoreBackground(l.SoundLeft, l.SoundLeft + l.Bw);
    DrawCell(l.SoundLeft, FStates[1], FVolume == 0 ? 3 : 2);
  }
  if (parts & vpVolume) {
    RestoreBackground(l.VolumeLeft, l.VolumeRight);
    const int32_t top = (l.H - l.T) / 2;
    if (direct) {
      DrawNinePatch(direct->DirectBitmap(), RECT{l.VolumeLeft, top, l.VolumeRight, top + l.T}, FLine);
      const int32_t sx = VolumeSliderCentre() - l.Sw / 2, sy = (l.H - l.Sh) / 2;
      DrawNinePatch(direct->DirectBitmap(), RECT{sx, sy, sx + l.Sw, sy + l.Sh}, FSlider);
    }
  }
  if (OnChange) OnChange(this, RECT{0, 0, Bitmap->Width, Bitmap->Height});
}

double TVideoNavBar::PositionFromX(int32_t x) const {
  const TLayout& l = FLayout;
  const int32_t half = l.Sw / 2;
  // Subtracting the grab offset keeps the slider from jumping when it is picked up off centre. A
  // press beyond half a slider from the centre is ignored as an offset, so the slider's centre
  // goes to the pointer.
  int64_t xx = FTrackGrab >= -half && FTrackGrab <= half ? int64_t(x) - FTrackGrab : x;
  xx = std::clamp<int64_t>(xx, l.TrackLeft + half, l.TrackRight - half);
  // The reverse of PositionSliderCentre: with the track 116..538 and a slider of 20, x = 327 gives
  // 201 / 402, half the duration. The clamp above keeps the result within the film.
  return FDuration * double(xx - l.TrackLeft - half) / double(l.TrackRight - l.TrackLeft - l.Sw);
}

double TVideoNavBar::VolumeFromX(int32_t x) const {
  const TLayout& l = FLayout;
  const int32_t half = l.Sw / 2;
  int64_t xx = FVolumeGrab >= -half && FVolumeGrab <= half ? int64_t(x) - FVolumeGrab : x;
  xx = std::clamp<int64_t>(xx, l.VolumeLeft + half, l.VolumeRight - half);
  return double(xx - l.VolumeLeft - half) / double(l.VolumeRight - l.VolumeLeft - l.Sw);
}

// Returns the parts that looked hovered or pressed, so the caller can repaint just those.
uint32_t TVideoNavBar::ResetStates() {
  uint32_t parts = 0;
  if (FStates[0]) parts |= vpPlay;
  if (FStates[1]) parts |= vpSound;
  if (FStates[2] || FStates[3]) parts |= vpButtons;
  for (uint8_t& s : FStates) s = 0;
  return parts;
}

void TVideoNavBar::Mouse(int32_t button, uint8_t, int32_t x, int32_t y, uint8_t kind) {
  const TLayout& l = FLayout;
  if (!l.Valid || !Bitmap) return;
  if (kind != navMouseMove && button != 1) return;
  const bool trackBand = (l.H - l.T) / 2 <= y && y <= (l.H + l.T) / 2;
  const bool buttonBand = (l.H - l.Bh) / 2 <= y && y <= (l.Bh + l.H) / 2;
  const bool onTrack = l.TrackLeft <= x && x <= l.TrackRight;
  const bool onVolume = l.VolumeLeft <= x && x <= l.VolumeRight;
  const int32_t left = FSpaces[0];
  const bool onPlay = left <= x && x < left + l.Bw;
  const bool onSound = l.SoundLeft <= x && x < l.SoundLeft + l.Bw;
  int32_t navButton = -1;
  if (x >= l.Bw + left && x < l.TrackLeft - FSpaces[1]) {
    // Slot 0 is the play button, hence the minus one. With left 10 and buttons of 32, x = 80 gives
    // 70 / 32 = 2, so action 1.
    const int32_t i = (x - left) / l.Bw - 1;
    if (i >= 0 && size_t(i) < Actions.size()) navButton = i;
  }
  auto volumeTo = [&](double v, uint32_t& parts) {
    // The sound picture depends on zero or not zero alone, so it is repainted when the volume
    // crosses that line.
    if ((FVolume == 0) != (v == 0)) parts |= vpSound;
    FVolume = v;
    parts |= vpVolume;
    if (SetVolumeEvent) SetVolumeEvent(v);
  };
  uint8_t before[4];
  std::copy(std::begin(FStates), std::end(FStates), before);
  auto changed = [&](uint32_t parts) {
    if (before[0] != FStates[0]) parts |= vpPlay;
    if (before[1] != FStates[1]) parts |= vpSound;
    if (before[2] != FStates[2] || before[3] != FStates[3]) parts |= vpButtons;
    return parts;
  };
  uint32_t parts = 0;
  switch (kind) {
    case navMousePress: {
      parts = ResetStates();
      if (trackBand && onTrack) {
        FTrackDrag = true;
        FPausedAtDrag = FPaused;
        // Playback is held for the length of the drag. The click with -1, the same as for the play
        // button, asks the owner to toggle, so it is sent just when the film was running.
        FPaused = true;
        // Taken from the slider's place before the drag moves it; PositionFromX depends on it.
        FTrackGrab = x - PositionSliderCentre();
        if (!FPausedAtDrag) {
          if (OnClick) OnClick(this, -1);
          parts |= vpPlay;
        }
      } else if (trackBand && onVolume) {
        FVolumeDrag = true;
        FVolumeGrab = x - VolumeSliderCentre();
        return;
      } else if (buttonBand) {
        if (onPlay) {
          FStates[0] = 2;
          FPaused = !FPaused;
          if (OnClick) OnClick(this, -1);
          parts |= vpPlay;
        } else if (onSound) {
          FStates[1] = 2;
          double v;
          if (FVolume != 0) {
            // Muting remembers the volume so that the next press can bring it back.
            FSavedVolume = FVolume;
            v = 0;
          } else {
            v = FSavedVolume;
          }
          volumeTo(v, parts);
          parts |= vpSound;
        } else if (navButton >= 0) {
          const int32_t part = ButtonPartIndex(navButton);
          if (part >= 0) FStates[part] = 2;
          if (OnClick) OnClick(this, navButton);
          parts |= vpButtons;
        }
      }
      Redraw(parts);
      break;
    }
    case navMouseMove: {
      for (uint8_t s : FStates)
        if (s == 2) return;
      for (uint8_t& s : FStates) s = 0;
      if (FTrackDrag && onTrack) {
        FPosition = PositionFromX(x);
        if (Seek) Seek(FPosition);
        parts |= vpTrack;
      }
      if (FVolumeDrag && onVolume) volumeTo(VolumeFromX(x), parts);
      if (!FTrackDrag && !FVolumeDrag && buttonBand) {
        if (onPlay) FStates[0] = 1;
        else if (onSound) FStates[1] = 1;
        else if (navButton >= 0) {
          const int32_t part = ButtonPartIndex(navButton);
          if (part >= 0) FStates[part] = 1;
        }
      }
      // Compares with the states saved on entry, so moving about within one button repaints
      // nothing.
      Redraw(changed(parts));
      break;
    }
    case navMouseRelease: {
      parts = ResetStates();
      if (FTrackDrag) {
        FPaused = FPausedAtDrag;
        // Sends the second toggle, which resumes a film that was running when the drag began.
        if (!FPaused && OnClick) OnClick(this, -1);
        parts |= vpPlay;
      }
      if ((trackBand || FTrackDrag) && onTrack) {
        FPosition = PositionFromX(x);
        if (Seek) Seek(FPosition);
        parts |= vpTrack;
      }
      if ((trackBand || FVolumeDrag) && onVolume) volumeTo(VolumeFromX(x), parts);
      Redraw(parts);
      // Cleared last, so calls that the handlers above make into UpdateState or SetVolume cannot
      // move the slider in the middle of the release.
      FTrackDrag = FVolumeDrag = false;
      break;
    }
    default:
      LVX_ASSERT_FAIL("Assertion failure");
  }
}

void TVideoNavBar::UpdateState(double time) {
  if (!FLayout.Valid || !std::isfinite(time)) return;
  const bool oldPaused = FPaused;
  if (IsPlaying) FPaused = !IsPlaying(this);
  if (FTrackDrag || (time == FPosition && FPaused == oldPaused)) return;
  FPosition = time;
  uint32_t parts = 0;
  const int64_t second = int64_t(std::trunc(std::clamp(FPosition >= 0 ? ShownPosition() : 0, 0.0, 1e15) / 1000));
  // The slider may stand still while the clock moves on, or the reverse, so either one is enough
  // to repaint the track part.
  if (PositionSliderCentre() != FLastSliderX || second != FLastSecond) parts |= vpTrack;
  if (FPaused != oldPaused) parts |= vpPlay;
  Redraw(parts);
}

void TVideoNavBar::SetVolume(double volume) {
  if (volume == FVolume || FVolumeDrag) return;
  // Measured before the volume changes, so a step too small to move the slider by a pixel causes
  // no repaint. SetVolumeEvent is not raised from here, which keeps an owner that passes its
  // volume in from getting it echoed back.
  const int32_t oldCentre = FLayout.Valid ? VolumeSliderCentre() : 0;
  uint32_t parts = 0;
  if ((FVolume == 0) != (volume == 0)) parts |= vpSound;
  FVolume = volume;
  if (FLayout.Valid && VolumeSliderCentre() != oldCentre) parts |= vpVolume;
  Redraw(parts);
}
