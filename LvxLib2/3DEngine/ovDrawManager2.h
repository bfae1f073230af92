// The drawing contract between the show model and the two rendering engines: TDrawItem
// (anything that can be drawn), TDeviceDrawer (the abstract drawer: the frame protocol, the
// rectangle bookkeeping, the border fill and the snapshot are here, everything that touches a
// device is the engines'), TDrawController (the owner of a drawer on a window), TFilterParams
// (the base of a transition's parameters) and one process-wide lock around each frame.
//   drawer->OwnerCallback = [](TDeviceDrawer*, TDrawItem*, int32_t stage) { return 0; };
//   drawer->DrawItem(root);   // begin, item, end, present, then root->DrawFinished(drawer)
#pragma once

#include "ZoDir/Graphics/ovImage.h"
#include "ZoDir/Graphics/ovPixelFormat.h"
#include "ZoDir/Win32/oxFloatTypes.h"
#include "ZoDir/Win32/oxThreads2.h"

#include <functional>

class TDeviceDrawer;
class TSysDevice;  // the draw device of the 3D layer: a window handle and a rectangle
// The records the show objects hand to the drawer.
// How a picture is drawn; the defaults are those of a plain picture.
struct TImageDrawParams {
  uint8_t SmoothEdges = 0;
  float Opacity = 100;  // percent
  uint8_t Filtering = 2;  // 0..2
  RECT SourceRect{0, 0, 0, 0};  // all 0: the whole image
  uint8_t Recolour = 0;
  uint8_t RecolourBlue = 255, RecolourGreen = 255, RecolourRed = 255;
  uint8_t Picture = 0;
  int32_t MipLevel = 0;
  float MipBias = 0;
  int32_t Columns = 1, Rows = 1;  // sprite grid
};
// How a box is drawn; the defaults are those of the box template.
struct TBoxDrawParams {
  uint8_t SmoothEdges = 0;
  float MarginScales[2] = {1, 1};  // along the height edge, along the width edge
  uint8_t FillKind = 8;            // 0..8; 8 solid
  TColor32 ColourA = 0xFF000000u;  // blue in the low byte, alpha in the high one
  TColor32 ColourB = 0xFF000000u;
  // The data the drawer keeps for this box; it belongs to the box, which frees it.
  TCommonObject* CacheCell = nullptr;
  int32_t RepeatX = 1, RepeatY = 1;
  float Opacity = 100;  // percent
  float Slope = 1;
};
class TYUVImage;
// The record of a video frame draw.
struct TVideoDrawParams {
  float Opacity = 100;       // percent
  uint8_t SmoothBorder = 0;
  uint8_t FieldChoice = 0;   // 0 the whole frame, 1 the first field, 2 the second
  int32_t SourceRect[4] = {0, 0, 0, 0};  // left, top, right, bottom of the part shown
};
// One mask of a viewport as the drawer gets it: the mask picture placed like a picture (position,
// the picture point put there, the vectors of one picture pixel along x and y) with its draw
// parameters (opacity 0 for a mask that is not shown).
struct TMaskEntry {
  TImage* Image = nullptr;
  TVector3 Origin{};
  TFloatPoint ImagePoint{};
  TVector3 AxisX{}, AxisY{};
  TImageDrawParams Params;
};
using TViewPortEntry = TMaskEntry;

LVX_COMMON_EXCEPTION(EDeviceLost, TCommonException);
LVX_COMMON_EXCEPTION(EDeviceError, TCommonException);

// State bits of a draw controller.
enum : uint8_t {
  dcs_DeviceReady = 0x01,     // the drawer's device is initialized; drawing is possible
  dcs_DeviceReinited = 0x02,  // the device was (re)initialized since the last state read
  dcs_RepaintAll = 0x04,      // the window must be redrawn
  dcs_WindowActive = 0x08,    // the form is active
  dcs_DeviceFailed = 0x10,    // no drawer yet, or its initialization failed
};

// Owner callback stages.
enum : int32_t { dsBeginFrame = 0, dsBeforeItem = 1, dsAfterItem = 2, dsEndFrame = 3 };

class TDrawItem : public TCommonObject {
  LVX_CLASS(TDrawItem)
public:
  // True when either change flag is set.
  virtual bool NeedsDraw() { return ContentChanged || PlacementChanged; }
  // After the frame that drew the item was presented (also when presenting failed).
  virtual void DrawFinished(TDeviceDrawer*) {}
  virtual void Draw(TDeviceDrawer* drawer) = 0;

  bool ContentChanged = false;    // set by key and content setters
  bool PlacementChanged = false;  // set by time, visibility, state and geometry changes
  bool OffScreen = false;         // the Direct3D drawer composes the item off-screen
};

// The base of a transition's parameters.
class TFilterParams : public TCommonObject {
  LVX_CLASS(TFilterParams)
};

class TDeviceDrawer : public TCommonObject {
  LVX_CLASS(TDeviceDrawer)
public:
  using TOwnerCallback = std::function<int32_t(TDeviceDrawer* drawer, TDrawItem* item, int32_t stage)>;

  void Dispose() override;

