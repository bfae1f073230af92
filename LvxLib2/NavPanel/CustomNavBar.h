// The navigation-bar contract: a bar loads a skin, draws itself into one "A8R8G8B8" bitmap,
// takes pointer events in its own pixels and reports clicks and picture changes through its
// callbacks. Bars are made by NavBarFactoryHook from a style name ("video" or empty).
//   TOwned<TCustomNavBar> bar(NavBarFactoryHook(u""));
//   bar->LoadBitmap = ...;  bar->OnChange = ...;
//   bar->Load(std::move(skin), u"Z:\\show\\skin");
//   bar->SetActions(list.data(), int32_t(list.size()));
//   bar->Mouse(1, 0, x, y, navMousePress);
#pragma once

#include "ZoDir/Graphics/SysBitmap.h"
#include "ZoDir/ovIniFile.h"

#include <functional>
#include <vector>

// Pointer event kinds of TCustomNavBar::Mouse.
inline constexpr uint8_t navMouseMove = 0, navMousePress = 1, navMouseRelease = 2;

class TCustomNavBar : public TCommonObject {
  LVX_CLASS(TCustomNavBar)
public:
  using TChangeEvent = std::function<void(TCustomNavBar* bar, const RECT& dirty)>;
  using TClickEvent = std::function<void(TCustomNavBar* bar, int32_t index)>;
  using TIsPlayingEvent = std::function<bool(TCustomNavBar* bar)>;
  // Stores a new "A8R8G8B8" bitmap of the picture at path (the bar owns it), or leaves it null.
  using TLoadBitmapEvent = std::function<void(TCustomNavBar* bar, const WideString& path, TSysBitmap*& bitmap)>;
  using TGetDurationEvent = std::function<double(TCustomNavBar* bar)>;
  using TSeekEvent = std::function<void(double time)>;
  using TSetVolumeEvent = std::function<void(double volume)>;

  void Dispose() override;

  // Takes the skin document; folder is the skin file's folder.
  virtual void Load(TOwned<TIniFile> skin, const WideString& folder) = 0;
  // The button list: indexes into Names, in button order.
  virtual void SetActions(const int32_t* list, int32_t count);
  // x, y in bar pixels; kind navMouseMove, navMousePress or navMouseRelease.
  virtual void Mouse(int32_t button, uint8_t shift, int32_t x, int32_t y, uint8_t kind) = 0;
  virtual void UpdateState(double time) = 0;
  virtual void SetVolume(double volume) = 0;
  virtual void SetWidth(int32_t width) = 0;
  virtual void FitToHeight(int32_t height) = 0;
  virtual void SetScale(float factor) = 0;

  std::vector<WideString> Names;  // action names the skin defines
  std::vector<int32_t> Actions;   // the button list
  TSysBitmap* Bitmap = nullptr;   // owned; null until the first picture
  float RecommendedScale = 0;

  TChangeEvent OnChange;
  TClickEvent OnClick;
  TIsPlayingEvent IsPlaying;
  TLoadBitmapEvent LoadBitmap;
  TGetDurationEvent GetDuration;
  TSeekEvent Seek;
  TSetVolumeEvent SetVolumeEvent;

  bool ShowBackground = true;
  int32_t Hue = 0;  // degrees
};

// A new bar for a style name; installed by the bar units at start-up.
using TNavBarFactory = TCustomNavBar* (*)(const WideString& style);
extern TNavBarFactory NavBarFactoryHook;

// Skin list values: split at commas outside double quotes (the quotes stay), each piece trimmed.
std::vector<WideString> SplitSkinList(const WideString& text);
