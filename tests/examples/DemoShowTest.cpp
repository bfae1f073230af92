// The demo show that the build packs (build/examples/demo.lvx), read back through the player's
// own loading code: the show locator and its source, the slide host and its objects, the media
// readers. It catches a project text, a picture, a skin or a sound that does not fit the player.
#include "LvxLib2/LvxClasses/ovLvxLoader2.h"
#include "LvxLib2/LvxClasses/ovLvxObjects4.h"
#include "LvxLib2/LvxClasses/ovLvxSlideRandom.h"
#include "LvxLib2/LvxViewer/ovLvxEngineTypes.h"
#include "Platform/Win32/Win32Kernel.h"
#include "ZoDir/Graphics/SysImage.h"
#include "ZoDir/Music/MediaInfoExtractor3.h"
#include "ZoDir/Music/WavConverter.h"
#include "ZoDir/Music/winWavConverters.h"
#include "ZoDir/Music/LocalBuffer.h"
#include "ZoDir/Win32/oxFileUtils.h"
#include "ZoDir/ovIniUtils.h"

#include <gtest/gtest.h>

#include <string>

namespace {

WideString Digits(int32_t n) { return Utf8ToUtf16(std::to_string(n)); }

class DemoShow : public testing::Test {
protected:
  void SetUp() override {
    WideString error;
    Show = OpenShowFromExecutable(PosixToProgramPath(LVX_TEST_DEMO_SHOW), error);
    ASSERT_NE(Show, nullptr) << Utf16ToUtf8(error);
    Source = Show->GetSource();
    ASSERT_NE(Source, nullptr);
    Main = Source->Main();
    ASSERT_NE(Main, nullptr);
  }
  WideString Key(TCommonIniSection* section, const char16_t* key) { return section->ReadString(key, u""); }
  int32_t Number(TCommonIniSection* section, const char16_t* key) { return IniReadInteger(section, key, -1); }
  // The media information of a show file, and how many ms its converter delivers (-1 when
  // it does not open).
  double Decode(const WideString& name, TMediaInfo& info) {
    TOwned<TStream> stream = Show->Accessor()->OpenStream(name);
    if (!stream || !ExtractMediaInfo(stream.get(), ExtractFileExt(name), info)) return -1;
    TOwned<TWavConverter> converter(WavConverterFactory(stream.get(), name, info));
    if (!converter) return -1;
    converter->Stream = stream.get();
    if (!converter->Open(info)) return -1;
    while (converter->Fill(65536)) converter->Output->Consume(65536);
    return converter->Position;
  }

