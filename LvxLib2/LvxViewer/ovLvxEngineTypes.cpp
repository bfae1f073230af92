/*
 * Turns the text of a slide action into a kind, value and argument, and carries events between
 * threads for the engine. A thread's queue takes posts, which return at once, and sends, which
 * block until handled; ProcessEvents pops both and passes them through the message filter, which
 * leads to the thread's EventFilter. In the other direction, the engine base posts events to the
 * application under its own event id and dispatches them to its callbacks. Ownership differs by
 * route: posted data belongs to the queue, sent data stays the caller's. Closing the queue frees
 * waiting posts and releases blocked senders.
 */
#include "LvxLib2/LvxViewer/ovLvxEngineTypes.h"

#include "ZoDir/Win32/oxStringUtils.h"
#include "ZoDir/Win32/oxSysUtils.h"

void TLvxFilter::Dispose() {
  Effect.reset();
  TFilterParams::Dispose();
}

// Maps '1'..'8' to 1..8 and letters A..H, in either case, to 9..16, so 'C' gives 2 + 9 = 11. Other
// characters, '0' and '9' included, fall back to 1.
int32_t VariantOfLetter(char16_t letter) {
  if (letter >= u'1' && letter <= u'8') return letter - u'0';
  if (letter >= u'A' && letter <= u'H') return letter - u'A' + 9;
  if (letter >= u'a' && letter <= u'h') return letter - u'a' + 9;
  return 1;
}

const TLvxActionInfo& EmptyAction() {
  static const TLvxActionInfo empty;
  return empty;
}

void MakeActionInfo(uint8_t kind, int32_t value, const WideString& text, TLvxActionInfo& action) {
  action.Kind = kind;
  action.Value = value;
  action.Text = text;
}

namespace {

// Number identifies the word itself, while Kind may be shared: numbers 5 and 6 both become
// action_GotoSlide. ParseAction tells them apart by Number.
struct TActionWord {
  const char16_t* Word;
  int32_t Number;
  uint8_t Kind;
};

// In the order of comparison: the plain words, then the words with a bracket.
constexpr TActionWord PlainWords[] = {
    {u"exit", 1, action_Exit},           {u"nextslide", 2, action_NextSlide},
    {u"prevslide", 3, action_PrevSlide}, {u"help", 4, action_Help},
    {u"gotofirstslide", 5, action_GotoSlide}, {u"pause", 7, action_Pause},
    {u"print", 11, action_Print},        {u"stop", 14, action_Stop},
    {u"closedialog", 17, action_CloseDialog}, {u"saveslide", 18, action_SaveSlide},
    {u"changeprinter", 19, action_ChangePrinter},
};
// The bracket is part of the word, so "runapp(" can't match the start of "runappandexit(" and the
// order of these entries doesn't matter.
constexpr TActionWord BracketWords[] = {
    {u"gotoslide(", 6, action_GotoSlide},
    {u"openwebsite(", 8, action_OpenWebsite},
    {u"writeemail(", 9, action_WriteEmail},
    {u"runapp(", 10, action_RunApp},
    {u"runappandexit(", 12, action_RunAppAndExit},
    {u"runpresentation(", 13, action_RunPresentation},
    {u"runpresentationandreturn(", 15, action_RunPresentationAndReturn},
    {u"opendialog(", 16, action_OpenDialog},
};

uint8_t KindOfWord(int32_t number) {
  for (const TActionWord& w : PlainWords)
    if (w.Number == number) return w.Kind;
  for (const TActionWord& w : BracketWords)
    if (w.Number == number) return w.Kind;
  return action_None;
}

}  // namespace

// Matching ignores case, but the argument is cut from the original text and keeps its own. Unknown
// text gives word 0 and an empty argument.
void ParseActionWord(const WideString& text, int32_t& word, WideString& argument) {
  word = 0;
  argument.clear();
  const WideString lower = LowerCase(text);
  for (const TActionWord& w : PlainWords) {
    if (lower == w.Word) {
      word = w.Number;
      return;
    }
  }
  for (const TActionWord& w : BracketWords) {
    const WideString prefix(w.Word);
    if (lower.compare(0, prefix.size(), prefix) != 0) continue;
    // "gotoslide(12)": from after the bracket to before the last character; the others also
    // lose the opening quote and the closing quote before ")".
    const size_t start = w.Number == 6 ? prefix.size() : prefix.size() + 1;
    const size_t cut = w.Number == 6 ? 1 : 2;
    // Text too short to hold an argument still yields its word, with the argument left empty; the
    // check also keeps the unsigned subtraction from wrapping.
    if (text.size() >= start + cut) argument = text.substr(start, text.size() - cut - start);
    word = w.Number;
    return;
  }
}

