/*
 * Checks how pictures and streams are found for a file source: through registered hooks, from
 * memory, or from disk. LoadSharedImage keeps one decoded picture per source and name for as long
 * as somebody holds it, while TFileAccessor adds placeholders, fallback openers, an open filter
 * and a base folder. TMemorySource counts its opens, and LiveImageHandles counts the pictures
 * alive, so the tests can tell a shared picture from one decoded again. The disk test works in a
 * temporary folder and includes a named pipe.
 */
#include "LvxLib2/LvxViewer/ovLvxFileAccessor2.h"
#include "ZoDir/Graphics/SysBitmap.h"
#include "ZoDir/Graphics/SysImage.h"
#include "ZoDir/Win32/oxStringUtils.h"

#include "fixtures/ShowObjects.h"
#include "fixtures/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <thread>

#include <sys/stat.h>

namespace {

using showobjects::BmpBytes;  // a 24-bit bottom-up BMP of one grey

// Files from memory; counts its opens.
class TMemorySource : public TFileSource {
  LVX_CLASS(TMemorySource)
public:
  std::map<WideString, std::string> Files;  // upper-cased names
  std::atomic<int32_t> Opens{0};
  int32_t DelayMs = 0;
  TOwned<TStream> OpenFileEx(const WideString& name, bool& exists) override {
    // Counted before the lookup, so a request for a missing name counts as an open too.
    Opens++;
    // Keeps the first caller inside the open long enough for a second thread to ask for the same
    // picture.
    if (DelayMs) std::this_thread::sleep_for(std::chrono::milliseconds(DelayMs));
    auto it = Files.find(UpperCase(name));
    exists = it != Files.end();
    if (!exists) return nullptr;
    auto m = MakeOwned<TMemoryStream>();
    m->WriteData(it->second.data(), int32_t(it->second.size()));
    // Writing leaves the position at the end, where a reader would find no bytes.
    m->SetPosition(0);
    return m;
  }
};

TRef<TMemorySource> MemorySource() {
  TRef<TMemorySource> s = MakeRef<TMemorySource>();
  s->Files[u"A.BMP"] = BmpBytes(6, 4);
  s->Files[u"C:\\PICS\\JUNK.BMP"] = "not a picture";
  return s;
}

// The pixels of an image's first level.
std::vector<uint8_t> Pixels(TImage* image) {
  // Asks for four bytes per pixel and copies row by row, so the result does not depend on how the
  // rows lie in memory. A picture of 6 by 4 gives 4 rows of 24 bytes, 96 in all. A bitmap of
  // another class gives an empty vector.
  TBitmap* b = image->Store()->GetLevelBitmap(0, pfA8R8G8B8, nullptr);
  auto* s = dynamic_cast<TSysBitmap*>(b);
  std::vector<uint8_t> out;
  if (!s) return out;
  for (int32_t y = 0; y < s->Height; y++) {
    const uint8_t* r = s->ScanLine(y);
    out.insert(out.end(), r, r + s->Width * 4);
  }
  return out;
}

int32_t gHookCalls = 0;
TImage* AnswerSynthetic(void*, TFileSource*, const WideString& name) {
  // Searching backwards from position 0 can match only at the start, so this is a case-sensitive
  // prefix test. A null answer leaves the name to the file source.
  if (name.rfind(u"Shadow: ", 0) != 0) return nullptr;
  gHookCalls++;
  return WrapBitmapAsImage(CreateSysBitmap(3, 3, pfA8R8G8B8), true, name);
}

TEST(FileAccessorTest, CacheSharesPerSourceAndForgetsUnheldPictures) {
  TRef<TMemorySource> one = MemorySource(), two = MemorySource();
  // Later counts are compared with this one, so pictures held elsewhere do not disturb them.
  const int32_t live = LiveImageHandles();
  {
    TOwned<TSharedImage> a = LoadSharedImage(one.Get(), u"a.bmp");
    TOwned<TSharedImage> b = LoadSharedImage(one.Get(), u"A.BMP");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->Store(), b->Store());
    EXPECT_EQ(a->Width(), 6);
    EXPECT_EQ(one->Opens.load(), 1);
    TOwned<TSharedImage> c = LoadSharedImage(two.Get(), u"a.bmp");
    EXPECT_NE(c->Store(), a->Store());
    EXPECT_EQ(two->Opens.load(), 1);
    TOwned<TImage> clone(a->Clone());
    a.reset();
    b.reset();
    // One of the two is the picture of the first source, now held by the clone alone; the other is
    // held by c.
    EXPECT_EQ(LiveImageHandles(), live + 2);  // the clone keeps the picture
  }
  EXPECT_EQ(LiveImageHandles(), live);
  TOwned<TSharedImage> again = LoadSharedImage(one.Get(), u"a.bmp");
  // The cache held no reference of its own: with the last holder gone, the same name is opened and
  // decoded a second time.
  EXPECT_EQ(one->Opens.load(), 2);
}

