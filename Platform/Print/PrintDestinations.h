// Where printer names, media and jobs come from: CUPS, or the file destinations of tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct TPrintDestination {
  std::string Name;
  bool IsDefault = false;
};

// A running job: the document's bytes in order, then Finish or Cancel.
class IPrintSink {
public:
  virtual ~IPrintSink() = default;
  virtual bool Write(const uint8_t* data, size_t size) = 0;
  virtual bool Finish() = 0;
  virtual void Cancel() = 0;
};

class IPrintDestinations {
public:
  virtual ~IPrintDestinations() = default;
  virtual std::vector<TPrintDestination> List() = 0;
  // The default media in hundredths of a millimetre; false for an unknown destination.
  virtual bool DefaultMedia(const std::string& name, int32_t& widthHmm, int32_t& lengthHmm) = 0;
  // A job of PWG raster; null when the destination refuses it.
  virtual std::unique_ptr<IPrintSink> StartJob(const std::string& name, const std::string& title, int copies) = 0;
};

// The destinations in use (CUPS, none when headless, or the file destinations of tests).
std::shared_ptr<IPrintDestinations> PrintDestinations();
std::shared_ptr<IPrintDestinations> CreateCupsDestinations();
