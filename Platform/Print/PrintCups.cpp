// CUPS destinations and the file destinations of tests.
#include "Platform/Print/PrintDestinations.h"
#include "Platform/Print/PrintTesting.h"
#include "Platform/Win32/Win32Kernel.h"

#include <cups/cups.h>

#include <unistd.h>

#include <cstdio>
#include <mutex>

namespace {

// Hundredths of a millimetre, the unit of cups_size_t too, so a CUPS size is taken over without
// conversion: 21000 is 210 mm. DefaultMedia falls back to these when a known destination tells no
// usable default.
constexpr int32_t kA4WidthHmm = 21000, kA4LengthHmm = 29700;

// ---- CUPS ----------------------------------------------------------------------------------

class TCupsSink final : public IPrintSink {
public:
  // Takes over dest and info, which the destructor frees. StartJob builds a sink only after the
  // document was started, so the first Write can follow at once.
  TCupsSink(cups_dest_t* dest, cups_dinfo_t* info, int job) : Dest(dest), Info(info), Job(job) {}
  ~TCupsSink() override {
    // A sink dropped without Finish or Cancel cancels its job. This has to precede the frees,
    // because Cancel still hands Dest and Info to CUPS.
    if (!Done) Cancel();
    cupsFreeDestInfo(Info);
    cupsFreeDests(1, Dest);
  }
  bool Write(const uint8_t* data, size_t size) override {
    // CUPS answers HTTP_STATUS_CONTINUE as long as the request takes more data; any other status
    // counts as a failed write.
    return cupsWriteRequestData(CUPS_HTTP_DEFAULT, reinterpret_cast<const char*>(data), size) == HTTP_STATUS_CONTINUE;
  }
  bool Finish() override {
    // Set before the call and whatever it answers, so the destructor does not finish the same
    // document a second time. A failure shows only in the result.
    Done = true;
    return cupsFinishDestDocument(CUPS_HTTP_DEFAULT, Dest, Info) == IPP_STATUS_OK;
  }
  void Cancel() override {
    Done = true;
    // The document request is ended first, since the cancel request goes over the same default
    // connection.
    cupsFinishDestDocument(CUPS_HTTP_DEFAULT, Dest, Info);
    cupsCancelDestJob(CUPS_HTTP_DEFAULT, Dest, Job);
  }

private:
  cups_dest_t* Dest;
  cups_dinfo_t* Info;
  int Job;
  bool Done = false;
};

class TCupsDestinations final : public IPrintDestinations {
public:
  std::vector<TPrintDestination> List() override {
    std::vector<TPrintDestination> out;
    cups_dest_t* dests = nullptr;
    const int n = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    for (int i = 0; i < n; ++i) {
      // An instance is a saved set of options for a queue that is also listed by its plain name.
      // Skipping it keeps the names to those that cupsGetNamedDest finds with a null instance.
      if (dests[i].instance) continue;
      out.push_back({dests[i].name, dests[i].is_default != 0});
    }
    cupsFreeDests(n, dests);
    return out;
  }

  bool DefaultMedia(const std::string& name, int32_t& width, int32_t& length) override {
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.c_str(), nullptr);
    if (!dest) return false;
    // Set before asking, so a destination whose details or default size cannot be read still
    // answers true, with A4. Only an unknown name answers false.
    width = kA4WidthHmm, length = kA4LengthHmm;
    if (cups_dinfo_t* info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest)) {
      cups_size_t size{};
      if (cupsGetDestMediaDefault(CUPS_HTTP_DEFAULT, dest, info, 0, &size) && size.width > 0 && size.length > 0) {
        width = size.width;
        length = size.length;
      }
      cupsFreeDestInfo(info);
    }
    cupsFreeDests(1, dest);
    return true;
  }

  std::unique_ptr<IPrintSink> StartJob(const std::string& name, const std::string& title, int copies) override {
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.c_str(), nullptr);
    if (!dest) return nullptr;
    cups_dinfo_t* info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest);
    if (!info) {
      cupsFreeDests(1, dest);
      return nullptr;
    }
    cups_option_t* options = nullptr;
    int count = 0;
    // cupsAddOption may reallocate the array and returns the new count, so both are carried on.
    // For one copy the option list stays empty.
    if (copies > 1) count = cupsAddOption("copies", std::to_string(copies).c_str(), count, &options);
    int job = 0;
    const bool created =
        cupsCreateDestJob(CUPS_HTTP_DEFAULT, dest, info, &job, title.c_str(), count, options) == IPP_STATUS_OK;
    cupsFreeOptions(count, options);
    // The document is started only if the job was created. When that start fails, the new job is
    // cancelled so that it does not stay queued without a document, and dest and info are freed
    // here because no sink took them over.
    if (!created ||
        cupsStartDestDocument(CUPS_HTTP_DEFAULT, dest, info, job, title.c_str(), "image/pwg-raster", 0, nullptr, 1) !=
            HTTP_STATUS_CONTINUE) {
      if (created) cupsCancelDestJob(CUPS_HTTP_DEFAULT, dest, job);
      cupsFreeDestInfo(info);
      cupsFreeDests(1, dest);
      return nullptr;
    }
    return std::make_unique<TCupsSink>(dest, info, job);
  }
};

