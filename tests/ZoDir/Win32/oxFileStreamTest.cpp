/*
 * Drives TFileStream against real files in a temporary folder: writing and reading back, seeking,
 * resizing, opening that fails, copying between streams and running out of space. Pattern supplies
 * content that can be recomputed, and TTestSource records the size of each read asked of it, which
 * shows the buffer a copy chose. TFileSizeLimit stands in for a full disk by lowering the
 * process's file size limit. Failures are expected as exceptions of a class that tells the kind:
 * open, read, write or seek.
 */
#include "ZoDir/Win32/oxFileStream.h"

#include "Platform/Win32/Win32Text.h"
#include "fixtures/TempFolder.h"
#include "fixtures/TestStreams.h"
#include "fixtures/Unprivileged.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  // As 13 is odd, the values repeat only after 256 bytes, so data that slipped by a few bytes does
  // not match.
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 13 + 5);
  return v;
}

TOwned<TFileStream> OpenFile(const WideString& name, DWORD access, DWORD disposition) {
  return MakeOwned<TFileStream>(name, access, uint8_t(FILE_SHARE_READ), uint8_t(disposition));
}

// Limits the size of files this process writes (a full disk) for the life of the object.
class TFileSizeLimit {
public:
  explicit TFileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &FOld);
    // Going over the limit sends SIGXFSZ, which by default ends the process. With the signal
    // ignored, the write fails with an error that the stream can report.
    FOldHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit r = FOld;
    // Only the soft limit is lowered. The hard limit stays, so the destructor can raise the soft
    // one again without special rights.
    r.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &r);
  }
  ~TFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &FOld);
    signal(SIGXFSZ, FOldHandler);
  }
private:
  rlimit FOld{};
  void (*FOldHandler)(int);
};

}  // namespace

