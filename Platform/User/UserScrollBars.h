// A window's own scroll bars: WS_VSCROLL and WS_HSCROLL on a child window reserve a band of
// SM_CXVSCROLL at its right and SM_CYHSCROLL at its bottom, outside its client area. The
// bars are drawn there; a press on an arrow, on the track or on the thumb (dragged) tells the
// window through WM_VSCROLL / WM_HSCROLL, whose handler moves what it shows and sets the
// bar's position back with SetScrollInfo.
#pragma once

#include "Platform/User/UserWindows.h"

inline constexpr UINT WM_NCCALCSIZE = 0x0083;
inline constexpr UINT WM_NCPAINT = 0x0085;
inline constexpr UINT WM_NCMOUSEMOVE = 0x00A0;
inline constexpr UINT WM_NCLBUTTONDOWN = 0x00A1;
inline constexpr UINT WM_NCLBUTTONUP = 0x00A2;
inline constexpr UINT WM_NCLBUTTONDBLCLK = 0x00A3;
inline constexpr UINT WM_NCMBUTTONDBLCLK = 0x00A9;
inline constexpr UINT WM_HSCROLL = 0x0114;
inline constexpr UINT WM_VSCROLL = 0x0115;

inline constexpr LRESULT HTHSCROLL = 6;
inline constexpr LRESULT HTVSCROLL = 7;
inline constexpr LRESULT HTBORDER = 18;

inline constexpr int SB_HORZ = 0;
inline constexpr int SB_VERT = 1;

// WM_VSCROLL / WM_HSCROLL codes (low word of wParam; the high word carries the position of
// SB_THUMBTRACK and SB_THUMBPOSITION).
inline constexpr int SB_LINEUP = 0;
inline constexpr int SB_LINELEFT = 0;
inline constexpr int SB_LINEDOWN = 1;
inline constexpr int SB_LINERIGHT = 1;
inline constexpr int SB_PAGEUP = 2;
inline constexpr int SB_PAGELEFT = 2;
inline constexpr int SB_PAGEDOWN = 3;
inline constexpr int SB_PAGERIGHT = 3;
inline constexpr int SB_THUMBPOSITION = 4;
inline constexpr int SB_THUMBTRACK = 5;
inline constexpr int SB_TOP = 6;
inline constexpr int SB_BOTTOM = 7;
inline constexpr int SB_ENDSCROLL = 8;

inline constexpr UINT SIF_RANGE = 0x1;
inline constexpr UINT SIF_PAGE = 0x2;
inline constexpr UINT SIF_POS = 0x4;
inline constexpr UINT SIF_DISABLENOSCROLL = 0x8;
inline constexpr UINT SIF_TRACKPOS = 0x10;
inline constexpr UINT SIF_ALL = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS;

inline constexpr int SM_CXHSCROLL = 21;
inline constexpr int SM_CYVSCROLL = 20;
inline constexpr int SM_CYVTHUMB = 9;
inline constexpr int SM_CXHTHUMB = 10;

struct SCROLLINFO {
  UINT cbSize = sizeof(SCROLLINFO);
  UINT fMask = 0;
  int nMin = 0;
  int nMax = 0;
  UINT nPage = 0;
  int nPos = 0;
  int nTrackPos = 0;
};

// The page is clamped to the range's size and the position to [min, max - page + 1]. Returns
// the new position; with redraw the bar repaints.
int SetScrollInfo(HWND wnd, int bar, const SCROLLINFO* info, BOOL redraw);
BOOL GetScrollInfo(HWND wnd, int bar, SCROLLINFO* info);
int GetScrollPos(HWND wnd, int bar);
int SetScrollPos(HWND wnd, int bar, int pos, BOOL redraw);

// The parts of a bar (SB_LINEUP, SB_PAGEUP, SB_THUMBTRACK for the thumb, SB_PAGEDOWN,
// SB_LINEDOWN) along its length, in window coordinates; for tests and the bar's own hit test.
struct TScrollBarParts {
  RECT Bar;          // the whole bar
  RECT First, Last;  // the arrows
  RECT Thumb;        // empty when the bar cannot scroll
};
bool GetScrollBarParts(HWND wnd, int bar, TScrollBarParts& parts);
