/*
 * Turns ini sections into a tree of slide objects and places, measures, draws and hit-tests that
 * tree. The slide host answers picture names that carry a prefix such as "Gray: " or "Text: " by
 * making the picture on request, so objects load generated and plain pictures alike through the
 * accessor. Reading fills properties and key points; after that a time is set, which evaluates the
 * key points, placement computes frames from parent to child, and drawing clears the change flags.
 * Placement loads the pictures first, since it divides by their sizes. Vector texts also need the
 * screen sizes that the slide gathers by running through the key-point times of its tree.
 */
#include "LvxLib2/LvxClasses/ovLvxObjects4.h"

#include "LvxLib2/LvxClasses/LvxVideoObject.h"
#include "LvxLib2/Win32/oxLoadCallBack.h"
#include "Platform/Win32/Win32Kernel.h"
#include "ZoDir/Composite/ovRectUtils.h"
#include "ZoDir/Graphics/SysBitmapUtils.h"
#include "ZoDir/Graphics/SysImage.h"
#include "ZoDir/VectorGraphics/ovGlyphCache.h"
#include "ZoDir/VectorGraphics/ovTextImage.h"
#include "ZoDir/VectorGraphics/ovTextProducer2.h"
#include "ZoDir/Win32/oxExceptions.h"
#include "ZoDir/Win32/oxStringUtils.h"
#include "ZoDir/Win32/oxSysUtils.h"
#include "Platform/Win32/Win32Text.h"
#include "ZoDir/ovIniUtils.h"
#include "ZoDir/ovLog.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// The load callback answers true to go on, so its result is inverted here. The generators' abort
// hooks and the loop in MeasureExtents poll it through this function.
bool IsLoadAborted(TCommonObject* sender) { return !LoadCallback(sender); }

namespace {

constexpr double DegToRad = 3.14159265358979323846 / 180.0;

// Rounds to the nearest integer (ties to even), clamped to 32 bits; not-a-number gives 0.
int32_t RoundClamp(double v) {
  // Not-a-number is the one value that differs from itself. It is caught first because both range
  // tests below would be false for it and the cast would then be undefined.
  if (!(v == v)) return 0;
  const double r = std::nearbyint(v);
  // The range is checked before the cast because converting a double outside the range of int32_t
  // is undefined; 3e9 gives INT32_MAX.
  if (r <= -2147483648.0) return INT32_MIN;
  if (r >= 2147483647.0) return INT32_MAX;
  return int32_t(r);
}

// Compares the object's own class name, so a descendant does not count: a TLvxText is not a
// "TLvxImage" here although it inherits from it. Use dynamic_cast where descendants should match.
// A null object gives false.
bool ExactClass(const TCommonObject* object, const char* name) {
  return object && std::strcmp(object->ClassName(), name) == 0;
}

// The attachment of the store that is a T, or null.
template <class T>
T* FindAttachment(TImage* image) {
  // An image without a store has nowhere to keep attachments, so it is treated like a null image.
  // Otherwise the first match in list order is returned, and it stays in the list.
  if (!image || !image->Store()) return nullptr;
  TList* list = image->Store()->GetAttachments();
  for (int32_t i = 0; i < list->Count(); ++i)
    if (auto* a = dynamic_cast<T*>(list->Get(i))) return a;
  return nullptr;
}

// The comparison is case-sensitive, and a text shorter than the prefix never matches.
bool StartsWith(const WideString& text, const char16_t* prefix) {
  const size_t n = std::char_traits<char16_t>::length(prefix);
  return text.size() >= n && text.compare(0, n, prefix) == 0;
}

// Nesting of synthetic names being served on this thread.
thread_local int32_t ServeDepth = 0;

// Raises the depth for the time of one ServeImage call. The destructor lowers it on each way out,
// exceptions included, so a failed load cannot leave the thread's count too high.
struct TDepthGuard {
  TDepthGuard() { ++ServeDepth; }
  ~TDepthGuard() { --ServeDepth; }
};

// How many synthetic names are nested in the name (the picture behind a grey, sepia, mask,
// framed or shadow name is a name again); stops counting past limit.
int32_t NameNesting(WideString name, int32_t limit) {
  int32_t n = 0;
  // The loop may reach limit + 1, and the caller tests for exactly that with "greater than".
  // "Gray: Sepia: a.jpg" gives 2: six characters are cut, then seven, and "a.jpg" matches no
  // prefix.
  while (n <= limit) {
    if (StartsWith(name, u"Gray: ") || StartsWith(name, u"Mask: ")) {
      name.erase(0, 6);
    } else if (StartsWith(name, u"Sepia: ")) {
      name.erase(0, 7);
    } else if (StartsWith(name, BorderPicturePrefix)) {
      TBorderParams params;
      // A name that does not parse counts as the innermost one; ServeImage gives no image for it
      // when its turn comes.
      if (!ParseBorderPictureName(name, params)) break;
      name = params.FileName;
    } else if (StartsWith(name, ShadowNamePrefix)) {
      TShadowParams params;
      if (!ParseShadowImageName(name, params)) break;
      name = params.FileName;
    } else {
      break;
    }
    ++n;
  }
  return n;
}

}  // namespace

// ---- images wrapped along with generated ones --------------------------------------------------

void TImageWrapper::Dispose() {
  // The wrapper owns its picture, so a source picture attached to a generated one is freed along
  // with the wrapper.
  FreeAndNil(Image);
  TCommonObject::Dispose();
}

// ---- the slide host -----------------------------------------------------------------------------

TLvxSlideHost::TLvxSlideHost(TFileAccessor* accessor, TSectionCallback sectionCallback,
                             TCameraCallback cameraCallback, TOutputSizeCallback outputSizeCallback,
                             const WideString& buttonsFolder, bool ownsAccessor) {
  LVX_ASSERT(accessor != nullptr, "No file accessor");
  LVX_ASSERT(bool(sectionCallback) && bool(cameraCallback) && bool(outputSizeCallback), "Callback is not assigned");
  Accessor = accessor;
  // The hook gets this object as its user data, so the registration must end before the host does;
  // Dispose resets it for that reason.
  FImageHook.reset(RegisterImageHook(accessor->Source(), &TLvxSlideHost::ImageHook, this));
  OwnsAccessor = ownsAccessor;
  // No object is at work when the generators ask, so the callback gets a null sender. The text
  // producer below passes itself instead.
  auto abort = [](bool& stop) { stop = IsLoadAborted(nullptr); };
  ShadowGenerator = MakeOwned<TShadowGenerator>();
  ShadowGenerator->OnAbort = abort;
  ButtonsFolder = buttonsFolder;
  // The producers load their parts through the host, and the loader hands over a raw pointer that
  // the receiver then owns. As the lambda holds this, Dispose drops the producers while the
  // accessor still exists.
  ButtonProducers = MakeOwned<TButtonProducerHost>(
      [this](const WideString& path) -> TImage* { return LoadButtonPart(path).release(); }, abort,
      accessor->Source()->SerialNumber());
  SectionCallback = std::move(sectionCallback);
  CameraCallback = std::move(cameraCallback);
  OutputSizeCallback = std::move(outputSizeCallback);
  TextProducer = MakeOwned<TTextProducer>();
  TextProducer->OnAbort = [](TTextProducer* producer, bool& stop) { stop = IsLoadAborted(producer); };
  // PlaceFrame multiplies the size on screen by this before it picks a mip level: a picture 300
  // pixels wide on screen is chosen for as if it were 400 wide.
  MipSizeFactor = 1.3333;
  MaskGenerator = MakeOwned<TMaskGenerator>();
  MaskGenerator->OnAbort = abort;
  ReadShowId();
  VideoWrappers = MakeOwned<TList>();
}

// Reads a four-byte count and then that many 16-bit units. Whatever fails on the way, the font
// cache keeps the show id it has, because SetShowId is reached only after a full read.
void TLvxSlideHost::ReadShowId() {
  TOwned<TStream> s = Accessor->OpenStream(u"ExeGUID");
  if (!s) return;
  try {
    const int64_t room = s->GetSize() - s->GetPosition();
    const uint32_t count = s->ReadCardinal();
    constexpr uint32_t MaxUnits = 4096;
    // The count comes from the stream, so it is checked before memory is taken for it. A count of
    // 100 needs 4 + 200 bytes, so it is refused when fewer than 204 are left.
    if (count > MaxUnits || int64_t(count) * 2 > room - 4) {
      GetLog()->Add(u"ExeGUID: a show id of " + Utf8ToUtf16(std::to_string(count)) +
                    u" units does not fit; the show id is left unchanged");
      return;
    }
    WideString id(count, u'\0');
    if (s->ReadWideChars(id, 1, int32_t(count)) != int32_t(count)) {
      GetLog()->Add(u"ExeGUID: the show id is cut short; the show id is left unchanged");
      return;
    }
    FontCache()->SetShowId(id);
  } catch (const EStreamError&) {
    GetLog()->Add(u"ExeGUID: the show id is cut short; the show id is left unchanged");
  }
}

// What works through the accessor goes first: the generators, the button producers with their
// loader, and the hook registered on the accessor's source. The accessor follows, and only if the
// host owns it.
void TLvxSlideHost::Dispose() {
  ShadowGenerator.reset();
  ButtonProducers.reset();
  TextProducer.reset();
  FImageHook.reset();
  MaskGenerator.reset();
  TextRasterizer.reset();
  if (OwnsAccessor) FreeAndNil(Accessor);
  // The list only names the wrappers (their video objects hold them): forget them, and make
  // any that outlive the host stop reaching back into it.
  if (VideoWrappers) {
    for (int32_t i = 0; i < VideoWrappers->Count(); ++i) VideoWrappers->At<TExtractorWrapper>(i)->Host = nullptr;
    VideoWrappers->ClearNoFree();
  }
  VideoWrappers.reset();
  TCommonObject::Dispose();
}

// Static entry point for the hook; userData is the host that was given at registration.
TImage* TLvxSlideHost::ImageHook(void* userData, TFileSource*, const WideString& name) {
  return static_cast<TLvxSlideHost*>(userData)->ServeImage(name);
}

// Part names are relative to ButtonsFolder and are joined to it without a separator, so the folder
// text must bring its own.
TOwned<TImage> TLvxSlideHost::LoadButtonPart(const WideString& name) { return Accessor->LoadImage(ButtonsFolder + name); }

// Picks the maker by prefix and returns null for a name it does not serve. The makers load their
// source pictures through the accessor, and such a source may have a synthetic name again, which
// leads back here one level deeper.
TImage* TLvxSlideHost::ServeImage(const WideString& name) {
  if (name.empty() || name[0] < u'B' || name[0] > u'T') return nullptr;  // no prefix starts elsewhere
  // Stops a chain of names that goes deeper than the limit, also where the inner names were not
  // visible in the outer one.
  if (ServeDepth >= MaxNameNesting) return nullptr;
  // Only the outermost call counts the nesting written in the name, so an over-long chain is
  // refused before a single level of it has been loaded.
  if (ServeDepth == 0 && NameNesting(name, MaxNameNesting) > MaxNameNesting) return nullptr;
  TDepthGuard depth;
  if (StartsWith(name, u"Button: ")) return ServeButtonImage(name);
  if (StartsWith(name, ShadowNamePrefix)) {
    TShadowParams params;
    if (!ParseShadowImageName(name, params)) return nullptr;
    // The source picture of the shadow is looked up by name through the accessor, so a shadow of a
    // grey or framed picture works like that of a plain one.
    return ShadowGenerator->CreateShadowImage(params, [this](const WideString& n) -> TImage* {
      return Accessor->LoadImage(n).release();
    });
  }
  if (StartsWith(name, u"Text: ")) return ServeTextImage(name);
  // The numbers are the length of the prefix and the kind of picture: 0 mask, 1 grey, 2 sepia. A
  // changed prefix needs its length changed here and in NameNesting.
  if (StartsWith(name, u"Mask: ")) return ServeDerived(name, 6, 0);
  if (StartsWith(name, PresetMaskPrefix)) {
    TPresetMaskParams params;
    if (!ParsePresetMaskName(name, params)) return nullptr;
    return MaskGenerator->MakePresetMask(params);
  }
  if (StartsWith(name, BorderPicturePrefix)) return ServeBorderPicture(name);
  if (StartsWith(name, u"Gray: ")) return ServeDerived(name, 6, 1);
  if (StartsWith(name, u"Sepia: ")) return ServeDerived(name, 7, 2);
  return nullptr;
}

// Button faces come from the button producers of the themes; until they exist a "Button: " name
// makes no image here, and the accessor shows its placeholder.
// A skin that no button of the show loaded answers none (a name never makes a producer).
TImage* TLvxSlideHost::ServeButtonImage(const WideString& name) {
  return AnswerButtonImageName(ButtonProducers.get(), name);
}

TButtonProducer* TLvxSlideHost::GetButtonProducer(const WideString& skinName) {
  return ButtonProducers->GetProducer(skinName);
}

// Loads the picture whose name follows the prefix and derives the new one from it. For "Sepia:
// a.jpg" the prefix length is 7 and "a.jpg" is loaded. Without a source picture there is no
// result.
TImage* TLvxSlideHost::ServeDerived(const WideString& name, size_t prefixLength, int32_t kind) {
  TOwned<TImage> picture = Accessor->LoadImage(name.substr(prefixLength));
  if (!picture) return nullptr;
  TImage* result = kind == 0   ? MakeMaskImage(picture.get(), name)
                   : kind == 1 ? MakeGrayImage(picture.get(), name)
                               : MakeSepiaImage(picture.get(), name);
  // A grey or sepia picture takes its source along as an attachment. A mask does not, and its
  // source is freed on return.
  if (result && kind != 0 && result->Store())
    result->Store()->GetAttachments()->Add(new TImageWrapper(picture.release()));
  return result;
}

TImage* TLvxSlideHost::ServeBorderPicture(const WideString& name) {
  TBorderParams params;
  // A name with bad parameters gives no image, and nothing is loaded for it.
  if (!ParseBorderPictureName(name, params)) return nullptr;
  TOwned<TImage> picture = Accessor->LoadImage(params.FileName);
  if (!picture) return nullptr;
  TImage* result = MakePictureWithBorder(picture.get(), params);
  // Without a store the result cannot carry attachments, so it is returned without the tag and the
  // source.
  if (!result || !result->Store()) return result;
  TList* target = result->Store()->GetAttachments();
  // The tiles tag moves from the source to the framed picture, where TLvxImage::LookUpTilesTag
  // searches for it. This has to come before the source is released into its wrapper below.
  if (picture->Store()) {
    TList* source = picture->Store()->GetAttachments();
    for (int32_t i = source->Count(); i-- > 0;)
      if (dynamic_cast<TTilesTag*>(source->Get(i))) {
        // Extract takes the tag out of the source's list, so it has one owner. One tag is enough,
        // and leaving the loop avoids using the list after it was changed.
        target->Add(source->Extract(i));
        break;
      }
  }
  // The unframed picture stays reachable through the wrapper; TLvxImage::EnsureImage reads the
  // size before framing from it.
  target->Add(new TImageWrapper(picture.release()));
  return result;
}

namespace {

// Adapts the plain callback to the host. The data passed along must be a TLvxSlideHost, as it is
// in ServeTextImage and in TLvxText::BuildVectorText.
void GlyphCacheHook(void* data, const WideString& fontKey) { static_cast<TLvxSlideHost*>(data)->LoadGlyphCache(fontKey); }

}  // namespace

void TLvxSlideHost::LoadGlyphCache(const WideString& fontName) {
  int32_t index = -1;
  // A glyph cache that is already known is kept, so a font is read from its stream once.
  if (FontCache()->FindGlyphCache(fontName, index)) return;
  TOwned<TStream> s = Accessor->OpenStream(u"VectTextCache: " + fontName);
  // The cache entry is added only when there is a stream, so a font without one leaves no empty
  // entry behind.
  if (!s) return;
  FontCache()->AddGlyphCache()->LoadFromStream(s.get());
}

// Makes the vector text stream on the spot. The name arrives with its upper-case letters marked,
// as MarkUpperCase leaves it, and the marks must go before the text is rendered.
TOwned<TStream> TLvxSlideHost::RenderVectorTextFallback(const WideString& name) {
  return TOwned<TStream>(RenderVectorTextStream(UnmarkUpperCase(name)));
}