  // Calls the owner callback with stage 0 and returns its answer.
  virtual int32_t BeginDraw();
  // Calls the owner callback with stage 3 and no item, whatever is passed.
  virtual void AfterDraw(TDrawItem* item);
  // Presents the frame (not while NoPresent is set).
  virtual void EndDraw() = 0;
  virtual void SetOutputRect(const RECT& rect) { FOutputRect = rect; }
  virtual void GetScreenRect(RECT& rect) = 0;
  // Binds to a device and a rectangle in a mode (window or full screen), sets the device
  // rectangle and the initialised flag.
  virtual void init(TSysDevice* device, const RECT& rect, int32_t mode) = 0;
  virtual void close() = 0;
  virtual void PreloadImage(TImage* image, const TImageDrawParams& params) = 0;
  virtual void ReleaseImage(TImage* image) = 0;
  virtual void ReleaseStore(TBitmapStore* store) = 0;
  virtual void SetFixedSize(const SIZE& size) = 0;
  virtual void Invalidate(const RECT&) {}
  virtual void clear(TColor32 color) = 0;
  virtual void clearEx(TColor32 color, const RECT& rect) = 0;
  virtual void clearZ(TColor32 color) = 0;
  // True (and the offset active) when x or y is not 0.
  virtual bool SetDrawOffset(const TFloatPoint& offset);
  // The frame protocol.
  virtual void DrawItem(TDrawItem* item);
  virtual void DrawItemsFiltered(TDrawItem* oldItem, TDrawItem* newItem, TFilterParams* filter,
                                 bool preTransition) = 0;
  virtual void DrawImage(TImage* image, const TVector3& position, const TFloatPoint& pivot, const TVector3& xAxis,
                         const TVector3& yAxis, const TImageDrawParams& params) = 0;
  virtual void DrawBox(const TVector3& position, const TFloatPoint& offset, const TVector3& xAxis,
                       const TVector3& yAxis, TBoxDrawParams& params) = 0;
  // A device target for video frames of that size (the caller holds its one reference), or null.
  virtual TYUVImage* CreateVideoFrame(int32_t width, int32_t height) = 0;
  virtual void DrawVideoObject(TYUVImage* frame, const TVector3& position, const TFloatPoint& imagePoint,
                               const TVector3& xAxis, const TVector3& yAxis, const TVideoDrawParams& params) = 0;
  virtual void DrawRect(const TFloatPoint& a, const TFloatPoint& b, TColor32 color) = 0;
  // Draws the viewport's content through its masks: drawing the viewport item again from here
  // draws its content. With fill set the content's background is the colour; picture, when
  // given, is repeated as that background (viewports pass none).
  virtual void DrawViewPort(TDrawItem* viewport, const TViewPortEntry* entries, int32_t count, bool fill,
                            TColor32 colour, TImage* picture) = 0;
  virtual void StartUnsharping() {}
  // threshold 0..255, amount in percent.
  virtual void ApplyUnsharp(uint8_t, float) {}
  virtual bool CopyToBitmap(TBitmap* bitmap) = 0;
  // The last frame as an image (the caller owns it), or null when it cannot be copied.
  virtual TImage* Snapshot();
  virtual void SetViewRect(const RECT& rect, const SIZE& size);
  // Frees the device binding.
  virtual void ReleaseDevice();
  // Maps a sprite-sheet frame rectangle onto the drawer's copy of the image; the base leaves it.
  virtual bool ShiftRect(RECT&, int32_t, int32_t) { return false; }

  // The explicit output rectangle when not empty, else the device rectangle.
  RECT GetOutputRect() const;
  // The viewport rectangle when not empty, else the device rectangle.
  RECT GetViewportRect() const;
  // The output size when both sides are positive, else the device rectangle's size.
  SIZE GetOutputSize() const;
  // Fills the bands between the device rectangle (grown by a pixel) and the output rectangle.
  void FillBorder(TColor32 color);

  // Binds a device (the drawer owns it from now on; a previous one is freed).
  template <class D = TSysDevice>
  void BindDevice(D* device) {
    FDeviceObject.reset(device);
    FDevice = device;
  }
  TSysDevice* Device() const { return FDevice; }

  bool Initialized = false;
  bool OffsetActive = false;
  TFloatPoint DrawOffset{};
  int32_t Nesting = 0;
  RECT ViewRect{};
  SIZE OutputSize{};
  RECT DeviceRect{};
  bool NoPresent = false;  // set around a capture: the frame is finished but not shown
  TOwnerCallback OwnerCallback;

protected:
  RECT FOutputRect{};

private:
  TOwned<TCommonObject> FDeviceObject;
  TSysDevice* FDevice = nullptr;
};

// A solid quad of one colour through DrawBox with the default box record: the edges run from the
// origin to corner a (width) and to corner b (height). cache is the box's device cache, handed
// to the drawer and written back so that the caller keeps it between frames.
void DrawSolidQuad(TDeviceDrawer* drawer, const TVector3& origin, const TVector3& a, TCommonObject*& cache,
                   TColor32 color, const TVector3& b);

// The owner of a drawer on a window.
class TDrawController : public TCommonObject {
  LVX_CLASS(TDrawController)
public:
  virtual uint8_t GetState() = 0;
  virtual void GetClientSize(int32_t& width, int32_t& height) = 0;
  virtual void SetDrawer(TDeviceDrawer* drawer) = 0;
  virtual void Draw(TDrawItem* root) = 0;
  // Runs the job on the drawer while drawing is possible and nothing else uses the device (a
  // frame captured outside the normal drawing); false when it did not run.
  virtual bool RunWhenReady(const std::function<void(TDeviceDrawer* drawer)>&) { return false; }
};

// The lock held for the whole of each outermost TDeviceDrawer.DrawItem.
TSafeCriticalSection* FrameLock();
