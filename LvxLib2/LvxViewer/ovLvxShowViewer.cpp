/*
 * Requests from the form become events in the engine's queue, and the engine's callbacks come back
 * through lambdas set when the engine is made. The first OpenShow builds the allocator and then
 * the engine, which draws through it, so Dispose frees them in the opposite order. While the
 * engine's thread runs, a show is opened by a posted event; otherwise it is opened directly and
 * the thread is started afterwards. Seeking uses the same event with no accessor and no document.
 * The last position, pause mode and actions flag are kept here, so the form can read them without
 * asking the engine.
 */
#include "LvxLib2/LvxViewer/ovLvxShowViewer.h"

#include "ZoDir/Win32/oxExceptions.h"
#include "ZoDir/ovIniFile.h"
#include "ZoDir/ovLog.h"
#include "ZoDir/ovStream.h"

namespace {

// A copy of the document through its saved text.
TIniStorage* CopyDocument(TIniStorage* document) {
  // A null document gives an empty storage, not null, so BeforeOpen and the engine get an object
  // either way.
  auto copy = MakeOwned<TIniFile>();
  if (document) {
    auto memory = MakeOwned<TMemoryStream>();
    {
      auto saver = MakeOwned<TIniSaver>(memory.get());  // its writer goes with Dispose
      document->SaveTo(saver.get());
      saver->Close();
    }
    // Writing left the position at the end of the stream; without the rewind nothing would be read
    // back.
    memory->SetPosition(0);
    copy->LoadFromStream(memory.get());
  }
  return copy.release();
}

// An accessor of its own for the engine, reading the same files.
TFileAccessor* CopyAccessor(TFileAccessor* accessor) {
  // The process-wide default accessor is not cloned: a new default one takes over its fallback
  // opener and open filter, so both reach the same files.
  if (!accessor || accessor == DefaultFileAccessor) {
    TOwned<TFileAccessor> a = CreateDefaultFileAccessor();
    if (DefaultFileAccessor) {
      a->FallbackOpener = DefaultFileAccessor->FallbackOpener;
      a->OpenFilter = DefaultFileAccessor->OpenFilter;
    }
    return a.release();
  }
  return accessor->Clone().release();
}

}  // namespace

TLvxShowViewer::TLvxShowViewer(TOvForm* form) : FForm(form) {
  if (!FForm) AssertFailed("Assertion failure", ModulePathOf(__FILE__), __LINE__);
}

void TLvxShowViewer::Dispose() {
  // The field is cleared before the object is freed, so a call arriving during the teardown finds
  // null here.
  if (FEngine) FreeObject(std::exchange(FEngine, nullptr));
  if (FAllocator) FreeObject(std::exchange(FAllocator, nullptr));
  TCommonObject::Dispose();
}

void TLvxShowViewer::CreateEngine() {
  if (!FAllocator) {
    if (!AllocContollerAllocator)
      AssertFailed("No AllocContollerAllocator(AForm) Assigned. Use winLvxShowViewer unit.", ModulePathOf(__FILE__),
                   __LINE__);
    FAllocator = AllocContollerAllocator(FForm);
    if (!FAllocator) AssertFailed("No ContollerAllocator Alloced", ModulePathOf(__FILE__), __LINE__);
    // The handler is looked up when drawing fails, not now, so the form may set OnDrawFailed after
    // the first opening.
    FAllocator->OnDrawFailed = [this] {
      if (OnDrawFailed) OnDrawFailed(this);
    };
  }
  FEngine = new TLvxEngine(true, FAllocator->AllocProc(), FAllocator);
  FEngine->OnFirstFrame = [this](TCustomLvxEngine* e) { OnFirstFrame(e); };
  FEngine->OnPosition = [this](TCustomLvxEngine* e, int32_t p, int32_t d, bool end) { OnPosition(e, p, d, end); };
  FEngine->OnEngineEvent = [this](TCustomLvxEngine* e, TLvxEventData* data) { OnEngineEvent(e, data); };
  // Hands over a setting made before the engine existed, when SetActionsEnabled could only store
  // it.
  FEngine->SetActionsEnabled(FActionsEnabled);
}