// Gets the vector form of the text, from the accessor or built here, sets up the shared text
// producer with it and lets that render the image.
TImage* TLvxSlideHost::ServeTextImage(const WideString& name) {
  TTextLines lines;
  // The vector name is derived from the name as it came, marks included, while the lines and
  // parameters are parsed from the unmarked one, since those are what gets rendered.
  const WideString vectorName = TextToVectorTextName(name);
  TTextParams params = DefaultTextParams();
  ParseTextImageName(UnmarkUpperCase(name), lines, params);
  // The text producer is one object for the whole host: its text, alignment, spacing and
  // rectangles are set and read over several lines. The lock keeps these steps together, and being
  // recursive it lets the same thread come in again.
  std::lock_guard<std::recursive_mutex> lock(FTextLock);
  TOwned<TStream> s =
      Accessor->OpenStream(vectorName, [this](const WideString& n) { return RenderVectorTextFallback(n); });
  TVectorText* text = nullptr;
  if (s) {
    TCachedVectorText* cached = nullptr;
    try {
      LoadCachedVectorText(cached, s.get(), &GlyphCacheHook, this);
    } catch (const EStreamError&) {
      // A stream that ends too early leaves no text, and the call returns null. The simple text
      // below is built when there is no stream in the first place.
      cached = nullptr;
    }
    text = cached;
  } else {
    text = CreateSimpleVectorText(TextParamsToFontParams(params), lines);
  }
  if (!text) return nullptr;
  // The rectangles of the previous text are dropped, so the list attached below belongs to this
  // text alone.
  ClearRectList(TextProducer->Rects);
  TextProducer->SetText(text, true);
  TextProducer->Alignment = params.alignment;
  TextProducer->LineSpacing = float(params.lineSpacing);
  // The second colour is the first with its top byte cleared: 0xFF3366CC goes along with
  // 0x003366CC.
  TImage* image = TextProducer->RenderText(params.color, params.color & 0xFFFFFF, float(params.scale),
                                           (params.style & 4) != 0, (params.style & 8) != 0,
                                           TFloatPoint{params.offsetX, params.offsetY}, name);
  // The rectangles travel with the image, because the producer is reused for the next text.
  // TLvxText::ScreenToLocal finds them there and tests clicks against them.
  if (image && image->Store()) image->Store()->GetAttachments()->Add(new TRectListWrapper(TextProducer->Rects));
  return image;
}

// ---- key points and the drawable base -------------------------------------------------------------

double TKeyPoints::GetOriginTime(uint8_t origin) { return Owner ? Owner->GetSlideTime(origin) : 0.0; }

// The key points get this object as their owner so that they can ask it for slide times; see
// GetOriginTime.
TLvxParams::TLvxParams() : KeyPoints(MakeOwned<TKeyPoints>(this)) {}

void TLvxParams::Dispose() {
  KeyPoints.reset();
  TDrawItem::Dispose();
}

// The plain key-point value in percent. TLvxObject replaces this with a value that includes the
// opacity of the slide.
float TLvxParams::GetOpacity() { return KeyPoints->Current.Opacity; }

// ---- hooks ---------------------------------------------------------------------------------------

float DefaultSlideDepthFactor = 0.57735026918962576f;  // tan 30 degrees

namespace {

// Walks the whole subtree. Only objects that are exactly TLvxImage are touched, so texts and
// buttons keep their flag.
void ClearMainMarksOwn(TLvxObject* object) {
  if (!object) return;
  if (ExactClass(object, "TLvxImage")) static_cast<TLvxImage*>(object)->Main = false;
  for (int32_t i = 0; i < object->ChildCount(); ++i) ClearMainMarksOwn(object->ChildAt(i));
}

// Searches the object first and then its children in order, so the first marked picture wins. Name
// and size are written only on a hit.
TLvxObject* FindMainImageOwn(TLvxObject* object, WideString& name, SIZE& size) {
  if (!object) return nullptr;
  if (ExactClass(object, "TLvxImage")) {
    auto* image = static_cast<TLvxImage*>(object);
    if (image->Main) {
      name = image->PictureName;
      // A main picture that is not loaded yet leaves the size as the caller set it, which is 0 x 0
      // in ResolveTextMacro.
      if (image->Image()) size = SIZE{image->Image()->Width(), image->Image()->Height()};
      return object;
    }
  }
  for (int32_t i = 0; i < object->ChildCount(); ++i)
    if (TLvxObject* found = FindMainImageOwn(object->ChildAt(i), name, size)) return found;
  return nullptr;
}

}  // namespace

// Object creation, clearing of main marks and the search for the main picture go through these
// variables, so code elsewhere can put in functions that know more classes. The ones here are the
// defaults.
TObjectFactoryHook ObjectFactoryHook = &CreateObjectOfType;
TClearMainMarksHook ClearMainMarksHook = &ClearMainMarksOwn;
TFindMainImageHook FindMainImageHook = &FindMainImageOwn;

// The type must be in lower case, as ReadChildren passes it. A "mainimage" is an ordinary
// TLvxImage here; its mark is set later in ReadKeys. An unknown type gives null, which
// ReadChildren logs and skips.
TLvxObject* CreateObjectOfType(const AnsiString& type, TLvxObject* parent, const WideString& guid) {
  if (type == "image" || type == "mainimage") return TLvxObject::Make<TLvxImage>(parent, guid);
  if (type == "box") return TLvxObject::Make<TLvxBox>(parent, guid);
  if (type == "frame") return TLvxObject::Make<TLvxFrame>(parent, guid);
  if (type == "text" || type == "textcomment") return TLvxObject::Make<TLvxText>(parent, guid);
  if (type == "button") return TLvxObject::Make<TLvxButton>(parent, guid);
  return nullptr;
}

// ---- the object base ------------------------------------------------------------------------------

TLvxObject::TLvxObject() {
  // These agree with the defaults in ReadKeys, so an object made in code and one read from a block
  // without shadow keys look alike. The scale of 100 stands until a key point is evaluated.
  ShadowParams.Blur = 16;
  ShadowParams.Opacity = 59;
  KeyPoints->SetCurrentScale(100, 100);
}

WideString TLvxObject::NewGuidText() {
  GUID g;
  CreateGuid(g);
  return GuidToText(g);
}

// The object enters the parent's list before SetDefaults runs, because TLvxText::SetDefaults looks
// at its parent and at its index there to find out whether it is a button's label.
void TLvxObject::Attach(TLvxObject* parent, const WideString& guid) {
  Guid = guid;
  Parent = parent;
  if (parent) {
    if (!parent->Children) parent->Children = new TList;
    parent->Children->Add(this);
  }
  SetDefaults();
}

// Frees the subtree from the last child to the first and then takes the object out of its parent's
// list, so a single object may be freed in the middle of a living tree.
void TLvxObject::Dispose() {
  if (TList* list = Children) {
    // The list is detached and each child's Parent is cleared before the child is freed. Otherwise
    // the child would remove itself from the list that this loop is walking.
    Children = nullptr;
    for (int32_t i = list->Count(); i-- > 0;) {
      auto* child = list->At<TLvxObject>(i);
      child->Parent = nullptr;
      FreeObject(child);
    }
    // The children are gone already, so the list must forget its pointers and not free them again.
    list->ClearNoFree();
    FreeObject(list);
  }
  if (Parent && Parent->Children) Parent->Children->Remove(this);
  Parent = nullptr;
  TLvxParams::Dispose();
}

// Gives -1 for an object without a parent.
int32_t TLvxObject::IndexInParent() const {
  return Parent && Parent->Children ? Parent->Children->IndexOf(this) : -1;
}

// The root has depth 0, its children 1; ReadChildren compares this with MaxDepth.
int32_t TLvxObject::Depth() const {
  int32_t d = 0;
  for (const TLvxObject* p = Parent; p; p = p->Parent) ++d;
  return d;
}

// One changed object anywhere in the subtree is enough to ask for a new drawing of all of it.
bool TLvxObject::NeedsDraw() {
  if (ContentChanged || PlacementChanged) return true;
  for (int32_t i = 0; i < ChildCount(); ++i)
    if (ChildAt(i)->NeedsDraw()) return true;
  return false;
}

void TLvxObject::DrawFinished(TDeviceDrawer* drawer) {
  for (int32_t i = 0; i < ChildCount(); ++i) ChildAt(i)->DrawFinished(drawer);
}

// Draws the object before its children, so the children come out on top of it. An exception in
// DrawSelf is swallowed, and the object's flags are cleared and its children drawn all the same.
void TLvxObject::Draw(TDeviceDrawer* drawer) {
  try {
    DrawSelf(drawer);
  } catch (...) {
  }
  // Only this object is committed, as its children have not been drawn yet at this point.
  CommitState(false);
  for (int32_t i = 0; i < ChildCount(); ++i) drawer->DrawItem(ChildAt(i));
}

// Both factors are in percent: a slide at 80 and a key point at 50 give 40.
float TLvxObject::GetOpacity() { return float(double(GetSlide()->GetBaseOpacity()) * KeyPoints->Current.Opacity / 100.0); }

double TLvxObject::GetSlideTime(int32_t kind) { return GetSlide()->GetSlideTime(kind); }

// The root has no parent and gets 0 x 0. The fit calculation in UpdatePlacement guards its
// divisions against that.
SIZE TLvxObject::GetParentSize() { return Parent ? SIZE{Parent->Width, Parent->Height} : SIZE{0, 0}; }

TFrame3D TLvxObject::GetParentCamera() { return Parent ? Parent->Frame : TFrame3D{}; }

TLvxSlideHost* TLvxObject::GetHost() { return Parent ? Parent->GetHost() : nullptr; }

TLvxSlide* TLvxObject::GetSlide() {
  // Walks up to the root, which must be a slide. An object whose tree has no slide on top fails
  // the assertion here, so callers need an attached tree.
  TLvxObject* root = this;
  while (root->Parent) root = root->Parent;
  auto* slide = dynamic_cast<TLvxSlide*>(root);
  LVX_ASSERT(slide != nullptr, "The root of the object tree is not a slide");
  return slide;
}

// The answer comes from the host's ObjectQuery; without a host or a query the object counts as
// inactive.
bool TLvxObject::IsActive() {
  TLvxSlideHost* host = GetHost();
  return host && host->ObjectQuery ? host->ObjectQuery(this) : false;
}

// Unlike NeedsDraw, this ignores a mere change of placement and asks for changed content or key
// points. TLvxSlide::UpdatePlacement uses it to decide whether the extents must be measured again.
bool TLvxObject::IsAnimated() {
  if (ContentChanged || KeyPoints->AnyChanged()) return true;
  for (int32_t i = 0; i < ChildCount(); ++i)
    if (ChildAt(i)->IsAnimated()) return true;
  return false;
}

void TLvxObject::AttachResources(TDeviceDrawer* drawer) {
  if (!drawer->Device()) return;
  for (int32_t i = 0; i < ChildCount(); ++i) ChildAt(i)->AttachResources(drawer);
}

void TLvxObject::Prepare(TDeviceDrawer* drawer, double time) {
  if (!drawer->Device()) return;
  for (int32_t i = 0; i < ChildCount(); ++i) ChildAt(i)->Prepare(drawer, time);
}

void TLvxObject::ReleaseResources(TDeviceDrawer* drawer) {
  for (int32_t i = 0; i < ChildCount(); ++i) ChildAt(i)->ReleaseResources(drawer);
}

// The time comes first because the placement reads the key-point values that SetTime evaluates.
void TLvxObject::SetTimeAndUpdate(bool recursive, double t) {
  SetTime(recursive, t);
  UpdatePlacement(recursive);
}

// Marks the present state as drawn. The opacity is remembered because PlaceFrame compares against
// it to notice a fade in an object that does not move.
void TLvxObject::CommitState(bool recursive) {
  DrawnOpacity = GetOpacity();
  ContentChanged = false;
  PlacementChanged = false;
  KeyPoints->SetChangedAll(false);
  if (recursive)
    for (int32_t i = 0; i < ChildCount(); ++i) ChildAt(i)->CommitState(true);
}

void TLvxObject::SetShadowDistance(float value) {
  // This and the setters after it return on an equal value, so reading the same settings again
  // does not force a redraw.
  if (value == ShadowDistance) return;
  ShadowDistance = value;
  ContentChanged = true;
}

void TLvxObject::SetShadowAngle(double value) {
  if (value == ShadowAngle) return;
  ShadowAngle = value;
  ContentChanged = true;
}

void TLvxObject::SetShadowOn(bool value) {
  if (value == ShadowOn) return;
  ShadowOn = value;
  ContentChanged = true;
}

// Evaluates the key points, for hidden objects too, and then decides about visibility. Both ends
// count: a slide from 1000 to 5000 with deltas of 200 and 300 shows the object from 1200 through
// 4700.
bool TLvxObject::SetTime(bool recursive, double t) {
  KeyPoints->SetTime(t);
  if (recursive)
    for (int32_t i = 0; i < ChildCount(); ++i) ChildAt(i)->SetTime(true, t);
  const bool visible = GetSlideTime(origin_SlideBegin) + DeltaTime1 <= t && t <= GetSlideTime(origin_SlideEnd) - DeltaTime2;
  if (visible != Visible) {
    Visible = visible;
    PlacementChanged = true;
  }
  return Visible;
}

// Finds the factor that fits the object to its parent and multiplies it by the key-point scales.
// For an object of 400 x 200 in a parent of 800 x 600, placing into gives min(2, 3) = 2 and
// covering gives 1 / min(0.5, 0.333) = 3. A side of zero gives scale 0 instead of a division by
// zero.
void TLvxObject::UpdatePlacement(bool recursive) {
  const SIZE p = GetParentSize();
  const double pw = p.cx, ph = p.cy, w = Width, h = Height;
  const TKeyValues& kv = KeyPoints->Current;
  double s = 0;
  if (FitMode == fit_Cover) {
    const double m = pw == 0 || ph == 0 ? 0.0 : std::min(w / pw, h / ph);
    s = m > 0 ? 1.0 / m : 0.0;
  } else {
    s = w == 0 || h == 0 ? 0.0 : std::min(pw / w, ph / h);
  }
  // The key-point scales are percent, hence the 0.01.
  PlaceFrame(kv.ScaleX * s * 0.01, kv.ScaleY * s * 0.01, true, recursive);
}

// Computes matrix, frame, top left corner, mip level and hidden state from given scales. It reads
// the parent's WorldMatrix, Frame and Hidden, so a parent must be placed before its children.
void TLvxObject::PlaceFrame(double scaleX, double scaleY, bool chooseMipLevel, bool recursive) {
  const SIZE p = GetParentSize();
  const TFrame3D camera = GetParentCamera();
  const double pw = p.cx, ph = p.cy, w = Width, h = Height;
  const TKeyValues& kv = KeyPoints->Current;
  ScaleX = scaleX;
  ScaleY = scaleY;

  // The angles are in radians; ReadKeyPoint has converted them from degrees.
  SinX = std::sin(double(kv.AngleX));
  CosX = std::cos(double(kv.AngleX));
  SinY = std::sin(double(kv.AngleY));
  CosY = std::cos(double(kv.AngleY));
  SinZ = std::sin(double(kv.Angle));
  CosZ = std::cos(double(kv.Angle));
  const double cx = CosX, sx = SinX, cy = CosY, sy = SinY, cz = CosZ, sz = SinZ;
  // The rows are the object's axes in its parent's space, turned and scaled. With all angles at
  // zero this is a diagonal of ScaleX, ScaleY, ScaleY: depth follows the vertical scale.
  double local[3][3] = {
      {ScaleX * cy * cz, ScaleX * cy * sz, ScaleX * sy},
      {ScaleY * (sx * sy * cz - cx * sz), ScaleY * (sx * sy * sz + cx * cz), ScaleY * -(sx * cy)},
      {ScaleY * -(cx * sy * cz + sx * sz), ScaleY * (sx * cz - cx * sy * sz), ScaleY * cx * cy},
  };
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double v = local[i][j];
      if (Parent) {
        v = 0;
        // Multiplying by the parent's matrix hands its rotation and scale down. The root uses its
        // local matrix as it is.
        for (int k = 0; k < 3; ++k) v += local[i][k] * Parent->WorldMatrix[k][j];
      }
      WorldMatrix[i][j] = float(v);
    }
  // WorldMatrix stays free of the depth factor, and only the axes of the frame have their z part
  // scaled. If the factor went into the matrix, each level of children would apply it once more.
  const float depth = GetSlide()->SlideDepthFactor;
  TVector3 axes[3];
  for (int i = 0; i < 3; ++i)
    axes[i] = TVector3{WorldMatrix[i][0], WorldMatrix[i][1], float(double(WorldMatrix[i][2]) * depth)};

  // ZPos is in percent of half the parent's height: 50 in a parent 600 high gives 150.
  TVector3 point{kv.Position.x, kv.Position.y, float(double(kv.ZPos) * ph / 200.0)};
  if (PosMode == pos_Percent) {
    // A percent position counts in half sizes from the parent's centre: 100 in a parent 800 wide
    // gives 400.
    point.x = float(double(kv.Position.x) * pw * 0.005);
    point.y = float(double(kv.Position.y) * ph * 0.005);
  }
  const TVector3 origin = FrameToWorld3D(camera, point);
  // The old frame is kept for the comparison further down, which finds out whether the object has
  // moved.
  const TFrame3D old = Frame;
  FrameValid = MakeFrame3D(Frame, origin, axes[0], axes[1], axes[2]);

  const TFloatPoint oldTopLeft = TopLeft;
  // Where the top left corner lies as seen from the object's centre point. A 400 x 200 object with
  // CenterPos 0 gets (-200, -100); CenterPos.x = -100 puts the point on the left edge, so x
  // becomes 0.
  TopLeft = TFloatPoint{float(-w * (0.5 + kv.CenterPos.x / 200.0)), float(-h * (0.5 + kv.CenterPos.y / 200.0))};

  // The level can only be chosen once the slide has measured its extents, as the largest screen
  // sizes are zero before that. Until then the previous level stays.
  if (auto* image = dynamic_cast<TLvxImage*>(this);
      chooseMipLevel && image && LargestScreenWidth > 0 && LargestScreenHeight > 0) {
    if (image->IsSheet()) {
      // A sheet stays at full size, level 0.
      image->MipLevel = 0;
    } else if (image->Image()) {
      TLvxSlideHost* host = GetHost();
      const double f = host ? host->MipSizeFactor : 1.3333;
      image->MipLevel = MipLevelForSize(SIZE{image->Image()->Width(), image->Image()->Height()},
                                        std::max(1, RoundClamp(f * LargestScreenWidth)),
                                        std::max(1, RoundClamp(f * LargestScreenHeight)));
    }
  }

  // An object seen from a side it does not show is hidden along with its subtree only when
  // ChildInvisibility is set. Children inherit the state, which is another reason for parents to
  // go first.
  Hidden = (ChildInvisibility && !IsSideVisible()) || (Parent && Parent->Hidden);
  // Opacity is compared with what was last drawn, frame and corner with the previous placement.
  // The flag is only raised here; CommitState lowers it.
  if (GetOpacity() != DrawnOpacity || !SameFrame3D(Frame, old) || !SameFloatPoint(TopLeft, oldTopLeft))
    PlacementChanged = true;
  if (recursive)
    for (int32_t i = 0; i < ChildCount(); ++i) ChildAt(i)->UpdatePlacement(true);
}

