// Glyph outlines through the GDI text services.
#pragma once

#include "ZoDir/VectorGraphics/ovRasterizerTypes.h"

#include <cstddef>
#include <cstdint>

// Parses a glyph outline buffer (polygon headers of type 24 with line, quadratic and cubic
// curve records, 16.16 coordinates) into path elements, replacing the path's content. A
// polygon of another type fails an assertion; a buffer whose lengths do not fit in it leaves
// the path empty and answers false.
bool ParseGlyphOutline(const uint8_t* data, size_t size, TPath& path);
