/*
 * Tests the form model without a real window. The forms get a controller whose setters return
 * false, so the form applies each change itself and fires the matching events. A recorder
 * subscribed to ids 0 to 23 notes their order and can alter the event data on the way. Disposal is
 * followed through a log that the recorder and the controller both write to. The last test works
 * on the global controller factory and has to put it back.
 */
#include "ZoDir/Application2/ovForms.h"

#include "fixtures/DebugCapture.h"
#include "fixtures/UserFixture.h"

#include <vector>

namespace {

// A controller without a window: every setter leaves the change to the form.
class TMemoryController : public TFormController {
  LVX_CLASS(TMemoryController)
public:
  explicit TMemoryController(TOvForm* form) : TFormController(form) {}
  // Has the shape of a controller factory, so its address can go to the form's constructor, which
  // makes the controller itself.
  static TFormController* Make(TOvForm* form) { return new TMemoryController(form); }
  // Static because the form creates the controller and a test has no chance to hand it a log. It
  // points to a test's local vector, so it must be null again before that vector goes.
  static inline std::vector<std::string>* Log = nullptr;
  void Dispose() override {
    // Written before the base class disposes, so the entry marks the start of the controller's
    // end.
    if (Log) Log->push_back("controller freed");
    TFormController::Dispose();
  }
  void GetDefaultBounds(RECT& r) override { r = RECT{1, 2, 101, 52}; }
  bool HasCapture() override { return false; }
  void ClientToScreen(POINT p, POINT& out) override { out = p; }
  void ScreenToClient(POINT p, POINT& out) override { out = p; }
  bool SetBounds(const RECT&) override { return false; }
  bool SetCaption(const WideString&) override { return false; }
  bool SetCursor(int32_t) override { return false; }
  bool SetVisible(bool) override { return false; }
  bool SetOwnerless(bool) override { return false; }
  bool SetStayOnTop(uint8_t) override { return false; }
  bool SetShowState(uint8_t) override { return false; }
  bool SetBorderKind(uint8_t) override { return false; }
  bool SetBorderIcons(uint8_t) override { return false; }
  void Activate() override {}
  void Close() override {}
  void SetCapture() override {}
  void ReleaseCapture() override {}
  void Invalidate() override {}
  void InvalidateRect(const RECT&) override {}
  void GetClientRect(RECT& r) override { r = RECT{}; }
};

// Records the ids fired on a form's event list, and may act on some.
struct TEventRecorder {
  std::vector<int32_t> Ids;
  std::vector<std::string>* Log = nullptr;
  std::function<void(int32_t, TCommonObject*)> OnEvent;
  void Handle(TCommonObject*, int32_t id, TCommonObject* data) {
    // The id is noted before OnEvent runs, so the record is complete even if the hook changes the
    // data or fires further events.
    Ids.push_back(id);
    if (Log && id == feDestroyed) Log->push_back("event 0");
    if (OnEvent) OnEvent(id, data);
  }
  // The form keeps a handler that points to this recorder and still fires event 0 while it is
  // disposed. The recorder must therefore outlive the form, which is why the tests declare it
  // first.
  void Attach(TOvForm& form) {
    std::vector<int32_t> all;
    for (int32_t id = 0; id <= 23; ++id) all.push_back(id);
    form.Events()->SubscribeMany(all, EventHandlerOf<TEventRecorder, &TEventRecorder::Handle>(this));
  }
};

TOwned<TOvForm> NewForm() { return TOwned<TOvForm>(new TOvForm(&TMemoryController::Make)); }

TEST(FormModel, NewFormHasItsInitialState) {
  auto form = NewForm();
  EXPECT_EQ(form->BorderKind(), 1);
  EXPECT_EQ(form->BorderIcons(), 7);
  EXPECT_EQ(form->Cursor(), 0);
  EXPECT_EQ(form->ShowState(), 0);
  EXPECT_FALSE(form->Visible());
  EXPECT_FALSE(form->Active());
  EXPECT_EQ(form->BoundsRect(), (RECT{1, 2, 101, 52}));
}

TEST(FormModel, SetBoundsAppliesPositionFirstAndFiresSizeThenPosition) {
  TEventRecorder rec;
  auto form = NewForm();
  rec.Attach(*form);
  form->SetBounds(10, 20, 300, 200);
  // The arguments are left, top, width and height: 10 + 300 = 310 and 20 + 200 = 220.
  EXPECT_EQ(form->BoundsRect(), (RECT{10, 20, 310, 220}));
  EXPECT_EQ(rec.Ids, (std::vector<int32_t>{23, 8, 7}));
  // only the part that changed fires
  rec.Ids.clear();
  // The size stays 300 x 200, so 8 is missing this time, while 23 still comes ahead of the
  // position event 7.
  form->SetBounds(30, 20, 300, 200);
  EXPECT_EQ(rec.Ids, (std::vector<int32_t>{23, 7}));
  rec.Ids.clear();
  form->SetCaption(u"Show");
  // Setting the same caption again fires nothing, so the four calls below leave three ids.
  form->SetCaption(u"Show");
  form->SetBorderKind(3);
  form->SetVisible(true);
  EXPECT_EQ(rec.Ids, (std::vector<int32_t>{3, 12, 6}));
}

TEST(FormModel, HandlersAdjustTheBoundsAndTheKey) {
  TEventRecorder rec;
  auto form = NewForm();
  rec.OnEvent = [](int32_t id, TCommonObject* data) {
    // The handler writes into the event's data and the form takes the result: a right edge of 100
    // becomes 150.
    if (id == feAdjustBounds) static_cast<TAdjustBoundsData*>(data)->Right += 50;
    if (id == feKey) static_cast<TKeybordData*>(data)->Key = 0;
  };
  rec.Attach(*form);
  form->SetBounds(0, 0, 100, 100);
  EXPECT_EQ(form->BoundsRect(), (RECT{0, 0, 150, 100}));
  // The handler cleared the key in the event's data, and DoKey returns that 0 instead of 'A'.
  EXPECT_EQ(form->DoKey(0x02, 'A', 1), 0);
}

TEST(FormModel, DisposeFiresEventZeroOnceBeforeTheControllerGoes) {
  std::vector<std::string> log;
  TMemoryController::Log = &log;
  TEventRecorder rec;
  rec.Log = &log;
  {
    auto form = NewForm();
    rec.Attach(*form);
  }
  TMemoryController::Log = nullptr;
  EXPECT_EQ(log, (std::vector<std::string>{"event 0", "controller freed"}));
}

TEST(FormModel, BrokenBatchesAndASecondFactoryAreAssertionFailures) {
  TDebugCapture capture;
  auto form = NewForm();
  TFormUpdate capture3;
  capture3.Kind = fuCaptureChanged;
  TFormUpdate unknown;
  unknown.Kind = 13;
  EXPECT_ANY_THROW(form->Controller()->ApplyUpdates(&capture3, 1));
  EXPECT_ANY_THROW(form->Controller()->ApplyUpdates(&unknown, 1));
  // An empty batch is refused as well, whatever its pointer refers to.
  EXPECT_ANY_THROW(form->Controller()->ApplyUpdates(&unknown, 0));
  // The factory is global and may already be set by another test. If it is not, one is registered
  // first, so that the call below is a second registration either way; the saved value is restored
  // afterwards.
  const TFormControllerFactory saved = FormControllerFactory;
  if (!saved) RegisterFormControllerFactory(&TMemoryController::Make);
  EXPECT_ANY_THROW(RegisterFormControllerFactory(&TMemoryController::Make));
  FormControllerFactory = saved;
  // One debug line for each of the four failures above.
  EXPECT_EQ(capture.Lines().size(), 4u);
}

}  // namespace
