/*
 * Checks picture fitting, the printer object and whole-picture printing against destinations that
 * write PWG raster files, so a finished job can be read back as pages and pixels. The fixture
 * installs two such printers before each test and returns to the CUPS ones afterwards. A printer
 * object looks its destination up on first use, opens a context to answer size queries, drops it
 * when settings change and opens it anew for a job. Most of the tests drive a printer object of
 * their own, while PrintDib goes through the process-wide one.
 */
#include "Platform/Print/PrintTesting.h"
#include "ZoDir/Win32/DibPrint.h"
#include "ZoDir/Win32/FastDIB.h"
#include "ZoDir/Win32/portPrinters.h"
#include "tests/fixtures/PwgRaster.h"
#include "tests/fixtures/TempFolder.h"

#include <gtest/gtest.h>

namespace {

TEST(DibPrint, FitKeepsProportionsAndCentres) {
  struct TCase {
    int64_t W, H, PageW, PageH;
    RECT Expected;
  };
  // The smaller of the two page-to-picture ratios sets the scale. For 2000 x 1000 on 4800 x 6400
  // the ratios are 2.4 and 6.4, so the picture becomes 4800 x 2400 and the spare 4000 of height is
  // split into 2000 above and below. A zero side in picture or page gives the all-zero rectangle.
  const TCase cases[] = {
      {2000, 1000, 4800, 6400, {0, 2000, 4800, 4400}},
      {1000, 2000, 4800, 6400, {800, 0, 4000, 6400}},
      {4800, 6400, 4800, 6400, {0, 0, 4800, 6400}},
      {1, 100000, 300, 600, {150, 0, 150, 600}},  // a sliver is 0 wide, centred
      // beyond 32-bit products
      {3000000, 2000000, 3000000, 2000000, {0, 0, 3000000, 2000000}},
      {0, 10, 100, 100, {}},
      {10, 0, 100, 100, {}},
      {10, 10, 0, 100, {}},
  };
  for (const TCase& c : cases) {
    const RECT r = FitDibToPage(c.W, c.H, c.PageW, c.PageH);
    EXPECT_EQ(r, c.Expected) << c.W << "x" << c.H << " on " << c.PageW << "x" << c.PageH;
  }
}

class PrinterTest : public ::testing::Test {
protected:
  void SetUp() override {
    // One inch by two: 300 x 600 pixels.
    PrintUseFileDestinations({{"Office", Folder.Posix("office.pwg"), 2540, 5080, true},
                              {"Lab", Folder.Posix("lab.pwg"), 2540, 2540, false}});
  }
  void TearDown() override { PrintUseCupsDestinations(); }
  TTempFolder Folder;
  // Made before SetUp installs the destinations, so the tests rely on the printer reading the list
  // at first use and not on construction.
  TOwned<TPrinter> Printer = MakeOwned<TPrinter>();
};

// Returns the message of the EPrinter that f raises, or an empty text if it raises nothing.
// Exceptions of other types pass through and fail the test.
std::string Raised(const std::function<void()>& f) {
  try {
    f();
  } catch (const EPrinter& e) {
    return e.Message;
  }
  return "";
}

TEST_F(PrinterTest, SelectsTheDefaultPrinterOnFirstUse) {
  // The order matters: the state is 0 until the page size is asked for, and that query opens the
  // context and moves it to 1.
  EXPECT_EQ(Printer->DeviceState(), 0);
  EXPECT_EQ(Printer->PageWidth(), 300);
  EXPECT_EQ(Printer->PageHeight(), 600);
  EXPECT_EQ(Printer->DeviceState(), 1);
  EXPECT_EQ(Printer->PrinterIndex(), 0);
  EXPECT_EQ(Printer->PrinterList()->Count(), 2);
  EXPECT_EQ(Printer->PrinterList()->Get(1), u"Lab");
  EXPECT_EQ(Printer->GetCopies(), 1);
  EXPECT_EQ(Printer->Capabilities(), pcCopies | pcOrientation | pcCollation);
  EXPECT_EQ(Printer->Canvas()->GetHandle(), Printer->Handle());
  EXPECT_EQ(Printer->Canvas()->Font()->PixelsPerInch, 300);
  EXPECT_EQ(Printer->Canvas()->Font()->Size, 9);
}

TEST_F(PrinterTest, RefusalsRaiseTheirTexts) {
  EXPECT_EQ(Raised([&] { Printer->FinishDocument(); }), "Printer is not currently printing");
  EXPECT_EQ(Raised([&] { Printer->AbortDocument(); }), "Printer is not currently printing");
  Printer->StartDocument();
  EXPECT_TRUE(Printer->Printing());
  EXPECT_EQ(Printer->PageNumber(), 1);
  // A running job draws on the current context, so each call that would replace it or its settings
  // is refused until the job ends.
  EXPECT_EQ(Raised([&] { Printer->StartDocument(); }), "Printing in progress");
  EXPECT_EQ(Raised([&] { Printer->SetCopies(2); }), "Printing in progress");
  EXPECT_EQ(Raised([&] { Printer->SetOrientation(TPrinterOrientation::Landscape); }), "Printing in progress");
  EXPECT_EQ(Raised([&] { Printer->SelectPrinter("Lab", "", "", nullptr); }), "Printing in progress");
  EXPECT_EQ(Raised([&] { Printer->SetDeviceState(0); }), "Printing in progress");
  EXPECT_TRUE(Printer->FinishDocument());
  EXPECT_FALSE(Printer->Printing());
  EXPECT_EQ(Printer->PageNumber(), 0);

  // A printer that is not there cannot give a context.
  Printer->SelectPrinter("Gone", "", "USB1", nullptr);
  // Selecting an unknown printer succeeds and adds it to the list under its name and port; the
  // failure only shows when something is asked of it.
  EXPECT_EQ(Printer->PrinterList()->Get(Printer->PrinterIndex()), u"Gone on USB1");
  EXPECT_EQ(Raised([&] { Printer->GetCopies(); }), "Operation not supported on selected printer");
  EXPECT_EQ(Raised([&] { Printer->PageWidth(); }), "Printer selected is not valid");
}

TEST_F(PrinterTest, NoMatchingDefaultPrinter) {
  // Replaces the fixture's destinations before the printer's first use, this time with none marked
  // as default.
  PrintUseFileDestinations({{"Office", Folder.Posix("office.pwg"), 2540, 5080, false}});
  EXPECT_EQ(Raised([&] { Printer->PageWidth(); }), "There is no default printer currently selected");
  PrintUseFileDestinations({});
  // A fresh object, so nothing the first printer has looked up can affect the result for an empty
  // list.
  TOwned<TPrinter> other = MakeOwned<TPrinter>();
  EXPECT_EQ(Raised([&] { other->PrinterIndex(); }), "There is no default printer currently selected");
}

TEST_F(PrinterTest, OrientationAndCopiesReachTheNextJob) {
  EXPECT_EQ(Printer->PageWidth(), 300);
  Printer->SetOrientation(TPrinterOrientation::Landscape);
  Printer->SetCopies(3);
  EXPECT_EQ(Printer->DeviceState(), 0);  // the context went with the old settings
  HGLOBAL block = nullptr;
  std::string device, driver, port;
  Printer->GetPrinterInfo(device, driver, port, block);
  EXPECT_EQ(device, "Office");
  // The settings come back in a global memory block, which has to be locked before the structure
  // can be read.
  auto* mode = static_cast<DEVMODEA*>(GlobalLock(block));
  EXPECT_EQ(mode->dmOrientation, DMORIENT_LANDSCAPE);
  GlobalUnlock(block);
  Printer->StartDocument();
  EXPECT_EQ(Printer->DeviceState(), 2);
  EXPECT_EQ(Printer->PageWidth(), 600);
  EXPECT_EQ(Printer->PageHeight(), 300);
  EXPECT_TRUE(Printer->FinishDocument());
  const auto pages = ReadPwgRaster(Folder.Posix("office.pwg"));
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].Width, 600u);
  EXPECT_EQ(pages[0].Height, 300u);
  // The copy count travels in the page header: the file holds one page, not three.
  EXPECT_EQ(pages[0].Copies, 3u);
}

