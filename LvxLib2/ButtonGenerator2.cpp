/*
 * Composes button faces of a requested width from nine skin parts, recolours them and answers
 * requests made by name. A host lists producers by theme name; LoadSkin fills a producer's parts
 * and sizes from a theme file, and a producer without a loaded theme makes no face. Skin pictures
 * come through one shared cache, gBitmaps, which exists only between the start and the end of the
 * unit registered at the bottom. Locks nest in the order host, producer, cache, and they are
 * recursive because locked methods call one another.
 */
#include "LvxLib2/ButtonGenerator2.h"

#include "ZoDir/Graphics/DropShadow2.h"
#include "ZoDir/Graphics/Lvx_HSL_RGBUnit.h"
#include "ZoDir/Graphics/SysBitmap.h"
#include "ZoDir/Graphics/SysImage.h"
#include "ZoDir/Graphics/SysPixelFormat.h"
#include "ZoDir/Graphics/ovGeneratedNames.h"
#include "ZoDir/Win32/oxSysUtils.h"
#include "ZoDir/Win32/oxUnits.h"

#include <algorithm>

namespace {

// Must equal the length of ButtonNamePrefix, since ParseButtonImageName starts cutting fields at
// this offset.
constexpr size_t PrefixLength = 8;
constexpr int32_t SkinCacheBuckets = 200;
THashBitmaps* gBitmaps = nullptr;

// Indexed by state number, so this order makes 0 normal, 1 hover and 2 click, both in picture
// names and in FParts.
const char16_t* const StateSections[ButtonStateCount] = {u"NormalState", u"HoverState", u"ClickState"};
// Must keep the order of TButtonPart, because ReadSkin stores the value of key k at part index k.
const char16_t* const PartKeys[ButtonPartCount] = {u"LeftTop",    u"Top",  u"RightTop", u"Right", u"RightBottom",
                                                   u"Bottom", u"LeftBottom", u"Left", u"Center"};

bool StartsWith(const WideString& text, const char16_t* prefix) {
  const size_t n = std::char_traits<char16_t>::length(prefix);
  return text.size() >= n && text.compare(0, n, prefix) == 0;
}

// One part of a state in the composition: source rows [sy0, sy1) land dy lower. A stretched
// part fills the face's columns [x0, x1) from its picture's column column; a copied one takes
// its columns [x0, x1) dx further right.
struct TPartPlacement {
  bool Stretch = false;
  int64_t x0 = 0, x1 = 0, column = 0, dx = 0;
  int64_t sy0 = 0, sy1 = 0, dy = 0;
};

}  // namespace

// ---- names -----------------------------------------------------------------------------------

WideString ButtonImageName(const WideString& theme, uint8_t state, int32_t width, int32_t hue, int32_t saturation,
                           int32_t lightness) {
  WideString s = ButtonNamePrefix;
  s += theme;
  // ParseButtonImageName reads the fields back by position, so a change of this order must be made
  // there too.
  for (int64_t v : {int64_t(state), int64_t(width), int64_t(hue), int64_t(saturation), int64_t(lightness)}) {
    s += u':';
    s += FormatNameInt(v);
  }
  return s;
}

bool ParseButtonImageName(const WideString& name, TButtonImageParams& p) {
  p = TButtonImageParams{};
  if (!StartsWith(name, ButtonNamePrefix)) return false;
  const std::vector<WideString> f = SplitNameFields(name, PrefixLength, 6, nullptr);
  const int64_t state = NameIntOr0(f[1]), width = NameIntOr0(f[2]);
  // Tested in 64 bits before narrowing: a state of 300 would otherwise turn into 44 as a byte.
  if (state < 0 || state > 255 || width < 1 || width > MaxGeneratedSide) return false;
  p.Theme = f[0];
  p.State = uint8_t(state);
  p.Width = int32_t(width);
  p.Hue = int32_t(NameIntOr0(f[3]));
  p.Saturation = int32_t(NameIntOr0(f[4]));
  p.Lightness = int32_t(NameIntOr0(f[5]));
  return true;
}

