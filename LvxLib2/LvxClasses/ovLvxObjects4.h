// The show object model: the object blocks of a slide section become a tree of drawable objects
// (pictures and the kinds built on them) under a TLvxSlide, each animated by its key points and
// speed curves, placed in slide space, hit-tested and drawn through the drawing contract. The
// slide host is the per-show service object every slide reaches: the file accessor, the image
// generators and the hook that serves the synthetic picture names.
//   TOwned<TLvxSlideHost> host = MakeOwned<TLvxSlideHost>(accessor, sections, camera, outputSize,
//                                                         u"", false);
//   TOwned<TLvxSlide> slide = TLvxSlide::Make(host.get(), 0);
//   slide->ReadChildren(section);        // object blocks of the slide section
//   slide->SetTimeAndUpdate(true, 1500);
//   drawer->DrawItem(slide.get());
#pragma once

#include "LvxLib2/3DEngine/ovDrawManager2.h"
#include "LvxLib2/LvxClasses/ovLvxInterpolation.h"
#include "LvxLib2/Lvx_MacrosToTextParser.h"
#include "LvxLib2/LvxViewer/ovLvxEngineTypes.h"
#include "LvxLib2/LvxViewer/ovLvxFileAccessor2.h"
#include "LvxLib2/ButtonGenerator2.h"
#include "LvxLib2/ShadowGenerator2.h"
#include "ZoDir/Graphics/ImageAnimation.h"
#include "ZoDir/Graphics/MaskGenerator.h"
#include "ZoDir/VectorGraphics/ovTextImage.h"
#include "ZoDir/Win32/JpegExif.h"
#include "ZoDir/ovIniStorage.h"
#include "ZoDir/ovIniUtils.h"

#include <functional>
#include <mutex>

class TLvxObject;
class TLvxSlide;
class TLvxImage;
class TLvxParams;
class TTextProducer;

// True when the load callback asks to stop loading.
bool IsLoadAborted(TCommonObject* sender);

// The record a picture hands to the drawer.
// TImageDrawParams: the drawing contract's record (ovDrawManager2).

// Attached to the store of a generated image: keeps the source image alive with it.
class TImageWrapper : public TCommonObject {
  LVX_CLASS(TImageWrapper)
public:
  explicit TImageWrapper(TImage* image) : Image(image) {}
  void Dispose() override;
  TImage* Image;  // owned
};

// The answer of the host's section callback: a section or an object block of the project.
using TSectionCallback = std::function<TCommonIniSection*(const WideString& name)>;
using TCameraCallback = std::function<TVector3()>;
using TOutputSizeCallback = std::function<void(int32_t& width, int32_t& height)>;

class TLvxSlideHost : public TCommonObject {
  LVX_CLASS(TLvxSlideHost)
public:
  // The three callbacks must be set.
  TLvxSlideHost(TFileAccessor* accessor, TSectionCallback sectionCallback, TCameraCallback cameraCallback,
                TOutputSizeCallback outputSizeCallback, const WideString& buttonsFolder, bool ownsAccessor);
  void Dispose() override;

  // The image of a synthetic name (the caller owns it), or null for any other name.
  TImage* ServeImage(const WideString& name);
  // The picture of buttons folder + name through the accessor.
  TOwned<TImage> LoadButtonPart(const WideString& name);
  // The producer of a button theme (made and listed when new).
  TButtonProducer* GetButtonProducer(const WideString& skinName);
  // Loads the show's stored glyphs of a font into the global font cache once.
  void LoadGlyphCache(const WideString& fontName);
  // The "VectTxt2: " stream of a name, rendered with the installed fonts.
  TOwned<TStream> RenderVectorTextFallback(const WideString& name);

  TOwned<TMaskGenerator> MaskGenerator;
  TOwned<TList> VideoWrappers;
  TOutputSizeCallback OutputSizeCallback;
  int32_t SlideCount = 0;
  double MipSizeFactor = 1.3333;
  int32_t AreaWidth = 0, AreaHeight = 0;
  TFileAccessor* Accessor = nullptr;
  bool OwnsAccessor = false;
  WideString ButtonsFolder;
  TOwned<TShadowGenerator> ShadowGenerator;
  TOwned<TButtonProducerHost> ButtonProducers;
  TOwned<TTextProducer> TextProducer;
  TOwned<TCommonObject> TextRasterizer;  // none installed: texts render synchronously
  std::function<bool(TLvxObject*)> ObjectQuery;
  TCameraCallback CameraCallback;
  TSectionCallback SectionCallback;

