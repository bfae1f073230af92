/*
 * Builds, paints and drives a skinned button bar. Load reads the grid of cells and the usable
 * action names from the skin, SetActions then fills the button row and calls Layout, and Redraw
 * composes the picture from cell textures, buttons and a final hue shift, so Load has to succeed
 * first. Mouse and UpdateState mark what changed in one shared dirty rectangle, which Redraw
 * consumes before it reports to OnChange. Textures belong to the cache; cells and buttons just
 * borrow them. A rejected skin value goes through Fail, which clears the loaded flag that
 * SetActions and Redraw test.
 */
#include "LvxLib2/NavPanel/NavBar2.h"

#include "LvxLib2/Win32/oxLoadCallBack.h"
#include "ZoDir/Graphics/Lvx_HSL_RGBUnit.h"
#include "ZoDir/Graphics/SysBitmapUtils.h"
#include "ZoDir/Win32/oxStringUtils.h"
#include "ZoDir/Win32/oxSysUtils.h"
#include "ZoDir/Win32/oxUnits.h"
#include "ZoDir/ovLog.h"
#include "Platform/Win32/Win32Kernel.h"
#include "ZoDir/ovStrings.h"

#include <algorithm>
#include <climits>

namespace {

// Texture source positions may lie anywhere a texture could reach, with room for sums.
constexpr int32_t MaxSourceOffset = 1 << 24;

// Inverted limits, so that the first rectangle merged by min and max in Invalidate comes out
// unchanged, and the value itself counts as empty.
const RECT EmptyDirty{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};

// The comparisons are strict, so rectangles that merely share an edge do not intersect: 0..10 and
// 10..20 have no pixel in common.
bool Intersects(const RECT& a, const RECT& b) {
  return std::max(a.left, b.left) < std::min(a.right, b.right) && std::max(a.top, b.top) < std::min(a.bottom, b.bottom);
}

bool InRange(int64_t v, int64_t lo, int64_t hi) { return v >= lo && v <= hi; }

WideString Num(int64_t v) { return Utf8ToUtf16(std::to_string(v)); }

TCustomNavBar* NewNavBar(const WideString&) { return new TNavBar(); }

TUnitRegistration gNavBar2Unit(5112, "NavBar2", [] { NavBarFactoryHook = &NewNavBar; });

}  // namespace

// ---- texture cache -------------------------------------------------------------------------------

void TBmpCacheItem::Dispose() {
  FCutOuts.clear();
  FreeAndNil(Bitmap);
  TCommonObject::Dispose();
}

// The flags and the four edges together form the key, so a converted cut-out is made once and then
// reused. Callers must use the rewritten rect with the returned bitmap, because a cut-out starts
// at (0, 0): a grey 30 x 20 piece taken from (100, 50) comes back with the rect (0, 0, 30, 20).
TSysBitmap* TBmpCacheItem::GetTexture(RECT& rect, bool grey, bool disabled) {
  if (!Bitmap) return nullptr;
  if (!grey && !disabled) return Bitmap;
  const int32_t w = rect.right - rect.left, h = rect.bottom - rect.top;
  if (w <= 0 || h <= 0) return nullptr;
  const auto key = std::make_tuple(rect.left, rect.top, rect.right, rect.bottom, (grey ? 1 : 0) | (disabled ? 2 : 0));
  auto it = FCutOuts.find(key);
  if (it == FCutOuts.end()) {
    TOwned<TSysBitmap> cut(CreateSysBitmap(w, h, pfA8R8G8B8));
    cut->CopyRect(RECT{0, 0, w, h}, Bitmap, POINT{rect.left, rect.top});
    if (grey) GrayByAverage(cut.get());
    if (disabled) MakeDisabledLook(cut.get());
    it = FCutOuts.emplace(key, std::move(cut)).first;
  }
  rect = RECT{0, 0, it->second->Width, it->second->Height};
  return it->second.get();
}

void TBmpCache::Dispose() {
  FItems.clear();
  TCommonObject::Dispose();
}

