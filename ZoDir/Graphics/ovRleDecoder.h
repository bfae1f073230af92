// The one walker of Windows run-length data (RLE8, RLE4): runs, end of row, end of picture,
// deltas and absolute runs padded to 16 bits, RLE4 high nibble first. Two callers, two policies:
// the BMP reader refuses damaged data, the clipboard's DIB unpacking clips it.
//   bool whole = DecodeRle(data, four, policy, rows, [&](int64_t x, int64_t y, const uint8_t* cells, int32_t n) {
//     ...; return true;   // false: the cells do not fit, the data is refused
//   });
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>

enum class TRlePolicy {
  Clip,    // data that ends early ends the picture; the writer drops cells outside it
  Refuse,  // data that ends early is damaged (false)
};

// Walks the data from row 0, column 0 until the end-of-picture code or until rows rows are done,
// handing each run of index cells (one byte per pixel, at most 255) to write. False when the
// data is refused: by the policy, or by write returning false.
template <class Write>
bool DecodeRle(std::span<const uint8_t> data, bool four, TRlePolicy policy, int64_t rows, Write&& write) {
  const bool clip = policy == TRlePolicy::Clip;
  uint8_t cells[255];
  size_t i = 0;
  int64_t x = 0, y = 0;
  while (y < rows) {
    if (data.size() - i < 2) return clip;
    const uint8_t n = data[i], e = data[i + 1];
    i += 2;
    if (n > 0) {  // a run: n copies of one index (RLE4: two alternating ones)
      if (four)
        for (int k = 0; k < n; ++k) cells[k] = (k & 1) ? e & 15 : e >> 4;
      else
        std::memset(cells, e, n);
      if (!write(x, y, cells, int32_t(n))) return false;
      x += n;
    } else if (e == 0) {
      x = 0;
      ++y;
    } else if (e == 1) {
      return true;
    } else if (e == 2) {
      if (data.size() - i < 2) return clip;
      x += data[i];
      y += data[i + 1];
      i += 2;
    } else {  // an absolute run of e indexes
      const size_t bytes = four ? (e + 1u) / 2 : e;
      const size_t have = std::min(bytes, data.size() - i);
      if (have < bytes && !clip) return false;
      const int32_t count = four ? int32_t(std::min<size_t>(e, have * 2)) : int32_t(have);
      if (four)
        for (int32_t k = 0; k < count; ++k) cells[k] = (k & 1) ? data[i + size_t(k / 2)] & 15 : data[i + size_t(k / 2)] >> 4;
      else
        std::memcpy(cells, data.data() + i, size_t(count));
      if (count > 0 && !write(x, y, cells, count)) return false;
      if (have < bytes) return true;
      i += bytes;
      if (bytes & 1) {
        if (i == data.size()) return clip;
        ++i;
      }
      x += e;
    }
  }
  return true;
}
