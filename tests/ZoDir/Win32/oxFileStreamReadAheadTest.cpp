/*
 * Reads a file with read-ahead switched on and compares each result with the known content. Seeks
 * jump forwards and backwards around multiples of 65536 and to the end, and a run of small reads
 * then walks across such a multiple.
 */
#include "ZoDir/Win32/oxFileStream.h"

#include "fixtures/TempFolder.h"

#include <gtest/gtest.h>

#include <string>

TEST(FileStreamReadAhead, ReadsTheSameBytesAfterSeeks) {
  TTempFolder folder;
  std::string content(200000, '\0');
  // The product alone would repeat every 256 bytes and look the same in each block of 65536; the
  // slow second term makes data from a wrong block differ.
  for (size_t i = 0; i < content.size(); ++i) content[i] = char(i * 31 + i / 977);
  folder.WriteFile("data.bin", content);
  auto f = MakeOwned<TFileStream>(folder.Program(u"data.bin"), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  f->EnableReadAhead();
  EXPECT_EQ(f->GetSize(), 200000);
  // 65530 with 20 bytes crosses 65536, 199990 has only 10 bytes left of the 256 asked for, and
  // 200000 is the end itself, where a read gives 0 and no error.
  struct Step {
    int64_t position;
    int32_t count, expected;
  } steps[] = {{0, 256, 256},       {65530, 20, 20},        {10, 100000, 100000}, {199990, 256, 10},
               {200000, 5, 0},      {131072, 65536, 65536}, {3, 1, 1},           {65536, 70000, 70000}};
  std::string buf(100000, '\0');
  for (const Step& s : steps) {
    SCOPED_TRACE(s.position);
    f->SetPosition(s.position);
    const int32_t n = f->Read(reinterpret_cast<uint8_t*>(buf.data()), buf.size(), s.count, 0);
    ASSERT_EQ(n, s.expected);
    EXPECT_EQ(buf.substr(0, size_t(n)), content.substr(size_t(s.position), size_t(n)));
    EXPECT_EQ(f->GetPosition(), s.position + n);
  }
  // Consecutive small reads walk on through the blocks.
  f->SetPosition(65000);
  std::string walked;
  uint8_t piece[256];
  for (int i = 0; i < 10; ++i) {
    const int32_t n = f->ReadData(piece, 256);
    walked.append(reinterpret_cast<char*>(piece), size_t(n));
  }
  EXPECT_EQ(walked, content.substr(65000, 2560));
  EXPECT_THROW(f->SetPosition(-1), EStreamSeekError);
}
