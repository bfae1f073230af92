// File destinations: printers without CUPS. Each job's PWG raster stream is written to the
// destination's file (replaced per job). The headless backend starts with none; tests set them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TPrintFileDestination {
  std::string Name;
  std::string Path;
  int32_t WidthHmm = 21000;   // default media, hundredths of a millimetre (A4)
  int32_t LengthHmm = 29700;
  bool IsDefault = false;
  // The job is refused at its start (a destination that is not accepting jobs).
  bool RefuseJobs = false;
};

// Replaces the printer list by these destinations until PrintUseCupsDestinations.
void PrintUseFileDestinations(std::vector<TPrintFileDestination> destinations);
// Back to the CUPS destinations (none on the headless backend).
void PrintUseCupsDestinations();
