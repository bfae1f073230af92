// The GUI thread's handle on the show engine: it makes the engine (and the form's controller
// allocator) on the first opening, turns the form's requests into engine events with request
// tickets, and passes the engine's events (first frame, position, action, image) to the
// form's handlers. Position reports of an older request are dropped on delivery.
//   TOwned<TLvxShowViewer> v = MakeOwned<TLvxShowViewer>(form);
//   v->OnShowPosition = [](TLvxShowViewer*, int32_t ms, bool ended) { ... };
//   v->OpenShow(accessor, document, 0);   // copies both; the engine gets its own
//   v->SetPauseMode(false);
//   v->SetPosition(4000);
#pragma once

#include "LvxLib2/LvxViewer/ovLvxControllerAllocator.h"
#include "LvxLib2/LvxViewer/ovLvxEngine.h"

#include <functional>

class TLvxShowViewer : public TCommonObject {
  LVX_CLASS(TLvxShowViewer)
public:
  // The form must be given.
  explicit TLvxShowViewer(TOvForm* form);
  // Frees the engine (stopping its thread), then the allocator.
  void Dispose() override;
  // Called with the engine's copy of the document before every opening.
  virtual void BeforeOpen(TIniStorage*) {}

  // The engine gets copies of accessor and document.
  void OpenShow(TFileAccessor* accessor, TIniStorage* document, int32_t startMs);
  // Ignored when negative.
  void SetPosition(int32_t ms);
  void SetPauseMode(bool paused);
  void SetPositionAndMode(int32_t ms, bool paused);
  void MouseEvent(uint8_t shift, int32_t x, int32_t y, int32_t button, uint8_t action);
  void MouseAction(uint8_t shift, int32_t x, int32_t y, int32_t button, uint8_t action, const TLvxActionInfo& info);
  void ShowHelp();
  void CloseDialog();
  void CaptureImage();
  void SetActionsEnabled(bool enabled);

  // From the engine, on the GUI thread.
  void OnFirstFrame(TCustomLvxEngine* engine);
  void OnPosition(TCustomLvxEngine* engine, int32_t position, int32_t duration, bool ended);
  void OnEngineEvent(TCustomLvxEngine* engine, TLvxEventData* data);

  TOvForm* Form() const { return FForm; }
  TControllerAllocator* Allocator() const { return FAllocator; }
  TLvxEngine* Engine() const { return FEngine; }
  bool Paused() const { return FPaused; }
  int32_t Position() const { return FPosition; }
  int32_t Duration() const { return FDuration; }
  bool ActionsEnabled() const { return FActionsEnabled; }

  std::function<void(TLvxShowViewer*, int32_t position)> OnPositionListener;
  std::function<void(TLvxShowViewer*, int32_t position, bool ended)> OnShowPosition;
  std::function<void(TLvxShowViewer*, const TLvxActionInfo& action)> OnAction;
  std::function<void(TLvxShowViewer*, TImage* image)> OnImage;
  // Both drawers failed: the show can never be drawn (called once, on the GUI thread).
  std::function<void(TLvxShowViewer*)> OnDrawFailed;

private:
  void CreateEngine();
  bool EngineRuns() const { return FEngine && FEngine->IsRunning(); }

  TOvForm* FForm;
  TControllerAllocator* FAllocator = nullptr;  // owned
  TLvxEngine* FEngine = nullptr;               // owned
  bool FPaused = true;
  int32_t FPosition = 0;
  int32_t FDuration = 0;
  bool FActionsEnabled = false;
};
