/*
 * Tests image stores, which supply a picture at successive half sizes, and the registry of loaders
 * that creates images from streams and files. A store asks its LoadMipLevel for a level; if
 * nothing comes back, it reduces the next larger level and caches the result. Small test classes
 * count requests, give wrong answers or record when they are disposed of, so that caching and
 * ownership become visible. Images share a store by reference count, and a clone keeps it alive.
 * The registry is global, so the loader tests save it, install their own loaders and put it back
 * at the end.
 */
#include "ZoDir/Graphics/SysBitmapUtils.h"
#include "ZoDir/Graphics/SysImage.h"
#include "ZoDir/ovStream.h"

#include "fixtures/DebugCapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace {

// Byte k of pixel (x, y) is 40x + 7y + k, so turned or shifted pixels show. Pixel (1, 1) starts
// with 47.
TOwned<TSysBitmap> Pattern(int w, int h, TCommonPixelFormat* f) {
  TOwned<TSysBitmap> b(CreateSysBitmap(w, h, f));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = b->ScanLine(y) + x * f->BytesPerPixel;
      for (int k = 0; k < f->BytesPerPixel; ++k) p[k] = uint8_t(x * 40 + y * 7 + k);
    }
  return b;
}

// A store that supplies level 0 only, from a bitmap it owns, and counts the requests.
class TCountingStore : public TSysBitmapStore {
  LVX_CLASS(TCountingStore)
public:
  // The store takes over b and frees it in Dispose; its size and format become the store's
  // parameters.
  TCountingStore(TSysBitmap* b, const TLevelFilterMethod& filter = nullptr)
      : TSysBitmapStore(u"count", filter, nullptr, b->PixelFormat, SIZE{b->Width, b->Height}), FBitmap(b) {}
  void LoadMipLevel(int32_t index, TMipLevelResult& result) override {
    // Levels from 7 up share the last counter, which keeps the index inside the array.
    ++Loads[std::min(index, 7)];
    // The false tells the cache that it does not own the bitmap. For other levels result stays
    // empty, which makes the base class reduce the level above.
    if (index == 0) result = TMipLevelResult{FBitmap, false, 0};
  }
  void Dispose() override {
    FreeAndNil(FBitmap);
    TSysBitmapStore::Dispose();
  }
  int Loads[8] = {};
  TSysBitmap* FBitmap;
};

class TBrokenStore : public TBitmapStore {
  LVX_CLASS(TBrokenStore)
public:
  int Mode = 0;
  TOwned<TSysBitmap> Keep{CreateSysBitmap(1, 1, pfR8G8B8)};
  // Mode 0 supplies nothing, and mode 1 answers with level 5 whatever was asked. Both must be
  // caught by GetLevelBitmap.
  void GetMipLevel(int32_t, TCommonPixelFormat*, TMipLevelResult& r, TBitmapClass) override {
    if (Mode == 1) r = TMipLevelResult{Keep.get(), false, 5};
  }
};

class TFlagged : public TCommonObject {
  LVX_CLASS(TFlagged)
public:
  // The bool must outlive the object, as Dispose writes to it.
  explicit TFlagged(bool* f) : Flag(f) {}
  void Dispose() override {
    *Flag = true;
    TCommonObject::Dispose();
  }
  bool* Flag;
};

}  // namespace

TEST(Image, MipLevelForSize) {
  struct TCase {
    int W, H, Tw, Th, Level;
  };
  // The levels of 1000 x 800 are 500 x 400, 250 x 200 and so on. Level 2 serves 200 x 150 but not
  // 200 x 200, because its height only equals the target and does not exceed it. A target above
  // full size gives level 0.
  for (const TCase& c : {TCase{1000, 800, 300, 300, 1}, TCase{1000, 800, 200, 200, 1},
                         TCase{1000, 800, 200, 150, 2}, TCase{1000, 800, 2000, 2000, 0}, TCase{1, 1, 1, 1, 0},
                         TCase{65535, 65535, 1, 1, 15}})
    EXPECT_EQ(MipLevelForSize(SIZE{c.W, c.H}, c.Tw, c.Th), c.Level) << c.W << "x" << c.H << " " << c.Tw;
  TDebugCapture capture;
  EXPECT_THROW(MipLevelForSize(SIZE{10, 10}, 0, 5), EAbort);
}

