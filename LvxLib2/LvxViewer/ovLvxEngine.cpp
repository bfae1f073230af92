/*
 * Runs a slide show on an engine thread: it opens sources, moves the clock with the music, draws
 * frames and reports position, end and actions as events. HandleEvent parks opens and seeks in
 * FPending until MainLoop lets ProcessAsyncOpen carry them out. A loader then hands over up to
 * three live slides, which FLive points to without owning. On each pass MainLoop decides whether
 * all is ready to run, and SetActive starts or stops music and clock together. Slide resources are
 * attached, released and freed under the drawer lock, since the GUI thread may change the drawer.
 */
#include "LvxLib2/LvxViewer/ovLvxEngine.h"

#include "LvxLib2/Win32/oxLoadCallBack.h"
#include "Platform/User/UserWindows.h"
#include "Platform/Win32/Win32Kernel.h"
#include "ZoDir/Win32/oxCommandLine.h"
#include "ZoDir/Win32/oxExceptions.h"
#include "ZoDir/Win32/oxTime.h"
#include "ZoDir/ovLog.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>

namespace {

void Trace(const WideString& text) {
  if (TraceLog) TraceLog->Add(text);
}
void TraceBool(const WideString& prefix, bool value) {
  if (TraceLog) TraceLog->AddBool(prefix, value, WideString());
}
void TraceFloat(const WideString& prefix, double value) {
  if (TraceLog) TraceLog->AddFloat(prefix, value, WideString());
}
void TraceInt(const WideString& prefix, int64_t value) {
  if (TraceLog) TraceLog->AddInt(prefix, value, WideString());
}

WideString Decimal(int64_t v) {
  const std::string s = std::to_string(v);
  return WideString(s.begin(), s.end());
}

WideString Latin(const char* text) {
  WideString w;
  // The cast through uint8_t keeps bytes from 0x80 up from sign-extending: 0xE9 becomes 0x00E9,
  // not 0xFFE9.
  for (const char* p = text; *p; ++p) w.push_back(char16_t(uint8_t(*p)));
  return w;
}

// Halves to the even neighbour.
int32_t RoundMs(double x) { return int32_t(std::nearbyint(x)); }

// Cuts towards zero and saturates, because converting a double outside the int32_t range is
// undefined. The negated comparison also sends NaN to the lower limit; 3e9 gives 2147483647 and
// -1.9 gives -1.
int32_t TruncMs(double x) {
  if (!(x > -2147483648.0)) return -2147483647 - 1;
  if (x >= 2147483647.0) return 2147483647;
  return int32_t(x);
}

// Frees a request's accessor and document.
void FreeRequestData(TOpenParams* p) {
  // Each pointer is nulled as its object goes, so calling this again on the same request frees
  // nothing twice.
  if (p->Accessor) FreeObject(std::exchange(p->Accessor, nullptr));
  if (p->Document) FreeObject(std::exchange(p->Document, nullptr));
}

}  // namespace

// ---- requests ----------------------------------------------------------------------------------

void TOpenParams::Dispose() {
  FreeRequestData(this);
  TCommonObject::Dispose();
}

// Hands the accessor and document over instead of sharing them; what other held before is freed
// first. Without the self check the data would be freed before it was moved.
void TOpenParams::MoveTo(TOpenParams* other) {
  if (other == this) return;
  FreeRequestData(other);
  other->Paused = Paused;
  other->Ticket = Ticket;
  other->Position = Position;
  other->Accessor = std::exchange(Accessor, nullptr);
  other->Document = std::exchange(Document, nullptr);
}

// Not a true copy: the new request takes the accessor and document and this one is left with
// nulls. HandleEvent relies on that, so disposing the event's data does not take the parked show
// with it.
TOpenParams* TOpenParams::Clone() {
  auto* p = new TOpenParams;
  MoveTo(p);
  return p;
}

// WindowMode 1 gives 0 whatever Framed says; otherwise a framed loader gives 1 and an unframed one
// 2.
int32_t DrawModeOfLoader(TLvxSlideLoader* loader) {
  if (loader->WindowMode == 1) return 0;
  return loader->Framed ? 1 : 2;
}

bool IsCoverMode() { return CommandLineSwitches && CommandLineSwitches->Exists(u"cover"); }

// ---- the engine object -------------------------------------------------------------------------

TLvxEngine::TLvxEngine(bool paused, TControllerAllocProc allocator, void* userData)
    : TCustomLvxEngine(Application), FPaused(paused), FInterpolator(new TFrameInterpolator) {
  FDrawController = new TLvxDrawController(std::move(allocator), userData);
  FRootItem = new TRootItem(true);
}

// Stop comes first because it ends the thread and frees the loader, player and overlay, which were
// made from FSource; only then may an owned source go. The draw controller must last that long
// too, since StopLoader takes its drawer lock.
void TLvxEngine::Dispose() {
  Stop();
  if (FPending) FreeObject(std::exchange(FPending, nullptr));
  TCustomLvxEngine::Dispose();
  if (FSourceOwned && FSource) FreeObject(FSource);
  FSource = nullptr;
  FreeObject(std::exchange(FRootItem, nullptr));
  FreeObject(std::exchange(FDrawController, nullptr));
  FreeObject(std::exchange(FInterpolator, nullptr));
}

