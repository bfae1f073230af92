/*
 * Builds the overlay above the slides from the project's settings and runs it: dialogs, logo and
 * navigation bar. CreateThirdSlide fills the overlay and creates the panel last. Pointer events go
 * through MouseEvent to the dialogs and the panel, whose action takes precedence. The panel
 * reports its picture through OnBarImage, which keeps it in the same item list as the logo. Draw
 * and UpdateFades depend on each other: Draw marks a dialog as drawn, and the dialog's fade does
 * not begin before that. ContentChanged and PlacementChanged collect changes until Draw clears
 * them.
 */
#include "LvxLib2/NavPanel/LvxThirdSlide3.h"

#include "LvxLib2/LvxClasses/ovLvxDialogs.h"

#include "ZoDir/Graphics/SysBitmapUtils.h"
#include "ZoDir/Graphics/SysImage.h"
#include "ZoDir/Win32/oxTime.h"
#include "ZoDir/ovIniUtils.h"
#include "ZoDir/ovLog.h"
#include "Platform/Win32/Win32Kernel.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>

// The show's dialogs are TLvxDialog slides; a test may put dialogs of its own behind the hooks.
TOverlayDialogHooks OverlayDialogHooks{
    [](TLvxSlide* d) {
      // A slide that is not a TLvxDialog gives an empty name here; in the next two hooks it does
      // not pause the show and its opacity is left alone.
      auto* x = dynamic_cast<TLvxDialog*>(d);
      return x ? x->DialogName : WideString();
    },
    [](TLvxSlide* d) {
      auto* x = dynamic_cast<TLvxDialog*>(d);
      return x && x->Pause;
    },
    [](TLvxSlide* d, float opacity) {
      if (auto* x = dynamic_cast<TLvxDialog*>(d)) x->Opacity = opacity;
    },
    [](TLvxSlide* d, uint8_t shift, int32_t x, int32_t y, int32_t button, int32_t kind,
       TLvxActionInfo& action) -> TCommonObject* {
      // No cast here: MouseAction is called on the slide itself, so slides that are not TLvxDialog
      // take pointer events too.
      return d->MouseAction(shift, float(x), float(y), button, kind, action, true);
    }};

namespace {
constexpr uint32_t DialogFadeTime = 200;  // ms
// More project buttons than this are not read.
constexpr int32_t MaxProjectButtons = 1000;

constexpr double PixelLimit = 1 << 30;
// To the nearest integer, halves to the even neighbour, within a range whose sums cannot overflow.
// A project value as a single; beyond the single range it is infinite.
float ToSingle(double v) {
  // Converting a double outside the float range is undefined in C++, so such values become
  // infinities explicitly. NaN fails both tests and passes through; AddLogo later rejects a size
  // that is not finite.
  if (v > FLT_MAX) return INFINITY;
  if (v < -FLT_MAX) return -INFINITY;
  return float(v);
}
// NaN would survive the clamp and make the cast undefined, so it becomes 0. In the default
// rounding mode 2.5 gives 2 and 3.5 gives 4; the clamp keeps the result within int32_t.
int32_t Round(double v) {
  if (std::isnan(v)) return 0;
  return int32_t(std::clamp(std::nearbyint(v), -PixelLimit, PixelLimit));
}

WideString DialogName(TLvxSlide* dialog) {
  return OverlayDialogHooks.Name ? OverlayDialogHooks.Name(dialog) : WideString();
}
// A missing hook counts as not pausing.
bool DialogPauses(TLvxSlide* dialog) { return OverlayDialogHooks.Pause && OverlayDialogHooks.Pause(dialog); }

}  // namespace