TBtnIniString ParseBtnIniString(const WideString& value) {
  TBtnIniString r;
  // The added comma ends the last field like the others. With "a.png,0,0,10" four pieces are cut,
  // the search for a fifth fails, and Bottom becomes 0.
  const WideString text = value + u',';
  size_t pos = 0;
  WideString pieces[5];
  for (WideString& piece : pieces) {
    const size_t comma = text.find(u',', pos);
    if (comma == WideString::npos) break;
    piece = text.substr(pos, comma - pos);
    pos = comma + 1;
  }
  r.FileName = pieces[0];
  r.Left = StrToIntDef(pieces[1], 0);
  r.Top = StrToIntDef(pieces[2], 0);
  r.Right = StrToIntDef(pieces[3], 0);
  r.Bottom = StrToIntDef(pieces[4], 0);
  return r;
}

// ---- producer --------------------------------------------------------------------------------

TButtonProducer::TButtonProducer(TButtonPartLoader loader, TButtonAbortEvent onAbort, uint32_t sourceId,
                                 const WideString& themeName)
    : FThemeName(themeName),
      FTextProducer(MakeOwned<TTextProducer>()),
      FLoader(std::move(loader)),
      FOnAbort(std::move(onAbort)),
      FSourceId(sourceId) {}

void TButtonProducer::Dispose() {
  FTextProducer.reset();
  TCommonObject::Dispose();
}

// Parses into a temporary document first, so unreadable input leaves the old parts in place but
// clears FLoaded, which stops them from being used. The theme name changes in both cases, and with
// it the name FindProducer matches.
bool TButtonProducer::LoadSkin(TStream* stream, const WideString& themeName) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  TOwned<TIniFile> ini = MakeOwned<TIniFile>();
  bool read = stream != nullptr;
  try {
    if (read) ini->LoadFromStream(stream);
  } catch (const Exception&) {
    read = false;
  }
  FThemeName = themeName;
  if (!read) {
    FLoaded = false;
    return false;
  }
  ReadSkin(ini.get());
  return true;
}

void TButtonProducer::ReadSkin(TIniFile* ini) {
  LVX_ASSERT(ini != nullptr, "Ini is not assigned");
  std::lock_guard<std::recursive_mutex> guard(FLock);
  for (int32_t s = 0; s < ButtonStateCount; ++s) {
    TIniSection* section = ini->FindSection(StateSections[s]);
    for (int32_t k = 0; k < ButtonPartCount; ++k) {
      TBtnIniString& part = FParts[s * ButtonPartCount + k];
      // A missing section or key resets the part, so nothing of an earlier theme survives a
      // reload.
      part = section ? ParseBtnIniString(section->ReadString(PartKeys[k], WideString())) : TBtnIniString{};
    }
  }
  FTextColor = TColorRGB{};
  FBtnOffset = FBtnMinWidth = 0;
  FFiltering = btnFilterDefault;
  if (TIniSection* text = ini->FindSection(u"TextParams")) {
    IniReadColorRGB(text, u"Color", FTextColor, 0);
    FBtnOffset = float(IniReadFloat(text, u"BtnOffset", 0));
    FBtnMinWidth = float(IniReadFloat(text, u"BtnMinWidth", 0));
    static const WideString filters[] = {u"Nearest", u"Bilinear", u"Default"};
    // Positions in the list equal the btnFilter constants (Nearest 0, Bilinear 1, Default 2), so
    // the index is stored as it is.
    FFiltering = uint8_t(IniReadIndexCI(text, u"Filtering", filters, btnFilterDefault));
  }
  // The skin size comes from the normal state alone: the right edge of its Right part and the
  // lower edge of its Bottom part. Pictures of all three states are later held to this size.
  FSkinWidth = FParts[bpRight].Right;
  FSkinHeight = FParts[bpBottom].Bottom;
  FLoaded = true;
}

