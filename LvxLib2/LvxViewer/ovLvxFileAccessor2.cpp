/*
 * Opens files by name as streams that report progress, and shares decoded pictures across the
 * process. An accessor asks its source through OpenSourceStream, then its filter, then a fallback.
 * LoadSharedImage finds or adds the entry under the cache lock and decodes under the entry's own
 * lock: hooks first, then the source's stream, then a placeholder. The entry lives as long as
 * pictures hold references on it and unlinks itself when the last one goes. The unit registration
 * at the end creates the cache and its lock, which must exist before a picture is loaded or
 * released.
 */
#include "LvxLib2/LvxViewer/ovLvxFileAccessor2.h"

#include "LvxLib2/Win32/oxLoadCallBack.h"
#include "ZoDir/Graphics/SysImage.h"
#include "ZoDir/VectorGraphics/ovTextProducer2.h"
#include "ZoDir/Win32/oxFileUtils.h"
#include "ZoDir/Win32/oxStringUtils.h"
#include "ZoDir/Win32/oxUnits.h"
#include "ZoDir/ovHashLists.h"
#include "ZoDir/ovStreamUtils.h"

#include <algorithm>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

TFileAccessor* DefaultFileAccessor = nullptr;

namespace {

// The image cache: upper-cased name -> the handles of that name, one per source.
constexpr int32_t ImageCacheBuckets = 9997;
THashList* gCache = nullptr;
TSafeCriticalSection* gCacheLock = nullptr;
// Goes up when an entry joins its bucket and down when it leaves; the shut-down step reads it to
// decide whether the cache may go.
std::atomic<int32_t> gLiveHandles{0};
// Tells sources apart in the cache without keeping a pointer to them: the first source gets 0, the
// next 1.
std::atomic<uint32_t> gNextSerial{0};

struct TCacheLock {
  TCacheLock() { gCacheLock->Enter(); }
  ~TCacheLock() { gCacheLock->Leave(); }
};

struct TLockGuard {
  explicit TLockGuard(TSafeCriticalSection* lock) : Lock(lock) { Lock->Enter(); }
  ~TLockGuard() { Lock->Leave(); }
  TSafeCriticalSection* Lock;
};

void StreamProgress(void* data, TStream*) { LoadCallback(static_cast<TCommonObject*>(data)); }

// A window (or the cipher filter over one) that reports its progress already.
bool ReportsProgress(TStream* stream) {
  // Looks through one cipher filter only, then asks the window itself; a stream that is no window
  // counts as not reporting.
  if (auto* crypt = dynamic_cast<TCryptStream*>(stream)) stream = crypt->Inner();
  auto* window = dynamic_cast<TPartialStream*>(stream);
  return window && window->ProgressCallback();
}

}  // namespace

// ---- sources ---------------------------------------------------------------------------------

void TCallbackHandle::Dispose() {
  // The source is null when the source itself is freeing this handle; the list is then already
  // emptied and must not be touched.
  if (Source) {
    std::lock_guard<std::mutex> guard(Source->FHooksLock);
    auto& hooks = Source->FHooks;
    hooks.erase(std::remove(hooks.begin(), hooks.end(), this), hooks.end());
    Source = nullptr;
  }
  TCommonObject::Dispose();
}

TFileSource::TFileSource() : FLock(MakeOwned<TSafeCriticalSection>()), FSerial(gNextSerial.fetch_add(1)) {}

void TFileSource::Dispose() {
  std::vector<TCallbackHandle*> hooks;
  {
    std::lock_guard<std::mutex> guard(FHooksLock);
    // The list is taken out under the lock and the handles are freed outside it. With their source
    // cleared they skip unregistering, which would otherwise lock a mutex of a source on its way
    // out.
    hooks.swap(FHooks);
  }
  for (TCallbackHandle* h : hooks) {
    h->Source = nullptr;
    FreeObject(h);
  }
  FLock.reset();
  TCommonRefObject::Dispose();
}

std::vector<TCallbackHandle*> TFileSource::Hooks() {
  std::lock_guard<std::mutex> guard(FHooksLock);
  return FHooks;
}