  // Synthetic names nested deeper than this give no image.
  static constexpr int32_t MaxNameNesting = 16;

private:
  static TImage* ImageHook(void* userData, TFileSource* source, const WideString& name);
  TImage* ServeButtonImage(const WideString& name);
  TImage* ServeTextImage(const WideString& name);
  TImage* ServeDerived(const WideString& name, size_t prefixLength, int32_t kind);
  TImage* ServeBorderPicture(const WideString& name);
  void ReadShowId();
  TOwned<TCallbackHandle> FImageHook;
  std::recursive_mutex FTextLock;  // the text producer serves one text at a time
};

// The key-point list of a drawable: its origin moments are the owner's slide moments.
class TKeyPoints : public TKeyPointList {
  LVX_CLASS(TKeyPoints)
public:
  explicit TKeyPoints(TLvxParams* owner) : Owner(owner) {}
  double ReferenceTime(uint8_t origin) override { return GetOriginTime(origin); }
  double GetOriginTime(uint8_t origin);
  TLvxParams* Owner;
};

class TLvxParams : public TDrawItem {
  LVX_CLASS(TLvxParams)
public:
  TLvxParams();
  void Dispose() override;
  virtual float GetOpacity();
  virtual void UpdatePlacement(bool recursive) = 0;
  virtual double GetSlideTime(int32_t kind) = 0;

  float GetAngle() const { return KeyPoints->Current.Angle; }
  float GetAngleX() const { return KeyPoints->Current.AngleX; }
  float GetAngleY() const { return KeyPoints->Current.AngleY; }
  TFloatPoint GetCenterPos() const { return KeyPoints->Current.CenterPos; }
  TFloatPoint GetPosition() const { return KeyPoints->Current.Position; }
  float GetScaleX() const { return KeyPoints->Current.ScaleX; }
  float GetScaleY() const { return KeyPoints->Current.ScaleY; }
  float GetZPos() const { return KeyPoints->Current.ZPos; }

  TOwned<TKeyPoints> KeyPoints;
};

// Fit modes, position and centre modes.
enum : uint8_t { fit_None = 0, fit_PlaceInto = 1, fit_Cover = 2 };
enum : uint8_t { pos_Absolute = 0, pos_Percent = 1 };

// Asked by TLvxObject.ObjectAt for each candidate: true accepts it.
using TObjectFilter = bool (*)(void* data, TLvxObject* object);

class TLvxObject : public TLvxParams {
  LVX_CLASS(TLvxObject)
public:
  // Makes an object of class T appended to parent's children, with its defaults set.
  template <class T, class... Args>
  static T* Make(TLvxObject* parent, const WideString& guid, Args&&... args) {
    T* object = new T(std::forward<Args>(args)...);
    object->Attach(parent, guid);
    return object;
  }
  template <class T, class... Args>
  static T* MakeWithNewGuid(TLvxObject* parent, Args&&... args) {
    return Make<T>(parent, NewGuidText(), std::forward<Args>(args)...);
  }
  static WideString NewGuidText();