TImage* TButtonProducer::GetButtonImage(int32_t state, int32_t width, int32_t hue, int32_t saturation,
                                        int32_t lightness) {
  if (!gBitmaps) return MakeErrorImage(ButtonFileOpenErrorText);
  return MakeButtonImage(state, width, hue, saturation, lightness);
}

// Composition asks after each column it writes. Without a callback, or when the callback leaves
// stop alone, the answer is to go on.
bool TButtonProducer::Aborted() {
  bool stop = false;
  if (FOnAbort) FOnAbort(stop);
  return stop;
}

TImage* TButtonProducer::MakeButtonImage(int32_t state, int32_t width, int32_t hue, int32_t saturation,
                                         int32_t lightness) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  if (!FLoaded || !GeneratedSizeFits(width, FSkinHeight) || state < 0 || state > 255) return nullptr;
  // States 3 to 255 pass the check above but have no entry in FParts, so their parts keep empty
  // file names and zero rectangles.
  TBtnIniString parts[ButtonPartCount];
  if (state < ButtonStateCount)
    std::copy_n(FParts + state * ButtonPartCount, ButtonPartCount, parts);
  const int64_t W = width, H = FSkinHeight;
  TOwned<TSysBitmap> bitmap(CreateSysBitmap(width, FSkinHeight, pfA8R8G8B8));
  bitmap->FillRect(RECT{0, 0, width, FSkinHeight}, 0);
  // Gives a part's width, widened first so that extreme numbers in a theme file cannot overflow
  // the subtraction.
  auto right = [](const TBtnIniString& p) { return int64_t(p.Right) - p.Left; };
  // L, T, R and B bound the stretched middle of the face. With a left part at columns 0 to 10, a
  // right part at 20 to 30 and a width of 120, L is 10 and R is 110; the right part then moves by
  // dx = 110 - 20 = 90.
  const int64_t L = parts[bpLeft].Right, T = parts[bpTop].Bottom;
  const int64_t R = W - right(parts[bpRight]), B = H - (int64_t(parts[bpBottom].Bottom) - parts[bpBottom].Top);

  // Left, Right and Center take their rows from T to B, not from their own Top and Bottom. Center,
  // Top and Bottom repeat the single column at their Left, so their Right has no effect on the
  // face.
  auto place = [&](int32_t k) {
    const TBtnIniString& p = parts[k];
    TPartPlacement m;
    switch (k) {
      case bpCenter: m = {true, L, R, p.Left, 0, T, B, 0}; break;
      case bpTop: m = {true, L, R, p.Left, 0, p.Top, p.Bottom, 0}; break;
      case bpBottom: m = {true, L, R, p.Left, 0, p.Top, p.Bottom, B - p.Top}; break;
      case bpLeft: m = {false, p.Left, p.Right, 0, 0, T, B, 0}; break;
      case bpRight: m = {false, p.Left, p.Right, 0, R - p.Left, T, B, 0}; break;
      case bpLeftTop: m = {false, p.Left, p.Right, 0, 0, p.Top, p.Bottom, 0}; break;
      case bpRightTop: m = {false, p.Left, p.Right, 0, R - p.Left, p.Top, p.Bottom, 0}; break;
      case bpRightBottom: m = {false, p.Left, p.Right, 0, R - p.Left, p.Top, p.Bottom, B - p.Top}; break;
      default: m = {false, p.Left, p.Right, 0, 0, p.Top, p.Bottom, B - p.Top}; break;  // LeftBottom
    }
    return m;
  };

  // Later parts overwrite earlier ones, so corners win over edges and edges over the centre. This
  // matters on narrow faces: with L = 10 and a right part 10 wide, a width of 15 gives R = 5,
  // nothing is stretched, and the right part covers columns 5 to 9 of the left one.
  static const int32_t order[ButtonPartCount] = {bpCenter, bpTop,      bpBottom,      bpLeft,      bpRight,
                                                 bpLeftTop, bpRightTop, bpRightBottom, bpLeftBottom};
  for (int32_t k : order) {
    const TBtnIniString& p = parts[k];
    // MakeButtonImage can be called directly, without GetButtonImage's test, so the cache may be
    // null here; the result is then the "Incorrect Image: " picture.
    TImage* picture = gBitmaps ? gBitmaps->Get(this, FThemeName + u"\\" + p.FileName) : nullptr;
    TSysBitmap* skin = picture ? dynamic_cast<TSysBitmap*>(picture->Store()->GetLevelBitmap(
                                     0, pfA8R8G8B8, TSysBitmap::StaticClass()))
                               : nullptr;
    // Checked before any clipping, so even a part with an empty rectangle needs a picture of the
    // skin's size. Four bytes per pixel are required because Row32 is used to copy whole pixels.
    if (!skin || skin->Width != FSkinWidth || skin->Height != FSkinHeight || BytesPerPixel(skin) != 4)
      return MakeErrorImage(ButtonIncorrectImageText + p.FileName);
    const int64_t PW = skin->Width, PH = skin->Height;
    const TPartPlacement m = place(k);
    // Rows whose source lies in the picture and whose target lies in the face.
    const int64_t sy0 = std::max({m.sy0, int64_t(0), -m.dy}), sy1 = std::min({m.sy1, PH, H - m.dy});
    if (sy0 >= sy1) continue;
    if (m.Stretch) {
      if (m.column < 0 || m.column >= PW) continue;
      const int64_t x0 = std::max(m.x0, int64_t(0)), x1 = std::min(m.x1, W);
      for (int64_t x = x0; x < x1; ++x) {
        for (int64_t y = sy0; y < sy1; ++y) bitmap->Row32(int32_t(y + m.dy))[x] = skin->Row32(int32_t(y))[m.column];
        if (Aborted()) break;
      }
    } else {
      // Columns are clipped like the rows, against both picture and face. With dx = 90 and a face
      // 120 wide, source columns stop at 30.
      const int64_t x0 = std::max({m.x0, int64_t(0), -m.dx}), x1 = std::min({m.x1, PW, W - m.dx});
      for (int64_t x = x0; x < x1; ++x) {
        for (int64_t y = sy0; y < sy1; ++y) bitmap->Row32(int32_t(y + m.dy))[x + m.dx] = skin->Row32(int32_t(y))[x];
        if (Aborted()) break;
      }
    }
  }
  // Recolours the finished face, never the skin pictures, which are cached and shared with other
  // faces.
  AdjustHSL(bitmap.get(), RECT{0, 0, width, FSkinHeight}, this, hue, saturation, lightness);
  return WrapBitmapHook(bitmap.release(), true,
                        ButtonImageName(FThemeName, uint8_t(state), width, hue, saturation, lightness));
}

