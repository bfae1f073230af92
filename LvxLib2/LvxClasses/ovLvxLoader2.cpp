/*
 * Opens a slide show from a packed executable or a project file and hands it out as a locator. An
 * accessor is built around a mapped source, the locator parses the project through it, and the
 * [FileMap] and [RotationState] lines found there go back into that same source, so later opens
 * are redirected and pictures get a turning filter. The packed source changes where a finally
 * resolved name is opened: in the container instead of on disk. A startup filter has to be
 * installed before the locator is made, because the locator's constructor already reads the
 * project.
 */
#include "LvxLib2/LvxClasses/ovLvxLoader2.h"

#include "LvxLib2/Win32/oxLoadCallBack.h"
#include "Platform/Win32/Win32Kernel.h"
#include "ZoDir/Graphics/SysImage.h"
#include "ZoDir/Win32/oxCommandLine.h"
#include "ZoDir/Win32/oxFileUtils.h"
#include "ZoDir/Win32/oxStringUtils.h"
#include "ZoDir/Win32/oxSysUtils.h"
#include "ZoDir/Win32/oxUnits.h"
#include "ZoDir/ovLog.h"
#include "ZoDir/ovStreamUtils.h"

#include <mutex>
#include <vector>

namespace {

constexpr int32_t MapBuckets = 251;

// The two strings form one pair, written and read together under the lock, so a reader can't get
// the executable of one replacement with the project of another. An empty project means that no
// replacement is set.
std::mutex gReplaceLock;
WideString gReplaceExecutable, gReplaceProject;
TLvxShowLocator* gCurrentLocator = nullptr;

TUnitRegistration gOvLvxLoader2Unit(3070, "ovLvxLoader2", nullptr, [] {
  FreeAndNil(gCurrentLocator);
  SetShowReplacement(WideString(), WideString());
});

// Compares the spelling without regard to case, nothing more: a relative and a full path to the
// same file count as different.
bool SamePathText(const WideString& a, const WideString& b) { return LowerCase(a) == LowerCase(b); }

// Trimmed of blanks, then without one pair of enclosing double quotes.
WideString TrimUnquote(const WideString& text) {
  WideString t = Trim(text);
  if (t.size() >= 2 && t.front() == u'"' && t.back() == u'"') t = t.substr(1, t.size() - 2);
  return t;
}

// The rotation code of a name.
class TRotationCode : public TCommonObject {
  LVX_CLASS(TRotationCode)
public:
  explicit TRotationCode(int32_t code) : Code(code) {}
  int32_t Code;
};

// Calls f for every line of the sections of that name, in document order.
template <class F>
void ForEachLine(TIniStorage* document, const WideString& name, F f) {
  // FindSection gives the newest section of that name, so the walk goes back to the oldest and
  // then forward. The callers depend on this order: the first [FileMap] target of a name wins, but
  // the last [RotationState] line does.
  TIniSection* newest = document ? document->FindSection(name) : nullptr;
  if (!newest) return;
  for (TIniSection* s = newest->Oldest(); s; s = s->Newer())
    for (TCommonIniItem* item = s->GetFirst(); item; item = s->GetNext(item)) f(item);
}

void PackedProgress(void* data, TStream*) { LoadCallback(static_cast<TCommonObject*>(data)); }

}  // namespace

// ---- line parsers ----------------------------------------------------------------------------

bool ParseFileMapLine(const WideString& line, WideString& source, WideString& target) {
  // In ;"a=b.jpg"=c.jpg the semicolon is skipped, the quotes at 1 and 9 hide the "=" at 3, and the
  // split falls at 10, which gives a=b.jpg and c.jpg.
  size_t start = !line.empty() && line[0] == u';' ? 1 : 0;
  bool quoted = false;
  size_t eq = WideString::npos;
  for (size_t i = start; i < line.size(); i++) {
    if (line[i] == u'"') quoted = !quoted;
    else if (line[i] == u'=' && !quoted) {
      eq = i;
      break;
    }
  }
  if (eq == WideString::npos || eq + 1 == line.size()) return false;
  source = TrimUnquote(line.substr(start, eq - start));
  target = TrimUnquote(line.substr(eq + 1));
  return !source.empty() && !target.empty();
}