  // 0-3: the drawing contract; 4-6: TLvxParams.
  void Dispose() override;
  bool NeedsDraw() override;
  void DrawFinished(TDeviceDrawer* drawer) override;
  void Draw(TDeviceDrawer* drawer) override;
  float GetOpacity() override;
  void UpdatePlacement(bool recursive) override;
  double GetSlideTime(int32_t kind) override;
  // 7-27.
  virtual SIZE GetParentSize();
  virtual TFrame3D GetParentCamera();
  virtual bool ScreenToLocal(const TFloatPoint& screen, TFloatPoint& local);
  virtual void DrawSelf(TDeviceDrawer*) {}
  virtual void ReadKeyPoint(TCommonIniSection* block);
  virtual void ReadChildren(TCommonIniSection* block);
  virtual void ReadKeys(TCommonIniSection* block);
  virtual bool SetTime(bool recursive, double t);
  virtual void SetDefaults() {}
  virtual void SetPressed(bool flag) { Pressed = flag; }
  virtual TLvxSlideHost* GetHost();
  virtual TLvxSlide* GetSlide();
  virtual bool IsActive();
  virtual bool IsAnimated();
  virtual void AttachResources(TDeviceDrawer* drawer);
  virtual void Prepare(TDeviceDrawer* drawer, double time);
  virtual void ReleaseResources(TDeviceDrawer* drawer);
  virtual TLvxObject* ObjectAt(float x, float y, TObjectFilter filter, void* filterData, TFloatPoint& local);
  virtual TLvxObject* HitTest(float x, float y, bool deep, TFloatPoint& local);
  virtual void SetTimeAndUpdate(bool recursive, double t);
  virtual void CommitState(bool recursive);

  int32_t ChildCount() const { return Children ? Children->Count() : 0; }
  TLvxObject* ChildAt(int32_t index) const { return Children ? Children->At<TLvxObject>(index) : nullptr; }
  int32_t IndexInParent() const;
  double GetVisibleFrom() { return GetSlideTime(origin_SlideBegin) + DeltaTime1; }
  double GetVisibleTo() { return GetSlideTime(origin_SlideEnd) - DeltaTime2; }
  bool IsSideVisible();
  // The corners top-left, top-right, bottom-right, bottom-left in slide space, each moved out
  // by expansion along the axes.
  void GetCorners(TVector3* corners, int32_t highIndex, float expansion);
  void GetScreenQuad(TFloatPoint* quad, float expansion);
  void SetShadowDistance(float value);
  void SetShadowAngle(double value);
  void SetShadowOn(bool value);
  // Why the last ReadKeys could not make a usable object (empty when it could).
  const WideString& ReadProblem() const { return FReadProblem; }
  // Objects nested deeper than this are not read.
  static constexpr int32_t MaxDepth = 64;

  TList* Children = nullptr;  // owned, of TLvxObject
  WideString Name;
  WideString Guid;
  bool ClickThrough = false;
  WideString Action;
  bool ShadowOn = false;
  float ShadowDistance = 1.5f;
  double ShadowAngle = 45;
  double LargestWidth = 0, LargestHeight = 0;
  double DepthFactor = 0;  // nearest Z during a survey, then the perspective factor
  double SinX = 0, CosX = 1, SinY = 0, CosY = 1, SinZ = 0, CosZ = 1;
  double ScaleX = 1, ScaleY = 1;
  float LargestScreenWidth = 0, LargestScreenHeight = 0;
  bool HideFront = false, HideBack = false;
  bool ChildInvisibility = false;
  bool TreeNode = true;
  float WorldMatrix[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  TShadowParams ShadowParams;
  double DeltaTime1 = 0, DeltaTime2 = 0;
  TLvxObject* Parent = nullptr;
  TFloatPoint TopLeft;
  bool Visible = false;
  float DrawnOpacity = 0;
  TFrame3D Frame{};
  bool Pressed = false;
  bool FrameValid = false;
  bool Hidden = false;
  uint8_t FitMode = fit_PlaceInto;
  uint8_t PosMode = pos_Percent;
  uint8_t CenterMode = pos_Percent;
  int32_t Width = 0, Height = 0;

  // The survey steps: extents back to none, this object's corners at the current placement
  // (then its children's), and the largest on-screen sizes from the extents.
  void ResetExtents();
  void MeasureCorners();
  void ComputeScreenSizes(const TVector3& camera);

protected:
  TLvxObject();
  // The placement steps after the scales: world matrix, frame, top-left offset, the mip level of
  // pictures (when asked), hidden state, change detection, then the children (when asked).
  void PlaceFrame(double scaleX, double scaleY, bool chooseMipLevel, bool recursive);
  // Appends to the parent's children and sets the defaults.
  void Attach(TLvxObject* parent, const WideString& guid);
  void Log(TCommonIniSection* block, const WideString& reason);
  WideString FReadProblem;

private:
  int32_t Depth() const;
  void ReadSpeedCurve(TCommonIniSection* block, const WideString& key, TSpeedStorage* curve);
};

// Hooks of the object tree (replaced by the kinds that add classes).
using TObjectFactoryHook = TLvxObject* (*)(const AnsiString& type, TLvxObject* parent, const WideString& guid);
using TClearMainMarksHook = void (*)(TLvxObject* object);
using TFindMainImageHook = TLvxObject* (*)(TLvxObject* object, WideString& name, SIZE& size);
extern TObjectFactoryHook ObjectFactoryHook;
extern TClearMainMarksHook ClearMainMarksHook;
extern TFindMainImageHook FindMainImageHook;
TLvxObject* CreateObjectOfType(const AnsiString& type, TLvxObject* parent, const WideString& guid);
// The camera depth factor of slides: tan 30 degrees.
extern float DefaultSlideDepthFactor;

enum : uint8_t { processing_None = 0, processing_Gray = 1, processing_Sepia = 2 };

// Reads the border, crop and aspect keys of pictures and videos over the given values.
TBorderParams ReadBorderParams(TCommonIniSection* block, TBorderParams frame);

class TLvxImage : public TLvxObject {
  LVX_CLASS(TLvxImage)
public:
  void Dispose() override;
  bool NeedsDraw() override;
  void UpdatePlacement(bool recursive) override;
  void DrawSelf(TDeviceDrawer* drawer) override;
  void ReadKeys(TCommonIniSection* block) override;
  void SetDefaults() override;
  void AttachResources(TDeviceDrawer* drawer) override;
  void ReleaseResources(TDeviceDrawer* drawer) override;
  void CommitState(bool recursive) override;
  // 28-29.
  virtual void EnsureImage();
  virtual float GetDrawOpacity() { return GetOpacity(); }

