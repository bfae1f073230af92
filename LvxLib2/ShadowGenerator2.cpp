/*
 * Makes the blurred shadows of pictures and boxes and draws them under an offset. A shadow's
 * parameters are packed into an image name, the file accessor is asked for that name, and
 * AnswerShadowImageName turns such a name back into parameters and has the generator make the
 * picture. Settings that the name doesn't carry, such as a scaled blur, travel beside it as the
 * generator's current step, seen only by the thread that set it. Large shapes are blurred at
 * reduced size, and TShadow::Draw works out the same reduction again to enlarge the result.
 */
#include "LvxLib2/ShadowGenerator2.h"

#include "LvxLib2/LvxViewer/ovLvxFileAccessor2.h"
#include "LvxLib2/Win32/oxLoadCallBack.h"
#include "ZoDir/Graphics/SysBitmapUtils.h"
#include "ZoDir/Graphics/SysImage.h"
#include "ZoDir/Graphics/SysPixelFormat.h"
#include "ZoDir/Graphics/ovGeneratedNames.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
constexpr size_t PrefixLength = 8;

bool StartsWith(const WideString& text, const char16_t* prefix) {
  const size_t n = std::char_traits<char16_t>::length(prefix);
  return text.size() >= n && text.compare(0, n, prefix) == 0;
}
bool ByteField(const WideString& piece, uint8_t& out) {
  const int64_t v = NameIntOr0(piece);
  if (v < 0 || v > 255) return false;
  out = uint8_t(v);
  return true;
}
}  // namespace

// The order and number of fields must match ParseShadowImageName, which reads them by index. The
// file name goes last, without a closing colon, because it is read back as the rest. FollowsObject
// and BoxOnly are not written, so shadows that differ only in these share a name.
WideString ShadowImageName(const TShadowParams& p) {
  WideString s = ShadowNamePrefix;
  auto add = [&s](const WideString& field) {
    s += field;
    s += u':';
  };
  add(FormatNameInt(p.Width));
  add(FormatNameInt(p.Height));
  add(FormatNameFloat(double(p.Blur), 16));
  add(FormatNameInt(p.Contour));
  add(FormatNameInt(p.Direction));
  add(FormatNameInt(p.StartAlpha));
  add(FormatNameInt(p.EndAlpha));
  add(FormatNameInt(p.Blue));
  add(FormatNameInt(p.Green));
  add(FormatNameInt(p.Red));
  add(FormatNameFloat(double(p.Opacity), 2));
  add(FormatNameInt(p.MipLevel));
  return s + p.FileName;
}

// Use p only after a true return: a false one can leave the file name and some byte fields filled
// in.
bool ParseShadowImageName(const WideString& name, TShadowParams& p) {
  p = TShadowParams{};
  if (!StartsWith(name, ShadowNamePrefix)) return false;
  WideString rest;
  const std::vector<WideString> f = SplitNameFields(name, PrefixLength, 12, &rest);
  p.FileName = rest;
  const int64_t w = NameIntOr0(f[0]), h = NameIntOr0(f[1]);
  double blur = NameFloatOr0(f[2]), opacity = NameFloatOr0(f[10]);
  const int64_t contour = NameIntOr0(f[3]), level = NameIntOr0(f[11]);
  int64_t direction = 8;
  if (!ReadNameInt(f[4], direction)) direction = 8;
  bool ok = GeneratedSizeFits(w, h) && contour >= 0 && contour <= 9 && level >= 0 && level <= MaxShadowMipLevel &&
            std::isfinite(blur) && std::fabs(blur) <= MaxGeneratedSide && std::isfinite(opacity) &&
            std::fabs(opacity) <= 1e6 && direction >= 0 && direction <= 255;
  ok = ByteField(f[5], p.StartAlpha) && ok;
  ok = ByteField(f[6], p.EndAlpha) && ok;
  ok = ByteField(f[7], p.Blue) && ok;
  ok = ByteField(f[8], p.Green) && ok;
  ok = ByteField(f[9], p.Red) && ok;
  if (!ok) return false;
  p.Width = int32_t(w);
  p.Height = int32_t(h);
  p.Blur = float(blur);
  p.Opacity = float(opacity);
  p.Contour = int32_t(contour);
  p.Direction = uint8_t(direction);
  p.MipLevel = int32_t(level);
  return true;
}

