/*
 * Builds modal dialogs in memory and keeps their item objects in step with the windows. ShowModal
 * writes the dialog and its items as a template into a stream and runs it with DialogProc as the
 * dialog procedure. WM_INITDIALOG ties the objects to the new windows, sets their bounds and then
 * their starting state; WM_DESTROY reads the final text and check marks back, so results can be
 * queried after the dialog has closed. The order of FItems is shared by the template, the child
 * windows and the loops, and must not change while the dialog is open.
 */
#include "ZoDir/Win32/winCustomDialog.h"

#include "Platform/Gdi/GdiObjects.h"
#include "ZoDir/Win32/oxExceptions.h"
#include "ZoDir/Win32/oxScreen.h"
#include "ZoDir/Win32/oxSysInfo.h"
#include "ZoDir/Win32/winScreenScale.h"

#include <algorithm>

namespace {

TWndMethod ItemMethod(TCustomDialogItem* item) {
  return WndMethodOf<TCustomDialogItem, &TCustomDialogItem::WndProc>(item);
}

bool InsideClient(HWND wnd, LPARAM l) {
  RECT r;
  if (!GetClientRect(wnd, &r)) return false;
  // The coordinates are signed 16-bit values: with the mouse captured, 0xFFFE means -2, left of
  // the window, and not 65534.
  const int x = int16_t(l & 0xFFFF), y = int16_t((l >> 16) & 0xFFFF);
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

void WriteShort(TStream& stream, int32_t value) { stream.WriteWord(uint16_t(value)); }

}  // namespace

// ---- TCustomDialogItem ------------------------------------------------------------------------
void TCustomDialogItem::WriteText(TStream& stream, const WideString& text) {
  // Without a null, find gives npos and the minimum is the full size. Text is cut at an embedded
  // null because the reader would end the string there and take the rest for the next template
  // fields.
  const size_t end = std::min(text.find(u'\0'), text.size());
  for (size_t i = 0; i < end; ++i) stream.WriteWord(uint16_t(text[i]));
  stream.WriteWord(0);
}

void TCustomDialogItem::Attach(HWND window) {
  Window = window;
  // TDialog comes through here as well, so the dialog window is subclassed like its items, in
  // addition to having DialogProc. Detach needs the stored procedure to undo this.
  PreviousProcedure = SubclassWindow(WndAPI, window, ItemMethod(this));
}

void TCustomDialogItem::ApplyBounds() {
  LVX_ASSERT(Window != nullptr, "Bounds of a dialog item without a window");
  // These are pixels, while the system read the same numbers in the template as dialog units. This
  // call is what gives the item its exact place.
  SetWindowPos(Window, nullptr, Left, Top, Width, Height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void TCustomDialogItem::Detach() {
  if (!Window) return;
  UnsubclassWindow(WndAPI, Window, PreviousProcedure, ItemMethod(this));
  Window = nullptr;
  PreviousProcedure = nullptr;
}

void TCustomDialogItem::Click() {
  if (OnClick) OnClick(this);
}

LRESULT TCustomDialogItem::WndProc(TWndProcArgs& msg) {
  // Copied before Click runs, because a handler that leads to Detach sets PreviousProcedure to
  // null.
  const WNDPROC previous = PreviousProcedure;
  if (msg.Msg == WM_LBUTTONDOWN && InsideClient(msg.Wnd, msg.LParam)) {
    Pressed = true;
  } else if (msg.Msg == WM_LBUTTONUP) {
    // A click needs both press and release inside the client area. OnClick runs before the
    // window's own procedure sees the release.
    if (Pressed && InsideClient(msg.Wnd, msg.LParam)) Click();
    Pressed = false;
  }
  return WndAPI->CallWindowProc(previous, msg.Wnd, msg.Msg, msg.WParam, msg.LParam);
}

// ---- TDialogItem ----------------------------------------------------------------------------------
TDialogItem::TDialogItem(TDialog* dialog) : Dialog(dialog) {
  // The dialog's list holds the item from construction on, in order of creation, and Dispose takes
  // it out again.
  if (Dialog) Dialog->FItems->Add(this);
  TakeDefaultSize();
}

void TDialogItem::Dispose() {
  if (Dialog) Dialog->FItems->Remove(this);
  Dialog = nullptr;
  TCustomDialogItem::Dispose();
}

// The system expects each item to start on a 4-byte boundary: at position 50 two zero bytes are
// written first. Positions count from the start of the stream, so the template must begin there.
void TDialogItem::WriteTemplate(TStream& stream) {
  while (stream.GetPosition() % 4) stream.WriteByte(0);
  stream.WriteCardinal(Style());
  stream.WriteCardinal(ExStyle());
  WriteShort(stream, Left);
  WriteShort(stream, Top);
  WriteShort(stream, Width);
  WriteShort(stream, Height);
  stream.WriteWord(Id);
  WriteClass(stream);
  WriteText(stream, Text);
  stream.WriteWord(0);  // no creation data
}

// ---- buttons ---------------------------------------------------------------------------------------
TDialogCustomButton::TDialogCustomButton(TDialog* dialog) : TDialogItem(dialog) { TabStop = true; }

void TDialogCustomButton::WriteClass(TStream& stream) {
  // 0xFFFF announces a predefined class given by number instead of by name; 0x0080 is the button
  // class, and the edit and static items below use the next two numbers.
  stream.WriteWord(0xFFFF);
  stream.WriteWord(0x0080);
}

bool TDialogCheckBox::GetChecked() {
  // While the window exists it holds the true state; afterwards the last value read is returned.
  // Any nonzero state, the indeterminate one too, counts as checked.
  if (Window) Checked = SendMessageW(Window, BM_GETCHECK, 0, 0) != 0;
  return Checked;
}

void TDialogCheckBox::Initialize() {
  if (Window) SendMessageW(Window, BM_SETCHECK, Checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

void TDialogCheckBox::Detach() {
  // Must come before the base Detach, which clears Window; after that the user's last choice could
  // no longer be read.
  GetChecked();
  TDialogCustomButton::Detach();
}

// ---- edits and statics ---------------------------------------------------------------------------------
TCustomDialogEdit::TCustomDialogEdit(TDialog* dialog) : TDialogItem(dialog) {
  TabStop = true;
  ClientEdge = true;
  // The base constructor took the default size before these fields were set, while the object was
  // still only a TDialogItem.
  TakeDefaultSize();
}

DWORD TCustomDialogEdit::Style() {
  DWORD style = TDialogItem::Style() | WS_CLIPSIBLINGS | WS_BORDER | ES_AUTOVSCROLL;
  if (Password) style |= ES_PASSWORD;
  if (MultiLine) style |= ES_MULTILINE;
  if (ReadOnly) style |= ES_READONLY;
  if (!NoAutoScroll) style |= ES_AUTOHSCROLL;
  // Bit 1 stands for the vertical bar and bit 2 for the horizontal one, so 3 gives both.
  if (ScrollBars & 1) style |= WS_VSCROLL;
  if (ScrollBars & 2) style |= WS_HSCROLL;
  return style;
}

void TCustomDialogEdit::WriteClass(TStream& stream) {
  stream.WriteWord(0xFFFF);
  stream.WriteWord(0x0081);
}

void TCustomDialogEdit::Detach() {
  // Read while the window is still attached, so Text keeps what the user typed.
  if (Window) WndAPI->GetWindowText(Window, Text);
  TDialogItem::Detach();
}

void TDialogStatic::WriteClass(TStream& stream) {
  stream.WriteWord(0xFFFF);
  stream.WriteWord(0x0082);
}

// ---- TDialog ---------------------------------------------------------------------------------------------
TDialog::TDialog() : FItems(new TList) {}

void TDialog::Dispose() {
  if (FItems) {
    while (FItems->Count() > 0) {
      TCommonObject* item = FItems->Last();
      FreeObject(item);  // removes itself
      // If freeing did not take the item out of the list, its entry is dropped here, so each round
      // shortens the list and the loop ends.
      if (FItems->Count() > 0 && FItems->Last() == item) FItems->Delete(FItems->Count() - 1);
    }
    FreeObject(FItems);
    FItems = nullptr;
  }
  TCustomDialogItem::Dispose();
}

void TDialog::WriteTemplate(TStream& stream) {
  stream.WriteCardinal(TemplateStyle);
  stream.WriteCardinal(0);
  // Must equal the number of items the loop at the end writes, as the system reads exactly that
  // many.
  stream.WriteWord(uint16_t(FItems->Count()));
  WriteShort(stream, Left);
  WriteShort(stream, Top);
  WriteShort(stream, Width);
  WriteShort(stream, Height);
  stream.WriteWord(0);  // menu
  stream.WriteWord(0);  // class
  WriteText(stream, Text);
  // The system reads a point size and face name only if the style includes DS_SETFONT, so
  // TemplateStyle has to contain it; otherwise these bytes would be taken for the first item.
  stream.WriteWord(uint16_t(GetScreenDpiX() == 120 ? 9 : ScaleWordByDPI(8)));
  WriteText(stream, IsVersion5OrLater() ? u"MS Shell Dlg 2" : u"MS Shell Dlg");
  for (int32_t i = 0; i < FItems->Count(); ++i) Items(i)->WriteTemplate(stream);
}

void TDialog::Attach(HWND window) {
  TCustomDialogItem::Attach(window);
  HWND child = nullptr;
  for (int32_t i = 0; i < FItems->Count(); ++i) {
    // Each search continues after the previous child. The windows were created in template order,
    // so the n-th child belongs to the n-th item.
    child = FindWindowExA(window, child, nullptr, nullptr);
    if (!child) break;
    Items(i)->Attach(child);
  }
}

void TDialog::ApplyBounds() {
  LVX_ASSERT(Window != nullptr, "Bounds of a dialog item without a window");
  RECT client, outer;
  GetClientRect(Window, &client);
  GetWindowRect(Window, &outer);
  // Width and Height mean the client area, so the frame is added: with 206 outside, 200 inside and
  // a Width of 300, the window becomes 306 wide.
  const int width = (outer.right - outer.left) + (Width - (client.right - client.left));
  const int height = (outer.bottom - outer.top) + (Height - (client.bottom - client.top));
  SetWindowPos(Window, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  for (int32_t i = 0; i < FItems->Count(); ++i)
    if (Items(i)->Window) Items(i)->ApplyBounds();
}

void TDialog::Initialize() {
  RECT outer;
  GetWindowRect(Window, &outer);
  const int width = outer.right - outer.left, height = outer.bottom - outer.top;
  bool place = false;
  POINT at{outer.left, outer.top};
  RECT ownerClient{};
  // Placement 1 without an owner, or over an owner with an empty client area, leaves the dialog
  // where it is; it does not fall back to centring on the screen.
  if (Placement == 1 && Owner && GetClientRect(Owner, &ownerClient) && !IsRectEmpty(ownerClient)) {
    RECT ownerRect;
    GetWindowRect(Owner, &ownerRect);
    at.x = ownerRect.left + (ownerClient.right - width) / 2;
    at.y = ownerRect.top + (ownerClient.bottom - height) / 2;
    place = true;
  } else if (Placement == 0) {
    RECT r;
    GetScreen()->CenterInWorkArea(width, height, r);
    at = POINT{r.left, r.top};
    place = true;
  }
  if (place) {
    // Into the work area of the monitor the dialog would lie on (the owner's, over an owner).
    const RECT wanted{at.x, at.y, at.x + width, at.y + height};
    MONITORINFO mi;
    RECT work{};
    if (GetMonitorInfoA(MonitorFromRect(&wanted, MONITOR_DEFAULTTONEAREST), &mi)) work = mi.rcWork;
    // The left and top edges win over the right and bottom ones. In a work area from 0 to 1000, a
    // 300 wide dialog wanted at 900 moves to 700, while a 1200 wide one starts at 0, so its upper
    // left corner stays visible.
    at.x = std::max<int>(work.left, std::min<int>(at.x, work.right - width));
    at.y = std::max<int>(work.top, std::min<int>(at.y, work.bottom - height));
    SetWindowPos(Window, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  for (int32_t i = 0; i < FItems->Count(); ++i) Items(i)->Initialize();
}

void TDialog::Detach() {
  TCustomDialogItem::Detach();
  for (int32_t i = 0; i < FItems->Count(); ++i) Items(i)->Detach();
}

void TDialog::EndDialog(INT_PTR result) {
  Result = result;
  ::EndDialog(Window, result);
}

bool TDialog::IsEndingCommand(const TWndProcArgs& msg) const {
  const uint16_t id = uint16_t(msg.WParam & 0xFFFF);
  const uint16_t code = uint16_t((msg.WParam >> 16) & 0xFFFF);
  if (id == 0 || code != BN_CLICKED) return false;
  HWND control = reinterpret_cast<HWND>(msg.LParam);
  // A command that names no control ends the dialog only with the standard OK and Cancel numbers.
  if (!control) return id == IDOK || id == IDCANCEL;
  for (int32_t i = 0; i < FItems->Count(); ++i) {
    TDialogItem* item = Items(i);
    // Other items can send BN_CLICKED too, but only a TDialogButton closes the dialog.
    if (item->Window == control) return dynamic_cast<TDialogButton*>(item) != nullptr;
  }
  return false;
}

LRESULT TDialog::DialogProc(TWndProcArgs& msg) {
  switch (msg.Msg) {
    case WM_INITDIALOG:
      // The order matters: ApplyBounds needs the attached windows, and Initialize centres by the
      // final outer size.
      Attach(msg.Wnd);
      ApplyBounds();
      Initialize();
      break;
    case WM_COMMAND:
      if (IsEndingCommand(msg)) EndDialog(INT_PTR(msg.WParam & 0xFFFF));
      break;
    case WM_SYSKEYDOWN:
      // The key is sent on to the dialog window as an ordinary key press. The test skips this when
      // the dialog itself already has the focus.
      if (GetFocus() != Window) {
        SetFocus(Window);
        PostMessageW(Window, WM_KEYDOWN, msg.WParam, msg.LParam);
      }
      break;
    case WM_DESTROY:
      // The dialog gets this message before its children are destroyed, so the items can still
      // read their windows.
      Detach();
      break;
    default:
      break;
  }
  return 0;
}

INT_PTR TDialog::ShowModal(HWND owner) {
  Owner = owner;
  TOwned<TDialogStream> stream = MakeOwned<TDialogStream>();
  WriteTemplate(*stream);
  TWndProcThunk* thunk = MakeWindowProcThunk(WndMethodOf<TDialog, &TDialog::DialogProc>(this));
  const INT_PTR result = DialogBoxIndirectParamW(GetModuleInstance(), stream->Data(), size_t(stream->GetSize()),
                                                 owner, thunk, 0);
  // The system calls the thunk for as long as the dialog runs, so it may be freed only after the
  // modal call has returned.
  FreeThunk(thunk);
  return result;
}
