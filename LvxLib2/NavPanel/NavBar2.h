// The skinnable button bar: a grid of background cells cut from texture files, one cell of
// which holds a row of buttons. Each button has a background and a picture per state (normal,
// hover, pressed, disabled); a pause button may carry a second set shown while the show is
// paused. Only the dirty rectangle is redrawn.
//
// A skin value that cannot make a bar (a "Cell" or rectangle of the wrong number of pieces,
// column or row counts outside 0..256, rectangle sides outside 0..16384, margins, gaps and
// pressed shifts beyond 16384 pixels either way, a bar narrower or lower than one pixel or
// larger than 16384 on a side) leaves the bar without a picture; the reason is logged.
#pragma once

#include "LvxLib2/NavPanel/CustomNavBar.h"

#include <map>
#include <tuple>

inline constexpr int32_t NavMaxGridCount = 256;
inline constexpr int32_t NavMaxSide = 16384;

// Button states.
inline constexpr uint8_t nbsNormal = 0, nbsHover = 1, nbsPressed = 2, nbsDisabled = 3;

class TBmpCacheItem : public TCommonObject {
  LVX_CLASS(TBmpCacheItem)
public:
  void Dispose() override;
  // The whole texture (rect unchanged) without a flag; with one, the converted cut-out of rect,
  // and rect becomes (0, 0, width, height). Null without a texture or for an empty rectangle.
  TSysBitmap* GetTexture(RECT& rect, bool grey, bool disabled);
  TSysBitmap* Bitmap = nullptr;  // owned

private:
  std::map<std::tuple<int32_t, int32_t, int32_t, int32_t, int32_t>, TOwned<TSysBitmap>> FCutOuts;
};

class TBmpCache : public TCommonObject {
  LVX_CLASS(TBmpCache)
public:
  explicit TBmpCache(TCustomNavBar* bar) : FBar(bar) {}
  void Dispose() override;
  // The item of the file (relative to Folder), loaded through the bar's LoadBitmap once.
  TBmpCacheItem* GetItem(const WideString& fileName);
  WideString Folder;

private:
  TCustomNavBar* FBar;
  std::map<WideString, TOwned<TBmpCacheItem>> FItems;
};

struct TNavCell {
  TSysBitmap* Texture = nullptr;  // the cache's
  RECT Source{};
  bool Repeat = false;
  int32_t X = 0, Y = 0, Width = 0, Height = 0;
};

struct TNavObject {
  uint8_t State = nbsNormal;
  TSysBitmap* Button[4] = {};
  RECT ButtonRect[4] = {};
  TSysBitmap* Background[4] = {};
  RECT BackgroundRect[4] = {};
  TSysBitmap* Play[4] = {};
  int32_t Left = 0, Top = 0, Width = 0, Height = 0;
  int32_t Space = 0;
  int32_t ShiftPressed = 0;
  bool GrayNormal = false, GrayDisabled = false, HasPlay = false;
  WideString ActionType, Action;
  RECT Bounds() const { return RECT{Left, Top, Left + Width, Top + Height}; }
};

class TNavBar : public TCustomNavBar {
  LVX_CLASS(TNavBar)
public:
  TNavBar();
  void Dispose() override;

  void Load(TOwned<TIniFile> skin, const WideString& folder) override;
  void SetActions(const int32_t* list, int32_t count) override;
  void Mouse(int32_t button, uint8_t shift, int32_t x, int32_t y, uint8_t kind) override;
  void UpdateState(double time) override;
  void SetVolume(double) override {}
  void SetWidth(int32_t) override {}
  void FitToHeight(int32_t) override {}
  void SetScale(float) override {}

  bool Loaded() const { return FLoaded; }
  int32_t BarWidth() const { return FBarWidth; }
  int32_t BarHeight() const { return FBarHeight; }
  int32_t ColCount() const { return FColCount; }
  int32_t RowCount() const { return FRowCount; }
  // 1-based; null outside the grid.
  TNavCell* Cell(int32_t column, int32_t row);
  int32_t ButtonCount() const { return int32_t(FButtons.size()); }
  const TNavObject& Button(int32_t index) const { return FButtons[size_t(index)]; }

  void Invalidate(const RECT& rect);
  void Redraw();

private:
  bool ReadRect(const WideString& section, const WideString& key, const WideString& defaultText, RECT& rect);
  bool Fail(const WideString& reason);
  void Layout();
  void SetButtonState(TNavObject& button, uint8_t state);
  void DrawButton(TNavObject& button);
  void MovePointer(uint8_t shift, int32_t x, int32_t y);
  bool OverBitmap(int32_t x, int32_t y) const;

  TOwned<TIniFile> FSkin;
  WideString FFolder;
  int32_t FBarWidth = 0, FBarHeight = 0;
  int32_t FColCount = 0, FRowCount = 0;
  std::vector<TNavCell> FCells;  // row by row
  std::vector<TNavObject> FButtons;
  int32_t FMarginLeft = 0, FMarginTop = 0, FMarginRight = 0, FMarginBottom = 0;
  int32_t FCellColumn = 1, FCellRow = 1;
  TOwned<TBmpCache> FCache;
  RECT FDirty;
  bool FLastPlaying = true, FFirstUpdate = true;
  bool FPressed = false;
  int32_t FPressedIndex = -1;
  bool FTracking = false;
  bool FLoaded = false;
  std::vector<WideString> FKnownNames;
};
