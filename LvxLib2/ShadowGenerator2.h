// Shadows of pictures, texts, buttons and boxes: the parameter record, its "Shadow: " name, and
// the generator that makes the image a name asks for. The picture that casts a shadow is loaded
// through a picture loader handed in by the caller (the file accessor's image loading).
#pragma once

#include "LvxLib2/3DEngine/ovDrawManager2.h"
#include "ZoDir/Graphics/oxShadowProducer2.h"

#include <functional>
#include <mutex>
#include <thread>

inline constexpr char16_t ShadowNamePrefix[] = u"Shadow: ";
inline constexpr char16_t ShadowRectangleFile[] = u"N\\A";
// The deepest mip level a shadow may name.
inline constexpr int32_t MaxShadowMipLevel = 16;

struct TShadowParams {
  WideString FileName;  // "N\A" for a rectangle
  int32_t Width = 0;
  int32_t Height = 0;
  float Blur = 0;
  uint8_t Blue = 0, Green = 0, Red = 0;
  float Opacity = 0;  // percent
  int32_t Contour = 0;
  uint8_t StartAlpha = 0, EndAlpha = 0;
  uint8_t Direction = 8;  // 0..8, 8 uniform
  int32_t MipLevel = 0;
  bool FollowsObject = false;
  bool BoxOnly = false;
};

// Answers the image of a picture name (owned by the caller), or null.
using TPictureLoader = std::function<TImage*(const WideString& name)>;

WideString ShadowImageName(const TShadowParams& params);
// The fields of a "Shadow: " name; a field that does not read gives 0 (the direction 8). False
// when the name lacks the prefix, a number lies outside its field's range (sizes beyond the
// generated-picture cap, contour outside 0..9, mip level outside 0..16, bytes outside 0..255) or
// a float is not finite: such a name makes no shadow.
bool ParseShadowImageName(const WideString& name, TShadowParams& params);
bool SameShadowParams(const TShadowParams& a, const TShadowParams& b);
void NormalizeShadowSize(TShadowParams& params);
// Halves both sides (never below 1) while the area exceeds 700,000 and then while a side exceeds
// 10,000; the factor 2^k.
int32_t ReduceShadowSize(int32_t& width, int32_t& height);
// Fills an "A8R8G8B8" bitmap with black of the gradient alpha (direction 0..7) or alpha start
// (direction 8); other directions leave it unchanged. sender goes to the load callback.
void FillShadowBox(TSysBitmap* bitmap, uint8_t startAlpha, uint8_t direction, uint8_t endAlpha,
                   TCommonObject* sender);

// The producer settings of a request.
struct TShadowProducerSettings {
  int32_t Contour = 0;
  float Opacity = 0;
  double Blur = 0;
  uint8_t Blue = 0, Green = 0, Red = 0;
};
// The settings a "Shadow: " name carries.
TShadowProducerSettings ShadowSettingsOf(const TShadowParams& params);

class TShadowGenerator : public TCommonObject {
  LVX_CLASS(TShadowGenerator)
public:
  TShadowGenerator();
  void Dispose() override;
  // Makes the shadow of the parameters with the given producer settings as one step under the
  // generator's lock. Null when the parameters are out of range or the picture cannot be loaded.
  TImage* CreateShadowImageWith(const TShadowProducerSettings& settings, const TShadowParams& params,
                                const TPictureLoader& loader);
  // A request by name: inside a step of this thread (RequestInStep), made with the step's
  // settings on the generator's producer; otherwise (a name a project gives) with the settings
  // the name carries, on a producer of its own, without the generator's lock.
  TImage* CreateShadowImage(const TShadowParams& params, const TPictureLoader& loader);
  // Runs request (an image request by "Shadow: " name, as through the file accessor) with the
  // producer set up by settings, as one step under the generator's lock.
  TImage* RequestInStep(const TShadowProducerSettings& settings, const std::function<TImage*()>& request);
  // Asks to stop long loops; set by the slide host.
  std::function<void(bool& stop)> OnAbort;

private:
  TImage* Make(TShadowProducer* producer, const TShadowProducerSettings& settings, const TShadowParams& params,
               const TPictureLoader& loader);
  std::recursive_mutex FLock;
  TShadowProducer* FProducer = nullptr;
  // The settings of the running step and its thread.
  const TShadowProducerSettings* FStep = nullptr;
  std::thread::id FStepThread;
};