void ParseAction(const WideString& text, TLvxActionInfo& action) {
  int32_t word = 0;
  WideString argument;
  ParseActionWord(text, word, argument);
  const uint8_t kind = KindOfWord(word);
  if (kind == action_None) {
    action = EmptyAction();
    return;
  }
  int32_t value = 0;
  WideString actionText;
  if (word == 6) {
    int32_t n;
    // TryStrToInt returns 0 on success, and n is read only then. "gotoslide(12)" gives 12; an
    // empty or non-numeric argument gives -1. "gotofirstslide" doesn't come here and keeps value
    // 0.
    value = TryStrToInt(argument, n) == 0 && !argument.empty() ? n : -1;
    actionText = argument;
  } else if (word == 8 || word == 9 || word == 10 || word == 12 || word == 13 || word == 15 || word == 16) {
    actionText = argument;
  }
  MakeActionInfo(kind, value, actionText, action);
}

// ---- TMessageItem ------------------------------------------------------------------------------

void TMessageItem::Dispose() {
  // Data still attached here belongs to the item. SendHandled detaches the caller's data before
  // its last release for this reason.
  FreeEventData(std::exchange(Data, nullptr));
  FreeAndNil(Event);
  TCommonRefObject::Dispose();
}

void TMessageItem::Complete(TMessageItem* item) {
  if (item->Event) {
    // Handled must be set before the event, because the woken sender reads it at once. It means
    // that processing finished, not that the filter claimed the message.
    item->Handled.store(true);
    item->Event->SetEvent();
  }
  TCommonRefObject::Release(item);
}

// ---- TThreadEventList --------------------------------------------------------------------------

TThreadEventList::TThreadEventList() : FItems(std::make_unique<std::deque<TQueued>>()) {}

void TThreadEventList::Dispose() {
  Close();
  TPostEventList::Dispose();
}

// The filter sees the event first, and the base list gets it only while handled is still false. An
// exception from the filter is swallowed here.
void TThreadEventList::Fire(TCommonObject* sender, int32_t id, TCommonObject* data) {
  bool handled = false;
  if (MessageFilter) {
    try {
      MessageFilter(this, id, handled, data);
    } catch (...) {
    }
  }
  if (!handled) TPostEventList::Fire(sender, id, data);
}

// Takes ownership of data in both cases: an open queue keeps it until handled, a closed one frees
// it at once.
void TThreadEventList::Post(int32_t id, TCommonObject* data) {
  {
    std::lock_guard<std::recursive_mutex> g(FLock);
    if (FItems) {
      FItems->push_back({id, data, nullptr});
      Wake(0);
      return;
    }
  }
  FreeEventData(data);  // closed
}

void TThreadEventList::Send(int32_t id, TCommonObject* data) { SendHandled(id, data); }

// Blocks until the item is completed or the queue closes. Called on the thread that drains this
// queue, it would wait for itself. Returns false if the queue was closed or handling raised.
bool TThreadEventList::SendHandled(int32_t id, TCommonObject* data) {
  if (IsClosed()) return false;
  auto* item = new TMessageItem(id, data);
  item->Event = new TEvent();
  TCommonRefObject::AddRef(item);  // the sender's reference
  {
    std::lock_guard<std::recursive_mutex> g(FLock);
    if (FItems) {
      FItems->push_back({id, nullptr, item});
      Wake(1);
    } else {
      // The queue closed after the first check. Without an event the wait below is skipped, and
      // this release gives up the reference the queue would have held.
      FreeAndNil(item->Event);
      item->Data = nullptr;  // stays the caller's
      TCommonRefObject::Release(item);
    }
  }
  if (item->Event) item->Event->WaitInfinite();
  const bool handled = item->Handled.load();
  item->Data = nullptr;
  TCommonRefObject::Release(item);
  return handled;
}

void TThreadEventList::Wake(int32_t) {}

bool TThreadEventList::PopQueued(TQueued& queued) {
  std::lock_guard<std::recursive_mutex> g(FLock);
  if (!FItems || FItems->empty()) return false;
  queued = FItems->front();
  FItems->pop_front();
  return true;
}

bool TThreadEventList::PopItem(TMessageItem*& item) {
  TQueued q;
  if (!PopQueued(q)) return false;
  // A post is wrapped in a new item that takes over its data, so the receiver must release or
  // complete it.
  item = q.Item ? q.Item : new TMessageItem(q.EventId, q.Data);
  return true;
}

void TThreadEventList::ProcessEvents() {
  TQueued q;
  // The lock is held only while popping, so handlers may post; what they add is handled in this
  // same loop.
  while (PopQueued(q)) {
    if (!q.Item) {
      // a post: its data goes once handled, also when handling raises
      struct TFree {
        TCommonObject* Data;
        ~TFree() { FreeEventData(Data); }
      } free{q.Data};
      Fire(this, q.EventId, q.Data);
      continue;
    }
    TMessageItem* item = q.Item;
    try {
      Fire(this, item->EventId, item->Data);
    } catch (...) {
      // the sender must not wait for a message that will never be completed
      if (item->Event) item->Event->SetEvent();
      TCommonRefObject::Release(item);
      throw;
    }
    TMessageItem::Complete(item);
  }
}

