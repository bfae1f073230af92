/*
 * Serialises the built-in contour curves into byte records once and hands them out by number as
 * references. MakeRecord does the encoding, Records keeps the finished table, and
 * ContourPresetRecord checks the range before indexing it.
 */
#include "ZoDir/Graphics/spreads.h"

#include <array>
#include <initializer_list>
#include <string_view>
#include <utility>

namespace {
std::vector<uint8_t> MakeRecord(std::string_view name, std::initializer_list<std::pair<int, int>> points) {
  std::vector<uint8_t> r;
  const uint32_t n = uint32_t(name.size());
  // The length goes out low byte first, unlike the numbers after the name. "Linear" starts 6, 0,
  // 0, 0 and takes 4 + 6 + 2 + 2 * 4 = 20 bytes in all.
  for (int i = 0; i < 4; ++i) r.push_back(uint8_t(n >> (8 * i)));
  r.insert(r.end(), name.begin(), name.end());
  r.push_back(uint8_t(points.size() >> 8));
  r.push_back(uint8_t(points.size()));
  for (const auto& [x, y] : points) {
    r.push_back(uint8_t(x >> 8));
    r.push_back(uint8_t(x));
    r.push_back(uint8_t(y >> 8));
    r.push_back(uint8_t(y));
  }
  return r;
}

const std::array<std::vector<uint8_t>, ContourPresetCount>& Records() {
  // Built on the first call and kept until the program ends, so returned references stay valid.
  static const std::array<std::vector<uint8_t>, ContourPresetCount> records = {
      MakeRecord("Linear", {{0, 0}, {255, 255}}),
      MakeRecord("Cone", {{0, 0}, {128, 255}, {255, 0}}),
      MakeRecord("Cone - Inverted", {{0, 255}, {128, 0}, {255, 255}}),
      MakeRecord("Cove - Deep", {{1, 63}, {148, 110}, {192, 255}}),
      MakeRecord("Cove - Shallow", {{0, 127}, {83, 174}, {128, 255}}),
      MakeRecord("Gaussian", {{0, 0}, {63, 11}, {113, 63}, {146, 194}, {191, 241}, {255, 255}}),
      MakeRecord("Half Round", {{0, 0}, {27, 84}, {81, 178}, {173, 236}, {255, 255}}),
      MakeRecord("Ring", {{0, 0}, {86, 255}, {172, 0}, {255, 255}}),
      MakeRecord("Ring - Double", {{0, 0}, {48, 255}, {105, 0}, {158, 253}, {214, 1}, {255, 255}}),
      MakeRecord("Tooth", {{0, 0}, {64, 127}, {128, 1}, {193, 127}, {255, 0}}),
  };
  return records;
}
}  // namespace

const std::vector<uint8_t>& ContourPresetRecord(int32_t number) {
  // A static, because the function returns a reference that must outlive the call.
  static const std::vector<uint8_t> none;
  if (number < 0 || number >= ContourPresetCount) return none;
  return Records()[size_t(number)];
}