// Puts the camera into the equation of the plane through the origin and the tips of the X and Y
// axes; the sign tells the side. With axes (1,0,0) and (0,1,0) at the origin and the camera at z =
// -10 the value is -10, the front. Zero, the plane seen edge-on, counts as the back.
bool TLvxObject::IsSideVisible() {
  const TVector3 o = Frame.Origin;
  const TVector3 a = AddVector3(o, Frame.X);
  const TVector3 b = AddVector3(o, Frame.Y);
  TLvxSlideHost* host = GetHost();
  const TVector3 c = host ? host->CameraCallback() : TVector3{};
  const double nx = (double(a.z) - b.z) * o.y + (double(b.z) - o.z) * a.y + (double(o.z) - a.z) * b.y;
  const double ny = (double(a.x) - b.x) * o.z + (double(b.x) - o.x) * a.z + (double(o.x) - a.x) * b.z;
  const double nz = (double(a.y) - b.y) * o.x + (double(b.y) - o.y) * a.x + (double(o.y) - a.y) * b.x;
  const double d = -double(o.x) * (double(a.y) * b.z - double(b.y) * a.z) -
                   double(a.x) * (double(b.y) * o.z - double(o.y) * b.z) -
                   double(b.x) * (double(o.y) * a.z - double(a.y) * o.z);
  const double value = nx * c.x + ny * c.y + nz * c.z + d;
  return value < 0 ? !HideFront : !HideBack;
}

// Fills the corners in the order top left, top right, bottom right, bottom left. The second
// argument is the highest index of the caller's array, not its length. A nonzero e pushes each
// corner outwards along both axes.
void TLvxObject::GetCorners(TVector3* corners, int32_t highIndex, float e) {
  LVX_ASSERT(highIndex >= 3, "Corner array too small");
  const float l = TopLeft.x, t = TopLeft.y, r = float(double(TopLeft.x) + Width), b = float(double(TopLeft.y) + Height);
  const TFloatPoint local[4] = {{l, t}, {r, t}, {r, b}, {l, b}};
  const float sx[4] = {-1, 1, 1, -1}, sy[4] = {-1, -1, 1, 1};
  auto unit = [](const TVector3& v) {
    const double len = Vector3Length(v);
    // An axis of almost no length becomes zero, so an object scaled to nothing is not expanded by
    // a division by zero.
    return len < 1e-6 ? TVector3{} : ScaleVector3(v, float(1.0 / len));
  };
  const TVector3 ux = unit(Frame.X), uy = unit(Frame.Y);
  for (int i = 0; i < 4; ++i) {
    TVector3 p = AddVector3(Frame.Origin, BlendVector3(Frame.X, Frame.Y, local[i].x, local[i].y));
    // The expansion runs along axes of length 1, so it is the same distance whatever the scale of
    // the object.
    if (e != 0) p = AddVector3(p, BlendVector3(ux, uy, sx[i] * e, sy[i] * e));
    corners[i] = p;
  }
}

// Projects the corners from the camera onto the plane z = 0. With the camera at z = -10 a corner
// at x = 5, z = 10 lands at -10 * (0 - 5) / 20 = 2.5, while the same corner at z = 0 stays at 5.
void TLvxObject::GetScreenQuad(TFloatPoint* quad, float expansion) {
  TVector3 corners[4];
  GetCorners(corners, 3, expansion);
  TLvxSlideHost* host = GetHost();
  const TVector3 c = host ? host->CameraCallback() : TVector3{};
  for (int i = 0; i < 4; ++i) {
    double dz = double(corners[i].z) - c.z;
    // A corner at the depth of the camera has no projection; a tiny distance of the same sign
    // stands in for it, so the result is very large but finite.
    if (std::fabs(dz) < 1e-6) dz = dz < 0 ? -1e-6 : 1e-6;
    quad[i].x = float(c.x + double(c.z) * (double(c.x) - corners[i].x) / dz);
    quad[i].y = float(c.y + double(c.z) * (double(c.y) - corners[i].y) / dz);
  }
}

// The way back from GetScreenQuad: sends a ray from the camera through the screen point, meets the
// plane of the object and converts the hit to local coordinates. Returns whether the hit lies
// within the object, edges included.
bool TLvxObject::ScreenToLocal(const TFloatPoint& screen, TFloatPoint& local) {
  TFrame3D frame = Frame;
  if (!FrameValid) {
    if (!IsActive()) return false;
    TLvxSlide* slide = GetSlide();
    frame.InvDet = 1e6 / (slide->ScaleX * slide->Width / 100.0 * slide->Height * slide->ScaleY / 100.0);
  }
  TLvxSlideHost* host = GetHost();
  const TVector3 c = host ? host->CameraCallback() : TVector3{};
  LVX_ASSERT(c.z != 0, "  Camera.Z = 0  ");
  const TVector3& X = frame.X;
  const TVector3& Y = frame.Y;
  // The normal of the object's plane, as the cross product of its X and Y axes.
  const double nx = double(X.y) * Y.z - double(X.z) * Y.y;
  const double ny = double(X.z) * Y.x - double(X.x) * Y.z;
  const double nz = double(X.x) * Y.y - double(X.y) * Y.x;
  const double dx = -(double(screen.x) - c.x) / c.z, dy = -(double(screen.y) - c.y) / c.z;
  // Zero here means that the ray runs along the plane and never meets it, so there is no depth to
  // divide out.
  const double m = nx * dx + ny * dy + nz;
  LVX_ASSERT(m != 0, " Degenerate object ");
  // The z of the hit. With the camera at z = -10, screen point (5, 0) and an unrotated object at z
  // = 10, o is 10 and the hit has x = 0 - 20 * 5 / -10 = 10.
  const double o = (nx * (double(frame.Origin.x) - screen.x) + ny * (double(frame.Origin.y) - screen.y) +
                    nz * frame.Origin.z) / m;
  const TVector3 hit{float(c.x - (o - c.z) * (double(screen.x) - c.x) / c.z),
                     float(c.y - (o - c.z) * (double(screen.y) - c.y) / c.z), float(o)};
  const TVector3 l = FrameToLocal3D(frame, hit);
  // The local point is written for a miss next to the object too; ObjectAt therefore works on a
  // copy.
  local = TFloatPoint{l.x, l.y};
  return l.x >= TopLeft.x && l.x <= double(TopLeft.x) + Width && l.y >= TopLeft.y && l.y <= double(TopLeft.y) + Height;
}

// Searches children before the object itself and the last child first, the reverse of the drawing
// order, so the topmost object is found. One that the filter refuses lets the search go on to what
// lies beneath.
TLvxObject* TLvxObject::ObjectAt(float x, float y, TObjectFilter filter, void* filterData, TFloatPoint& local) {
  for (int32_t i = ChildCount(); i-- > 0;)
    if (TLvxObject* found = ChildAt(i)->ObjectAt(x, y, filter, filterData, local)) return found;
  TFloatPoint p;
  if (ScreenToLocal(TFloatPoint{x, y}, p) && (!filter || filter(filterData, this))) {
    local = p;
    return this;
  }
  return nullptr;
}

// A deep test looks through the subtree; a shallow one asks this object alone and may change the
// local point even when it misses.
TLvxObject* TLvxObject::HitTest(float x, float y, bool deep, TFloatPoint& local) {
  if (deep) return ObjectAt(x, y, nullptr, nullptr, local);
  return ScreenToLocal(TFloatPoint{x, y}, local) ? this : nullptr;
}

// ---- reading ---------------------------------------------------------------------------------------

void TLvxObject::Log(TCommonIniSection* block, const WideString& reason) {
  GetLog()->Add(u"Object block \"" + (block ? block->Header() : WideString()) + u"\": " + reason);
}

// Reads the values into KeyPoints->Current and then applies them to the new point, so the previous
// current values are lost. They are valid again after the next SetTime.
void TLvxObject::ReadKeyPoint(TCommonIniSection* block) {
  // The index found here is used as the origin number itself, so the order must match the origin_
  // constants that GetSlideTime switches on.
  static const WideString origins[] = {u"slidebegin", u"preveffectend", u"nexteffectbegin", u"slideend"};
  const double time = IniReadFloat(block, u"Time", 0);
  const int32_t origin = IniReadIndexCI(block, u"Origin", origins, 0);
  TKeyPoint* point = KeyPoints->AddKeyPoint(uint8_t(origin), time);
  TKeyValues& v = KeyPoints->Current;
  v.Opacity = float(IniReadFloat(block, u"Opacity", 100));
  // Files hold degrees and the object holds radians: 90 becomes about 1.5708.
  v.Angle = float(IniReadFloat(block, u"Angle", 0) * DegToRad);
  v.ScaleX = float(IniReadFloat(block, u"ScaleX", 100));
  v.ScaleY = float(IniReadFloat(block, u"ScaleY", 100));
  IniReadFloatPoint(block, u"Position", TFloatPoint{}, v.Position);
  IniReadFloatPoint(block, u"CenterPos", TFloatPoint{}, v.CenterPos);
  v.AngleX = float(IniReadFloat(block, u"AngleX", 0) * DegToRad);
  v.AngleY = float(IniReadFloat(block, u"AngleY", 0) * DegToRad);
  v.ZPos = float(IniReadFloat(block, u"ZPos", 0));
  v.Blur = float(IniReadFloat(block, u"Blur", 0));
  KeyPoints->ApplyDefaults(point);
}

// Reads the nested blocks, key points and child objects alike. On a repeated read a child whose
// GUID appears again is kept with its loaded pictures and only read anew; old children that no
// block claims are freed at the end.
void TLvxObject::ReadChildren(TCommonIniSection* block) {
  TOwned<TList> old;
  if (Children && Children->Count() > 0) {
    // The old list is set aside so that Children is rebuilt in the order of the blocks.
    old.reset(Children);
    Children = nullptr;
  }
  // Frees the children still in the old list (they point back at this object as parent).
  struct TOldGuard {
    TOwned<TList>& list;
    ~TOldGuard() {
      if (!list) return;
      for (int32_t i = list->Count(); i-- > 0;) {
        auto* child = list->At<TLvxObject>(i);
        child->Parent = nullptr;
        FreeObject(child);
      }
      list->ClearNoFree();
    }
  } guard{old};

  const int32_t depth = Depth();
  for (TIniObject* child = block->GetFirstObject(); child; child = block->GetNextObject(child)) {
    const WideString type = LowerCase(child->GetTypeName());
    if (type == u"keypoint") {
      // Key points belong to the object whose block contains them, so they are not subject to the
      // depth limit.
      ReadKeyPoint(child);
      continue;
    }
    // Children sit one level below this object. The limit bounds the recursion through ReadKeys,
    // whatever the nesting in the file.
    if (depth + 1 > MaxDepth) {
      Log(child, u"skipped, nested deeper than " + Utf8ToUtf16(std::to_string(MaxDepth)) + u" levels");
      continue;
    }
    const WideString guid = child->ReadString(u"GUID", u"");
    TLvxObject* object = nullptr;
    if (!guid.empty() && old) {
      for (int32_t i = 0; i < old->Count(); ++i) {
        auto* candidate = old->At<TLvxObject>(i);
        if (candidate->Guid == guid) {
          // The block brings its own key points, and without clearing them they would pile up with
          // each read.
          candidate->KeyPoints->Clear();
          // A child that is kept must leave the old list, or the guard above would free it on
          // return.
          old->Delete(i);
          if (!Children) Children = new TList;
          Children->Add(candidate);
          object = candidate;
          break;
        }
      }
    }
    if (!object) {
      // A block without a GUID gets a new one, so it cannot match on a later read and its object
      // is made afresh then.
      object = ObjectFactoryHook(Utf16ToUtf8(type), this, guid.empty() ? NewGuidText() : guid);
      if (!object) {
        Log(child, u"skipped, no object is made of type \"" + child->GetTypeName() + u"\"");
        continue;
      }
    }
    // Reads the block of the child, which in turn reads that child's own children.
    object->ReadKeys(child);
    if (!object->FReadProblem.empty()) {
      Log(child, u"skipped, " + object->FReadProblem);
      // FreeObject also takes the child out of Children, through Dispose.
      FreeObject(object);
    }
  }
}

// Starts from the curve's present text when the key is missing, and then fits the curve to the
// key-point times. The key points must therefore be complete before this is called.
void TLvxObject::ReadSpeedCurve(TCommonIniSection* block, const WideString& key, TSpeedStorage* curve) {
  const WideString text = block->ReadString(key, curve->ToText());
  curve->FromText(text);
  bool replaced = false;
  const int32_t dropped = curve->FitToKeyTimes(KeyPoints->IntegerTimes(), replaced);
  if (dropped > 0)
    Log(block, u"\"" + key + u"\": " + Utf8ToUtf16(std::to_string(dropped)) +
                   u" intervals outside the key points dropped");
  if (replaced) Log(block, u"\"" + key + u"\": key count differs from the key points; their times are used");
}

void TLvxObject::ReadKeys(TCommonIniSection* block) {
  // The object may be read again, so an old problem must not condemn it this time.
  FReadProblem.clear();
  Name = block->GetName();
  static const WideString fitModes[] = {u"none", u"placeinto", u"cover"};
  static const WideString posModes[] = {u"absolute", u"percent"};
  FitMode = uint8_t(IniReadIndexCI(block, u"FitMode", fitModes, fit_PlaceInto));
  if (FitMode == fit_None) {
    Log(block, u"\"FitMode\" \"None\" is read as \"PlaceInto\"");
    FitMode = fit_PlaceInto;
  }
  PosMode = uint8_t(IniReadIndexCI(block, u"PosMode", posModes, pos_Percent));
  CenterMode = uint8_t(IniReadIndexCI(block, u"CenterMode", posModes, pos_Percent));
  if (CenterMode == pos_Absolute) {
    Log(block, u"\"CenterMode\" \"Absolute\" is read as \"Percent\"");
    CenterMode = pos_Percent;
  }
  DeltaTime1 = IniReadFloat(block, u"DeltaTime1", 0);
  DeltaTime2 = IniReadFloat(block, u"DeltaTime2", 0);
  ClickThrough = IniReadInteger(block, u"TranspForClick", 0) != 0;
  TreeNode = IniReadInteger(block, u"TreeNode", 1) != 0;
  KeyPoints->PerspectiveCorrection = IniReadInteger(block, u"PerspectiveCorrection", 0) != 0;
  // Only an object that is exactly a TLvxText has a shadow when the key is missing.
  SetShadowOn(IniReadInteger(block, u"ShadowEnable", ExactClass(this, "TLvxText") ? 1 : 0) != 0);
  ShadowParams.Blur = float(IniReadFloat(block, u"ShadowSize", 16));
  TColorRGB color;
  IniReadColorRGB(block, u"ShadowColor", color, 0);
  ShadowParams.Red = color.Red;
  ShadowParams.Green = color.Green;
  ShadowParams.Blue = color.Blue;
  ShadowParams.Opacity = float(IniReadFloat(block, u"ShadowOpacity", 59));
  SetShadowDistance(float(IniReadFloat(block, u"ShadowDistance", 1.5)));
  SetShadowAngle(IniReadFloat(block, u"ShadowAngle", 45));
  ShadowParams.Contour = IniReadInteger(block, u"ShadowSpreadIndex", 0);
  ShadowParams.FollowsObject = IniReadInteger(block, u"3DShadow", 0) != 0;
  // Two flags in one number: 0 hides nothing, 1 the back, 2 the front and 3 both. IsSideVisible
  // applies them.
  const int32_t hide = IniReadInteger(block, u"HideMode", 0);
  HideFront = hide > 1;
  HideBack = (hide & 1) != 0;
  ChildInvisibility = IniReadInteger(block, u"ChildInvis", 0) != 0;
  Action = block->ReadString(u"Action", u"");
  // This also collects the key points, so the checks on their number and the speed curves have to
  // come after it.
  ReadChildren(block);
  const int32_t n = KeyPoints->Count();
  if (n == 0) {
    // The problem is only noted here. ReadChildren looks at it after the call, logs it and frees
    // the object.
    FReadProblem = u"it has no key points";
    return;
  }
  if (n > TSpeedStorage::MaxItems) {
    FReadProblem = u"it has more than " + Utf8ToUtf16(std::to_string(TSpeedStorage::MaxItems)) + u" key points";
    return;
  }
  ReadSpeedCurve(block, u"PanSpeed", KeyPoints->GetPanSpeed());
  ReadSpeedCurve(block, u"RotateSpeed", KeyPoints->GetRotateSpeed());
  ReadSpeedCurve(block, u"ZoomSpeed", KeyPoints->GetZoomSpeed());
}