// The item is stored before the file is loaded, so a file that fails to load or has the wrong
// pixel size is remembered with a null Bitmap and is not tried or logged again. Names differing
// just in letter case share one item.
TBmpCacheItem* TBmpCache::GetItem(const WideString& fileName) {
  const WideString key = LowerCase(fileName);
  auto it = FItems.find(key);
  if (it != FItems.end()) return it->second.get();
  TBmpCacheItem* item = FItems.emplace(key, MakeOwned<TBmpCacheItem>()).first->second.get();
  if (fileName.empty()) return item;  // no file: no texture
  WideString path = fileName;
  if (!Folder.empty()) path = Folder + (Folder.back() == u'\\' ? u"" : u"\\") + fileName;
  LVX_ASSERT(FBar->LoadBitmap != nullptr, "Assertion failure");
  TSysBitmap* bitmap = nullptr;
  FBar->LoadBitmap(FBar, path, bitmap);
  if (bitmap && BytesPerPixel(bitmap) != 4) {
    GetLog()->Add(u"Navigation bar texture not 32-bit: " + path);
    FreeAndNil(bitmap);
  }
  item->Bitmap = bitmap;
  return item;
}

// ---- the bar ------------------------------------------------------------------------------------

TNavBar::TNavBar() : FDirty(EmptyDirty) {
  FKnownNames = {u"backward", u"exit", u"forward", u"help", u"home", u"pause", u"print"};
  FCache = MakeOwned<TBmpCache>(this);
}

void TNavBar::Dispose() {
  // Buttons and cells hold bare pointers into the cache, so they go before it.
  FButtons.clear();
  FCells.clear();
  FCache.reset();
  FSkin.reset();
  TCustomNavBar::Dispose();
}

// Cells lie row by row: with 3 columns, column 2 of row 2 is element 1 * 3 + 1 = 4.
TNavCell* TNavBar::Cell(int32_t column, int32_t row) {
  if (column < 1 || column > FColCount || row < 1 || row > FRowCount) return nullptr;
  return &FCells[size_t(row - 1) * size_t(FColCount) + size_t(column - 1)];
}

// Drops the buttons and the picture as well as the loaded flag. It returns false so that ReadRect
// can fail in one statement; a caller must return at once, since references into FButtons are dead
// after it.
bool TNavBar::Fail(const WideString& reason) {
  GetLog()->Add(u"Navigation bar not made: " + reason);
  FLoaded = false;
  FButtons.clear();
  FreeAndNil(Bitmap);
  FDirty = EmptyDirty;
  return false;
}

bool TNavBar::ReadRect(const WideString& section, const WideString& key, const WideString& defaultText, RECT& rect) {
  const std::vector<WideString> pieces = SplitSkinList(FSkin->ReadString(section, key, defaultText));
  if (pieces.size() != 4)
    return Fail(u"\"" + key + u"\" in [" + section + u"] has " + Num(int64_t(pieces.size())) +
                u" values, not 4");
  int32_t v[4];
  for (size_t i = 0; i < 4; ++i) v[i] = StrToIntDef(pieces[i], 0);
  // The limits keep the sums below within 32 bits: the largest edge is 16777216 + 16384. Pieces
  // are position then size, so "10, 20, 30, 40" becomes the rectangle 10, 20, 40, 60.
  if (!InRange(v[0], -MaxSourceOffset, MaxSourceOffset) || !InRange(v[1], -MaxSourceOffset, MaxSourceOffset) ||
      !InRange(v[2], 0, NavMaxSide) || !InRange(v[3], 0, NavMaxSide))
    return Fail(u"\"" + key + u"\" in [" + section + u"] is out of range");
  rect = RECT{v[0], v[1], v[0] + v[2], v[1] + v[3]};
  return true;
}

