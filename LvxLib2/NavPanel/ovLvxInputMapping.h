// Turns the main form's keys and mouse events into show actions by the project's [main]
// section: a fixed key table whose navigation keys the project can switch off, the actions of a
// left and a right click chosen by name, and the screensaver and exit-on-move modes, in which
// any key, a held button or a pointer move ends the show.
//   TInputMappingClass map(project);
//   if (TKeyMap* k = map.FindKeyAction(shift, VK_RIGHT, 1); k && k->Action.Kind) run(k->Action);
//   TLvxActionInfo a;  map.GetMouseAction(shift, x, y, 1, 2, a);   // a left release
// GUI thread only.
#pragma once

#include "LvxLib2/LvxViewer/ovLvxEngineTypes.h"
#include "LvxLib2/NavPanel/MouseMoveDetection.h"
#include "ZoDir/ovIniStorage.h"

// One binding of a key code; the rest of the code's chain hangs on Next.
class TKeyMap : public TCommonObject {
  LVX_CLASS(TKeyMap)
public:
  void Dispose() override;
  TOwned<TKeyMap> Next;
  uint8_t Mask = 0;       // modifier bits that count
  uint8_t Value = 0;      // what they must be
  uint8_t EventKind = 1;  // 1 key down
  TLvxActionInfo Action;
};

// Modifier bits of the shift byte that the key table looks at: Shift, Alt and Ctrl.
inline constexpr uint8_t KeyTableMask = 14;

// The action of a click setting's name ("Exit", "Next slide", "Prev. slide", "Help", "Pause",
// "Go to first"; exact case); any other name gives none.
TLvxActionInfo ActionFromName(const WideString& name);

class TInputMappingClass : public TCommonObject {
  LVX_CLASS(TInputMappingClass)
public:
  // project may be null: every option at its default.
  explicit TInputMappingClass(TIniStorage* project);
  void Dispose() override;

  // The binding of a key event (shift byte, key code, kind 1 key down), or null.
  TKeyMap* FindKeyAction(uint8_t shift, int32_t key, uint8_t kind);
  // kind 0 move, 1 press, 2 release, 3 double click; button 1 left, 4 right, 5 middle. The
  // action's kind is 0 when nothing is mapped.
  void GetMouseAction(uint8_t shift, int32_t x, int32_t y, int32_t button, int32_t kind, TLvxActionInfo& action);

  TLvxActionInfo LeftClick, RightClick;
  bool ScreenSaver = false;
  bool NavigationKeys = true;  // arrows, pages, space and the media keys do something
  TMouseMoveDetector* Detector() const { return FDetector.get(); }

private:
  void Add(int32_t key, uint8_t value, uint8_t kind, const TLvxActionInfo& action);
  TOwned<TKeyMap> FKeys[256];
  TOwned<TMouseMoveDetector> FDetector;
  TOwned<TKeyMap> FScreenSaverKey;
};