// Sets a producer up: radius = blur, colour with alpha trunc(opacity x 255 / 100) (clamped to a
// byte), contour preset, the generator's abort callback.
void SetupShadowProducer(TShadowGenerator* generator, TShadowProducer* producer,
                         const TShadowProducerSettings& settings);

// The image of a "Shadow: " name, or null when the name is not one or makes nothing.
TImage* AnswerShadowImageName(TShadowGenerator* generator, const WideString& name, const TPictureLoader& loader);

// Registers the name answer as an image hook through register_, which takes a callable
// TImage*(const WideString& name); kept apart so that any accessor's hook type can be bound.
template <class TRegister>
void RegisterShadowImageHook(TRegister&& register_, TShadowGenerator* generator, TPictureLoader loader) {
  register_([generator, loader](const WideString& name) -> TImage* {
    return AnswerShadowImageName(generator, name, loader);
  });
}

class TFileAccessor;
class TShadow;

// The shadow of an object's picture: the producer set up with the parameters' blur times
// blurScale, the picture named by the image's own name when it is an "A8R8G8B8" image with a
// name and the shadow is not for the box only (else "N\A"), and the image requested from the
// file accessor by its "Shadow: " name in the same step. The caller passes as blur scale
// sqrt(width x height) / 400 for pictures, height / 400 x 1.1 for buttons, line height / 400 x
// 1.1 for texts. Null when the blur scale is not finite.
TShadow* CreatePictureShadow(TShadowGenerator* generator, TImage* image, const TShadowParams& params,
                             TFileAccessor* files, double blurScale);
// The shadow of a box: the parameters normalised, blur sqrt(width x height) x blur / 400 x 1.1,
// the rectangle file "N\A", the box flag set.
TShadow* CreateBoxShadow(TShadowGenerator* generator, const TShadowParams& params, TFileAccessor* files);

// The shadow an object keeps: its parameters, its image, and the drawing of the image under the
// object, offset by an angle and a distance and centred on the object's shape.
class TShadow : public TCommonObject {
  LVX_CLASS(TShadow)
public:
  // Keeps the image (owned; may be null) and every parameter but the file name. A box shadow's
  // axes span the whole object.
  TShadow(TShadowGenerator* generator, const TShadowParams& params, TImage* image, bool box);
  void Dispose() override;

  // False when the object needs a new shadow for these parameters (a box shadow's are first
  // normalised).
  bool SameParams(const TShadowParams& params) const;
  void SetParams(const TShadowParams& params);
  // Draws the image under the object at position with the object's image point and axes: moved
  // by distance percent of the object size along the angle (degrees; along the object's axes
  // when the parameters say it follows the object), back by the blurred margin, and scaled up by
  // the reduction and mip level the shadow was made at. Nothing for an opacity not above 0.
  void Draw(TDeviceDrawer* drawer, const TVector3& position, const TFloatPoint& imagePoint, const TVector3& columnAxis,
            const TVector3& rowAxis, float distance, float angle, float opacity);
  void Preload(TDeviceDrawer* drawer);
  void Unload(TDeviceDrawer* drawer);

  TImage* Image() const { return FImage; }
  const TShadowParams& Params() const { return FParams; }
  bool Box() const { return FBox; }
  TShadowGenerator* Generator() const { return FGenerator; }
  // Set by the owner before each drawing: the scale of the object that the distance refers to.
  float ObjectSize = 0;

private:
  TShadowParams FParams;
  bool FBox = false;
  TImage* FImage = nullptr;
  TShadowGenerator* FGenerator = nullptr;
};