void TThreadEventList::Close() {
  std::unique_ptr<std::deque<TQueued>> items;
  {
    std::lock_guard<std::recursive_mutex> g(FLock);
    // A null FItems is the closed state. Moving the list out under the lock means that each entry
    // is either popped or cleaned up here, not both.
    items = std::move(FItems);
  }
  if (!items) return;
  // Outside the lock: freeing a posted data object may post again (to a closed queue now).
  for (const TQueued& q : *items) {
    if (!q.Item) {
      FreeEventData(q.Data);
      continue;
    }
    if (q.Item->Event) q.Item->Event->SetEvent();  // the sender returns and keeps its data
    TCommonRefObject::Release(q.Item);
  }
}

bool TThreadEventList::IsClosed() {
  std::lock_guard<std::recursive_mutex> g(FLock);
  return !FItems;
}

void TThreadEventList::Open() {
  std::lock_guard<std::recursive_mutex> g(FLock);
  if (!FItems) FItems = std::make_unique<std::deque<TQueued>>();
}

int32_t TThreadEventList::Count() {
  std::lock_guard<std::recursive_mutex> g(FLock);
  return FItems ? int32_t(FItems->size()) : 0;
}

// ---- TLvxThread --------------------------------------------------------------------------------

TLvxThread::TLvxThread() : FQueue(MakeOwned<TThreadEventList>()) {
  FQueue->MessageFilter = [this](TThreadEventList* queue, int32_t id, bool& handled, TCommonObject* data) {
    EventFilter(queue, id, handled, data);
  };
}

void TLvxThread::Dispose() {
  TThread::Dispose();
  // A thread left running keeps using its queue: it goes with the object's memory then.
  if (!IsRunning()) FQueue.reset();
}

void TLvxThread::Execute() {
  OnStart();
  while (!Terminated()) MainLoop();
  try {
    OnStop();
  } catch (...) {
  }
}

void TLvxThread::Terminate() {
  // Closing first releases senders blocked on this queue and makes later posts free their data.
  if (FQueue) FQueue->Close();
  TThread::Terminate();
}

void TLvxThread::EventFilter(TThreadEventList*, int32_t, bool&, TCommonObject*) {}

void TLvxThread::OnStart() {}

void TLvxThread::OnStop() { FRunning.store(false); }

bool TLvxThread::Start() {
  const bool started = TThread::Start();
  FRunning.store(started);
  return started;
}

void TLvxThread::Stop() {
  Terminate();
  WaitInfinite();
}

// ---- TLvxEventData -----------------------------------------------------------------------------

void TLvxEventData::Dispose() {
  if (OwnsValue) FreeEventData(std::exchange(Value, nullptr));
  TCommonObject::Dispose();
}

// ---- TCustomLvxEngine --------------------------------------------------------------------------

TCustomLvxEngine::TCustomLvxEngine(TApplication* application) : FApplication(application) {
  if (!FApplication) AssertFailed("", ModulePathOf(__FILE__), 83);
  // The engine's own id lets DispatchEngineEvent ignore events carrying another one.
  FEventId = FApplication->NewEventId();
  FApplication->Subscribe(FEventId, EventHandlerOf<TCustomLvxEngine, &TCustomLvxEngine::DispatchEngineEvent>(this));
}

void TCustomLvxEngine::Dispose() {
  if (FApplication)
    FApplication->Unsubscribe(FEventId,
                              EventHandlerOf<TCustomLvxEngine, &TCustomLvxEngine::DispatchEngineEvent>(this));
  FApplication = nullptr;
  TLvxThread::Dispose();
}

void TCustomLvxEngine::PostEngineEvent(int32_t kind, const std::vector<int32_t>& integers, bool ownsValue,
                                       TCommonObject* value) {
  auto* data = new TLvxEventData(kind, ownsValue, value, integers);
  if (FApplication) FApplication->Post(FEventId, data);
  else FreeObject(data);
}

void TCustomLvxEngine::DispatchEngineEvent(TCommonObject*, int32_t id, TCommonObject* data) {
  if (id != FEventId || !data) return;
  auto* event = dynamic_cast<TLvxEventData*>(data);
  if (!event) return;
  auto at = [event](size_t i) { return i < event->Integers.size() ? event->Integers[i] : 0; };
  if (event->Kind == engev_FirstFrame && OnFirstFrame) OnFirstFrame(this);
  if (event->Kind == engev_Position) {
    // Integers hold ticket, two position values and a flag. With {3, 1200, 5, 1} and current
    // ticket 3, OnPosition gets 1200, 5 and true; with ticket 4 the report is stale and dropped.
    // Position events don't reach OnEngineEvent, whereas a first frame goes to both callbacks.
    if (at(0) == RequestTicket() && OnPosition) OnPosition(this, at(1), at(2), at(3) != 0);
    return;
  }
  if (OnEngineEvent) OnEngineEvent(this, event);
}
