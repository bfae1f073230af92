/*
 * Runs the printing API against printers that write to files in a temporary folder. A fixture
 * installs the same three destinations before each test, so the tests can enumerate them, merge
 * device modes and print jobs without a real printer. What a job leaves behind is judged by
 * reading its raster file back, which is why those checks come after the job has ended or failed.
 */
#include "Platform/Print/Print.h"
#include "Platform/Print/PrintTesting.h"
#include "Platform/Win32/Win32Kernel.h"
#include "tests/fixtures/PwgRaster.h"
#include "tests/fixtures/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Office has a small page that is cheap to print, Desk is the default printer with an A4 page, and
// Closed refuses its jobs. Sizes are in hundredths of a millimetre, so 2540 is one inch.
class PrintTest : public ::testing::Test {
protected:
  void SetUp() override {
    // One inch by two inches: 300 x 600 pixels.
    PrintUseFileDestinations({{"Office", Folder.Posix("office.pwg"), 2540, 5080, false},
                              {"Desk", Folder.Posix("desk.pwg"), 21000, 29700, true},
                              {"Closed", Folder.Posix("closed.pwg"), 2540, 2540, false, true}});
  }
  // The destination list lives outside the fixture, so it must be put back or later tests would
  // see paths in this test's folder.
  void TearDown() override { PrintUseCupsDestinations(); }
  TTempFolder Folder;
};

TEST_F(PrintTest, EnumerationPacksRecordsAndStringsAndAsksForRoom) {
  // The count starts at 7 so that the later check for 0 proves the failing call wrote it.
  DWORD needed = 0, count = 7;
  EXPECT_FALSE(EnumPrintersA(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, nullptr, 4, nullptr, 0, &needed, &count));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(count, 0u);
  // The names are packed behind the three records in the same buffer, so the size needed must
  // exceed the records alone.
  ASSERT_GT(needed, 3 * sizeof(PRINTER_INFO_4A));
  std::vector<BYTE> buffer(needed);
  ASSERT_TRUE(EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 4, buffer.data(), needed, &needed, &count));
  ASSERT_EQ(count, 3u);
  // Only the fixed records are copied out. Their name pointers still lead into the buffer, which
  // has to stay alive and unchanged while the names are compared.
  PRINTER_INFO_4A records[3];
  std::memcpy(records, buffer.data(), sizeof records);
  EXPECT_STREQ(records[0].pPrinterName, "Office");
  EXPECT_STREQ(records[1].pPrinterName, "Desk");
  EXPECT_TRUE(records[1].Attributes & PRINTER_ATTRIBUTE_DEFAULT);
  EXPECT_FALSE(records[0].Attributes & PRINTER_ATTRIBUTE_DEFAULT);

  // The default alone, at level 5.
  ASSERT_FALSE(EnumPrintersA(PRINTER_ENUM_DEFAULT, nullptr, 5, nullptr, 0, &needed, &count));
  buffer.assign(needed, 0);
  ASSERT_TRUE(EnumPrintersA(PRINTER_ENUM_DEFAULT, nullptr, 5, buffer.data(), needed, &needed, &count));
  ASSERT_EQ(count, 1u);
  PRINTER_INFO_5A def;
  std::memcpy(&def, buffer.data(), sizeof def);
  EXPECT_STREQ(def.pPrinterName, "Desk");

  // Level 2 is refused even with a buffer supplied.
  EXPECT_FALSE(EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, buffer.data(), needed, &needed, &count));
  // With no destinations there is nothing to pack, so a null buffer of size 0 succeeds instead of
  // asking for room.
  PrintUseFileDestinations({});
  EXPECT_TRUE(EnumPrintersA(PRINTER_ENUM_DEFAULT, nullptr, 5, nullptr, 0, &needed, &count));
  EXPECT_EQ(needed, 0u);
  EXPECT_EQ(count, 0u);
}

