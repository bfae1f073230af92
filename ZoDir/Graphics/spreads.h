// The ten built-in contours, as preset records: name length (4 bytes, little-endian), name,
// point count (2 bytes, big-endian), points (x, y, 2 bytes big-endian each).
#pragma once

#include <cstdint>
#include <vector>

inline constexpr int32_t ContourPresetCount = 10;
// The record of preset 0..9 (empty for any other number).
const std::vector<uint8_t>& ContourPresetRecord(int32_t number);