// Strict form, nothing is trimmed: ;"a.jpg"=6 leaves a.jpg"=6 after two characters, the closing
// pair is found at 5, and the rest must be digits. The name may already be overwritten when the
// result is false; the code is written on success alone.
bool ParseRotationLine(const WideString& line, WideString& name, int32_t& code) {
  if (line.size() < 2 || line[0] != u';' || line[1] != u'"') return false;
  const WideString rest = line.substr(2);
  const size_t pair = rest.find(u"\"=");
  if (pair == WideString::npos) return false;
  name = rest.substr(0, pair);
  const WideString digits = rest.substr(pair + 2);
  if (digits.empty()) return false;
  for (char16_t c : digits)
    if (c < u'0' || c > u'9') return false;
  int32_t value;
  // Signs and blanks are ruled out by now, so a failure here means a number too large for 32 bits.
  if (TryStrToInt(digits, value) != 0) return false;
  if (value != 1 && value != 3 && value != 6 && value != 8) return false;
  if (UpperCase(name).empty()) return false;
  code = value;
  return true;
}

// ---- mapped source ---------------------------------------------------------------------------

void TMappedFileSource::Dispose() {
  if (FFileMap) FFileMap->Clear(true);
  if (FRotationMap) FRotationMap->Clear(true);
  FFileMap.reset();
  FRotationMap.reset();
  TFileSource::Dispose();
}

// Fills the map without taking FMapsLock, so it has to be finished before other threads look names
// up. The same holds for ReadRotationState.
void TMappedFileSource::ReadFileMap(TIniStorage* document) {
  ForEachLine(document, u"FileMap", [this](TCommonIniItem* item) {
    auto* line = dynamic_cast<TIniTextLine*>(item);
    if (!line) return;  // blank lines
    WideString source, target;
    if (!ParseFileMapLine(line->Text(), source, target)) return;
    if (!FFileMap) FFileMap = MakeOwned<THashList>(MapBuckets);
    // Keys are upper case, which makes lookups ignore case. A repeated source name gathers its
    // targets under one key, and MappedTarget takes the first.
    FFileMap->FindOrAdd(UpperCase(source))->Add(new TMappingStr(target));
  });
}

void TMappedFileSource::ReadRotationState(TIniStorage* document) {
  ForEachLine(document, u"RotationState", [this](TCommonIniItem* item) {
    auto* line = dynamic_cast<TIniComment*>(item);
    if (!line) return;
    WideString name;
    int32_t code = 0;
    if (!ParseRotationLine(line->Text(), name, code)) return;
    if (!FRotationMap) FRotationMap = MakeOwned<THashList>(MapBuckets);
    TKeyItem* key = FRotationMap->FindOrAdd(UpperCase(name));
    // Emptied first, so a later line for the same picture replaces the earlier code.
    key->Clear();
    key->Add(new TRotationCode(code));
  });
  // Without a valid rotation line no filter is set by this source, and loading a picture needs no
  // lookup.
  if (FRotationMap) {
    LevelFilter = [this](void*, TImageParams& params) { return GetLevelFilter(params); };
  }
}

int32_t TMappedFileSource::RotationCode(const WideString& name) {
  if (!FRotationMap) return 0;
  // The maps are read-only after construction; lookups write the hash list's cache, so they
  // run one at a time.
  std::lock_guard<std::recursive_mutex> guard(FMapsLock);
  TKeyItem* key = FRotationMap->Find(UpperCase(name));
  return key && key->Count() > 0 ? key->At<TRotationCode>(0)->Code : 0;
}

// A quarter turn exchanges the sides, so a 640 x 480 picture with code 6 is announced as 480 x 640
// before its rows pass the hook. Code 1 and an unlisted name give no filter.
TLevelFilter TMappedFileSource::GetLevelFilter(TImageParams& params) {
  switch (RotationCode(params.Name)) {
    case 3: return Rotate180Hook;
    case 6: std::swap(params.Width, params.Height); return Rotate90CWHook;
    case 8: std::swap(params.Width, params.Height); return Rotate90CCWHook;
    default: return nullptr;
  }
}

bool TMappedFileSource::MappedTarget(const WideString& name, WideString& target) {
  if (!FFileMap) return false;
  std::lock_guard<std::recursive_mutex> guard(FMapsLock);
  TKeyItem* key = FFileMap->Find(UpperCase(name));
  if (!key || key->Count() == 0) return false;
  target = key->At<TMappingStr>(0)->Text;
  return true;
}

// With a to b and b to c, opening a ends at c. With a to b and b to a, the chain holds A and B
// when a turns up again, and the result is null with exists false; without that check the loop
// would not end.
TOwned<TStream> TMappedFileSource::OpenFileEx(const WideString& name, bool& exists) {
  exists = false;
  std::vector<WideString> chain;
  WideString current = name, target;
  while (MappedTarget(current, target)) {
    chain.push_back(UpperCase(current));
    for (const WideString& seen : chain)
      if (seen == UpperCase(target)) return nullptr;  // the chain comes back to itself
    current = target;
  }
  // Virtual: in a packed show the resolved name is looked up among the container's entries, not on
  // disk.
  return OpenUnmapped(current, exists);
}