void TLvxShowViewer::OpenShow(TFileAccessor* accessor, TIniStorage* document, int32_t startMs) {
  if (!FEngine) CreateEngine();
  TOwned<TFileAccessor> a(CopyAccessor(accessor));
  TOwned<TIniStorage> d(CopyDocument(document));
  // Runs after the copying, so changes made by an override reach the engine but not the caller's
  // document.
  BeforeOpen(d.get());
  if (EngineRuns()) {
    FEngine->Queue()->Post(event_OpenShow,
                           new TOpenParams(FEngine->NewRequestTicket(), a.release(), d.release(), startMs));
    return;
  }
  FEngine->OpenShow(a.release(), d.release(), true, true, startMs);
  FEngine->Start();
}

void TLvxShowViewer::SetPosition(int32_t ms) {
  if (ms < 0 || !FEngine) return;
  FEngine->Queue()->Post(event_OpenShow, new TOpenParams(FEngine->NewRequestTicket(), nullptr, nullptr, ms));
  // Set at once, so Position() answers with the new place before the engine reports it.
  FPosition = ms;
}

void TLvxShowViewer::SetPauseMode(bool paused) {
  if (paused == FPaused) return;
  FPaused = paused;
  if (TraceLog) TraceLog->AddBool(u"TLvxShowViewer Post fEngine.Events.Post(event_SetMode): ", paused, WideString());
  if (FEngine) FEngine->Queue()->Post(event_SetMode, new TModeData(paused));
}

void TLvxShowViewer::SetPositionAndMode(int32_t ms, bool paused) {
  // The seek is queued before the mode change. A negative ms posts no seek, so (-1, true) only
  // pauses.
  SetPosition(ms);
  SetPauseMode(paused);
}

void TLvxShowViewer::MouseEvent(uint8_t shift, int32_t x, int32_t y, int32_t button, uint8_t action) {
  MouseAction(shift, x, y, button, action, EmptyAction());
}

void TLvxShowViewer::MouseAction(uint8_t shift, int32_t x, int32_t y, int32_t button, uint8_t action,
                                 const TLvxActionInfo& info) {
  // Mouse input is dropped while the engine's thread is not running, whereas ShowHelp and
  // CloseDialog post as soon as an engine exists.
  if (!EngineRuns()) return;
  auto* m = new TEngineMouseData;
  m->Shift = shift;
  m->X = x;
  m->Y = y;
  m->Button = button;
  m->Action = action;
  m->ActionInfo = info;
  FEngine->Queue()->Post(event_Mouse, m);
}

void TLvxShowViewer::ShowHelp() {
  if (FEngine) FEngine->Queue()->Post(event_Help, nullptr);
}

void TLvxShowViewer::CloseDialog() {
  if (FEngine) FEngine->Queue()->Post(event_CloseDialog, nullptr);
}

void TLvxShowViewer::CaptureImage() {
  if (EngineRuns()) FEngine->Queue()->Post(event_Capture, nullptr);
}

void TLvxShowViewer::SetActionsEnabled(bool enabled) {
  FActionsEnabled = enabled;
  if (FEngine) FEngine->SetActionsEnabled(enabled);
}

void TLvxShowViewer::OnFirstFrame(TCustomLvxEngine*) {
  if (!FAllocator) return;
  FAllocator->HideUntilFirstFrame = false;
  // The bounds are updated with hiding already switched off, and before the form is shown.
  FAllocator->UpdateBounds(true);
  if (!FForm->Visible()) FForm->Show();
}

void TLvxShowViewer::OnPosition(TCustomLvxEngine*, int32_t position, int32_t duration, bool ended) {
  FPosition = position;
  FDuration = duration;
  if (OnPositionListener) OnPositionListener(this, position);
  if (OnShowPosition) OnShowPosition(this, position, ended);
}

void TLvxShowViewer::OnEngineEvent(TCustomLvxEngine*, TLvxEventData* data) {
  if (!data) return;
  if (data->Kind == event_Action) {
    if (!OnAction) return;
    TLvxActionInfo a;
    // Missing integers count as 0, and the text stays empty unless the value is a TStrValue.
    a.Kind = uint8_t(data->Integers.size() > 0 ? data->Integers[0] : 0);
    a.Value = data->Integers.size() > 1 ? data->Integers[1] : 0;
    if (auto* s = dynamic_cast<TStrValue*>(data->Value)) a.Text = s->Text;
    OnAction(this, a);
  } else if (data->Kind == event_Image) {
    // The handler gets null when the event carries no TImage.
    if (OnImage) OnImage(this, dynamic_cast<TImage*>(data->Value));
  }
}
