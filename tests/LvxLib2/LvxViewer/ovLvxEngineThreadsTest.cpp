// The worker-thread queue, the thread base and the engine base's GUI-thread events.
#include "LvxLib2/LvxViewer/ovLvxEngineTypes.h"

#include "fixtures/AppFixture.h"
#include "fixtures/DebugCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Records what reaches the subscribers of a queue.
struct TSeen {
  std::mutex Lock;
  std::vector<int> Values;  // the data probe's value, -1 without data
  // Runs on whichever thread drains the queue, so the list is locked against a test thread reading
  // it through Get. The cast is unchecked: data has to be a TDataProbe or null, and null is
  // recorded as -1.
  void Handle(TCommonObject*, int32_t, TCommonObject* data) {
    std::lock_guard<std::mutex> g(Lock);
    Values.push_back(data ? static_cast<TDataProbe*>(data)->Value : -1);
  }
  std::vector<int> Get() {
    std::lock_guard<std::mutex> g(Lock);
    return Values;
  }
  TEventHandler H() { return EventHandlerOf<TSeen, &TSeen::Handle>(this); }
};

// A consumer thread that drains its queue once per pass.
class TConsumer : public TLvxThread {
public:
  // Cleared before Start, it keeps the thread looping while its queue stays untouched, so a send
  // has nobody to serve it.
  std::atomic<bool> Draining{true};
  std::vector<std::string> Steps;  // written on the thread, read after Stop
  void OnStart() override { Steps.push_back("start"); }
  void OnStop() override {
    Steps.push_back("stop");
    TLvxThread::OnStop();
  }
  void MainLoop() override {
    if (Draining) Queue()->ProcessEvents();
    std::this_thread::sleep_for(1ms);
  }
};

