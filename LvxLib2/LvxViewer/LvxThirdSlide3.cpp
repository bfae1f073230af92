/*
 * Makes the show's overlay and answers the pointer and dialog calls the engine sends it.
 * CreateThirdSlide copies area, duration and volume and moves the four callbacks into the new
 * object, which the caller then owns.
 */
#include "LvxLib2/LvxViewer/LvxThirdSlide3.h"

#include "ZoDir/Win32/oxExceptions.h"

void TThirdSlide::OpenDialog(TLvxSlide* dialog) {
  if (dialog) FreeObject(dialog);
}

void TThirdSlide::MouseEvent(uint8_t, int32_t, int32_t, int32_t, uint8_t, TLvxActionInfo& action, TLvxObject*& hit,
                             bool& handled) {
  // All three outputs are written on each call, so the caller does not read an action or hit left
  // from before.
  action = EmptyAction();
  hit = nullptr;
  handled = false;
}

TOwned<TThirdSlide> CreateThirdSlide(TFileAccessor* accessor, TIniStorage*, const RECT& area, double duration,
                                     float volume, TThirdSlide::TRepaintRequest repaint, TThirdSlide::TIsPlaying isPlaying,
                                     TThirdSlide::TSeek seek, TThirdSlide::TSetVolume setVolume) {
  if (!accessor) AssertFailed("Assertion failure", ModulePathOf(__FILE__), 177);
  TOwned<TThirdSlide> overlay = MakeOwned<TThirdSlide>();
  overlay->Area = area;
  overlay->Duration = duration;
  overlay->Volume = volume;
  overlay->RepaintRequest = std::move(repaint);
  overlay->IsPlaying = std::move(isPlaying);
  overlay->Seek = std::move(seek);
  overlay->SetVolume = std::move(setVolume);
  return overlay;
}
