#include "Platform/Win32/Win32Units.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Start-ups registered after the program's own ones start on the next InitializeUnits, by key
// and, within one key, by name, whatever the order of their registrations.
TEST(InitializeUnits, ByKeyThenByNameWhateverTheRegistrationOrder) {
  static std::vector<std::string> started;
  static TUnitRegistration b(9990, "UnitsTestB", [] { started.push_back("B"); });
  static TUnitRegistration a(9990, "UnitsTestA", [] { started.push_back("A"); });
  static TUnitRegistration c(9989, "UnitsTestC", [] { started.push_back("C"); });
  InitializeUnits();
  EXPECT_EQ(started, (std::vector<std::string>{"C", "A", "B"}));
  InitializeUnits();  // started ones do not start again
  EXPECT_EQ(started.size(), 3u);
}