TOverlayItem MakeOverlayItem(TImage* image, const TImageDrawParams& params, const RECT& rect) {
  TOverlayItem item;
  item.Image = image;
  item.Params = params;
  item.Position = TFloatPoint{float(rect.left), float(rect.top)};
  item.Centre = TFloatPoint{0, 0};
  // An absent or empty image counts as 1 pixel, which avoids a division by zero below.
  const float w = image && image->Width() > 0 ? float(image->Width()) : 1.0f;
  const float h = image && image->Height() > 0 ? float(image->Height()) : 1.0f;
  // The scale is the rectangle's side divided by the image's: a 400 pixel wide image in a 200
  // pixel wide rectangle gets 0.5. Subtracting in double avoids integer overflow for extreme
  // edges.
  item.Transform[0] = float(double(rect.right) - rect.left) / w;
  item.Transform[1] = 0;
  item.Transform[2] = 0;
  item.Transform[3] = float(double(rect.bottom) - rect.top) / h;
  return item;
}

// The project numbers its positions in another order than TAnchor, hence the table: 0 is the left
// edge and 5 the left top corner.
int32_t LogoAnchor(int32_t position) {
  static constexpr int32_t anchors[9] = {anLeft,        anTop,    anRight,      anBottom, anCenter,
                                         anLeftTop,     anRightTop, anRightBottom, anLeftBottom};
  return position >= 0 && position <= 8 ? anchors[position] : anCenter;
}

TThirdSlide::TThirdSlide() : FDetector(MakeOwned<TMouseMoveDetector>()) { PlacementChanged = true; }

void TThirdSlide::Dispose() {
  FDialogs.clear();
  // The items only borrow their images, so they go before the panel and the logo that they point
  // into.
  FItems.clear();
  FPanel.reset();
  FLogo.reset();
  FDetector.reset();
  TDrawItem::Dispose();
}

// ---- dialogs ------------------------------------------------------------------------------------

TLvxSlide* TThirdSlide::DialogAt(int32_t index) const {
  return index >= 0 && index < DialogCount() ? FDialogs[size_t(index)].Slide.get() : nullptr;
}

float TThirdSlide::DialogOpacity(int32_t index) const {
  return index >= 0 && index < DialogCount() ? FDialogs[size_t(index)].Opacity : 0;
}

// The overlay keeps its own copy because UpdateFades compares against it to decide whether the
// opacity has to change.
void TThirdSlide::SetDialogOpacity(TOpenDialog& dialog, float opacity) {
  dialog.Opacity = opacity;
  if (OverlayDialogHooks.SetOpacity) OverlayDialogHooks.SetOpacity(dialog.Slide.get(), opacity);
}

void TThirdSlide::OpenDialog(TOwned<TLvxSlide> dialog) {
  if (!dialog) return;
  // Returning drops the TOwned parameter, which frees the dialog. The same happens below when the
  // name is already open, so opening a dialog twice works as a toggle.
  if (FClosing) return;  // freed on leaving
  int32_t index = 0;
  if (FindDialog(DialogName(dialog.get()), index)) {
    StartClosingDialog(index);
    return;
  }
  TOpenDialog open;
  open.Slide = std::move(dialog);
  // Starts invisible, so the first drawing shows nothing before the fade sets in.
  SetDialogOpacity(open, 0);
  FDialogs.push_back(std::move(open));
  PlacementChanged = true;
  // The start time is taken later, in UpdateFades, once the dialog has been drawn. A slow first
  // drawing therefore does not use up the fade.
  FDialogStartPending = true;
  FFadeIndex = DialogCount() - 1;
}

void TThirdSlide::CloseDialog(int32_t index) {
  if (index == -1) index = DialogCount() - 1;
  LVX_ASSERT(index >= 0 && index < DialogCount(), "Assertion failure");
  FDialogs.erase(FDialogs.begin() + index);
  PlacementChanged = true;
  // Ends the closing state; while it is set, OpenDialog drops new dialogs and StartClosingDialog
  // does nothing.
  FClosing = false;
}

void TThirdSlide::StartClosingDialog(int32_t index) {
  // With nothing open a closing fade would never end and would refuse every later dialog.
  if (FClosing || FDialogs.empty()) return;
  FClosing = true;
  FDialogStartPending = true;
  FFadeIndex = index < 0 || index >= DialogCount() ? DialogCount() - 1 : index;
}