void TLvxEngine::OnStart() { BeginTimerPeriod(1); }

void TLvxEngine::OnStop() {
  EndTimerPeriod(1);
  TCustomLvxEngine::OnStop();
}

// Marks every event as handled; an id that HandleEvent does not know ends in its assertion.
void TLvxEngine::EventFilter(TThreadEventList* queue, int32_t id, bool& handled, TCommonObject* data) {
  handled = true;
  HandleEvent(queue, id, data);
}

void TLvxEngine::Stop() {
  if (IsRunning() && GetCurrentThreadId() == GuiThreadId()) {
    // The engine may be sending to the GUI thread right now (the allocator of an opening):
    // the GUI thread keeps answering sends while it waits.
    Terminate();
    while (!WaitDeliveringSentMessages([this] { return !IsRunning(); }, 5)) {
    }
    WaitInfinite();
  } else if (IsRunning()) {
    TCustomLvxEngine::Stop();
  } else {
    Terminate();
  }
  // The load-yield mode is process-wide: it goes back with the engine.
  if (FPlaying) {
    FPlaying = false;
    SetLoadCallbackMode(0);
  }
  StopLoader(true, true);
}

// ---- events ------------------------------------------------------------------------------------

void TLvxEngine::HandleEvent(TThreadEventList*, int32_t id, TCommonObject* data) {
  switch (id) {
    case event_Mouse: {
      auto* m = dynamic_cast<TEngineMouseData*>(data);
      if (!m) return;
      // Button and Action are cleared in the remembered pointer, so the hit test that DrawFrame
      // repeats does not replay a press or release.
      FPointer.Shift = m->Shift;
      FPointer.X = m->X;
      FPointer.Y = m->Y;
      FPointer.Button = 0;
      FPointer.Action = 0;
      // HitTest runs the action it finds by itself; the one carried by the event is the fallback
      // when nothing under the pointer gave any.
      if (!HitTest(*m) && m->ActionInfo.Kind != action_None) ExecuteAction(m->ActionInfo);
      return;
    }
    case event_Capture: {
      TImage* image = CaptureFrame(FLive.data(), FLiveCount);
      if (image) {
        Trace(u"********************* Image " + Decimal(image->Width()) + u", " + Decimal(image->Height()));
        PostEngineEvent(event_Image, {}, true, image);
      } else {
        Trace(u"********************* Image not Assigned");
      }
      return;
    }
    case event_CloseDialog:
      if (FOverlay) FOverlay->StartClosingDialog(-1);
      return;
    case event_Help:
      if (FOverlay && FLoader) FOverlay->OpenDialog(FLoader->Cache()->Producer()->CreateCustomDialog(u"help"));
      return;
    case event_SlidesSynched: {
      auto* d = dynamic_cast<TSlideData*>(data);
      if (!d) return;
      SetLiveSlides(d->Containers.data(), d->Count);
      WideString line = u">>>>>>>>>>>>> slide list synched : ";
      for (int32_t i = 0; i < FLiveCount; ++i)
        line += u"  " + Decimal(TruncMs(FLive[size_t(i)]->Info.Start)) + u"-" +
                Decimal(TruncMs(FLive[size_t(i)]->Info.EndPlusOut));
      Trace(line);
      return;
    }
    case event_OpenShow: {
      auto* p = dynamic_cast<TOpenParams*>(data);
      if (!p) return;
      // The wanted pause state survives a newer request: it comes from the parked request if there
      // is one, else from the engine, and p->Paused is not used. It is read here because the
      // parked request may be freed below.
      const bool paused = FPending ? FPending->Paused : FPaused;
      // A document means opening a show, which replaces whatever is parked. Without one the
      // request is a seek, and a parked open only gets its ticket and position changed: an open at
      // 0 followed by a seek to 5000 becomes one open at 5000.
      if (p->Document) {
        Trace(u"TLvxEngine: OpenShow Async");
        if (FPending) FreeObject(std::exchange(FPending, nullptr));
        FPending = p->Clone();
      } else {
        Trace(u"TLvxEngine: SetPosition Async");
        if (FPending) {
          FPending->Ticket = p->Ticket;
          FPending->Position = p->Position;
        } else {
          FPending = p->Clone();
        }
      }
      FPending->Paused = paused;
      TraceBool(u"TLvxEngine: Current Pause Status: ", FPaused);
      TraceBool(u"TLvxEngine: Async Pause Status: ", FPending->Paused);
      return;
    }
    case event_SetMode: {
      auto* m = dynamic_cast<TModeData*>(data);
      if (!m) return;
      // ProcessAsyncOpen copies the request's Paused into FPaused when it finishes, so a mode
      // change that arrives before then has to go into the request or it would be overwritten.
      TOpenParams* request = FPending ? FPending : FInProgress;
      if (request) {
        request->Paused = m->Paused;
        TraceBool(u"TLvxEngine: SetPauseEvent Async: ", m->Paused);
      } else {
        TraceBool(u"TLvxEngine: Before Pause Status: ", FPaused);
        FPaused = m->Paused;
        TraceBool(u"TLvxEngine: SetPauseEvent Direct: ", FPaused);
      }
      return;
    }
    default:
      AssertFailed("Assertion failure", ModulePathOf(__FILE__), __LINE__);
  }
}