// Polls about once a millisecond and gives up with false after the limit, so a condition that
// never comes true fails the test instead of hanging it. The condition is tested before the
// deadline, so it is evaluated at least once.
template <class F>
bool WaitUntil(F ready, std::chrono::milliseconds limit = 5000ms) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(ThreadEventListTest, PostsAndASendArriveInOrderAndTheSendReturnsAfterTheDrain) {
  TOwned<TConsumer> consumer(new TConsumer);
  TSeen seen;
  // Subscribed before Start, so the handler is in place before the consumer's first drain.
  consumer->Queue()->Subscribe(5, seen.H());
  std::atomic<int> freed{0};
  ASSERT_TRUE(consumer->Start());
  EXPECT_TRUE(consumer->Running());
  TDataProbe* sent = new TDataProbe(&freed, 3);
  consumer->Queue()->Post(5, new TDataProbe(&freed, 1));
  consumer->Queue()->Post(5, new TDataProbe(&freed, 2));
  EXPECT_TRUE(consumer->Queue()->SendHandled(5, sent));
  // the consumer handled all three before the send came back
  EXPECT_EQ(seen.Get(), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(freed, 2);  // the posts; the sent object stays ours
  FreeObject(sent);
  consumer->Stop();
  EXPECT_FALSE(consumer->Running());
  EXPECT_EQ(consumer->Steps, (std::vector<std::string>{"start", "stop"}));
  EXPECT_TRUE(consumer->Queue()->IsClosed());
}

TEST(ThreadEventListTest, CloseReleasesAWaitingSenderAndFreesQueuedPosts) {
  TOwned<TThreadEventList> q(new TThreadEventList);
  std::atomic<int> freed{0};
  q->Post(1, new TDataProbe(&freed, 1));
  q->Post(1, new TDataProbe(&freed, 2));
  TDataProbe* sent = new TDataProbe(&freed, 3);
  // The send blocks its caller, so it runs on a thread of its own. The result stays -1 until the
  // send returns, then becomes 1 for handled or 0 for released unhandled.
  std::atomic<int> result{-1};
  std::thread sender([&] { result = q->SendHandled(1, sent) ? 1 : 0; });
  // Three items are the two posts and the send. Without this wait the close could come first, and
  // the send would return at once without ever having waited.
  ASSERT_TRUE(WaitUntil([&] { return q->Count() == 3; }));
  EXPECT_EQ(result, -1);  // still waiting
  q->Close();
  sender.join();
  EXPECT_EQ(result, 0);   // released, not handled
  EXPECT_EQ(freed, 2);    // the posts went with their items; the sent object is the caller's
  EXPECT_TRUE(q->IsClosed());
  // closed: posts are freed at once, sends return at once with the data kept
  q->Post(1, new TDataProbe(&freed, 4));
  EXPECT_EQ(freed, 3);
  EXPECT_FALSE(q->SendHandled(1, sent));
  // Popping from the closed queue reports no item, just as an empty one does.
  TMessageItem* item = nullptr;
  EXPECT_FALSE(q->PopItem(item));
  FreeObject(sent);
  // Four are the two queued posts, the post made after the close and the sent object freed just
  // above.
  EXPECT_EQ(freed, 4);
  // reopening gives an empty, working queue
  q->Open();
  TSeen seen;
  q->Subscribe(1, seen.H());
  q->Post(1, nullptr);
  q->ProcessEvents();
  // A single entry shows that nothing from before the close is delivered after reopening; -1
  // stands for the null data.
  EXPECT_EQ(seen.Get(), (std::vector<int>{-1}));
}

TEST(ThreadEventListTest, FilterHidesHandledMessagesAndItsExceptionsAreSwallowed) {
  TOwned<TThreadEventList> q(new TThreadEventList);
  TSeen seen;
  q->Subscribe(1, seen.H());
  q->Subscribe(2, seen.H());
  q->Subscribe(3, seen.H());
  std::vector<int32_t> filtered;
  // The filter sees each message before the subscribers do. Id 1 is marked handled and stops
  // there, id 2 passes, and id 3 raises with the flag still false, so it is delivered all the
  // same.
  q->MessageFilter = [&](TThreadEventList* queue, int32_t id, bool& handled, TCommonObject*) {
    EXPECT_EQ(queue, q.get());
    filtered.push_back(id);
    if (id == 1) handled = true;
    if (id == 3) throw EAbort("filter");
  };
  std::atomic<int> freed{0};
  for (int id = 1; id <= 3; ++id) q->Post(id, new TDataProbe(&freed, id));
  q->ProcessEvents();
  EXPECT_EQ(filtered, (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(seen.Get(), (std::vector<int>{2, 3}));  // 1 was handled by the filter
  // The data of all three posts is freed, including that of the message no subscriber saw.
  EXPECT_EQ(freed, 3);
}

TEST(ThreadEventListTest, ASubscriberThatRaisesStillReleasesItsSender) {
  TOwned<TThreadEventList> q(new TThreadEventList);
  struct TThrower {
    void Handle(TCommonObject*, int32_t, TCommonObject*) { throw EAbort("handler"); }
  } thrower;
  q->Subscribe(1, EventHandlerOf<TThrower, &TThrower::Handle>(&thrower));
  std::atomic<bool> returned{false};
  std::thread sender([&] {
    q->Send(1, nullptr);
    returned = true;
  });
  // The send has to be queued before the drain. On an empty queue ProcessEvents would have nothing
  // to raise, and the join below would wait for a send nobody drains.
  ASSERT_TRUE(WaitUntil([&] { return q->Count() == 1; }));
  EXPECT_THROW(q->ProcessEvents(), EAbort);  // the exception reaches the draining thread
  sender.join();
  EXPECT_TRUE(returned);
}

TEST(ThreadEventListTest, PoppedItemsAreCompletedByTheirConsumer) {
  TOwned<TThreadEventList> q(new TThreadEventList);
  std::atomic<int> freed{0};
  q->Post(4, new TDataProbe(&freed, 1));
  TDataProbe* sent = new TDataProbe(&freed, 2);
  std::atomic<int> result{-1};
  std::thread sender([&] { result = q->SendHandled(5, sent) ? 1 : 0; });
  // The post was queued before the sender started, so the pops below meet id 4 first and id 5
  // second.
  ASSERT_TRUE(WaitUntil([&] { return q->Count() == 2; }));
  TMessageItem* item = nullptr;
  ASSERT_TRUE(q->PopItem(item));
  EXPECT_EQ(item->EventId, 4);
  EXPECT_EQ(static_cast<TDataProbe*>(item->Data)->Value, 1);
  TMessageItem::Complete(item);  // a post goes with its data
  EXPECT_EQ(freed, 1);
  ASSERT_TRUE(q->PopItem(item));
  EXPECT_EQ(item->Data, sent);
  // Completing a sent item is what wakes its sender with a handled result, so the join can only
  // follow it. The data is left alone, unlike that of a post.
  TMessageItem::Complete(item);
  sender.join();
  EXPECT_EQ(result, 1);
  EXPECT_EQ(freed, 1);  // the sent object is the caller's
  FreeObject(sent);
  EXPECT_FALSE(q->PopItem(item));
}

TEST(LvxThreadTest, StopReleasesASenderTheThreadNeverServed) {
  TOwned<TConsumer> consumer(new TConsumer);
  consumer->Draining = false;
  ASSERT_TRUE(consumer->Start());
  std::atomic<int> freed{0};
  TDataProbe* sent = new TDataProbe(&freed, 1);
  std::atomic<int> result{-1};
  std::thread sender([&] { result = consumer->Queue()->SendHandled(1, sent) ? 1 : 0; });
  // Makes sure the sender is really waiting in the queue when Stop arrives, with the post lined up
  // behind it.
  ASSERT_TRUE(WaitUntil([&] { return consumer->Queue()->Count() == 1; }));
  consumer->Queue()->Post(1, new TDataProbe(&freed, 2));
  consumer->Stop();
  sender.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(freed, 1);  // the post, freed by the close
  FreeObject(sent);
}

TEST(LvxThreadTest, AStopStepThatRaisesStillEndsTheThreadNormally) {
  class TRaisingStop : public TConsumer {
  public:
    void OnStop() override {
      // The inherited stop work runs first, so the exception is raised only after it is done.
      TConsumer::OnStop();
      throw EAbort("stop");
    }
  };
  TOwned<TRaisingStop> t(new TRaisingStop);
  ASSERT_TRUE(t->Start());
  t->Stop();
  EXPECT_EQ(t->ExitCode(), 0u);
  EXPECT_FALSE(t->Running());
}

// ---- the engine base ----------------------------------------------------------------------------

class TTestEngine : public TCustomLvxEngine {
public:
  using TCustomLvxEngine::TCustomLvxEngine;
  // No test here calls Start on this engine; they drive its event posting and dispatch directly.
  void MainLoop() override { Queue()->ProcessEvents(); }
};

class TEngineBaseTest : public TAppTest {
protected:
  void SetUp() override {
    TAppTest::SetUp();
    Engine.reset(new TTestEngine(App));
    // The handlers append to Log without a lock, because they run inside ProcessMessages on the
    // test's own thread.
    Engine->OnFirstFrame = [this](TCustomLvxEngine* e) {
      EXPECT_EQ(e, Engine.get());
      Log.push_back("first");
    };
    Engine->OnPosition = [this](TCustomLvxEngine*, int32_t p, int32_t d, bool end) {
      Log.push_back("pos " + std::to_string(p) + " " + std::to_string(d) + (end ? " end" : ""));
    };
    Engine->OnEngineEvent = [this](TCustomLvxEngine*, TLvxEventData* data) {
      Log.push_back("event " + std::to_string(data->Kind));
    };
  }
  void TearDown() override {
    // The engine is built on App, so it goes before the fixture takes the application down. After
    // a test that already reset it, this does nothing.
    Engine.reset();
    TAppTest::TearDown();
  }
  TOwned<TTestEngine> Engine;
  std::vector<std::string> Log;
};

TEST_F(TEngineBaseTest, EventsReachTheHandlersOnTheGuiThreadByKindAndTicket) {
  EXPECT_EQ(Engine->NewRequestTicket(), 1);
  for (int i = 0; i < 4; ++i) Engine->NewRequestTicket();
  // Reading the ticket does not advance it: one request and four more leave it at 5.
  EXPECT_EQ(Engine->RequestTicket(), 5);
  std::atomic<int> freed{0};
  std::thread engineThread([&] {
    Engine->PostEngineEvent(engev_FirstFrame, {}, false, nullptr);
    // The first number is matched against the current ticket. With 5 current, ticket 4 is dropped,
    // while the next event gives "pos 300 400 end", its last 1 becoming the end flag.
    Engine->PostEngineEvent(engev_Position, {4, 100, 200, 0}, false, nullptr);  // an older request
    Engine->PostEngineEvent(engev_Position, {5, 300, 400, 1}, false, nullptr);
    Engine->PostEngineEvent(engev_Action, {7, 2}, true, new TDataProbe(&freed, 1));
  });
  engineThread.join();
  App->ProcessMessages();
  // The first frame reaches both its own handler and the general one, while a position reaches
  // only OnPosition. The action's leading 7 is not held against ticket 5, so it still arrives as
  // kind 12.
  EXPECT_EQ(Log, (std::vector<std::string>{"first", "event 1", "pos 300 400 end", "event 12"}));
  EXPECT_EQ(freed, 1);  // the owned value went with its event data
  // another id or foreign data reaches nobody
  TOwned<TDataProbe> foreign(new TDataProbe(nullptr));
  Engine->DispatchEngineEvent(nullptr, Engine->EngineEventId(), foreign.get());
  Engine->DispatchEngineEvent(nullptr, Engine->EngineEventId() + 1, nullptr);
  EXPECT_EQ(Log.size(), 4u);
}

TEST_F(TEngineBaseTest, DisposalUnsubscribesAndANullApplicationIsRefused) {
  // Read while the engine exists, so an event can still be posted under its id after disposal.
  const int32_t id = Engine->EngineEventId();
  Engine.reset();
  App->Post(id, new TLvxEventData(engev_FirstFrame, false, nullptr, {}));
  App->ProcessMessages();
  EXPECT_TRUE(Log.empty());
  TDebugCapture debug;
  EXPECT_THROW(TOwned<TTestEngine>(new TTestEngine(nullptr)), EAbort);
  bool reported = false;
  // One matching line among those captured is enough. The text includes a line number, so the
  // constructor's report has to keep saying 83.
  for (const std::string& line : debug.Lines())
    reported |= line.find("LvxLib2\\LvxViewer\\ovLvxEngineTypes, line: 83") != std::string::npos;
  EXPECT_TRUE(reported);
}

}  // namespace
