// The file accessor: every file of a show is read by name through it. It asks its file source
// for a stream, lets an open filter replace it and falls back to a second opener when nothing
// was found. Pictures go through one process-wide cache, so that a picture used by several
// slides and generators is decoded once per source while anybody holds it.
//   TOwned<TFileAccessor> files = MakeOwned<TFileAccessor>(MakeRef<TRealFileSource>().Get());
//   TOwned<TStream> s = files->OpenStream(u"Z:\\shows\\a\\Project.lvx");   // null: not found
//   TOwned<TImage> picture = files->LoadImage(u"beach.jpg");   // a placeholder when missing
// Image hooks registered on a source are asked first for every picture (the slide host
// answers the names of generated images there).
#pragma once

#include "ZoDir/Graphics/ovImage.h"
#include "ZoDir/Win32/oxFileStream.h"
#include "ZoDir/Win32/oxThreads2.h"
#include "ZoDir/ovHashLists.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

class TFileSource;
class TImageHandle;

// Asked for a picture: an image (the caller takes it) or null.
using TImageHookProc = TImage* (*)(void* userData, TFileSource* source, const WideString& name);

// One registered image hook; freeing it unregisters it.
class TCallbackHandle : public TCommonObject {
  LVX_CLASS(TCallbackHandle)
public:
  TCallbackHandle(TFileSource* source, TImageHookProc hook, void* userData)
      : Source(source), Hook(hook), UserData(userData) {}
  void Dispose() override;
  TFileSource* Source;
  TImageHookProc Hook;
  void* UserData;
};

// Where an accessor's names lead. Opens run under the source's lock.
class TFileSource : public TCommonRefObject {
  LVX_CLASS(TFileSource)
public:
  TFileSource();
  // Frees the hook handles still registered.
  void Dispose() override;

  // The named file as a stream (the caller owns it), or null.
  TOwned<TStream> OpenFile(const WideString& name) {
    bool exists = false;
    return OpenFileEx(name, exists);
  }
  // The same; exists tells whether the name was there even when no stream could be made (a
  // damaged entry of a packed show).
  virtual TOwned<TStream> OpenFileEx(const WideString& name, bool& exists) = 0;

  TSafeCriticalSection* Lock() const { return FLock.get(); }
  uint32_t SerialNumber() const { return FSerial; }

  // The hooks in registration order (a copy: a hook may register or unregister others).
  std::vector<TCallbackHandle*> Hooks();
  // Handed to the image loaders with each picture; empty by default.
  TLevelFilterMethod LevelFilter;

private:
  friend class TCallbackHandle;
  friend TCallbackHandle* RegisterImageHook(TFileSource* source, TImageHookProc hook, void* userData);
  TOwned<TSafeCriticalSection> FLock;
  uint32_t FSerial;
  std::mutex FHooksLock;
  std::vector<TCallbackHandle*> FHooks;
};

// Files on disk. Only regular files open (a pipe or a device never blocks the reader); open
// failures give null.
class TRealFileSource : public TFileSource {
  LVX_CLASS(TRealFileSource)
public:
  TOwned<TStream> OpenFileEx(const WideString& name, bool& exists) override;
};

// A file stream that reads 0 bytes where a read fails, instead of raising.
class TFileStreamEx : public TFileStream {
  LVX_CLASS(TFileStreamEx)
public:
  using TFileStream::TFileStream;
  int32_t Read(uint8_t* buffer, size_t length, int32_t count, int32_t offset) override;
};

// Opens an existing regular disk file for reading with the given sharing; null for a missing
// file, a folder, a pipe, a device or a failed open. Never raises and never blocks on a pipe.
TOwned<TFileStreamEx> OpenRegularFile(const WideString& name, uint8_t shareMode);

// Called when the source gave no stream: a stream (the caller owns it) or null.
using TStreamOpener = std::function<TOwned<TStream>(const WideString& name)>;
// Called after the source gave a stream; may free it and put another in its place.
using TOpenFilter = void (*)(const WideString& name, TStream*& stream);

class TFileAccessor : public TCommonObject {
  LVX_CLASS(TFileAccessor)
public:
  // Takes a reference on the source (which must not be null).
  explicit TFileAccessor(TFileSource* source);
  void Dispose() override;

  // A new accessor on the same source with the same base folder; the open filter and the
  // fallback opener are not carried over.
  virtual TOwned<TFileAccessor> Clone();