// The file name is not compared, so equal settings on different pictures count as the same.
bool SameShadowParams(const TShadowParams& a, const TShadowParams& b) {
  return a.Width == b.Width && a.Height == b.Height && a.Blur == b.Blur && a.Blue == b.Blue && a.Green == b.Green &&
         a.Red == b.Red && a.Opacity == b.Opacity && a.Contour == b.Contour && a.StartAlpha == b.StartAlpha &&
         a.EndAlpha == b.EndAlpha && a.Direction == b.Direction && a.MipLevel == b.MipLevel &&
         a.FollowsObject == b.FollowsObject && a.BoxOnly == b.BoxOnly;
}

// Keeps the proportions but brings the area to about 40000, so boxes of one shape share one shadow
// picture whatever their size: 800 by 200 has ratio 4 and becomes 400 by 100. Sizes of zero or
// less stay as they are.
void NormalizeShadowSize(TShadowParams& p) {
  if (p.Width <= 0 || p.Height <= 0) return;
  const double r = double(p.Width) / double(p.Height);
  p.Width = int32_t(std::max(1.0, std::nearbyint(std::sqrt(40000.0 * r))));
  p.Height = int32_t(std::max(1.0, std::nearbyint(std::sqrt(40000.0 / r))));
}

// Halves both sides until the area is at most 700000 and neither side exceeds 10000, and returns
// the power of two used. 2000 by 1000 becomes 1000 by 500 and gives 2. Make and TShadow::Draw both
// call it on the same parameters; if they disagreed, the shadow would be drawn at the wrong size.
int32_t ReduceShadowSize(int32_t& width, int32_t& height) {
  int32_t k = 0;
  auto halve = [&] {
    width = std::max(1, width / 2);
    height = std::max(1, height / 2);
    ++k;
  };
  while (int64_t(width) * int64_t(height) > 700000) halve();
  while (width > 10000 || height > 10000) halve();
  return int32_t(1) << std::min(k, 30);
}

// Writes only alpha, leaving the colour black. Directions 0 to 3 run diagonally, 4 to 7 along one
// side, 8 is an even fill with startAlpha, and larger values write nothing. Dividing by the full
// length means the last pixel stops short of endAlpha: direction 6 from 0 to 200 over 4 pixels
// gives 0, 50, 100, 150.
void FillShadowBox(TSysBitmap* bitmap, uint8_t startAlpha, uint8_t direction, uint8_t endAlpha,
                   TCommonObject* sender) {
  const int64_t W = bitmap->Width, H = bitmap->Height, s = startAlpha, d = int64_t(endAlpha) - startAlpha;
  if (W <= 0 || H <= 0) return;
  if (direction == 8) {
    for (int32_t y = 0; y < H; ++y) {
      uint32_t* row = reinterpret_cast<uint32_t*>(bitmap->ScanLine(y));
      for (int32_t x = 0; x < W; ++x) row[x] = uint32_t(startAlpha) << 24;
    }
    return;
  }
  if (direction > 7) return;
  for (int64_t y = H - 1; y >= 0; --y) {
    uint32_t* row = reinterpret_cast<uint32_t*>(bitmap->ScanLine(int32_t(y)));
    for (int64_t x = 0; x < W; ++x) {
      int64_t a = 0;
      switch (direction) {
        case 0: a = s + d * (x + y) / (W + H); break;
        case 1: a = s + d * (W - 1 - x + y) / (W + H); break;
        case 2: a = s + d * ((W - 1 - x) + (H - 1 - y)) / (W + H); break;
        case 3: a = s + d * (x + H - 1 - y) / (W + H); break;
        case 4: a = s + d * (H - 1 - y) / H; break;
        case 5: a = s + d * y / H; break;
        case 6: a = s + d * x / W; break;
        default: a = s + d * (W - 1 - x) / W; break;
      }
      row[x] = uint32_t(std::clamp<int64_t>(a, 0, 255)) << 24;
    }
    if (!LoadCallback(sender)) return;
  }
}

TShadowProducerSettings ShadowSettingsOf(const TShadowParams& p) {
  return TShadowProducerSettings{p.Contour, p.Opacity, double(p.Blur), p.Blue, p.Green, p.Red};
}

