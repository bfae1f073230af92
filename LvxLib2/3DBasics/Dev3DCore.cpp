/*
 * Holds the two factory hooks, which stay empty until another module assigns them, and turns the
 * result each object keeps into text. A draw device gets its store list at construction and gives
 * it up in Dispose.
 */
#include "LvxLib2/3DBasics/Dev3DCore.h"

std::function<T3DEngine*()> Create3DEngine;
std::function<TDrawDevice*()> CreateOffscreenDevice;

const char* ResultKindText(TResultKind kind) {
  switch (kind) {
    case TResultKind::Ok: return "Ok";
    case TResultKind::InvalidCall: return "InvalidCall";
    case TResultKind::DeviceLost: return "DeviceLost";
    case TResultKind::Other: return "Other";
  }
  // Reached only by a value that is none of the enumerators, such as one made by a cast.
  return "Other";
}

TDrawDevice::TDrawDevice() : Stores(new TList()) {}

void TDrawDevice::Dispose() {
  if (Stores) Stores->Clear();
  FreeAndNil(Stores);
  TCommonObject::Dispose();
}

void T3DEngine::GetLastErrorText(std::string& text) { text = ResultKindText(LastResult); }
void T3DRenderer::GetLastErrorText(std::string& text) { text = ResultKindText(LastResult); }
void T3DSurface::GetLastErrorText(std::string& text) { text = ResultKindText(LastResult); }
void T3DTexture::GetLastErrorText(std::string& text) { text = ResultKindText(LastResult); }
void T3DVertexList::GetLastErrorText(std::string& text) { text = ResultKindText(LastResult); }
