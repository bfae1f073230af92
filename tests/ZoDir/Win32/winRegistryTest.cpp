#include "ZoDir/Win32/winRegistry.h"

#include "Platform/Win32/Win32Kernel.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

const WideString kPath = u"System\\Adapter\\0000";

// A store with one key and a few values written through the stand-in itself.
class RegistryTest : public testing::Test {
protected:
  void SetUp() override {
    RegistryStandInClear();
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kPath.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              LONG(ERROR_SUCCESS));
    // Sizes are in bytes, two to a character: 6 covers the letters of abc and 8 its terminator as
    // well.
    Put(key, u"WithNull", REG_SZ, u"abc", 8);      // stored terminator
    Put(key, u"NoNull", REG_SZ, u"abc", 6);        // none stored
    Put(key, u"OnlyNull", REG_SZ, u"", 2);
    Put(key, u"Nothing", REG_SZ, u"", 0);
    Put(key, u"Odd", REG_BINARY, u"ab", 3);        // an odd number of bytes
    RegCloseKey(key);
    R = MakeOwned<TRegistry>();
  }
  // ASSERT_EQ leaves only the function it stands in, which must return void.
  static void Put(HKEY key, const char16_t* name, DWORD type, const char16_t* data, DWORD size) {
    ASSERT_EQ(RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(data), size),
              LONG(ERROR_SUCCESS));
  }
  TOwned<TRegistry> R;
};

}  // namespace

TEST_F(RegistryTest, OpenMissingKeyLeavesNoneOpen) {
  ASSERT_TRUE(R->OpenKey(HKEY_LOCAL_MACHINE, kPath, TRegistry::kRead));
  // A failed open also closes the key that was open before, so later calls cannot go to the wrong
  // key by mistake.
  EXPECT_FALSE(R->OpenKey(HKEY_LOCAL_MACHINE, u"System\\Missing", TRegistry::kRead));
  EXPECT_FALSE(R->IsOpen());
  // Key paths are matched without regard to case.
  EXPECT_TRUE(R->OpenKey(HKEY_LOCAL_MACHINE, u"system\\ADAPTER\\0000", TRegistry::kAllAccess));
  EXPECT_FALSE(R->OpenKey(HKEY_LOCAL_MACHINE, kPath, 3));  // no such mode
  EXPECT_FALSE(R->IsOpen());
}

TEST_F(RegistryTest, ReadStringCutsOnlyATerminatingNull) {
  ASSERT_TRUE(R->OpenKey(HKEY_LOCAL_MACHINE, kPath, TRegistry::kRead));
  struct TCase {
    const char16_t* Name;
    bool Ok;
    WideString Text;
  };
  const TCase cases[] = {
      {u"WithNull", true, u"abc"}, {u"NoNull", true, u"abc"}, {u"OnlyNull", true, u""},
      {u"Nothing", true, u""},     {u"Odd", true, WideString(u"a") + char16_t(u'b' & 0xFF)},
  };
  for (const auto& c : cases) {
    WideString text = u"old";
    EXPECT_EQ(R->ReadString(c.Name, text), c.Ok) << Utf16ToUtf8(c.Name);
    EXPECT_EQ(text, c.Text) << Utf16ToUtf8(c.Name);
  }
  WideString text = u"old";
  EXPECT_FALSE(R->ReadString(u"Missing", text));
  EXPECT_EQ(text, u"old");  // the size query failed
  EXPECT_EQ(R->GetDataSize(u"WithNull"), 8);
  EXPECT_EQ(R->GetDataSize(u"Missing"), -1);
}

TEST_F(RegistryTest, BinaryRoundTripAndDelete) {
  ASSERT_TRUE(R->OpenKey(HKEY_LOCAL_MACHINE, kPath, TRegistry::kAllAccess));
  std::vector<uint8_t> bytes = {9, 9};
  EXPECT_FALSE(R->ReadBinary(u"Missing", bytes));
  // A failed read must not clear or resize the vector.
  EXPECT_EQ(bytes, (std::vector<uint8_t>{9, 9}));
  const std::vector<uint8_t> data = {1, 0, 255, 7};
  EXPECT_TRUE(R->WriteBinary(u"Data", data));
  EXPECT_TRUE(R->ReadBinary(u"data", bytes));
  EXPECT_EQ(bytes, data);
  EXPECT_TRUE(R->WriteBinary(u"Empty", {}));
  EXPECT_TRUE(R->ReadBinary(u"Empty", bytes));
  // A value of no bytes is still a successful read, and it has to replace the four bytes left from
  // the read before.
  EXPECT_TRUE(bytes.empty());
  EXPECT_TRUE(R->ValueExists(u"Data"));
  EXPECT_TRUE(R->DeleteValue(u"Data"));
  EXPECT_FALSE(R->ValueExists(u"Data"));
  EXPECT_FALSE(R->DeleteValue(u"Data"));
}

TEST_F(RegistryTest, AccessModesLimitTheCalls) {
  ASSERT_TRUE(R->OpenKey(HKEY_LOCAL_MACHINE, kPath, TRegistry::kRead));
  EXPECT_FALSE(R->WriteBinary(u"X", {1}));
  EXPECT_FALSE(R->DeleteValue(u"WithNull"));
  // Opening again on the same object replaces the key and its access mode.
  ASSERT_TRUE(R->OpenKey(HKEY_LOCAL_MACHINE, kPath, TRegistry::kWrite));
  EXPECT_TRUE(R->WriteBinary(u"X", {1}));
  EXPECT_FALSE(R->ValueExists(u"X"));  // writing only
  EXPECT_EQ(R->GetDataSize(u"X"), -1);
}

TEST_F(RegistryTest, EveryValueCallWithoutAKeyFails) {
  // No key has been opened here. The variables start with contents so that a call which touches
  // them before failing is noticed.
  WideString text = u"t";
  std::vector<uint8_t> bytes = {1};
  EXPECT_EQ(R->GetDataSize(u"WithNull"), -1);
  EXPECT_FALSE(R->ReadString(u"WithNull", text));
  EXPECT_EQ(text, u"t");
  EXPECT_FALSE(R->ReadBinary(u"WithNull", bytes));
  EXPECT_EQ(bytes.size(), 1u);
  EXPECT_FALSE(R->WriteValue(u"A", REG_BINARY, 0, nullptr));
  EXPECT_FALSE(R->WriteBinary(u"A", {1}));
  EXPECT_FALSE(R->DeleteValue(u"WithNull"));
  EXPECT_FALSE(R->ValueExists(u"WithNull"));
  R->CloseKey();  // nothing to close
}