void TLvxEngine::ProcessAsyncOpen() {
  if (!FPending) return;
  // FPending is emptied before the work starts, because StopLoader processes events while it waits
  // and a new request may arrive meanwhile; that one stays parked for the next pass.
  FInProgress = std::exchange(FPending, nullptr);
  Trace(u"TLvxEngine: Begin ProcessAsyncOpen");
  TOpenParams* request = FInProgress;
  try {
    if (request->Document) {
      Trace(u"TLvxEngine: Process AsyncEvent Open");
      // Ownership passes to OpenShow, which frees both if the source cannot be made, so the
      // request must no longer hold them when it is freed below.
      TFileAccessor* accessor = std::exchange(request->Accessor, nullptr);
      TIniStorage* document = std::exchange(request->Document, nullptr);
      OpenShow(accessor, document, true, true, request->Position);
    } else {
      Trace(u"TLvxEngine: Process AsyncEvent SetPosition");
      SetActive(false);
      ResetToPosition(request->Position);
      // A seek may replay the end: it is reported again.
      FEndReported = false;
    }
  } catch (const std::exception& e) {
    Trace(u"TLvxEngine: ProcessAsyncOpen failed: " + WideString(e.what(), e.what() + std::strlen(e.what())));
  }
  // Reached after a failure too: ticket and pause state take effect whether or not the opening
  // worked, and later position events carry the new ticket.
  FTicket = request->Ticket;
  TraceBool(u"TLvxEngine: Process AsyncEvent Curren Pause Status: ", FPaused);
  FPaused = request->Paused;
  TraceBool(u"TLvxEngine: Process AsyncEvent New Pause Status: ", FPaused);
  FInProgress = nullptr;
  FreeObject(request);
}

// ---- opening -----------------------------------------------------------------------------------

void TLvxEngine::OpenShow(TFileAccessor* accessor, TIniStorage* document, bool ownsAccessor, bool ownsDocument,
                          int32_t position) {
  if (!document) AssertFailed("Assertion failure", ModulePathOf(__FILE__), __LINE__);
  const bool paused = FPaused;
  const bool hadSource = FSourceOwned && FSource;
  const bool playerHasOwn = FMusicPlayer && FMusicPlayer->OwnsSource;
  // The previous source may go when no player needs it: a paused opening replaces the player, and
  // a player that owns its source is playing an older show. With A playing, opening B leaves A to
  // the player; opening C then frees B.
  const bool freePrevious = hadSource && (paused || playerHasOwn);
  TLvxSource* source;
  try {
    source = new TLvxSource(accessor, ownsDocument, document, ownsAccessor);
  } catch (...) {
    if (ownsDocument) FreeObject(document);
    if (ownsAccessor) FreeObject(accessor);
    throw;
  }
  // The old source is kept until OpenFromPosition has stopped and freed the loader that was made
  // from it.
  TLvxSource* previous = FSource;
  OpenFromPosition(source, false, position);
  FSourceOwned = true;
  if (!hadSource) return;
  if (freePrevious) {
    FreeObject(previous);
  } else if (!paused && FMusicPlayer && FMusicPlayer->Source() == previous) {
    // The running music goes on from the old show until the next stop.
    FMusicPlayer->OwnsSource = true;
  } else {
    FreeObject(previous);
  }
}

// Swaps the loader, the overlay and, when paused, the music player over to source. Only a paused
// engine puts the clock at position; otherwise the existing player stays and the current time goes
// on. A null source ends the work once the old loader is gone. With reopen set the controller
// keeps its window and is not allocated again.
void TLvxEngine::OpenFromPosition(TLvxSource* source, bool reopen, double position) {
  FEndReported = false;
  TraceFloat(reopen ? u"Reopen from new position>>>>>>>> " : u"Open from new position>>>>>>>> ", position);
  const uint32_t started = ProgramTicks();
  if (FPaused) SetActive(false);
  StopLoader(true, FPaused);
  FSource = source;
  if (!source) return;

  FLoader = new TLvxSlideLoader(source, CacheSize, false);
  FLoader->Cache()->OnContainerMade = [this](TSlideCache*, TDrawContainer* c) { OnSlidePreload(c); };
  // Finished sets are announced through the engine's queue, so new live slides arrive inside
  // ProcessEvents and not in the middle of a frame.
  FLoader->SetTarget(Queue(), event_SlidesSynched, false);
  FLoader->Timing()->PlayTime = FPaused ? position : GetCurrentTime();

  if (FPaused) {
    FMusicPlayer = new TLvxMusicPlayer(source, false);
    FMusicPlayer->Start();
  }
  if (!reopen)
    FDrawController->Allocate(DrawModeOfLoader(FLoader), SIZE{FLoader->WindowWidth, FLoader->WindowHeight},
                              FLoader->GetAcceleration());
  int32_t w = 0, h = 0;
  FDrawController->GetClientSize(w, h);
  // A client area of 0 by 0 counts as 10 by 10. MainLoop compares with the same floor, so such a
  // window does not look resized after a reinit.
  FLoader->WindowWidth = std::max(w, 10);
  FLoader->WindowHeight = std::max(h, 10);
  FLoader->SetOutputSize(IsCoverMode());

  // Made after SetOutputSize because it takes the output rectangle. The callbacks hold this, so
  // the overlay must not outlive the engine; FOverlay owns it from here and StopLoader frees it.
  FOverlay = CreateThirdSlide(
                 source->Accessor(), source->Document(), FLoader->GetOutputRect(), double(RoundMs(source->TotalDuration)),
                 FMusicPlayer ? FMusicPlayer->GetVolume() : 0.0f, [](const RECT&) {}, [this] { return IsPlaying(); },
                 [this](double ms) { SeekAction(ms); }, [this](double v) { SetVolume(float(v)); })
                 .release();

  if (FPaused) ResetToPosition(position);
  TraceInt(u"Loader Inited To Time : ", int64_t(ProgramTicks() - started));
}