// Walks from the top down, so erasing an entry does not shift those still to be visited. With
// pausing dialogs at 0, 2 and 3 and another at 1, topPausing starts at 3, drops to 2 and then to
// 1, and the list ends as the other dialog followed by the fading one.
void TThirdSlide::CloseDialogs() {
  int32_t topPausing = -1;
  for (int32_t i = DialogCount() - 1; i >= 0; --i) {
    if (!DialogPauses(DialogAt(i))) continue;
    if (topPausing < 0) {
      topPausing = i;
    } else {
      CloseDialog(i);
      --topPausing;  // the list below it shrank
    }
  }
  if (topPausing >= 0) StartClosingDialog(topPausing);
}

TLvxSlide* TThirdSlide::TopDialog() const { return FDialogs.empty() ? nullptr : FDialogs.back().Slide.get(); }

TLvxSlide* TThirdSlide::FindDialog(const WideString& name, int32_t& index) const {
  for (int32_t i = 0; i < DialogCount(); ++i) {
    if (DialogName(DialogAt(i)) == name) {
      index = i;
      return DialogAt(i);
    }
  }
  // 0 is also a valid index, so callers must test the returned pointer, as OpenDialog does.
  index = 0;
  return nullptr;
}

bool TThirdSlide::IsModalDialogOpen() const {
  for (const TOpenDialog& d : FDialogs)
    if (DialogPauses(d.Slide.get())) return true;
  return false;
}

// ---- pointer ------------------------------------------------------------------------------------

void TThirdSlide::MouseEvent(uint8_t shift, int32_t x, int32_t y, int32_t button, int32_t kind,
                             TLvxActionInfo& action, TCommonObject*& hit, bool& handled) {
  action = EmptyAction();
  hit = nullptr;
  if (OverlayDialogHooks.MouseAction) {
    // The first dialog that reports a hit ends the loop, so those below it do not see the event.
    for (int32_t i = DialogCount() - 1; i >= 0 && !hit; --i) {
      TLvxSlide* dialog = DialogAt(i);
      hit = OverlayDialogHooks.MouseAction(dialog, shift, x, y, button, kind, action);
      // Passes a dialog's wish to be redrawn, such as a changed hover look, on to the overlay.
      if (!ContentChanged && dialog->NeedsDraw()) ContentChanged = true;
    }
  }
  // The detector gets the position even when a dialog took the event.
  FDetector->Move(x, y);
  TLvxActionInfo local;
  // The panel also sees events that a dialog took, and an action it returns replaces the dialog's
  // together with the hit object. Double clicks are not passed on.
  if (FPanel) {
    switch (kind) {
      case omMove: FPanel->MouseMove(shift, x, y, local); break;
      case omDown: FPanel->MouseDown(button, shift, x, y, local); break;
      case omUp: FPanel->MouseUp(button, shift, x, y, local); break;
      case omDoubleClick: break;
      default: LVX_ASSERT_FAIL("Assertion failure");
    }
  }
  if (local.Kind != action_None) {
    action = local;
    hit = nullptr;
  }
  // The pointer resting on the bar is enough to keep the event from the slides, even without an
  // action.
  handled = hit != nullptr || (FPanel && FPanel->Hover()) || local.Kind != action_None;
}

int32_t TThirdSlide::NavBarState() {
  if (!FPanel) return 0;
  if (FPanel->Hover()) return 2;
  return FDetector->IsIdle() ? 0 : 1;
}

// ---- fades --------------------------------------------------------------------------------------

