/*
 * Holds a form's state and routes changes between callers, the platform controller and the event
 * list. A setter first offers the value to the controller; a true result ends it there, while
 * false makes the form store the value through an update record. Records from setters and from the
 * controller meet in ApplyUpdates, which stores them with ApplyOne and then announces the real
 * changes through Changed. Inputs take the shorter path of a Do method that fills a data object
 * and fires it.
 */
#include "ZoDir/Application2/ovForms.h"

#include "ZoDir/Win32/oxExceptions.h"

TFormControllerFactory FormControllerFactory = nullptr;

void RegisterFormControllerFactory(TFormControllerFactory factory) {
  LVX_ASSERT(FormControllerFactory == nullptr, "A form controller factory is registered already");
  FormControllerFactory = factory;
}

// ---- TFormController ---------------------------------------------------------------------------
TFormController::TFormController(TOvForm* form) : FForm(form) {
  LVX_ASSERT(form != nullptr, "A form controller needs a form");
  // Set before the factory returns, so code in a derived controller's constructor can already
  // reach itself through the form.
  form->FController = this;
}

void TFormController::ApplyUpdates(TFormUpdate* records, int32_t count) { FForm->ApplyUpdates(records, count); }

// Announces a kind without touching the form's fields, as needed for a capture change, which
// ApplyOne rejects.
void TFormController::NotifyChanged(int32_t kind) { FForm->Changed(kind); }

// ---- TOvForm -----------------------------------------------------------------------------------
TOvForm::TOvForm(TFormControllerFactory factory) {
  // The list comes before the controller, as anything the controller announces while being made
  // fires on it.
  FEvents = TEventList::Create();
  if (!factory) factory = FormControllerFactory;
  LVX_ASSERT(factory != nullptr, "No form controller factory is registered");
  TFormController* controller = factory(this);
  FController = controller;
  RECT r{};
  // This pure virtual needs a finished controller, so the bounds are read after the factory
  // returns; a rect left untouched gives zeros.
  FController->GetDefaultBounds(r);
  FLeft = r.left;
  FTop = r.top;
  FRight = r.right;
  FBottom = r.bottom;
  FAdjustData = new TAdjustBoundsData;
}

void TOvForm::Dispose() {
  // Handlers still find a working form, controller and event list here; TMouseMonitor, for one,
  // unsubscribes during this call.
  if (FEvents) FEvents->Fire(this, feDestroyed, nullptr);
  TFormController* controller = FController;
  FController = nullptr;
  if (controller) FreeObject(controller);
  // Freed after the controller, since Changed fires on FEvents without a null check and the
  // controller may report while it goes.
  if (FEvents) FreeObject(FEvents);
  FEvents = nullptr;
  for (TCommonObject* data : {static_cast<TCommonObject*>(FKeyData), static_cast<TCommonObject*>(FMouseData),
                              static_cast<TCommonObject*>(FWheelData), static_cast<TCommonObject*>(FAdjustData)})
    if (data) FreeObject(data);
  FKeyData = nullptr;
  FMouseData = nullptr;
  FWheelData = nullptr;
  FAdjustData = nullptr;
  TCommonObject::Dispose();
}

bool TOvForm::ApplyOne(TFormUpdate& u) {
  auto set = [](auto& field, auto value) {
    // An equal value yields false, so ApplyUpdates announces nothing for it.
    if (field == value) return false;
    field = value;
    return true;
  };
  switch (u.Kind) {
    case fuActive: return set(FActive, true);
    case fuInactive: return set(FActive, false);
    case fuCaption: return set(FCaption, u.Caption);
    case fuCursor: return set(FCursor, u.Cursor);
    case fuVisible: return set(FVisible, u.Visible);
    case fuPosition: {
      if (FLeft == u.Left && FTop == u.Top) return false;
      // The far edges move by the same distance, and first, because the old FLeft and FTop are
      // needed: left 10, right 110 moved to 30 gives right 130.
      FRight += u.Left - FLeft;
      FBottom += u.Top - FTop;
      FLeft = u.Left;
      FTop = u.Top;
      return true;
    }
    case fuSize: {
      const int32_t right = FLeft + u.Width, bottom = FTop + u.Height;
      if (FRight == right && FBottom == bottom) return false;
      FRight = right;
      FBottom = bottom;
      return true;
    }
    case fuOwnerless: return set(FOwnerless, u.Ownerless);
    case fuStayOnTop: return set(FStayOnTop, u.StayOnTop);
    case fuShowState: return set(FShowState, u.ShowState);
    case fuBorderKind: return set(FBorderKind, u.BorderKind);
    case fuBorderIcons: return set(FBorderIcons, u.BorderIcons);
    case fuCaptureChanged:
      LVX_ASSERT_FAIL("A capture change is no form update");
      return false;
    default:
      LVX_ASSERT_FAIL("Unknown form update kind");
      return false;
  }
}

void TOvForm::ApplyUpdates(TFormUpdate* records, int32_t count) {
  LVX_ASSERT(count >= 1 && records != nullptr, "An empty batch of form updates");
  // All records are stored before the first announcement, so a size handler already sees the new
  // position. Storing runs backwards, so of two records for one field the earlier in the array
  // wins.
  for (int32_t i = count - 1; i >= 0; --i) records[i].Changed = ApplyOne(records[i]);
  for (int32_t i = 0; i < count; ++i)
    if (records[i].Changed) Changed(records[i].Kind);
}

