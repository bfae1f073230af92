// Seeds of the show-object fuzz target: slide sections with pictures, key points, speed curves,
// sprite sheets, generated picture names, nested objects, boxes, frames, masks, viewports, texts
// with macros, themed buttons with labels and videos; slide backgrounds and moments of the
// fixture project, and a dialog section.
#include "tests/fixtures/SlideProject.h"

#include <cstdio>
#include <filesystem>
#include <string>

// Holds ten show texts in one array and writes them unchanged as seed0 to seed9. Seven are bare
// [Slide] sections, two come from the fixture project's functions and so change with it, and the
// last has a [main] section of its own before its slide.
bool WriteShowObjectsSeeds(const std::filesystem::path& root) {
  const std::filesystem::path dir = root / "show_objects";
  std::error_code ec;
  // The error code is tested and not the return value, which is also false when the directory
  // already exists.
  std::filesystem::create_directories(dir, ec);
  if (ec) return false;
  // Adjacent literals join into one text and only a comma ends a seed, so a lost comma would merge
  // two seeds and renumber those after it. Each "end" closes the object opened last. In seed1, for
  // example, the three at the close end the key point, then image c, then the sheet s that holds
  // it; one "end" too few would put whatever follows inside the open object. The sheet's numbers
  // agree with each other: 4 columns by 3 rows make its AnimCount of 12.
  const std::string seeds[] = {
      "[Slide]\nobject p:image\nGUID={1}\nImageName=a.bmp\nZoomSpeed=2;1000;2000;1;0;1;0.5;0.5;\n"
      "object :KeyPoint\nOpacity=0\nScaleX=100\nend\nobject :KeyPoint\nTime=-1500\nOrigin=SlideEnd\n"
      "ScaleX=200\nPosition=100,0\nAngle=30\nAngleY=20\nend\nend\n",
      "[Slide]\nobject s:MainImage\nImageName=sheet.bmp\nAnimColumns=4\nAnimRows=3\nAnimCount=12\n"
      "AnimInterval=100,50\nAnimRepCount=2\nHideMode=1\nChildInvis=1\nobject :KeyPoint\nAngleX=90\nend\n"
      "object c:image\nImageName=a.bmp\nFitMode=Cover\nPosMode=Absolute\nobject :KeyPoint\nCenterPos=-100,-100\n"
      "ZPos=50\nend\nend\nend\n",
      "[Slide]\nobject g:image\nImageName=a.bmp\nProcessing=Grayscale\nEnableBorder=1\nEnableCrop=1\n"
      "CropRect=10,10,10,10\nPerspectiveCorrection=1\nPanSpeed=2;0;1;1;0;1;0.3;0.7;\nobject :KeyPoint\nend\n"
      "object :KeyPoint\nTime=500\nOrigin=PrevEffectEnd\nScaleX=400\nend\nend\n"
      "object m:image\nImageName=Mask: PresetedMask: 1:20:10:30:30\nobject :KeyPoint\nend\nend\n",
      "[Slide]\nobject b:box\nSize=200,100\nFillMode=HGradient\nColor1=255,0,0\nAlpha1=128\nColor2=0,0,255\n"
      "Antialiased=1\nShadowEnable=1\nobject :KeyPoint\nAngle=20\nend\nend\n"
      "object f:frame\nSize=0,0\nFillMode=TRBLGradient\nobject :KeyPoint\nend\nend\n"
      "object k:mask\nImageName=a.bmp\nAnimColumns=2\nobject :KeyPoint\nOpacity=40\nend\nend\n",
      "[Slide]\nobject m:mainimage\nImageName=a.bmp\nobject :KeyPoint\nend\nend\n"
      "object t:text\nGUID={t}\nText=\"Slide <%SlideIndex%> of <%SlidesCount%>^&<%MainImg.FileName%> "
      "<%MainImg.Width%>x<%MainImg.Height%> <%MainImg.Exif.Date%>\"\nTextColor=255,0,0\nTextColorHover=0,255,0\n"
      "FontStyle=Bold,Underline,StrikeOut\nTextAlign=Left\nLineSpacing=-150\nAction=Next\n"
      "object :KeyPoint\nScaleX=50\nScaleY=50\nend\nobject :KeyPoint\nTime=-500\nOrigin=SlideEnd\n"
      "ScaleX=200\nScaleY=200\nend\nend\n"
      "object c:textcomment\nText=<%MainImg.Exif.Comment%>\nRasterize=1\nImageName=a.bmp\n"
      "BlackBoxSize=30,20\nobject :KeyPoint\nend\nend\n",
      "[Slide]\nobject b:button\nGUID={b}\nTheme=aqua\nBtnOpacity=50\nTxtOpacity=40\nHue=30\n"
      "Saturation=-20\nBtnMinWidth=300\nBtnOffsetX=50\nShadowEnable=1\nAction=Next\nobject :KeyPoint\n"
      "Position=0,50\nScaleX=30\nScaleY=30\nend\nobject l:text\nGUID={l}\nText=Play\nTranspForClick=1\n"
      "object :KeyPoint\nScaleX=60\nScaleY=60\nend\nend\nend\n"
      "object g:button\nTheme=Glass\nobject :KeyPoint\nPosition=0,-50\nend\nend\n",
      "[Slide]\nobject v:mainvideo\nFileName=a.bmp\nStartLVXTime=200\nDuration=900\nDeinterlaceType=BobOdd\n"
      "EnableBorder=1\nBorderWidth=10\nShadowEnable=1\nobject :KeyPoint\nend\nend\n"
      "object w:video\nFileName=gone.avi\nClipGUID=C1\nLoadFromDisk=1\nobject :KeyPoint\nend\nend\n",
      showobjects::SlideProjectMain() + showobjects::SlideProjectSlide3(),
      showobjects::SlideProjectText(),
      "[main]\nopt_slidescount=2\nopt_synchpos1=2000\nopt_bstyle=3\nopt_bcolorstyle=2\nopt_bcolor1=255\n"
      "[Slide]\nUsePersonal=1\nPers_Fon=1\nbstyle=2\nbname=tile.bmp\nbsize=0.5\n"
      "object v:viewport\nBkFillMode=1\nBkColor=1,2,3\nSize=200,100\n"
      "object m:mask\nImageName=a.bmp\nobject :KeyPoint\nend\nend\n"
      "object b:box\nSize=10,10\nAction=GotoSlide(1)\nobject :KeyPoint\nend\nend\n"
      "object :KeyPoint\nend\nend\n",
  };
  bool ok = true;
  int n = 0;
  for (const std::string& s : seeds) {
    // The number is the seed's place in the array, so new seeds are best added at the end if the
    // existing file names are to stay.
    const std::filesystem::path path = dir / ("seed" + std::to_string(n++));
    FILE* f = fopen(path.c_str(), "wb");
    // A file that can't be opened ends the run, and the seeds after it are not written.
    if (!f) return false;
    // The write stands left of ok, so an earlier failure doesn't leave this file empty.
    ok = fwrite(s.data(), 1, s.size(), f) == s.size() && ok;
    // Closing is a separate step because it must happen after a short write too, and it can itself
    // fail when the buffer is flushed.
    ok = fclose(f) == 0 && ok;
  }
  return ok;
}
