// Seeds of the project fuzz targets: the smallest project, with file maps, rotations, personal
// slides, a random order and actions; and projects with music keys and "Music" blocks.
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

// Saves the texts of two targets: four projects as project0 to project3 and two music plans as
// music0 and music1. Each writer makes its own directory, gives up if that fails, and then passes
// its texts through this helper one by one. A false result means that the file couldn't be opened,
// was written short or failed to close.
bool SaveText(const std::filesystem::path& path, const std::string& text) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
  return fclose(f) == 0 && ok;
}

}  // namespace

bool WriteShowProjectSeeds(const std::filesystem::path& root) {
  const std::filesystem::path dir = root / "show_project";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return false;
  // The slide times differ in kind: project0 has them rising (4000, 9000, 10500), project1 equal
  // (10 and 10) and project2 falling (100, then 50). project1 also starts with a UTF-8 byte order
  // mark and holds values such as 12ab and an Effect_Class of -1. The mark can stand in one
  // literal with the heading because "[" is no hex digit and so ends the last escape.
  const std::string seeds[] = {
      "[main]\r\nopt_slidescount=3\r\nopt_synchpos1=4000\r\nopt_synchpos2=9000\r\nopt_synchpos3=10500\r\n"
      "opt_fx_enable=1\r\nopt_fx_time=2000\r\nopt_fx_eff3=1\r\nopt_repeat=stop\r\n"
      "[Slide1]\r\nslideid=intro\r\nUsePersonal=1\r\nPers_Effect=1\r\nEffect_Class=4\r\nEffect_Type=c\r\n"
      "EffectTime=1000\r\nPers_EndAction=loop\r\n[Slide2]\r\npicture=C:\\pics\\beach.jpg\r\n"
      "[Slide3]\r\nslideid=end\r\nUsePersonal=1\r\nPers_Effect=1\r\nEffect_Class=7\r\nEffect_Type=b\r\n"
      "EffectTime=3000\r\n",
      "\xEF\xBB\xBF[Main]\r\nLvxVersion=5.6\r\nopt_slidescount=2\r\nopt_random=1\r\nProjectFilePath=C:\\a.lvx\r\n"
      "opt_synchpos1=10\r\nopt_synchpos2=10\r\nopt_fx_enable=1\r\nopt_fx_time=5\r\nopt_fx_eff1=12ab\r\n"
      "opt_fx_eff5=H\r\nopt_fx_rollvariants=3\r\nopt_manualshow=1\r\n[FileMap]\r\n;\"Project.lvx\"=\"other\"\r\n"
      "other=Project.lvx\r\n[RotationState]\r\n;\"a.jpg\"=6\r\n[slide1]\r\nUsePersonal=1\r\nPers_Effect=1\r\n"
      "Effect_Class=-1\r\nEffectUseSmoothline=1\r\nEffectSmoothline=300\r\nPers_RunApp=1\r\nRunAppFN=x.exe\r\n"
      "Pers_EndAction=\r\naction=gotoslide(2)\r\nobject B: Button\r\n  action=openwebsite(\"x.org\")\r\nend\r\n",
      "[main]\r\nopt_slidescount=2\r\nopt_synchpos1=100\r\nopt_synchpos2=50\r\n",
      // The window and slide-area keys of the loader and the producer.
      "[main]\r\nopt_slidescount=2\r\nopt_synchpos1=3000\r\nopt_synchpos2=6000\r\nopt_fx_enable=1\r\n"
      "opt_fx_time=1000\r\nopt_fx_eff1=1\r\nMinorVersion=12\r\nopt_scr_ratio=1.6\r\nopt_scr_full=0\r\n"
      "opt_withoutborder=0\r\nopt_scr_caption=Trip\r\nopt_scr_width=1024\r\nopt_scr_height=768\r\n"
      "opt_scr_fullfixedsize=1\r\nopt_customdialogscount=1\r\ncustom_dialog1=about\r\n[Slide1]\r\n[Slide2]\r\n"
      "[dialog_1_]\r\n",
  };
  bool ok = true;
  int n = 0;
  // SaveText must stay left of ok: after a failure it would otherwise be skipped, and with it both
  // the later files and the n++ in its argument.
  for (const std::string& s : seeds) ok = SaveText(dir / ("project" + std::to_string(n++)), s) && ok;
  return ok;
}

// Kept apart from the project seeds, with a directory of its own, so either writer can fail
// without touching the other's files.
bool WriteMusicPlanSeeds(const std::filesystem::path& root) {
  const std::filesystem::path dir = root / "music_plan";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return false;
  // music0 describes its music with flat numbered keys, such as opt_music1 with opt_lengthlist1,
  // and leaves SubMusic2 empty although MusicCount is 2. music1 uses nested object blocks, where
  // each "end" closes the innermost one: after the second TMusicItem, three in a row close the
  // item, the track and the music. The ClipGUID of G stands both in the clip under VideoBoss and
  // in the video of Slide1, so a change to one has to be made to the other.
  const std::string seeds[] = {
      "[main]\r\nopt_slidescount=2\r\nopt_synchpos1=5000\r\nopt_synchpos2=9000\r\nopt_usemusic=1\r\n"
      "opt_music_count=2\r\nopt_music1=a.mp3\r\nopt_lengthlist1=60000\r\nopt_music2=b.wav\r\n"
      "opt_lengthlist2=90000\r\nopt_rndmusic=1\r\n[Slide1]\r\nSound=talk.wav\r\nSoundLength=8000\r\n"
      "UsePersonal=1\r\nMusicAction=2\r\nMusicCount=2\r\nSubMusic1=x.mp3\r\nSubMusicLength1=1000\r\n"
      "SubMusic2=\r\n[Slide2]\r\nSound=@\r\n",
      "[main]\r\nopt_slidescount=2\r\nopt_synchpos1=5000\r\nopt_synchpos2=9000\r\nopt_fx_enable=1\r\n"
      "opt_fx_eff1=A\r\nopt_fx_time=800\r\nobject Music: TMusic\r\nobject : TMusicOptions\r\nIsRepeat=1\r\nend\r\n"
      "object : TMusicTrack\r\nIsRandom=1\r\nobject : TMusicItem\r\nFileName=a\r\nDuration=10000\r\n"
      "Cross=2000\r\nVolumeParams=44100:32768\r\nend\r\nobject : TMusicItem\r\nFileName=b\r\n"
      "Duration=4000\r\nCrossMode=1\r\nPause=500\r\nVolume=50\r\nFadeIn=100\r\nend\r\nend\r\nend\r\n"
      "object : VideoBoss\r\nobject : videoclip\r\nClipGUID=G\r\nFileName=c.avi\r\nDuration=3000\r\n"
      "LoadFromDisk=1\r\nend\r\nend\r\n[Slide1]\r\nobject Music: TMusic\r\nobject SoundComment: TSoundComment\r\n"
      "FileName=t.mp3\r\nDuration=8000\r\nPause=200\r\nend\r\nend\r\nobject : video\r\nClipGUID=G\r\nend\r\n"
      "[Slide2]\r\nPers_Effect=1\r\nEffect_Class=3\r\nEffectTime=700\r\nobject : mainvideo\r\n"
      "FileName=v.avi\r\nDuration=20000\r\nStartLVXTime=100\r\nend\r\n",
  };
  bool ok = true;
  int n = 0;
  // As above, the save comes before ok so that both files are tried.
  for (const std::string& s : seeds) ok = SaveText(dir / ("music" + std::to_string(n++)), s) && ok;
  return ok;
}