TEST_F(PrintTest, DeviceModeDefaultsMergeAndSizeThePage) {
  HANDLE printer = nullptr;
  EXPECT_FALSE(OpenPrinterA("Nowhere", &printer, nullptr));
  ASSERT_TRUE(OpenPrinterA("Desk", &printer, nullptr));
  // With mode 0 the call fills nothing and returns the size a caller must allocate.
  EXPECT_EQ(DocumentPropertiesA(nullptr, printer, "Desk", nullptr, nullptr, 0), LONG(sizeof(DEVMODEA)));
  DEVMODEA mode;
  ASSERT_EQ(DocumentPropertiesA(nullptr, printer, "Desk", &mode, nullptr, DM_OUT_BUFFER), 1);
  EXPECT_STREQ(reinterpret_cast<const char*>(mode.dmDeviceName), "Desk");
  EXPECT_EQ(mode.dmPaperSize, DMPAPER_A4);
  EXPECT_EQ(mode.dmCopies, 1);
  EXPECT_EQ(mode.dmOrientation, DMORIENT_PORTRAIT);
  EXPECT_TRUE(mode.dmFields & DM_COPIES);

  DEVMODEA in;
  // dmFields names the members to merge, here orientation and copies.
  in.dmFields = DM_ORIENTATION | DM_COPIES;
  in.dmOrientation = DMORIENT_LANDSCAPE;
  in.dmCopies = 3;
  ASSERT_EQ(DocumentPropertiesA(nullptr, printer, "Desk", &mode, &in, DM_OUT_BUFFER | DM_IN_BUFFER), 1);
  EXPECT_EQ(mode.dmOrientation, DMORIENT_LANDSCAPE);
  EXPECT_EQ(mode.dmCopies, 3);
  EXPECT_TRUE(ClosePrinter(printer));
  // The first close ends the handle, so a second one must fail.
  EXPECT_FALSE(ClosePrinter(printer));

  // A4 at 300 dpi, then the same turned.
  HDC portrait = CreateICA(nullptr, "Desk", nullptr, nullptr);
  HDC landscape = CreateICA(nullptr, "Desk", nullptr, &mode);
  ASSERT_TRUE(portrait && landscape);
  // 21000 * 300 / 2540 is 2480.3 and 29700 * 300 / 2540 is 3507.9, so the pixel counts are cut
  // down, not rounded.
  EXPECT_EQ(GetDeviceCaps(portrait, HORZRES), 2480);
  EXPECT_EQ(GetDeviceCaps(portrait, VERTRES), 3507);
  EXPECT_EQ(GetDeviceCaps(portrait, LOGPIXELSY), 300);
  EXPECT_EQ(GetDeviceCaps(landscape, HORZRES), 3507);
  EXPECT_EQ(GetDeviceCaps(landscape, VERTRES), 2480);
  // An information context cannot print.
  DOCINFOA doc;
  EXPECT_EQ(StartDocA(portrait, &doc), SP_ERROR);
  DeleteDC(portrait);
  DeleteDC(landscape);
  EXPECT_EQ(CreateDCA(nullptr, "Nowhere", nullptr, nullptr), nullptr);
}

TEST_F(PrintTest, APagePrintsAsPwgRasterOfThePageSize) {
  DEVMODEA mode;
  // The copy count travels in the page header: two copies still give one page in the file, with
  // Copies at 2.
  mode.dmFields = DM_COPIES;
  mode.dmCopies = 2;
  HDC dc = CreateDCA(nullptr, "Office", nullptr, &mode);
  ASSERT_TRUE(dc);
  DOCINFOA doc;
  doc.lpszDocName = "Test page";
  EXPECT_EQ(StartDocA(dc, &doc) > 0, true);
  EXPECT_EQ(StartDocA(dc, &doc), SP_ERROR);  // one job at a time
  ASSERT_EQ(StartPage(dc), 1);
  const RECT r{10, 20, 110, 70};
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  FillRect(dc, &r, red);
  DeleteObject(red);
  ASSERT_EQ(EndPage(dc), 1);
  ASSERT_EQ(EndDoc(dc), 1);
  DeleteDC(dc);

  const auto pages = ReadPwgRaster(Folder.Posix("office.pwg"));
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].Width, 300u);
  EXPECT_EQ(pages[0].Height, 600u);
  EXPECT_EQ(pages[0].Copies, 2u);
  EXPECT_EQ(pages[0].At(10, 20), 0xFF0000u);
  // Right and bottom edges are exclusive, so (109,69) is the last red pixel and (110,70) is
  // already paper.
  EXPECT_EQ(pages[0].At(109, 69), 0xFF0000u);
  EXPECT_EQ(pages[0].At(110, 70), 0xFFFFFFu);
  EXPECT_EQ(pages[0].At(0, 0), 0xFFFFFFu);
}

// An abort procedure gets no context argument, so its answer and its call count are kept in
// globals that the test sets first.
BOOL gAnswer = 1;
int gAsked = 0;
BOOL AbortAfterFirstBand(HDC, int) {
  ++gAsked;
  return gAnswer;
}

TEST_F(PrintTest, CancelledAndRefusedJobsLeaveNothing) {
  HDC dc = CreateDCA(nullptr, "Office", nullptr, nullptr);
  DOCINFOA doc;
  ASSERT_GT(StartDocA(dc, &doc), 0);
  ASSERT_EQ(StartPage(dc), 1);
  EXPECT_EQ(AbortDoc(dc), 1);
  // Once the job is aborted, the calls that would have finished it fail, yet the same DC can start
  // another job below.
  EXPECT_EQ(EndPage(dc), SP_ERROR);
  EXPECT_EQ(EndDoc(dc), SP_ERROR);
  EXPECT_TRUE(ReadPwgRaster(Folder.Posix("office.pwg")).empty());

  // The abort procedure is asked between bands and can cancel the job.
  gAnswer = 0;
  gAsked = 0;
  EXPECT_EQ(SetAbortProc(dc, AbortAfterFirstBand), 1);
  ASSERT_GT(StartDocA(dc, &doc), 0);
  ASSERT_EQ(StartPage(dc), 1);
  EXPECT_EQ(EndPage(dc), SP_ERROR);
  EXPECT_EQ(gAsked, 1);
  EXPECT_EQ(EndDoc(dc), SP_ERROR);
  EXPECT_TRUE(ReadPwgRaster(Folder.Posix("office.pwg")).empty());
  DeleteDC(dc);

  // A refusing printer still gives a DC; the refusal only shows at StartDocA.
  HDC closed = CreateDCA(nullptr, "Closed", nullptr, nullptr);
  ASSERT_TRUE(closed);
  EXPECT_EQ(StartDocA(closed, &doc), SP_ERROR);
  DeleteDC(closed);
}

}  // namespace
