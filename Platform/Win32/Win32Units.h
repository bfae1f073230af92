// Module start-up and shut-down. Each module that has start-up work registers it here from a
// static object with an order key; InitializeUnits runs them by ascending key (a module after
// the modules it uses; modules of one key by name), FinalizeUnits runs the shut-downs in
// reverse. The registry lives in the platform layer so that platform modules register the same
// way; ZoDir/Win32/oxUnits is its name in the general library.
//
// Order keys by area: 100-199 platform layer, 1000-1999 foundation and window framework,
// 2000-2999 imaging and text, 3000-3999 show model, 4000-4999 software rendering,
// 5000-5999 player, 6000-6999 audio and video, 7000-7999 3D rendering.
#pragma once

#include <functional>

struct TUnitRegistration {
  TUnitRegistration(int order, const char* name, std::function<void()> init,
                    std::function<void()> fini = nullptr);
};

// Runs every registered start-up not yet run, in order. Safe to call more than once.
void InitializeUnits();
// Runs the shut-downs of the started modules in reverse order.
void FinalizeUnits();
bool UnitsInitialized();
