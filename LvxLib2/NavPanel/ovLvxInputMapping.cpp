/*
 * Builds the key and mouse bindings once, in the constructor, and answers lookups from them
 * afterwards. Each key code has its own chain, searched from the newest binding to the oldest, and
 * the project's options decide which bindings go in. Screensaver mode goes round the table: one
 * shared Exit binding answers key lookups. The pointer detector is created only for the
 * screensaver and exit-on-move modes, so its absence is what turns the movement test off.
 */
#include "LvxLib2/NavPanel/ovLvxInputMapping.h"

#include "ZoDir/ovIniUtils.h"

void TKeyMap::Dispose() {
  // A long chain is unlinked one by one rather than by recursion.
  while (Next) {
    // The tail is moved out before Next is overwritten, so the node destroyed by the assignment
    // has no successor to recurse into.
    TOwned<TKeyMap> rest = std::move(Next->Next);
    Next = std::move(rest);
  }
  TCommonObject::Dispose();
}

TLvxActionInfo ActionFromName(const WideString& name) {
  TLvxActionInfo a;
  if (name == u"Exit") a.Kind = action_Exit;
  else if (name == u"Next slide") a.Kind = action_NextSlide;
  else if (name == u"Prev. slide") a.Kind = action_PrevSlide;
  else if (name == u"Help") a.Kind = action_Help;
  else if (name == u"Pause") a.Kind = action_Pause;
  else if (name == u"Go to first") a.Kind = action_GotoSlide;
  return a;
}

namespace {
TLvxActionInfo Act(uint8_t kind, int32_t value = 0) {
  TLvxActionInfo a;
  a.Kind = kind;
  a.Value = value;
  return a;
}
}  // namespace

TInputMappingClass::TInputMappingClass(TIniStorage* project) {
  TIniSection* main = project ? project->FindSection(u"main") : nullptr;
  auto text = [main](const char16_t* key) { return main ? main->ReadString(key, WideString()) : WideString(); };
  auto flag = [main](const char16_t* key, bool def) { return main ? IniReadBool(main, key, def) : def; };
  LeftClick = ActionFromName(text(u"opt_leftmouse"));
  RightClick = ActionFromName(text(u"opt_rightmouse"));
  ScreenSaver = flag(u"opt_ssaver", false);
  if (ScreenSaver) {
    FScreenSaverKey = MakeOwned<TKeyMap>();
    FScreenSaverKey->Action = Act(action_Exit);
  }
  if (ScreenSaver || flag(u"opt_exitonmove", false)) FDetector = MakeOwned<TMouseMoveDetector>();
  NavigationKeys = flag(u"opt_synchpermitcontrol", true);

  // Escape is bound outside the navigation test, so a project that switches the navigation keys
  // off can still be ended from the keyboard.
  Add(27, 0, 1, Act(action_Exit));
  if (NavigationKeys) {
    Add(32, 0, 1, Act(action_Pause));
    Add(19, 0, 1, Act(action_Pause));
    Add(80, 8, 1, Act(action_Pause));  // Ctrl+P
    Add(179, 0, 1, Act(action_Pause));
    Add(178, 0, 1, Act(action_Stop));
    for (int32_t key : {37, 33, 166, 177}) Add(key, 0, 1, Act(action_PrevSlide));
    for (int32_t key : {39, 34, 167, 176}) Add(key, 0, 1, Act(action_NextSlide));
    Add(36, 0, 1, Act(action_GotoSlide, 0));
    Add(35, 0, 1, Act(action_GotoSlide, main ? IniReadInteger(main, u"opt_slidescount", 0) : 0));
  }
  if (!flag(u"opt_lockf1", false)) Add(112, 0, 1, Act(action_Help));
}

void TInputMappingClass::Dispose() {
  for (TOwned<TKeyMap>& head : FKeys) head.reset();
  FDetector.reset();
  FScreenSaverKey.reset();
  TCommonObject::Dispose();
}

// The key indexes the table directly and must be 0 to 255. The masked bits must equal value
// exactly: P with shift 8 matches the Ctrl+P binding, while shift 10 leaves 10 after the mask and
// matches nothing.
void TInputMappingClass::Add(int32_t key, uint8_t value, uint8_t kind, const TLvxActionInfo& action) {
  auto map = MakeOwned<TKeyMap>();
  map->Mask = KeyTableMask;
  map->Value = value;
  map->EventKind = kind;
  map->Action = action;
  map->Next = std::move(FKeys[key]);
  FKeys[key] = std::move(map);
}

TKeyMap* TInputMappingClass::FindKeyAction(uint8_t shift, int32_t key, uint8_t kind) {
  if (ScreenSaver) return FScreenSaverKey.get();
  if (key < 0 || key >= 256) return nullptr;
  for (TKeyMap* m = FKeys[key].get(); m; m = m->Next.get())
    if (m->EventKind == kind && (shift & m->Mask) == m->Value) return m;
  return nullptr;
}

void TInputMappingClass::GetMouseAction(uint8_t shift, int32_t x, int32_t y, int32_t button, int32_t kind,
                                        TLvxActionInfo& action) {
  action = EmptyAction();
  if (ScreenSaver && shift != 0) {
    action.Kind = action_Exit;
    return;
  }
  // The detector sees events of any kind, not only moves, and its verdict comes before the click
  // actions.
  if (FDetector && FDetector->Move(x, y)) {
    action.Kind = action_Exit;
    return;
  }
  if (kind == 2) {
    if (button == 1) action = LeftClick;
    else if (button == 4) action = RightClick;
  }
}