// Moves the clock and looks up afresh what lies ahead. The music player is not touched:
// IsMusicReady sets its time while the engine stands, which is why a seek calls SetActive(false)
// first. Clearing FBarrierStop lets a show that stood at a barrier run again.
void TLvxEngine::ResetToPosition(double position) {
  FPosition = position;
  if (FLoader) FLoader->Timing()->PlayTime = position;
  // This extreme value makes the next pass exceed the 20 ms threshold and report the position at
  // once.
  FLastReported = -2147483647;
  FindNextAction(FNext, position);
  FindNextBarrier(FNext, position);
  FBarrierStop = false;
}

// With freePlayer false the music plays on while the slides are exchanged. The wait comes before
// both frees, so the loader's thread has ended when its data goes.
void TLvxEngine::StopLoader(bool freeLoader, bool freePlayer) {
  if (FLoader) {
    FLoader->Terminate();
    // The loader hands its sets over with a send: keep answering until it is gone.
    while (FLoader->IsRunning()) {
      Queue()->ProcessEvents();
      Sleep(3);
    }
  }
  if (freePlayer && FMusicPlayer) {
    FMusicPlayer->SetPlaying(false);
    FMusicPlayer->Stop();
    FreeObject(std::exchange(FMusicPlayer, nullptr));
  }
  // FLive points at slides the loader handed over, so the list is emptied under the same lock that
  // covers freeing the loader.
  if (freeLoader && FLoader) {
    std::lock_guard<std::recursive_mutex> g(FDrawController->DrawerLock());
    FreeObject(std::exchange(FLoader, nullptr));
    ClearLiveSlides();
    if (FOverlay) FreeObject(std::exchange(FOverlay, nullptr));
  }
}

void TLvxEngine::SetLiveSlides(TDrawContainer* const* slides, int32_t count) {
  FLive.fill(nullptr);
  FLiveCount = std::clamp(count, 0, 3);
  for (int32_t i = 0; i < FLiveCount; ++i) FLive[size_t(i)] = slides[i];
}

void TLvxEngine::ClearLiveSlides() {
  FLive.fill(nullptr);
  FLiveCount = 0;
}

void TLvxEngine::OnSlidePreload(TDrawContainer* container) {
  if (!container || !container->Slide) return;
  // The allocator may replace or free the drawer meanwhile on the GUI thread.
  std::lock_guard<std::recursive_mutex> g(FDrawController->DrawerLock());
  TDeviceDrawer* drawer = Drawer();
  if (!drawer) return;
  // While stopped the slide is only prepared; SetActive(true) attaches the resources of the live
  // slides before playing.
  if (FPlaying) {
    container->Slide->AttachResources(drawer);
    Trace(u"preload from callback.............");
  }
  container->Slide->Prepare(drawer, 0);
}

// ---- pointer, actions, capture ---------------------------------------------------------------

namespace {

bool SlideLiveAt(const TSlideInfo& info, double t) {
  // The start is exclusive, so a boundary time belongs to the earlier slide. Time 0 is nudged to
  // 0.1, or a slide starting at 0 would not be found there; with an EndPlusOut of 5000 it is live
  // at both 0 and 5000.
  const double x = t == 0 ? 0.1 : t;
  return info.Start < x && x <= info.EndPlusOut;
}

}  // namespace

// Asks the overlay first, then the live slides from last to first until one gives an action, and
// runs that action. The result is true only when an action ran; hovering over a clickable object
// just updates FOverClickable and the pointer class.
bool TLvxEngine::HitTest(const TEngineMouseData& pointer) {
  TLvxActionInfo action;
  bool overClickable = false;
  WideString pointerClass;
  bool handled = false;
  if (FOverlay) {
    TCommonObject* hit = nullptr;
    FOverlay->MouseEvent(pointer.Shift, pointer.X, pointer.Y, pointer.Button, pointer.Action, action, hit, handled);
    auto* object = dynamic_cast<TLvxObject*>(hit);
    if (handled && object && !object->Action.empty()) {
      overClickable = true;
      pointerClass = Latin(hit->ClassName());
    } else if (FOverlay->NavBarState() == 2) {
      pointerClass = u"NavPanel";
    }
  }
  if (!handled && FLoader) {
    const double t = FLoader->Timing()->PlayTime;
    for (int32_t i = FLiveCount - 1; i >= 0 && !handled; --i) {
      TDrawContainer* c = FLive[size_t(i)];
      if (!c || !c->Slide || !SlideLiveAt(c->Info, t)) continue;
      // Hover and press looks; a release over the object that got the press gives its action.
      TLvxObject* hit = c->Slide->MouseAction(pointer.Shift, float(pointer.X), float(pointer.Y), pointer.Button,
                                              pointer.Action, action, true);
      if (action.Kind != action_None) handled = true;
      if (hit && !hit->Action.empty()) {
        overClickable = true;
        pointerClass = Latin(hit->ClassName());
      }
    }
  }
  FOverClickable = overClickable;
  {
    std::lock_guard<std::mutex> g(FPointerLock);
    FPointerClass = pointerClass;
  }
  return ExecuteAction(action);
}