TCallbackHandle* RegisterImageHook(TFileSource* source, TImageHookProc hook, void* userData) {
  // The caller gets a bare pointer. Freeing it unregisters the hook; a handle still registered
  // when the source goes is freed there, and the caller must not use it afterwards.
  auto* handle = new TCallbackHandle(source, hook, userData);
  std::lock_guard<std::mutex> guard(source->FHooksLock);
  source->FHooks.push_back(handle);
  return handle;
}

int32_t TFileStreamEx::Read(uint8_t* buffer, size_t length, int32_t count, int32_t offset) {
  try {
    return TFileStream::Read(buffer, length, count, offset);
  } catch (const EStreamError&) {
    // Only stream errors become 0 bytes; other exceptions go on to the caller.
    return 0;
  }
}

TOwned<TFileStreamEx> OpenRegularFile(const WideString& name, uint8_t shareMode) {
  if (name.empty()) return nullptr;
  // A pipe without a writer would block an ordinary open, and a device may never end: the
  // name is looked at without blocking first, and only a regular file is opened.
  std::string posix;
  if (ProgramToPosixPath(AddLongPathPrefix(name), posix)) {
    int fd;
    // O_NONBLOCK makes the open of a pipe without a writer return at once, and O_NOCTTY keeps a
    // terminal from becoming the controlling one. A signal may interrupt the call, so EINTR
    // repeats it.
    do fd = open(posix.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
      struct stat st;
      const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
      // This descriptor serves the type check alone; the stream below opens the name itself.
      close(fd);
      if (!regular) return nullptr;
    } else if (errno != ENOENT && errno != ENOTDIR) {
      return nullptr;
    } else {
      // The exact name is missing; the gate finds it in another letter case. That file must
      // be a regular one as well.
      const DWORD attributes = FileAPI->GetFileAttributes(name);
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return nullptr;
    }
  }
  try {
    return MakeOwned<TFileStreamEx>(name, GENERIC_READ, shareMode, uint8_t(OPEN_EXISTING));
  } catch (const Exception&) {
    return nullptr;
  }
}

TOwned<TStream> TRealFileSource::OpenFileEx(const WideString& name, bool& exists) {
  TOwned<TStream> stream = OpenRegularFile(name, uint8_t(FILE_SHARE_READ));
  // On disk, a file that exists but cannot be opened also counts as not there, so its picture gets
  // the "not found" caption rather than "load error".
  exists = stream != nullptr;
  return stream;
}

// ---- accessor --------------------------------------------------------------------------------

TFileAccessor::TFileAccessor(TFileSource* source) {
  LVX_ASSERT(source != nullptr, "Source is not assigned");
  FSource = TRef<TFileSource>::Share(source);
}

void TFileAccessor::Dispose() {
  FSource.Reset();
  TCommonObject::Dispose();
}

TOwned<TFileAccessor> TFileAccessor::Clone() {
  auto copy = MakeOwned<TFileAccessor>(FSource.Get());
  copy->BaseFolder = BaseFolder;
  return copy;
}

TOwned<TStream> OpenSourceStream(TFileSource* source, const WideString& name, bool& exists) {
  exists = false;
  TOwned<TStream> stream;
  {
    // The lock covers the open alone; later reads of the stream run without it.
    TLockGuard guard(source->Lock());
    stream = source->OpenFileEx(name, exists);
  }
  if (!stream) return nullptr;
  exists = true;
  const int64_t size = stream->GetSize();
  if (size < 0) return stream;  // no window over a stream of unknown size
  auto window = MakeOwned<TPartialStream>(stream.get(), 0, size, true);
  // A show entry's own window already reports every piece of it; a second report of the same
  // bytes would only halve the pieces.
  const bool reporting = ReportsProgress(stream.get());
  // The window was made as the stream's owner, so this owner lets go; otherwise the stream would
  // be freed twice.
  stream.release();
  // The source goes along as a bare pointer without a reference, so it has to outlive the returned
  // stream.
  if (!reporting) window->SetProgress(32768, &StreamProgress, source);
  return window;
}