void TThirdSlide::UpdateFades(double time) {
  const uint32_t now = ProgramTicks();
  // Waits for the first drawing, see Draw. The range test also covers the initial index of -1 and
  // a list that has shrunk.
  if (FFadeIndex >= 0 && FFadeIndex < DialogCount() && FDialogs[size_t(FFadeIndex)].DrawnOnce) {
    TOpenDialog& dialog = FDialogs[size_t(FFadeIndex)];
    // Tests the opacity set by an earlier pass, so the dialog is removed one pass after it has
    // faded out. One closed while still at 0 goes at once.
    if (FClosing && dialog.Opacity < 1) {
      CloseDialog(FFadeIndex);
    } else {
      if (FDialogStartPending) {
        FDialogFadeStart = now;
        FDialogFadeEnd = now + DialogFadeTime;
        FDialogStartPending = false;
      }
      double progress = 100;
      // The signed difference of the unsigned ticks stays right when the counter wraps. 50 ms into
      // the 200 ms fade progress is 25, which gives opacity 25 when opening and 75 when closing.
      if (int32_t(now - FDialogFadeEnd) < 0)
        progress = std::clamp(double(int32_t(now - FDialogFadeStart)) / double(FDialogFadeEnd - FDialogFadeStart) * 100,
                              0.0, 100.0);
      FFadeValue = float(FClosing ? 100 - progress : progress);
      if (std::fabs(FFadeValue - dialog.Opacity) > 0.001f) {
        SetDialogOpacity(dialog, FFadeValue);
        ContentChanged = true;
      }
    }
  }
  if (!FPanel) return;
  FPanel->UpdateState(time);
  if (!AutoHide) return;
  // 100 means that no fade is running. Before the first fade both times are 0, so the length test
  // below fails and the bar simply has the full opacity of its state.
  double d = 100;
  if (int32_t(now - FBarFadeEnd) < 0 && int32_t(FBarFadeEnd - FBarFadeStart) > 0)
    d = std::clamp(double(int32_t(now - FBarFadeStart)) / double(int32_t(FBarFadeEnd - FBarFadeStart)) * 100, 0.0,
                   100.0);
  // Keeps the bar from fading out under a resting pointer.
  if (FPanel->Hover()) FDetector->SetIdle(false);
  if (FDetector->IsIdle() != BarHidden) {
    BarHidden = !BarHidden;
    const int32_t g = std::max(BarHidden ? FadeOutTime : FadeInTime, 0);
    // The new fade is placed so that it continues from the present opacity. If a fade-out is 30
    // percent done, the opacity is 70; with a fade-in of 500 ms the end is set 150 ms ahead and
    // the start 350 ms back, so the next pass finds 70 percent progress.
    FBarFadeEnd = now + uint32_t(Round(d * g / 100));
    FBarFadeStart = FBarFadeEnd - uint32_t(g);
    // The item keeps its opacity for this pass; the next one applies the new fade.
    return;
  }
  BarOpacity = float(BarHidden ? 100 - d : d);
  if (FNavItem >= 0 && FNavItem < int32_t(FItems.size()) &&
      std::fabs(FItems[size_t(FNavItem)].Params.Opacity - BarOpacity) > 0.001f) {
    FItems[size_t(FNavItem)].Params.Opacity = BarOpacity;
    ContentChanged = true;
    if (RepaintRequest) RepaintRequest(BarRect);
  }
}

// ---- drawing ------------------------------------------------------------------------------------

void TThirdSlide::Draw(TDeviceDrawer* drawer) {
  for (TOpenDialog& dialog : FDialogs) {
    drawer->DrawItem(dialog.Slide.get());
    // Lets UpdateFades start this dialog's fade.
    dialog.DrawnOnce = true;
  }
  for (int32_t i = 0; i < int32_t(FItems.size()); ++i) {
    const TOverlayItem& item = FItems[size_t(i)];
    // The image is null for a bar whose skin failed to load. The other items are drawn even when
    // HideNavBar is set.
    if (!item.Image || (HideNavBar && i == FNavItem)) continue;
    drawer->DrawImage(item.Image, TVector3{item.Position.x, item.Position.y, 0}, item.Centre,
                      TVector3{item.Transform[0], item.Transform[1], 0}, TVector3{item.Transform[2], item.Transform[3], 0},
                      item.Params);
  }
  ContentChanged = false;
  PlacementChanged = false;
}

// ---- logo and bar -------------------------------------------------------------------------------