// Handles dialogs inside the engine and posts the other actions as event_Action. Help and
// OpenDialog count as done even without an overlay or loader, while CloseDialog with no dialog
// open is posted like the rest.
bool TLvxEngine::ExecuteAction(const TLvxActionInfo& action) {
  if (action.Kind == action_None) return false;
  if (FOverlay) {
    switch (action.Kind) {
      case action_PrevSlide:
      case action_NextSlide:
      case action_GotoSlide:
      case action_RunPresentation:
        FOverlay->CloseDialogs();
        break;
      default:
        break;
    }
  }
  TSlideProducer* producer = FLoader ? FLoader->Cache()->Producer() : nullptr;
  if (action.Kind == action_Help) {
    if (FOverlay && producer) FOverlay->OpenDialog(producer->CreateCustomDialog(u"help"));
    return true;
  }
  if (action.Kind == action_OpenDialog) {
    if (FOverlay && producer) FOverlay->OpenDialog(producer->CreateCustomDialog(action.Text));
    return true;
  }
  if (action.Kind == action_CloseDialog && IsDialogOpen()) {
    FOverlay->StartClosingDialog(-1);
    return true;
  }
  PostEngineEvent(event_Action, {action.Kind, action.Value}, true,
                  action.Text.empty() ? nullptr : new TStrValue(action.Text));
  return true;
}

bool TLvxEngine::IsDialogOpen() { return FOverlay && FOverlay->TopDialog(); }

// Draws the given slides without showing them and returns a snapshot; the result is null when
// there is no loader, nothing is selected or drawing throws. The overlay's HideNavBar is set for
// the shot and put back afterwards, also after an exception.
TImage* TLvxEngine::CaptureFrame(TDrawContainer* const* slides, int32_t count) {
  TImage* image = nullptr;
  const bool hidden = FOverlay ? FOverlay->HideNavBar : false;
  if (FOverlay) FOverlay->HideNavBar = true;
  try {
    if (FLoader && FRootItem->SelectShownSlides(slides, FOverlay, count)) {
      // Under the controller's lock and only with the device ready: the GUI thread may be
      // re-initializing or releasing the drawer.
      FDrawController->RunWhenReady([&](TDeviceDrawer* drawer) {
        drawer->SetOutputRect(FLoader->GetOutputRect());
        FRootItem->HiderColour = FSource->HiderColor;
        FRootItem->UnsharpAmount = float(FSource->UnsharpAmount);
        FRootItem->UnsharpThreshold = FSource->UnsharpThreshold;
        // Keeps the captured frame off the screen. It is reset before an exception goes on, or
        // later normal frames would not be presented either.
        drawer->NoPresent = true;
        try {
          drawer->DrawItem(FRootItem);
          image = drawer->Snapshot();
        } catch (...) {
          drawer->NoPresent = false;
          throw;
        }
        drawer->NoPresent = false;
      });
    }
  } catch (...) {
    if (image) FreeObject(std::exchange(image, nullptr));
  }
  if (FOverlay) FOverlay->HideNavBar = hidden;
  return image;
}

void TLvxEngine::SetVolume(float volume) {
  // Kept as well as applied: MainLoop hands it to a player that is made later or stands at another
  // volume.
  FVolume = volume;
  if (FMusicPlayer) FMusicPlayer->SetVolume(volume);
}

// The clock is not moved here; the seek goes out as event_Action. Halves round to the even number,
// so 2.5 gives 2 and 3.5 gives 4.
void TLvxEngine::SeekAction(double ms) {
  TLvxActionInfo a;
  MakeActionInfo(action_SetPosition, RoundMs(ms), WideString(), a);
  ExecuteAction(a);
}

// ---- the main loop -----------------------------------------------------------------------------

double TLvxEngine::GetCurrentTime() {
  if (FPlaying && FMusicPlayer) return FInterpolator->Interpolate(FMusicPlayer->GetTime() - FPosition);
  return FPosition;
}

