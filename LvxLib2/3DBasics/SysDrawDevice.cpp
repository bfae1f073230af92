/*
 * Keeps the given window handle and rectangle without touching the window.
 */
#include "LvxLib2/3DBasics/SysDrawDevice.h"

TSysDevice::TSysDevice(HWND handle) : Handle(handle) {}

void TSysDevice::SetRect(const RECT& rect) { Rect = rect; }
