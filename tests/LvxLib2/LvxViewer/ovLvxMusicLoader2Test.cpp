// The show's decoder entries: the installed libraries load instead, with a trace line.
#include "LvxLib2/LvxViewer/ovLvxMusicLoader2.h"
#include "Platform/Win32/Win32Kernel.h"
#include "ZoDir/Graphics/Video/FFMpegDll.h"
#include "ZoDir/Music/MusicConverterUnit.h"
#include "ZoDir/ovIniStorage.h"
#include "ZoDir/ovLog.h"
#include "tests/fixtures/LogCapture.h"

#include <gtest/gtest.h>

namespace {

struct ShowDecoders : testing::Test {
  ShowDecoders() : Saved(TraceLog), Trace(new TLogCapture::TLinesLog) { TraceLog = Trace; }
  ~ShowDecoders() override {
    FreeDecoderDlls();
    TraceLog = Saved;
    FreeObject(Trace);
  }
  TLog* Saved;
  TLogCapture::TLinesLog* Trace;
  TOwned<TIniStorage> Project = MakeOwned<TIniStorage>();
};

TEST_F(ShowDecoders, EntriesGetTheInstalledLibraries) {
  Project->WriteString(u"main", u"opt_wmapath", u"Common\\WmaDec.dll");
  Project->WriteString(u"Main", u"opt_oggpath", u"Common\\OggDec.dll");
  InitDecoderDlls(nullptr, Project.get());
  EXPECT_EQ(Trace->Lines, (std::vector<std::string>{"Decoder library of the show ignored: Common\\WmaDec.dll",
                                                     "Decoder library of the show ignored: Common\\OggDec.dll"}));
  EXPECT_EQ(Utf16ToUtf8(WmaDecoderPath), InstalledLibraryPath("lvxwma.so"));
  EXPECT_EQ(Utf16ToUtf8(OggDecoderPath), InstalledLibraryPath("lvxogg.so"));
  ASSERT_NE(WmaDecoderDll.load(), nullptr);
  ASSERT_NE(OggDecoderDll.load(), nullptr);
  // Once per process: a second show loads nothing again.
  InitDecoderDlls(nullptr, Project.get());
  EXPECT_EQ(Trace->Lines.size(), 2u);
  FreeDecoderDlls();
  EXPECT_EQ(WmaDecoderDll.load(), nullptr);
  EXPECT_EQ(OggDecoderDll.load(), nullptr);
  EXPECT_TRUE(OggDecoderPath.empty());
}

TEST_F(ShowDecoders, ShowWithoutEntriesLoadsNothing) {
  Project->WriteString(u"main", u"opt_oggpath", u"");
  InitDecoderDlls(nullptr, Project.get());
  InitDecoderDlls(nullptr, nullptr);
  EXPECT_EQ(WmaDecoderDll.load(), nullptr);
  EXPECT_EQ(OggDecoderDll.load(), nullptr);
  EXPECT_TRUE(WmaDecoderPath.empty());
  EXPECT_TRUE(Trace->Lines.empty());
}

}  // namespace