// Asking for the state already held does nothing, so MainLoop may call this on every pass. A stop
// saves the clock in FPosition, from which the next start prepares the slides.
void TLvxEngine::SetActive(bool run) {
  if (run == FPlaying) return;
  if (!run) {
    FInterpolator->Hold(true);
    FPlaying = false;
    if (FMusicPlayer) FMusicPlayer->SetPlaying(false);
    if (FLoader) FPosition = FLoader->Timing()->PlayTime;
    SetLoadCallbackMode(0);
    // A player that owns its source still plays the show before this one, as OpenShow arranged.
    // The stop is the moment to replace it with a player on FSource.
    if (FMusicPlayer && FMusicPlayer->OwnsSource && FSourceOwned && FSource) {
      FMusicPlayer->Stop();
      FreeObject(std::exchange(FMusicPlayer, nullptr));
      FMusicPlayer = new TLvxMusicPlayer(FSource, false);
      FMusicPlayer->Start();
    }
    return;
  }
  {
    // The live slides get their resources before the music starts. Prepare takes the time within
    // the slide: at 12000, a slide starting at 10000 gets 2000.
    std::lock_guard<std::recursive_mutex> g(FDrawController->DrawerLock());
    if (TDeviceDrawer* drawer = Drawer()) {
      for (int32_t i = 0; i < FLiveCount; ++i) {
        TDrawContainer* c = FLive[size_t(i)];
        if (!c || !c->Slide) continue;
        c->Slide->AttachResources(drawer);
        TraceFloat(u"PreloadEx Time: ", FPosition - c->Info.Start);
        c->Slide->Prepare(drawer, FPosition - c->Info.Start);
      }
    }
  }
  if (FMusicPlayer) {
    // The music must not run past the next barrier, so its end limit is brought up to date before
    // it starts.
    if (FMusicPlayer->CallerEndLimit() != FNext.BarrierTime) FMusicPlayer->SetEndLimit(FNext.BarrierTime);
    FMusicPlayer->SetPlaying(true);
  }
  FPlaying = true;
  FPosition = GetCurrentTime();
  SetLoadCallbackMode(2);
  FInterpolator->Hold(false);
}

// Does more than ask: while stopped it brings the player to the clock's time and the next barrier,
// but only if either differs, so waiting passes do not seek over and over. MainLoop tests it last,
// after the device and the slides.
bool TLvxEngine::IsMusicReady() {
  if (!FMusicPlayer) return false;
  const double t = FLoader ? double(FLoader->Timing()->PlayTime) : FPosition;
  if (!FPlaying && (FMusicPlayer->GetTime() != t || FMusicPlayer->CallerEndLimit() != FNext.BarrierTime))
    FMusicPlayer->SetTime(t, FNext.BarrierTime);
  const bool ready = FMusicPlayer->Ready();
  if (FPlaying && !ready) Trace(u"TLvxEngine.IsMusicReady: False");
  return ready;
}

// Guards the start; once playing it is true at once, so a late slide does not stop the music. To
// start, the whole window must be loaded and the time must lie past the first slide's In and not
// beyond the last one's EndPlusOut.
bool TLvxEngine::IsCacheReady() {
  if (FPlaying) return true;
  if (!FLoader || FLiveCount <= 0 || FLiveCount < FLoader->Cache()->WindowLength()) return false;
  const double t = FLoader->Timing()->PlayTime;
  const TSlideInfo& first = FLive[0]->Info;
  const TSlideInfo& last = FLive[size_t(FLiveCount - 1)]->Info;
  return first.Start + first.In <= t && t <= last.EndPlusOut;
}

bool TLvxEngine::IsFrameReady() {
  if (FPlaying) return true;
  if (!FLoader) return false;
  const double t = FLoader->Timing()->PlayTime;
  // One slide alone covers the time up to End, because the stretch to EndPlusOut also needs its
  // successor. With A from 0, In 1000, End 5000 and EndPlusOut 6000, time 5500 is refused for A
  // alone but accepted with a B running from 5000 to 9000.
  if (FLiveCount == 1) {
    const TSlideInfo& a = FLive[0]->Info;
    return a.Start + a.In <= t && t <= a.End;
  }
  if (FLiveCount == 2) {
    const TSlideInfo& a = FLive[0]->Info;
    const TSlideInfo& b = FLive[1]->Info;
    return a.Start + a.In <= t && t <= a.EndPlusOut && b.Start <= t && t <= b.End;
  }
  return IsCacheReady();
}

// True when the clock has reached the end of a show that does not repeat. The clock is pinned to
// the total and the end is posted once, with 1 as its last value; a seek or an opening makes it
// reportable again.
bool TLvxEngine::CheckShowEnd() {
  if (!FSource || !FLoader || FSource->RepeatMode == repeat_Repeat) return false;
  // The music clock stops at the total exactly: reaching it is the end.
  if (FLoader->Timing()->PlayTime < FSource->TotalDuration) return false;
  FLoader->Timing()->PlayTime = FSource->TotalDuration;
  if (!FEndReported) {
    FEndReported = true;
    const int32_t total = TruncMs(FSource->TotalDuration);
    PostEngineEvent(event_Position, {FTicket, total, total, 1}, false, nullptr);
  }
  return true;
}