TEST(Image, LevelsAreReducedFromTheNextLargerOnly) {
  auto* store = new TCountingStore(Pattern(5, 3, pfR8G8B8).release());
  TRef<TBitmapStore> hold = TRef<TBitmapStore>::Adopt(store);
  // Sizes are halved rounding up: 5 x 3 becomes 3 x 2 and then 2 x 1. Level 2 needs level 1, which
  // is made and cached first.
  auto* l2 = static_cast<TSysBitmap*>(store->GetLevelBitmap(2, nullptr, nullptr));
  EXPECT_EQ(l2->Width, 2);
  EXPECT_EQ(l2->Height, 1);
  EXPECT_EQ(store->CachedCount(1), 1) << "level 1 was made on the way";
  auto* l1 = static_cast<TSysBitmap*>(store->GetLevelBitmap(1, pfR8G8B8, TSysBitmap::StaticClass()));
  EXPECT_EQ(l1->Width, 3);
  EXPECT_EQ(l1->Height, 2);
  EXPECT_EQ(store->Loads[0], 1);
  EXPECT_EQ(store->Loads[1], 1);
  // Each level was requested from the store once; the later call for level 1 was met from the
  // cache.
  EXPECT_EQ(store->Loads[2], 1);
  // Level 2 is the reduction of level 1, not of level 0.
  TOwned<TSysBitmap> expect1(CreateSysBitmap(3, 2, pfR8G8B8)), expect2(CreateSysBitmap(2, 1, pfR8G8B8));
  HalveBitmap24(store->FBitmap, expect1.get());
  HalveBitmap24(expect1.get(), expect2.get());
  for (int x = 0; x < 2; ++x) EXPECT_EQ(l2->Row24(0)[x], expect2->Row24(0)[x]);
  for (int x = 0; x < 3; ++x) EXPECT_EQ(l1->Row24(1)[x], expect1->Row24(1)[x]);
  // The same request gives the same object; another format adds a converted copy.
  EXPECT_EQ(store->GetLevelBitmap(1, pfR8G8B8, TSysBitmap::StaticClass()), l1);
  TBitmap* argb = store->GetLevelBitmap(1, pfA8R8G8B8, nullptr);
  EXPECT_NE(argb, l1);
  EXPECT_EQ(argb->PixelFormat, pfA8R8G8B8);
  // The cache for level 1 now holds the 24-bit bitmap and its 32-bit conversion.
  EXPECT_EQ(store->CachedCount(1), 2);
  EXPECT_EQ(store->GetLevelBitmap(1, pfA8R8G8B8, nullptr), argb);
  // Level 0 is the supplied bitmap itself, not owned by the cache.
  EXPECT_EQ(store->GetLevelBitmap(0, nullptr, nullptr), store->FBitmap);
  TDebugCapture capture;
  EXPECT_THROW(store->GetLevelBitmap(-1, nullptr, nullptr), EAbort);
}

TEST(Image, AlphaPicturesReduceIn32Bits) {
  auto* store = new TCountingStore(Pattern(4, 4, pfA8R8G8B8).release());
  TRef<TBitmapStore> hold = TRef<TBitmapStore>::Adopt(store);
  TBitmap* l1 = store->GetLevelBitmap(1, nullptr, nullptr);
  EXPECT_EQ(l1->PixelFormat, pfA8R8G8B8);
  // A wanted TDirectBitmap class is served from the cached wrapper without a copy.
  TBitmap* direct = store->GetLevelBitmap(1, pfA8R8G8B8, TDirectBitmap::StaticClass());
  EXPECT_EQ(direct, static_cast<TSysDirectWrapper*>(l1)->DirectBitmap());
  EXPECT_EQ(store->CachedCount(1), 1);
}

TEST(Image, StoreMisuseAsserts) {
  TDebugCapture capture;
  TRef<TBrokenStore> s = MakeRef<TBrokenStore>();
  // In mode 0 no bitmap arrives, and the message names the class and the level asked for.
  EXPECT_THROW(s->GetLevelBitmap(0, nullptr, nullptr), EAbort);
  ASSERT_FALSE(capture.Lines().empty());
  EXPECT_NE(capture.Lines().back().find("'\"TBrokenStore.GetMipLevel(0)\" Not Assigned'"), std::string::npos)
      << capture.Lines().back();
  s->Mode = 1;
  EXPECT_THROW(s->GetLevelBitmap(1, nullptr, nullptr), EAbort);
  EXPECT_NE(capture.Lines().back().find("Incorrect MipLevelIndex"), std::string::npos);
}