TEST(FileAccessorTest, TwoThreadsDecodeANewPictureOnce) {
  TRef<TMemorySource> s = MemorySource();
  s->DelayMs = 50;
  TOwned<TSharedImage> a, b;
  std::thread t1([&] { a = LoadSharedImage(s.Get(), u"a.bmp"); });
  std::thread t2([&] { b = LoadSharedImage(s.Get(), u"a.bmp"); });
  t1.join();
  t2.join();
  // The second thread finds the entry being loaded, waits for it and shares the result. Each
  // variable is written by one thread and read after the joins, so neither needs a lock.
  EXPECT_EQ(s->Opens.load(), 1);
  EXPECT_EQ(a->Store(), b->Store());
}

TEST(FileAccessorTest, HooksAnswerBeforeFilesAndPlaceholdersTellMissingFromBroken) {
  TRef<TMemorySource> s = MemorySource();
  // A file of the same name but 2 pixels wide: the width of 3 checked below shows that the hook
  // answered and not the file.
  s->Files[u"SHADOW: X"] = BmpBytes(2, 2);
  TCallbackHandle* hook = RegisterImageHook(s.Get(), &AnswerSynthetic, nullptr);
  gHookCalls = 0;
  auto files = MakeOwned<TFileAccessor>(s.Get());
  TOwned<TImage> shadow = files->LoadImage(u"Shadow: x");
  TOwned<TImage> shadow2 = files->LoadImage(u"Shadow: x");
  // The second load came from the cache, which holds hook pictures like those from files.
  EXPECT_EQ(gHookCalls, 1);
  EXPECT_EQ(s->Opens.load(), 0);
  EXPECT_EQ(shadow->Width(), 3);
  // Freeing the handle is what unregisters the hook.
  FreeObject(hook);
  EXPECT_TRUE(s->Hooks().empty());

  TOwned<TImage> missing = files->LoadImage(u"C:\\pics\\gone.jpg");
  TOwned<TImage> broken = files->LoadImage(u"C:\\pics\\junk.bmp");
  ASSERT_NE(missing, nullptr);
  ASSERT_NE(broken, nullptr);
  // The second argument chooses the kind of placeholder: false for a file that was not found, true
  // for one that exists but could not be decoded.
  TOwned<TImage> notFound = MakePlaceholderImage(u"C:\\pics\\gone.jpg", false, false);
  TOwned<TImage> loadError = MakePlaceholderImage(u"C:\\pics\\junk.bmp", true, false);
  EXPECT_EQ(Pixels(missing.get()), Pixels(notFound.get()));
  EXPECT_EQ(Pixels(broken.get()), Pixels(loadError.get()));
  // Same name, other kind: the pixels differ, so the two comparisons above do tell missing from
  // broken.
  EXPECT_NE(Pixels(notFound.get()), Pixels(MakePlaceholderImage(u"C:\\pics\\gone.jpg", true, false).get()));
  // Yellow on blue.
  const std::vector<uint8_t> p = Pixels(notFound.get());
  ASSERT_GE(p.size(), 4u);
  // The bytes of a pixel lie in the order blue, green, red, alpha, hence index 0 for blue and 2
  // for red.
  EXPECT_EQ(p[0], 255);  // blue
  EXPECT_EQ(p[2], 0);    // red
}

int32_t gRaises = 0;
TImage* RaiseOnce(void*, TFileSource*, const WideString&) {
  // With gRaises at 1 the first call throws and leaves 0; the second call finds 0 and returns the
  // picture.
  if (gRaises-- > 0) throw EStreamReadError();
  return WrapBitmapAsImage(CreateSysBitmap(5, 5, pfA8R8G8B8), true, u"ok");
}

TEST(FileAccessorTest, RaisingHookLeavesTheEntryRetryable) {
  TRef<TMemorySource> s = MemorySource();
  TCallbackHandle* hook = RegisterImageHook(s.Get(), &RaiseOnce, nullptr);
  gRaises = 1;
  const int32_t live = LiveImageHandles();
  EXPECT_THROW(LoadSharedImage(s.Get(), u"r.bmp"), EStreamReadError);
  EXPECT_EQ(LiveImageHandles(), live);
  // Another thread gets the picture: no lock was left behind.
  TOwned<TSharedImage> image;
  // A lock left held by this thread could go unnoticed if it were taken again here, so the retry
  // comes from another thread.
  std::thread t([&] { image = LoadSharedImage(s.Get(), u"r.bmp"); });
  t.join();
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->Width(), 5);
  FreeObject(hook);
}

TEST(FileAccessorTest, StoreProgressOutlivesTheAccessor) {
  TRef<TMemorySource> s = MemorySource();
  TOwned<TImage> image;
  {
    auto files = MakeOwned<TFileAccessor>(s.Get());
    image = files->LoadImage(u"a.bmp");
  }
  // The accessor is gone by now, so the callback it left on the store must not lean on it.
  ASSERT_TRUE(bool(image->Store()->OnProgress));
  EXPECT_TRUE(image->Store()->OnProgress(0.5f));
}