TOwned<TStream> TFileAccessor::OpenThrough(const WideString& name, const TStreamOpener* fallback, bool& exists) {
  TOwned<TStream> stream = OpenSourceStream(FSource.Get(), name, exists);
  if (stream && OpenFilter) {
    // The filter gets a released pointer because it may free the stream and store another. If it
    // leaves null, the fallback is asked next; a stream from the fallback is not filtered.
    TStream* s = stream.release();
    OpenFilter(name, s);
    stream.reset(s);
  }
  if (!stream && fallback && *fallback) stream = (*fallback)(name);
  return stream;
}

TOwned<TStream> TFileAccessor::OpenStream(const WideString& name) {
  bool exists;
  return OpenThrough(name, &FallbackOpener, exists);
}

TOwned<TStream> TFileAccessor::OpenStream(const WideString& name, const TStreamOpener& fallback) {
  bool exists;
  return OpenThrough(name, &fallback, exists);
}

TOwned<TImage> TFileAccessor::LoadImage(const WideString& name) {
  // Pictures bypass the open filter, the fallback opener and the base folder: accessors on one
  // source share the same entries whatever their own settings.
  return TOwned<TImage>(LoadSharedImage(FSource.Get(), name).release());
}

bool TFileAccessor::ResolvePath(WideString& name) {
  if (FileExists(name)) return true;
  // With base folder "Z:\shows\", a missing "C:\old\beach.jpg" is looked for as
  // "Z:\shows\beach.jpg". The parts are simply joined, so the folder needs its trailing backslash.
  // On failure the name stays as it was.
  const WideString candidate = BaseFolder + ExtractFileName(name);
  if (!BaseFolder.empty() && FileExists(candidate)) {
    name = candidate;
    return true;
  }
  return false;
}

TOwned<TFileStream> TFileAccessor::OpenDiskFile(const WideString& name) {
  // Resolving may rewrite the path, so it works on a copy. The file is opened on disk directly,
  // not through the source.
  WideString path = name;
  if (!ResolvePath(path)) return nullptr;
  return TOwned<TFileStream>(
      OpenRegularFile(path, uint8_t(FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE)).release());
}

TOwned<TFileAccessor> CreateDefaultFileAccessor() {
  TRef<TFileSource> source = MakeRef<TRealFileSource>();
  // The accessor takes its own reference, so the local one may go at the end of the function.
  auto accessor = MakeOwned<TFileAccessor>(source.Get());
  if (DefaultFileAccessor) accessor->BaseFolder = DefaultFileAccessor->BaseFolder;
  return accessor;
}

// ---- image cache -----------------------------------------------------------------------------

TImageHandle::TImageHandle(TKeyItem* bucket, uint32_t serial)
    : FLock(MakeOwned<TSafeCriticalSection>()), FBucket(bucket), FSerial(serial) {}

// Runs under the cache lock (the last reference goes there).
void TImageHandle::Dispose() {
  if (FBucket) {
    // The bucket holds no reference on its entries, so a dying entry must take itself out, and the
    // last one frees the bucket. The cache lock keeps a lookup from walking the bucket meanwhile.
    const int32_t i = FBucket->IndexOf(this);
    if (i >= 0) FBucket->Extract(i);
    if (FBucket->Count() == 0) FreeObject(FBucket);
    FBucket = nullptr;
    gLiveHandles.fetch_sub(1);
  }
  if (FStore) {
    TCommonRefObject::Release(FStore);
    FStore = nullptr;
  }
  FLock.reset();
  TCommonRefObject::Dispose();
}

void ReleaseImageHandle(TImageHandle* handle) {
  if (!handle) return;
  // The lock spans the release: without it a lookup could find the entry and add a reference after
  // the count had reached zero but before the entry left its bucket.
  TCacheLock guard;
  TCommonRefObject::Release(handle);
}

int32_t LiveImageHandles() { return gLiveHandles.load(); }

// The entry must already have its store, since the base class and the parameters are both taken
// from it.
TSharedImage::TSharedImage(TImageHandle* handle) : TImage(handle->Store()), FHandle(handle) {
  {
    TCacheLock guard;
    TCommonRefObject::AddRef(handle);
  }
  Params = handle->Store()->Params;
}

