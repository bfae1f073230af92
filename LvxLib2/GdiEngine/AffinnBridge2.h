// The software drawer of the show (TAffinnDrawer): every picture and box of a frame goes into
// one of three layers (two slide layers, so that the outgoing and incoming slides of a
// transition keep their pixels apart, and an overlay layer), a transition effect blends the two
// slide layers into a result surface, and the end of the frame copies only the changed 8x8 cells
// to the window. A prepared drawing is attached to its image (or kept in a box record's cache
// cell) through a TAffinnWrapper, so that releasing the image releases the drawing.
//   TAffinnDrawer* d = new TAffinnDrawer();
//   d->OwnerCallback = ...;
//   d->init(device, RECT{0, 0, w, h}, 0);
//   d->DrawItem(root);  // begin, slides or transition, overlay, present
#pragma once

#include "LvxLib2/3DEngine/ovDrawManager2.h"
#include "LvxLib2/GdiEngine/AffinnObject.h"
#include "LvxLib2/GdiEngine/GdiEffectGenerator.h"
#include "LvxLib2/LvxClasses/LvxRootItem.h"
#include "LvxLib2/LvxViewer/ovLvxEngineTypes.h"

#include <cstdint>
#include <vector>

class TAffinnDrawer;

// True when the Windows version code is 10: a still fade step is presented whole.
extern bool AlternateBlit;

class TAffinnWrapper : public TCommonObject {
  LVX_CLASS(TAffinnWrapper)
public:
  // With a drawer, the wrapper lists itself in the drawer's Wrappers.
  TAffinnWrapper(TAffinn* drawing, TAffinnDrawer* drawer);
  // The drawing goes to the drawer's free list (freed after the next presented frame); without a
  // drawer (gone, or never given) it is freed at once.
  void Dispose() override;

  TAffinn* Drawing = nullptr;       // owned
  TAffinnDrawer* Drawer = nullptr;  // not owned
  int32_t Level = 0;                // the mip level the picture's drawing was taken from
};

class TAffinnDrawer : public TDeviceDrawer {
  LVX_CLASS(TAffinnDrawer)
public:
  TAffinnDrawer();
  // Wrappers still held by images or box records are detached, not freed: their holders free
  // them, and a detached wrapper frees its drawing at once.
  void Dispose() override;

  int32_t BeginDraw() override;
  void AfterDraw(TDrawItem* item) override;
  void EndDraw() override;
  void SetOutputRect(const RECT& rect) override;
  void GetScreenRect(RECT& rect) override { rect = DeviceRect; }
  void init(TSysDevice* device, const RECT& rect, int32_t mode) override;
  void close() override { Initialized = false; }
  void PreloadImage(TImage*, const TImageDrawParams&) override {}
  void ReleaseImage(TImage* image) override;
  // Frees the TAffinnWrappers attached to the store; anything else stays.
  void ReleaseStore(TBitmapStore* store) override;
  void SetFixedSize(const SIZE& size) override;
  void Invalidate(const RECT& rect) override;
  void clear(TColor32 color) override;
  void clearEx(TColor32 color, const RECT& rect) override;
  void clearZ(TColor32 color) override { clear(color); }
  void DrawItem(TDrawItem* item) override;
  void DrawItemsFiltered(TDrawItem* oldItem, TDrawItem* newItem, TFilterParams* filter, bool preTransition) override;
  void DrawImage(TImage* image, const TVector3& position, const TFloatPoint& pivot, const TVector3& xAxis,
                 const TVector3& yAxis, const TImageDrawParams& params) override;
  void DrawBox(const TVector3& position, const TFloatPoint& pivot, const TVector3& xAxis, const TVector3& yAxis,
               TBoxDrawParams& params) override;
  TYUVImage* CreateVideoFrame(int32_t, int32_t) override { return nullptr; }
  void DrawVideoObject(TYUVImage*, const TVector3&, const TFloatPoint&, const TVector3&, const TVector3&,
                       const TVideoDrawParams&) override {}
  void DrawRect(const TFloatPoint& a, const TFloatPoint& b, TColor32 color) override;
  void DrawViewPort(TDrawItem*, const TViewPortEntry*, int32_t, bool, TColor32, TImage*) override {}
  // Only while NoPresent is set (a capture); true in every case.
  bool CopyToBitmap(TBitmap* bitmap) override;

  // Sets up (for a new pair) and steps the effect; a negative effect number is the
  // pre-transition frame.
  void DrawTransition(TDrawItem* oldItem, TDrawItem* newItem, int32_t effect, int32_t variant, double progress,
                      const TTransitionParams& params);

  HWND Window = nullptr;
  RECT DirtyRect{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  TAffinnType* SlideLayerA = nullptr;  // owned
  TAffinnType* SlideLayerB = nullptr;
  TAffinnType* OverlayLayer = nullptr;
  TAffinnType* CurrentLayer = nullptr;
  TEffectGenerator* Generator = nullptr;  // owned
  TGdiEffect* Effect = nullptr;           // owned
  TGdiEffSurface* Presented = nullptr;
  double LastProgress = 0;
  bool FadeFollowsLayers = false;
  bool InTransition = false;
  bool FadeRunning = false;
  bool InterlacePhase = false;
  bool RepaintAll = false;
  bool PreTransition = false;
  bool FixedSizeSet = false;
  bool SavedInTransition = false;
  int32_t FrameCounter = 0;
  int32_t PairCounter = 0;
  int32_t TransitionCounter = 0;
  TDrawItem* OldItem = nullptr;
  TDrawItem* NewItem = nullptr;
  TDrawItem* LastSingleItem = nullptr;
  int32_t OutputWidth = 0, OutputHeight = 0;
  SIZE FixedSize{};
  TColorRGB BackColour;
  TOwned<TSafeCriticalSection> SetupLock;
  TOwned<TSafeCriticalSection> FreeListLock;
  std::vector<TAffinn*> FreeList;         // owned: drawings to free after the next presented frame
  std::vector<TAffinnWrapper*> Wrappers;  // the live wrappers of this drawer (under FreeListLock)

private:
  void RebuildSurfaces();
  void SelectLayer(int32_t n);
  void ToggleLayer();
  void ShowCurrentLayer();
  void DrawRoot(TRootItem* root);
  void DrawOverlay(TDrawItem* item);
  void OverlayHook();
  void CopyPresentedToDib(TFastDIB* dib);
  void FreeLayers();
  // The drawing for the image in this frame (a second draw in one frame takes the next one).
  TAffinnWrapper* ImageDrawing(TImage* image);
};

// The variant as its one-character text: below 9 the character 48 + v, from 9 on 88 + v.
WideString VariantCode(int32_t variant);
// CeilToInt of the value, 1 when that is 0.
int32_t CeilNonZero(float x);