TEST(Image, WrappedBitmapsAndClones) {
  TDirectBitmap* direct = new TDirectBitmap(3, 2, pfA8R8G8B8);
  TOwned<TImage> image(WrapBitmapAsImage(direct, true, u"pic"));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->Width(), 3);
  EXPECT_EQ(image->Params.Name, u"pic");
  // The wanted class decides the form: TDirectBitmap returns the very object passed in, while no
  // class gives a scan-line wrapper around it.
  EXPECT_EQ(image->Store()->GetLevelBitmap(0, nullptr, TDirectBitmap::StaticClass()), direct);
  EXPECT_STREQ(image->Store()->GetLevelBitmap(0, nullptr, nullptr)->ClassName(), "TSysDirectWrapper");
  EXPECT_EQ(image->Store()->RefCount(), 1);
  TOwned<TImage> clone(image->Clone());
  EXPECT_EQ(clone->Store(), image->Store());
  EXPECT_EQ(image->Store()->RefCount(), 2);
  bool plainFreed = false, imageAttachmentFreed = false;
  image->Store()->GetAttachments()->Add(new TFlagged(&plainFreed));
  image->GetAttachments()->Add(new TFlagged(&imageAttachmentFreed));
  // The plain pointer remains usable after image.reset() because the clone still holds a
  // reference. After clone.reset() it must not be touched.
  TBitmapStore* store = image->Store();
  image.reset();
  EXPECT_TRUE(imageAttachmentFreed);
  EXPECT_FALSE(plainFreed) << "the clone keeps the store alive";
  EXPECT_EQ(store->RefCount(), 1);
  clone.reset();
  EXPECT_TRUE(plainFreed);

  EXPECT_EQ(WrapBitmapAsImage(nullptr, true, u""), nullptr);
  // A bitmap kept by the caller stays alive after the image.
  TOwned<TSysBitmap> mine = Pattern(2, 2, pfR8G8B8);
  TOwned<TImage> view(WrapBitmapAsImage(mine.get(), false, u"mine"));
  // With false for ownership, the store hands out the caller's bitmap itself and leaves it alone
  // when it is freed.
  EXPECT_EQ(view->Store()->GetLevelBitmap(0, nullptr, nullptr), mine.get());
  view.reset();
  EXPECT_EQ(mine->Row24(1)[1].b, 47);
}

TEST(Image, RotationFilters) {
  struct TCase {
    TLevelFilter* Filter;
    bool Swap;
    // level 0 pixel (0, 0) comes from source pixel (X, Y)
    int X, Y;
  };
  // In a 5 x 3 source the new top left pixel is the old bottom right (4, 2) after a half turn, the
  // old bottom left (0, 2) clockwise, and the old top right (4, 0) counterclockwise.
  for (const TCase& c : {TCase{&Rotate180Hook, false, 4, 2}, TCase{&Rotate90CWHook, true, 0, 2},
                         TCase{&Rotate90CCWHook, true, 4, 0}}) {
    TOwned<TSysBitmap> src = Pattern(5, 3, pfR8G8B8);
    // The corner is read now because src gives its bitmap away below.
    const TFColor corner = src->Row24(c.Y)[c.X];
    TLevelFilter filter = *c.Filter;
    const bool swap = c.Swap;
    // The callback runs for the store's parameters and returns the filter to apply. Swapping width
    // and height there makes the store report 3 x 5 for a quarter turn. The captures are copies,
    // since they go into the store.
    auto* store = new TCountingStore(src.release(), [filter, swap](void*, TImageParams& p) {
      if (swap) std::swap(p.Width, p.Height);
      return filter;
    });
    TRef<TBitmapStore> hold = TRef<TBitmapStore>::Adopt(store);
    EXPECT_EQ(store->Params.Width, swap ? 3 : 5);
    auto* l0 = static_cast<TSysBitmap*>(store->GetLevelBitmap(0, nullptr, nullptr));
    EXPECT_NE(l0, store->FBitmap) << "the supplied bitmap is not turned in place";
    EXPECT_EQ(l0->Width, store->Params.Width);
    EXPECT_EQ(l0->Row24(0)[0], corner);
    // Reduced levels inherit the turn.
    TBitmap* l1 = store->GetLevelBitmap(1, nullptr, nullptr);
    EXPECT_EQ(l1->Width, (store->Params.Width + 1) / 2);
    EXPECT_EQ(l1->Height, (store->Params.Height + 1) / 2);
    TOwned<TSysBitmap> expect(CreateSysBitmap(l1->Width, l1->Height, pfR8G8B8));
    HalveBitmap24(l0, expect.get());
    EXPECT_EQ(static_cast<TSysBitmap*>(l1)->Row24(0)[0], expect->Row24(0)[0]);
  }
}