// One text producer serves every message, so setting the text and rendering it must stay under the
// same lock.
TImage* TButtonProducer::MakeErrorImage(const WideString& text) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  FTextProducer->SetText(CreateSimpleVectorText(DefaultFontParams(), {text}), true);
  return FTextProducer->Render(0xFFFFFF00u, 0xFF0000FFu, 1.0f);
}

TBtnIniString TButtonProducer::Part(int32_t state, int32_t part) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  if (state < 0 || state >= ButtonStateCount || part < 0 || part >= ButtonPartCount) return {};
  return FParts[state * ButtonPartCount + part];
}

// Each getter locks for itself and returns a copy; values from two calls may belong to different
// themes if a load comes between them.
#define LVX_LOCKED_GETTER(type, name, field)                 \
  type TButtonProducer::name() {                             \
    std::lock_guard<std::recursive_mutex> guard(FLock);      \
    return field;                                            \
  }
LVX_LOCKED_GETTER(bool, Loaded, FLoaded)
LVX_LOCKED_GETTER(WideString, ThemeName, FThemeName)
LVX_LOCKED_GETTER(int32_t, SkinWidth, FSkinWidth)
LVX_LOCKED_GETTER(int32_t, SkinHeight, FSkinHeight)
LVX_LOCKED_GETTER(TColorRGB, TextColor, FTextColor)
LVX_LOCKED_GETTER(float, BtnOffset, FBtnOffset)
LVX_LOCKED_GETTER(float, BtnMinWidth, FBtnMinWidth)
LVX_LOCKED_GETTER(uint8_t, Filtering, FFiltering)
#undef LVX_LOCKED_GETTER

