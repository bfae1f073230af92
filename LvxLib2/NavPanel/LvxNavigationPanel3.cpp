/*
 * Puts a skinned navigation bar on the show and turns pointer events into show actions. Load makes
 * the bar through the factory hook and connects its callbacks; each picture change then reaches
 * PlaceBar, which computes FBarRect and passes the image on. The mouse methods test against that
 * rectangle, convert the point to bar pixels and call the bar; a click it reports meanwhile fills
 * FAction, which Finish hands out. SetPlacement belongs before Load, because Load sizes the bar
 * from the area and PlaceBar does nothing until a placement is set.
 */
#include "LvxLib2/NavPanel/LvxNavigationPanel3.h"

#include "ZoDir/Graphics/SysImage.h"
#include "ZoDir/Win32/oxFileUtils.h"
#include "ZoDir/Win32/oxScreen.h"
#include "ZoDir/Win32/oxStringUtils.h"

#include <algorithm>
#include <cmath>

namespace {
// Pixel values stay within a range whose sums cannot overflow; not-a-number gives 0.
constexpr double PixelLimit = 1 << 30;
int32_t ToPixel(double v) {
  // The clamp would let not-a-number through, and casting that to an integer is undefined.
  if (std::isnan(v)) return 0;
  return int32_t(std::clamp(v, -PixelLimit, PixelLimit));
}
// To the nearest integer, halves to the even neighbour.
int32_t Round(double v) { return ToPixel(std::nearbyint(v)); }
}  // namespace

// Coordinates run from -100 (left, top) over 0 (middle) to 100 (right, bottom). a is a point of
// the area, moved inwards from the edge by o; r is the point of the bar that is laid on it. With o
// = 10, anRightBottom gives a = 90, 90 and r = 100, 100. An unknown anchor centres the bar.
void AnchorPoints(int32_t anchor, float o, TFloatPoint& a, TFloatPoint& r) {
  switch (anchor) {
    case anLeftTop: a = {o - 100, o - 100}, r = {-100, -100}; break;
    case anTop: a = {0, o - 100}, r = {0, -100}; break;
    case anRightTop: a = {100 - o, o - 100}, r = {100, -100}; break;
    case anRight: a = {100 - o, 0}, r = {100, 0}; break;
    case anRightBottom: a = {100 - o, 100 - o}, r = {100, 100}; break;
    case anBottom: a = {0, 100 - o}, r = {0, 100}; break;
    case anLeftBottom: a = {o - 100, 100 - o}, r = {-100, 100}; break;
    case anLeft: a = {o - 100, 0}, r = {-100, 0}; break;
    default: a = {0, 0}, r = {0, 0}; break;
  }
}

void PlaceByAnchor(const TFloatPoint& a, const TFloatPoint& r, const RECT& area, int32_t width, int32_t height,
                   RECT& rect) {
  // In an area from 0 to 1000, a.x = 90 lies at 1.9 * 1000 / 2 = 950. A bar 200 wide with r.x =
  // 100 is shifted left by its full width, so it covers 750 to 950.
  const double aw = double(area.right) - area.left, ah = double(area.bottom) - area.top;
  const double left =
      double(Round((double(a.x) / 100 + 1) * aw / 2)) + area.left - Round(width * (double(r.x) + 100) / 200);
  const double top =
      double(Round((double(a.y) / 100 + 1) * ah / 2)) + area.top - Round(height * (double(r.y) + 100) / 200);
  rect.left = ToPixel(left);
  rect.right = ToPixel(double(rect.left) + width);
  rect.top = ToPixel(top);
  rect.bottom = ToPixel(double(rect.top) + height);
}

void TNavPanel::Dispose() {
  // The image goes before the bar because it was wrapped around the bar's own bitmap.
  FBarImage.reset();
  FBar.reset();
  ButtonNames.clear();
  TCommonObject::Dispose();
}

void TNavPanel::SetPlacement(const TFloatPoint& anchorPoint, const TFloatPoint& referencePoint, const RECT& area,
                             float viewScale) {
  // Only stores the values; a bar already shown moves at its next picture change.
  FAnchorPoint = anchorPoint;
  FReferencePoint = referencePoint;
  FArea = area;
  FViewScale = viewScale;
  FPlaced = true;
}