// Opacity is a percentage, cut down to a whole alpha: 50 gives 127.5 and so 127, and anything
// above 100 is held at 255. OnAbort is cleared when the generator has none, because a reused
// producer would otherwise keep an earlier handler.
void SetupShadowProducer(TShadowGenerator* generator, TShadowProducer* producer, const TShadowProducerSettings& s) {
  producer->Radius = std::isfinite(s.Blur) ? s.Blur : 0.0;
  const double a = std::isfinite(s.Opacity) ? std::trunc(double(s.Opacity) * 255.0 / 100.0) : 0.0;
  const uint32_t alpha = uint32_t(std::clamp(a, 0.0, 255.0));
  producer->Color = alpha << 24 | uint32_t(s.Red) << 16 | uint32_t(s.Green) << 8 | s.Blue;
  producer->DropShadow()->Contour.SetPreset(s.Contour);
  if (generator && generator->OnAbort) {
    producer->OnAbort = [generator](TShadowProducer*, bool& stop) { generator->OnAbort(stop); };
  } else {
    producer->OnAbort = nullptr;
  }
}

TShadowGenerator::TShadowGenerator() : FProducer(new TShadowProducer()) {}

void TShadowGenerator::Dispose() {
  FreeAndNil(FProducer);
  TCommonObject::Dispose();
}

TImage* TShadowGenerator::CreateShadowImageWith(const TShadowProducerSettings& settings, const TShadowParams& params,
                                                const TPictureLoader& loader) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  return Make(FProducer, settings, params, loader);
}

// Holds the lock for the whole request, so FProducer and the step belong to this thread meanwhile.
// The lock is recursive because the request may come back into CreateShadowImage on the same
// thread. The outer step is put back even after an exception, which lets steps nest and keeps
// FStep from pointing at settings that are gone.
TImage* TShadowGenerator::RequestInStep(const TShadowProducerSettings& settings,
                                        const std::function<TImage*()>& request) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  const TShadowProducerSettings* outer = FStep;
  const std::thread::id outerThread = FStepThread;
  FStep = &settings;
  FStepThread = std::this_thread::get_id();
  TImage* image = nullptr;
  try {
    image = request();
  } catch (...) {
    FStep = outer;
    FStepThread = outerThread;
    throw;
  }
  FStep = outer;
  FStepThread = outerThread;
  return image;
}

// Inside this thread's own step the step's settings replace those in params. Any other caller
// doesn't wait for the lock: it gets a producer of its own, with settings taken from params alone.
TImage* TShadowGenerator::CreateShadowImage(const TShadowParams& params, const TPictureLoader& loader) {
  {
    // Only the thread that holds the lock for its step can see its own step here.
    std::unique_lock<std::recursive_mutex> guard(FLock, std::try_to_lock);
    if (guard.owns_lock() && FStep && FStepThread == std::this_thread::get_id())
      return Make(FProducer, *FStep, params, loader);
  }
  TOwned<TShadowProducer> producer = MakeOwned<TShadowProducer>();
  return Make(producer.get(), ShadowSettingsOf(params), params, loader);
}