  void SetSmooth(bool value);
  void SetFiltering(uint8_t value);
  void SetMipBias(float value);
  void SetBorderParams(const TBorderParams& value);
  void SetProcessing(uint8_t value);
  void SetImageName(const WideString& value);
  void SetAnimation(const TImageAnimationParams& value);
  void SetMain(bool value);

  bool IsSheet() const { return Animation.Columns > 1 || Animation.Rows > 1; }
  bool FrameSwitchOn() const { return FrameParams.BorderOn || FrameParams.CropOn || FrameParams.AspectOn; }
  // The sprite frame of the current time.
  int32_t CurrentSpriteFrame();
  // The name the picture asks the accessor for.
  WideString RequestName() const;
  virtual TImageDrawParams MakeDrawParams();
  // Where the image's top-left pixel lies, seen from the frame origin (negated).
  virtual TFloatPoint ImagePoint() { return TFloatPoint{-TopLeft.x, -TopLeft.y}; }
  TImage* Image() const { return FImage; }

  // Makes the shadow again when its parameters changed or a new image was taken (shadow on,
  // an image, a size).
  void UpdateShadow();
  // The blur scale of the shadow at a mip level, and the size its distance refers to.
  virtual double ShadowBlurScale(int32_t mipLevel);
  virtual float ShadowReferenceSize();
  TShadow* Shadow() const { return FShadow; }