// ---- survey of extents ----------------------------------------------------------------------------

void TLvxObject::ResetExtents() {
  LargestWidth = 0;
  LargestHeight = 0;
  // DepthFactor has two uses. During the survey it holds the smallest z seen, hence the large
  // start value; ComputeScreenSizes then turns it into the magnification.
  DepthFactor = 1000000;
  for (int32_t i = 0; i < ChildCount(); ++i) ChildAt(i)->ResetExtents();
}

// Called once for each surveyed time, so the fields end up with the largest width and height and
// the nearest depth over all of them. Corner 0 to 1 is the top edge, 0 to 3 the left one.
void TLvxObject::MeasureCorners() {
  TVector3 c[4];
  GetCorners(c, 3, 0);
  LargestWidth = std::max(LargestWidth, double(Vector3Distance(c[0], c[1])));
  LargestHeight = std::max(LargestHeight, double(Vector3Distance(c[0], c[3])));
  for (const auto& p : c) DepthFactor = std::min(DepthFactor, double(p.z));
  for (int32_t i = 0; i < ChildCount(); ++i) ChildAt(i)->MeasureCorners();
}

void TLvxObject::ComputeScreenSizes(const TVector3& camera) {
  const double nearest = DepthFactor;
  // Magnification by perspective at the nearest depth. With the camera at z = -10, a depth of 0
  // gives 1, a depth of 10 gives 0.5 and a depth of -5 gives 2. At or behind the camera the
  // formula makes no sense and 1 is used.
  DepthFactor = nearest > camera.z ? 1.0 / (1.0 - nearest / camera.z) : 1.0;
  LargestScreenWidth = float(LargestWidth * DepthFactor);
  LargestScreenHeight = float(LargestHeight * DepthFactor);
  for (int32_t i = 0; i < ChildCount(); ++i) ChildAt(i)->ComputeScreenSizes(camera);
}

// ---- pictures -------------------------------------------------------------------------------------

void TLvxImage::SetDefaults() {
  SmoothEdges = true;
  Filtering = 2;
  Processing = processing_None;
  PictureFlag = 1;
  FrameParams = TBorderParams{};
  Animation = DefaultImageAnimationParams;
  MipLevel = 0;
}

void TLvxImage::Dispose() {
  FreeAndNil(FImage);
  FreeAndNil(FShadow);
  FreeAndNil(FPreviousImage);
  TLvxObject::Dispose();
}

// Sets the current image aside instead of freeing it, so the old picture still exists while its
// successor is loaded; EnsureImage frees it afterwards. Without a current image nothing happens,
// and an image set aside earlier stays.
void TLvxImage::DropImage() {
  if (!FImage) return;
  FreeAndNil(FPreviousImage);
  FPreviousImage = FImage;
  FImage = nullptr;
}

void TLvxImage::SetSmooth(bool value) {
  if (value == SmoothEdges) return;
  SmoothEdges = value;
  ContentChanged = true;
}

// Smoothing, filtering and mip bias are applied while drawing, so these setters ask for a redraw
// and keep the image.
void TLvxImage::SetFiltering(uint8_t value) {
  if (value == Filtering) return;
  Filtering = value;
  ContentChanged = true;
}

void TLvxImage::SetMipBias(float value) {
  if (value == MipBias) return;
  MipBias = value;
  ContentChanged = true;
}

// Border and crop are part of the picture that gets requested, so a change needs another image.
// The same goes for processing and the name below.
void TLvxImage::SetBorderParams(const TBorderParams& value) {
  if (SameBorderParams(value, FrameParams)) return;
  FrameParams = value;
  ContentChanged = true;
  DropImage();
}

void TLvxImage::SetProcessing(uint8_t value) {
  if (value == Processing) return;
  Processing = value;
  ContentChanged = true;
  DropImage();
}

void TLvxImage::SetImageName(const WideString& value) {
  // Set even when the name is unchanged, so the next load looks for a tiles tag again unless
  // ReadKeys finds explicit animation settings.
  TagLookupPending = true;
  if (value == PictureName) return;
  PictureName = value;
  ContentChanged = true;
  DropImage();
}

// The size of a sheet is that of one cell: 400 x 100 with 4 columns and 1 row gives 100 x 100.
void TLvxImage::UpdateSize() {
  if (!FImage) return;
  if (IsSheet()) {
    Width = RoundClamp(double(FImage->Width()) / Animation.Columns);
    Height = RoundClamp(double(FImage->Height()) / Animation.Rows);
  } else {
    Width = FImage->Width();
    Height = FImage->Height();
  }
}

void TLvxImage::SetAnimation(const TImageAnimationParams& value) {
  if (SameAnimationParams(value, Animation)) return;
  const bool wasSheet = IsSheet();
  Animation = value;
  ContentChanged = true;
  // EnsureImage requests the framed picture only for a single image. If the change turns a framed
  // picture into a sheet or back, the loaded image is the wrong one and must go; otherwise only
  // the size changes.
  if (wasSheet != IsSheet() && FImage && FrameSwitchOn())
    DropImage();
  else
    UpdateSize();
}

// Clears the mark in the whole tree before setting it here, so that a slide has one main picture.
void TLvxImage::SetMain(bool value) {
  if (value) {
    TLvxObject* root = this;
    while (root->Parent) root = root->Parent;
    ClearMainMarksHook(root);
  }
  Main = value;
}

// The prefixes are the ones that TLvxSlideHost::ServeImage answers; "a.jpg" in sepia is requested
// as "Sepia: a.jpg".
WideString TLvxImage::RequestName() const {
  if (Processing == processing_Gray) return u"Gray: " + PictureName;
  if (Processing == processing_Sepia) return u"Sepia: " + PictureName;
  return PictureName;
}

// Takes the animation from the tag that came with the picture, with counts below 1 read as 1.
// Without a tag the defaults return, so settings from an earlier picture do not linger.
void TLvxImage::LookUpTilesTag() {
  TagLookupPending = false;
  if (TTilesTag* tag = FindAttachment<TTilesTag>(FImage)) {
    TImageAnimationParams a;
    a.Columns = std::max(1, tag->Columns);
    a.Rows = std::max(1, tag->Rows);
    a.FrameCount = std::max(1, tag->FrameCount);
    ParseFrameDurations(Utf8ToUtf16(tag->Durations), a);
    a.RepeatCount = tag->RepeatCount;
    a.StartOffset = 0;
    SetAnimation(a);
  } else {
    SetAnimation(DefaultImageAnimationParams);
  }
}

// Loads the picture if there is none and sets the size from it. With an image present it returns
// at once, so a setter that needs a new one must drop the old first.
void TLvxImage::EnsureImage() {
  if (FImage) return;
  TLvxSlideHost* host = GetHost();
  if (!host) return;
  const WideString request = RequestName();
  if (FrameSwitchOn() && !IsSheet()) {
    // The file name inside the border name is the processed name, so a grey picture is framed
    // after it was made grey.
    FrameParams.FileName = request;
    FImage = host->Accessor->LoadImage(BorderPictureName(FrameParams)).release();
    // The framed picture carries its source in a wrapper, and the source size wanted here is the
    // one before cropping and bordering.
    if (TImageWrapper* wrapper = FindAttachment<TImageWrapper>(FImage); wrapper && wrapper->Image) {
      SourceWidth = wrapper->Image->Width();
      SourceHeight = wrapper->Image->Height();
      if (SourceWidth > 0) {
        // Negative means not known yet. The crop is then converted by the ratio of the sides:
        // CropLeft 10 in an 800 x 600 source gives 600 * 10 / 800 = 7.5.
        if (FrameParams.CropLeftByWidth < 0)
          FrameParams.CropLeftByWidth = float(double(SourceHeight) * FrameParams.CropLeft / SourceWidth);
        if (FrameParams.CropRightByWidth < 0)
          FrameParams.CropRightByWidth = float(double(SourceHeight) * FrameParams.CropRight / SourceWidth);
      }
    }
  } else {
    FImage = host->Accessor->LoadImage(request).release();
    if (FImage) {
      SourceWidth = FImage->Width();
      SourceHeight = FImage->Height();
    }
  }
  FreeAndNil(FPreviousImage);
  if (FImage) {
    Width = FImage->Width();
    Height = FImage->Height();
    if (TagLookupPending) LookUpTilesTag();
    // The tag lookup may have dropped the image, when a framed picture turns out to be a sheet.
    // UpdateSize then does nothing, and the next EnsureImage loads the picture without its frame.
    UpdateSize();
  }
  // The shadow was made from the previous picture, so UpdateShadow must not reuse it even with
  // equal parameters.
  ShadowStale = true;
}

// Finds the cell of a sheet for the current time. With durations 100, 100, 200 a cycle takes 400;
// at 950 two cycles are over, 150 remain, and the second cell (index 1) is showing. A time on a
// border belongs to the earlier cell.
int32_t TLvxImage::CurrentSpriteFrame() {
  if (!IsSheet() || Animation.Durations.empty()) return 0;
  // Multiplied in 64 bits, as columns times rows may exceed 32. The number of usable cells is the
  // smallest of frame count, grid and listed durations, which keeps the index within each of them.
  const int64_t grid = int64_t(Animation.Columns) * Animation.Rows;
  const int32_t n = int32_t(std::min<int64_t>({int64_t(Animation.FrameCount), grid, int64_t(Animation.Durations.size())}));
  if (n <= 0) return 0;
  auto duration = [this](int32_t i) { return double(std::max(0, Animation.Durations[size_t(i)])); };
  double cycle = 0;
  for (int32_t i = 0; i < n; ++i) cycle += duration(i);
  const bool repeats = Animation.RepeatCount > 0;
  // All durations are zero, so there is no cycle to divide by. A limited animation is over at once
  // and shows its last cell, an endless one its first.
  if (cycle <= 0) return repeats ? n - 1 : 0;
  double x = KeyPoints->CurrentTime - GetSlideTime(origin_SlideBegin) - Animation.StartOffset;
  // Before the start the first cell shows. Written as a negation, the test also turns a
  // not-a-number into 0.
  if (!(x > 0)) x = 0;
  // Whole cycles the walk would finish before x (it wraps when the last frame ends before x).
  double k = std::ceil(x / cycle) - 1;
  // The division may be off by a rounding error. The two loops that follow correct k so that k *
  // cycle lies below x and (k + 1) * cycle does not.
  if (k < 0) k = 0;
  while (k > 0 && k * cycle >= x) k -= 1;
  while ((k + 1) * cycle < x) k += 1;
  // A RepeatCount of zero or less means endless. With a count of 2 and a cycle of 400 the
  // animation plays up to 800 and then stays on the last cell.
  if (repeats && k >= Animation.RepeatCount) return n - 1;
  const double rest = x - k * cycle;
  int32_t frame = 0;
  double end = duration(0);
  while (end < rest && frame < n - 1) {
    ++frame;
    end += duration(frame);
  }
  return frame;
}

TImageDrawParams TLvxImage::MakeDrawParams() {
  TImageDrawParams p;
  p.SmoothEdges = SmoothEdges && !IsSheet();
  // Goes through GetDrawOpacity, which a button replaces to tell its own opacity from that of its
  // label.
  p.Opacity = GetDrawOpacity();
  p.Filtering = Filtering;
  p.Picture = PictureFlag;
  p.MipLevel = MipLevel;
  p.MipBias = MipBias;
  p.Columns = Animation.Columns;
  p.Rows = Animation.Rows;
  return p;
}

void TLvxImage::DrawSelf(TDeviceDrawer* drawer) {
  if (!Visible || !IsSideVisible() || Hidden) return;
  // The image may have been dropped by a setter since the last placement, so it is made sure of
  // again before its size is tested.
  EnsureImage();
  if (Width < 1 || Height < 1 || !FImage) return;
  // A main picture no larger than 2 x 2 is not drawn, and neither is its shadow.
  if (Main && FImage->Width() <= 2 && FImage->Height() <= 2) return;
  TFloatPoint imagePoint = ImagePoint();
  // The shadow goes first so that the picture covers it.
  if (ShadowOn) {
    UpdateShadow();
    if (FShadow) {
      FShadow->ObjectSize = ShadowReferenceSize();
      FShadow->Draw(drawer, Frame.Origin, imagePoint, Frame.X, Frame.Y, ShadowDistance, float(ShadowAngle),
                    GetOpacity());
    }
  }
  TImageDrawParams params = MakeDrawParams();
  if (IsSheet()) {
    const int32_t f = CurrentSpriteFrame();
    CurrentFrame = f;
    // Cells are counted row by row: cell 5 of a sheet with 4 columns is in row 1, column 1.
    const int32_t row = f / Animation.Columns, column = f % Animation.Columns;
    RECT r = GetAnimationFrameRect(FImage->Width(), FImage->Height(), Animation.Columns, Animation.Rows, column, row);
    drawer->ShiftRect(r, column, row);
    params.SourceRect = r;
    // The image point counts from the corner of the cell so far. Adding the position of the cell
    // makes it count from the corner of the whole picture, which is what gets drawn from.
    imagePoint = OffsetFloatPoint(imagePoint, float(r.left), float(r.top));
  }
  drawer->DrawImage(FImage, Frame.Origin, imagePoint, Frame.X, Frame.Y, params);
}

void TLvxImage::AttachResources(TDeviceDrawer* drawer) {
  EnsureImage();
  if (Width >= 1 && Height >= 1 && FImage && drawer->Device()) {
    // Preloading uses the same parameters as drawing, so what is prepared is what DrawSelf asks
    // for.
    drawer->PreloadImage(FImage, MakeDrawParams());
    UpdateShadow();
    if (FShadow) FShadow->Preload(drawer);
  }
  TLvxObject::AttachResources(drawer);
}

void TLvxImage::ReleaseResources(TDeviceDrawer* drawer) {
  if (FImage) drawer->ReleaseImage(FImage);
  if (FShadow) FShadow->Unload(drawer);
  TLvxObject::ReleaseResources(drawer);
}

// Each mip level halves both sides, so the area shrinks by four per level. An 800 x 200 picture at
// level 1 has an area of 40000, whose root is 200, and the scale is 0.5.
double TLvxImage::ShadowBlurScale(int32_t level) {
  const double area = std::ldexp(double(Width) * double(Height), -2 * level);
  return std::sqrt(area) / 400.0;
}

float TLvxImage::ShadowReferenceSize() { return float(std::sqrt(double(Width) * double(Height))); }