// ---- host ------------------------------------------------------------------------------------

TButtonProducerHost::TButtonProducerHost(TButtonPartLoader loader, TButtonAbortEvent onAbort, uint32_t sourceId)
    : FProducers(MakeOwned<TList>()), FLoader(std::move(loader)), FOnAbort(std::move(onAbort)), FSourceId(sourceId) {}

void TButtonProducerHost::Dispose() {
  if (FProducers) FProducers->Clear();
  FProducers.reset();
  TCommonObject::Dispose();
}

TButtonProducer* TButtonProducerHost::FindProducer(const WideString& themeName) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  for (int32_t i = FProducers->Count(); i-- > 0;) {
    auto* p = FProducers->At<TButtonProducer>(i);
    if (p->ThemeName() == themeName) return p;
  }
  return nullptr;
}

// Search and insertion share one hold of the lock, otherwise two threads could each add a producer
// for the same name. A new producer has no theme until LoadSkin or ReadSkin is called on it.
TButtonProducer* TButtonProducerHost::GetProducer(const WideString& themeName) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  if (TButtonProducer* p = FindProducer(themeName)) return p;
  auto* p = new TButtonProducer(FLoader, FOnAbort, FSourceId, themeName);
  FProducers->Add(p);
  return p;
}

int32_t TButtonProducerHost::Count() {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  return FProducers->Count();
}

// ---- skin picture cache ----------------------------------------------------------------------

void THashBitmaps::Dispose() {
  Clear(true);
  THashList::Dispose();
}

TImage* THashBitmaps::Get(TButtonProducer* producer, const WideString& path) {
  // The source number ends at the first bar, so source 1 and source 12 cannot produce the same key
  // whatever the path.
  const WideString key = FormatNameInt(producer->SourceId()) + u'|' + path;
  {
    std::lock_guard<std::recursive_mutex> guard(FLock);
    if (TKeyItem* item = Find(key)) return item->At<TImage>(0);
  }
  // Loading without the cache lock lets other threads use the cache meanwhile, at the price of a
  // possible double load. The producer's own lock is still held when the call comes from
  // MakeButtonImage.
  TImage* loaded = producer->Loader() ? producer->Loader()(path) : nullptr;
  std::lock_guard<std::recursive_mutex> guard(FLock);
  bool added = false;
  TKeyItem* item = FindOrAddEx(key, added);
  if (!added) {  // another thread cached it meanwhile
    // The first stored picture must win, because its address may already have been handed out.
    FreeObject(loaded);
    return item->At<TImage>(0);
  }
  // A null answer is stored as well, so a path that failed once is not loaded again.
  item->Add(loaded);
  return loaded;
}

THashBitmaps* ButtonBitmaps() { return gBitmaps; }

// The host is locked only during the lookup, not while the face is composed. A well-formed name
// can still yield an error picture instead of null, when a skin picture does not fit.
TImage* AnswerButtonImageName(TButtonProducerHost* host, const WideString& name) {
  if (!host) return nullptr;
  TButtonImageParams p;
  if (!ParseButtonImageName(name, p)) return nullptr;
  TButtonProducer* producer = host->FindProducer(p.Theme);
  if (!producer || !producer->Loaded()) return nullptr;
  return producer->GetButtonImage(p.State, p.Width, p.Hue, p.Saturation, p.Lightness);
}

namespace {
// GetButtonImage relies on the pointer being null outside the unit's lifetime, so the closing step
// has to reset it as well as free the cache.
TUnitRegistration gButtonGenerator2Unit(
    2500, "ButtonGenerator2", [] { gBitmaps = new THashBitmaps(SkinCacheBuckets); }, [] { FreeAndNil(gBitmaps); });
}  // namespace