TImage* TShadowGenerator::Make(TShadowProducer* producer, const TShadowProducerSettings& settings,
                               const TShadowParams& params, const TPictureLoader& loader) {
  if (!GeneratedSizeFits(params.Width, params.Height) || params.MipLevel < 0 || params.MipLevel > MaxShadowMipLevel ||
      settings.Contour < 0 || settings.Contour > 9 || !std::isfinite(settings.Blur) ||
      std::fabs(settings.Blur) > MaxGeneratedSide)
    return nullptr;
  SetupShadowProducer(this, producer, settings);
  int32_t w = params.Width, h = params.Height;
  const int32_t f = ReduceShadowSize(w, h);
  TOwned<TSysBitmap> bitmap(CreateSysBitmap(w, h, pfA8R8G8B8));
  if (params.FileName != ShadowRectangleFile) {
    if (!loader) return nullptr;
    TOwned<TImage> picture(loader(params.FileName));
    if (!picture) return nullptr;
    auto* level = dynamic_cast<TSysBitmap*>(
        picture->Store()->GetLevelBitmap(params.MipLevel, pfA8R8G8B8, TSysBitmap::StaticClass()));
    if (!level || BytesPerPixel(level) != 4) return nullptr;
    if (f == 1) {
      bitmap->CopyRect(RECT{0, 0, w, h}, level, POINT{0, 0});
    } else {
      // f is a power of two, so k is its exponent. The last halving goes straight into the target
      // bitmap, leaving k - 1 in between: f = 8 gives k = 3, two temporary bitmaps and the final
      // step.
      int32_t k = 0;
      while ((1 << k) < f) ++k;
      TOwned<TSysBitmap> current;
      TSysBitmap* from = level;
      for (int32_t i = 1; i < k; ++i) {
        TOwned<TSysBitmap> next(
            CreateSysBitmap(std::max(1, level->Width >> i), std::max(1, level->Height >> i), pfA8R8G8B8));
        HalveBitmap32(from, next.get());
        // The previous temporary is released only here, after it has been read as the source.
        current = std::move(next);
        from = current.get();
      }
      HalveBitmap32(from, bitmap.get());
    }
  } else if (params.StartAlpha == 255 && params.EndAlpha == 255) {
    // With both alphas at 255 a gradient would come out opaque throughout, so a plain fill
    // replaces it.
    bitmap->FillRect(RECT{0, 0, w, h}, 0xFF000000u);
  } else {
    FillShadowBox(bitmap.get(), params.StartAlpha, params.Direction, params.EndAlpha, this);
  }
  TOwned<TImage> shape(WrapBitmapHook(bitmap.release(), true, ShadowImageName(params)));
  const double radius = producer->Radius;
  // The shape is f times smaller, so the blur must be too: radius 20 at f = 4 runs as 5. Draw's
  // enlargement brings it back to 20.
  producer->Radius = radius / f;
  TImage* result = producer->MakeShadowImage(shape.get());
  producer->Radius = radius;
  return result;
}

TImage* AnswerShadowImageName(TShadowGenerator* generator, const WideString& name, const TPictureLoader& loader) {
  if (!generator) return nullptr;
  TShadowParams params;
  if (!ParseShadowImageName(name, params)) return nullptr;
  return generator->CreateShadowImage(params, loader);
}

// ---- TShadow ---------------------------------------------------------------------------------

TShadow::TShadow(TShadowGenerator* generator, const TShadowParams& params, TImage* image, bool box)
    : FBox(box), FImage(image), FGenerator(generator) {
  LVX_ASSERT(generator != nullptr, "TShadow.Create - Generator Not Assigned");
  SetParams(params);
}

void TShadow::Dispose() {
  FreeAndNil(FImage);
  TCommonObject::Dispose();
}

// A box holds normalized sizes, so the candidate is normalized before comparing; otherwise
// resizing a box in proportion would look like a change.
bool TShadow::SameParams(const TShadowParams& params) const {
  TShadowParams p = params;
  if (FBox) NormalizeShadowSize(p);
  return SameShadowParams(FParams, p);
}

void TShadow::SetParams(const TShadowParams& params) {
  const WideString name = FParams.FileName;
  FParams = params;
  FParams.FileName = name;
}