  bool ShadowStale = false;
  bool Main = false;
  TBorderParams FrameParams;
  bool SmoothEdges = true;
  uint8_t Filtering = 2;
  int32_t MipLevel = 0;
  float MipBias = 0;
  int32_t SourceWidth = 0, SourceHeight = 0;
  int32_t CurrentFrame = 0;
  uint8_t Processing = processing_None;
  WideString PictureName;
  TImageAnimationParams Animation;
  uint8_t PictureFlag = 1;
  bool TagLookupPending = false;  // the one-shot sprite tag lookup

protected:
  // The image becomes the previous one (freed when the next is taken).
  void DropImage();
  TImage* FImage = nullptr;
  TImage* FPreviousImage = nullptr;

private:
  friend class TLvxObject;
  void UpdateSize();
  void LookUpTilesTag();
  TShadow* FShadow = nullptr;  // owned
};

class TLvxButton;

// Mouse looks of texts and buttons.
enum : uint8_t { state_Normal = 0, state_Hover = 1, state_Click = 2 };
// Text alignments.
enum : uint8_t { align_Left = 0, align_Center = 1, align_Right = 2 };

// A text: lines in a font, macros expanded, turned into outlines and rendered as a text image at
// the size the text takes on screen, then drawn like a picture. Its colour may follow the mouse
// state; it is hit only on its rendered lines. A rasterized text shows the prepared picture named
// by "ImageName" instead. The first text child of a button is the button's label.
class TLvxText : public TLvxImage {
  LVX_CLASS(TLvxText)
public:
  void Dispose() override;
  void UpdatePlacement(bool recursive) override;
  bool ScreenToLocal(const TFloatPoint& screen, TFloatPoint& local) override;
  void ReadKeys(TCommonIniSection* block) override;
  bool SetTime(bool recursive, double t) override;
  void SetDefaults() override;
  void EnsureImage() override;
  TImageDrawParams MakeDrawParams() override;
  TFloatPoint ImagePoint() override;
  float ShadowReferenceSize() override;

  void SetState(uint8_t value);
  void SetNormalColor(const TColorRGB& value);
  void SetHoverColor(const TColorRGB& value);
  void SetClickColor(const TColorRGB& value);
  void SetFontName(const WideString& value);
  void SetStyle(uint8_t value);
  void SetAlignment(uint8_t value);
  void SetLineSpacing(int32_t value);
  void SetRasterize(bool value);
  // Marks this text as the tree's comment text (the mark leaves every other text of the tree).
  void SetComment();
  // True when the hover and click colours equal the normal colour.
  bool SingleColored() const;
  TColorRGB StateColor() const;
  bool IsLabel() const { return Button != nullptr; }

  // Expands the lines and builds their outlines (from the show's stored vector text when there
  // is one); false when no outlines could be made.
  bool BuildVectorText();
  // Builds the outlines, chooses the render scale and loads the text image.
  void Render();
  // Bounds, size and line height at the render scale; applies a pending scale correction.
  void Measure();
  void UpdateTextPlacement();
  // Completion of a render requested elsewhere: takes the image (owned) of the name.
  void SetRenderedImage(const WideString& name, TImage* image);
  // The value of one macro of the expander ("<%SlideIndex%>", ...); empty for others.
  void ResolveTextMacro(TMTParser* parser, const WideString& macro, WideString& value);
  // The fractional offset that puts the image on the pixel grid it is drawn on.
  TFloatPoint OriginPhase();
  TVectorText* VectorText() const { return FVectorText.get(); }
  // Halves the scale until a text of w0 x h0 at that scale fits the limits below; false for a
  // scale that is not finite (such a text gets no image).
  static bool FitRenderScale(double& scale, double w0, double h0);

  TTextParams RenderParams;
  TTextLines Lines{u"Text"};
  TTextLines ExpandedLines;
  TOwned<TMTParser> MacroParser;
  TExif Exif;
  bool ParamsChanged = false;
  bool Empty = false;
  bool Comment = false;
  double LastTime = 0;
  TColorRGB NormalColor{255, 255, 255}, HoverColor{255, 255, 255}, ClickColor{255, 255, 255};
  WideString FontName = u"Arial";
  uint8_t Style = 0;
  uint8_t Alignment = align_Center;
  int32_t LineSpacing = 0;
  uint8_t State = state_Normal;
  bool Rasterize = false;
  TFloatPoint MeasuredSize;
  TFloatRect Bounds;
  TFloatPoint Shift;
  float RenderScale = 1;
  float ScaleCorrection = 1;
  float LineHeight = 0;
  TFloatPoint Phase;
  WideString RasterizedGuid;
  TLvxButton* Button = nullptr;  // the button this text labels; not owned

