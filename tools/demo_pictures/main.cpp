// demo_pictures DIR: writes the demo show's pictures (24-bit BMP gradients) into DIR.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

void Put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

// A vertical gradient from top to bottom colour, with a lighter disc in the middle.
bool WriteGradient(const std::string& path, int w, int h, const uint8_t top[3], const uint8_t bottom[3]) {
  // Rows are padded to a multiple of four bytes, and the fill loop after each row must add exactly
  // the difference.
  const uint32_t stride = uint32_t(w * 3 + 3) & ~3u;
  std::vector<uint8_t> b;
  b.push_back('B');
  b.push_back('M');
  Put32(b, 54 + stride * uint32_t(h));
  Put32(b, 0);
  Put32(b, 54);
  Put32(b, 40);
  Put32(b, uint32_t(w));
  Put32(b, uint32_t(h));
  Put16(b, 1);
  Put16(b, 24);
  Put32(b, 0);
  Put32(b, stride * uint32_t(h));
  Put32(b, 2835);
  Put32(b, 2835);
  Put32(b, 0);
  Put32(b, 0);
  for (int row = 0; row < h; ++row) {  // bottom-up
    // y counts from the top of the picture while the rows are written from the bottom, so the
    // first row stored is y = h - 1.
    const int y = h - 1 - row;
    for (int x = 0; x < w; ++x) {
      // The disc's radius is a quarter of the height: 150 around (400, 300) for an 800 x 600
      // picture.
      const int dx = x - w / 2, dy = y - h / 2, r = h / 4;
      const bool disc = dx * dx + dy * dy < r * r;
      for (int c = 2; c >= 0; --c) {  // B, G, R
        // Dividing by h - 1 makes the last row reach the bottom colour exactly, and needs h above
        // 1. Red in dawn.bmp at y = 300 is 40 + 210 * 300 / 599 = 145, which the disc lifts to
        // 200.
        int v = top[c] + (bottom[c] - top[c]) * y / (h - 1);
        if (disc) v = (v + 255) / 2;
        b.push_back(uint8_t(v));
      }
    }
    for (uint32_t p = uint32_t(w) * 3; p < stride; ++p) b.push_back(0);
  }
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = fwrite(b.data(), 1, b.size(), f) == b.size();
  return fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: demo_pictures DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  const uint8_t dawnTop[3] = {40, 30, 90}, dawnBottom[3] = {250, 150, 80};
  const uint8_t noonTop[3] = {60, 140, 230}, noonBottom[3] = {200, 230, 255};
  const uint8_t duskTop[3] = {20, 10, 40}, duskBottom[3] = {180, 60, 90};
  // The first failure skips the remaining pictures.
  const bool ok = WriteGradient(dir + "/dawn.bmp", 800, 600, dawnTop, dawnBottom) &&
                  WriteGradient(dir + "/noon.bmp", 800, 600, noonTop, noonBottom) &&
                  WriteGradient(dir + "/dusk.bmp", 800, 600, duskTop, duskBottom);
  if (!ok) fprintf(stderr, "demo_pictures: cannot write into %s\n", dir.c_str());
  return ok ? 0 : 1;
}
