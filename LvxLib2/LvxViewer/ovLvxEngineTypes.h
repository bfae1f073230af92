// The vocabularies that travel between the show model, the engine and the drawers: the
// transition descriptor of a slide (TLvxFilter with its parameter record) and the action record
// of a click, a key or a button (TLvxActionInfo), parsed from the project's action words; and
// the shape every worker thread shares: a thread with start, repeated and stop steps that
// drains its message queue (TLvxThread, TThreadEventList), and the engine base that reports to
// the GUI thread through the application's cross-thread queue (TCustomLvxEngine).
//   queue->Post(7, data);   // returns at once; the queue frees data after handling
//   queue->Send(8, data);   // returns once the consumer handled it; data stays the caller's
//   queue->ProcessEvents(); // on the consumer's thread
//   TLvxActionInfo a;
//   ParseAction(u"GotoSlide(12)", a);          // kind action_GotoSlide, value 12, text "12"
//   ParseAction(u"openwebsite(\"x.org\")", a);  // kind action_OpenWebsite, text "x.org"
#pragma once

#include "LvxLib2/3DEngine/ovDrawManager2.h"
#include "ZoDir/Application2/ovApplication.h"
#include "ZoDir/Win32/oxThreads2.h"
#include "ZoDir/ovIniUtils.h"

#include <deque>
#include <functional>
#include <mutex>
#include <vector>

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

// ---- worker threads and their queues -----------------------------------------------------------

class TThreadEventList;

// One queued message. A posted item owns its data; a sent one carries the event its sender
// waits on (owned too) and gives the data back to the sender.
class TMessageItem : public TCommonRefObject {
  LVX_CLASS(TMessageItem)
public:
  TMessageItem(int32_t id, TCommonObject* data) : EventId(id), Data(data) {}
  void Dispose() override;
  // Signals a waiting sender, then drops the queue's reference.
  static void Complete(TMessageItem* item);

  int32_t EventId;
  TCommonObject* Data;
  TEvent* Event = nullptr;
  // Set by Complete after the consumer handled the message; a send released by Close is not.
  std::atomic<bool> Handled{false};
};

// (queue, id, handled, data): the owner's look at a message before the subscribers of its id.
using TMessageFilter = std::function<void(TThreadEventList* queue, int32_t id, bool& handled, TCommonObject* data)>;

// First-in-first-out queue of a worker thread. Any thread posts or sends; only the owner
// drains. The lock is held only while the items are touched, never while a message is handled.
class TThreadEventList : public TPostEventList {
  LVX_CLASS(TThreadEventList)
public:
  TThreadEventList();
  // Closes first.
  void Dispose() override;

  // The filter, then (unless it handled the message) the subscribers of the id.
  void Fire(TCommonObject* sender, int32_t id, TCommonObject* data) override;
  // The queue takes the data; on a closed queue it is freed at once.
  void Post(int32_t id, TCommonObject* data) override;
  // Waits until the consumer handled the message; returns at once on a closed queue and when
  // the queue closes meanwhile. The data stays the caller's.
  void Send(int32_t id, TCommonObject* data) override;
  // Send that tells whether the consumer handled the message (false: the queue was closed
  // before or while the message waited).
  bool SendHandled(int32_t id, TCommonObject* data);
  // Called under the lock after a post (kind 0) or a send (kind 1).
  virtual void Wake(int32_t kind);

  // Drains on the consumer's thread. A message whose handling raises is still completed (its
  // sender returns) before the exception goes on.
  void ProcessEvents();
  // The oldest item with the queue's reference; false when closed or empty.
  bool PopItem(TMessageItem*& item);
  // Releases every waiting sender and frees every queued post; later posts are freed at once,
  // later sends return at once.
  void Close();
  bool IsClosed();
  // Reopens a closed queue (empty).
  void Open();
  int32_t Count();

  TMessageFilter MessageFilter;

private:
  // A queued message: a post keeps its id and data here and gets an item only when PopItem
  // hands it out; a send is always queued with its item.
  struct TQueued {
    int32_t EventId;
    TCommonObject* Data;
    TMessageItem* Item;
  };
  bool PopQueued(TQueued& queued);

  std::recursive_mutex FLock;
  std::unique_ptr<std::deque<TQueued>> FItems;  // null: closed
};

// Worker thread base: Execute runs OnStart, then MainLoop again and again until terminated,
// then OnStop. Its loop drains the queue once per pass.
class TLvxThread : public TThread {
  LVX_CLASS(TLvxThread)
public:
  TLvxThread();
  void Dispose() override;
  void Execute() override;
  // Closes the queue (releasing waiting senders), then sets the terminated flag.
  void Terminate() override;
  virtual void EventFilter(TThreadEventList* queue, int32_t id, bool& handled, TCommonObject* data);
  virtual void OnStart();
  virtual void OnStop();
  virtual void MainLoop() = 0;
  // Runs the thread; the running flag tells whether it started.
  virtual bool Start();
  // Terminates, then waits for the thread to end.
  virtual void Stop();

  TThreadEventList* Queue() const { return FQueue.get(); }
  bool Running() const { return FRunning.load(); }

protected:
  std::atomic<bool> FRunning{false};

private:
  TOwned<TThreadEventList> FQueue;
};

// Kinds of engine events.
enum : int32_t {
  engev_FirstFrame = 1,
  engev_Position = 2,
  engev_Action = 12,
  engev_Capture = 14,
};

// An engine event on its way to the GUI thread.
class TLvxEventData : public TCommonObject {
  LVX_CLASS(TLvxEventData)
public:
  TLvxEventData(int32_t kind, bool ownsValue, TCommonObject* value, const std::vector<int32_t>& integers)
      : Kind(kind), Integers(integers), Value(value), OwnsValue(ownsValue) {}
  void Dispose() override;
  int32_t Kind;
  std::vector<int32_t> Integers;
  TCommonObject* Value;
  bool OwnsValue;
};

// Engine base: bound to the application, whose cross-thread queue carries its events to the
// GUI thread under a private event id.
class TCustomLvxEngine : public TLvxThread {
  LVX_CLASS(TCustomLvxEngine)
public:
  // The application must not be null.
  explicit TCustomLvxEngine(TApplication* application);
  // Unsubscribes first.
  void Dispose() override;

  // Any thread: the integers are copied.
  void PostEngineEvent(int32_t kind, const std::vector<int32_t>& integers, bool ownsValue, TCommonObject* value);
  // GUI thread: the next request ticket.
  int32_t NewRequestTicket() { return FTicket.fetch_add(1) + 1; }
  int32_t RequestTicket() const { return FTicket.load(); }
  // GUI thread: hands an engine event to the handlers.
  void DispatchEngineEvent(TCommonObject* sender, int32_t id, TCommonObject* data);

  TApplication* GetApplication() const { return FApplication; }
  int32_t EngineEventId() const { return FEventId; }

  std::function<void(TCustomLvxEngine* engine)> OnFirstFrame;
  // (engine, position, duration, at the end)
  std::function<void(TCustomLvxEngine* engine, int32_t position, int32_t duration, bool ended)> OnPosition;
  std::function<void(TCustomLvxEngine* engine, TLvxEventData* data)> OnEngineEvent;

private:
  TApplication* FApplication;
  int32_t FEventId = 0;
  std::atomic<int32_t> FTicket{0};
};