  // Largest side and area of a text image; the render scale is halved until the text fits.
  static constexpr double MaxRenderSide = 30000;
  static constexpr double MaxRenderArea = 10000000;

private:
  friend class TLvxButton;
  void MakeButtonLabel(TLvxButton* button);
  TOwned<TVectorText> FVectorText;
  bool FScaleRefused = false;  // the last render had no usable scale: no image until keys change
};

// A themed push button: a nine-part skin stretched to the width its label needs, in normal,
// hover and click looks; its first text child is the label.
class TLvxButton : public TLvxImage {
  LVX_CLASS(TLvxButton)
public:
  void Dispose() override;
  void UpdatePlacement(bool recursive) override;
  void ReadKeys(TCommonIniSection* block) override;
  bool SetTime(bool recursive, double t) override;
  void SetDefaults() override;
  void AttachResources(TDeviceDrawer* drawer) override;
  void ReleaseResources(TDeviceDrawer* drawer) override;
  void EnsureImage() override;
  float GetDrawOpacity() override;
  double ShadowBlurScale(int32_t mipLevel) override;
  float ShadowReferenceSize() override;

  // Loads the skin of a theme unless it is the current one (names compared without case).
  void SetTheme(const WideString& name);
  void SetState(uint8_t value);
  void SetButtonOpacity(float value);
  void SetTextOpacity(float value);
  void SetOffset(float value);
  void SetMinWidth(float value);
  void SetHue(int32_t value);
  void SetSaturation(int32_t value);
  void SetLightness(int32_t value);
  // The label takes (100 - margin) percent of the button's height.
  void SetLabelMargin(float margin);
  // The face width for a label of that aspect (width / height).
  void FitWidthToLabel(double aspect);
  TImage* NormalImage() const { return FNormalImage; }
  TImage* HoverImage() const { return FHoverImage; }
  TImage* ClickImage() const { return FClickImage; }

  bool ImageStale = true;
  WideString Theme;
  int32_t ImageWidth = 0;  // of the face, in skin pixels
  int32_t SkinHeight = 0;
  double LastTime = 0;
  uint8_t State = state_Normal;
  float ButtonOpacity = 100, TextOpacity = 100;
  float Offset = 100;    // percent of the skin height
  float MinWidth = 0;    // percent of the skin height
  int32_t Hue = 0, Saturation = 0, Lightness = 0;
  TLvxText* Label = nullptr;  // the first text child; not owned

private:
  bool IsKept(TImage* image) const { return image && (image == FNormalImage || image == FHoverImage || image == FClickImage); }
  // The current image goes (freed unless it is a kept look).
  void FreeCurrent();
  // Ensures the image of a state and keeps it as that state's look.
  void KeepLook(TDeviceDrawer* drawer, uint8_t state, TImage*& look);
  TImage* FNormalImage = nullptr;  // owned
  TImage* FHoverImage = nullptr;   // owned
  TImage* FClickImage = nullptr;   // owned
};

// Fill modes of a box.
enum : uint8_t { fill_Solid = 0, fill_HGradient = 1, fill_VGradient = 2, fill_TLBRGradient = 3, fill_TRBLGradient = 4 };

// A rectangle of one colour or a two-colour gradient, with an optional shadow.
class TLvxBox : public TLvxObject {
  LVX_CLASS(TLvxBox)
public:
  void Dispose() override;
  void DrawSelf(TDeviceDrawer* drawer) override;
  void ReadKeys(TCommonIniSection* block) override;
  void AttachResources(TDeviceDrawer* drawer) override;
  void ReleaseResources(TDeviceDrawer* drawer) override;

  // The record handed to the drawer, made anew from the fields; the drawer's cache carries over.
  void BuildDrawRecord();
  // Makes the shadow again when its parameters changed (shadow on, a size of at least 1 x 1).
  void UpdateShadow();
  TShadow* Shadow() const { return FShadow; }

