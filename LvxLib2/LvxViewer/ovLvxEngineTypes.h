// The vocabularies that travel between the show model, the engine and the drawers: the
// transition descriptor of a slide (TLvxFilter with its parameter record) and the action record
// of a click, a key or a button (TLvxActionInfo), parsed from the project's action words.
//   TLvxActionInfo a;
//   ParseAction(u"GotoSlide(12)", a);          // kind action_GotoSlide, value 12, text "12"
//   ParseAction(u"openwebsite(\"x.org\")", a);  // kind action_OpenWebsite, text "x.org"
#pragma once

#include "LvxLib2/3DEngine/ovDrawManager2.h"
#include "ZoDir/ovIniUtils.h"

// The effect parameter record of a transition (handed unchanged to the effect factories).
struct TTransitionParams {
  float Smoothline = 0;
  float BroomOffset = 0;
  float RollDiameter = 0;
  bool RollVariants = false;
  bool RollUseBackColor = false;
  TColorRGB RollBackColor;
  bool Roll3D = false;
  float RollCurving = 0;
  bool FlipCenter = false;
  float FlipCurving = 0;
  bool FlipSmooth = false;
  float SwapDepth = 0;
  float SwapWidth = 0;
  float SwapMaxAngle = 0;  // degrees
  int32_t CenterX = 0;     // percent
  int32_t CenterY = 0;
  int32_t MosaicDX = 0;
  int32_t MosaicDY = 0;
  int32_t MosaicSC = 0;
  int32_t Seed = 0;
};

// The transition into one slide.
class TLvxFilter : public TFilterParams {
  LVX_CLASS(TLvxFilter)
public:
  void Dispose() override;
  int32_t EffectClass = 0;  // 0 or less: no transition
  int32_t Variant = 0;      // 1 to 16
  double Duration = 0;      // ms
  double Time = 0;          // ms since the start of the slide
  TTransitionParams Params;
  // Made by the drawer on first use; the filter owns it.
  TOwned<TCommonObject> Effect;
};

// The variant of a letter: "1".."8" give 1..8, "A".."H" and "a".."h" give 9..16, others 1.
int32_t VariantOfLetter(char16_t letter);

// Action kinds.
enum : uint8_t {
  action_None = 0,
  action_Exit = 1,
  action_PrevSlide = 2,
  action_NextSlide = 3,
  action_Help = 4,
  action_Pause = 5,
  action_Print = 6,
  action_GotoSlide = 7,
  action_OpenWebsite = 8,
  action_WriteEmail = 9,
  action_RunApp = 10,
  action_RunAppAndExit = 11,
  action_RunPresentation = 12,
  action_Stop = 13,
  action_RunPresentationAndReturn = 14,
  action_OpenDialog = 15,
  action_CloseDialog = 16,
  action_SaveSlide = 17,
  action_ChangePrinter = 18,
  action_SetPosition = 19,
  action_OverNavBar = 20,
};

struct TLvxActionInfo {
  uint8_t Kind = action_None;
  int32_t Value = 0;
  WideString Text;
  friend bool operator==(const TLvxActionInfo&, const TLvxActionInfo&) = default;
};

// Kind 0, value 0, empty text.
const TLvxActionInfo& EmptyAction();
void MakeActionInfo(uint8_t kind, int32_t value, const WideString& text, TLvxActionInfo& action);
// The word number (0 for no word) and the argument as written. An argument shorter than its
// quotes and bracket is empty.
void ParseActionWord(const WideString& text, int32_t& word, WideString& argument);
void ParseAction(const WideString& text, TLvxActionInfo& action);

// Adds an offset (ms) to a time in place.
inline void ShiftTime(double& time, double offset) { time += offset; }
