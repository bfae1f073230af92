// The show engine: a worker thread that owns the opened show, the slide loader, the music
// sequencer, the overlay and the frame drawing. The GUI thread talks to it only through its
// queue (openings and seeks carry a request ticket; a pending request waits for the next pass)
// and hears back through the engine events (first frame, position, action, image).
//   TOwned<TLvxEngine> e = MakeOwned<TLvxEngine>(true, allocator->AllocProc(), allocator);
//   e->OpenShow(accessor.release(), document.release(), true, true, 0);   // GUI thread, first
//   e->Start();
//   e->Queue()->Post(event_SetMode, new TModeData(false));
// Each pass reads the draw controller's state, runs the show clock on the music clock, stops
// at pause barriers and loops at loop barriers, draws the frame and reports the position.
#pragma once

#include "LvxLib2/LvxClasses/LvxRootItem.h"
#include "LvxLib2/NavPanel/LvxThirdSlide3.h"
#include "LvxLib2/LvxViewer/ovFrameInterpolation.h"
#include "LvxLib2/LvxViewer/ovLvxEngineUtils.h"
#include "LvxLib2/LvxViewer/ovLvxMusicPlayer2.h"
#include "LvxLib2/LvxViewer/ovLvxSlideLoader2.h"

#include <array>
#include <atomic>
#include <functional>
#include <mutex>

// Ids on the engine's own queue.
enum : int32_t {
  event_Mouse = 11,
  event_Capture = 13,
  event_CloseDialog = 15,
  event_Help = 16,
  event_SlidesSynched = 101,
  event_OpenShow = 102,
  event_SetMode = 103,
};

// Kinds of the events to the GUI.
enum : int32_t {
  event_FirstFrame = engev_FirstFrame,
  event_Position = engev_Position,
  event_Action = engev_Action,
  event_Image = engev_Capture,
};

// An opening (with a document) or a seek (without). Owns accessor and document.
class TOpenParams : public TCommonObject {
  LVX_CLASS(TOpenParams)
public:
  TOpenParams() = default;
  TOpenParams(int32_t ticket, TFileAccessor* accessor, TIniStorage* document, int32_t position)
      : Ticket(ticket), Accessor(accessor), Document(document), Position(position) {}
  void Dispose() override;
  // Copies everything into the other request (freeing what it owned) and clears this one's
  // accessor and document.
  void MoveTo(TOpenParams* other);
  TOpenParams* Clone();

  bool Paused = false;
  int32_t Ticket = 0;
  TFileAccessor* Accessor = nullptr;
  TIniStorage* Document = nullptr;
  int32_t Position = 0;
};

class TModeData : public TCommonObject {
  LVX_CLASS(TModeData)
public:
  explicit TModeData(bool paused) : Paused(paused) {}
  bool Paused;
};

class TEngineMouseData : public TCommonObject {
  LVX_CLASS(TEngineMouseData)
public:
  uint8_t Shift = 0;
  int32_t X = 0, Y = 0;
  int32_t Button = 0;
  uint8_t Action = 0;  // 0 move, 1 press, 2 release, 3 double click
  TLvxActionInfo ActionInfo;
};

class TStrValue : public TCommonObject {
  LVX_CLASS(TStrValue)
public:
  explicit TStrValue(const WideString& text) : Text(text) {}
  WideString Text;
};

// The next barrier and the next run-application action.
struct TNextEvents {
  static constexpr int32_t NoIndex = 2147483646;
  static constexpr double NoTime = 3.4e38;
  bool BarrierFound = false;
  int32_t BarrierIndex = NoIndex;
  double BarrierTime = NoTime;
  double LoopLength = 0;
  int32_t RunAppIndex = NoIndex;
  double RunAppTime = NoTime;
  WideString RunAppText;
};

// 0 full screen ([main] "opt_scr_full" 1), else 1 for a framed window and 2 for one without a
// border.
int32_t DrawModeOfLoader(TLvxSlideLoader* loader);
// The command-line switch cover.
bool IsCoverMode();

class TLvxEngine : public TCustomLvxEngine {
  LVX_CLASS(TLvxEngine)
public:
  static constexpr int32_t CacheSize = 3;

  TLvxEngine(bool paused, TControllerAllocProc allocator, void* userData);
  void Dispose() override;

  void OnStart() override;
  void OnStop() override;
  void EventFilter(TThreadEventList* queue, int32_t id, bool& handled, TCommonObject* data) override;
  // Terminates and waits, then frees loader and music player.
  void Stop() override;