void TSharedImage::Dispose() {
  TImage::Dispose();  // the store's reference first: the handle may hold the last other one
  ReleaseImageHandle(std::exchange(FHandle, nullptr));
}

TImage* TSharedImage::Clone() {
  // The copy shares the decoded store and takes its own reference on the entry, so it may outlive
  // this picture. Only the parameters are separate.
  auto* copy = new TSharedImage(FHandle);
  copy->Params = Params;
  return copy;
}

namespace {

// Every store reports its decoding progress to the load callback; set once, when the store
// enters the cache, and bound to nothing that may go away before the store.
void BindStoreProgress(TBitmapStore* store) {
  store->OnProgress = [](float) {
    LoadCallback(nullptr);
    return true;
  };
}

// Takes a reference on the image's store; the image is freed.
TBitmapStore* AdoptStore(TOwned<TImage> image) {
  if (!image || !image->Store()) return nullptr;
  // The reference is taken before the image goes at the end of this function, or the store could
  // go with it. An image without a store is freed and gives null.
  TCommonRefObject::AddRef(image->Store());
  return image->Store();
}

}  // namespace

TOwned<TSharedImage> LoadSharedImage(TFileSource* source, const WideString& name) {
  TImageHandle* handle = nullptr;
  {
    TCacheLock guard;
    // "beach.jpg" and "Beach.JPG" meet in one bucket; the serial then picks the entry of this
    // source. The lock is left before decoding, so a slow picture does not hold up the others.
    TKeyItem* bucket = gCache->FindOrAdd(UpperCase(name));
    for (int32_t i = 0; i < bucket->Count(); i++) {
      auto* h = bucket->At<TImageHandle>(i);
      if (h->SerialNumber() == source->SerialNumber()) {
        handle = h;
        TCommonRefObject::AddRef(handle);
        break;
      }
    }
    if (!handle) {
      // A new entry starts with one reference, which belongs to this call just as the one added to
      // a found entry does; both are released once below.
      handle = new TImageHandle(bucket, source->SerialNumber());
      bucket->Add(handle);
      gLiveHandles.fetch_add(1);
    }
  }
  TOwned<TSharedImage> result;
  try {
    // A second thread asking for the same picture waits here and then finds it decoded.
    TLockGuard guard(handle->FLock.get());
    if (!handle->FDecoded) {
      for (TCallbackHandle* hook : source->Hooks()) {
        TOwned<TImage> image(hook->Hook(hook->UserData, source, name));
        if (image) {
          // The first hook that returns an image ends the search. If that image has no store,
          // loading goes on with the source's stream.
          handle->FStore = AdoptStore(std::move(image));
          break;
        }
      }
      bool found = false;
      if (!handle->FStore) {
        TOwned<TStream> stream = OpenSourceStream(source, name, found);
        if (stream) {
          handle->FStore = LoadImageStore(stream.release(), name, true, source->LevelFilter, nullptr);
        }
      }
      // The placeholder is cached like a picture: a missing file is not looked for again while
      // anybody holds the entry. A damaged entry or a failed decode has found set and gets the
      // "load error" caption.
      if (!handle->FStore) handle->FStore = AdoptStore(MakePlaceholderImage(name, found, false));
      if (handle->FStore) BindStoreProgress(handle->FStore);
      // Set last, so that an exception above leaves the entry open for another try.
      handle->FDecoded = true;
    }
    if (handle->FStore) result.reset(new TSharedImage(handle));
  } catch (...) {
    ReleaseImageHandle(handle);  // not decoded: the next request tries again
    throw;
  }
  // The result has its own reference by now. This release follows the end of the guard's scope
  // because, without a result, it may free the entry together with the lock.
  ReleaseImageHandle(handle);
  return result;
}

// ---- placeholders ----------------------------------------------------------------------------