// 40 x 20: the left half red, the right half blue.
TOwned<TFastDIB> HalvesDib() {
  auto dib = MakeOwned<TFastDIB>();
  dib->SetSize(40, 20, 24);
  for (int32_t y = 0; y < dib->AbsHeight; ++y)
    for (int32_t x = 0; x < 40; ++x) {
      // Pixels are stored as blue, green, red, so 255 in the last byte makes the left half red.
      uint8_t* p = dib->ScanLine(y) + 3 * x;
      p[0] = x < 20 ? 0 : 255;
      p[1] = 0;
      p[2] = x < 20 ? 255 : 0;
    }
  return dib;
}

TEST_F(PrinterTest, PrintDibFitsThePictureOnThePage) {
  auto dib = HalvesDib();
  // PrintDib prints on the process's printer.
  ASSERT_TRUE(PrintDib(dib.get(), "Halves"));
  auto pages = ReadPwgRaster(Folder.Posix("office.pwg"));
  ASSERT_EQ(pages.size(), 1u);
  // The scale is 300 / 40 = 7.5, giving 20 * 7.5 = 150 rows with (600 - 150) / 2 = 225 blank ones
  // above. The checks take the rows on both sides of each edge, and a red left end shows that the
  // picture is not mirrored.
  const TRasterPage& page = pages[0];
  ASSERT_EQ(page.Width, 300u);
  ASSERT_EQ(page.Height, 600u);
  // 300 x 150 at (0, 225)
  EXPECT_EQ(page.At(150, 224), 0xFFFFFFu);
  EXPECT_EQ(page.At(10, 225), 0xFF0000u);
  EXPECT_EQ(page.At(290, 374), 0x0000FFu);
  EXPECT_EQ(page.At(150, 375), 0xFFFFFFu);

  // An empty picture fails the drawing: the job is aborted and nothing prints.
  auto empty = MakeOwned<TFastDIB>();
  // The earlier job wrote its page to the same file, so the empty read below also shows that this
  // page is gone.
  EXPECT_FALSE(PrintDib(empty.get(), "Empty"));
  EXPECT_FALSE(GlobalPrinter()->Printing());
  EXPECT_TRUE(ReadPwgRaster(Folder.Posix("office.pwg")).empty());
}

}  // namespace