void TThirdSlide::OnBarImage(TImage* image, const TImageDrawParams& params, int32_t& index, const RECT& rect) {
  BarRect = rect;
  // The new index goes back to the caller through the reference, so its later pictures replace
  // this item instead of adding another.
  if (index == -1) {
    FItems.push_back(MakeOverlayItem(image, params, rect));
    index = int32_t(FItems.size()) - 1;
  } else if (index >= 0 && index < int32_t(FItems.size())) {
    // The existing parameters win over those passed in, so a new picture of the bar does not undo
    // a fade in progress.
    const TImageDrawParams kept = FItems[size_t(index)].Params;
    FItems[size_t(index)] = MakeOverlayItem(image, kept, rect);
  }
  PlacementChanged = true;
  FNavItem = index;
}

RECT TThirdSlide::LogoRect(float size, const TFloatPoint& anchorPoint, const TFloatPoint& referencePoint) const {
  // The height is a percentage of the area's height and the width follows the picture's
  // proportions: size 10 in a 600 pixel high area gives 60, and a 400 by 200 picture becomes 120
  // by 60. Without a logo the width is 0.
  const int32_t height = Round((double(Area.bottom) - Area.top) * size / 100);
  const int32_t width = FLogo && FLogo->Height() > 0 ? Round(double(FLogo->Width()) * height / FLogo->Height()) : 0;
  RECT rect{};
  PlaceByAnchor(anchorPoint, referencePoint, Area, width, height, rect);
  return rect;
}

void TThirdSlide::AddLogo(const WideString& fileName, const TImageDrawParams& params, float size,
                          const TFloatPoint& anchorPoint, const TFloatPoint& referencePoint) {
  LVX_ASSERT(Files != nullptr, "Assertion failure");
  // Decoded here rather than through the shared picture cache, whose stand-in for a missing or
  // undecodable file is no logo.
  TOwned<TImage> image;
  if (TOwned<TStream> stream = Files->OpenStream(fileName)) image.reset(LoadImageFromNamedStream(stream.get(), fileName));
  if (!image || !image->Store()) {
    GetLog()->Add(u"Logo not shown, the picture does not load: " + fileName);
    return;
  }
  auto* bitmap = dynamic_cast<TSysBitmap*>(image->Store()->GetLevelBitmap(0, nullptr, TSysBitmap::StaticClass()));
  const double targetHeight = double(size) / 100 * (double(Area.bottom) - Area.top);
  // An infinite, NaN, zero or negative target would give a meaningless rectangle and halving loop,
  // so it ends here with a log entry.
  if (!bitmap || bitmap->Width < 1 || bitmap->Height < 1 || !std::isfinite(targetHeight) || targetHeight <= 0) {
    GetLog()->Add(u"Logo not shown, no size for it: " + fileName);
    return;
  }
  const double targetWidth = double(bitmap->Width) / bitmap->Height * targetHeight;
  int32_t w = bitmap->Width, h = bitmap->Height;
  // Halves while both sides stay at least as large as the target. For an 800 by 400 picture and a
  // 120 by 60 target this gives 400 by 200, then 200 by 100, and the item's transform does the
  // rest. Rounding up keeps a side from reaching 0, and the last condition ends the loop at 1 by 1
  // for tiny targets.
  while (2 * targetWidth <= w && 2 * targetHeight <= h && (w > 1 || h > 1)) {
    w = (w + 1) / 2;
    h = (h + 1) / 2;
  }
  if (w != bitmap->Width || h != bitmap->Height) {
    const bool alpha = bitmap->PixelFormat == pfA8R8G8B8;
    TSysBitmap* small = CreateSysBitmap(w, h, alpha ? pfA8R8G8B8 : pfR8G8B8);
    if (alpha) {
      ResizeBilinear32(bitmap, small);
    } else if (bitmap->PixelFormat == pfR8G8B8) {
      ResizeBilinear24(bitmap, small);
    } else {
      // Other formats are first converted to 24 bits, since the two resize routines are used here
      // only for pfA8R8G8B8 and pfR8G8B8. The temporary copy is freed at the end of this block.
      TOwned<TBitmap> copy(bitmap->CreateCopy(pfR8G8B8, TSysBitmap::StaticClass()));
      ResizeBilinear24(static_cast<TSysBitmap*>(copy.get()), small);
    }
    // The old picture may go only now, because the resizing above reads the bitmap obtained from
    // its store.
    image.reset();
    image.reset(WrapBitmapHook(small, true, WideString()));
  }
  // Must come before LogoRect, which takes the proportions from FLogo.
  FLogo = std::move(image);
  const RECT rect = LogoRect(size, anchorPoint, referencePoint);
  FItems.push_back(MakeOverlayItem(FLogo.get(), params, rect));
  FLogoItem = int32_t(FItems.size()) - 1;
  PlacementChanged = true;
}