// Makes the shadow for the mip level that is drawn, and keeps the old one if neither the
// parameters nor the picture have changed.
void TLvxImage::UpdateShadow() {
  TLvxSlideHost* host = GetHost();
  if (!ShadowOn || !FImage || Width <= 0 || Height <= 0 || !host || !host->ShadowGenerator) return;
  const int32_t level = std::clamp<int32_t>(MipLevel, 0, MaxShadowMipLevel);
  TShadowParams p = ShadowParams;
  p.StartAlpha = p.EndAlpha = 255;
  p.Direction = 8;
  p.MipLevel = level;
  int32_t w = FImage->Width() >> level, h = FImage->Height() >> level;
  if (IsSheet()) {
    // The shadow of a sheet is as large as one cell, not as the sheet.
    w = int32_t(std::lround(double(w) / std::max(1, Animation.Columns)));
    h = int32_t(std::lround(double(h) / std::max(1, Animation.Rows)));
  }
  // At a high level a thin picture shrinks to nothing, so each side counts as at least one pixel.
  p.Width = std::max(1, w);
  p.Height = std::max(1, h);
  if (FShadow && FShadow->SameParams(p) && !ShadowStale) return;
  // The new shadow is made before the old one is freed. If none can be made, the picture goes on
  // without a shadow.
  TShadow* made = CreatePictureShadow(host->ShadowGenerator.get(), FImage, p, host->Accessor, ShadowBlurScale(level));
  FreeAndNil(FShadow);
  FShadow = made;
  ShadowStale = false;
}

void TLvxImage::UpdatePlacement(bool recursive) {
  // The base divides by Width and Height, and those come from the loaded picture.
  EnsureImage();
  TLvxObject::UpdatePlacement(recursive);
}

void TLvxImage::CommitState(bool recursive) {
  // Remembers the cell that counts as drawn. NeedsDraw compares against it, so a sheet asks for a
  // redraw only when the time reaches another cell.
  CurrentFrame = CurrentSpriteFrame();
  TLvxObject::CommitState(recursive);
}

bool TLvxImage::NeedsDraw() { return TLvxObject::NeedsDraw() || CurrentSpriteFrame() != CurrentFrame; }

// The border, crop and aspect keys that pictures and videos share, over the current values.
TBorderParams ReadBorderParams(TCommonIniSection* block, TBorderParams frame) {
  // The parameter block is passed by value: fields without a key here, such as the file name, keep
  // what the caller had.
  frame.BorderOn = IniReadInteger(block, u"EnableBorder", 0) != 0;
  frame.CropOn = IniReadInteger(block, u"EnableCrop", 0) != 0;
  frame.AspectOn = IniReadInteger(block, u"EnableAspect", 0) != 0;
  frame.BorderWidth = float(IniReadFloat(block, u"BorderWidth", 3.4));
  const uint32_t color = IniReadColorARGB(block, u"BorderColor", 0xFFFFFFFF);
  // Alpha is the top byte, blue the lowest: 0x80FF0000 is red at alpha 128.
  frame.Alpha = uint8_t(color >> 24);
  frame.Red = uint8_t(color >> 16);
  frame.Green = uint8_t(color >> 8);
  frame.Blue = uint8_t(color);
  TFloatRect crop;
  TFloatPoint extra;
  // The crop key holds four numbers for the rectangle and two extra ones. Negative extras are
  // worked out in EnsureImage once the size of the source is known.
  IniReadFloatRect(block, u"CropRect", TFloatRect{}, crop, extra);
  frame.CropLeft = crop.left;
  frame.CropTop = crop.top;
  frame.CropRight = crop.right;
  frame.CropBottom = crop.bottom;
  frame.CropLeftByWidth = extra.x;
  frame.CropRightByWidth = extra.y;
  double aspect[4] = {0, 0, 0, 0};
  // The four aspect numbers count together; an incomplete list is read as four zeros and not half
  // used.
  if (IniReadFloats(block, u"AspectParams", aspect) != 4) std::fill(std::begin(aspect), std::end(aspect), 0.0);
  frame.Aspect = float(aspect[0]);
  frame.Zoom = float(aspect[1]);
  frame.HorzOffset = float(aspect[2]);
  frame.VertOffset = float(aspect[3]);
  return frame;
}

void TLvxImage::ReadKeys(TCommonIniSection* block) {
  static const WideString filterings[] = {u"nearest", u"bilinear", u"default"};
  static const WideString processings[] = {u"none", u"grayscale", u"sepia"};
  SetSmooth(IniReadInteger(block, u"Antialiased", 1) != 0);
  SetFiltering(uint8_t(IniReadIndexCI(block, u"Filtering", filterings, 2)));
  // This asks for a lookup of the tiles tag, which an AnimCount further down calls off again. The
  // order of the two must stay.
  SetImageName(block->ReadString(u"ImageName", u""));
  if (auto* object = dynamic_cast<TIniObject*>(block); object && LowerCase(object->GetTypeName()) == u"mainimage")
    SetMain(true);
  SetMipBias(float(IniReadFloat(block, u"MipLodBias", 0)));
  SetProcessing(uint8_t(IniReadIndexCI(block, u"Processing", processings, processing_None)));

  SetBorderParams(ReadBorderParams(block, FrameParams));

  TImageAnimationParams a;
  a.Columns = IniReadInteger(block, u"AnimColumns", 1);
  a.Rows = IniReadInteger(block, u"AnimRows", 1);
  if (a.Columns < 1 || a.Rows < 1) {
    Log(block, u"\"AnimColumns\" and \"AnimRows\" below 1 are read as 1");
    a.Columns = std::max(1, a.Columns);
    a.Rows = std::max(1, a.Rows);
  }
  a.RepeatCount = IniReadInteger(block, u"AnimRepCount", 0);
  a.StartOffset = float(IniReadFloat(block, u"AnimOffset", 0));
  const int32_t count = IniReadInteger(block, u"AnimCount", 0);
  // A count of 0, also the value of a missing key, means that the block does not define the
  // animation: one frame is assumed and the tag in the picture may decide later.
  a.FrameCount = count == 0 ? 1 : count;
  if (count != 0) TagLookupPending = false;
  ParseFrameDurations(block->ReadString(u"AnimInterval", u""), a);
  SetAnimation(a);
  // The base comes last: it reads the children and the key points and notes a read problem if
  // there is one.
  TLvxObject::ReadKeys(block);
}

// ---- texts ----------------------------------------------------------------------------------------

namespace {

// Red goes into the highest of the three bytes: (255, 128, 0) gives 0xFF8000, the order that
// IniReadColorRGB gets as its default.
uint32_t PackRGB(const TColorRGB& c) { return uint32_t(c.Red) << 16 | uint32_t(c.Green) << 8 | c.Blue; }

bool SameColor(const TColorRGB& a, const TColorRGB& b) {
  return a.Red == b.Red && a.Green == b.Green && a.Blue == b.Blue;
}

// The fractional part, keeping the sign; 0 for what is not finite.
float FracPart(double v) {
  if (!std::isfinite(v)) return 0;
  return float(v - std::trunc(v));
}

WideString DecimalText(int64_t v) { return Utf8ToUtf16(std::to_string(v)); }

// Uses dynamic_cast, so texts of derived classes lose their mark as well.
void ClearCommentMarks(TLvxObject* object) {
  if (auto* text = dynamic_cast<TLvxText*>(object)) text->Comment = false;
  for (int32_t i = 0; i < object->ChildCount(); ++i) ClearCommentMarks(object->ChildAt(i));
}

}  // namespace

void TLvxText::SetDefaults() {
  TLvxImage::SetDefaults();
  MacroParser = MakeOwned<TMTParser>();
  // The resolver holds this object, so the parser must not outlive it; Dispose frees the parser.
  MacroParser->Resolver = [this](TMTParser* parser, const WideString& macro, WideString& value) {
    ResolveTextMacro(parser, macro, value);
  };
  Lines = TTextLines{u"Text"};
  ExpandedLines = Lines;
  Exif.Clear();
  State = state_Normal;
  SmoothEdges = false;
  PictureFlag = 1;
  FontName = u"Arial";
  Style = 0;
  Alignment = align_Center;
  LineSpacing = 0;
  // A text that is the first child of a button is its label. Attach has put it into the parent's
  // list by now, which the index test relies on.
  auto* button = dynamic_cast<TLvxButton*>(Parent);
  if (button && IndexInParent() == 0) {
    MakeButtonLabel(button);
  } else {
    NormalColor = HoverColor = ClickColor = TColorRGB{255, 255, 255};
    ShadowOn = true;
  }
  Comment = false;
}

// Links label and button both ways and lets clicks fall through to the button. The colour comes
// from the skin if its theme is loaded already, else it stays white; SetTheme recolours the label
// later.
void TLvxText::MakeButtonLabel(TLvxButton* button) {
  ClickThrough = true;
  ShadowOn = false;
  button->Label = this;
  Button = button;
  TColorRGB color{255, 255, 255};
  if (TLvxSlideHost* host = GetHost(); host && host->ButtonProducers)
    if (TButtonProducer* skin = host->ButtonProducers->FindProducer(button->Theme); skin && skin->Loaded())
      color = skin->TextColor();
  NormalColor = HoverColor = ClickColor = color;
}

void TLvxText::Dispose() {
  // A label freed before its button (a re-read that drops it, a block that is skipped) leaves the
  // button without a label.
  if (Button && Button->Label == this) Button->Label = nullptr;
  Button = nullptr;
  FVectorText.reset();
  MacroParser.reset();
  TLvxImage::Dispose();
}

// Decides how the image is made: one colour is rendered into it, while differing state colours
// call for a white image that is tinted when drawn.
bool TLvxText::SingleColored() const { return SameColor(HoverColor, NormalColor) && SameColor(ClickColor, NormalColor); }

TColorRGB TLvxText::StateColor() const {
  return State == state_Hover ? HoverColor : State == state_Click ? ClickColor : NormalColor;
}

void TLvxText::SetState(uint8_t value) {
  if (value == State) return;
  State = value;
  // The state only changes the tint, so a redraw is enough and the rendered image stays.
  PlacementChanged = true;
}

namespace {

// A state-coloured text is rendered white and tinted by the drawer, so only a change that
// involves the single-coloured look needs a new image.
void SetTextColor(TLvxText* text, TColorRGB& field, const TColorRGB& value) {
  if (SameColor(field, value)) return;
  // Must be taken before the assignment, since the field belongs to the text. If all three are
  // white and hover turns red, the text goes from single-coloured to tinted and is rendered anew;
  // red to blue after that needs no new image.
  const bool before = text->SingleColored();
  field = value;
  if (before || text->SingleColored()) {
    text->ParamsChanged = true;
    text->ContentChanged = true;
  }
}

}  // namespace

void TLvxText::SetNormalColor(const TColorRGB& value) { SetTextColor(this, NormalColor, value); }
void TLvxText::SetHoverColor(const TColorRGB& value) { SetTextColor(this, HoverColor, value); }
void TLvxText::SetClickColor(const TColorRGB& value) { SetTextColor(this, ClickColor, value); }

void TLvxText::SetFontName(const WideString& value) {
  if (value == FontName) return;
  FontName = value;
  ContentChanged = true;
  DropImage();
}

void TLvxText::SetStyle(uint8_t value) {
  if (value == Style) return;
  Style = value;
  ContentChanged = true;
  DropImage();
}

void TLvxText::SetAlignment(uint8_t value) {
  if (value == Alignment) return;
  Alignment = value;
  // The image is not dropped here. EnsureImage notices that the alignment differs from the one in
  // RenderParams and renders again.
  ContentChanged = true;
}

void TLvxText::SetLineSpacing(int32_t value) {
  if (value == LineSpacing) return;
  LineSpacing = value;
  ContentChanged = true;
  DropImage();
}

void TLvxText::SetRasterize(bool value) {
  if (value == Rasterize) return;
  Rasterize = value;
  ContentChanged = true;
  DropImage();
}

// Clears the mark in the whole tree first, so one text at most is the comment.
void TLvxText::SetComment() {
  TLvxObject* root = this;
  while (root->Parent) root = root->Parent;
  ClearCommentMarks(root);
  Comment = true;
}

void TLvxText::ReadKeys(TCommonIniSection* block) {
  static const WideString alignments[] = {u"left", u"center", u"right"};
  DropImage();
  // Gives a text whose scale was refused another try with its new settings; EnsureImage would
  // otherwise go on skipping it.
  FScaleRefused = false;
  // With no measured size Render applies no scale correction. Key points fresh from the block must
  // not be adjusted for the text that was there before.
  MeasuredSize = TFloatPoint{0, 0};
  const WideString text = block->ReadString(u"Text", u"");
  Empty = text.empty();
  TTextLines lines;
  // A missing key gives the word "Text" as content, while a key that is present but empty gives an
  // empty text.
  SplitTextLines(block->FindKey(u"Text") ? text : WideString(u"Text"), lines);
  Lines = lines;
  ParamsChanged = true;
  ContentChanged = true;
  TColorRGB color;
  IniReadColorRGB(block, u"TextColor", color, 0xFFFFFF);
  SetNormalColor(color);
  // Hover and click fall back to the normal colour just read, so that one has to be set first. A
  // block with TextColor alone thus makes a single-coloured text.
  IniReadColorRGB(block, u"TextColorHover", color, PackRGB(NormalColor));
  SetHoverColor(color);
  IniReadColorRGB(block, u"TextColorClick", color, PackRGB(NormalColor));
  SetClickColor(color);
  SetFontName(block->ReadString(u"FontName", u"Arial"));
  SetStyle(TextToFontStyle(block->ReadString(u"FontStyle", u"")));
  SetAlignment(uint8_t(IniReadIndexCI(block, u"TextAlign", alignments, align_Center)));
  SetLineSpacing(IniReadInteger(block, u"LineSpacing", 0));
  SetRasterize(IniReadInteger(block, u"Rasterize", 0) != 0);
  RasterizedGuid = block->ReadString(u"RasterizedGUID", u"");
  if (auto* object = dynamic_cast<TIniObject*>(block); object && LowerCase(object->GetTypeName()) == u"textcomment")
    SetComment();
  POINT box{};
  IniReadPoint(block, u"BlackBoxSize", POINT{0, 0}, box);
  // This size matters to a rasterized text; for a vector text Measure replaces it.
  Width = int32_t(box.x);
  Height = int32_t(box.y);
  Shift.x = float(IniReadFloat(block, u"ShiftX", 0));
  Shift.y = float(IniReadFloat(block, u"ShiftY", 0));
  TLvxImage::ReadKeys(block);
  // The picture keys read just before switch smoothing on by default, and a text never uses it.
  SmoothEdges = false;
  // A label passes clicks to its button and casts no shadow unless its block says otherwise.
  if (IsLabel()) {
    if (!block->FindKey(u"TranspForClick")) ClickThrough = true;
    if (!block->FindKey(u"ShadowEnable")) SetShadowOn(false);
  }
}

bool TLvxText::SetTime(bool recursive, double t) {
  // Measure needs the time to evaluate the key points again after it has rescaled them.
  LastTime = t;
  return TLvxImage::SetTime(recursive, t);
}

// Supplies the value for one macro. The value is emptied first, so an unknown macro, a missing
// main picture or an unreadable file all give an empty text.
void TLvxText::ResolveTextMacro(TMTParser*, const WideString& macro, WideString& value) {
  value.clear();
  TLvxSlideHost* host = GetHost();
  TLvxObject* root = this;
  while (root->Parent) root = root->Parent;
  if (macro == u"<%SlideIndex%>") {
    // The index counts from zero and the text from one, so the first slide shows 1.
    if (auto* slide = dynamic_cast<TLvxSlide*>(root)) value = DecimalText(int64_t(slide->Index) + 1);
    return;
  }
  if (macro == u"<%SlidesCount%>") {
    if (host) value = DecimalText(host->SlideCount);
    return;
  }
  WideString name;
  SIZE size{0, 0};
  // The slide macros are dealt with above; what follows describes the main picture and stays empty
  // without one.
  TLvxObject* main = FindMainImageHook(root, name, size);
  if (!main) return;
  if (macro == u"<%MainImg.PathNameExt%>") {
    value = name;
  } else if (macro == u"<%MainImg.Width%>") {
    value = DecimalText(size.cx);
  } else if (macro == u"<%MainImg.Height%>") {
    value = DecimalText(size.cy);
  } else if (macro == u"<%MainImg.Exif.Date%>" || macro == u"<%MainImg.Exif.Time%>" ||
             macro == u"<%MainImg.Exif.Comment%>" || macro == u"<%MainImg.Exif.Description%>") {
    if (!ExactClass(main, "TLvxImage") || !host) return;
    try {
      // Opens the file by its plain name, as a grey or framed picture is generated and has no
      // camera data of its own.
      TOwned<TStream> s = host->Accessor->OpenStream(static_cast<TLvxImage*>(main)->PictureName);
      if (!s) return;
      Exif.LoadFromStream(s.get());
    } catch (const std::exception&) {
      // Data read halfway is cleared, so nothing from the failed file is left for a later macro.
      Exif.Clear();
      return;
    }
    if (macro == u"<%MainImg.Exif.Comment%>")
      value = Trim(AnsiToWide(Exif.UserComment));
    else if (macro == u"<%MainImg.Exif.Description%>")
      value = Trim(AnsiToWide(Exif.ImageDescription));
    else
      value = AnsiToWide(Exif.DateTime);
  }
}

