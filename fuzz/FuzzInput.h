// What every fuzz target opens with: the units started once before the first input, debug
// output dropped (assertion texts would flood the run), inputs above a common cap skipped, and
// the input as a memory stream at position 0.
//   LVX_FUZZ_TARGET_START
//   extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
//     if (!FuzzInputTaken(size)) return 0;
//     TOwned<TMemoryStream> m = FuzzInputStream(data, size);
#pragma once

#include "Platform/Win32/Win32Kernel.h"
#include "ZoDir/Win32/oxUnits.h"
#include "ZoDir/ovStream.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The largest input a target takes: more only slows the run down.
inline constexpr size_t FuzzMaxInput = size_t(1) << 20;

inline bool FuzzInputTaken(size_t size) { return size <= FuzzMaxInput; }

inline TOwned<TMemoryStream> FuzzInputStream(const uint8_t* data, size_t size) {
  TOwned<TMemoryStream> m = MakeOwned<TMemoryStream>();
  m->WriteData(data, int32_t(size));
  m->SetPosition(0);
  return m;
}

inline void StartFuzzTarget() {
  InitializeUnits();
  SetDebugOutputSink([](const std::string&) {});
}

#define LVX_FUZZ_TARGET_START                                     \
  extern "C" int LLVMFuzzerInitialize(int*, char***) {            \
    StartFuzzTarget();                                            \
    return 0;                                                     \
  }