void TNavBar::Load(TOwned<TIniFile> skin, const WideString& folder) {
  FSkin = std::move(skin);
  FFolder = folder;
  FCache->Folder = folder;
  // Stays false until the whole grid has been read, so each early return leaves a bar that
  // SetActions and Redraw ignore.
  FLoaded = false;
  Names.clear();
  FCells.clear();
  FColCount = FRowCount = 0;
  if (!FSkin) return;
  LoadCallback(this);

  TOwned<TStringList> sections = MakeOwned<TStringList>();
  FSkin->ReadSections(sections->Strings());
  for (int32_t i = 0; i < sections->Count(); ++i) {
    const WideString name = Trim(sections->Get(i));
    // The prefix matches in either letter case, but the rest must equal a known name exactly:
    // "ACTION-home" is taken, "Action-Home" is not. The order of the sections fixes the indices
    // into Names that SetActions looks up.
    if (name.size() < 7 || UpperCase(name.substr(0, 7)) != u"ACTION-") continue;
    const WideString rest = name.substr(7);
    if (std::find(FKnownNames.begin(), FKnownNames.end(), rest) != FKnownNames.end()) Names.push_back(rest);
  }
  LoadCallback(this);

  RecommendedScale = float(FSkin->ReadFloat(u"Common", u"RecommendedScale", 8));
  const int32_t cols = FSkin->ReadInteger(u"Common", u"ColsCount", 0);
  const int32_t rows = FSkin->ReadInteger(u"Common", u"RowsCount", 0);
  // Checked before the cells are allocated, because a negative count would turn into a huge size_t
  // in the assign below.
  if (!InRange(cols, 0, NavMaxGridCount) || !InRange(rows, 0, NavMaxGridCount)) {
    Fail(u"\"ColsCount\" or \"RowsCount\" outside 0.." + Num(NavMaxGridCount));
    return;
  }
  FMarginLeft = FSkin->ReadInteger(u"CellWithObjects", u"LeftOffset", 0);
  FMarginTop = FSkin->ReadInteger(u"CellWithObjects", u"TopOffset", 0);
  FMarginRight = FSkin->ReadInteger(u"CellWithObjects", u"RightOffset", 0);
  FMarginBottom = FSkin->ReadInteger(u"CellWithObjects", u"BottomOffset", 0);
  for (int32_t m : {FMarginLeft, FMarginTop, FMarginRight, FMarginBottom})
    if (!InRange(m, -NavMaxSide, NavMaxSide)) {
      Fail(u"a margin of [CellWithObjects] is out of range");
      return;
    }
  const std::vector<WideString> cell = SplitSkinList(FSkin->ReadString(u"CellWithObjects", u"Cell", u""));
  if (cell.size() != 2) {
    Fail(u"Incorrect number of parameters in field \"Cell\"");
    return;
  }
  FCellColumn = StrToIntDef(cell[0], 1);
  FCellRow = StrToIntDef(cell[1], 1);

  FColCount = cols;
  FRowCount = rows;
  FCells.assign(size_t(cols) * size_t(rows), TNavCell{});
  for (int32_t c = 1; c <= cols; ++c)
    for (int32_t r = 1; r <= rows; ++r) {
      const WideString section = u"Cell(" + Num(c) + u":" + Num(r) + u")";
      TNavCell& nc = *Cell(c, r);
      nc.Repeat = LowerCase(FSkin->ReadString(section, u"TextureType", u"")) == u"repeat";
      if (!ReadRect(section, u"Bounds", u"", nc.Source)) {
        // The counts go to zero together with the cells, so Cell cannot index into an empty
        // vector.
        FColCount = FRowCount = 0;
        FCells.clear();
        return;
      }
      TBmpCacheItem* item = FCache->GetItem(FSkin->ReadString(section, u"flnm_Texture", u""));
      RECT source = nc.Source;
      nc.Texture = item->GetTexture(source, false, false);
      nc.Width = nc.Source.right - nc.Source.left;
      nc.Height = nc.Source.bottom - nc.Source.top;
    }
  LoadCallback(this);
  FLoaded = true;
}

