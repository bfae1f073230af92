// The EDIT class: one line, or several (ES_MULTILINE) broken at CR LF and, without
// ES_AUTOHSCROLL and WS_HSCROLL, wrapped at words to the control's width. The caret moves
// over the lines; the view follows it (ES_AUTOVSCROLL, ES_AUTOHSCROLL), and a multi-line edit
// with neither ES_AUTOVSCROLL nor WS_VSCROLL refuses text beyond the lines it shows. Its own
// scroll bars and the wheel move the view; Enter breaks the line when the dialog manager lets
// it through (ES_WANTRETURN).
#include "Platform/User/UserControlState.h"
#include "Platform/User/UserScrollBars.h"

#include <algorithm>
#include <cstdlib>

namespace UserCore {

namespace {

// Offsets into the control's text; End is exclusive. "ab\r\ncd" gives {0,2,4} and {4,6,6}. End
// equals Next where no CR LF follows, that is at a wrap or at the end of the text.
struct TEditLine {
  size_t Start = 0, End = 0;  // the characters shown
  size_t Next = 0;            // where the next line starts (after a CR LF, or End when wrapped)
};

bool Multi(DWORD style) { return (style & ES_MULTILINE) != 0; }
bool Wraps(DWORD style) { return Multi(style) && !(style & (ES_AUTOHSCROLL | WS_HSCROLL)); }
bool ScrollsDown(DWORD style) { return (style & (ES_AUTOVSCROLL | WS_VSCROLL)) != 0; }

// Where the lines of a multi-line edit are drawn, in client coordinates.
RECT TextRect(HWND wnd) {
  // The max calls keep right and bottom from falling below left and top, so a tiny control yields
  // a width or height of 0, never a negative one.
  const RECT r = ClientOf(wnd);
  return RECT{r.left + 3, r.top + 2, std::max(r.left + 3, r.right - 3), std::max(r.top + 2, r.bottom - 2)};
}

int VisibleLines(HWND wnd) {
  const RECT t = TextRect(wnd);
  // A line cut off at the bottom does not count. The minimum of 1 lets page keys still move and
  // keeps the view limits usable in a control lower than one line.
  return std::max(1, int(t.bottom - t.top) / TextLineHeight());
}

// Cuts at CR LF first, then wraps each such paragraph. The result has at least one line: empty
// text gives {0,0,0}, and text ending in CR LF gets an empty last line for the caret. Callers
// index the result without checking for an empty vector, so keep it so.
std::vector<TEditLine> Layout(const std::u16string& text, int width, bool wrap) {
  std::vector<TEditLine> lines;
  for (size_t p = 0;;) {
    const size_t q = text.find(u"\r\n", p);
    const bool last = q == std::u16string::npos;
    const size_t end = last ? text.size() : q, next = last ? text.size() : q + 2;
    if (!wrap || end == p) {
      lines.push_back(TEditLine{p, end, next});
    } else {
      // Running x positions within the paragraph, one more than it has characters, so a run's
      // width is the difference of two entries. Indices are relative to p, not to the whole text.
      const std::vector<int> xs = TextAdvances(text.substr(p, end - p));
      for (size_t start = p; start < end;) {
        size_t fit = start + 1;  // at least one character a line
        while (fit < end && xs[fit + 1 - p] - xs[start - p] <= width) ++fit;
        if (fit >= end) {
          lines.push_back(TEditLine{start, end, next});
          break;
        }
        // break after the last space that fits, or before the character that does not fit; the
        // spaces at a break stay at the end of its line
        size_t brk = fit;
        // With room for five characters, "aaa bbb" stops at fit = 5, inside "bbb"; the search back
        // finds the space at 3 and breaks at 4, giving "aaa " and "bbb". A word longer than the
        // line has no space to find and is cut at fit.
        if (text[fit] != u' ') {
          for (size_t k = fit; k > start; --k)
            if (text[k - 1] == u' ') {
              brk = k;
              break;
            }
        }
        while (brk < end && text[brk] == u' ') ++brk;
        lines.push_back(TEditLine{start, brk, brk});
        start = brk;
        // Spaces that run past the width up to the paragraph's end use it up. The empty line added
        // here gives a caret behind them a place on a fresh row, and carries the step over the CR
        // LF.
        if (start >= end) lines.push_back(TEditLine{end, end, next});
      }
    }
    if (last) break;
    p = next;
  }
  return lines;
}

// Nothing is cached: the lines are worked out anew from the present text, width and style. A
// vector taken before StoreText or a resize no longer fits the control.
std::vector<TEditLine> LinesOf(HWND wnd) {
  const RECT t = TextRect(wnd);
  return Layout(TextOf(wnd), int(t.right - t.left), Wraps(StyleOf(wnd)));
}

// The line that holds a text position: the last that starts at or before it.
int LineOf(const std::vector<TEditLine>& lines, size_t at) {
  // A position at a wrap is both the End of one line and the Start of the next; it counts as the
  // next. A position between CR and LF stays on the line before, beyond its End, which is why some
  // callers limit the caret to End before indexing advances.
  int i = 0;
  while (i + 1 < int(lines.size()) && lines[size_t(i) + 1].Start <= at) ++i;
  return i;
}

std::vector<int> LineAdvances(const std::u16string& text, const TEditLine& line) {
  return TextAdvances(text.substr(line.Start, line.End - line.Start));
}

// The position on a line nearest to x (pixels from the line's start).
size_t CharAtX(const std::u16string& text, const TEditLine& line, int x) {
  const std::vector<int> xs = LineAdvances(text, line);
  // On a tie the left position wins, since the comparison is strict: with positions 0, 10, 20 and
  // x = 15 the answer is 10. An x left of the line gives its start, one far to the right its end.
  size_t best = 0;
  for (size_t i = 1; i < xs.size(); ++i)
    if (std::abs(xs[i] - x) < std::abs(xs[best] - x)) best = i;
  // the end of a wrapped line is the start of the next
  if (line.End == line.Next && line.Next < text.size() && best == xs.size() - 1 && best > 0) --best;
  return line.Start + best;
}

// The view follows the caret, and the bars follow the view.
void Refresh(HWND wnd, TControl& c, bool follow) {
  const DWORD style = StyleOf(wnd);
  // A single-line edit keeps no first line or offset, so a repaint is all it needs.
  if (!Multi(style)) {
    InvalidateRect(wnd, nullptr, TRUE);
    return;
  }
  const std::u16string text = TextOf(wnd);
  const std::vector<TEditLine> lines = LinesOf(wnd);
  const RECT t = TextRect(wnd);
  const int width = int(t.right - t.left), visible = VisibleLines(wnd), count = int(lines.size());
  // The text may have become shorter since the caret was set; both ends are limited before they
  // are used as indices.
  c.Caret = std::min(c.Caret, text.size());
  c.Anchor = std::min(c.Anchor, text.size());
  if (follow) {
    const int li = LineOf(lines, c.Caret);
    if (li < c.FirstLine) c.FirstLine = li;
    if (li >= c.FirstLine + visible) c.FirstLine = li - visible + 1;
    if (!Wraps(style)) {
      const int x = LineAdvances(text, lines[size_t(li)])[c.Caret - lines[size_t(li)].Start];
      // The caret is one pixel wide and must fall in XOffset to XOffset + width - 1. With width
      // 100 and x = 130 the offset becomes 31, which puts the caret on the last column.
      if (x < c.XOffset) c.XOffset = x;
      if (x > c.XOffset + width - 1) c.XOffset = x - width + 1;
    }
  }
  // Applied with or without follow, so callers may store any first line and leave the limits to
  // this step. When all lines fit, the only value left is 0.
  c.FirstLine = std::clamp(c.FirstLine, 0, std::max(0, count - visible));
  int widest = 0;
  // The extra pixel leaves room for the caret behind the last character of the widest line.
  if (!Wraps(style))
    for (const auto& l : lines) widest = std::max(widest, LineAdvances(text, l).back() + 1);
  c.XOffset = Wraps(style) ? 0 : std::clamp(c.XOffset, 0, std::max(0, widest - width));
  SCROLLINFO si;
  // nMax is inclusive, and a bar with a page stops at nMax - nPage + 1. For 10 lines with 4
  // visible that is 9 - 4 + 1 = 6, the same limit as the clamp on FirstLine, so bar and view agree
  // at the end.
  si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  if (style & WS_VSCROLL) {
    si.nMin = 0;
    si.nMax = count - 1;
    si.nPage = UINT(visible);
    si.nPos = c.FirstLine;
    SetScrollInfo(wnd, SB_VERT, &si, TRUE);
  }
  if (style & WS_HSCROLL) {
    si.nMin = 0;
    si.nMax = std::max(0, widest - 1);
    si.nPage = UINT(std::max(0, width));
    si.nPos = c.XOffset;
    SetScrollInfo(wnd, SB_HORZ, &si, TRUE);
  }
  InvalidateRect(wnd, nullptr, TRUE);
}

// A scroll of the view by the user (bars, wheel); the caret stays where it is.
void ScrollView(HWND wnd, TControl& c, int firstLine, int xOffset) {
  // The values may be out of range; Refresh limits them. Passing false for follow is what keeps
  // the view from jumping back to the caret.
  c.FirstLine = firstLine;
  c.XOffset = xOffset;
  Refresh(wnd, c, false);
}

// The new position for a scroll code, not yet limited to the range. Codes that are not listed,
// such as the end of a scroll, leave the position as it is.
int ScrollTarget(int code, int pos, int line, int page, int track, int last) {
  switch (code) {
    case SB_LINEUP: return pos - line;
    case SB_LINEDOWN: return pos + line;
    case SB_PAGEUP: return pos - page;
    case SB_PAGEDOWN: return pos + page;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: return track;
    case SB_TOP: return 0;
    case SB_BOTTOM: return last;
    default: return pos;
  }
}

// Anchor is the fixed end of the selection and Caret the moving one; either may be the greater,
// and equal values mean no selection.
void ClampSelection(TControl& c, size_t length) {
  c.Anchor = std::min(c.Anchor, length);
  c.Caret = std::min(c.Caret, length);
}

// Replaces the selection with text (within the limit; where the edit cannot scroll down, no
// line is added beyond those shown); true when the text changed.
bool ReplaceSelection(HWND wnd, TControl& c, std::u16string insert) {
  // Kept whole so that it can be put back if the new text turns out to need too many lines.
  const std::u16string old = TextOf(wnd);
  std::u16string text = old;
  const DWORD style = StyleOf(wnd);
  const bool bounded = Multi(style) && !ScrollsDown(style);
  const size_t linesBefore = bounded ? LinesOf(wnd).size() : 0;
  ClampSelection(c, text.size());
  const size_t from = std::min(c.Anchor, c.Caret), to = std::max(c.Anchor, c.Caret);
  // Room is the limit less what remains once the selection is gone: limit 10, text 8, selection 3
  // leaves 5 characters and room for 5. Comparing before subtracting matters because size_t would
  // wrap when the text is already longer than the limit.
  const size_t room = c.Limit > text.size() - (to - from) ? c.Limit - (text.size() - (to - from)) : 0;
  if (insert.size() > room) insert.resize(room);
  // With a selection the call goes on even when nothing may be inserted, and the selection is
  // deleted.
  if (insert.empty() && from == to) return false;
  text.replace(from, to - from, insert);
  StoreText(wnd, text);
  if (bounded) {
    const size_t linesAfter = LinesOf(wnd).size();
    // LinesOf reads the stored text, so the new text has to be stored before it can be measured.
    // Both conditions are needed: text that already overflows, say one set by WM_SETTEXT, can
    // still be edited as long as the line count does not grow.
    if (linesAfter > linesBefore && int(linesAfter) > VisibleLines(wnd)) {
      StoreText(wnd, old);
      return false;
    }
  }
  // The parent is not told here; callers send EN_CHANGE when the result is true.
  c.Anchor = c.Caret = from + insert.size();
  Refresh(wnd, c, true);
  return true;
}

// Leaving the anchor behind is what makes a selection grow with Shift; otherwise both ends meet at
// the new position.
void MoveCaret(TControl& c, size_t to, bool extend) {
  c.Caret = to;
  if (!extend) c.Anchor = to;
}

// True only at the CR of a pair. The caret keys, Backspace and Delete use it to treat CR LF as one
// character.
bool BreakAt(const std::u16string& text, size_t at) { return at + 1 < text.size() && text[at] == u'\r' && text[at + 1] == u'\n'; }

// The caret keys of a multi-line edit; false for other keys.
bool MultiLineKey(HWND wnd, TControl& c, WPARAM key, bool shift, bool ctrl) {
  const std::u16string text = TextOf(wnd);
  const std::vector<TEditLine> lines = LinesOf(wnd);
  const int li = LineOf(lines, c.Caret);
  const TEditLine& line = lines[size_t(li)];
  const int goal = c.GoalX >= 0 ? c.GoalX : LineAdvances(text, line)[std::min(c.Caret, line.End) - line.Start];
  auto toLine = [&](int target) {
    // Beyond the first or last line the move ends on that line, still at the goal x.
    target = std::clamp(target, 0, int(lines.size()) - 1);
    MoveCaret(c, CharAtX(text, lines[size_t(target)], goal), shift);
    c.GoalX = goal;
  };
  switch (key) {
    case VK_LEFT:
      // In "ab\r\n" with the caret at 4, BreakAt finds the pair at 2 and the caret goes there,
      // never between CR and LF.
      MoveCaret(c, c.Caret >= 2 && BreakAt(text, c.Caret - 2) ? c.Caret - 2 : c.Caret > 0 ? c.Caret - 1 : 0, shift);
      break;
    case VK_RIGHT:
      MoveCaret(c, BreakAt(text, c.Caret) ? c.Caret + 2 : std::min(text.size(), c.Caret + 1), shift);
      break;
    // The vertical keys return here, past the reset of GoalX below, so that the goal lasts through
    // a run of them.
    case VK_UP: toLine(li - 1); return true;
    case VK_DOWN: toLine(li + 1); return true;
    case VK_PRIOR: toLine(li - VisibleLines(wnd)); return true;
    case VK_NEXT: toLine(li + VisibleLines(wnd)); return true;
    case VK_HOME: MoveCaret(c, ctrl ? 0 : line.Start, shift); break;
    case VK_END: MoveCaret(c, ctrl ? text.size() : line.End, shift); break;
    // Returning before the reset means that pressing Shift between two Down keys does not lose the
    // goal.
    default: return false;
  }
  c.GoalX = -1;
  return true;
}

void PaintEdit(HWND wnd, const TControl& c) {
  const RECT r = ClientOf(wnd);
  const DWORD style = StyleOf(wnd);
  const bool gray = (style & ES_READONLY) || (style & WS_DISABLED);
  FillClient(wnd, r, GetSysColor(gray ? COLOR_BTNFACE : COLOR_WINDOW));
  const DWORD ex = DWORD(GetWindowLongPtrW(wnd, GWL_EXSTYLE));
  if ((style & WS_BORDER) || (ex & WS_EX_CLIENTEDGE))
    Frame(wnd, r, GetSysColor(c.Focused ? COLOR_HIGHLIGHT : COLOR_BTNSHADOW));
  const int textColor = (style & WS_DISABLED) ? COLOR_GRAYTEXT : COLOR_WINDOWTEXT;
  if (!Multi(style)) {
    std::u16string shown = TextOf(wnd);
    // The mask has as many characters as the text, so the caret index still fits it.
    if (c.PasswordChar) shown.assign(shown.size(), c.PasswordChar);
    PaintText(wnd, RECT{r.left + 3, r.top, r.right - 2, r.bottom}, shown, textColor, kVCenter | kNoPrefix,
              c.Focused ? int(std::min(c.Caret, shown.size())) : -1);
    return;
  }
  const std::u16string text = TextOf(wnd);
  const std::vector<TEditLine> lines = LinesOf(wnd);
  const RECT t = TextRect(wnd);
  const int height = TextLineHeight(), caretLine = LineOf(lines, c.Caret);
  // Runs until a line would start below the rectangle, so a partly visible last line is drawn
  // although VisibleLines leaves it out.
  for (int i = c.FirstLine, y = int(t.top); i < int(lines.size()) && y < t.bottom; ++i, y += height) {
    const TEditLine& l = lines[size_t(i)];
    DrawTextLine(wnd, t, int(t.left) - c.XOffset, y, text.substr(l.Start, l.End - l.Start), GetSysColor(textColor));
    if (c.Focused && i == caretLine) {
      // Limited to End because a caret between CR and LF lies beyond the advances of its line.
      const int x = int(t.left) - c.XOffset + LineAdvances(text, l)[std::min(c.Caret, l.End) - l.Start];
      if (x >= t.left && x < t.right)
        FillClient(wnd, RECT{x, y, x + 1, std::min<LONG>(t.bottom, y + height)}, GetSysColor(textColor));
    }
  }
}

LRESULT EditProc(void*, HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (ControlLifetime(wnd, msg)) {
    if (msg == WM_NCCREATE) {
      auto c = ControlOf(wnd);
      auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
      // Set at creation, before any painting of the text, and only for single-line edits;
      // EM_SETPASSWORDCHAR keeps to the same rule.
      if (c && cs && (DWORD(cs->style) & ES_PASSWORD) && !(DWORD(cs->style) & ES_MULTILINE)) c->PasswordChar = u'\u25CF';
    }
    return DefWindowProcW(wnd, msg, wParam, lParam);
  }
  auto c = ControlOf(wnd);
  if (!c) return DefWindowProcW(wnd, msg, wParam, lParam);
  const DWORD style = StyleOf(wnd);
  const bool multiLine = Multi(style);
  switch (msg) {
    case WM_GETDLGCODE: {
      // Enter reaches a multi-line edit only with ES_WANTRETURN; else it is the dialog's
      const auto* m = reinterpret_cast<const MSG*>(lParam);
      // The dialog manager passes the message in question, or null when it asks in general; with
      // null, Enter is not claimed.
      const bool enter = m && m->message == WM_KEYDOWN && m->wParam == VK_RETURN;
      return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS |
             (multiLine && enter && (style & ES_WANTRETURN) ? DLGC_WANTALLKEYS : 0);
    }
    case WM_CHAR: {
      const char16_t ch = char16_t(wParam);
      // Comes before the read-only test so that the text of a read-only edit can still be selected
      // as a whole.
      if (ch == 1) {  // Ctrl+A
        c->Anchor = 0;
        c->Caret = TextOf(wnd).size();
        Refresh(wnd, *c, true);
        return 0;
      }
      if (style & ES_READONLY) return 0;
      bool changed = false;
      c->GoalX = -1;
      if (ch == 8) {
        // Without a selection, Backspace first selects the character or CR LF before the caret and
        // then deletes it like any selection. At position 0 nothing is selected, ReplaceSelection
        // returns false and no EN_CHANGE is sent.
        if (c->Anchor == c->Caret && c->Caret > 0)
          c->Anchor = c->Caret >= 2 && BreakAt(TextOf(wnd), c->Caret - 2) ? c->Caret - 2 : c->Caret - 1;
        changed = ReplaceSelection(wnd, *c, u"");
      } else if (ch == 13 && multiLine) {
        // Stored as the pair, since Layout breaks lines at CR LF and not at a lone CR.
        changed = ReplaceSelection(wnd, *c, u"\r\n");
      } else if (ch >= 0x20 && ch != 0x7F) {
        // Other control characters, such as Tab, or Enter in a single-line edit, fall through
        // without a change.
        changed = ReplaceSelection(wnd, *c, std::u16string(1, ch));
      }
      if (changed) Notify(wnd, EN_CHANGE);
      return 0;
    }
    case WM_KEYDOWN: {
      const std::u16string text = TextOf(wnd);
      const size_t length = text.size();
      ClampSelection(*c, length);
      const bool shift = (GetKeyState(int(VK_SHIFT)) & 0x8000) != 0;
      const bool ctrl = (GetKeyState(int(VK_CONTROL)) & 0x8000) != 0;
      if (wParam == VK_DELETE) {
        c->GoalX = -1;
        if (!(style & ES_READONLY)) {
          // The counterpart of Backspace: selects the character or the CR LF after the caret. At
          // the end of the text nothing is selected and nothing changes.
          if (c->Anchor == c->Caret && c->Caret < length) c->Anchor = c->Caret + (BreakAt(text, c->Caret) ? 2 : 1);
          if (ReplaceSelection(wnd, *c, u"")) Notify(wnd, EN_CHANGE);
        }
        return 0;
      }
      if (multiLine) {
        // A key that is not handled leaves without Refresh, so a view scrolled away from the caret
        // stays where it is.
        if (!MultiLineKey(wnd, *c, wParam, shift, ctrl)) return 0;
      } else {
        switch (wParam) {
          case VK_LEFT: MoveCaret(*c, c->Caret > 0 ? c->Caret - 1 : 0, shift); break;
          case VK_RIGHT: MoveCaret(*c, std::min(length, c->Caret + 1), shift); break;
          case VK_HOME: MoveCaret(*c, 0, shift); break;
          case VK_END: MoveCaret(*c, length, shift); break;
          default: return 0;
        }
      }
      Refresh(wnd, *c, true);
      return 0;
    }
    case WM_LBUTTONDOWN: {
      if (GetFocus() != wnd) SetFocus(wnd);
      c->GoalX = -1;
      if (!multiLine) {
        // A click in a single-line edit ignores the x position and puts the caret at the end.
        c->Anchor = c->Caret = TextOf(wnd).size();
        return 0;
      }
      const std::u16string text = TextOf(wnd);
      const std::vector<TEditLine> lines = LinesOf(wnd);
      const RECT t = TextRect(wnd);
      // The casts to int16_t keep the sign of coordinates to the left of or above the client area.
      const int x = int16_t(lParam & 0xFFFF), y = int16_t((lParam >> 16) & 0xFFFF);
      // Integer division rounds toward zero, so a y just above the text would give row 0; -1 picks
      // the line above the view instead.
      const int row = y < t.top ? -1 : int(y - t.top) / TextLineHeight();
      const int li = std::clamp(c->FirstLine + row, 0, int(lines.size()) - 1);
      c->Anchor = c->Caret = CharAtX(text, lines[size_t(li)], x - int(t.left) + c->XOffset);
      Refresh(wnd, *c, true);
      return 0;
    }
    case WM_MOUSEWHEEL: {
      if (!multiLine) return DefWindowProcW(wnd, msg, wParam, lParam);
      const int delta = int16_t((wParam >> 16) & 0xFFFF);
      // One notch is 120 and moves three lines; a positive delta goes up. Multiplying first keeps
      // finer steps: 40 * 3 / 120 is 1, while 40 / 120 would be 0.
      ScrollView(wnd, *c, c->FirstLine - delta * 3 / 120, c->XOffset);
      return 0;
    }
    case WM_VSCROLL:
    case WM_HSCROLL: {
      if (!multiLine) return 0;
      const int code = int(wParam & 0xFFFF), track = int(uint16_t(wParam >> 16));
      if (msg == WM_VSCROLL) {
        const int visible = VisibleLines(wnd);
        // The line count serves as the bottom position; it is too large, and Refresh brings it
        // down to the last full view.
        ScrollView(wnd, *c, ScrollTarget(code, c->FirstLine, 1, visible, track, int(LinesOf(wnd).size())), c->XOffset);
      } else {
        const RECT t = TextRect(wnd);
        const int page = int(t.right - t.left);
        // The horizontal codes have the same values as the vertical ones, so ScrollTarget serves
        // both. A line step is the width of "0", and 1 << 30 stands for the far right until
        // Refresh limits it.
        ScrollView(wnd, *c, c->FirstLine, ScrollTarget(code, c->XOffset, TextAdvances(u"0").back(), page, track, 1 << 30));
      }
      return 0;
    }
    case WM_CREATE:
    case WM_SIZE:
      // A new width changes where lines wrap and a new height how many show, so view and bars are
      // worked out again.
      Refresh(wnd, *c, true);
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      // Set before the repaints below, because the frame colour and the caret depend on it.
      c->Focused = msg == WM_SETFOCUS;
      Notify(wnd, msg == WM_SETFOCUS ? EN_SETFOCUS : EN_KILLFOCUS);
      InvalidateRect(wnd, nullptr, TRUE);
      if (multiLine) Send(wnd, WM_NCPAINT, 1, 0);  // the outline's colour
      return 0;
    case WM_SETTEXT: {
      const auto* t = reinterpret_cast<const char16_t*>(lParam);
      std::u16string text = t ? t : u"";
      // Text beyond the limit is cut, but the lines are not checked against those visible, unlike
      // in ReplaceSelection.
      if (text.size() > c->Limit) text.resize(c->Limit);
      StoreText(wnd, text);
      c->Anchor = c->Caret = 0;
      c->FirstLine = c->XOffset = 0;
      c->GoalX = -1;
      Refresh(wnd, *c, true);
      return TRUE;
    }
    case EM_GETSEL: {
      ClampSelection(*c, TextOf(wnd).size());
      const DWORD from = DWORD(std::min(c->Anchor, c->Caret)), to = DWORD(std::max(c->Anchor, c->Caret));
      if (wParam) *reinterpret_cast<DWORD*>(wParam) = from;
      if (lParam) *reinterpret_cast<DWORD*>(lParam) = to;
      // Positions above 0xFFFF do not fit the packed result and read as 0xFFFF; the two pointers
      // receive the full values. A selection from 2 to 5 returns 0x00050002.
      return LRESULT(std::min<DWORD>(from, 0xFFFF) | (std::min<DWORD>(to, 0xFFFF) << 16));
    }
    case EM_SETSEL: {
      const size_t length = TextOf(wnd).size();
      const auto start = intptr_t(wParam), end = lParam;
      // A negative start drops the selection and leaves the caret in place; otherwise a negative
      // end means the end of the text, so 0 and -1 select everything.
      if (start < 0) {
        c->Anchor = c->Caret = std::min(c->Caret, length);
      } else {
        c->Anchor = std::min(size_t(start), length);
        c->Caret = end < 0 ? length : std::min(size_t(end), length);
      }
      c->GoalX = -1;
      Refresh(wnd, *c, true);
      return 0;
    }
    case EM_REPLACESEL: {
      const auto* t = reinterpret_cast<const char16_t*>(lParam);
      // Works on a read-only edit too: that style is tested for typed characters and Delete, not
      // here.
      if (ReplaceSelection(wnd, *c, t ? t : u"")) Notify(wnd, EN_CHANGE);
      return 0;
    }
    case EM_GETLINECOUNT: return multiLine ? LRESULT(LinesOf(wnd).size()) : 1;
    case EM_GETFIRSTVISIBLELINE: return multiLine ? c->FirstLine : 0;
    case EM_LINEINDEX:
    case EM_LINEFROMCHAR: {
      // A single-line edit is treated as one line starting at 0, so both messages share the code
      // below.
      const std::vector<TEditLine> lines = multiLine ? LinesOf(wnd) : std::vector<TEditLine>{TEditLine{0, 0, 0}};
      const auto arg = intptr_t(wParam);
      if (msg == EM_LINEFROMCHAR) return LineOf(lines, arg < 0 ? c->Caret : size_t(arg));
      // A negative index asks for the line of the caret; an index past the last line returns -1.
      const int li = arg < 0 ? LineOf(lines, c->Caret) : int(arg);
      return li < int(lines.size()) ? LRESULT(lines[size_t(li)].Start) : -1;
    }
    case EM_LIMITTEXT:
      // Zero asks for the largest limit. Text already longer than a new limit is not cut; it
      // merely leaves no room for more.
      c->Limit = wParam ? size_t(wParam) : size_t(0x7FFFFFFE);
      return 0;
    case EM_SETPASSWORDCHAR:
      c->PasswordChar = multiLine ? 0 : char16_t(wParam);
      InvalidateRect(wnd, nullptr, TRUE);
      return 0;
    case EM_GETPASSWORDCHAR:
      return LRESULT(c->PasswordChar);
    case EM_SETREADONLY:
      SetWindowLongPtrW(wnd, GWL_STYLE, LONG_PTR(wParam ? (style | ES_READONLY) : (style & ~ES_READONLY)));
      InvalidateRect(wnd, nullptr, TRUE);
      return TRUE;
    case WM_ENABLE:
      InvalidateRect(wnd, nullptr, TRUE);
      return 0;
    case WM_NCPAINT: {
      // The default drawing goes first so that it does not cover the frame.
      DefWindowProcW(wnd, msg, wParam, lParam);
      const DWORD ex = DWORD(GetWindowLongPtrW(wnd, GWL_EXSTYLE));
      if ((style & WS_BORDER) || (ex & WS_EX_CLIENTEDGE))
        FrameWindow(wnd, GetSysColor(c->Focused ? COLOR_HIGHLIGHT : COLOR_BTNSHADOW));
      return 0;
    }
    case WM_PAINT:
      PaintEdit(wnd, *c);
      // Without this the window would stay marked for painting and WM_PAINT would come again and
      // again.
      ValidateRect(wnd, nullptr);
      return 0;
    default:
      return DefWindowProcW(wnd, msg, wParam, lParam);
  }
}

}  // namespace

// The context is null because the state belongs to the single window and is found through
// ControlOf; one record serves all edits.
const TWndProcRecord kEditProc{&EditProc, nullptr};

}  // namespace UserCore