// Expands the macros and gets the vector text from the accessor or, failing that, builds a simple
// one. It needs no screen size, so TLvxButton::EnsureImage can use it to measure a label that is
// not rendered yet.
bool TLvxText::BuildVectorText() {
  TLvxSlideHost* host = GetHost();
  RenderParams = DefaultTextParams();
  RenderParams.face = FontName;
  RenderParams.style = Style;
  RenderParams.alignment = Alignment;
  RenderParams.lineSpacing = LineSpacing;
  // White lets the drawer tint the image with the colour of the state; see MakeDrawParams.
  RenderParams.color = SingleColored() ? PackARGB(NormalColor.Red, NormalColor.Green, NormalColor.Blue, 255) : 0xFFFFFFFFu;
  ExpandedLines.clear();
  for (const WideString& line : Lines) ExpandedLines.push_back(ExpandMacros(MacroParser.get(), line));
  FVectorText.reset();
  const TFontParams font = TextParamsToFontParams(RenderParams);
  TOwned<TStream> s;
  if (host) {
    TTextLines marked = ExpandedLines;
    // The marks are for names only. They go into a copy, as ExpandedLines is needed unmarked for
    // the simple text below.
    MarkUpperCase(marked);
    try {
      s = host->Accessor->OpenStream(VectorTextImageName(marked, font),
                                     [host](const WideString& n) { return host->RenderVectorTextFallback(n); });
    } catch (const std::exception&) {
      s.reset();
    }
  }
  if (s) {
    TCachedVectorText* cached = nullptr;
    try {
      LoadCachedVectorText(cached, s.get(), &GlyphCacheHook, host);
    } catch (const EStreamError&) {
      // A damaged stream leaves no text here, and the simple text takes over.
      cached = nullptr;
    }
    FVectorText.reset(cached);
  }
  if (!FVectorText) FVectorText.reset(CreateSimpleVectorText(font, ExpandedLines));
  if (!FVectorText) return false;
  const TFloatPoint size = GetVectorTextSize(FVectorText.get(), float(LineSpacing), 1);
  LVX_ASSERT(size.y > 0, "Vector text has no height");
  return true;
}

// Halves the scale until both sides and the area are within the limits. An infinite scale would
// stay infinite under halving and the loop would never end, so it is refused first; a scale of
// zero passes.
bool TLvxText::FitRenderScale(double& scale, double w0, double h0) {
  if (!std::isfinite(scale)) return false;
  while (scale * h0 > MaxRenderSide || scale * w0 > MaxRenderSide || w0 * h0 * scale * scale > MaxRenderArea)
    scale /= 2;
  return true;
}

// Builds the vector text, derives the scale from the largest size it reaches on screen, measures
// and places it, and then loads the image under a name that holds all of these parameters.
void TLvxText::Render() {
  TLvxSlideHost* host = GetHost();
  TLvxSlide* slide = GetSlide();
  if (!host) return;
  // The scale depends on the parent's largest height on screen. If a survey is running already it
  // must not be started again from within.
  if (!slide->Measuring) slide->MeasureExtents();
  if (!BuildVectorText()) return;
  const TFloatPoint size = GetVectorTextSize(FVectorText.get(), float(LineSpacing), 1);
  const double w0 = size.x, h0 = size.y;
  // Keeps the letters the same size when the content changes. Text that grows from height 20 to 40
  // by a second line gets a correction of 2, which Measure applies to the key points. The first
  // rendering and a label get 1.
  ScaleCorrection = MeasuredSize.y <= 0 || IsLabel() ? 1.0f : float(h0 / MeasuredSize.y);
  MeasuredSize = size;
  // A label is sized along with its button, so the key points of the button decide how large it
  // gets.
  const TLvxObject* scaled = IsLabel() ? static_cast<TLvxObject*>(Button) : this;
  double q = 0;
  // The largest scale of all key points counts, so one image serves the whole animation without
  // being enlarged.
  for (int32_t i = 0; i < scaled->KeyPoints->Count(); ++i) {
    const TKeyValues& v = scaled->KeyPoints->Item(i)->Values();
    q = std::max({q, double(v.ScaleX), double(v.ScaleY)});
  }
  double scale = 0;
  if (IsLabel()) {
    const double parentHeight = Button->Parent ? Button->Parent->LargestScreenHeight : 0;
    scale = double(KeyPoints->Current.ScaleY) * q * parentHeight / 10000.0 / h0;
  } else {
    const double parentHeight = Parent ? Parent->LargestScreenHeight : 0;
    // The wanted height on screen over the height at scale 1: scale 50 in a parent 600 high is 300
    // pixels, and with h0 = 20 the factor is 15.
    scale = q * ScaleCorrection * parentHeight / 100.0 / h0;
  }
  if (!FitRenderScale(scale, w0, h0) || !std::isfinite(float(scale))) {
    // A scale that is not finite would be halved for ever: such a text shows nothing.
    if (!FScaleRefused)
      GetLog()->Add(u"Text \"" + Name + u"\": its render scale is not finite; the text gets no image");
    // EnsureImage skips the text from now on, and the message is logged once, until ReadKeys
    // clears the flag.
    FScaleRefused = true;
    DropImage();
    FreeAndNil(FPreviousImage);
    return;
  }
  RenderScale = float(scale);
  RenderParams.scale = RenderScale;
  // No text rasterizer service is installed: the image is rendered here and now.
  Measure();
  // Taken after Measure, which has set the bounds and the frame that the phase is computed from.
  Phase = OriginPhase();
  RenderParams.offsetX = Phase.x;
  RenderParams.offsetY = Phase.y;
  DropImage();
  TTextLines marked = ExpandedLines;
  MarkUpperCase(marked);
  FImage = host->Accessor->LoadImage(TextImageName(marked, RenderParams)).release();
  FreeAndNil(FPreviousImage);
}

void TLvxText::Measure() {
  ShadowStale = true;
  if (!FVectorText) return;
  // The bounds are taken at the render scale, so Width and Height are pixels of the image and not
  // units of the font.
  Bounds = GetVectorTextBounds(FVectorText.get(), float(LineSpacing), RenderScale);
  Width = RoundClamp(double(Bounds.right) - Bounds.left);
  Height = RoundClamp(double(Bounds.bottom) - Bounds.top);
  Shift = TFloatPoint{Bounds.left + 1, Bounds.top + 1};
  // The correction goes into each key point once and is then set back to 1, or the next call would
  // apply it again. SetTime refreshes the current values from the changed points.
  if (ScaleCorrection != 1) {
    for (int32_t i = 0; i < KeyPoints->Count(); ++i) {
      TKeyPoint* p = KeyPoints->Item(i);
      p->SetScaleX(float(double(p->Values().ScaleX) * ScaleCorrection));
      p->SetScaleY(float(double(p->Values().ScaleY) * ScaleCorrection));
    }
    ScaleCorrection = 1;
    KeyPoints->SetTime(LastTime);
  }
  const SIZE parent = GetParentSize();
  if (!IsLabel() && Height > 0 && parent.cy > 0)
    FitMode = double(parent.cx) / parent.cy >= double(Width) / Height ? fit_PlaceInto : fit_Cover;
  UpdateTextPlacement();
  LineHeight = GetVectorTextLineHeight(FVectorText.get(), RenderScale);
}

// The fraction of a pixel by which the text lies off the pixel grid. The renderer shifts the
// glyphs by it. With CenterPos 0, bounds from 0 to 101 and the origin at x = 400 the edge is at
// -50.5, so the fraction of 450.5 is taken, 0.5.
TFloatPoint TLvxText::OriginPhase() {
  const TFloatPoint c = GetCenterPos();
  const double px = (c.x * 0.005 + 0.5) * -double(RoundClamp(double(Bounds.right) - Bounds.left)) + Bounds.left;
  const double py = (c.y * 0.005 + 0.5) * -double(RoundClamp(double(Bounds.bottom) - Bounds.top)) + Bounds.top;
  return TFloatPoint{FracPart(double(Frame.Origin.x) - px), FracPart(double(Frame.Origin.y) - py)};
}

// Scales by height alone: 50 percent in a parent 600 high with ink 100 high gives 3. The width
// follows the text and may exceed the parent.
void TLvxText::UpdateTextPlacement() {
  const double ph = GetParentSize().cy;
  const double hb = double(Bounds.bottom) - Bounds.top;
  const TKeyValues& kv = KeyPoints->Current;
  // A text without ink height has no scale to fit.
  const double sx = hb > 0 ? kv.ScaleX / 100.0 * ph / hb : 0.0;
  const double sy = hb > 0 ? kv.ScaleY / 100.0 * ph / hb : 0.0;
  // No mip level is chosen, as the image is rendered at the size it needs.
  PlaceFrame(sx, sy, false, false);
}

void TLvxText::UpdatePlacement(bool recursive) {
  if (Rasterize) {
    TLvxImage::UpdatePlacement(recursive);
    return;
  }
  // During the survey a vector text is left alone: rendering needs the parent's largest height on
  // screen, which the survey is just finding out.
  if (GetSlide()->Measuring) return;
  EnsureImage();
  UpdateTextPlacement();
}

void TLvxText::EnsureImage() {
  if (Rasterize) {
    if (FImage) return;
    TLvxSlideHost* host = GetHost();
    if (!host) return;
    FImage = host->Accessor->LoadImage(RequestName()).release();
    // The size from the block goes first; the picture supplies it only when the block gave none.
    if (FImage && Width == 0 && Height == 0) {
      Width = FImage->Width();
      Height = FImage->Height();
    }
    FreeAndNil(FPreviousImage);
    ShadowStale = true;
    const double lines = double(std::max<size_t>(Lines.size(), 1));
    // Height in units of lines: three lines with spacing 100 count as 3 + 2 * 0.5 = 4, so an image
    // 90 high has a line height of 22.5.
    const double d = lines + (lines - 1) * LineSpacing / 200.0;
    // A strongly negative spacing leaves no room per line: the whole height is one line then.
    LineHeight = d > 0 ? float(Height / d) : float(Height);
    return;
  }
  if (FScaleRefused) return;
  // Compares the settings with those of the last build, which catches changes that drop no image.
  // New lines and colours are reported through ParamsChanged instead.
  const bool paramsDiffer = RenderParams.face != FontName || RenderParams.style != Style ||
                            RenderParams.alignment != Alignment || RenderParams.lineSpacing != LineSpacing;
  if (!FImage || paramsDiffer || ParamsChanged) {
    Render();
    ParamsChanged = false;
  }
}

TFloatPoint TLvxText::ImagePoint() {
  if (Rasterize) return TLvxImage::ImagePoint();
  // Undoes the shifts made in rendering: the bounds need not start at zero, and the glyphs were
  // moved by the phase. Without both the text would sit beside its frame.
  return TFloatPoint{-TopLeft.x + Shift.x + Phase.x, -TopLeft.y + Shift.y + Phase.y};
}

TImageDrawParams TLvxText::MakeDrawParams() {
  TImageDrawParams p = TLvxImage::MakeDrawParams();
  // With differing state colours the image is white and takes the colour of the present state
  // here.
  p.Recolour = SingleColored() ? 0 : 1;
  const TColorRGB c = StateColor();
  p.RecolourBlue = c.Blue;
  p.RecolourGreen = c.Green;
  p.RecolourRed = c.Red;
  return p;
}

// Based on the line height, so the shadow of a long text does not move further away than that of a
// single line.
float TLvxText::ShadowReferenceSize() { return 3 * LineHeight; }

// A vector text is hit only where its text rectangles are, so a click between short lines goes
// through. A rasterized image, or one without rectangles, counts with its whole box.
bool TLvxText::ScreenToLocal(const TFloatPoint& screen, TFloatPoint& local) {
  if (!TLvxObject::ScreenToLocal(screen, local)) return false;
  if (Rasterize) return true;
  const TRectListWrapper* rects = FindAttachment<TRectListWrapper>(FImage);
  if (!rects) return true;
  return RectListContainsPoint(rects->List(), RoundClamp(double(local.x) - TopLeft.x),
                               RoundClamp(double(local.y) - TopLeft.y));
}

// Takes over an image rendered elsewhere. Its phase is read back from the name it was rendered
// under, so that ImagePoint fits this image.
void TLvxText::SetRenderedImage(const WideString& name, TImage* image) {
  Phase = ParseTextImageOrigin(name);
  Measure();
  DropImage();
  FImage = image;
  FreeAndNil(FPreviousImage);
}

// ---- buttons --------------------------------------------------------------------------------------

void TLvxButton::SetDefaults() {
  TLvxImage::SetDefaults();
  State = state_Normal;
  ButtonOpacity = 100;
  TextOpacity = 100;
  PictureFlag = 1;
}

void TLvxButton::Dispose() {
  // The kept looks and the current image may be the same pictures: each is freed once.
  TImage* images[] = {FImage, FPreviousImage, FNormalImage, FHoverImage, FClickImage};
  // The fields are cleared before anything is freed, so the inherited Dispose finds no image left
  // to free a second time.
  FImage = FPreviousImage = FNormalImage = FHoverImage = FClickImage = nullptr;
  for (size_t i = 0; i < std::size(images); ++i) {
    if (!images[i]) continue;
    bool seen = false;
    for (size_t j = 0; j < i; ++j) seen = seen || images[j] == images[i];
    if (!seen) FreeObject(images[i]);
  }
  TLvxImage::Dispose();
}

// The current image may also be one of the kept looks. It is then only forgotten here, because the
// look still points to it.
void TLvxButton::FreeCurrent() {
  if (IsKept(FImage))
    FImage = nullptr;
  else
    FreeAndNil(FImage);
}

bool TLvxButton::SetTime(bool recursive, double t) {
  LastTime = t;
  return TLvxImage::SetTime(recursive, t);
}

void TLvxButton::SetState(uint8_t value) {
  if (value == State) return;
  State = value;
  // Unlike a text, a button has a separate face for each state, as the state is part of the image
  // name. EnsureImage picks the face.
  ImageStale = true;
  PlacementChanged = true;
}

void TLvxButton::SetButtonOpacity(float value) {
  if (value == ButtonOpacity) return;
  ButtonOpacity = value;
  ContentChanged = true;
}

void TLvxButton::SetTextOpacity(float value) {
  if (value == TextOpacity) return;
  TextOpacity = value;
  ContentChanged = true;
}

void TLvxButton::SetOffset(float value) {
  if (value == Offset) return;
  Offset = value;
  ContentChanged = true;
}

void TLvxButton::SetMinWidth(float value) {
  if (value == MinWidth) return;
  MinWidth = value;
  ContentChanged = true;
}

void TLvxButton::SetHue(int32_t value) {
  if (value == Hue) return;
  Hue = value;
  // Hue, saturation and lightness are part of the image name, so a new face is needed. Opacity,
  // margin and width settings are handled without marking it here.
  ImageStale = true;
  ContentChanged = true;
}

void TLvxButton::SetSaturation(int32_t value) {
  if (value == Saturation) return;
  Saturation = value;
  ImageStale = true;
  ContentChanged = true;
}

void TLvxButton::SetLightness(int32_t value) {
  if (value == Lightness) return;
  Lightness = value;
  ImageStale = true;
  ContentChanged = true;
}

// Loads the skin of the theme and takes its sizes, filtering and label colour. Button faces can be
// served only after this, as a "Button: " name makes no producer by itself.
void TLvxButton::SetTheme(const WideString& name) {
  if (CompareText(name, Theme, true) == 0) return;
  Theme = name;
  TLvxSlideHost* host = GetHost();
  // Without a host only the name is stored, and no skin is loaded.
  if (!host) return;
  auto open = [host](const WideString& theme) { return host->Accessor->OpenStream(host->ButtonsFolder + theme + u"\\btn.ini"); };
  TOwned<TStream> s = open(Theme);
  if (!s) {
    // A theme without its own btn.ini is replaced by "aqua", and Theme then names the skin really
    // in use.
    Theme = u"aqua";
    s = open(Theme);
    if (!s) return;
  }
  TButtonProducer* skin = host->GetButtonProducer(Theme);
  skin->LoadSkin(s.get(), Theme);
  ImageWidth = skin->SkinWidth();
  SkinHeight = skin->SkinHeight();
  SetFiltering(skin->Filtering());
  // The skin's margin and minimum width are meant for a button that has no face yet. A change of
  // theme on a finished button keeps what is set. ReadKeys frees the image first and so counts as
  // new.
  if (!FImage) {
    SetOffset(100);
    SetLabelMargin(skin->BtnOffset());
    SetMinWidth(skin->BtnMinWidth());
  }
  if (Label) {
    const TColorRGB color = skin->TextColor();
    Label->SetNormalColor(color);
    Label->SetHoverColor(color);
    Label->SetClickColor(color);
  }
  s.reset();
  ImageStale = true;
  ContentChanged = true;
  FreeCurrent();
}