void TNavBar::SetActions(const int32_t* list, int32_t count) {
  TCustomNavBar::SetActions(list, count);
  if (!FLoaded) return;
  const int32_t objects = FSkin->ReadInteger(u"Objects", u"Count", 0);
  // The skin may describe fewer objects than there are actions, or the reverse; the shorter list
  // decides, and a negative count gives no buttons.
  const int32_t n = std::max(0, std::min(int32_t(Actions.size()), objects));
  FButtons.assign(size_t(n), TNavObject{});
  static const WideString states[4] = {u"Normal", u"Hover", u"Pressed", u"Disabled"};
  for (int32_t i = 0; i < n; ++i) {
    TNavObject& b = FButtons[size_t(i)];
    const WideString object = u"Object" + Num(i + 1);
    b.ShiftPressed = FSkin->ReadInteger(object, u"ShiftPressed", 0);
    b.GrayNormal = FSkin->ReadBool(object, u"GrayNormal", false);
    b.GrayDisabled = FSkin->ReadBool(object, u"GrayDisabled", false);
    b.Left = FSkin->ReadInteger(object, u"Left", 0);
    b.Top = FSkin->ReadInteger(object, u"Top", 0);
    b.Space = FSkin->ReadInteger(object, u"Space", 0);
    if (!InRange(b.ShiftPressed, -NavMaxSide, NavMaxSide) || !InRange(b.Space, -NavMaxSide, NavMaxSide)) {
      Fail(u"\"ShiftPressed\" or \"Space\" in [" + object + u"] is out of range");
      return;
    }
    const int32_t index = Actions[size_t(i)];
    // An index outside Names gives an empty name instead of reading past the end.
    const WideString name = index >= 0 && size_t(index) < Names.size() ? Names[size_t(index)] : WideString();
    const WideString action = u"Action-" + name;
    b.ActionType = FSkin->ReadString(action, u"ActionType", u"");
    b.Action = FSkin->ReadString(action, u"Action", u"");
    // The normal state's values are read ahead of the loop because they are the defaults for the
    // other three states, so a skin may leave out the keys for hover, pressed and disabled.
    const WideString btnNormalBounds = FSkin->ReadString(action, u"BtnTextureNormalBounds", u"");
    const WideString btnNormalFile = FSkin->ReadString(action, u"flnm_BtnTextureNormal", u"");
    const WideString playNormalFile = FSkin->ReadString(action, u"flnm_BtnTextureNormalPlay", u"");
    const WideString bgNormalBounds = FSkin->ReadString(action, u"BgTextureNormalBounds", u"");
    const WideString bgNormalFile = FSkin->ReadString(action, u"flnm_BgTextureNormal", u"");
    b.HasPlay = !playNormalFile.empty();
    for (int32_t s = 0; s < 4; ++s) {
      const bool first = s == 0;
      const bool grey = s == nbsNormal && b.GrayNormal;
      const bool disabled = s == nbsDisabled && b.GrayDisabled;
      RECT btnRect, bgRect;
      if (!ReadRect(action, u"BtnTexture" + states[s] + u"Bounds", first ? WideString() : btnNormalBounds, btnRect) ||
          !ReadRect(action, u"BgTexture" + states[s] + u"Bounds", first ? WideString() : bgNormalBounds, bgRect))
        return;
      const WideString btnFile =
          first ? btnNormalFile : FSkin->ReadString(action, u"flnm_BtnTexture" + states[s], btnNormalFile);
      const WideString bgFile =
          first ? bgNormalFile : FSkin->ReadString(action, u"flnm_BgTexture" + states[s], bgNormalFile);
      // Copied before GetTexture can rewrite btnRect to start at (0, 0); the play picture has to
      // be cut from the original place in its own file.
      RECT playRect = btnRect;
      b.Button[s] = FCache->GetItem(btnFile)->GetTexture(btnRect, grey, disabled);
      b.ButtonRect[s] = btnRect;
      b.Background[s] = FCache->GetItem(bgFile)->GetTexture(bgRect, false, false);
      b.BackgroundRect[s] = bgRect;
      if (b.HasPlay) {
        const WideString playFile = first ? playNormalFile
                                          : FSkin->ReadString(action, u"flnm_BtnTexture" + states[s] + u"Play",
                                                              playNormalFile);
        b.Play[s] = FCache->GetItem(playFile)->GetTexture(playRect, grey, disabled);
      }
      // The normal background alone fixes the button's size; Layout and the hit tests use it for
      // all states.
      if (first) {
        b.Width = bgRect.right - bgRect.left;
        b.Height = bgRect.bottom - bgRect.top;
      }
    }
    LoadCallback(this);
  }
  // Layout can itself fail, hence the second look at FLoaded before anything is drawn.
  Layout();
  if (!FLoaded) return;
  Invalidate(RECT{0, 0, FBarWidth, FBarHeight});
  Redraw();
}