void TShadow::Draw(TDeviceDrawer* drawer, const TVector3& position, const TFloatPoint& imagePoint,
                   const TVector3& columnAxis, const TVector3& rowAxis, float distance, float angle, float opacity) {
  if (!(opacity > 0) || FImage == nullptr || drawer == nullptr) return;
  TImageDrawParams params;
  params.Opacity = opacity;
  const double levelScale = std::ldexp(1.0, std::clamp(FParams.MipLevel, 0, MaxShadowMipLevel));
  TVector3 column = columnAxis, row = rowAxis;
  if (FBox) {
    // The axes of a box span its whole sides. Dividing by the normalized size turns them into
    // steps of one shadow pixel, which stretches the shared picture to the real box.
    column = ScaleVector3(column, float(1.0 / std::max(FParams.Width, 1)));
    row = ScaleVector3(row, float(1.0 / std::max(FParams.Height, 1)));
  }
  const double radians = double(angle) * M_PI / 180.0;
  const double columnLength = Vector3Length(column), rowLength = Vector3Length(row);
  const double d = std::sqrt(columnLength * rowLength) * distance * ObjectSize / 100.0;
  TVector3 at = position;
  // A following shadow is offset along the object's own axes and turns with it; otherwise the
  // offset keeps to x and y. Dividing by the axis length leaves only its direction, and a zero
  // axis is skipped.
  if (FParams.FollowsObject) {
    if (columnLength > 0) at = AddVector3(at, ScaleVector3(column, float(std::cos(radians) * d / columnLength)));
    if (rowLength > 0) at = AddVector3(at, ScaleVector3(row, float(std::sin(radians) * d / rowLength)));
  } else {
    at.x = float(at.x + std::cos(radians) * d);
    at.y = float(at.y + std::sin(radians) * d);
  }
  int32_t w = FParams.Width, h = FParams.Height;
  const int32_t f = ReduceShadowSize(w, h);
  const double s = f * levelScale;
  // The blurred image is larger than the shape, so it is moved back by half the excess to stay
  // centred on it. With a shape 100 wide, an image 120 wide and s = 2, the shift is 20 column
  // steps.
  at = AddVector3(at, ScaleVector3(column, float(-(FImage->Width() - w) / 2.0 * s)));
  at = AddVector3(at, ScaleVector3(row, float(-(FImage->Height() - h) / 2.0 * s)));
  drawer->DrawImage(FImage, at, TFloatPoint{float(imagePoint.x / s), float(imagePoint.y / s)},
                    ScaleVector3(column, float(s)), ScaleVector3(row, float(s)), params);
}

void TShadow::Preload(TDeviceDrawer* drawer) {
  if (drawer != nullptr && FImage != nullptr) drawer->PreloadImage(FImage, TImageDrawParams{});
}

void TShadow::Unload(TDeviceDrawer* drawer) {
  if (drawer != nullptr && FImage != nullptr) drawer->ReleaseImage(FImage);
}

// ---- the shadows objects make ----------------------------------------------------------------

namespace {

// Returns null only when the request can't be made; if loading gives no image, the shadow still
// exists and draws nothing. The shadow owns the image and frees it in Dispose.
TShadow* RequestShadow(TShadowGenerator* generator, const TShadowParams& params, TFileAccessor* files,
                       const TShadowProducerSettings& settings, bool box) {
  if (!generator || !files || !std::isfinite(settings.Blur)) return nullptr;
  TImage* image = generator->RequestInStep(settings, [&]() -> TImage* {
    return files->LoadImage(ShadowImageName(params)).release();
  });
  auto* shadow = new TShadow(generator, params, image, box);
  shadow->SetParams(params);
  return shadow;
}

}  // namespace

// The picture's own alpha shapes the shadow only if it has a name to load it by and the A8R8G8B8
// format, and BoxOnly is off; otherwise a rectangle stands in. blurScale changes the step's
// settings but not p, so the name and later comparisons keep the unscaled blur.
TShadow* CreatePictureShadow(TShadowGenerator* generator, TImage* image, const TShadowParams& params,
                             TFileAccessor* files, double blurScale) {
  TShadowParams p = params;
  const TCommonPixelFormat* format = image ? image->Params.PixelFormat : nullptr;
  const bool ownPicture = image && !image->Params.Name.empty() && format && format->Name == "A8R8G8B8" && !p.BoxOnly;
  p.FileName = ownPicture ? image->Params.Name : WideString(ShadowRectangleFile);
  TShadowProducerSettings settings = ShadowSettingsOf(p);
  settings.Blur = double(p.Blur) * blurScale;
  return RequestShadow(generator, p, files, settings, false);
}

TShadow* CreateBoxShadow(TShadowGenerator* generator, const TShadowParams& params, TFileAccessor* files) {
  TShadowParams p = params;
  NormalizeShadowSize(p);
  p.FileName = ShadowRectangleFile;
  TShadowProducerSettings settings = ShadowSettingsOf(p);
  // After normalizing, the square root of the area is about 200, so the radius is about 0.55 of
  // Blur: 10 gives 5.5. It goes into the settings alone, leaving p.Blur as the caller gave it.
  settings.Blur = std::sqrt(double(p.Width) * double(p.Height)) * double(p.Blur) / 400.0 * 1.1;
  return RequestShadow(generator, p, files, settings, true);
}