  uint8_t FillMode = fill_Solid;
  TColorRGB Color1, Color2;
  uint8_t Alpha1 = 255, Alpha2 = 255;
  bool SmoothEdges = false;
  TBoxDrawParams DrawRecord;

private:
  TShadow* FShadow = nullptr;  // owned
};

// A box read from a "frame" block; it draws like a box.
class TLvxFrame : public TLvxBox {
  LVX_CLASS(TLvxFrame)
public:
  void ReadKeys(TCommonIniSection* block) override;
};

// Background styles of a slide.
enum : uint8_t { bkg_Color = 0, bkg_HGradient = 1, bkg_VGradient = 2, bkg_Picture = 3 };

// The root of one slide's object tree: its moments on the time line, its background (a colour,
// a gradient or a tiled picture), the camera depth factor, the key-point survey and the mouse.
class TLvxSlide : public TLvxObject {
  LVX_CLASS(TLvxSlide)
public:
  // The host must be given.
  static TOwned<TLvxSlide> Make(TLvxSlideHost* host, int32_t loop);

  void Dispose() override;
  void UpdatePlacement(bool recursive) override;
  double GetSlideTime(int32_t kind) override;
  SIZE GetParentSize() override { return SIZE{Width, Height}; }
  TFrame3D GetParentCamera() override;
  bool ScreenToLocal(const TFloatPoint&, TFloatPoint&) override { return false; }
  void DrawSelf(TDeviceDrawer* drawer) override;
  bool SetTime(bool recursive, double t) override;
  TLvxSlideHost* GetHost() override { return Host; }
  TLvxSlide* GetSlide() override { return this; }
  void AttachResources(TDeviceDrawer* drawer) override;
  void ReleaseResources(TDeviceDrawer* drawer) override;
  void SetTimeAndUpdate(bool recursive, double t) override;
  // 28.
  virtual float GetBaseOpacity() { return 100; }

  // Reads the moments (index 0-based; in and out are the transition durations of the time
  // line), the background and the object blocks of the slide section.
  void ReadSlide(TCommonIniSection* main, TCommonIniSection* section, int32_t index, double in, double out);
  // The background keys: the slide section's own with "UsePersonal" and "Pers_Fon" both "1",
  // else [main]'s with the prefix "opt_".
  void ReadBackground(TCommonIniSection* main, TCommonIniSection* section);
  // Loads the background picture for the current size when there is none or the size changed,
  // and keeps it at no more than twice the tile size.
  void EnsureBackground();
  // The object under the pointer (or none) after turning the event into hover and click looks;
  // action is the action of a release over the object that got the press, else the empty one.
  TLvxObject* MouseAction(uint32_t shift, float x, float y, int32_t button, int32_t mouseAction,
                          TLvxActionInfo& action, bool enabled);
  // Every button and text of the tree back to the normal look.
  void ResetStates();
  // Evaluates the tree at every distinct key-point time and records how large each object gets.
  void MeasureExtents();
  void SetPosition(float x, float y);

  void SetColor1(const TColorRGB& value);
  void SetColor2(const TColorRGB& value);
  void SetBackgroundStyle(uint8_t value);
  void SetBackgroundSize(float value);
  void SetBackgroundName(const WideString& value);
  TImage* BackgroundImage() const { return FBackground; }

  TLvxSlideHost* Host = nullptr;
  double TimeInSlide = 0;
  TDeviceDrawer* ResourceDrawer = nullptr;
  TBoxDrawParams BackgroundRecord;
  TCommonObject* BackgroundCache = nullptr;  // owned
  WideString BackgroundName;
  float TileWidth = 0, TileHeight = 0;
  float SizeInUse = 0;
  uint8_t BackgroundStyle = bkg_Color;
  TColorRGB Color1, Color2;
  float BackgroundSize = 100;  // percent
  bool Measuring = false;
  double SavedTime = 0;
  double LastTime = -1e300;
  TOwned<TList> Survey;  // of TKeyPoint, not owning them
  float SlideDepthFactor = DefaultSlideDepthFactor;
  int32_t Loop = 0;
  int32_t Index = 0;
  TFloatPoint BaseOrigin;
  double SlideBegin = 0, SlideEnd = 0;
  double InTime = 0, OutTime = 0;
  TOwned<TLvxFilter> Transition;

protected:
  friend class TLvxObject;
  TLvxSlide() = default;

private:
  void DrawTiles(TDeviceDrawer* drawer, const TFloatPoint* quad);
  double FEvalTime = 0;
  TImage* FPreviousBackground = nullptr;  // owned
  TImage* FBackground = nullptr;          // owned
};