// Sizes the button cell from its contents, then turns cell sizes into positions. With left and
// right margins of 10 and two buttons 32 wide with a Space of 4, the cell is 20 + 36 + 36 = 92
// wide; the Space after the last button counts too. The height comes from the first button. Sums
// are kept in 64 bits until they have been checked.
void TNavBar::Layout() {
  TNavCell* bc = Cell(FCellColumn, FCellRow);
  int64_t cellWidth = int64_t(FMarginLeft) + FMarginRight;
  int64_t cellHeight = int64_t(FMarginTop) + FMarginBottom;
  if (!FButtons.empty()) {
    for (const TNavObject& b : FButtons) cellWidth += int64_t(b.Width) + b.Space;
    cellHeight += FButtons[0].Height;
  }
  if (!InRange(cellWidth, -NavMaxSide * 2, NavMaxSide * 2) || !InRange(cellHeight, -NavMaxSide * 2, NavMaxSide * 2)) {
    Fail(u"the button cell is out of range");
    return;
  }
  if (bc) {
    // The whole column takes the new width and the whole row the new height, which keeps the grid
    // aligned, since the loops below measure a column by its first row and a row by its first
    // column.
    for (int32_t r = 1; r <= FRowCount; ++r) Cell(FCellColumn, r)->Width = int32_t(cellWidth);
    for (int32_t c = 1; c <= FColCount; ++c) Cell(c, FCellRow)->Height = int32_t(cellHeight);
  }
  int64_t width = 0, height = 0;
  if (FColCount == 0 || FRowCount == 0) {  // an empty grid: no picture, nothing to place
    FBarWidth = FBarHeight = 0;
    return;
  }
  for (int32_t c = 1; c <= FColCount; ++c) {
    for (int32_t r = 1; r <= FRowCount; ++r) Cell(c, r)->X = int32_t(width);
    width += Cell(c, 1)->Width;
    // Stopping here keeps the running sum small enough for the 32-bit X of the next column; the
    // range check after the loops then rejects the bar.
    if (width > NavMaxSide || width < -NavMaxSide) break;
  }
  for (int32_t r = 1; r <= FRowCount; ++r) {
    for (int32_t c = 1; c <= FColCount; ++c) Cell(c, r)->Y = int32_t(height);
    height += Cell(1, r)->Height;
    if (height > NavMaxSide || height < -NavMaxSide) break;
  }
  if (!InRange(width, 1, NavMaxSide) || !InRange(height, 1, NavMaxSide)) {
    Fail(u"the bar would be " + Num(width) + u" x " + Num(height) + u" pixels");
    return;
  }
  FBarWidth = int32_t(width);
  FBarHeight = int32_t(height);
  // Where the configured button cell lies outside the grid, the buttons are placed from the bar's
  // own corner.
  int32_t left = (bc ? bc->X : 0) + FMarginLeft;
  const int32_t top = (bc ? bc->Y : 0) + FMarginTop;
  for (TNavObject& b : FButtons) {
    b.Left = left;
    b.Top = top;
    left += b.Width + b.Space;
  }
}

