// Any bytes as a project: the first section other than [main] is read as a slide of 800 x 600
// (moments, background keys and object blocks, with [main] when there is one and an index taken
// from the input's size) under a host whose files hold three pictures and the button theme
// "aqua"; the slide is evaluated at a few times, hit-tested and asked about the mouse at a few
// points (texts and buttons hit take hover and click looks), its resources are attached and
// released and it is drawn into a recording drawer, then read a second time (the re-reading by
// GUID) and drawn again. The same section is then read as a dialog and drawn. Hit tests of an
// object seen edge-on end in the documented assertion, which is taken as an answer.
#include "LvxLib2/3DBasics/SysDrawDevice.h"
#include "LvxLib2/LvxClasses/ovLvxDialogs.h"
#include "ZoDir/Win32/oxExceptions.h"
#include "ZoDir/VectorGraphics/ovTextImage.h"
#include "fuzz/FuzzInput.h"
#include "tests/fixtures/ShowObjects.h"

using namespace showobjects;

namespace {

// A theme of one small skin picture (the skin cache keeps it for the rest of the run).
void AddTinyTheme(TMemoryFileSource& source) {
  std::string ini;
  for (const char* state : {"NormalState", "HoverState", "ClickState"})
    ini += std::string("[") + state + "]\nLeftTop=s.bmp,0,0,2,2\nTop=s.bmp,2,0,6,2\nRightTop=s.bmp,6,0,8,2\n"
           "Right=s.bmp,6,0,8,4\nRightBottom=s.bmp,6,2,8,4\nBottom=s.bmp,0,2,8,4\nLeftBottom=s.bmp,0,2,2,4\n"
           "Left=s.bmp,0,2,2,2\nCenter=s.bmp,2,2,6,2\n";
  ini += "[TextParams]\nColor=255,128,0\nBtnOffset=20\nBtnMinWidth=150\n";
  source.Files[u"BUTTONS\\AQUA\\BTN.INI"] = ini;
  source.Files[u"BUTTONS\\AQUA\\S.BMP"] = BmpBytes(8, 4);
}

void Exercise(TShowObjectsRig& rig, TLvxSlide* slide) {
  uint8_t look = 0;
  const double begin = slide->SlideBegin, end = slide->SlideEnd;
  for (double t : {0.0, 1000.0, 1250.0, 2000.0, 3500.0, 1e9, begin, (begin + end) / 2, end}) {
    slide->SetTimeAndUpdate(true, t);
    for (auto [x, y] : {std::pair{400.0f, 300.0f}, {0.0f, 0.0f}, {799.0f, 599.0f}, {-1e6f, 50.0f}}) {
      TFloatPoint local;
      TLvxObject* hit = nullptr;
      TLvxActionInfo action;
      try {
        hit = slide->ObjectAt(x, y, nullptr, nullptr, local);
        slide->MouseAction(0, x, y, 0, 0, action, true);
        slide->MouseAction(0x10, x, y, 1, 1, action, true);
        slide->MouseAction(0, x, y, 1, 2, action, true);
      } catch (const EAssertionFailed&) {
      }
      look = uint8_t((look + 1) % 3);
      if (auto* button = dynamic_cast<TLvxButton*>(hit)) button->SetState(look);
      if (auto* text = dynamic_cast<TLvxText*>(hit)) text->SetState(look);
    }
    if (t == 1250.0)
      for (int32_t i = 0; i < slide->ChildCount(); ++i) slide->ChildAt(i)->AttachResources(rig.Drawer.get());
    rig.Drawer->DrawItem(slide);
  }
  slide->AttachResources(rig.Drawer.get());
  slide->ReleaseResources(rig.Drawer.get());
}

}  // namespace

// The project's font set lives until the units are finalised, which a fuzz run never does;
// fontconfig keeps its font data behind offsets that the leak checker cannot follow.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

// Fonts and the placeholder texts make their process-wide caches on first use: made here, so
// that the first input does not count them as its leak.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  StartFuzzTarget();
  TShowObjectsRig rig;
  TOwned<TImage> placeholder = rig.Accessor->LoadImage(u"missing.bmp");
  TOwned<TImage> text(rig.Host->ServeImage(TextImageName(TTextLines{u"Warm"}, DefaultTextParams())));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!FuzzInputTaken(size)) return 0;
  TShowObjectsRig rig;
  rig.Source->Files[u"A.BMP"] = BmpBytes(40, 20);
  rig.Source->Files[u"SHEET.BMP"] = BmpBytes(40, 30);
  AddTinyTheme(*rig.Source);
  rig.Host->ButtonsFolder = u"Buttons\\";
  rig.Host->SlideCount = 3;
  rig.Slide->Index = 2;
  rig.Source->Files[u"TILE.BMP"] = BmpBytes(16, 12);
  rig.Drawer->BindDevice(new TSysDevice(reinterpret_cast<HWND>(uintptr_t(0x1234))));
  TIniSection* section = rig.Load(std::string(reinterpret_cast<const char*>(data), size), u"Slide");
  if (!rig.Document) return 0;
  for (TCommonIniItem* i = rig.Document->GetFirst(); i && !section; i = i->Next())
    if (auto* s = dynamic_cast<TIniSection*>(i); s && LowerCase(s->GetName()) != u"main") section = s;
  if (!section) return 0;
  TIniSection* main = rig.Document->FindOrAddSection(u"main");
  const int32_t index = int32_t(size % 5) - 1;
  rig.Slide->ReadSlide(main, section, index, 500, 500);
  Exercise(rig, rig.Slide.get());
  rig.Slide->ReadSlide(main, section, index, 500, 500);
  Exercise(rig, rig.Slide.get());

  TOwned<TLvxDialog> dialog = TLvxDialog::Make(rig.Host.get());
  dialog->Width = 800;
  dialog->Height = 600;
  dialog->BaseOrigin = TFloatPoint{400, 300};
  dialog->ReadSlide(main, section, -1, 0, 0);
  dialog->Opacity = 70;
  Exercise(rig, dialog.get());
  return 0;
}