TOwned<TImage> MakePlaceholderImage(const WideString& name, bool loadError, bool video) {
  const char16_t* caption = video ? (loadError ? VideoLoadErrorText : VideoNotFoundText)
                                  : (loadError ? ImageLoadErrorText : ImageNotFoundText);
  const std::vector<WideString> lines = {caption, ExtractFileName(name), u"Path:", ExtractFileDir(name, false)};
  auto producer = MakeOwned<TTextProducer>();
  producer->SetText(CreateSimpleVectorText(DefaultFontParams(), lines), true);
  return TOwned<TImage>(producer->RenderText(PackARGB(255, 255, 0, 255), PackARGB(0, 0, 255, 255), 0.25f, false,
                                             false, TFloatPoint{}, name));
}

// ---- directory information -------------------------------------------------------------------

namespace {

SYSTEMTIME LocalTimeOf(const FILETIME& ft) {
  SYSTEMTIME out;
  // FILETIME counts 100 ns ticks from 1601, and 11644473600 seconds lie between 1601 and 1970. For
  // 116444736015000000 ticks the Unix time is 1 second and the milliseconds below are 500.
  const uint64_t ticks = uint64_t(ft.dwHighDateTime) << 32 | ft.dwLowDateTime;
  const int64_t unixSeconds = int64_t(ticks / 10000000ull) - 11644473600ll;
  const time_t t = time_t(unixSeconds);
  struct tm tm {};
  if (!localtime_r(&t, &tm)) return out;
  // The C library counts years from 1900 and months from 0: 124 and 0 become 2024 and 1.
  out.wYear = WORD(tm.tm_year + 1900);
  out.wMonth = WORD(tm.tm_mon + 1);
  out.wDayOfWeek = WORD(tm.tm_wday);
  out.wDay = WORD(tm.tm_mday);
  out.wHour = WORD(tm.tm_hour);
  out.wMinute = WORD(tm.tm_min);
  out.wSecond = WORD(tm.tm_sec);
  out.wMilliseconds = WORD((ticks / 10000ull) % 1000ull);
  return out;
}

}  // namespace

bool GetFileInfo(const WideString& path, TFileInfo& info) {
  WIN32_FIND_DATAW data;
  HANDLE find = FileAPI->FindFirstFile(path, data);
  if (find == INVALID_HANDLE_VALUE) return false;
  // The data is already filled in, so the search handle can go before the checks. The record of
  // the caller stays untouched when false is returned.
  FileAPI->FindClose(find);
  const WideString found(data.cFileName);
  if (found == u"." || found == u"..") return false;
  info = TFileInfo();
  info.Name = found;
  const size_t dot = found.rfind(u'.');
  // "a.b.jpg" gives 4, the last dot counted from 1; "readme" gives 7, one past its end.
  info.ExtPos = dot == WideString::npos ? int32_t(found.size()) + 1 : int32_t(dot) + 1;
  info.ShortName = data.cAlternateFileName[0] ? WideString(data.cAlternateFileName) : found;
  info.Attributes = uint16_t(data.dwFileAttributes & 0xFFFF);
  info.Directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // The high half counts units of 4 GiB: high 1 and low 5 make 4294967301 bytes.
  const int64_t size = int64_t(uint64_t(data.nFileSizeHigh) << 32 | data.nFileSizeLow);
  info.Size = info.Directory ? 0 : size;
  info.SizeOnDisk = info.Size;  // no file here carries the compressed attribute
  info.Created = LocalTimeOf(data.ftCreationTime);
  info.LastAccess = LocalTimeOf(data.ftLastAccessTime);
  info.LastWritten = LocalTimeOf(data.ftLastWriteTime);
  return true;
}

// ---- start-up --------------------------------------------------------------------------------

namespace {
TUnitRegistration gOvLvxFileAccessor2Unit(
    3030, "ovLvxFileAccessor2",
    [] {
      gCacheLock = new TSafeCriticalSection;
      gCache = new THashList(ImageCacheBuckets);
      TRef<TFileSource> source = MakeRef<TRealFileSource>();
      DefaultFileAccessor = new TFileAccessor(source.Get());
    },
    [] {
      FreeAndNil(DefaultFileAccessor);
      // Releasing a picture later still enters the cache lock and edits its bucket, so both must
      // stay while entries live.
      if (gLiveHandles.load() == 0) {  // pictures still held keep the cache alive
        FreeAndNil(gCache);
        FreeAndNil(gCacheLock);
      }
    });
}  // namespace