// Grows one bounding rectangle, so two distant changes also repaint what lies between them. Empty
// rectangles are skipped because their edges would still stretch it.
void TNavBar::Invalidate(const RECT& rect) {
  if (IsRectEmpty(rect)) return;
  FDirty.left = std::min(FDirty.left, rect.left);
  FDirty.top = std::min(FDirty.top, rect.top);
  FDirty.right = std::max(FDirty.right, rect.right);
  FDirty.bottom = std::max(FDirty.bottom, rect.bottom);
}

void TNavBar::SetButtonState(TNavObject& button, uint8_t state) {
  if (button.State == state) return;
  RECT r = button.Bounds();
  // A pressed picture is moved right and down by ShiftPressed and may stick out of the button, so
  // entering or leaving that state repaints the wider area: a 32 pixel button with a shift of 2
  // marks 34.
  if (button.State == nbsPressed || state == nbsPressed) {
    r.right += std::max(0, button.ShiftPressed);
    r.bottom += std::max(0, button.ShiftPressed);
  }
  Invalidate(r);
  button.State = state;
}

void TNavBar::DrawButton(TNavObject& b) {
  const uint8_t s = b.State;
  AlphaBlendBitmap(Bitmap, b.Left, b.Top, b.Width, b.Height, b.Background[s], b.BackgroundRect[s].left,
                   b.BackgroundRect[s].top);
  // The picture is centred by its normal size in all states, so it does not jump when another
  // state's rectangle differs: a 20 pixel picture in a 32 pixel button starts 6 pixels in.
  const int32_t pw = b.ButtonRect[0].right - b.ButtonRect[0].left, ph = b.ButtonRect[0].bottom - b.ButtonRect[0].top;
  int32_t x = b.Left + (b.Width - pw) / 2, y = b.Top + (b.Height - ph) / 2;
  if (s == nbsPressed) {
    x += b.ShiftPressed;
    y += b.ShiftPressed;
  }
  TSysBitmap* picture = b.Button[s];
  // The second set appears while IsPlaying reports false; without that callback the ordinary
  // picture stays.
  if (b.HasPlay && IsPlaying && !IsPlaying(this)) picture = b.Play[s];
  AlphaBlendBitmap(Bitmap, x, y, pw, ph, picture, b.ButtonRect[s].left, b.ButtonRect[s].top);
}

void TNavBar::Redraw() {
  if (!FLoaded || IsRectEmpty(FDirty) || FColCount == 0 || FRowCount == 0) return;
  // A new bitmap has no earlier content to keep, so the whole bar becomes dirty whatever was
  // marked.
  if (!Bitmap || Bitmap->Width != FBarWidth || Bitmap->Height != FBarHeight) {
    FreeAndNil(Bitmap);
    Bitmap = CreateSysBitmap(FBarWidth, FBarHeight, pfA8R8G8B8);
    FDirty = RECT{0, 0, FBarWidth, FBarHeight};
  }
  FDirty = RECT{std::max(FDirty.left, 0), std::max(FDirty.top, 0), std::min(FDirty.right, FBarWidth),
                std::min(FDirty.bottom, FBarHeight)};
  if (IsRectEmpty(FDirty)) {
    FDirty = EmptyDirty;
    return;
  }
  const RECT dirty = FDirty;
  // Cleared first, because the textures are blended on top and would otherwise build up over the
  // previous drawing.
  SetAlphaInRect(Bitmap, dirty, 0);
  LoadCallback(this);
  if (ShowBackground) {
    for (int32_t c = 1; c <= FColCount; ++c)
      for (int32_t r = 1; r <= FRowCount; ++r) {
        const TNavCell& cell = *Cell(c, r);
        const RECT place{cell.X, cell.Y, cell.X + cell.Width, cell.Y + cell.Height};
        if (cell.Texture && Intersects(place, dirty)) TileBitmapInRect(Bitmap, cell.Texture, place, cell.Source, dirty);
      }
    LoadCallback(this);
  }
  for (TNavObject& b : FButtons)
    if (Intersects(b.Bounds(), dirty)) DrawButton(b);
  LoadCallback(this);
  // Comes after the cells and buttons so that the hue applies to both alike, and within the dirty
  // area, since pixels outside it were shifted by an earlier pass.
  AdjustHSL(Bitmap, dirty, this, Hue, 0, 0);
  // Emptied before the callback, so anything a handler invalidates is kept for the next Redraw.
  FDirty = EmptyDirty;
  if (OnChange) OnChange(this, dirty);
}