TOwned<TStream> TMappedFileSource::OpenUnmapped(const WideString& name, bool& exists) {
  TOwned<TStream> stream = OpenRegularFile(name, uint8_t(FILE_SHARE_READ));
  exists = stream != nullptr;
  return stream;
}

// ---- packed source ---------------------------------------------------------------------------

void TPackedFileSource::Dispose() {
  if (FOwnsReader) FreeObject(FReader);
  // Cleared even when the reader is not owned; OpenUnmapped then treats each name as missing.
  FReader = nullptr;
  TMappedFileSource::Dispose();
}

TOwned<TStream> TPackedFileSource::OpenUnmapped(const WideString& name, bool& exists) {
  exists = false;
  int64_t offset = 0, size = 0;
  uint8_t method = 0;
  if (!FReader || !FReader->FindEntry(name, offset, method, size)) return nullptr;
  // Set before the entry is opened, so a caller can tell a damaged entry (null, exists true) from
  // a missing one (null, exists false).
  exists = true;
  TOwned<TStream> stream;
  try {
    TOwned<TFileStream> file = FReader->OpenContainerFile();
    if (!file) return nullptr;
    stream = OpenPackedStream(file.release(), method, true, FReader->KeyText(), size, offset);
  } catch (const EAbort&) {
    // Caught ahead of the general handler, so an abort reaches the caller instead of being logged
    // as a damaged entry.
    throw;
  } catch (const Exception& e) {
    // A damaged entry is a file that does not load, never an error of the caller.
    GetLog()->Add(u"Show entry \"" + name + u"\" not readable: " + Utf8ToUtf16(e.Message));
    return nullptr;
  }
  if (!stream) return nullptr;
  // Progress is reported by a partial stream. A stored entry is one itself, an encrypted entry may
  // have one inside, and any other stream is wrapped in one below.
  TPartialStream* window = dynamic_cast<TPartialStream*>(stream.get());
  if (auto* crypt = dynamic_cast<TCryptStream*>(stream.get())) window = dynamic_cast<TPartialStream*>(crypt->Inner());
  if (!window && !dynamic_cast<TCryptStream*>(stream.get())) {
    // An inflated entry: a window of its whole size that owns it.
    const int64_t whole = stream->GetSize();
    // The window is built while stream still owns the object and ownership is given up afterwards,
    // so a failed construction leaks nothing.
    auto w = MakeOwned<TPartialStream>(stream.get(), 0, whole, true);
    stream.release();
    window = w.get();
    stream = std::move(w);
  }
  // The window keeps a raw pointer to this source for the callback, so the source has to stay
  // alive while the stream is being read.
  if (window) window->SetProgress(32768, &PackedProgress, this);
  return stream;
}

// ---- locator ---------------------------------------------------------------------------------

TOwned<TIniFile> LoadProjectIni(TStream* stream) {
  if (!stream) return nullptr;
  auto document = MakeOwned<TIniFile>();
  try {
    if (!document->LoadFromStream(stream)) return nullptr;
  } catch (const Exception&) {
    return nullptr;
  }
  return document;
}

TLvxShowLocator::TLvxShowLocator(TFileAccessor* accessor, const WideString& projectName, bool ownsAccessor)
    : FAccessor(accessor), FOwnsAccessor(ownsAccessor), FProjectName(projectName) {
  LVX_ASSERT(accessor != nullptr, "Accessor is not assigned");
  {
    // The project is opened before its own sections are read, so its [FileMap] can't redirect the
    // project name itself. The block closes the stream before the document is used.
    TOwned<TStream> stream = accessor->OpenStream(projectName);
    FProject = LoadProjectIni(stream.get());
  }
  if (!FProject) return;
  FVersion = FProject->ReadString(u"Main", u"LvxVersion", u"");
  if (auto* mapped = dynamic_cast<TMappedFileSource*>(accessor->Source())) {
    mapped->ReadFileMap(FProject.get());
    mapped->ReadRotationState(FProject.get());
  }
}

void TLvxShowLocator::Dispose() {
  // The show source borrows both the document and the accessor, so it goes first.
  FSource.reset();
  FProject.reset();
  if (FOwnsAccessor) FreeObject(FAccessor);
  FAccessor = nullptr;
  TCommonObject::Dispose();
}