TEST(FileAccessorTest, OpenStreamFilterAndFallbacks) {
  TRef<TMemorySource> s = MemorySource();
  auto files = MakeOwned<TFileAccessor>(s.Get());
  int32_t ownCalls = 0, callCalls = 0;
  // Returns an empty stream, so being asked shows in the counter while the result stays null.
  files->FallbackOpener = [&](const WideString&) {
    ownCalls++;
    return TOwned<TStream>();
  };
  EXPECT_EQ(files->OpenStream(u"none"), nullptr);
  EXPECT_EQ(ownCalls, 1);
  // An opener given with the call takes the place of the accessor's own for that call.
  TOwned<TStream> fromCall = files->OpenStream(u"none", [&](const WideString&) {
    callCalls++;
    return TOwned<TStream>(MakeOwned<TMemoryStream>().release());
  });
  EXPECT_NE(fromCall, nullptr);
  EXPECT_EQ(callCalls, 1);
  EXPECT_EQ(ownCalls, 1);  // the accessor's own was not asked
  TOwned<TStream> found = files->OpenStream(u"a.bmp");
  ASSERT_NE(found, nullptr);
  EXPECT_STREQ(found->ClassName(), "TPartialStream");
  EXPECT_EQ(found->GetSize(), int64_t(BmpBytes(6, 4).size()));
  // The filter owns the stream it is handed: it frees the old one and puts its own into the
  // reference. The text "filtered" has 8 characters, the size checked below.
  files->OpenFilter = [](const WideString&, TStream*& stream) {
    FreeObject(stream);
    stream = new TStringStream("filtered");
  };
  TOwned<TStream> filtered = files->OpenStream(u"a.bmp");
  EXPECT_EQ(filtered->GetSize(), 8);
  files->BaseFolder = u"Z:\\base\\";
  TOwned<TFileAccessor> clone = files->Clone();
  EXPECT_EQ(clone->Source(), files->Source());
  EXPECT_EQ(clone->BaseFolder, u"Z:\\base\\");
  // A clone shares the source and copies the folder, but the filter and the fallback opener stay
  // behind.
  EXPECT_EQ(clone->OpenFilter, nullptr);
  EXPECT_FALSE(bool(clone->FallbackOpener));
}

TEST(FileAccessorTest, DiskFilesResolveAndPipesDoNotBlock) {
  TTempFolder folder;
  folder.WriteFile("base/pic.jpg", "disk bytes");
  folder.WriteFile("noext", "x");
  // Opening a pipe for reading normally blocks until a writer appears, and none does here; the
  // accessor has to turn it down without such an open, or the test would hang.
  ASSERT_EQ(mkfifo(folder.Posix("pipe.jpg").c_str(), 0600), 0);
  auto files = CreateDefaultFileAccessor();
  files->BaseFolder = folder.Program(u"base\\");
  WideString name = u"C:\\other\\pic.jpg";
  // The name is rewritten in place: the folder of C:\other\pic.jpg is dropped and its file part is
  // looked up in BaseFolder.
  EXPECT_TRUE(files->ResolvePath(name));
  EXPECT_EQ(name, folder.Program(u"base\\pic.jpg"));
  WideString missing = u"C:\\other\\none.jpg";
  EXPECT_FALSE(files->ResolvePath(missing));
  TOwned<TFileStream> disk = files->OpenDiskFile(u"C:\\other\\pic.jpg");
  ASSERT_NE(disk, nullptr);
  EXPECT_EQ(disk->GetSize(), 10);
  EXPECT_EQ(files->OpenStream(folder.Program(u"pipe.jpg")), nullptr);
  EXPECT_EQ(files->OpenDiskFile(folder.Program(u"pipe.jpg")), nullptr);
  EXPECT_EQ(files->OpenStream(folder.Program()), nullptr);  // a folder
  // The file was written in lower case, so the lookup ignores case even where the disk's own file
  // system does not.
  EXPECT_NE(files->OpenStream(folder.Program(u"BASE\\PIC.JPG")), nullptr);

  TFileInfo info;
  ASSERT_TRUE(GetFileInfo(folder.Program(u"noext"), info));
  // ExtPos counts from 1 and points at the dot: 4 in pic.jpg. Without a dot it is the length plus
  // one, here 5 + 1 = 6.
  EXPECT_EQ(info.ExtPos, 6);
  ASSERT_TRUE(GetFileInfo(folder.Program(u"base\\pic.jpg"), info));
  EXPECT_EQ(info.Name, u"pic.jpg");
  EXPECT_EQ(info.ExtPos, 4);
  EXPECT_EQ(info.Size, 10);
  EXPECT_FALSE(info.Directory);
  EXPECT_GE(info.LastWritten.wYear, 2020);
  ASSERT_TRUE(GetFileInfo(folder.Program(u"base"), info));
  EXPECT_TRUE(info.Directory);
  // The same info held a size of 10 before, so a folder resets the field and does not leave the
  // old value.
  EXPECT_EQ(info.Size, 0);
  EXPECT_FALSE(GetFileInfo(folder.Program(u"none"), info));
}

}  // namespace