void TOvForm::SetBoundsRect(const RECT& rect) {
  if (FController && FController->SetBounds(rect)) return;
  RECT r = rect;
  AdjustBounds(r);
  TFormUpdate batch[2];
  // Size stands first, so its event fires first, though the position is stored first.
  batch[0].Kind = fuSize;
  batch[0].Width = r.right - r.left;
  batch[0].Height = r.bottom - r.top;
  batch[1].Kind = fuPosition;
  batch[1].Left = r.left;
  batch[1].Top = r.top;
  ApplyUpdates(batch, 2);
}

void TOvForm::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
  SetBoundsRect(RECT{left, top, left + width, top + height});
}

void TOvForm::SetCaption(const WideString& caption) {
  if (FController->SetCaption(caption)) return;
  TFormUpdate u;
  u.Kind = fuCaption;
  u.Caption = caption;
  Update(u);
}

void TOvForm::SetCursor(int32_t cursor) {
  if (FController->SetCursor(cursor)) return;
  TFormUpdate u;
  u.Kind = fuCursor;
  u.Cursor = cursor;
  Update(u);
}

void TOvForm::SetVisible(bool visible) {
  if (FController->SetVisible(visible)) return;
  TFormUpdate u;
  u.Kind = fuVisible;
  u.Visible = visible;
  Update(u);
}

void TOvForm::SetOwnerless(bool ownerless) {
  if (FController->SetOwnerless(ownerless)) return;
  TFormUpdate u;
  u.Kind = fuOwnerless;
  u.Ownerless = ownerless;
  Update(u);
}

void TOvForm::SetStayOnTop(uint8_t value) {
  if (FController->SetStayOnTop(value)) return;
  TFormUpdate u;
  u.Kind = fuStayOnTop;
  u.StayOnTop = value;
  Update(u);
}

void TOvForm::SetShowState(uint8_t state) {
  if (FController->SetShowState(state)) return;
  TFormUpdate u;
  u.Kind = fuShowState;
  u.ShowState = state;
  Update(u);
}

void TOvForm::SetBorderKind(uint8_t kind) {
  if (FController->SetBorderKind(kind)) return;
  TFormUpdate u;
  u.Kind = fuBorderKind;
  u.BorderKind = kind;
  Update(u);
}

void TOvForm::SetBorderIcons(uint8_t icons) {
  if (FController->SetBorderIcons(icons)) return;
  TFormUpdate u;
  u.Kind = fuBorderIcons;
  u.BorderIcons = icons;
  Update(u);
}

void TOvForm::Close() { FController->Close(); }
bool TOvForm::HasCapture() { return FController->HasCapture(); }
void TOvForm::GetClientRect(RECT& rect) { FController->GetClientRect(rect); }
void TOvForm::ScreenToClient(POINT point, POINT& out) { FController->ScreenToClient(point, out); }

void TOvForm::Changed(int32_t kind) {
  // fuSize, 7, fires as event 8; Resized follows once the handlers are done.
  FEvents->Fire(this, kind + 1, nullptr);
  if (kind == fuSize) Resized();
}

void TOvForm::AdjustBounds(RECT& rect) {
  // One data object serves each call: a handler edits its fields to correct the bounds, and must
  // not start another adjustment, which would overwrite them.
  FAdjustData->Left = rect.left;
  FAdjustData->Top = rect.top;
  FAdjustData->Right = rect.right;
  FAdjustData->Bottom = rect.bottom;
  FEvents->Fire(this, feAdjustBounds, FAdjustData);
  rect = RECT{FAdjustData->Left, FAdjustData->Top, FAdjustData->Right, FAdjustData->Bottom};
}

void TOvForm::CloseQuery(int32_t&) {}

uint16_t TOvForm::DoKey(uint8_t shift, uint16_t key, uint8_t kind) {
  if (!FKeyData) FKeyData = new TKeybordData;
  FKeyData->Shift = shift;
  FKeyData->Key = key;
  FKeyData->Kind = kind;
  FEvents->Fire(this, feKey, FKeyData);
  // The key is read back, so a handler can replace it.
  return FKeyData->Key;
}

void TOvForm::DoMouse(uint8_t shift, int32_t x, int32_t y, int32_t button, uint8_t action) {
  if (!FMouseData) FMouseData = new TMouseData;
  FMouseData->Shift = shift;
  FMouseData->X = x;
  FMouseData->Y = y;
  FMouseData->Button = button;
  FMouseData->Action = action;
  FEvents->Fire(this, feMouse, FMouseData);
}

void TOvForm::DoMouseWheel(uint8_t shift, int32_t x, int32_t y, int32_t delta) {
  if (!FWheelData) FWheelData = new TMouseWheelData;
  FWheelData->Shift = shift;
  FWheelData->X = x;
  FWheelData->Y = y;
  FWheelData->Delta = delta;
  FEvents->Fire(this, feWheel, FWheelData);
}

void GetCursorPoint(POINT& point) {
  // A failed query gives 0, 0 instead of leaving the caller's point unset.
  if (!GetCursorPos(&point)) point = POINT{};
}