// Looks for the next slide with an end action. Without one, a show that does not repeat gets its
// total duration as the limit for the music, while BarrierFound stays false so that MainLoop does
// not take it for a barrier; a repeating show gets NoTime.
void TLvxEngine::FindNextBarrier(TNextEvents& next, double from) {
  const bool repeats = FSource && FSource->RepeatMode == repeat_Repeat;
  next.BarrierFound = false;
  next.LoopLength = 0;
  if (FSource && !repeats) {
    next.BarrierIndex = FSource->SlideCount - 1;
    next.BarrierTime = FSource->TotalDuration;
  } else {
    next.BarrierIndex = TNextEvents::NoIndex;
    next.BarrierTime = TNextEvents::NoTime;
  }
  if (!FActionsEnabled || !FSource || FSource->SlideCount <= 0) return;
  const int32_t count = FSource->SlideCount;
  int32_t i = from == FNext.BarrierTime && FNext.BarrierFound ? FNext.BarrierIndex : FSource->SlideIndexAtTime(from);
  i = std::max(i, 0);
  // One round of slides at most: a show whose slides all end at 0 has nothing ahead.
  int32_t counted = 0;
  for (int32_t walked = 0; walked <= count && counted < count; ++walked, ++i) {
    if (!repeats && i > count - 1) break;
    TSlideInfo info;
    FSource->GetSlideTiming(i, info);
    // An end exactly at from is already behind, so a search from the barrier just reached moves on
    // to the next one. Slides passed over do not count towards the round.
    if (!(info.End > from)) continue;
    ++counted;
    double hold = 0;
    // In a repeating show i runs on past the last slide; the remainder gives the slide to ask, so
    // with 4 slides index 5 asks slide 1.
    if (FSource->GetSlideEndAction(i % count, hold)) {
      next.BarrierFound = true;
      next.BarrierIndex = i;
      next.BarrierTime = info.End;
      next.LoopLength = hold;
      return;
    }
  }
}

void TLvxEngine::FindNextAction(TNextEvents& next, double from) {
  // A from equal to the stored action time means that action has just been taken, so the search
  // goes on with the slide after it. This is worked out before the fields are cleared, because
  // next may be FNext itself.
  const int32_t start = from == FNext.RunAppTime ? FNext.RunAppIndex + 1 : -1;
  next.RunAppIndex = TNextEvents::NoIndex;
  next.RunAppTime = TNextEvents::NoTime;
  next.RunAppText.clear();
  if (!FActionsEnabled || !FSource || FSource->SlideCount <= 0) return;
  const int32_t count = FSource->SlideCount;
  int32_t i = start >= 0 ? start : std::max(FSource->SlideIndexAtTime(from), 0);
  for (int32_t n = 0; n < count; ++n, ++i) {
    TSlideInfo info;
    FSource->GetSlideTiming(i, info);
    WideString text;
    // An action falls due 1 ms after its slide starts: for a slide starting at 5000 it is still
    // ahead at 5000, but no longer at 5001.
    if (FSource->GetSlideRunApp(i % count, text) && info.Start + 1 > from) {
      next.RunAppIndex = i;
      next.RunAppTime = info.Start + 1;
      next.RunAppText = text;
      return;
    }
  }
}

// True also when nothing needed drawing. An exception gives false and leaves the first-frame event
// unposted, so a later successful draw can still post it.
bool TLvxEngine::DrawFrame(TDrawContainer* const* slides, int32_t count, TDrawItem* overlay, bool force) {
  if (!FRootItem->SelectShownSlides(slides, overlay, count)) return false;
  if (!FRootItem->NeedsDraw() && !force) return true;
  // Repeated with the remembered pointer because objects can move under a pointer that stands
  // still.
  HitTest(FPointer);
  try {
    if (TDeviceDrawer* drawer = Drawer())
      if (FLoader) drawer->SetOutputRect(FLoader->GetOutputRect());
    if (FSource) {
      FRootItem->HiderColour = FSource->HiderColor;
      FRootItem->UnsharpAmount = float(FSource->UnsharpAmount);
      FRootItem->UnsharpThreshold = FSource->UnsharpThreshold;
    }
    FDrawController->Draw(FRootItem);
    if (!FFirstFramePosted) {
      FFirstFramePosted = true;
      PostEngineEvent(event_FirstFrame, {}, false, nullptr);
    }
  } catch (...) {
    return false;
  }
  return true;
}

