// The font set: the project's own fontconfig configuration (only the fonts the project installs,
// never the host's), the faces of a family in it, and the alias table from the Windows face
// names the program asks for to those fonts.
#include "Platform/Gdi/GdiTextPrivate.h"

#include "Platform/Win32/Win32Kernel.h"
#include "Platform/Win32/Win32Units.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <dirent.h>
#include <strings.h>
#include <tuple>

namespace GdiTextImpl {

namespace {

// Folders of the Debian packages fonts-liberation2, fonts-noto-core and fonts-dejavu-core, and
// of a CJK font when one is installed. Nothing else is ever looked at.
const char* const kFontFolders[] = {
    "/usr/share/fonts/truetype/liberation2",
    "/usr/share/fonts/truetype/noto",
    "/usr/share/fonts/truetype/dejavu",
    "/usr/share/fonts/opentype/noto",
};

bool IsFontFile(const std::string& name) {
  auto ends = [&](const char* e) {
    const size_t n = std::strlen(e);
    return name.size() > n && strcasecmp(name.c_str() + name.size() - n, e) == 0;
  };
  return ends(".ttf") || ends(".otf") || ends(".ttc");
}

// Built on first use (scanning the files takes a fraction of a second) and destroyed at
// shut-down, after which no face resolves.
std::mutex gConfigLock;
TFontConfig* gConfig = nullptr;
bool gConfigClosed = false;

}  // namespace

const TFontConfig& ProjectFonts() {
  static const TFontConfig kNone;
  std::lock_guard<std::mutex> g(gConfigLock);
  if (gConfig || gConfigClosed) return gConfig ? *gConfig : kNone;
  gConfig = [] {
    auto* c = new TFontConfig;
    c->Config = FcConfigCreate();
    for (const char* folder : kFontFolders) {
      DIR* d = opendir(folder);
      if (!d) continue;
      std::vector<std::string> names;
      while (dirent* e = readdir(d))
        if (IsFontFile(e->d_name)) names.emplace_back(e->d_name);
      closedir(d);
      std::sort(names.begin(), names.end());
      for (auto& n : names) {
        std::string path = std::string(folder) + "/" + n;
        if (FcConfigAppFontAddFile(c->Config, reinterpret_cast<const FcChar8*>(path.c_str())))
          c->Files.push_back(path);
      }
    }
    return c;
  }();
  return *gConfig;
}

namespace {

void CloseProjectFonts() {
  std::lock_guard<std::mutex> g(gConfigLock);
  gConfigClosed = true;
  if (!gConfig) return;
  FcConfigDestroy(gConfig->Config);
  gConfig->Config = nullptr;
  delete gConfig;
  gConfig = nullptr;
  FcFini();
}

TUnitRegistration gFontsUnit(150, "GdiText", nullptr, [] { CloseProjectFonts(); });

}  // namespace

std::string Lower(std::string s) {
  for (auto& ch : s) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

namespace {

// Every face of a family in the project's configuration (exact family name, any case).
std::mutex gFcLock;  // queries of the project's configuration

std::vector<TFaceChoice> FacesOfFamily(const std::string& family) {
  std::vector<TFaceChoice> out;
  if (family.empty()) return out;
  std::lock_guard<std::mutex> fc(gFcLock);
  const auto& fonts = ProjectFonts();
  if (!fonts.Config) return out;
  FcPattern* p = FcPatternCreate();
  FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcObjectSet* os = FcObjectSetBuild(FC_FILE, FC_INDEX, FC_WEIGHT, FC_SLANT, FC_WIDTH, FC_VARIABLE,
                                     nullptr);
  FcFontSet* set = FcFontList(fonts.Config, p, os);
  if (set) {
    for (int i = 0; i < set->nfont; ++i) {
      FcPattern* f = set->fonts[i];
      FcChar8* file = nullptr;
      int index = 0, weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN, width = FC_WIDTH_NORMAL;
      FcBool variable = FcFalse;
      if (FcPatternGetString(f, FC_FILE, 0, &file) != FcResultMatch) continue;
      FcPatternGetInteger(f, FC_INDEX, 0, &index);
      FcPatternGetInteger(f, FC_WEIGHT, 0, &weight);
      FcPatternGetInteger(f, FC_SLANT, 0, &slant);
      FcPatternGetInteger(f, FC_WIDTH, 0, &width);
      FcPatternGetBool(f, FC_VARIABLE, 0, &variable);
      if (width != FC_WIDTH_NORMAL || variable) continue;  // condensed cuts, variation masters
      out.push_back({reinterpret_cast<const char*>(file), index, family, weight, slant});
    }
    FcFontSetDestroy(set);
  }
  FcObjectSetDestroy(os);
  FcPatternDestroy(p);
  std::sort(out.begin(), out.end(), [](const TFaceChoice& a, const TFaceChoice& b) {
    return std::tie(a.File, a.Index) < std::tie(b.File, b.Index);
  });
  return out;
}

bool FamilyExists(const std::string& family) { return !FacesOfFamily(family).empty(); }

// The documented Windows faces and the project fonts standing in for them.
struct TAlias {
  const char* Face;
  const char* Family;
};
const TAlias kAliases[] = {
    {"arial", "Liberation Sans"},
    {"times new roman", "Liberation Serif"},
    {"courier new", "Liberation Mono"},
    {"kartika", "Noto Sans Malayalam"},
    {"vrinda", "Noto Sans Bengali"},
    {"mv boli", "Noto Sans Thaana"},
    {"gautami", "Noto Sans Telugu"},
    {"tunga", "Noto Sans Kannada"},
    {"shruti", "Noto Sans Gujarati"},
    {"raavi", "Noto Sans Gurmukhi"},
    {"estrangelo edessa", "Noto Sans Syriac"},
    {"latha", "Noto Sans Tamil"},
    {"mangal", "Noto Sans Devanagari"},
    {"sylfaen", "DejaVu Sans"},
    {"microsoft sans serif", "DejaVu Sans"},
    {"ms shell dlg", "DejaVu Sans"},
    {"ms shell dlg 2", "DejaVu Sans"},
    {"wingdings", "DejaVu Sans"},
};
const char* const kCjkFamilies[] = {"Noto Sans CJK JP", "Noto Sans Mono CJK JP",
                                    "Noto Serif CJK JP"};

}  // namespace

std::string ResolveFamily(const std::string& face) {
  const std::string key = Lower(face);
  if (key.empty()) return {};
  for (const auto& a : kAliases)
    if (key == a.Face) return a.Family;
  if (key == "ms gothic") {
    for (const char* f : kCjkFamilies)
      if (FamilyExists(f)) return f;
    return {};
  }
  // A face given by its own family name.
  auto faces = FacesOfFamily(face);
  return faces.empty() ? std::string() : face;
}

// Face names resolve once: the alias table and the configuration never change in a run.
std::vector<TFaceChoice> ResolvedFaces(const std::string& face) {
  static std::mutex lock;
  static auto* cache = new std::unordered_map<std::string, std::vector<TFaceChoice>>;
  const std::string key = Lower(face);
  {
    std::lock_guard<std::mutex> g(lock);
    auto it = cache->find(key);
    if (it != cache->end()) return it->second;
  }
  std::vector<TFaceChoice> faces = FacesOfFamily(ResolveFamily(face));
  std::lock_guard<std::mutex> g(lock);
  return cache->emplace(key, std::move(faces)).first->second;
}

}  // namespace GdiTextImpl

std::string GdiResolveFamily(const std::u16string& faceName) {
  return GdiTextImpl::ResolveFamily(Utf16ToUtf8(faceName));
}

std::vector<std::string> GdiProjectFontFiles() { return GdiTextImpl::ProjectFonts().Files; }