// ---- files ---------------------------------------------------------------------------------

class TFileSink final : public IPrintSink {
public:
  TFileSink(FILE* file, std::string path) : File(file), Path(std::move(path)) {}
  ~TFileSink() override {
    if (File) fclose(File);
  }
  bool Write(const uint8_t* data, size_t size) override { return File && fwrite(data, 1, size, File) == size; }
  bool Finish() override {
    // fclose writes out what is still buffered, so its result also catches errors that fwrite
    // could not report, such as a full disk. With File then null, a second Finish answers false
    // and the destructor does nothing.
    const bool ok = File && fclose(File) == 0;
    File = nullptr;
    return ok;
  }
  void Cancel() override {
    // Nothing of a cancelled job remains.
    if (File) {
      // Flushing comes before truncating: bytes left in the buffer would otherwise be written to
      // the emptied file by the fclose in Finish. The file itself stays, with length 0, and is
      // removed only if it cannot be truncated.
      fflush(File);
      if (ftruncate(fileno(File), 0) != 0) unlink(Path.c_str());
    }
    Finish();
  }

private:
  FILE* File;
  std::string Path;
};

class TFileDestinations final : public IPrintDestinations {
public:
  explicit TFileDestinations(std::vector<TPrintFileDestination> d) : Destinations(std::move(d)) {}
  std::vector<TPrintDestination> List() override {
    std::vector<TPrintDestination> out;
    for (const auto& d : Destinations) out.push_back({d.Name, d.IsDefault});
    return out;
  }
  bool DefaultMedia(const std::string& name, int32_t& width, int32_t& length) override {
    const TPrintFileDestination* d = Find(name);
    if (!d) return false;
    width = d->WidthHmm;
    length = d->LengthHmm;
    return true;
  }
  std::unique_ptr<IPrintSink> StartJob(const std::string& name, const std::string&, int) override {
    const TPrintFileDestination* d = Find(name);
    if (!d || d->RefuseJobs) return nullptr;
    // Mode w empties the file of the job before; e keeps the descriptor from being inherited by
    // programs the process starts.
    FILE* f = fopen(d->Path.c_str(), "wbe");
    if (!f) return nullptr;
    return std::make_unique<TFileSink>(f, d->Path);
  }

private:
  // The pointer leads into Destinations, which does not change after construction. Of two entries
  // with the same name the first is used.
  const TPrintFileDestination* Find(const std::string& name) const {
    for (const auto& d : Destinations)
      if (d.Name == name) return &d;
    return nullptr;
  }
  std::vector<TPrintFileDestination> Destinations;
};

std::mutex gLock;
// Null until the first PrintDestinations call. It is handed out as a shared pointer, so a caller
// can go on using its set while another replaces it here.
std::shared_ptr<IPrintDestinations> gDestinations;

}  // namespace

std::shared_ptr<IPrintDestinations> CreateCupsDestinations() { return std::make_shared<TCupsDestinations>(); }

std::shared_ptr<IPrintDestinations> PrintDestinations() {
  std::lock_guard<std::mutex> g(gLock);
  if (!gDestinations) {
    if (PlatformHeadless())
      gDestinations = std::make_shared<TFileDestinations>(std::vector<TPrintFileDestination>{});
    else
      gDestinations = CreateCupsDestinations();
  }
  return gDestinations;
}

void PrintUseFileDestinations(std::vector<TPrintFileDestination> destinations) {
  std::lock_guard<std::mutex> g(gLock);
  gDestinations = std::make_shared<TFileDestinations>(std::move(destinations));
}

void PrintUseCupsDestinations() {
  std::lock_guard<std::mutex> g(gLock);
  // Only drops the current set; the next PrintDestinations call chooses and builds the new one.
  gDestinations.reset();
}