TLvxSource* TLvxShowLocator::GetSource() {
  // Null without a project. When the construction raises, FSource stays empty and the next call
  // tries again.
  if (!FSource && FProject) FSource = MakeOwned<TLvxSource>(FAccessor, false, FProject.get());
  return FSource.get();
}

TOwned<TFileAccessor> CreatePackedAccessor(const WideString& path, WideString& errorText) {
  auto reader = MakeOwned<TLvxUnpack>(path);
  if (!reader->IsOpen()) {
    errorText = reader->ErrorText();
    return nullptr;
  }
  TRef<TFileSource> source = TRef<TFileSource>::Adopt(new TPackedFileSource(reader.release(), true));
  source->AfterConstruction();
  errorText.clear();
  return MakeOwned<TFileAccessor>(source.Get());
}

TOwned<TFileAccessor> CreateMappedAccessor() {
  TRef<TMappedFileSource> source = MakeRef<TMappedFileSource>();
  return MakeOwned<TFileAccessor>(source.Get());
}

void InstallStartupHook(TFileAccessor* accessor, const WideString& projectName) {
  if (!CommandLineTokens) return;
  for (int32_t i = 0; i < CommandLineTokens->Count(); i++) {
    // Exact, case-sensitive match. The name is stored before the filter is set, so the rewrite has
    // it at the first open.
    if (CommandLineTokens->Get(i) == u"-startup") {
      SetStartupProjectName(projectName);
      accessor->OpenFilter = &RewriteStartupProject;
      return;
    }
  }
}

TOwned<TLvxShowLocator> OpenShowFromProjectFile(const WideString& path) {
  TOwned<TFileAccessor> accessor = CreateMappedAccessor();
  InstallStartupHook(accessor.get(), path);
  // Ownership moves into the locator on the next line; this plain pointer stays valid as long as
  // the locator lives.
  TFileAccessor* files = accessor.get();
  auto locator = MakeOwned<TLvxShowLocator>(accessor.release(), path, true);
  if (!locator->Project()) return nullptr;
  try {
    // GetSource is called here on purpose: damaged options raise now, inside the handler, and not
    // at the caller's first use.
    const WideString exe = locator->GetSource()->Main()->ReadString(u"opt_exefn", u"");
    // Without an executable the pictures lie beside the project file.
    files->BaseFolder = ExtractFileDir(exe.empty() ? path : exe, true);
  } catch (const Exception& e) {
    // Damaged options ("Slide-show File Damaged") or decreasing slide ends ("Incorrect time"):
    // the show does not open.
    GetLog()->Add(u"Project not opened: " + Utf8ToUtf16(e.Message));
    return nullptr;
  }
  return locator;
}

TOwned<TLvxShowLocator> OpenShowFromExecutable(const WideString& path, WideString& errorText) {
  WideString exe, project;
  GetShowReplacement(exe, project);
  // A remembered project file takes the place of the packed one. This route does not write
  // errorText.
  if (!project.empty() && SamePathText(exe, path)) return OpenShowFromProjectFile(project);
  TOwned<TFileAccessor> accessor = CreatePackedAccessor(path, errorText);
  if (!accessor) return nullptr;
  accessor->BaseFolder = ExtractFileDir(path, true);
  InstallStartupHook(accessor.get(), u"Project.lvx");
  // The show source is not made here, so damaged options raise at the caller's first GetSource.
  auto locator = MakeOwned<TLvxShowLocator>(accessor.release(), u"Project.lvx", true);
  if (!locator->Project()) {
    errorText = ExecutableOpenErrorText;
    return nullptr;
  }
  return locator;
}

void SetShowReplacement(const WideString& executable, const WideString& project) {
  std::lock_guard<std::mutex> guard(gReplaceLock);
  gReplaceExecutable = executable;
  gReplaceProject = project;
}

void GetShowReplacement(WideString& executable, WideString& project) {
  std::lock_guard<std::mutex> guard(gReplaceLock);
  executable = gReplaceExecutable;
  project = gReplaceProject;
}

TLvxShowLocator* CurrentShowLocator() { return gCurrentLocator; }

void SetCurrentShowLocator(TOwned<TLvxShowLocator> locator) {
  TLvxShowLocator* previous = gCurrentLocator;
  // Cleared before the old locator is freed, so code running during its disposal finds no current
  // show instead of a half-freed one.
  gCurrentLocator = nullptr;
  try {
    // A failure while freeing is swallowed, so the new locator is installed in any case.
    FreeObject(previous);
  } catch (...) {
  }
  gCurrentLocator = locator.release();
}