void TThirdSlide::CreatePanel(std::vector<WideString> buttons, int32_t hue, bool showBackground,
                              const TFloatPoint& anchorPoint, const TFloatPoint& referencePoint, float viewScale,
                              const WideString& skinFile, bool useVideoScale, double volume, double duration) {
  FPanel = MakeOwned<TNavPanel>();
  FPanel->ButtonNames = std::move(buttons);
  FPanel->Hue = hue;
  FPanel->ShowBackground = showBackground;
  FPanel->SetPlacement(anchorPoint, referencePoint, Area, viewScale);
  // The callbacks capture the overlay, which owns the panel. They look up the overlay's own
  // handlers when called, so a handler that is not set is skipped.
  FPanel->OnRepaint = [this](const RECT& rect) {
    if (RepaintRequest) RepaintRequest(rect);
  };
  // Without a handler the panel is told that the show is playing.
  FPanel->IsPlaying = [this] { return IsPlaying ? IsPlaying() : true; };
  FPanel->Seek = [this](double t) {
    if (Seek) Seek(t);
  };
  FPanel->SetVolume = [this](double v) {
    if (SetVolume) SetVolume(v);
  };
  FPanel->Files = Files;
  FPanel->OnBarImage = [this](TImage* image, const TImageDrawParams& params, int32_t& index, const RECT& rect) {
    OnBarImage(image, params, index, rect);
  };
  try {
    // Runs last, so the placement, accessor and callbacks are in place for whatever loading calls.
    FPanel->Load(skinFile, useVideoScale, volume, duration);
  } catch (const std::exception& e) {
    // A skin the bar cannot take leaves the show without a bar rather than without an opening.
    GetLog()->Add(u"Navigation bar not shown: " + Utf8ToUtf16(e.what()));
    // The item may point at an image of the panel about to be freed. It is blanked rather than
    // erased so that the indexes of other items, such as FLogoItem, stay valid.
    if (FNavItem >= 0 && FNavItem < int32_t(FItems.size())) FItems[size_t(FNavItem)].Image = nullptr;
    FPanel.reset();
    FNavItem = -1;
  }
}

// ---- building -----------------------------------------------------------------------------------