  // The first opening on the GUI thread before the thread starts, later ones on the engine
  // thread. The document must be given.
  void OpenShow(TFileAccessor* accessor, TIniStorage* document, bool ownsAccessor, bool ownsDocument,
                int32_t position);
  void OpenFromPosition(TLvxSource* source, bool reopen, double position);
  void StopLoader(bool freeLoader, bool freePlayer);
  void HandleEvent(TThreadEventList* queue, int32_t id, TCommonObject* data);
  void ProcessAsyncOpen();
  bool HitTest(const TEngineMouseData& pointer);
  bool ExecuteAction(const TLvxActionInfo& action);
  // A frame without the navigation bar, or null.
  TImage* CaptureFrame(TDrawContainer* const* slides, int32_t count);
  bool IsDialogOpen();

  // One pass of the thread.
  void MainLoop() override;
  double GetCurrentTime();
  void SetActive(bool run);
  bool IsCacheReady();
  bool IsFrameReady();
  bool IsMusicReady();
  bool CheckShowEnd();
  void FindNextAction(TNextEvents& next, double from);
  void FindNextBarrier(TNextEvents& next, double from);
  bool DrawFrame(TDrawContainer* const* slides, int32_t count, TDrawItem* overlay, bool force);

  // Overlay callbacks.
  void SetVolume(float volume);
  void SeekAction(double ms);
  bool IsPlaying() { return !FPaused; }
  // The slide cache's callback on the loader thread.
  void OnSlidePreload(TDrawContainer* container);

  // Thread-safe.
  void SetActionsEnabled(bool enabled) { FActionsEnabled = enabled; }
  bool ActionsEnabled() const { return FActionsEnabled; }
  // The GUI thread lets the show go on past the pause barrier it stands at.
  void ClearBarrierStop() { FBarrierStop = false; }

  TLvxSource* Source() const { return FSource; }
  TLvxSlideLoader* Loader() const { return FLoader; }
  TLvxMusicPlayer* MusicPlayer() const { return FMusicPlayer; }
  TThirdSlide* Overlay() const { return FOverlay; }
  TLvxDrawController* DrawController() const { return FDrawController; }
  TRootItem* RootItem() const { return FRootItem; }
  bool Playing() const { return FPlaying; }
  bool Paused() const { return FPaused; }
  bool BarrierStop() const { return FBarrierStop; }
  bool EndReported() const { return FEndReported; }
  int32_t Ticket() const { return FTicket; }
  double Position() const { return FPosition; }
  const TNextEvents& NextEvents() const { return FNext; }
  int32_t LiveCount() const { return FLiveCount; }
  TDrawContainer* LiveSlide(int32_t i) const { return i >= 0 && i < FLiveCount ? FLive[size_t(i)] : nullptr; }
  // What the pointer is over, as the last pointer event found it (read on the GUI thread).
  bool OverClickable() const { return FOverClickable; }
  WideString PointerClass() const {
    std::lock_guard<std::mutex> g(FPointerLock);
    return FPointerClass;
  }

  // Watches the passes: called at the end of each pass on the engine thread.
  std::function<void(TLvxEngine* engine)> OnPass;

private:
  TDeviceDrawer* Drawer() const { return FDrawController ? FDrawController->Drawer() : nullptr; }
  TTiming* Clock() const { return FLoader ? FLoader->Timing() : nullptr; }
  void SetLiveSlides(TDrawContainer* const* slides, int32_t count);
  void ClearLiveSlides();
  void ResetToPosition(double position);

  TLvxSource* FSource = nullptr;
  bool FSourceOwned = false;
  bool FPaused;
  TFrameInterpolator* FInterpolator;  // owned
  int32_t FTicket = 0;
  TOpenParams* FPending = nullptr;     // owned
  TOpenParams* FInProgress = nullptr;  // owned while carried out
  TLvxDrawController* FDrawController = nullptr;  // owned
  TRootItem* FRootItem = nullptr;                 // owned
  std::atomic<bool> FPlaying{false};  // also read by the loader thread (preloads) and the GUI
  double FPosition = 0;
  TLvxMusicPlayer* FMusicPlayer = nullptr;  // owned
  TThirdSlide* FOverlay = nullptr;          // owned
  TLvxSlideLoader* FLoader = nullptr;       // owned
  std::array<TDrawContainer*, 3> FLive{};   // the cache's
  int32_t FLiveCount = 0;
  bool FFirstFramePosted = false;
  int32_t FLastReported = -2147483647;
  TEngineMouseData FPointer;
  TNextEvents FNext;
  std::atomic<bool> FBarrierStop{false};
  bool FEndReported = false;
  std::atomic<float> FVolume{1.0f};
  uint32_t FLastPassTick = 0;
  std::atomic<bool> FActionsEnabled{false};
  std::atomic<bool> FOverClickable{false};
  mutable std::mutex FPointerLock;
  WideString FPointerClass;
};
