// Any bytes as a "Shadow: ", "PresetedMask: ", "PictureWithBorder: " or "Button: " name and as a
// frame duration list, parsed and generated against an in-memory show of two pictures and one
// button theme ("aqua"). Requests the parser accepts are generated only up to a modest size so
// that runs stay fast; the parsers and the size checks see every input.
#include "LvxLib2/ButtonGenerator2.h"
#include "LvxLib2/ShadowGenerator2.h"
#include "ZoDir/Graphics/ImageAnimation.h"
#include "ZoDir/Graphics/MaskGenerator.h"
#include "ZoDir/Graphics/SysBitmapUtils.h"
#include "ZoDir/Graphics/SysImage.h"
#include "ZoDir/Graphics/SysPixelFormat.h"
#include "ZoDir/Win32/oxUnits.h"

#include <cmath>

// Fontconfig keeps its configuration (used by the buttons' error images) until the fonts unit
// ends, which a fuzzing run never reaches.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {
TShadowGenerator* gShadows = nullptr;
TMaskGenerator* gMasks = nullptr;
TButtonProducerHost* gButtons = nullptr;

// The theme: its three states cut from one 40 x 24 skin picture.
const char AquaTheme[] =
    "[NormalState]\nLeftTop=s.png,0,0,8,8\nTop=s.png,8,0,32,8\nRightTop=s.png,32,0,40,8\n"
    "Right=s.png,32,0,40,24\nRightBottom=s.png,32,16,40,24\nBottom=s.png,0,16,40,24\n"
    "LeftBottom=s.png,0,16,8,24\nLeft=s.png,0,8,8,16\nCenter=s.png,8,8,32,16\n"
    "[HoverState]\nCenter=s.png,9,8,32,16\nRight=s.png,32,0,40,24\nBottom=s.png,0,16,40,24\n"
    "[ClickState]\nCenter=none.png,8,8,32,16\n";

TImage* LoadSkinPart(const WideString& path) {
  if (path != u"aqua\\s.png") return nullptr;
  TSysBitmap* b = CreateSysBitmap(40, 24, pfA8R8G8B8);
  b->FillRect(RECT{0, 0, 40, 24}, 0xFF305070u);
  b->FillRect(RECT{8, 8, 32, 16}, 0xFFC0D0E0u);
  return WrapBitmapHook(b, true, path);
}

TImage* LoadPicture(const WideString& name) {
  if (name == u"a.jpg") {
    TSysBitmap* b = CreateSysBitmap(64, 48, pfR8G8B8);
    b->FillRect(RECT{8, 8, 40, 30}, 0xFF8090A0u);
    return WrapBitmapHook(b, true, name);
  }
  if (name == u"b.png") {
    TSysBitmap* b = CreateSysBitmap(33, 17, pfA8R8G8B8);
    b->FillRect(RECT{0, 0, 20, 17}, 0x80FF0000u);
    return WrapBitmapHook(b, true, name);
  }
  return nullptr;
}
constexpr int64_t SmallArea = 1 << 18;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitializeUnits();
  gShadows = new TShadowGenerator();
  gMasks = new TMaskGenerator();
  gButtons = new TButtonProducerHost(LoadSkinPart, nullptr, 1);
  TOwned<TMemoryStream> theme = MakeOwned<TMemoryStream>();
  theme->WriteData(AquaTheme, int32_t(sizeof AquaTheme - 1));
  theme->SetPosition(0);
  gButtons->GetProducer(u"aqua")->LoadSkin(theme.get(), u"aqua");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 4096) return 0;
  WideString body(data + 1, data + size);
  TImageAnimationParams anim;
  anim.Columns = data[0] & 15;
  anim.Rows = data[0] >> 4;
  anim.FrameCount = int32_t(size) * 1000;
  ParseFrameDurations(body, anim);
  switch (data[0] % 4) {
    case 0: {
      TShadowParams p;
      const WideString name = WideString(ShadowNamePrefix) + body;
      if (ParseShadowImageName(name, p) && int64_t(p.Width) * p.Height <= SmallArea && std::fabs(p.Blur) <= 50) {
        TOwned<TImage> image(AnswerShadowImageName(gShadows, name, LoadPicture));
        TOwned<TImage> locked(gShadows->CreateShadowImageWith(ShadowSettingsOf(p), p, LoadPicture));
      }
      break;
    }
    case 1: {
      TPresetMaskParams p;
      if (ParsePresetMaskName(WideString(PresetMaskPrefix) + body, p) && int64_t(p.Width) * p.Height <= SmallArea) {
        TOwned<TImage> mask(gMasks->MakePresetMask(p));
        TOwned<TImage> alpha(MakeMaskImage(mask.get(), u"Mask: m"));
      }
      break;
    }
    case 3: {
      TButtonImageParams p;
      const WideString name = WideString(ButtonNamePrefix) + body;
      if (ParseButtonImageName(name, p) && p.Width <= 4096) {
        TOwned<TImage> face(AnswerButtonImageName(gButtons, name));
      }
      break;
    }
    default: {
      TBorderParams p;
      if (ParseBorderPictureName(WideString(BorderPicturePrefix) + body, p)) {
        TOwned<TImage> picture(LoadPicture(p.FileName));
        if (picture && std::fabs(p.BorderWidth) <= 2000) {
          TOwned<TImage> framed(MakePictureWithBorder(picture.get(), p));
          TOwned<TImage> grey(MakeGrayImage(framed.get(), u"Gray: x"));
        }
      }
      break;
    }
  }
  return 0;
}