void TNavPanel::Load(const WideString& skinFile, bool useVideoScale, double volume, double duration) {
  // The old bar is dropped first, so when the skin cannot be opened there is no bar, and the mouse
  // and state methods leave it out.
  FBarImage.reset();
  FBar.reset();
  FDuration = duration;
  LVX_ASSERT(Files != nullptr, "Assertion failure");
  TOwned<TStream> stream = Files->OpenStream(skinFile);
  if (!stream) return;
  auto skin = MakeOwned<TIniFile>();
  skin->LoadFromStream(stream.get());
  stream.reset();
  // Read before the skin document is moved into the bar below.
  FVideoStyle = skin->ReadBool(u"Common", u"VideoStyle", false);
  FBar.reset(NavBarFactoryHook(FVideoStyle ? u"video" : u""));
  if (!FBar) return;
  // The callbacks are connected before FBar->Load so that pictures can be fetched while the skin
  // loads. They capture this, which is sound as long as the panel owns the bar.
  FBar->OnChange = [this](TCustomNavBar* bar, const RECT& dirty) { PlaceBar(bar, dirty); };
  FBar->OnClick = [this](TCustomNavBar* bar, int32_t index) { ActionOfButton(bar, index); };
  FBar->LoadBitmap = [this](TCustomNavBar* bar, const WideString& path, TSysBitmap*& b) { LoadBitmap(bar, path, b); };
  FBar->GetDuration = [this](TCustomNavBar*) { return FDuration; };
  // IsPlaying is connected only if it is set by now, whereas Seek and SetVolume are looked up at
  // each call and may be set later.
  if (IsPlaying) FBar->IsPlaying = [this](TCustomNavBar*) { return IsPlaying(); };
  FBar->Seek = [this](double time) {
    if (Seek) Seek(time);
  };
  FBar->SetVolumeEvent = [this](double v) {
    if (SetVolume) SetVolume(v);
  };
  FBar->ShowBackground = ShowBackground;
  FBar->Hue = Hue;
  FBar->Load(std::move(skin), ExtractFileDir(skinFile, false));
  const int32_t areaWidth = FArea.right - FArea.left, areaHeight = FArea.bottom - FArea.top;
  FBar->SetWidth(areaWidth);
  if (useVideoScale) {
    // FViewScale is a percentage: an area 1080 high at 10 gives a bar height of 108.
    FBar->FitToHeight(Round(double(areaHeight) * FViewScale * 0.01));
  } else {
    int32_t dx = 96, dy = 96;
    GetScreen()->GetDPI(dx, dy);
    FBar->SetScale(float(dy) / 96.0f);
  }
  // Translates button names to indexes into the skin's names, in the order of ButtonNames, and
  // skips names the skin lacks. With skin names home, pause, exit, the buttons exit, home give 2,
  // 0. FBar->Load must have run, since Names comes from the skin.
  std::vector<int32_t> list;
  for (const WideString& name : ButtonNames) {
    auto it = std::find(FBar->Names.begin(), FBar->Names.end(), name);
    if (it != FBar->Names.end()) list.push_back(int32_t(it - FBar->Names.begin()));
  }
  FBar->SetActions(list.data(), int32_t(list.size()));
  FBar->UpdateState(0);
  FBar->SetVolume(volume);
}

void TNavPanel::UpdateState(double time) {
  if (FBar) FBar->UpdateState(time);
}

void TNavPanel::PlaceBar(TCustomNavBar* bar, const RECT& dirty) {
  if (!OnBarImage || !FPlaced || !bar->Bitmap) return;
  TSysBitmap* bitmap = bar->Bitmap;
  // Both sizes are divisors below.
  if (bitmap->Width < 1 || bitmap->Height < 1) return;
  if (FVideoStyle) {
    PlaceByAnchor(TFloatPoint{0, 100}, TFloatPoint{0, 100}, FArea, bitmap->Width, bitmap->Height, FBarRect);
  } else {
    // The height follows the view scale and the width keeps the bitmap's proportions: 1080 at 10
    // percent gives 108, and a 600 x 60 bitmap then becomes 1080 wide.
    const int32_t height = Round(double(FArea.bottom - FArea.top) * FViewScale / 100);
    const int32_t width = Round(double(height) * bitmap->Width / bitmap->Height);
    PlaceByAnchor(FAnchorPoint, FReferencePoint, FArea, width, height, FBarRect);
  }
  FBarImage.reset();
  FBarImage.reset(WrapBitmapHook(bitmap, false, WideString()));
  TImageDrawParams params;
  // The image stays owned by the panel and is replaced at the next change, so the receiver must
  // not keep the pointer beyond that.
  OnBarImage(FBarImage.get(), params, NavItemIndex, FBarRect);
  const double sx = double(FBarRect.right - FBarRect.left) / bitmap->Width;
  const double sy = double(FBarRect.bottom - FBarRect.top) / bitmap->Height;
  // Partly covered pixels are included by rounding start and end apart: with the bar at 100 and a
  // scale of 0.5, dirty columns 3 to 7 become 101 to 104.
  const RECT screen{ToPixel(std::trunc(dirty.left * sx + FBarRect.left)),
                    ToPixel(std::trunc(dirty.top * sy + FBarRect.top)),
                    ToPixel(std::ceil(dirty.right * sx + FBarRect.left)),
                    ToPixel(std::ceil(dirty.bottom * sy + FBarRect.top))};
  if (OnRepaint) OnRepaint(screen);
}