// The margin becomes the scale of the label: 30 gives 70 percent of the button. An unchanged scale
// returns early and saves rendering the label again.
void TLvxButton::SetLabelMargin(float margin) {
  if (!Label || Label->KeyPoints->Count() == 0) return;
  if (Label->KeyPoints->Count() > 1)
    GetLog()->Add(u"Button \"" + Name + u"\": its label has " + DecimalText(Label->KeyPoints->Count()) +
                  u" key points; the margin is applied to the first");
  TKeyPoint* p = Label->KeyPoints->Item(0);
  const float scale = 100 - margin;
  if (scale == p->Values().ScaleX) return;
  p->SetScaleX(scale);
  p->SetScaleY(scale);
  Label->ParamsChanged = true;
}

// Computes the width from the label. With SkinHeight 40, MinWidth 200, label scale 70, aspect 4
// and Offset 100, the minimum is 80 and the label needs (40 - 12) * 4 + 40 = 152, so 152 is used.
// The width is never less than the height.
void TLvxButton::FitWidthToLabel(double aspect) {
  const double h = SkinHeight;
  if (!Label || SkinHeight <= 0) return;
  const double m = Label->KeyPoints->Count() > 0 ? 100.0 - Label->KeyPoints->Item(0)->Values().ScaleX : 0.0;
  const double b = std::nearbyint(h * MinWidth / 100.0);
  const double c = std::nearbyint((h - std::nearbyint(m * h / 100.0)) * aspect + h * Offset / 100.0);
  // In double and within the size of a generated picture (fmax passes over a not-a-number).
  const double w = std::clamp(std::fmax(h, std::fmax(b, c)), 1.0, double(MaxGeneratedSide));
  const int32_t width = int32_t(w);
  // A face of another width has to be replaced; a mark that is already set stays.
  ImageStale = ImageStale || (FImage && FImage->Width() != width);
  ImageWidth = width;
}

void TLvxButton::EnsureImage() {
  // The width is worked out even when a face exists, as the label may have changed since, and this
  // can mark the face as stale.
  if (Label) {
    TFloatPoint size = Label->MeasuredSize;
    // A label without an image is measured from its vector text. Only the ratio of the sides
    // matters, so the scale of 1 does no harm.
    if (!Label->Image()) {
      size = TFloatPoint{0, 0};
      if (Label->BuildVectorText())
        size = GetVectorTextSize(Label->VectorText(), float(Label->LineSpacing), 1);
    }
    FitWidthToLabel(size.y > 0 ? double(size.x) / size.y : 0.0);
  }
  if (FImage && !ImageStale) return;
  TLvxSlideHost* host = GetHost();
  if (!host) return;
  const WideString name = ButtonImageName(Theme, State, ImageWidth, Hue, Saturation, Lightness);
  TImage* kept = State == state_Hover ? FHoverImage : State == state_Click ? FClickImage : FNormalImage;
  TImage* next = nullptr;
  // A kept look serves only while it is the face the button would make now.
  if (kept && kept->Params.Name == name) {
    next = kept;
  } else {
    next = host->Accessor->LoadImage(name).release();
    ShadowStale = true;
  }
  // The old face is let go only if another one replaces it, and FreeCurrent spares it if it is a
  // kept look.
  if (FImage != next) FreeCurrent();
  FImage = next;
  ContentChanged = true;
  if (FImage) {
    Width = FImage->Width();
    Height = FImage->Height();
  }
  ImageStale = false;
}

// Loads the face for one state, keeps it and uploads it. The picture it replaces is freed only
// when no other look and not the current image uses it.
void TLvxButton::KeepLook(TDeviceDrawer* drawer, uint8_t state, TImage*& look) {
  SetState(state);
  EnsureImage();
  if (look != FImage) {
    TImage* old = look;
    look = FImage;
    if (old && !IsKept(old) && old != FImage) FreeObject(old);
  }
  if (FImage && drawer->Device()) drawer->PreloadImage(FImage, MakeDrawParams());
}

void TLvxButton::AttachResources(TDeviceDrawer* drawer) {
  KeepLook(drawer, state_Hover, FHoverImage);
  KeepLook(drawer, state_Click, FClickImage);
  // Normal comes last, so the button ends in that state and the inherited call prepares the face
  // that is shown first.
  SetState(state_Normal);
  TLvxImage::AttachResources(drawer);
  // The face of the normal state is the current image by now, and it is kept so that going back
  // from hover needs no loading.
  if (FNormalImage != FImage) {
    TImage* old = FNormalImage;
    FNormalImage = FImage;
    if (old && !IsKept(old) && old != FImage) FreeObject(old);
  }
}

void TLvxButton::ReleaseResources(TDeviceDrawer* drawer) {
  for (TImage* image : {FHoverImage, FClickImage, FNormalImage})
    if (image) drawer->ReleaseImage(image);
  TLvxImage::ReleaseResources(drawer);
}

// Also passes the opacity on to the label. This works because the button is drawn before its
// children. With 80 for the button and TextOpacity 50 the label's current value becomes 40.
float TLvxButton::GetDrawOpacity() {
  const float o = GetOpacity();
  if (Label) Label->KeyPoints->Current.Opacity = float(double(o) * TextOpacity / 100.0);
  return float(double(o) * ButtonOpacity / 100.0);
}

double TLvxButton::ShadowBlurScale(int32_t level) {
  // Shifting by 32 or more is undefined, so a level outside 0 to 30 counts as a height of zero. A
  // height of 200 at level 1 gives 100 / 400 * 1.1 = 0.275.
  const int32_t shifted = level >= 0 && level < 31 ? Height >> level : 0;
  return double(shifted) / 400.0 * 1.1;
}

float TLvxButton::ShadowReferenceSize() { return float(3.0 * Height); }

void TLvxButton::UpdatePlacement(bool recursive) {
  // The face must be there first: its height is divided by below, and its width depends on the
  // label.
  EnsureImage();
  const SIZE p = GetParentSize();
  const double ph = p.cy, h = Height;
  const TKeyValues& kv = KeyPoints->Current;
  const double sx = h > 0 ? kv.ScaleX * ph / h * 0.01 : 0.0;
  const double sy = h > 0 ? kv.ScaleY * ph / h * 0.01 : 0.0;
  PlaceFrame(sx, sy, true, false);
  // Whichever mode is picked, the fit in the base class comes out as parent height over own
  // height. In a 800 x 600 parent a 400 x 100 button gets Cover, and 1 / min(0.5, 0.1667) is 6,
  // the same as 600 / 100.
  if (Height > 0 && p.cy > 0)
    FitMode = double(p.cx) / p.cy >= double(Width) / Height ? fit_PlaceInto : fit_Cover;
  // The children wait until the button itself is placed, as they read its matrix and size.
  if (recursive)
    for (int32_t i = 0; i < ChildCount(); ++i) ChildAt(i)->UpdatePlacement(true);
}

void TLvxButton::ReadKeys(TCommonIniSection* block) {
  // Without a current image SetTheme treats the button as new and applies the defaults of the
  // skin.
  FreeCurrent();
  ContentChanged = true;
  SetTheme(block->ReadString(u"Theme", u""));
  SetButtonOpacity(float(IniReadFloat(block, u"BtnOpacity", 100)));
  SetTextOpacity(float(IniReadFloat(block, u"TxtOpacity", 100)));
  SetHue(IniReadInteger(block, u"Hue", 0));
  SetSaturation(IniReadInteger(block, u"Saturation", 0));
  SetLightness(IniReadInteger(block, u"Lightness", 0));
  // This reads the children too, so the label exists from here on.
  TLvxImage::ReadKeys(block);
  float skinMinWidth = MinWidth;
  // A missing width key falls back to the value of the skin, provided that the skin is loaded, and
  // otherwise to the present one.
  if (TLvxSlideHost* host = GetHost(); host && host->ButtonProducers)
    if (TButtonProducer* skin = host->ButtonProducers->FindProducer(Theme); skin && skin->Loaded())
      skinMinWidth = skin->BtnMinWidth();
  SetMinWidth(float(IniReadFloat(block, u"BtnMinWidth", skinMinWidth)));
  SetOffset(float(IniReadFloat(block, u"BtnOffsetX", 100)));
  // The picture keys may have set a mip bias; a button does not use one.
  MipBias = 0;
}

// ---- boxes and frames -----------------------------------------------------------------------------

void TLvxBox::Dispose() {
  FreeAndNil(FShadow);
  // The cache cell belongs to the box, although the drawer works with it through the draw record.
  FreeAndNil(DrawRecord.CacheCell);
  TLvxObject::Dispose();
}

void TLvxBox::BuildDrawRecord() {
  TBoxDrawParams r;
  // The record is built from scratch, so the cache cell is carried over; otherwise it would be
  // lost with each drawing.
  r.CacheCell = DrawRecord.CacheCell;
  r.Opacity = GetOpacity();
  // A box without height (the default size is 0 x 0) has no shape to keep: aspect 1.
  r.Slope = Height < 1 ? 1.0f : float(double(Width) / Height);
  r.ColourA = PackARGB(Color1.Red, Color1.Green, Color1.Blue, Alpha1);
  r.ColourB = PackARGB(Color2.Red, Color2.Green, Color2.Blue, Alpha2);
  r.SmoothEdges = SmoothEdges ? 1 : 0;
  switch (FillMode) {
    case fill_Solid:
      r.FillKind = 8;
      // A solid box has two equal colours, whatever Color2 says.
      r.ColourB = r.ColourA;
      break;
    case fill_HGradient: r.FillKind = 6; break;
    case fill_VGradient: r.FillKind = 5; break;
    case fill_TLBRGradient: r.FillKind = 0; break;
    case fill_TRBLGradient: r.FillKind = 1; break;
    default: LVX_ASSERT_FAIL("Unknown fill mode");
  }
  DrawRecord = r;
}

void TLvxBox::UpdateShadow() {
  TLvxSlideHost* host = GetHost();
  if (!ShadowOn || Width < 1 || Height < 1 || !host || !host->ShadowGenerator) return;
  TShadowParams p = ShadowParams;
  p.StartAlpha = Alpha1;
  p.EndAlpha = Alpha2;
  // Taken from the draw record, so BuildDrawRecord must have run. Both callers see to that.
  p.Direction = DrawRecord.FillKind;
  p.Width = Width;
  p.Height = Height;
  p.MipLevel = 0;
  if (FShadow && FShadow->SameParams(p)) return;
  FreeAndNil(FShadow);
  FShadow = CreateBoxShadow(host->ShadowGenerator.get(), p, host->Accessor);
}

void TLvxBox::DrawSelf(TDeviceDrawer* drawer) {
  if (!Visible || !IsSideVisible() || Hidden) return;
  TVector3 c[4];
  GetCorners(c, 3, 0);
  // The edges are formed as first corner minus neighbour, the same way round as
  // TLvxSlide::DrawSelf passes them to DrawBox.
  const TVector3 top = SubVector3(c[0], c[1]), left = SubVector3(c[0], c[3]);
  BuildDrawRecord();
  UpdateShadow();
  if (ShadowOn && FShadow) {
    FShadow->ObjectSize =
        float(std::sqrt(double(FShadow->Params().Width) * double(FShadow->Params().Height)));
    FShadow->Draw(drawer, c[0], TFloatPoint{0, 0}, top, left, ShadowDistance, float(ShadowAngle), GetOpacity());
  }
  drawer->DrawBox(c[0], TFloatPoint{0, 0}, top, left, DrawRecord);
}

void TLvxBox::AttachResources(TDeviceDrawer* drawer) {
  // The shadow is made for the fill kind the box draws with.
  BuildDrawRecord();
  UpdateShadow();
  if (FShadow) FShadow->Preload(drawer);
  TLvxObject::AttachResources(drawer);
}

void TLvxBox::ReleaseResources(TDeviceDrawer* drawer) {
  if (FShadow) FShadow->Unload(drawer);
  TLvxObject::ReleaseResources(drawer);
}

void TLvxBox::ReadKeys(TCommonIniSection* block) {
  static const WideString fillModes[] = {u"Solid", u"HGradient", u"VGradient", u"TLBRGradient", u"TRBLGradient"};
  POINT size{};
  IniReadPoint(block, u"Size", POINT{0, 0}, size);
  Width = int32_t(size.x);
  Height = int32_t(size.y);
  FillMode = uint8_t(IniReadIndex(block, u"FillMode", fillModes, fill_Solid));
  IniReadColorRGB(block, u"Color1", Color1, 0);
  IniReadColorRGB(block, u"Color2", Color2, 0);
  Alpha1 = uint8_t(IniReadInteger(block, u"Alpha1", 255));
  Alpha2 = uint8_t(IniReadInteger(block, u"Alpha2", 255));
  SmoothEdges = IniReadInteger(block, u"Antialiased", 0) != 0;
  // The fields above are written directly and not through setters, so the change is noted here
  // without a comparison.
  ContentChanged = true;
  TLvxObject::ReadKeys(block);
}

void TLvxFrame::ReadKeys(TCommonIniSection* block) {
  POINT size{};
  IniReadPoint(block, u"Size", POINT{0, 0}, size);
  Width = int32_t(size.x);
  Height = int32_t(size.y);
  TLvxBox::ReadKeys(block);
}

// ---- slides ---------------------------------------------------------------------------------------

namespace {

constexpr uint32_t ShiftLeftButton = 0x10;

// A button's look goes to its label too.
void SetLook(TLvxObject* object, uint8_t look) {
  if (ExactClass(object, "TLvxButton")) {
    auto* button = static_cast<TLvxButton*>(object);
    button->SetState(look);
    if (button->Label) button->Label->SetState(look);
  } else if (ExactClass(object, "TLvxText")) {
    static_cast<TLvxText*>(object)->SetState(look);
  }
}

bool HasLooks(TLvxObject* object) { return ExactClass(object, "TLvxButton") || ExactClass(object, "TLvxText"); }

// Puts each button and text in the subtree back to normal; MouseAction starts with this.
void ResetLooks(TLvxObject* object) {
  if (HasLooks(object)) SetLook(object, state_Normal);
  for (int32_t i = 0; i < object->ChildCount(); ++i) ResetLooks(object->ChildAt(i));
}

// Filter for ObjectAt: a click-through object is passed over and the search goes on, which is how
// a label hands its clicks to the button.
bool RefuseClickThrough(void*, TLvxObject* object) { return !object->ClickThrough; }

// A Windows colour value: red in the low byte.
TColorRGB ReadWindowsColor(TCommonIniSection* section, const WideString& key, const TColorRGB& defaultValue) {
  // The default is packed in the same order, so it survives being read back: red 255 and green 128
  // give 255 + 128 * 256 = 33023.
  const int32_t fallback = defaultValue.Red | defaultValue.Green << 8 | defaultValue.Blue << 16;
  const uint32_t v = uint32_t(IniReadInteger(section, key, fallback));
  TColorRGB c;
  c.Red = uint8_t(v);
  c.Green = uint8_t(v >> 8);
  c.Blue = uint8_t(v >> 16);
  return c;
}

TColor32 Opaque(const TColorRGB& c) { return PackARGB(c.Red, c.Green, c.Blue, 255); }

TVector3 At(const TFloatPoint& p, float dx, float dy) { return TVector3{p.x + dx, p.y + dy, 0}; }

WideString Decimal(int32_t v) { return Utf8ToUtf16(std::to_string(v)); }

}  // namespace

TOwned<TLvxSlide> TLvxSlide::Make(TLvxSlideHost* host, int32_t loop) {
  LVX_ASSERT(host != nullptr, "A slide needs its host");
  TOwned<TLvxSlide> slide(TLvxObject::MakeWithNewGuid<TLvxSlide>(nullptr));
  slide->Loop = loop;
  // The slide uses this pointer without a test in UpdatePlacement and elsewhere, so it is set
  // before the slide is handed out.
  slide->Host = host;
  // The slide has no parent, and a percent position of a 0 x 0 parent would be zero whatever its
  // value.
  slide->PosMode = pos_Absolute;
  slide->Survey = MakeOwned<TList>();
  return slide;
}

void TLvxSlide::Dispose() {
  Transition.reset();
  FreeAndNil(BackgroundCache);
  FreeAndNil(BackgroundRecord.CacheCell);
  FreeAndNil(FBackground);
  FreeAndNil(FPreviousBackground);
  // The survey list only borrows key points that belong to the objects, so it must not free them.
  if (Survey) Survey->ClearNoFree();
  Survey.reset();
  TLvxObject::Dispose();
}

// With begin 1000, lead-in 500, end 5000 and lead-out 800 the four moments are 1000, 1500, 5000
// and 5800. The slide stays visible through the lead-out.
double TLvxSlide::GetSlideTime(int32_t kind) {
  switch (kind) {
    case origin_SlideBegin: return SlideBegin;
    case origin_PrevEffectEnd: return SlideBegin + InTime;
    case origin_NextEffectBegin: return SlideEnd;
    case origin_SlideEnd: return SlideEnd + OutTime;
  }
  LVX_ASSERT_FAIL("Moment kind out of range");
}