TEST(FileStream, RoundTripAndPositions) {
  TTempFolder t;
  const WideString name = t.Program(u"data.bin");
  {
    auto f = OpenFile(name, GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
    EXPECT_TRUE(f->IsOpen());
    EXPECT_EQ(f->FileName(), name);
    f->WriteInteger(0x11223344);
    f->WriteWideString(u"\u00e9t\u00e9");
    f->WriteData(Pattern(200).data(), 200);
    // 4 bytes for the integer, 6 for three wide characters and 200 for the pattern: the text is
    // stored with neither a length nor a terminator.
    EXPECT_EQ(f->GetSize(), 210);
    EXPECT_EQ(f->GetPosition(), 210);
    // Setting the size keeps the position.
    f->SetPosition(100);
    f->SetSize(50);
    EXPECT_EQ(f->GetSize(), 50);
    EXPECT_EQ(f->GetPosition(), 100);
    EXPECT_THROW(f->SetPosition(-1), EStreamSeekError);
  }
  auto f = OpenFile(name, GENERIC_READ, OPEN_EXISTING);
  EXPECT_EQ(f->ReadInteger(), 0x11223344);
  WideString w(3, u' ');
  // The start index counts from 1 and the result is in characters, not bytes. The string has to be
  // sized beforehand, since the characters are written into it.
  EXPECT_EQ(f->ReadWideChars(w, 1, 3), 3);
  EXPECT_EQ(w, u"\u00e9t\u00e9");
  // A read never goes beyond the caller's buffer.
  uint8_t small[4] = {};
  // The last argument is the offset in the buffer. From offset 1 a buffer of 4 has room for 3
  // bytes, so 3 are read although 1000 were asked for, and the position moves from 10 to 13.
  EXPECT_EQ(f->Read(small, sizeof small, 1000, 1), 3);
  EXPECT_EQ(f->GetPosition(), 13);
  // An offset beyond the buffer leaves no room, so nothing is read and nothing raised.
  EXPECT_EQ(f->Read(small, sizeof small, 10, 5), 0);
  // The file was cut to 50 bytes, and an integer needs four.
  f->SetPosition(48);
  EXPECT_THROW(f->ReadInteger(), EStreamReadError);  // two bytes left
  // Writing into a file opened for reading.
  EXPECT_THROW(f->WriteByte(1), EStreamWriteError);
  f->Close();
  EXPECT_FALSE(f->IsOpen());
  EXPECT_EQ(f->FileName(), u"");
  EXPECT_THROW(f->GetSize(), EStreamError);
  f->Clear();  // closed: nothing
}

TEST(FileStream, OpenFailures) {
  TTempFolder t;
  const WideString missing = t.Program(u"missing.txt");
  try {
    OpenFile(missing, GENERIC_READ, OPEN_EXISTING);
    ADD_FAILURE();
  } catch (const EFileOpenError& e) {
    // The message is just the file name; the reason has to be taken from the last error.
    EXPECT_EQ(e.Message, WideToAnsi(missing));
  }
  // A failed re-open leaves the stream closed.
  t.WriteFile("x.txt", "abc");
  auto f = OpenFile(t.Program(u"x.txt"), GENERIC_READ, OPEN_EXISTING);
  EXPECT_THROW(f->Open(missing, GENERIC_READ, uint8_t(FILE_SHARE_READ), uint8_t(OPEN_EXISTING)), EFileOpenError);
  EXPECT_FALSE(f->IsOpen());

  // A read-only file: reads work, opening for writing is refused.
  t.WriteFile("ro.txt", "keep");
  ASSERT_TRUE(FileAPI->SetFileAttributes(t.Program(u"ro.txt"), FILE_ATTRIBUTE_READONLY));
  // Root is not held back by permission bits and could open the file for writing, so the check
  // runs without those rights. The lambda reports through its result.
  EXPECT_TRUE(RunUnprivileged(t.Posix(), [&] {
    auto r = OpenFile(t.Program(u"ro.txt"), GENERIC_READ, OPEN_EXISTING);
    if (r->GetSize() != 4) return false;
    try {
      OpenFile(t.Program(u"ro.txt"), GENERIC_WRITE, OPEN_EXISTING);
      return false;
    } catch (const EFileOpenError&) {
      // The system's error code must still be in place after the exception has been raised and
      // caught.
      return GetLastError() == ERROR_ACCESS_DENIED;
    }
  }));
  EXPECT_EQ(t.ReadFile("ro.txt"), "keep");
}

TEST(FileStream, CopyFromBufferSizes) {
  TTempFolder t;
  auto f = OpenFile(t.Program(u"copy.bin"), GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
  auto big = MakeOwned<TTestSource>(Pattern(3 << 20));
  // The count is an upper bound: a source that ends earlier is no error, and the result tells how
  // much was copied.
  EXPECT_EQ(f->CopyFrom(big.get(), 1 << 30), 3 << 20);
  ASSERT_FALSE(big->Reads.empty());
  EXPECT_EQ(big->Reads[0], 3 << 20);  // one buffer of the expected amount
  auto small = MakeOwned<TTestSource>(Pattern(2048));
  EXPECT_EQ(f->CopyFrom(small.get(), 1 << 30), 2048);
  // The buffer does not shrink to the source: 2048 bytes still get one of 32768.
  EXPECT_EQ(small->Reads[0], 32768);
  // A source of unknown size is expected to hold just over 1 MB.
  auto unknown = MakeOwned<TTestSource>(Pattern(100000), false);
  EXPECT_EQ(f->CopyFrom(unknown.get(), 1 << 30), 100000);
  // 1048577 is 1 MB plus one byte. The first read brings all 100000 bytes, and the second finds
  // the end and stops the copy.
  EXPECT_EQ(unknown->Reads, (std::vector<int32_t>{1048577, 1048577}));
  EXPECT_EQ(f->GetSize(), (3 << 20) + 2048 + 100000);
  f->Clear();
  EXPECT_EQ(f->GetSize(), 0);
  auto closed = MakeOwned<TFileStream>();
  EXPECT_EQ(closed->CopyFrom(small.get(), 10), 0);
}

TEST(FileStream, SaveStreamToFile) {
  TTempFolder t;
  auto m = MakeOwned<TMemoryStream>();
  m->WriteData(Pattern(100000).data(), 100000);
  m->SetPosition(777);
  SaveStreamToFile(m.get(), t.Program(u"saved.bin"));
  // The file holds the stream from its beginning although the position was 777, and that position
  // is put back afterwards.
  EXPECT_EQ(m->GetPosition(), 777);
  const std::string saved = t.ReadFile("saved.bin");
  EXPECT_EQ(std::vector<uint8_t>(saved.begin(), saved.end()), Pattern(100000));
  EXPECT_THROW(SaveStreamToFile(m.get(), t.Program(u"no\\such\\folder.bin")), EFileOpenError);
}

TEST(FileStream, FullDiskIsAnError) {
  TTempFolder t;
  auto m = MakeOwned<TMemoryStream>();
  m->WriteData(Pattern(300000).data(), 300000);
  auto unknown = MakeOwned<TTestSource>(Pattern(300000), false);
  {
    // The limit applies to the whole process and must end with this block. The file stream below
    // is destroyed before it, as locals go in reverse order.
    TFileSizeLimit limit(100000);
    // The copy stops short: a write error, never a success.
    EXPECT_THROW(SaveStreamToFile(unknown.get(), t.Program(u"full.bin")), EStreamWriteError);
    // A known size is set first, which already fails.
    EXPECT_THROW(SaveStreamToFile(m.get(), t.Program(u"full1.bin")), EStreamError);
    auto f = OpenFile(t.Program(u"full2.bin"), GENERIC_WRITE, CREATE_ALWAYS);
    // The save that failed may have left the position anywhere; the copy needs all 300000 bytes
    // ahead of it.
    m->SetPosition(0);
    EXPECT_THROW(f->CopyFrom(m.get(), 300000), EStreamWriteError);
    f->SetPosition(99998);
    EXPECT_THROW(f->WriteInteger(1), EStreamWriteError);  // two bytes fit, then nothing
  }
  struct stat st;
  ASSERT_EQ(stat(t.Posix("full.bin").c_str(), &st), 0);
  // A failed save does not remove its file: the part that was written stays on the disk.
  EXPECT_EQ(st.st_size, 100000);  // what fitted
}
