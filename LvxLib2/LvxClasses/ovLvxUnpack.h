// The reader of packed shows. TLvxUnpack finds the container at the end of a file, reads its
// structure block and tells where each entry lies; every entry stream opens the file again.
//   TOwned<TLvxUnpack> show = MakeOwned<TLvxUnpack>(u"Z:\\shows\\demo.exe");
//   if (!show->IsOpen()) report(show->ErrorText());   // empty: the file holds no show
//   TLvxEntry entry;
//   if (show->FindEntry(u"Project.lvx", entry))
//     TOwned<TStream> s = OpenPackedStream(show->OpenContainerFile(), entry, show->KeyText());
// A show whose numbers put its structure block or any entry outside the container, or whose
// structure block does not inflate, is not opened: "Slide-show File Damaged".
#pragma once

#include "LvxLib2/LvxClasses/ovLvxContainer.h"
#include "ZoDir/Win32/oxFileStream.h"
#include "ZoDir/ovIniFile.h"

inline constexpr const char16_t* ShowFileNotFoundText = u"Slideshow File not Found";

// The parsed structure block, shared by the reader and whoever keeps it.
class TUnpackStruc : public TCommonRefObject {
  LVX_CLASS(TUnpackStruc)
public:
  explicit TUnpackStruc(TOwned<TIniFile> document) : FDocument(std::move(document)) {}
  void Dispose() override;
  // The section of an entry name (encoded first); null when absent.
  TIniSection* FindEntrySection(const WideString& name);
  TIniFile* Document() const { return FDocument.get(); }

private:
  TOwned<TIniFile> FDocument;
};

class TLvxUnpack : public TCommonObject {
  LVX_CLASS(TLvxUnpack)
public:
  // Opens the file and reads the container; never raises for a missing or damaged file.
  explicit TLvxUnpack(const WideString& path);
  void Dispose() override;

  bool IsOpen() const { return FFile != nullptr; }
  // True, with the entry's place (relocated), size and storage method, when it exists.
  bool FindEntry(const WideString& name, TLvxEntry& entry);
  bool FindEntry(const WideString& name, int64_t& offset, uint8_t& method, int64_t& size);
  // A new read-only stream on the file for one entry; null when not open or when it fails.
  TOwned<TFileStream> OpenContainerFile();
  // Releases the structure and the file; the reader is then not open.
  void Close();

  const WideString& Path() const { return FPath; }
  const WideString& Version() const { return FVersion; }
  // Empty unless opening failed with a reason.
  const WideString& ErrorText() const { return FErrorText; }
  const AnsiString& KeyText() const { return FKeyText; }
  TUnpackStruc* Structure() const { return FStructure.Get(); }
  int64_t ContainerStart() const { return FStart; }
  int64_t ContainerEnd() const { return FEnd; }
  int64_t Shift() const { return FShift; }

private:
  void ReadStructure();
  void Damaged();
  // False when an entry section's numbers are damaged.
  bool EntriesInsideContainer();

  TOwned<TFileStream> FFile;
  int64_t FStart = 0;
  int64_t FEnd = 0;
  int64_t FShift = 0;
  TRef<TUnpackStruc> FStructure;
  WideString FPath;
  WideString FVersion;
  WideString FErrorText;
  AnsiString FKeyText;
};

// True, with the show's version text, when the file holds a readable show; never raises.
bool IsPackedShowFile(const WideString& path, WideString& version);

// The project name the start-up window rewrites (remembered when the start-up hook is
// installed); empty: nothing is rewritten.
void SetStartupProjectName(const WideString& name);
WideString StartupProjectName();

// The open filter of the start-up window: when the name is the remembered project name and
// the project holds "dialog_startup", "main" and "FileMap", the stream is freed and replaced
// by a new memory stream (at 0) holding the one-slide start-up project. Otherwise the stream
// stays, rewound to its start when it was read.
void RewriteStartupProject(const WideString& name, TStream*& stream);