bool TNavBar::OverBitmap(int32_t x, int32_t y) const {
  return Bitmap && x >= 0 && x < Bitmap->Width && y >= 0 && y < Bitmap->Height;
}

namespace {
bool Over(const TNavObject& b, int32_t x, int32_t y) {
  return x >= b.Left && x < b.Left + b.Width && y >= b.Top && y < b.Top + b.Height;
}
}  // namespace

void TNavBar::MovePointer(uint8_t shift, int32_t x, int32_t y) {
  if (FPressed || OverBitmap(x, y)) {
    // With this bit set in shift, a move is ignored unless a press has started on the bar.
    if ((shift & 16) && !FPressed) return;
    FTracking = true;
    for (size_t i = 0; i < FButtons.size(); ++i) {
      TNavObject& b = FButtons[i];
      // Disabled buttons keep their state; giving them the normal one would bring them back to
      // life.
      if (b.State == nbsDisabled) continue;
      uint8_t state = nbsNormal;
      if (Over(b, x, y)) {
        if (!FPressed) state = nbsHover;
        else if (int32_t(i) == FPressedIndex) state = nbsPressed;
      }
      SetButtonState(b, state);
    }
    Redraw();
  } else if (FTracking) {
    // The pointer has left the bar, so hover is taken off. Repeated calls cost little:
    // SetButtonState marks nothing for an unchanged state and Redraw then returns early.
    for (TNavObject& b : FButtons)
      if (b.State != nbsDisabled) SetButtonState(b, nbsNormal);
    Redraw();
  }
}

void TNavBar::Mouse(int32_t button, uint8_t shift, int32_t x, int32_t y, uint8_t kind) {
  LVX_ASSERT(kind <= navMouseRelease, "Assertion failure");
  switch (kind) {
    case navMousePress: {
      if (!OverBitmap(x, y) || button != 1) return;
      FPressed = true;
      // A press on the bar beside the buttons leaves -1 here, so its release clicks nothing.
      FPressedIndex = -1;
      for (size_t i = 0; i < FButtons.size(); ++i) {
        TNavObject& b = FButtons[i];
        if (b.State == nbsDisabled) continue;
        if (Over(b, x, y)) {
          SetButtonState(b, nbsPressed);
          FPressedIndex = int32_t(i);
        } else {
          SetButtonState(b, nbsNormal);
        }
      }
      Redraw();
      break;
    }
    case navMouseMove:
      MovePointer(shift, x, y);
      break;
    case navMouseRelease: {
      if (!OverBitmap(x, y)) {
        if (!FTracking) return;
        FTracking = false;
      }
      if (button != 1) return;
      if (FPressed && FPressedIndex >= 0 && size_t(FPressedIndex) < FButtons.size() && OnClick) {
        const TNavObject& b = FButtons[size_t(FPressedIndex)];
        // A click needs press and release over the same button; sliding off before the release
        // cancels it.
        if (b.State != nbsDisabled && Over(b, x, y)) OnClick(this, FPressedIndex);
      }
      FPressed = false;
      FPressedIndex = -1;
      // Runs after the press is forgotten, so a button still under the pointer can go from pressed
      // to hover.
      MovePointer(shift, x, y);
      break;
    }
  }
}

void TNavBar::UpdateState(double) {
  if (!IsPlaying) return;
  const bool playing = IsPlaying(this);
  // The first call repaints regardless, since FLastPlaying starts as true without having been
  // asked for.
  if (FFirstUpdate || playing != FLastPlaying) {
    for (const TNavObject& b : FButtons)
      if (b.HasPlay) {
        Invalidate(b.Bounds());
        break;
      }
    Redraw();
  }
  FLastPlaying = playing;
  FFirstUpdate = false;
}
