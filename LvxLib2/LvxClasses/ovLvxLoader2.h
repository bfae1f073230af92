// The show locator: opens a show, packed in an executable or as a project file beside its
// pictures, and keeps what every later step needs of it: the file accessor, the project
// document "Project.lvx", its version text and, made on first use, the show source. Both kinds
// of show are read through file sources that apply the project's [FileMap] (a name redirected
// to another file) and [RotationState] (a picture turned by the loaders).
//   WideString error;
//   TOwned<TLvxShowLocator> show = OpenShowFromExecutable(u"Z:\\shows\\demo.exe", error);
//   if (!show) report(error);            // the reader's text, or empty
//   TLvxSource* options = show->GetSource();
#pragma once

#include "LvxLib2/LvxClasses/ovLvxSource2.h"
#include "LvxLib2/LvxClasses/ovLvxUnpack.h"
#include "LvxLib2/LvxViewer/ovLvxFileAccessor2.h"
#include "ZoDir/ovHashLists.h"
#include "ZoDir/ovIniFile.h"

#include <mutex>

inline constexpr const char16_t* ExecutableOpenErrorText = u"Executable SlideShow Open Error";

// One target of a [FileMap] name.
class TMappingStr : public TCommonObject {
  LVX_CLASS(TMappingStr)
public:
  explicit TMappingStr(const WideString& text) : Text(text) {}
  WideString Text;
};

// Disk files, with the project's two remapping sections applied.
class TMappedFileSource : public TFileSource {
  LVX_CLASS(TMappedFileSource)
public:
  void Dispose() override;
  // A mapped name opens its first target (which may be mapped again; a chain that comes back
  // to a name on it opens nothing); any other name opens as a disk file.
  TOwned<TStream> OpenFileEx(const WideString& name, bool& exists) override;

  void ReadFileMap(TIniStorage* document);
  void ReadRotationState(TIniStorage* document);
  // The level filter for a picture, with width and height swapped for the quarter turns.
  TLevelFilter GetLevelFilter(TImageParams& params);

  // The first target of the name, or false.
  bool MappedTarget(const WideString& name, WideString& target);
  // The orientation code of the name, 0 without one.
  int32_t RotationCode(const WideString& name);

protected:
  // The name itself, without mapping.
  virtual TOwned<TStream> OpenUnmapped(const WideString& name, bool& exists);

private:
  std::recursive_mutex FMapsLock;
  TOwned<THashList> FFileMap;
  TOwned<THashList> FRotationMap;
};

// The entries of a packed show, with the same remapping.
class TPackedFileSource : public TMappedFileSource {
  LVX_CLASS(TPackedFileSource)
public:
  TPackedFileSource(TLvxUnpack* reader, bool ownsReader) : FReader(reader), FOwnsReader(ownsReader) {}
  void Dispose() override;
  TLvxUnpack* Reader() const { return FReader; }

protected:
  // The entry's stream; a damaged entry is logged and gives none (exists is still set).
  TOwned<TStream> OpenUnmapped(const WideString& name, bool& exists) override;

private:
  TLvxUnpack* FReader;
  bool FOwnsReader;
};

// Parses "[;]source=target" (quotes protect "=", then trimmed and unquoted); false when the
// line maps nothing.
bool ParseFileMapLine(const WideString& line, WideString& source, WideString& target);
// Parses ';"name"=code'; false unless the code is 1, 3, 6 or 8 and the name not empty.
bool ParseRotationLine(const WideString& line, WideString& name, int32_t& code);

class TLvxShowLocator : public TCommonObject {
  LVX_CLASS(TLvxShowLocator)
public:
  // Opens and parses the project through the accessor (which must not be null) and reads the
  // remapping sections into a mapped source.
  TLvxShowLocator(TFileAccessor* accessor, const WideString& projectName, bool ownsAccessor);
  void Dispose() override;

  // Made on first use from the accessor and the document (owning neither). Raises what the
  // source's construction raises.
  TLvxSource* GetSource();

  TFileAccessor* Accessor() const { return FAccessor; }
  TIniFile* Project() const { return FProject.get(); }
  const WideString& ProjectName() const { return FProjectName; }
  const WideString& Version() const { return FVersion; }

private:
  TFileAccessor* FAccessor;
  bool FOwnsAccessor;
  TOwned<TIniFile> FProject;
  WideString FProjectName;
  WideString FVersion;
  TOwned<TLvxSource> FSource;
};

// The parsed document of the stream, or null when it does not parse.
TOwned<TIniFile> LoadProjectIni(TStream* stream);

// The show packed in the executable (or the remembered project file that replaces it); null
// with the reader's error text, or with ExecutableOpenErrorText when the project does not read.
TOwned<TLvxShowLocator> OpenShowFromExecutable(const WideString& path, WideString& errorText);
// The project file's show, with its source made; null when the project does not read or its
// options are damaged.
TOwned<TLvxShowLocator> OpenShowFromProjectFile(const WideString& path);
TOwned<TFileAccessor> CreatePackedAccessor(const WideString& path, WideString& errorText);
TOwned<TFileAccessor> CreateMappedAccessor();
// With "-startup" among the raw command-line tokens: the start-up window's rewrite becomes
// the accessor's open filter for the project name.
void InstallStartupHook(TFileAccessor* accessor, const WideString& projectName);

// The remembered replacement of an executable by the project file opened for it.
void SetShowReplacement(const WideString& executable, const WideString& project);
void GetShowReplacement(WideString& executable, WideString& project);

// The process-wide current show (freed at shut-down); setting frees the previous one.
TLvxShowLocator* CurrentShowLocator();
void SetCurrentShowLocator(TOwned<TLvxShowLocator> locator);
