// Test entry: headless backends unless told otherwise, module start-ups around the run.
#include "ZoDir/Win32/oxUnits.h"

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
  setenv("LVX_PLATFORM", "null", 0);
  testing::InitGoogleTest(&argc, argv);
  InitializeUnits();
  const int result = RUN_ALL_TESTS();
  FinalizeUnits();
  return result;
}
