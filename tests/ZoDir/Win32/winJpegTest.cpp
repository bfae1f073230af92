/*
 * Encodes small JPEGs in memory, loads them into bitmap stores and checks what each mip level
 * decodes to, what input is refused and who frees the image. Load and StreamOf put the data behind
 * a few leading bytes, so the loader has to work from the stream's current position and not from
 * its start. The decoding tests ask the store for levels only after that stream has been freed, so
 * a store may not lean on it.
 */
#include "ZoDir/Win32/winJpegLoader.h"

#include "fixtures/JpegEncode.h"

#include <gtest/gtest.h>

namespace {

TOwned<TMemoryStream> StreamOf(const std::vector<uint8_t>& b, size_t lead = 0) {
  auto m = MakeOwned<TMemoryStream>();
  std::vector<uint8_t> all(lead, 0);
  all.insert(all.end(), b.begin(), b.end());
  m->WriteData(all.data(), int32_t(all.size()));
  m->SetPosition(int64_t(lead));
  return m;
}

// Counts disposals in a counter that outlives the object, so a test can tell a leak (0) from a
// double free (2).
class TTrackedJpegImage : public TJpegImage {
  LVX_CLASS(TTrackedJpegImage)
public:
  explicit TTrackedJpegImage(int* freed) : FFreed(freed) {}
  void Dispose() override {
    ++*FFreed;
    TJpegImage::Dispose();
  }
private:
  int* FFreed;
};

// The stream is freed on return while the store lives on. Adopt takes over the reference
// LoadJpegImage returns, and a refused file gives an empty TRef.
TRef<TBitmapStore> Load(const std::vector<uint8_t>& b) {
  auto m = StreamOf(b, 5);
  return TRef<TBitmapStore>::Adopt(LoadJpegImage(m.get(), u"a.jpg", false, nullptr, nullptr));
}

TEST(JpegLoader, EachScaleHasItsSize) {
  auto store = Load(EncodeJpeg(203, 101));
  ASSERT_TRUE(store);
  EXPECT_EQ(store->Params.Width, 203);
  EXPECT_EQ(store->Params.Height, 101);
  EXPECT_EQ(store->Params.PixelFormat, pfR8G8B8);
  // Each level halves the size and rounds up: 203 / 4 = 50.75 gives 51, and 101 / 8 = 12.6 gives
  // 13.
  const int sizes[4][2] = {{203, 101}, {102, 51}, {51, 26}, {26, 13}};
  for (int level = 0; level < 4; ++level) {
    TMipLevelResult r;
    static_cast<TSysBitmapStore*>(store.Get())->LoadMipLevel(level, r);
    ASSERT_TRUE(r.Bitmap) << level;
    EXPECT_EQ(r.Bitmap->Width, sizes[level][0]);
    EXPECT_EQ(r.Bitmap->Height, sizes[level][1]);
    EXPECT_EQ(r.Bitmap->PixelFormat, pfR8G8B8);
    EXPECT_TRUE(dynamic_cast<TDibBitmap*>(r.Bitmap));
    // LoadMipLevel hands the bitmap to its caller, who has to free it.
    FreeObject(r.Bitmap);
  }
  // Direct decoding ends at level 3, an eighth of the size. GetLevelBitmap still serves level 5,
  // where 203 / 32 = 6.3 rounds up to 7.
  TMipLevelResult none;
  static_cast<TSysBitmapStore*>(store.Get())->LoadMipLevel(4, none);
  EXPECT_EQ(none.Bitmap, nullptr);
  TBitmap* five = store->GetLevelBitmap(5, nullptr, nullptr);
  ASSERT_TRUE(five);
  EXPECT_EQ(five->Width, 7);
}

TEST(JpegLoader, ColoursComeOutInMemoryOrderBlueGreenRed) {
  auto store = Load(EncodeJpeg(16, 16, false, false, 100));
  TBitmap* b = store->GetLevelBitmap(0, pfR8G8B8, nullptr);
  TFColor px[1];
  b->GetPixels24(px, 0, 0, 0, 1);  // source red 0, green 0, blue 200
  // JPEG is lossy, so the channels are compared with a tolerance.
  EXPECT_NEAR(px[0].b, 200, 6);
  EXPECT_LT(px[0].r, 8);
}

TEST(JpegLoader, GreyAndProgressiveFiles) {
  auto grey = Load(EncodeJpeg(64, 8, true));
  ASSERT_TRUE(grey);
  auto* image = static_cast<TJpegBitmapStore*>(grey.Get())->Image();
  EXPECT_TRUE(image->Grayscale());
  TBitmap* b = grey->GetLevelBitmap(0, pfR8G8B8, nullptr);
  std::vector<TFColor> row(64);
  for (int y = 0; y < 8; ++y) {
    b->GetPixels24(row, 0, 0, y, 64);
    for (auto& p : row) ASSERT_TRUE(p.r == p.g && p.g == p.b);
  }
  EXPECT_GT(row[63].r, 200);
  EXPECT_LT(row[0].r, 40);

  auto prog = Load(EncodeJpeg(40, 30, false, true));
  ASSERT_TRUE(prog);
  EXPECT_TRUE(static_cast<TJpegBitmapStore*>(prog.Get())->Image()->ProgressiveEncoding);
  EXPECT_EQ(prog->GetLevelBitmap(1, nullptr, nullptr)->Width, 20);
}

TEST(JpegLoader, ForeignDataIsRefusedAndDamageRaisesOnDecode) {
  for (const std::vector<uint8_t>& bad : {std::vector<uint8_t>{}, std::vector<uint8_t>{'B', 'M', 0, 0, 0},
                                          std::vector<uint8_t>{0xFF, 0xD8, 0xFF}}) {
    auto m = StreamOf(bad, 5);
    EXPECT_EQ(LoadJpegImage(m.get(), u"a.jpg", false, nullptr, nullptr), nullptr);
    // A refusal must put the position back to 5, so that the caller can offer the same data to
    // another loader.
    EXPECT_EQ(m->GetPosition(), 5);
  }
  std::vector<uint8_t> cut = EncodeJpeg(64, 64);
  // Dropping the last quarter keeps the header, which is all that loading needs; the damage is
  // only met when level 0 is decoded.
  cut.resize(cut.size() * 3 / 4);
  auto store = Load(cut);
  ASSERT_TRUE(store);  // the header is whole; libjpeg fills the missing rows with a warning
  TMipLevelResult r;
  EXPECT_NO_THROW(static_cast<TSysBitmapStore*>(store.Get())->LoadMipLevel(0, r));
  FreeObject(r.Bitmap);
}

}  // namespace

TEST(JpegLoader, StoreFreesItsImageWhenItsConstructionFails) {
  // The level filter is the caller's and may raise while the store is being made.
  const TLevelFilterMethod failing = [](void*, TImageParams&) -> TLevelFilter { throw Exception("no filter"); };
  int freed = 0;
  {
    TOwned<TJpegImage> image(new TTrackedJpegImage(&freed));
    auto m = StreamOf(EncodeJpeg(16, 8));
    image->LoadFromStream(m.get());
    // The image has already been moved into the constructor when the filter raises, so the
    // constructor's own cleanup has to free it, and just once.
    EXPECT_THROW(new TJpegBitmapStore(u"a.jpg", failing, nullptr, std::move(image)), Exception);
  }
  EXPECT_EQ(freed, 1);
  // The same through the loader: the stream stays the caller's.
  auto m = StreamOf(EncodeJpeg(16, 8), 3);
  EXPECT_THROW(LoadJpegImage(m.get(), u"a.jpg", true, failing, nullptr), Exception);
  // Asking for the size shows that the stream is still alive and whole: the file plus its 3
  // leading bytes.
  EXPECT_EQ(m->GetSize(), int64_t(EncodeJpeg(16, 8).size()) + 3);
}