  TOwned<TLvxShowLocator> Show;
  TLvxSource* Source = nullptr;
  TIniSection* Main = nullptr;
};

TEST_F(DemoShow, WindowTimeLineAndTransitions) {
  EXPECT_EQ(Number(Main, u"opt_scr_full"), 0);
  EXPECT_EQ(Number(Main, u"opt_scr_width"), 800);
  EXPECT_EQ(Number(Main, u"opt_scr_height"), 600);
  EXPECT_FALSE(Key(Main, u"opt_exefn").empty());
  EXPECT_EQ(Source->RepeatMode, repeat_Repeat);
  ASSERT_EQ(Source->SlideCount, 5);

  // The first slide comes without a transition; then a fade, a slide, a circle wipe and a
  // page roll, each of the software drawer's catalogue.
  struct TJoin {
    int32_t EffectClass, Variant;
    double Duration;
  };
  const TJoin joins[5] = {{0, 0, 0}, {2, 1, 1500}, {13, 1, 1500}, {4, 2, 1500}, {14, 1, 2000}};
  double previousEnd = 0;
  for (int32_t i = 0; i < 5; ++i) {
    int32_t effectClass = -1, variant = -1;
    double duration = -1;
    TTransitionParams params;
    Source->GetSlideTransition(i, effectClass, duration, params, variant);
    EXPECT_EQ(effectClass, joins[i].EffectClass) << i;
    EXPECT_EQ(variant, joins[i].Variant) << i;
    EXPECT_EQ(duration, joins[i].Duration) << i;
    if (effectClass == 14) {
      EXPECT_GT(params.RollDiameter, 0);  // the roll's cylinder has a radius
    }
    TSlideInfo info;
    Source->GetSlideTiming(i, info);
    EXPECT_EQ(info.Start, previousEnd) << i;
    EXPECT_GE(info.End - info.Start, 5000) << i;  // every slide stays a while after its transition
    previousEnd = info.End;
  }
}

TEST_F(DemoShow, SlidesReadThroughTheSlideHost) {
  TLvxSlideHost host(
      Show->Accessor(), [&](const WideString& name) -> TCommonIniSection* { return Show->Project()->FindSection(name); },
      [] { return TVector3{400, 300, -600}; }, [](int32_t& w, int32_t& h) { w = 800, h = 600; },
      Key(Main, u"PathToButtons"), false);
  host.SlideCount = Source->SlideCount;
  for (int32_t i = 0; i < Source->SlideCount; ++i) {
    TIniSection* section = GetSlideSection(Show->Project(), i);
    ASSERT_NE(section, nullptr) << i;
    TOwned<TLvxSlide> slide = TLvxSlide::Make(&host, 0);
    slide->Index = i;
    slide->Width = 800;
    slide->Height = 600;
    slide->BaseOrigin = TFloatPoint{400, 300};
    slide->SlideEnd = 7000;
    slide->ReadChildren(section);
    slide->SetTimeAndUpdate(true, 3000);
    ASSERT_GE(slide->ChildCount(), 2) << i;
    auto* picture = dynamic_cast<TLvxImage*>(slide->ChildAt(0));
    ASSERT_TRUE(picture && picture->Image()) << i;
    EXPECT_EQ(picture->Image()->Width(), 800) << i;
    EXPECT_EQ(picture->Image()->Height(), 600) << i;
    auto* text = dynamic_cast<TLvxText*>(slide->ChildAt(1));
    ASSERT_NE(text, nullptr) << i;
    ASSERT_FALSE(text->ExpandedLines.empty()) << i;
    const std::string index = std::to_string(i + 1);
    EXPECT_NE(Utf16ToUtf8(text->ExpandedLines.back()).find(index + (i ? " / 5" : " of 5")), std::string::npos)
        << Utf16ToUtf8(text->ExpandedLines.back());
    EXPECT_NE(text->Image(), nullptr) << i;
    if (i == 0) {
      ASSERT_EQ(slide->ChildCount(), 3);
      auto* button = dynamic_cast<TLvxButton*>(slide->ChildAt(2));
      ASSERT_NE(button, nullptr);
      EXPECT_EQ(button->Theme, u"demo");  // its own theme, not the fallback
      EXPECT_EQ(button->SkinHeight, 40);
      ASSERT_NE(button->Label, nullptr);
      EXPECT_EQ(button->Label->ExpandedLines, TTextLines{u"Next"});
      ASSERT_NE(button->Image(), nullptr);
      EXPECT_EQ(button->Image()->Height(), 40);
      EXPECT_GE(button->Image()->Width(), 100);
      TLvxActionInfo action;
      ParseAction(button->Action, action);
      EXPECT_EQ(action.Kind, action_NextSlide);
    }
  }
}

TEST_F(DemoShow, MusicVoiceLogoAndNavigationSkinAreInsideTheShow) {
  // The music plan's entries: the show's play list and the first slide's voice comment.
  ASSERT_EQ(Number(Main, u"opt_usemusic"), 1);
  const int32_t count = Number(Main, u"opt_music_count");
  ASSERT_GE(count, 1);
  for (int32_t n = 1; n <= count; ++n) {
    const WideString name = Key(Main, (u"opt_music" + Digits(n)).c_str());
    EXPECT_EQ(ExtractFileExt(name), u".mp3");
    TMediaInfo info{};
    const double delivered = Decode(name, info);
    const int32_t length = Number(Main, (u"opt_lengthlist" + Digits(n)).c_str());
    EXPECT_EQ(info.FormatCode, kFormatMpeg) << Utf16ToUtf8(name);
    EXPECT_EQ(info.WaveFormat.nSamplesPerSec, 44100u);
    EXPECT_NEAR(info.Duration, length, 100) << Utf16ToUtf8(name);
    EXPECT_NEAR(delivered, length, 100) << Utf16ToUtf8(name);
  }
  TIniSection* first = GetSlideSection(Show->Project(), 0);
  ASSERT_NE(first, nullptr);
  TMediaInfo voice{};
  EXPECT_NEAR(Decode(Key(first, u"Sound"), voice), Number(first, u"SoundLength"), 50);
  EXPECT_EQ(voice.FormatCode, kFormatPcm);

  EXPECT_EQ(Number(Main, u"opt_logo"), 1);
  EXPECT_NE(Show->Accessor()->OpenStream(Key(Main, u"opt_logo_fn")), nullptr);
  TOwned<TImage> logo = Show->Accessor()->LoadImage(Key(Main, u"opt_logo_fn"));
  ASSERT_NE(logo, nullptr);
  EXPECT_EQ(logo->Width(), 2 * logo->Height());  // the logo's picture, not a stand-in

  // Every bar button has its pictures in the skin, and every texture the skin names is a file
  // of the show beside it.
  const WideString skinName = Key(Main, u"opt_nav_inifile");
  TOwned<TStream> skinStream = Show->Accessor()->OpenStream(skinName);
  ASSERT_NE(skinStream, nullptr);
  TIniFile skin;
  ASSERT_TRUE(skin.LoadFromStream(skinStream.get()));
  const WideString folder = ExtractFileDir(skinName, true);
  const int32_t buttons = Number(Main, u"opt_newnavbuttons_count");
  EXPECT_EQ(buttons, 5);
  EXPECT_EQ(IniReadInteger(skin.FindSection(u"Objects"), u"Count", 0), buttons);
  for (int32_t n = 1; n <= buttons; ++n) {
    const WideString action = Key(Main, (u"opt_newnavbutton" + Digits(n)).c_str());
    TIniSection* pictures = skin.FindSection(u"Action-" + action);
    ASSERT_NE(pictures, nullptr) << Utf16ToUtf8(action);
    for (const char16_t* key : {u"flnm_BtnTextureNormal", u"flnm_BgTextureNormal"}) {
      const WideString texture = Key(pictures, key);
      EXPECT_NE(Show->Accessor()->OpenStream(folder + texture), nullptr) << Utf16ToUtf8(texture);
    }
  }
  EXPECT_NE(Show->Accessor()->OpenStream(folder + Key(skin.FindSection(u"Cell(1:1)"), u"flnm_Texture")), nullptr);
}

}  // namespace