bool TNavPanel::Inside(int32_t x, int32_t y) const {
  return FBar && FBar->Bitmap && x >= FBarRect.left && x < FBarRect.right && y >= FBarRect.top &&
         y < FBarRect.bottom;
}

// FBar must not be null; the callers test it. Points beside the bar are converted too: with the
// bar at 100, 200 wide and a 400 pixel bitmap, x = 150 gives 100 and x = 50 gives -100.
void TNavPanel::CallBar(int32_t button, uint8_t shift, int32_t x, int32_t y, uint8_t kind) {
  const TSysBitmap* bitmap = FBar->Bitmap;
  const double w = double(FBarRect.right) - FBarRect.left, h = double(FBarRect.bottom) - FBarRect.top;
  if (!bitmap || w <= 0 || h <= 0) return;
  const int32_t bx = Round((double(x) - FBarRect.left) / w * bitmap->Width);
  const int32_t by = Round((double(y) - FBarRect.top) / h * bitmap->Height);
  FBar->Mouse(button, shift, bx, by, kind);
}

void TNavPanel::Finish(bool inside, TLvxActionInfo& action) {
  // Kept for the next event, so the bar still gets one move after the pointer has left it. Over
  // the bar, an event without an action of its own is reported as action_OverNavBar.
  FHover = inside;
  if (inside && FAction.Kind == action_None) FAction.Kind = action_OverNavBar;
  action = FAction;
}

void TNavPanel::MouseMove(uint8_t shift, int32_t x, int32_t y, TLvxActionInfo& action) {
  FAction = EmptyAction();
  const bool inside = Inside(x, y);
  // While the button is held, moves are passed on from outside the bar as well, so a drag can
  // continue there.
  if (FBar && (inside || FHover || FPressed)) CallBar(1, shift, x, y, navMouseMove);
  Finish(inside, action);
}

void TNavPanel::MouseDown(int32_t button, uint8_t shift, int32_t x, int32_t y, TLvxActionInfo& action) {
  FAction = EmptyAction();
  const bool inside = Inside(x, y);
  if (FBar && button == 1 && (inside || FHover)) {
    CallBar(button, shift, x, y, navMousePress);
    FPressed = true;
  }
  Finish(inside, action);
}

void TNavPanel::MouseUp(int32_t button, uint8_t shift, int32_t x, int32_t y, TLvxActionInfo& action) {
  FAction = EmptyAction();
  const bool inside = Inside(x, y);
  // FPressed lets a release outside the bar through, so a press the bar has seen is also ended for
  // it.
  if (FBar && button == 1 && (inside || FHover || FPressed)) {
    CallBar(button, shift, x, y, navMouseRelease);
    FPressed = false;
  }
  Finish(inside, action);
}

void TNavPanel::ActionOfButton(TCustomNavBar* bar, int32_t index) {
  // The index is resolved twice, through Actions and then Names: with Actions 2, 0 and Names home,
  // pause, exit, button 0 means exit. A name not listed here leaves FAction unchanged.
  if (index >= 0 && size_t(index) < bar->Actions.size()) {
    const int32_t entry = bar->Actions[size_t(index)];
    if (entry < 0 || size_t(entry) >= bar->Names.size()) return;
    const WideString name = LowerCase(bar->Names[size_t(entry)]);
    if (name == u"home") MakeActionInfo(action_GotoSlide, 0, WideString(), FAction);
    else if (name == u"forward") FAction.Kind = action_NextSlide;
    else if (name == u"backward") FAction.Kind = action_PrevSlide;
    else if (name == u"print") FAction.Kind = action_Print;
    else if (name == u"pause") FAction.Kind = action_Pause;
    else if (name == u"help") FAction.Kind = action_Help;
    else if (name == u"exit") FAction.Kind = action_Exit;
  } else if (FVideoStyle && index == -1) {
    FAction.Kind = action_Pause;
  }
}

void TNavPanel::LoadBitmap(TCustomNavBar*, const WideString& path, TSysBitmap*& bitmap) {
  LVX_ASSERT(Files != nullptr, "Assertion failure");
  // Decoded here rather than through the shared picture cache, whose stand-in picture for a
  // missing or undecodable file must not become a texture.
  TOwned<TStream> stream = Files->OpenStream(path);
  // On each failure bitmap is left as the caller passed it.
  if (!stream) return;
  TOwned<TImage> image(LoadImageFromNamedStream(stream.get(), path));
  if (!image) return;
  TBitmap* level = image->Store()->GetLevelBitmap(0, pfA8R8G8B8, TSysBitmap::StaticClass());
  if (!level) return;
  // The level belongs to the image, which is freed on return, so the bar gets a copy of its own. A
  // copy of another bitmap class is freed again.
  TBitmap* copy = level->Clone();
  if (auto* sys = dynamic_cast<TSysBitmap*>(copy)) bitmap = sys;
  else FreeObject(copy);
}
