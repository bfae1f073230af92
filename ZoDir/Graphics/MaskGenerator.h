// Two picture generators served by synthetic names: preset masks ("PresetedMask: "), grey
// pictures of a soft-edged rounded rectangle or ellipse, and pictures cut to a rectangle and
// framed by a border ("PictureWithBorder: ").
#pragma once

#include "ZoDir/Graphics/ovImage.h"

#include <functional>

inline constexpr char16_t PresetMaskPrefix[] = u"PresetedMask: ";
inline constexpr char16_t BorderPicturePrefix[] = u"PictureWithBorder: ";

struct TPresetMaskParams {
  uint8_t Kind = 0;  // 0 rounded rectangle, 1 ellipse
  float Softness = 0;      // percent
  float CornerRadius = 0;  // percent
  int32_t Width = 0;
  int32_t Height = 0;
};

struct TBorderParams {
  bool BorderOn = false;
  bool CropOn = false;
  bool AspectOn = false;
  WideString FileName;
  float BorderWidth = 3.4f;  // percent of the picture's height
  uint8_t Blue = 255, Green = 255, Red = 255, Alpha = 255;
  float CropLeft = 0, CropTop = 0, CropRight = 0, CropBottom = 0;  // percent of the cut's height
  float CropLeftByWidth = 0, CropRightByWidth = 0;  // percent of the cut's width; negative: by height
  float Aspect = 0;  // 0.001 or less: the picture's own
  float Zoom = 100;
  float HorzOffset = 0, VertOffset = 0;
};

WideString PresetMaskName(const TPresetMaskParams& params);
// False when the name lacks the prefix, the kind is not 0 or 1, the size is beyond the
// generated-picture cap or a value is not finite: such a name makes no mask.
bool ParsePresetMaskName(const WideString& name, TPresetMaskParams& params);

WideString BorderPictureName(const TBorderParams& params);
// False when the name lacks the prefix, a colour byte lies outside 0..255 or a value is not
// finite.
bool ParseBorderPictureName(const WideString& name, TBorderParams& params);
bool SameBorderParams(const TBorderParams& a, const TBorderParams& b);
RECT GetBorderPictureRect(const TBorderParams& params, int32_t width, int32_t height);
// The picture's rectangle framed by the border; null when the picture has no level or the
// result would be beyond the generated-picture cap (a negative border width makes none).
TImage* MakePictureWithBorder(TImage* picture, const TBorderParams& params);

class TMaskGenerator : public TCommonObject {
  LVX_CLASS(TMaskGenerator)
public:
  // The mask, named by PresetMaskName; null for an unknown kind or a size beyond the cap.
  TImage* MakePresetMask(const TPresetMaskParams& params);
  std::function<void(bool& stop)> OnAbort;
};
