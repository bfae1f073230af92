/*
 * Checks what the 3D engine, surface, texture and vertex list get from their bases, and then two
 * kinds of draw device. The stubs answer the pure methods with next to nothing, so the test reads
 * only inherited behaviour. The plain device is handed a window and owns the objects in its
 * stores. The offscreen one makes two hidden windows itself, the second at the first SetRect, and
 * takes both with it when freed.
 */
#include "LvxLib2/3DBasics/Dev3DCore.h"
#include "LvxLib2/3DBasics/SysDrawDevice.h"
#include "LvxLib2/3DBasics/TWinOffscreenDevice.h"

#include "ZoDir/Application2/winDumbWindow.h"
#include "fixtures/TrackedObjects.h"
#include "fixtures/UserFixture.h"

#include <gtest/gtest.h>

namespace {

// The smallest concrete classes: only what the base gives is exercised.
class TStubEngine : public T3DEngine {
public:
  int32_t AdapterForRect(const RECT&) override { return 0; }
  int32_t GetCapability(const std::string&, int32_t) override { return 0; }
  bool GetDisplayMode(TDisplayMode&, int32_t) override { return false; }
  T3DRenderer* CreateRenderer(TDrawDevice*, const TRendererRequest&) override { return nullptr; }
  int32_t QualityClass(int32_t) override { return 0; }
};
class TStubSurface : public T3DSurface {
public:
  bool CopyTo(TBitmap*) override { return false; }
  void GetSize(int32_t& w, int32_t& h) override { w = h = 0; }
  TCommonPixelFormat* GetPixelFormat() override { return nullptr; }
  TBitmap* Lock(const RECT*, bool) override { return nullptr; }
  bool Unlock(TBitmap*&) override { return false; }
};
class TStubTexture : public T3DTexture {
public:
  T3DSurface* GetSurface(int32_t) override { return nullptr; }
  int32_t GetLevelCount() override { return 0; }
  void Preload() override {}
  void SetAddressMode(uint8_t, uint8_t) override {}
  void GetAddressMode(uint8_t& u, uint8_t& v) override { u = v = 0; }
  void SetFilter(uint8_t) override {}
  uint8_t GetFilter() override { return 0; }
  void SetAnisotropic(bool) override {}
  void SetLodBias(float) override {}
};
class TStubVertexList : public T3DVertexList {
public:
  bool SetRange(int32_t, int32_t, uint8_t) override { return true; }
  bool Write(int32_t, const TVertexData*, int32_t, int32_t) override { return false; }
};

// An empty fixture with a name of its own, because googletest fails a suite that mixes TEST and
// TEST_F under one name.
class Dev3DCoreWindows : public TUserTest {};

}  // namespace

TEST(Dev3DCore, ResultTextsAndFreshObjects) {
  const std::pair<TResultKind, const char*> texts[] = {{TResultKind::Ok, "Ok"},
                                                       {TResultKind::InvalidCall, "InvalidCall"},
                                                       {TResultKind::DeviceLost, "DeviceLost"},
                                                       {TResultKind::Other, "Other"}};
  for (const auto& [kind, text] : texts) EXPECT_STREQ(ResultKindText(kind), text);
  TOwned<TStubEngine> engine = MakeOwned<TStubEngine>();
  TOwned<TStubSurface> surface = MakeOwned<TStubSurface>();
  TOwned<TStubTexture> texture = MakeOwned<TStubTexture>();
  TOwned<TStubVertexList> list = MakeOwned<TStubVertexList>();
  // Nothing has been called on the objects yet, so Ok must be the state they are constructed with.
  std::string t[4];
  engine->GetLastErrorText(t[0]);
  surface->GetLastErrorText(t[1]);
  texture->GetLastErrorText(t[2]);
  list->GetLastErrorText(t[3]);
  for (const std::string& s : t) EXPECT_EQ(s, "Ok");
  EXPECT_TRUE(engine->IsAvailable());
  // The text follows LastResult at the time of asking; t[0] still holds Ok from above and must be
  // replaced, not appended to.
  engine->LastResult = TResultKind::DeviceLost;
  engine->GetLastErrorText(t[0]);
  EXPECT_EQ(t[0], "DeviceLost");
  EXPECT_FALSE(Create3DEngine) << "no engine until the Direct3D stand-in registers";
}

TEST(Dev3DCore, DrawDeviceFreesItsStores) {
  // The tracked objects count through this address as they are freed, so the counter is declared
  // before the device and outlives it.
  int freed = 0;
  // The handle is a made-up number: the device only has to keep the value, and DeviceWindow stays
  // null.
  TOwned<TSysDevice> device = MakeOwned<TSysDevice>(reinterpret_cast<HWND>(uintptr_t(0x1234)));
  EXPECT_EQ(device->Handle, reinterpret_cast<HWND>(uintptr_t(0x1234)));
  EXPECT_EQ(device->DeviceWindow, nullptr);
  device->SetRect(RECT{1, 2, 3, 4});
  EXPECT_EQ(device->Rect, (RECT{1, 2, 3, 4}));
  device->Stores->Add(new TTrackedPlain(&freed));
  device->Stores->Add(new TTrackedPlain(&freed));
  device.reset();
  EXPECT_EQ(freed, 2);
}

TEST_F(Dev3DCoreWindows, OffscreenDeviceOnTwoHiddenWindows) {
  ASSERT_TRUE(CreateOffscreenDevice);
  TOwned<TDrawDevice> made(CreateOffscreenDevice());
  auto* device = dynamic_cast<TWinOffscreenDevice*>(made.get());
  ASSERT_NE(device, nullptr);
  // Until the first SetRect there is just the 16 x 16 window, given as DeviceWindow, and Handle is
  // null.
  EXPECT_EQ(device->Handle, nullptr);
  ASSERT_NE(device->SmallWindow, nullptr);
  EXPECT_EQ(device->DeviceWindow, device->SmallWindow->Handle);
  RECT r;
  ASSERT_TRUE(GetWindowRect(device->DeviceWindow, &r));
  EXPECT_EQ(r, (RECT{0, 0, 16, 16}));
  EXPECT_EQ(device->TargetWindow, nullptr);

  device->SetRect(RECT{10, 20, 330, 260});
  TDumbWindow* target = device->TargetWindow;
  ASSERT_NE(target, nullptr);
  HWND first = device->Handle;
  EXPECT_EQ(first, target->Handle);
  EXPECT_NE(first, device->DeviceWindow);
  // Going from 320 x 240 to 100 x 50 must move and resize the same window, so a handle taken
  // earlier stays good.
  device->SetRect(RECT{5, 6, 105, 56});
  EXPECT_EQ(device->TargetWindow, target) << "the second SetRect reuses the window";
  EXPECT_EQ(device->Handle, first);
  EXPECT_EQ(device->Rect, (RECT{5, 6, 105, 56}));
  ASSERT_TRUE(GetWindowRect(first, &r));
  EXPECT_EQ(r, (RECT{5, 6, 105, 56}));
  EXPECT_FALSE(IsWindowVisible(first));
  EXPECT_FALSE(IsWindowVisible(device->DeviceWindow));
  // Copied out first, because device points to the object that made owns and dangles after the
  // reset.
  HWND small = device->DeviceWindow;
  made.reset();
  EXPECT_FALSE(IsWindow(first));
  EXPECT_FALSE(IsWindow(small));
}
