// The form model: a form's state (bounds, caption, cursor, visibility, ownership, stay-on-top,
// show state, border kind and icons, activity) without any window system. Every change and
// every input is announced on the form's own event list. A platform controller owns the
// window: it carries out a setter itself, or lets the form change through update records, and
// reports what the window does in the same records.
#pragma once

#include "Platform/User/UserWindows.h"
#include "ZoDir/Application2/ovEventList.h"
#include "ZoDir/Win32/oxTypes.h"

class TOvForm;
class TFormController;

// Update kinds.
inline constexpr uint8_t fuActive = 0, fuInactive = 1, fuCaption = 2, fuCaptureChanged = 3, fuCursor = 4,
                         fuVisible = 5, fuPosition = 6, fuSize = 7, fuOwnerless = 8, fuStayOnTop = 9,
                         fuShowState = 10, fuBorderKind = 11, fuBorderIcons = 12;

// Form events: 0 destroyed, kind + 1 for each update kind, then the inputs.
inline constexpr int32_t feDestroyed = 0, feKey = 20, feMouse = 21, feWheel = 22, feAdjustBounds = 23;

// Close actions.
inline constexpr int32_t caNone = 0, caHide = 1, caFree = 2, caMinimize = 3;

struct TFormUpdate {
  uint8_t Kind = 0;
  int32_t Left = 0, Top = 0;
  int32_t Width = 0, Height = 0;
  WideString Caption;
  int32_t Cursor = 0;
  bool Visible = false;
  bool Ownerless = false;
  uint8_t StayOnTop = 0;
  uint8_t ShowState = 0;
  uint8_t BorderKind = 0;
  uint8_t BorderIcons = 0;
  // Set while applying: the record changed the form's state.
  bool Changed = false;
};

class TKeybordData : public TCommonObject {
  LVX_CLASS(TKeybordData)
public:
  uint8_t Shift = 0;
  uint16_t Key = 0;
  uint8_t Kind = 0;
};

class TMouseData : public TCommonObject {
  LVX_CLASS(TMouseData)
public:
  uint8_t Shift = 0;
  int32_t X = 0, Y = 0, Button = 0;
  uint8_t Action = 0;
};

class TMouseWheelData : public TCommonObject {
  LVX_CLASS(TMouseWheelData)
public:
  uint8_t Shift = 0;
  int32_t X = 0, Y = 0, Delta = 0;
};

class TAdjustBoundsData : public TCommonObject {
  LVX_CLASS(TAdjustBoundsData)
public:
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};

class TFormController : public TCommonObject {
  LVX_CLASS(TFormController)
public:
  // Links the controller and the form both ways; no form is an assertion failure. The form
  // takes its bounds from GetDefaultBounds once the controller is made.
  explicit TFormController(TOvForm* form);

  virtual void GetDefaultBounds(RECT& rect) = 0;
  virtual bool HasCapture() = 0;
  virtual void ClientToScreen(POINT point, POINT& out) = 0;
  virtual void ScreenToClient(POINT point, POINT& out) = 0;
  virtual bool SetBounds(const RECT& rect) = 0;
  virtual bool SetCaption(const WideString& caption) = 0;
  virtual bool SetCursor(int32_t cursor) = 0;
  virtual bool SetVisible(bool visible) = 0;
  virtual bool SetOwnerless(bool ownerless) = 0;
  virtual bool SetStayOnTop(uint8_t value) = 0;
  virtual bool SetShowState(uint8_t state) = 0;
  virtual bool SetBorderKind(uint8_t kind) = 0;
  virtual bool SetBorderIcons(uint8_t icons) = 0;
  virtual void Activate() = 0;
  virtual void Close() = 0;
  virtual void SetCapture() = 0;
  virtual void ReleaseCapture() = 0;
  virtual void Invalidate() = 0;
  virtual void InvalidateRect(const RECT& rect) = 0;
  virtual void GetClientRect(RECT& rect) = 0;

  void ApplyUpdates(TFormUpdate* records, int32_t count);
  void NotifyChanged(int32_t kind);
  TOvForm* Form() const { return FForm; }

protected:
  TOvForm* FForm;
};

using TFormControllerFactory = TFormController* (*)(TOvForm* form);
extern TFormControllerFactory FormControllerFactory;
// A second registration is an assertion failure.
void RegisterFormControllerFactory(TFormControllerFactory factory);

class TOvForm : public TCommonObject {
  LVX_CLASS(TOvForm)
  friend class TFormController;
public:
  // With no factory the registered default one (none: assertion failure).
  explicit TOvForm(TFormControllerFactory factory = nullptr);
  void Dispose() override;

  TFormController* Controller() const { return FController; }
  TEventList* Events() const { return FEvents; }

  void SetBoundsRect(const RECT& rect);
  void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height);
  void SetCaption(const WideString& caption);
  void SetCursor(int32_t cursor);
  void SetVisible(bool visible);
  void SetOwnerless(bool ownerless);
  void SetStayOnTop(uint8_t value);
  void SetShowState(uint8_t state);
  void SetBorderKind(uint8_t kind);
  void SetBorderIcons(uint8_t icons);
  void Show() { SetVisible(true); }
  void Close();
  bool HasCapture();
  void GetClientRect(RECT& rect);
  void ScreenToClient(POINT point, POINT& out);

  int32_t Left() const { return FLeft; }
  int32_t Top() const { return FTop; }
  RECT BoundsRect() const { return RECT{FLeft, FTop, FRight, FBottom}; }
  const WideString& Caption() const { return FCaption; }
  int32_t Cursor() const { return FCursor; }
  bool Visible() const { return FVisible; }
  bool Ownerless() const { return FOwnerless; }
  uint8_t StayOnTop() const { return FStayOnTop; }
  uint8_t ShowState() const { return FShowState; }
  uint8_t BorderKind() const { return FBorderKind; }
  uint8_t BorderIcons() const { return FBorderIcons; }
  bool Active() const { return FActive; }

  virtual void Changed(int32_t kind);
  virtual void AdjustBounds(RECT& rect);
  // The action arrives as 1 (hide).
  virtual void CloseQuery(int32_t& action);
  virtual void Resized() {}
  virtual uint16_t DoKey(uint8_t shift, uint16_t key, uint8_t kind);
  virtual void DoMouse(uint8_t shift, int32_t x, int32_t y, int32_t button, uint8_t action);
  virtual void DoMouseWheel(uint8_t shift, int32_t x, int32_t y, int32_t delta);

private:
  void ApplyUpdates(TFormUpdate* records, int32_t count);
  bool ApplyOne(TFormUpdate& u);
  void Update(TFormUpdate u) { ApplyUpdates(&u, 1); }

  TFormController* FController = nullptr;
  TEventList* FEvents = nullptr;
  int32_t FLeft = 0, FTop = 0, FRight = 0, FBottom = 0;
  WideString FCaption;
  int32_t FCursor = 0;
  bool FVisible = false;
  bool FOwnerless = false;
  uint8_t FStayOnTop = 0;
  uint8_t FShowState = 0;
  uint8_t FBorderKind = 1;
  bool FActive = false;
  TKeybordData* FKeyData = nullptr;
  TMouseData* FMouseData = nullptr;
  TMouseWheelData* FWheelData = nullptr;
  TAdjustBoundsData* FAdjustData = nullptr;
  uint8_t FBorderIcons = 7;
};

// The mouse position in screen coordinates.
void GetCursorPoint(POINT& point);