TOwned<TThirdSlide> CreateThirdSlide(TFileAccessor* accessor, TIniStorage* project, const RECT& area, double duration,
                                     double volume, TThirdSlide::TRepaintEvent repaint,
                                     TThirdSlide::TIsPlayingEvent isPlaying, TThirdSlide::TSeekEvent seek,
                                     TThirdSlide::TSetVolumeEvent setVolume) {
  LVX_ASSERT(accessor != nullptr, "Assertion failure");
  auto overlay = MakeOwned<TThirdSlide>();
  overlay->RepaintRequest = std::move(repaint);
  overlay->IsPlaying = std::move(isPlaying);
  overlay->Seek = std::move(seek);
  overlay->SetVolume = std::move(setVolume);
  overlay->Files = accessor;
  // Needed before AddLogo and CreatePanel, which both place their pictures in it.
  overlay->Area = area;
  TIniSection* main = project ? project->FindSection(u"main") : nullptr;
  // Without the section the overlay is still usable for dialogs.
  if (!main) return overlay;

  const WideString logo = main->ReadString(u"opt_logo_fn", WideString());
  if (!logo.empty() && IniReadBool(main, u"opt_logo", false)) {
    const int32_t position = IniReadInteger(main, u"opt_logo_pos", 0);
    TImageDrawParams params;
    params.Opacity = ToSingle(IniReadFloat(main, u"opt_logo_opacity", 100));
    const float offset = ToSingle(IniReadFloat(main, u"opt_logo_offset", 0));
    const float size = ToSingle(IniReadFloat(main, u"opt_logo_size", 10));
    TFloatPoint a, r;
    AnchorPoints(LogoAnchor(position), offset, a, r);
    overlay->AddLogo(logo, params, size, a, r);
  }

  if (!IniReadBool(main, u"opt_fcp", false)) return overlay;
  const WideString skin = main->ReadString(u"opt_nav_inifile", WideString());
  const bool showBackground = IniReadBool(main, u"opt_nav_showbg", false);
  const int32_t hue = IniReadInteger(main, u"opt_nav_hue", 0);
  const float viewScale = ToSingle(IniReadFloat(main, u"opt_nav_viewscale", 10));
  const bool useVideoScale = IniReadBool(main, u"opt_nav_usevideoscale", false);
  const float offset = ToSingle(IniReadFloat(main, u"opt_nav_offset", 0));
  // The names stand in the order of TAnchor, so the index found serves directly as the anchor;
  // anCenter is the fallback.
  static const std::array<WideString, 9> places = {u"Left-Top",    u"Top",         u"Right-Top",
                                                   u"Right",       u"Right-Bottom", u"Bottom",
                                                   u"Left-Bottom", u"Left",         u"Center"};
  const int32_t anchor = IniReadIndexCI(main, u"opt_cp", places, anCenter);

  // A negative count becomes 0 and one above the limit is cut to it.
  const int32_t count = std::clamp(IniReadInteger(main, u"opt_newnavbuttons_count", 0), 0, MaxProjectButtons);
  std::vector<WideString> buttons;
  // The keys count from 1. A missing one adds an empty name, so the buttons after it keep their
  // positions.
  buttons.reserve(size_t(count));
  for (int32_t n = 1; n <= count; ++n)
    buttons.push_back(main->ReadString(u"opt_newnavbutton" + Utf8ToUtf16(std::to_string(n)), WideString()));

  TFloatPoint a, r;
  AnchorPoints(anchor, offset, a, r);

  overlay->AutoHide = IniReadBool(main, u"opt_hidenavbar", false);
  overlay->HideOnStart = IniReadBool(main, u"opt_nav_hideonstartup", false);
  // The bar starts hidden only when auto-hide is on as well; otherwise nothing would fade it in
  // again.
  overlay->BarHidden = overlay->AutoHide && overlay->HideOnStart;
  // Multiplied in 64 bits because a large project value would overflow 32; 3000000 becomes
  // 3000000000 and is then cut to INT32_MAX.
  const int64_t interval = int64_t(IniReadInteger(main, u"opt_nav_hideinterval", 0)) * 1000;
  overlay->Detector()->IdleInterval = uint32_t(std::clamp<int64_t>(interval, 0, INT32_MAX));
  // With auto-hide on, this makes the detector agree with BarHidden, so the first UpdateFades does
  // not see a change and start a fade.
  overlay->Detector()->SetIdle(overlay->HideOnStart);
  overlay->FadeOutTime = IniReadInteger(main, u"opt_nav_hidefadeout", 1000);
  overlay->FadeInTime = IniReadInteger(main, u"opt_nav_fadein", 500);
  overlay->BarOpacity = overlay->BarHidden ? 0 : 100;

  overlay->CreatePanel(std::move(buttons), hue, showBackground, a, r, viewScale, skin, useVideoScale, volume, duration);
  return overlay;
}