// Stands in for the missing parent: an unturned frame at BaseOrigin in the plane z = 0.
TFrame3D TLvxSlide::GetParentCamera() {
  TFrame3D f;
  MakeFrame3D(f, TVector3{BaseOrigin.x, BaseOrigin.y, 0}, TVector3{1, 0, 0}, TVector3{0, 1, 0}, TVector3{0, 0, 1});
  return f;
}

bool TLvxSlide::SetTime(bool recursive, double t) {
  TimeInSlide = t - SlideBegin;
  // MeasureExtents runs through other times and uses this to come back to the present one.
  FEvalTime = t;
  return TLvxObject::SetTime(recursive, t);
}

void TLvxSlide::SetTimeAndUpdate(bool recursive, double t) {
  // Nothing to do at the same time with nothing changed.
  if (t == LastTime && !NeedsDraw()) return;
  TLvxObject::SetTimeAndUpdate(recursive, t);
  LastTime = t;
}

void TLvxSlide::SetPosition(float x, float y) { KeyPoints->Current.Position = TFloatPoint{x, y}; }

void TLvxSlide::UpdatePlacement(bool recursive) {
  OffScreen = false;
  const TVector3 c = Host->CameraCallback();
  // Ties depth to the distance of the camera in slide heights: at a distance equal to the height
  // the default factor holds, at twice the height it doubles. With the camera not in front or no
  // height the default is used.
  SlideDepthFactor = -c.z > 0 && Height > 0 ? float(-double(c.z) * DefaultSlideDepthFactor / Height) : DefaultSlideDepthFactor;
  // Measuring evaluates the tree at other times and comes back to this method, so the flag keeps
  // it from starting over. It has to come before the placement, which uses the sizes for the mip
  // levels.
  if (!Measuring && IsAnimated()) MeasureExtents();
  TLvxObject::UpdatePlacement(recursive);
}

// Sets the times of the slide from the show's list, then reads background and objects. Slide 2
// runs from opt_synchpos2 to opt_synchpos3, slide 0 from 0 to opt_synchpos1.
void TLvxSlide::ReadSlide(TCommonIniSection* main, TCommonIniSection* section, int32_t index, double in, double out) {
  Index = index;
  const int32_t n = IniReadInteger(main, u"opt_slidescount", 0);
  SlideBegin = index <= 0 || n < index ? 0.0 : double(IniReadInteger(main, u"opt_synchpos" + Decimal(index), 0));
  // A missing or impossible end falls back to the begin, so the slide has no length but its times
  // stay in order.
  SlideEnd = index < 0 || index >= n
                 ? SlideBegin
                 : double(IniReadInteger(main, u"opt_synchpos" + Decimal(index + 1), RoundClamp(SlideBegin)));
  InTime = in;
  OutTime = out;
  ReadBackground(main, section);
  Name = section->GetName();
  // Only the children are read and not the object keys, so the rule that an object needs key
  // points does not apply to the slide.
  ReadChildren(section);
}

// Starts from a plain colour and replaces it by what the keys give. The slide's own keys count
// only if both switches are "1", and they lack the "opt_" prefix of the show's keys.
void TLvxSlide::ReadBackground(TCommonIniSection* main, TCommonIniSection* section) {
  SetBackgroundSize(100);
  SetBackgroundStyle(bkg_Color);
  SetColor1(TColorRGB{});
  SetColor2(TColorRGB{});
  const bool personal =
      section && section->ReadString(u"UsePersonal", u"") == u"1" && section->ReadString(u"Pers_Fon", u"") == u"1";
  TCommonIniSection* keys = personal ? section : main;
  const WideString p = personal ? u"" : u"opt_";
  WideString name = BackgroundName;
  if (keys) {
    switch (IniReadInteger(keys, p + u"bstyle", 0)) {
      case 1:
        SetBackgroundStyle(bkg_Color);
        SetColor1(ReadWindowsColor(keys, p + u"bname", Color1));
        break;
      case 2:
        name = keys->ReadString(p + u"bname", name);
        // A picture style without a name stays with the plain colour.
        if (!name.empty()) SetBackgroundStyle(bkg_Picture);
        SetBackgroundSize(float(IniReadFloat(keys, p + u"bsize", BackgroundSize)));
        break;
      case 3: {
        const int32_t kind = IniReadInteger(keys, p + u"bcolorstyle", 0);
        // An unknown gradient kind also leaves the plain colour.
        if (kind != 1 && kind != 2) break;
        SetBackgroundStyle(kind == 1 ? bkg_VGradient : bkg_HGradient);
        SetColor1(ReadWindowsColor(keys, p + u"bcolor1", Color1));
        SetColor2(ReadWindowsColor(keys, p + u"bcolor2", Color2));
        break;
      }
      default: break;
    }
  }
  SetBackgroundName(name);
}

void TLvxSlide::SetColor1(const TColorRGB& value) {
  if (SameColor(value, Color1)) return;
  Color1 = value;
  ContentChanged = true;
}

void TLvxSlide::SetColor2(const TColorRGB& value) {
  if (SameColor(value, Color2)) return;
  Color2 = value;
  ContentChanged = true;
}

void TLvxSlide::SetBackgroundStyle(uint8_t value) {
  if (value == BackgroundStyle) return;
  BackgroundStyle = value;
  ContentChanged = true;
}

void TLvxSlide::SetBackgroundSize(float value) {
  // A not-a-number differs even from itself, so without the second test each call would report a
  // change.
  if (value == BackgroundSize || (std::isnan(value) && std::isnan(BackgroundSize))) return;
  BackgroundSize = value;
  ContentChanged = true;
}

void TLvxSlide::SetBackgroundName(const WideString& value) {
  // Names that differ only in case count as the same picture, which is not loaded again.
  if (LowerCase(value) == LowerCase(BackgroundName)) return;
  BackgroundName = value;
  if (FBackground) {
    FreeAndNil(FPreviousBackground);
    // The old background stays until EnsureBackground has loaded the next one.
    FPreviousBackground = FBackground;
    FBackground = nullptr;
  }
  ContentChanged = true;
}

// Loads the background when the picture or its size setting has changed, computes the size of a
// tile and shrinks a picture that is much larger than needed.
void TLvxSlide::EnsureBackground() {
  const bool sameSize = SizeInUse == BackgroundSize || (std::isnan(SizeInUse) && std::isnan(BackgroundSize));
  if (FBackground && sameSize) return;
  SizeInUse = BackgroundSize;
  TImage* image = Host->Accessor->LoadImage(BackgroundName).release();
  FreeAndNil(FPreviousBackground);
  FreeAndNil(FBackground);
  FBackground = image;
  if (!FBackground || !FBackground->Store()) return;
  auto* level = dynamic_cast<TSysBitmap*>(FBackground->Store()->GetLevelBitmap(0, pfR8G8B8, TSysBitmap::StaticClass()));
  if (!level) return;
  const int32_t bw = level->Width, bh = level->Height;
  if (bw <= 0 || bh <= 0) return;
  // A size that is no positive number counts as 100, one below 1 as 1.
  double size = BackgroundSize;
  if (!std::isfinite(size) || !(size > 0)) size = 100;
  if (size < 1) size = 1;
  // At size 100 one tile covers the whole slide. On an 800 x 600 slide a 400 x 200 picture is the
  // flatter one, so the height leads: size 50 gives a tile of 600 x 300.
  if (double(Width) * bh >= double(bw) * Height) {
    TileWidth = float(size / 100 * Width);
    TileHeight = float(double(bh) / bw * TileWidth);
  } else {
    TileHeight = float(size / 100 * Height);
    TileWidth = float(double(bw) / bh * TileHeight);
  }
  int32_t c = bw, r = bh;
  // Halves while both sides are at least twice the tile. A 4000 x 3000 picture for a 400 x 300
  // tile shrinks to 500 x 375, where 2 * 400 is more than 500 and it stops.
  while (!(2.0 * TileWidth > c) && !(2.0 * TileHeight > r) && (c > 1 || r > 1)) {
    c = (c + 1) / 2;
    r = (r + 1) / 2;
  }
  if (c == bw && r == bh) return;
  TOwned<TSysBitmap> reduced(CreateSysBitmap(c, r, pfR8G8B8));
  ResizeBilinear24(level, reduced.get());
  TImage* made = WrapBitmapHook(reduced.release(), true, FBackground->Params.Name);
  // If the small picture cannot be wrapped, the large one simply stays in use.
  if (!made) return;
  FreeAndNil(FBackground);
  FBackground = made;
}

void TLvxSlide::DrawSelf(TDeviceDrawer* drawer) {
  if (!Visible) return;
  TFloatPoint q[4];
  GetScreenQuad(q, 0);
  // The three corners are moved out by one unit each way, so the background reaches past the edge
  // of the slide.
  const TVector3 o = At(q[0], -1, -1), a = At(q[1], 1, -1), b = At(q[3], -1, 1);
  switch (BackgroundStyle) {
    case bkg_Color: DrawSolidQuad(drawer, o, a, BackgroundCache, Opaque(Color1), b); break;
    case bkg_HGradient:
    case bkg_VGradient: {
      TBoxDrawParams r;
      // As in the box, the cache cell must survive the new record, since the slide frees it in
      // Dispose.
      r.CacheCell = BackgroundRecord.CacheCell;
      r.FillKind = BackgroundStyle == bkg_HGradient ? 6 : 5;
      r.ColourA = Opaque(Color1);
      r.ColourB = Opaque(Color2);
      BackgroundRecord = r;
      drawer->DrawBox(o, TFloatPoint{0, 0}, SubVector3(o, a), SubVector3(o, b), BackgroundRecord);
      break;
    }
    case bkg_Picture: DrawTiles(drawer, q); break;
    default: break;
  }
}

// Lays the picture out in a grid around the centre of the slide, so one tile is centred and the
// others run out evenly to the sides.
void TLvxSlide::DrawTiles(TDeviceDrawer* drawer, const TFloatPoint* q) {
  const double w = RoundClamp(double(q[1].x) - q[0].x), h = RoundClamp(double(q[3].y) - q[0].y);
  EnsureBackground();
  if (!FBackground || Width <= 0 || Height <= 0) return;
  const int32_t iw = FBackground->Width(), ih = FBackground->Height();
  if (iw <= 0 || ih <= 0 || !(TileWidth > 0) || !(TileHeight > 0) || !std::isfinite(TileWidth) ||
      !std::isfinite(TileHeight))
    return;
  // A tile is at least a hundredth of the slide either way (the size counts as 1 at least), so
  // there are at most 101 x 101 of them.
  const double tx = w * TileWidth / Width, ty = h * TileHeight / Height;
  // Tiles needed on each side of the middle one: a tile 600 wide on a slide of 800 gives
  // ceil(0.667) = 1, so three columns.
  const double cx = std::ceil(double(Width) / TileWidth / 2), cy = std::ceil(double(Height) / TileHeight / 2);
  const double mx = (double(q[0].x) + q[2].x) / 2, my = (double(q[0].y) + q[2].y) / 2;
  const TImageDrawParams params;
  const TFloatPoint pivot{float(iw / 2.0), float(ih / 2.0)};
  // Each axis maps one pixel of the picture to its share of the tile.
  const TVector3 xAxis{float(tx / iw), 0, 0}, yAxis{0, float(ty / ih), 0};
  const int32_t nx = int32_t(cx), ny = int32_t(cy);
  for (int32_t k = -nx; k <= nx; ++k)
    for (int32_t l = -ny; l <= ny; ++l)
      drawer->DrawImage(FBackground, TVector3{float(mx + k * tx), float(my + l * ty), 0}, pivot, xAxis, yAxis, params);
}

TLvxObject* TLvxSlide::MouseAction(uint32_t shift, float x, float y, int32_t button, int32_t mouseAction,
                                   TLvxActionInfo& action, bool enabled) {
  // Looks are cleared on each event and set again for the object under the mouse, so one that the
  // mouse has left returns to normal without an event of its own.
  ResetStates();
  action = EmptyAction();
  // Events with other keys or buttons held are ignored, though the looks are reset all the same.
  if (!enabled || (shift != 0 && shift != ShiftLeftButton)) return nullptr;
  TFloatPoint local;
  TLvxObject* o = ObjectAt(x, y, &RefuseClickThrough, nullptr, local);
  if (!o) return nullptr;
  TLvxActionInfo info;
  ParseAction(o->Action, info);
  // Only a button or text that has an action shows hover and click looks.
  if (HasLooks(o) && info.Kind != action_None) {
    if (mouseAction == 0) {
      SetLook(o, (shift & ShiftLeftButton) != 0 ? state_Click : state_Hover);
    } else if (mouseAction == 1 && button == 1) {
      SetLook(o, state_Click);
      o->SetPressed(true);
    } else if (mouseAction == 2 && button == 1) {
      SetLook(o, state_Hover);
      // The action is reported on release, and only if the same object was pressed before;
      // releasing over another object triggers nothing.
      if (o->Pressed) action = info;
      o->SetPressed(false);
    }
  } else if (ExactClass(o, "TLvxCheckBox")) {
    if (mouseAction == 2) o->SetPressed(true);
  } else if (mouseAction == 1) {
    o->SetPressed(true);
  } else if (mouseAction == 2) {
    if (o->Pressed) action = info;
    o->SetPressed(false);
  }
  return o;
}

void TLvxSlide::ResetStates() { ResetLooks(this); }

void TLvxSlide::AttachResources(TDeviceDrawer* drawer) {
  // Resources are attached once per drawer; ReleaseResources clears the mark.
  if (!drawer->Device() || drawer == ResourceDrawer) return;
  try {
    // Placement loads the pictures and picks the mip levels, which the preloading below depends
    // on.
    UpdatePlacement(true);
    if (BackgroundStyle == bkg_Picture) {
      EnsureBackground();
      if (FBackground) drawer->PreloadImage(FBackground, TImageDrawParams{});
    }
    TLvxObject::AttachResources(drawer);
  } catch (const std::exception&) {
  }
  // Set after an exception as well, so a failed attempt is not repeated on each call; drawing
  // loads what it lacks.
  ResourceDrawer = drawer;
}

void TLvxSlide::ReleaseResources(TDeviceDrawer* drawer) {
  if (FBackground) drawer->ReleaseImage(FBackground);
  TLvxObject::ReleaseResources(drawer);
  ResourceDrawer = nullptr;
}

namespace {

void CollectSurvey(TLvxObject* object, std::vector<double>& times, TList* survey) {
  for (int32_t i = 0; i < object->KeyPoints->Count(); ++i) {
    TKeyPoint* p = object->KeyPoints->Item(i);
    const double t = p->AbsTime();
    // Each moment is taken once, however many objects share it, since the survey evaluates the
    // whole tree at each time. Times are compared exactly.
    if (std::find(times.begin(), times.end(), t) != times.end()) continue;
    times.push_back(t);
    survey->Add(p);
  }
  for (int32_t i = 0; i < object->ChildCount(); ++i) CollectSurvey(object->ChildAt(i), times, survey);
}

}  // namespace

// Runs the tree through all key-point times and records the largest size and nearest depth of each
// object. From these come the largest sizes on screen, which text rendering and the choice of mip
// levels need.
void TLvxSlide::MeasureExtents() {
  SavedTime = FEvalTime;
  Survey->ClearNoFree();
  std::vector<double> times;
  CollectSurvey(this, times, Survey.get());
  ResetExtents();
  Measuring = true;
  // Lowers the flag on each way out, so an exception cannot leave vector texts waiting for ever.
  struct TMeasuringGuard {
    bool& flag;
    ~TMeasuringGuard() { flag = false; }
  } guard{Measuring};
  for (double t : times) {
    // Calls the base version directly, as the slide's own would skip a time equal to its last one.
    TLvxObject::SetTimeAndUpdate(true, t);
    // Leaves the survey early with what was measured so far; the steps below still restore the
    // time.
    if (IsLoadAborted(this)) break;
    for (int32_t i = 0; i < ChildCount(); ++i) ChildAt(i)->MeasureCorners();
  }
  // Back to the time from before the survey. Measuring is still set, so the placement does not
  // start another survey.
  TLvxObject::SetTimeAndUpdate(true, SavedTime);
  Survey->ClearNoFree();
  // The slide's key-point scales are percent: at 100 the slide fills its own size on screen.
  LargestScreenWidth = float(double(GetScaleX()) * Width / 100.0);
  LargestScreenHeight = float(double(GetScaleY()) * Height / 100.0);
  const TVector3 c = Host->CameraCallback();
  // The formula in ComputeScreenSizes divides by the camera's z and takes the viewer to be on the
  // negative side.
  LVX_ASSERT(c.z < 0, "Camera Z must be negative");
  for (int32_t i = 0; i < ChildCount(); ++i) ChildAt(i)->ComputeScreenSizes(c);
}