namespace {
// The loaders are plain functions and cannot carry state, so they record their calls here in
// order.
std::vector<std::string> gCalls;
// On success a loader frees the stream if it owns it. On refusal it restores the position, so the
// next loader reads from the same place, and leaves the stream to its caller.
TBitmapStore* ContainerLoader(TStream* s, const WideString&, bool owns, const TLevelFilterMethod& f, void* d) {
  gCalls.push_back("container");
  const int64_t at = s->GetPosition();
  char magic[4] = {};
  if (s->ReadData(magic, 4) == 4 && std::string(magic, 4) == "OVGF") {
    if (owns) FreeObject(s);
    return new TWrapperBitmapStore(u"c", f, d, true, CreateSysBitmap(2, 2, pfA8R8G8B8));
  }
  s->SetPosition(at);
  return nullptr;
}
TBitmapStore* BmpLoader(TStream* s, const WideString&, bool owns, const TLevelFilterMethod& f, void* d) {
  gCalls.push_back("bmp");
  const int64_t at = s->GetPosition();
  char magic[2] = {};
  if (s->ReadData(magic, 2) == 2 && std::string(magic, 2) == "BM") {
    if (owns) FreeObject(s);
    // The width of 3, against 2 from ContainerLoader, tells which loader made the image.
    return new TWrapperBitmapStore(u"b", f, d, true, CreateSysBitmap(3, 1, pfR8G8B8));
  }
  s->SetPosition(at);
  return nullptr;
}
class TWatchedStream : public TMemoryStream {
  LVX_CLASS(TWatchedStream)
public:
  // Writing leaves the position at the end, so it is moved back for the loaders.
  explicit TWatchedStream(bool* f, const char* data) : Flag(f) { WriteData(data, int32_t(strlen(data))); SetPosition(0); }
  void Dispose() override {
    *Flag = true;
    TMemoryStream::Dispose();
  }
  bool* Flag;
};
}  // namespace

TEST(Image, LoaderRegistry) {
  const auto saved = ImageLoaders;
  ImageLoaders.clear();
  RegisterImageLoader(ContainerLoader, {u".ovgfx", u"bmp", u" *.png"});
  RegisterImageLoader(BmpLoader, {u"*.bmp", u".dib", u""});
  // Registration trims blanks, drops the star and adds a missing dot: bmp becomes .bmp. An empty
  // entry stays empty.
  EXPECT_EQ(ImageLoaders[0].Extensions, (std::vector<WideString>{u".ovgfx", u".bmp", u".png"}));
  EXPECT_EQ(ImageLoaders[1].Extensions, (std::vector<WideString>{u".bmp", u".dib", u""}));

  struct TCase {
    const char16_t* Name;
    const char* Data;
    std::vector<std::string> Calls;
    int Width;  // 0: refused
  };
  // Extensions match regardless of case. A name without one goes to both loaders, and the dot in
  // dir.x does not count, as it belongs to the directory. a.jpg reaches no loader despite its BM
  // data, since nobody registered .jpg.
  const TCase cases[] = {
      {u"photo.BMP", "BMxx", {"container", "bmp"}, 3},
      {u"photo.bmp", "OVGF", {"container"}, 2},
      {u"a.png", "\x89PNG", {"container"}, 0},
      {u"noext", "BM", {"container", "bmp"}, 3},
      {u"dir.x\\noext", "zz", {"container", "bmp"}, 0},
      {u"a.jpg", "BM", {}, 0},
  };
  for (const auto& c : cases) {
    gCalls.clear();
    bool freed = false;
    auto* stream = new TWatchedStream(&freed, c.Data);
    TOwned<TImage> image(LoadImageFromStream(stream, c.Name, true));
    EXPECT_EQ(gCalls, c.Calls) << std::string(c.Data);
    EXPECT_EQ(image ? image->Width() : 0, c.Width);
    EXPECT_TRUE(freed) << "an owned stream is freed in every case";
    if (image) {
      EXPECT_EQ(image->Store()->RefCount(), 1);
    }
  }
  // A stream kept by the caller is left alone.
  bool freed = false;
  TOwned<TWatchedStream> kept(new TWatchedStream(&freed, "PNG"));
  // Only the container loader claims .png. It reads three bytes where it wants four, refuses, and
  // puts the position back to 0.
  EXPECT_EQ(LoadImageFromNamedStream(kept.get(), u"x.png"), nullptr);
  EXPECT_FALSE(freed);
  EXPECT_EQ(kept->GetPosition(), 0);
  ImageLoaders = saved;
}

TEST(Image, LoadImageFromFile) {
  const auto saved = ImageLoaders;
  ImageLoaders.clear();
  RegisterImageLoader(BmpLoader, {u".bmp"});
  // mkdtemp writes the final name into this buffer, so it must be a writable array.
  char dir[] = "/tmp/lvx_image_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/a.bmp";
  FILE* f = fopen(path.c_str(), "wb");
  fputs("BMxx", f);
  fclose(f);
  TOwned<TImage> image(LoadImageFromFile(PosixToProgramPath(path)));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->Width(), 3);
  EXPECT_EQ(LoadImageFromFile(PosixToProgramPath(std::string(dir) + "/missing.bmp")), nullptr);
  // A file whose loader refuses it gives nothing.
  f = fopen(path.c_str(), "wb");
  fputs("??", f);
  fclose(f);
  EXPECT_EQ(LoadImageFromFile(PosixToProgramPath(path)), nullptr);
  // The file goes first because rmdir removes only an empty directory.
  remove(path.c_str());
  rmdir(dir);
  ImageLoaders = saved;
}
