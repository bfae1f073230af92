// Module start-up and shut-down of the general library: the registry of the platform layer.
#pragma once

#include "Platform/Win32/Win32Units.h"