// One pass: events, a parked request, the decision to run, the clock, a frame, a short sleep and
// the position report. Requests come before the decision, so it already sees the new show.
void TLvxEngine::MainLoop() {
  if (FMusicPlayer && FMusicPlayer->GetVolume() != FVolume.load()) FMusicPlayer->SetVolume(FVolume.load());
  if (Queue()->IsClosed()) return;
  Queue()->ProcessEvents();
  if (FPending) ProcessAsyncOpen();
  // The loader starts here and not in OpenFromPosition, so the overlay and clock are in place
  // before its sets arrive.
  if (FLoader && !FLoader->Running() && !Terminated()) FLoader->Start();

  // Read once, so the whole pass decides on the same flags.
  const uint8_t state = FDrawController->GetState();
  bool run = !FPaused && !FBarrierStop && !(FOverlay && FOverlay->IsModalDialogOpen()) &&
             (state & dcs_DeviceReady) && IsCacheReady() && IsMusicReady();
  if (!FSource || (FSource->PauseWhenInactive && !(state & dcs_WindowActive))) run = false;
  // Standing at the end of a show that does not repeat, it does not start again by itself.
  if (CheckShowEnd()) run = false;
  if (!run) {
    if (FPlaying) Trace(u"TLvxEngine.MainLoop: SetActive(False) - Stop by not NewActive");
    SetActive(false);
  }
  if (state & dcs_DeviceReinited) {
    FFirstFramePosted = false;
    // Playing resumes on the next pass at the earliest, when all the readiness tests are made
    // again.
    run = false;
    if (FPlaying) Trace(u"TLvxEngine.MainLoop: SetActive(False) - Stop by Reinited");
    SetActive(false);
    {
      std::lock_guard<std::recursive_mutex> g(FDrawController->DrawerLock());
      if (TDeviceDrawer* drawer = Drawer())
        for (int32_t i = 0; i < FLiveCount; ++i)
          if (FLive[size_t(i)] && FLive[size_t(i)]->Slide) FLive[size_t(i)]->Slide->ReleaseResources(drawer);
    }
    int32_t w = 0, h = 0;
    FDrawController->GetClientSize(w, h);
    // The output size is set only while opening, so another client size needs a new loader.
    if (FLoader && (std::max(w, 10) != FLoader->WindowWidth || std::max(h, 10) != FLoader->WindowHeight))
      OpenFromPosition(FSource, true, FLoader->Timing()->PlayTime);
    {
      std::lock_guard<std::recursive_mutex> g(FDrawController->DrawerLock());
      if (TDeviceDrawer* drawer = Drawer())
        for (int32_t i = 1; i < FLiveCount; ++i)
          if (FLive[size_t(i)] && FLive[size_t(i)]->Slide) FLive[size_t(i)]->Slide->AttachResources(drawer);
    }
    Trace(u"DrawDevice Reinited (Slides:" + Decimal(FLiveCount) + u")");
  }
  if (run && !FPlaying) {
    Trace(u"TLvxEngine.MainLoop: SetActive(True) - Start by NewActive");
    SetActive(true);
  }
  if (Terminated()) return;

  if (state & dcs_DeviceReady) {
    const double t = GetCurrentTime();
    if (FOverlay) FOverlay->UpdateFades(t);
    TTiming* clock = Clock();
    if (clock) {
      clock->RunningTime = t;
      // BarrierFound is tested because the plain end of a show also fills BarrierTime; that case
      // belongs to CheckShowEnd.
      if (FPlaying && FNext.BarrierFound && t >= FNext.BarrierTime) {
        Trace(u"TLvxEngine.MainLoop: SetActive(False) - Stop by Barrier");
        SetActive(false);
        double current;
        // A length of 0 is a full stop: the clock is put on the barrier and FBarrierStop keeps run
        // false until ResetToPosition clears it.
        if (FNext.LoopLength == 0) {
          FBarrierStop = true;
          current = FNext.BarrierTime;
          FindNextBarrier(FNext, FNext.BarrierTime);
        } else {
          current = t;
          // A positive length steps back into the loop: barrier 10000, length 2000 and time 10010
          // give 8010. The barrier stays as it is, so the show loops again when it gets there.
          if (FNext.LoopLength > 0)
            while (current >= FNext.BarrierTime) current -= FNext.LoopLength;
        }
        clock->PlayTime = current;
        FPosition = current;
        if (FMusicPlayer) FMusicPlayer->SetTime(current, FNext.BarrierTime);
      } else {
        clock->PlayTime = t;
      }
      CheckShowEnd();
      if (FPlaying && clock->PlayTime >= FNext.RunAppTime) {
        // Copied first, since FindNextAction overwrites FNext. Moving on before running the action
        // keeps the next pass from running it again.
        const WideString text = FNext.RunAppText;
        FindNextAction(FNext, FNext.RunAppTime);
        if (!text.empty()) {
          TLvxActionInfo a;
          MakeActionInfo(action_RunApp, 0, text, a);
          ExecuteAction(a);
        }
      }
    }
    if (FLiveCount > 0) {
      if (IsFrameReady()) {
        DrawFrame(FLive.data(), FLiveCount, FOverlay, (state & (dcs_RepaintAll | dcs_DeviceReinited)) != 0);
      } else if (state & dcs_RepaintAll) {
        // The live slides do not cover this time but a repaint is due, so a draw without slides or
        // overlay is tried.
        DrawFrame(nullptr, 0, nullptr, true);
      }
    }
    // FLastPassTick is taken after the sleep, so spent measures the work and not the pause. The
    // unsigned difference stays right when the tick counter wraps.
    const uint32_t spent = ProgramTicks() - FLastPassTick;
    Sleep(spent <= 16 ? 3 : 1);
    FLastPassTick = ProgramTicks();
  } else {
    Sleep(5);
  }

  const double current = Clock() ? double(Clock()->PlayTime) : FPosition;
  // Taken in double, since FLastReported may lie near the int32_t minimum and an integer
  // difference would overflow. After 1000 was reported, 1020 stays quiet and 1021 is posted; moves
  // backwards count too.
  if (std::fabs(current - double(FLastReported)) > 20) {
    FLastReported = TruncMs(current);
    PostEngineEvent(event_Position, {FTicket, FLastReported, FSource ? TruncMs(FSource->TotalDuration) : 0, 0}, false,
                    nullptr);
  }
  if (OnPass) OnPass(this);
}
