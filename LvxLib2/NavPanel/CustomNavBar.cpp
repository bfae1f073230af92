/*
 * Holds what navigation bars share: the factory hook, ownership of the picture, the button list
 * and the skin-list splitter.
 */
#include "LvxLib2/NavPanel/CustomNavBar.h"

#include "ZoDir/Win32/oxSysUtils.h"

TNavBarFactory NavBarFactoryHook = nullptr;

void TCustomNavBar::Dispose() {
  FreeAndNil(Bitmap);
  TCommonObject::Dispose();
}

void TCustomNavBar::SetActions(const int32_t* list, int32_t count) {
  // A null list or a count below 1 empties the button list.
  Actions.assign(list, list + (list && count > 0 ? count : 0));
}

std::vector<WideString> SplitSkinList(const WideString& text) {
  std::vector<WideString> pieces;
  WideString piece;
  bool quoted = false;
  for (char16_t c : text) {
    if (c == u'"') quoted = !quoted;
    if (c == u',' && !quoted) {
      pieces.push_back(Trim(piece));
      piece.clear();
    } else {
      piece += c;
    }
  }
  // The last piece is added even when empty, so an empty text gives one empty piece.
  pieces.push_back(Trim(piece));
  return pieces;
}