  // The named file (the caller owns the stream), or null.
  TOwned<TStream> OpenStream(const WideString& name);
  // The same with a fallback for this call only, in place of the accessor's own.
  TOwned<TStream> OpenStream(const WideString& name, const TStreamOpener& fallback);
  // A shared picture of the name; a placeholder when it is missing or does not decode. Null
  // only when not even a placeholder could be made.
  TOwned<TImage> LoadImage(const WideString& name);
  // True when the name exists as a file, else when the base folder plus the name's file part
  // does (the name is then replaced by that path).
  bool ResolvePath(WideString& name);
  // The resolved file with read, write and delete sharing; null when it does not resolve or
  // does not open.
  TOwned<TFileStream> OpenDiskFile(const WideString& name);

  TFileSource* Source() const { return FSource.Get(); }

  TStreamOpener FallbackOpener;
  TOpenFilter OpenFilter = nullptr;
  WideString BaseFolder;  // with its trailing "\"

private:
  // The source's stream in a progress window, or null; exists as for OpenFileEx.
  TOwned<TStream> OpenThrough(const WideString& name, const TStreamOpener* fallback, bool& exists);
  TRef<TFileSource> FSource;
};

// The source's stream for the name wrapped in a window that reports progress to the load
// callback; null when the source has none. Runs under the source's lock.
TOwned<TStream> OpenSourceStream(TFileSource* source, const WideString& name, bool& exists);

// One user's picture of a cache entry; holds a reference on the entry.
class TSharedImage : public TImage {
  LVX_CLASS(TSharedImage)
public:
  explicit TSharedImage(TImageHandle* handle);
  void Dispose() override;
  TImage* Clone() override;
  TImageHandle* Handle() const { return FHandle; }

private:
  TImageHandle* FHandle;
};

// The cache entry of one picture of one source.
class TImageHandle : public TCommonRefObject {
  LVX_CLASS(TImageHandle)
public:
  TImageHandle(TKeyItem* bucket, uint32_t serial);
  void Dispose() override;
  TBitmapStore* Store() const { return FStore; }
  bool Decoded() const { return FDecoded; }
  uint32_t SerialNumber() const { return FSerial; }

private:
  friend TOwned<TSharedImage> LoadSharedImage(TFileSource* source, const WideString& name);
  TOwned<TSafeCriticalSection> FLock;
  TKeyItem* FBucket;
  TBitmapStore* FStore = nullptr;
  bool FDecoded = false;
  uint32_t FSerial;
};

// The cached picture of the name from the source (a placeholder when there is none). An
// exception of a hook or a loader reaches the caller; the picture then counts as not decoded.
TOwned<TSharedImage> LoadSharedImage(TFileSource* source, const WideString& name);
// Releases a reference taken on a cache entry (under the cache lock).
void ReleaseImageHandle(TImageHandle* handle);
// Entries alive in the cache.
int32_t LiveImageHandles();

// Placeholder captions.
inline constexpr const char16_t* ImageNotFoundText = u"Image not found:";
inline constexpr const char16_t* ImageLoadErrorText = u"Image load error:";
inline constexpr const char16_t* VideoNotFoundText = u"Video not found:";
inline constexpr const char16_t* VideoLoadErrorText = u"Video load error:";

// Yellow text on blue: the caption, the file name, "Path:" and the folder of the name.
TOwned<TImage> MakePlaceholderImage(const WideString& name, bool loadError, bool video);

TCallbackHandle* RegisterImageHook(TFileSource* source, TImageHookProc hook, void* userData);

// The directory information of one file.
struct TFileInfo {
  WideString Name;
  int32_t ExtPos = 0;  // 1-based position of the last "."; length + 1 without one
  WideString ShortName;
  uint16_t Attributes = 0;
  bool Directory = false;
  int64_t Size = 0;
  int64_t SizeOnDisk = 0;
  SYSTEMTIME Created{};
  SYSTEMTIME LastAccess{};
  SYSTEMTIME LastWritten{};
};
bool GetFileInfo(const WideString& path, TFileInfo& info);

// The process-wide accessor of disk files outside any show.
extern TFileAccessor* DefaultFileAccessor;
// A new accessor on a new disk source with the default accessor's base folder.
TOwned<TFileAccessor> CreateDefaultFileAccessor();
