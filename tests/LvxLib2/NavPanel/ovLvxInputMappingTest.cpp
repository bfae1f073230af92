/*
 * Checks how settings in the [main] section of an ini project turn into key and mouse bindings. A
 * test builds a project from ini text, constructs a map from it, sends key or mouse events and
 * compares the action kind and value that come back. The mouse tests pass one result variable
 * through a chain of calls, and movement is judged against an earlier position, so the order of
 * the GetMouseAction calls matters.
 */
#include "LvxLib2/NavPanel/ovLvxInputMapping.h"

#include "fixtures/NavSkins.h"

#include <gtest/gtest.h>

namespace {

TOwned<TIniFile> Project(const std::string& main) { return navskins::Skin("[main]\r\n" + main); }

// Bits of the shift argument, combined with |. In the key cases below Shift and Ctrl must match
// the binding exactly, so Ctrl+P is found but Ctrl+Shift+P is not, while kWin and kLeftHeld are
// ignored.
constexpr uint8_t kWin = 1, kShift = 2, kCtrl = 8, kLeftHeld = 16;

// The action kind and value a key down finds, (0, -1) when no binding matches.
std::pair<uint8_t, int32_t> Key(TInputMappingClass& map, uint8_t shift, int32_t key, uint8_t kind = 1) {
  TKeyMap* m = map.FindKeyAction(shift, key, kind);
  return m ? std::pair<uint8_t, int32_t>{m->Action.Kind, m->Action.Value} : std::pair<uint8_t, int32_t>{0, -1};
}

TEST(InputMapping, KeyTable) {
  // Rows with an empty keys string check the defaults. Kind 0 with value -1 expects no binding,
  // because that is the pair Key returns for a null result.
  struct Case { const char* keys; uint8_t shift; int32_t key; uint8_t kind; int32_t value; } cases[] = {
      {"", 0, 27, action_Exit, 0},
      {"", 0, 32, action_Pause, 0},
      {"", 0, 19, action_Pause, 0},
      {"", kCtrl, 80, action_Pause, 0},
      {"", 0, 80, 0, -1},                // P alone
      {"", kCtrl | kShift, 80, 0, -1},   // Ctrl+Shift+P
      {"", 0, 179, action_Pause, 0},
      {"", 0, 178, action_Stop, 0},
      {"", 0, 37, action_PrevSlide, 0},
      {"", 0, 33, action_PrevSlide, 0},
      {"", 0, 166, action_PrevSlide, 0},
      {"", 0, 177, action_PrevSlide, 0},
      {"", 0, 39, action_NextSlide, 0},
      {"", 0, 34, action_NextSlide, 0},
      {"", 0, 167, action_NextSlide, 0},
      {"", 0, 176, action_NextSlide, 0},
      {"", kShift, 39, 0, -1},                  // Shift+Right
      {"", kCtrl, 32, 0, -1},                   // Ctrl+Space
      {"", kWin, 39, action_NextSlide, 0},      // the Windows key does not count
      {"", kLeftHeld, 39, action_NextSlide, 0}, // nor a held button
      {"", 0, 36, action_GotoSlide, 0},
      {"", 0, 35, action_GotoSlide, 0},         // End without a slide count is Home
      {"opt_slidescount=12\r\n", 0, 35, action_GotoSlide, 12},
      {"", 0, 112, action_Help, 0},
      {"opt_lockf1=1\r\n", 0, 112, 0, -1},
      {"", 0, 65, 0, -1},
      {"", 0, 256, 0, -1},
      {"", 0, -1, 0, -1},
      // Without navigation keys only Esc and F1 are bound.
      {"opt_synchpermitcontrol=0\r\n", 0, 27, action_Exit, 0},
      {"opt_synchpermitcontrol=0\r\n", 0, 112, action_Help, 0},
      {"opt_synchpermitcontrol=0\r\n", 0, 39, 0, -1},
      {"opt_synchpermitcontrol=0\r\n", 0, 32, 0, -1},
      {"opt_synchpermitcontrol=0\r\n", 0, 179, 0, -1},
      {"opt_synchpermitcontrol=0\r\nopt_lockf1=1\r\n", 0, 112, 0, -1},
  };
  for (const auto& c : cases) {
    // A new map for each row keeps settings from carrying over. The project is declared first, so
    // it is destroyed after the map built from it.
    TOwned<TIniFile> project = Project(c.keys);
    TInputMappingClass map(project.get());
    EXPECT_EQ(Key(map, c.shift, c.key), (std::pair<uint8_t, int32_t>{c.kind, c.value}))
        << c.keys << " shift " << int(c.shift) << " key " << c.key;
    // The same key with kind 0 must find nothing even in the rows where the key down is bound.
    // Only the kind is compared, since 0 already means no match.
    EXPECT_EQ(Key(map, c.shift, c.key, 0).first, 0) << "key up " << c.key;
  }
  TOwned<TIniFile> off = Project("opt_synchpermitcontrol=0\r\n");
  EXPECT_FALSE(TInputMappingClass(off.get()).NavigationKeys);
  // A null project is accepted and leaves the navigation keys on, the same as a project without
  // the setting.
  EXPECT_TRUE(TInputMappingClass(nullptr).NavigationKeys);
}

TEST(InputMapping, ClickNamesAreExactAndActOnTheRelease) {
  struct Case { const char* name; uint8_t kind; } cases[] = {
      {"Exit", action_Exit},      {"Next slide", action_NextSlide}, {"Prev. slide", action_PrevSlide},
      {"Help", action_Help},      {"Pause", action_Pause},          {"Go to first", action_GotoSlide},
      {"next slide", 0},          {"", 0},                          {"Next Slide", 0},
  };
  for (const auto& c : cases) {
    // Both settings get the same name, so one expected kind serves for button 1 and button 4 in
    // each row.
    TOwned<TIniFile> project = Project(std::string("opt_leftmouse=") + c.name + "\r\nopt_rightmouse=" + c.name + "\r\n");
    TInputMappingClass map(project.get());
    TLvxActionInfo a;
    map.GetMouseAction(0, 10, 10, 1, 1, a);  // the press
    EXPECT_EQ(a.Kind, 0) << c.name;
    map.GetMouseAction(0, 10, 10, 1, 2, a);
    EXPECT_EQ(a.Kind, c.kind) << c.name;
    EXPECT_EQ(a.Value, 0);
    map.GetMouseAction(0, 10, 10, 4, 2, a);
    EXPECT_EQ(a.Kind, c.kind) << c.name;
    // The call before left c.kind in a, so reading 0 afterwards shows that a call without a match
    // clears the result itself.
    map.GetMouseAction(0, 10, 10, 5, 2, a);
    EXPECT_EQ(a.Kind, 0) << c.name;
    map.GetMouseAction(0, 500, 500, 0, 0, a);  // moves end nothing without the modes
    EXPECT_EQ(a.Kind, 0);
    EXPECT_EQ(map.Detector(), nullptr);
  }
}

TEST(InputMapping, ScreensaverAndExitOnMoveEndTheShow) {
  TOwned<TIniFile> saver = Project("opt_ssaver=1\r\nopt_leftmouse=Next slide\r\n");
  TInputMappingClass map(saver.get());
  // The keys include an unbound one (65) and values past a byte (256, 100000), and Shift is held,
  // which would stop key 39 from matching in the normal table. Key up counts as well.
  for (int32_t key : {0, 39, 65, 255, 256, 100000})
    for (uint8_t kind : {0, 1, 2}) {
      TKeyMap* m = map.FindKeyAction(kShift, key, kind);
      ASSERT_NE(m, nullptr) << key;
      EXPECT_EQ(m->Action.Kind, action_Exit);
    }
  TLvxActionInfo a;
  map.GetMouseAction(0, 100, 100, 0, 0, a);  // the first position
  EXPECT_EQ(a.Kind, 0);
  map.GetMouseAction(0, 103, 102, 0, 0, a);  // 5 pixels
  EXPECT_EQ(a.Kind, 0);
  // Distances add up over both axes and run from the first position: 3 + 3 = 6 from (100, 100).
  // From the previous call it would be only 1, and no exit would follow.
  map.GetMouseAction(0, 103, 103, 0, 0, a);  // 6
  EXPECT_EQ(a.Kind, action_Exit);
  map.GetMouseAction(kLeftHeld, 103, 103, 1, 1, a);  // a button held, no move
  EXPECT_EQ(a.Kind, action_Exit);
  map.GetMouseAction(0, 103, 103, 1, 2, a);  // a release without a move still clicks
  EXPECT_EQ(a.Kind, action_NextSlide);

  TOwned<TIniFile> move = Project("opt_exitonmove=1\r\n");
  TInputMappingClass onMove(move.get());
  EXPECT_FALSE(onMove.ScreenSaver);
  EXPECT_EQ(Key(onMove, 0, 39).first, action_NextSlide);  // keys as usual
  onMove.GetMouseAction(kLeftHeld, 10, 10, 0, 0, a);
  EXPECT_EQ(a.Kind, 0);  // a held button alone is no move
  // The earlier call with the button held still set the starting point: 16 - 10 = 6 pixels reaches
  // the same threshold as in the screen saver mode.
  onMove.GetMouseAction(0, 16, 10, 0, 0, a);
  EXPECT_EQ(a.Kind, action_Exit);
}

}  // namespace
