// demo_content SHOWDIR MUSICWAV: makes the demo show's pictures and sounds into SHOWDIR (beside
// the project texts copied there) and keeps the music's PCM as the WAV file MUSICWAV.
//   slides       slide1.jpg .. slide5.jpg / .bmp  (800 x 600 gradients and shapes)
//   logo.bmp     32-bit with alpha
//   Buttons\demo\normal.bmp, hover.bmp, click.bmp     the button theme's skin (100 x 40)
//   navbar\bar.bmp, btnbg.bmp, home.bmp .. exit.bmp   the navigation skin's textures
//   music.mp3    a chord loop, encoded with libavcodec's libmp3lame encoder
//   voice.wav    a short spoken-like phrase for the first slide
// Nothing is read from outside: every picture and sound is computed here.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <jpeglib.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

namespace {

// ---- pictures --------------------------------------------------------------------------------

struct TRgba {
  // The defaults make opaque black, so a painter that needs an empty pixel spells out {0, 0, 0,
  // 0}.
  float R = 0, G = 0, B = 0, A = 1;  // 0..1, not premultiplied
};

TRgba Mix(const TRgba& a, const TRgba& b, float t) {
  // Callers pass unbounded ratios and rely on this clamp: in SlideNoon y / 420 passes 1 below row
  // 420, and the sky then simply keeps its lower colour.
  t = std::clamp(t, 0.0f, 1.0f);
  return {a.R + (b.R - a.R) * t, a.G + (b.G - a.G) * t, a.B + (b.B - a.B) * t, a.A + (b.A - a.A) * t};
}

// Paints b over a with coverage c (b's own alpha counts too).
TRgba Over(const TRgba& a, const TRgba& b, float c) {
  // k is the share of b that really lands. White with alpha 0.5 at full coverage over opaque black
  // gives k = 0.5, alpha = 1 and channels of 0.5.
  const float k = std::clamp(c, 0.0f, 1.0f) * b.A;
  const float alpha = k + a.A * (1 - k);
  // Two fully transparent inputs would otherwise divide 0 by 0 in ch.
  if (alpha <= 0) return {0, 0, 0, 0};
  // Colours are stored unmultiplied, so the weighted sum has to be divided by the resulting alpha.
  // Without that, painting onto an empty picture would darken soft edges.
  auto ch = [&](float x, float y) { return (y * k + x * a.A * (1 - k)) / alpha; };
  return {ch(a.R, b.R), ch(a.G, b.G), ch(a.B, b.B), alpha};
}

// Channels run 0..255 here, but alpha is already 0..1.
TRgba Rgb(int r, int g, int b, float a = 1) { return {r / 255.0f, g / 255.0f, b / 255.0f, a}; }

// Coverage of a shape from its signed distance in pixels (inside < 0), about one pixel soft.
float Fill(float distance) { return std::clamp(0.5f - distance, 0.0f, 1.0f); }

// Signed distance, negative inside. Callers combine such distances: min joins shapes, max(a, -b)
// cuts b out of a, and fabs(d) - w turns an outline into a ring 2w wide.
float Circle(float x, float y, float cx, float cy, float r) { return std::hypot(x - cx, y - cy) - r; }

float RoundRect(float x, float y, float left, float top, float right, float bottom, float r) {
  const float cx = (left + right) / 2, cy = (top + bottom) / 2;
  // Offsets from the inner rectangle, the box shrunk by r on each side; both are negative inside
  // it. The radius should not exceed half the shorter side.
  const float qx = std::fabs(x - cx) - ((right - left) / 2 - r), qy = std::fabs(y - cy) - ((bottom - top) / 2 - r);
  // The first term measures around corners, the second inside the box. At the centre (100, 50) of
  // the logo's panel, 2..198 by 2..98 with r = 20, qx = -78 and qy = -28, so the result is -28 -
  // 20 = -48, the distance to the top edge.
  return std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f)) + std::min(std::max(qx, qy), 0.0f) - r;
}

// Distance to a convex polygon whose corners run clockwise on the screen (y down); negative inside.
float Polygon(float x, float y, const std::vector<std::pair<float, float>>& p) {
  // The largest edge distance wins, so the start lies below any real one. An empty list would keep
  // it and count as inside everywhere.
  float d = -1e9f;
  for (size_t i = 0; i < p.size(); ++i) {
    const auto [ax, ay] = p[i];
    const auto [bx, by] = p[(i + 1) % p.size()];
    // This normal points outward only for clockwise corners; the other direction swaps inside and
    // outside. Neighbouring corners must differ, or len is 0.
    const float nx = by - ay, ny = ax - bx, len = std::hypot(nx, ny);
    // Distance to the edge's endless line. Past a corner this is less than the true distance,
    // which keeps the corners sharp rather than rounded.
    d = std::max(d, ((x - ax) * nx + (y - ay) * ny) / len);
  }
  return d;
}

struct TPicture {
  int W = 0, H = 0;
  std::vector<TRgba> Pixels;
  // Pixels start fully transparent.
  TPicture(int w, int h) : W(w), H(h), Pixels(size_t(w) * size_t(h), TRgba{0, 0, 0, 0}) {}
  // Row 0 is the top row. The indices are not checked, so callers stay within W and H.
  TRgba& At(int x, int y) { return Pixels[size_t(y) * size_t(W) + size_t(x)]; }
  // Every pixel from fn(x, y, current) at the pixel's centre.
  void Paint(const std::function<TRgba(float, float, const TRgba&)>& fn) {
    // Centres run from 0.5 to W - 0.5. fn also gets the pixel's present colour, so a second Paint
    // could draw on top of the first.
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) At(x, y) = fn(float(x) + 0.5f, float(y) + 0.5f, At(x, y));
  }
};

// Rounds rather than truncates, so a value made by Rgb comes back as the same byte.
uint8_t Byte(float v) { return uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); }

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& b) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = fwrite(b.data(), 1, b.size(), f) == b.size();
  // fclose comes first in the condition so that it runs even after a short write, and its result
  // counts because buffered bytes may reach the disk only then.
  return fclose(f) == 0 && ok;
}

// Little-endian, as BMP and WAV need it; bits above the low 16 are dropped.
void Put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

// A bottom-up BMP: 24-bit, or 32-bit with the alpha in the fourth byte.
bool WriteBmp(const std::string& path, TPicture& p, bool alpha) {
  const uint32_t bpp = alpha ? 4 : 3;
  // BMP rows take a multiple of four bytes: two 24-bit pixels are 6 bytes and become 8. Rows with
  // alpha need no padding.
  const uint32_t stride = (uint32_t(p.W) * bpp + 3) & ~3u;
  std::vector<uint8_t> b;
  b.push_back('B');
  b.push_back('M');
  // The file size: 14 bytes of file header, 40 of info header, then the rows. A 100 x 40 skin with
  // alpha has a stride of 400 and gives 54 + 16000 = 16054.
  Put32(b, 54 + stride * uint32_t(p.H));
  Put32(b, 0);
  Put32(b, 54);
  Put32(b, 40);
  Put32(b, uint32_t(p.W));
  // A positive height declares the rows bottom-up, which is why the loop below starts at the last
  // row.
  Put32(b, uint32_t(p.H));
  Put16(b, 1);
  Put16(b, uint16_t(bpp * 8));
  Put32(b, 0);
  Put32(b, stride * uint32_t(p.H));
  Put32(b, 2835);
  Put32(b, 2835);
  Put32(b, 0);
  Put32(b, 0);
  for (int row = p.H - 1; row >= 0; --row) {
    for (int x = 0; x < p.W; ++x) {
      const TRgba& c = p.At(x, row);
      // BMP stores blue first.
      b.push_back(Byte(c.B));
      b.push_back(Byte(c.G));
      b.push_back(Byte(c.R));
      if (alpha) b.push_back(Byte(c.A));
    }
    for (uint32_t k = uint32_t(p.W) * bpp; k < stride; ++k) b.push_back(0);
  }
  return WriteBytes(path, b);
}

// JPEG has no alpha here: the colour channels are written as they are, so this suits only opaque
// pictures.
bool WriteJpeg(const std::string& path, TPicture& p, int quality) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  // Must be in place before jpeg_create_compress, which already reports through it. The standard
  // handler exits the process on a fatal libjpeg error, so such an error does not come back as
  // false.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = JDIMENSION(p.W);
  c.image_height = JDIMENSION(p.H);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  // Picks its settings from in_color_space, so that has to be set first, and the quality is set
  // afterwards because this call resets it.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(size_t(p.W) * 3);
  // jpeg_write_scanlines advances next_scanline, which is the loop's only counter.
  while (c.next_scanline < c.image_height) {
    for (int x = 0; x < p.W; ++x) {
      const TRgba& px = p.At(x, int(c.next_scanline));
      row[size_t(x) * 3] = Byte(px.R);
      row[size_t(x) * 3 + 1] = Byte(px.G);
      row[size_t(x) * 3 + 2] = Byte(px.B);
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&c, rows, 1);
  }
  // Writes out the remaining data through f, so it has to come before fclose.
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  return fclose(f) == 0;
}

// A small repeatable hash in [0, 1).
float Hash(int x, int y) {
  // Unsigned arithmetic wraps by definition, so the result is the same on every run and platform.
  uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u;
  h = (h ^ (h >> 13)) * 1274126177u;
  // 24 bits fit a float exactly; the largest value, 0xFFFFFF / 0x1000000, therefore stays below 1
  // instead of rounding up to it.
  return float((h ^ (h >> 16)) & 0xFFFFFF) / float(0x1000000);
}

TPicture SlideDawn() {
  TPicture p(800, 600);
  p.Paint([](float x, float y, const TRgba&) {
    TRgba c = Mix(Rgb(38, 30, 92), Rgb(250, 160, 90), y / 600);
    // Falls off exponentially from the sun's centre: 1 there, about 0.37 at 160 pixels, each then
    // scaled by 0.8.
    const float glow = std::exp(-std::hypot(x - 400, y - 430) / 160);
    c = Over(c, Rgb(255, 220, 150), glow * 0.8f);
    c = Over(c, Rgb(255, 236, 180), Fill(Circle(x, y, 400, 430, 70)));
    const float hill1 = 470 + 30 * std::sin(x / 120) + 15 * std::sin(x / 47 + 1);
    // hill1 - y is negative below the curve, since y grows downward, so everything under it is
    // filled. The nearer, darker hill has to be painted after this one.
    c = Over(c, Rgb(70, 40, 80), Fill(hill1 - y));
    const float hill2 = 520 + 25 * std::sin(x / 90 + 2) + 10 * std::sin(x / 31);
    c = Over(c, Rgb(40, 22, 52), Fill(hill2 - y));
    return c;
  });
  return p;
}

TPicture SlideNoon() {
  TPicture p(800, 600);
  p.Paint([](float x, float y, const TRgba&) {
    TRgba c = Mix(Rgb(50, 120, 220), Rgb(190, 225, 255), y / 420);
    const float clouds[][3] = {{180, 140, 50}, {240, 120, 65}, {300, 145, 45}, {560, 210, 40}, {615, 190, 55}, {665, 215, 38}};
    float d = 1e9f;
    // The smallest distance joins the puffs into one shape that is painted once. Painted one by
    // one at alpha 0.92, their overlaps would show.
    for (const auto& k : clouds) d = std::min(d, Circle(x, y, k[0], k[1], k[2]));
    c = Over(c, Rgb(255, 255, 255, 0.92f), Fill(d));
    const float field = 430 + 20 * std::sin(x / 150);
    // The grass shade runs from y = 420 to 600; Mix holds the first colour where the field rises
    // above 420.
    c = Over(c, Mix(Rgb(110, 180, 70), Rgb(50, 120, 40), (y - 420) / 180), Fill(field - y));
    return c;
  });
  return p;
}

TPicture SlideDusk() {
  TPicture p(800, 600);
  p.Paint([](float x, float y, const TRgba&) {
    TRgba c = Mix(Rgb(60, 20, 90), Rgb(240, 110, 120), y / 600);
    const float r = std::hypot(x - 400, y - 300);
    // Rings 12 pixels wide at radii 30, 90, 150 and so on: at r = 90 the remainder is 30, so the
    // distance is 0 - 6 = -6, inside.
    const float ring = std::fabs(std::fmod(r, 60.0f) - 30) - 6;
    c = Over(c, Rgb(255, 200, 220, 0.18f), Fill(ring));
    c = Over(c, Rgb(48, 18, 60), Fill(Polygon(x, y, {{60, 600}, {250, 360}, {440, 600}})));
    c = Over(c, Rgb(36, 12, 48), Fill(Polygon(x, y, {{330, 600}, {560, 330}, {790, 600}})));
    return c;
  });
  return p;
}

TPicture SlideNight() {
  TPicture p(800, 600);
  p.Paint([](float x, float y, const TRgba&) {
    TRgba c = Mix(Rgb(6, 10, 40), Rgb(30, 40, 90), y / 600);
    const int cx = int(x) / 20, cy = int(y) / 20;
    // The star's place depends on the 20-pixel cell alone, so all pixels of a cell agree on it.
    // The changed arguments for sy keep it from following sx.
    const float sx = float(cx * 20) + 20 * Hash(cx, cy), sy = float(cy * 20) + 20 * Hash(cy, cx + 7);
    // About a quarter of the cells get a star, with a radius from 0.6 to 1.8.
    if (Hash(cx + 3, cy + 11) < 0.25f) c = Over(c, Rgb(255, 255, 230), Fill(Circle(x, y, sx, sy, 0.6f + 1.2f * Hash(cx, cy + 5))));
    // A crescent: the first disc minus the second. At (600, 160) the first gives -70, but the
    // second is about -26, negated to 26, so this point is cut away.
    const float moon = std::max(Circle(x, y, 600, 160, 70), -Circle(x, y, 630, 140, 62));
    c = Over(c, Rgb(250, 245, 210), Fill(moon));
    return c;
  });
  return p;
}

TPicture SlideShapes() {
  TPicture p(800, 600);
  p.Paint([](float x, float y, const TRgba&) {
    // x + y reaches 1400 at the bottom right corner, so the gradient runs along the diagonal.
    TRgba c = Mix(Rgb(255, 200, 110), Rgb(230, 90, 80), (x + y) / 1400);
    const TRgba colours[] = {Rgb(40, 90, 160, 0.85f), Rgb(250, 250, 250, 0.8f), Rgb(30, 140, 110, 0.85f)};
    const int gx = int(x) / 100, gy = int(y) / 100;
    const float mx = float(gx * 100 + 50), my = float(gy * 100 + 50);
    // Kind and colour go together and repeat along diagonals, so neighbours in a row or column
    // differ.
    const int kind = (gx + gy) % 3;
    float d;
    // In the diamond's formula |dx| + |dy| grows by the square root of 2 per pixel of true
    // distance, hence the division; without it the edge would be harder than that of the other
    // shapes.
    if (kind == 0) d = Circle(x, y, mx, my, 30);
    else if (kind == 1) d = (std::fabs(x - mx) + std::fabs(y - my) - 36) / 1.4142f;  // a diamond
    else d = RoundRect(x, y, mx - 28, my - 28, mx + 28, my + 28, 8);
    return Over(c, colours[kind], Fill(d));
  });
  return p;
}

TPicture Logo() {
  TPicture p(200, 100);
  p.Paint([](float x, float y, const TRgba&) {
    TRgba c{0, 0, 0, 0};
    c = Over(c, Rgb(20, 24, 40, 0.75f), Fill(RoundRect(x, y, 2, 2, 198, 98, 20)));
    // A ring around radius 28, 7 pixels to each side: it covers radii 21 to 35.
    const float ring = std::fabs(Circle(x, y, 50, 50, 28)) - 7;
    c = Over(c, Rgb(255, 190, 60), Fill(ring));
    c = Over(c, Rgb(255, 255, 255), Fill(Polygon(x, y, {{42, 36}, {66, 50}, {42, 64}})));
    for (int k = 0; k < 3; ++k) {
      // The bars start at y = 30, 45 and 60 and end at x = 180, 160 and 140. A radius of 4 on a
      // height of 8 makes their ends round.
      const float top = 30 + 15 * float(k), right = 180 - 20 * float(k);
      c = Over(c, Rgb(230, 235, 250), Fill(RoundRect(x, y, 96, top, right, top + 8, 4)));
    }
    return c;
  });
  return p;
}

// One look of the button skin: a rounded bar with a soft highlight.
TPicture ButtonSkin(const TRgba& top, const TRgba& bottom) {
  TPicture p(100, 40);
  p.Paint([&](float x, float y, const TRgba&) {
    TRgba c{0, 0, 0, 0};
    // The dark shape is 1.5 pixels larger on each side than the coloured one painted over it, so
    // it remains as a rim.
    c = Over(c, Rgb(10, 20, 40, 0.9f), Fill(RoundRect(x, y, 0.5f, 0.5f, 99.5f, 39.5f, 15)));
    c = Over(c, Mix(top, bottom, y / 40), Fill(RoundRect(x, y, 2, 2, 98, 38, 13.5f)));
    c = Over(c, Rgb(255, 255, 255, 0.3f), Fill(RoundRect(x, y, 6, 4, 94, 17, 7)));
    return c;
  });
  return p;
}

// The navigation bar's background: rounded caps left and right of a plain middle.
TPicture NavBarTexture() {
  TPicture p(32, 40);
  p.Paint([](float x, float y, const TRgba&) {
    TRgba c{0, 0, 0, 0};
    // With a radius of 12 the edges are straight only from x = 12.5 to 19.5; the columns between
    // are alike and can be stretched.
    c = Over(c, Mix(Rgb(40, 46, 64, 0.85f), Rgb(14, 16, 26, 0.85f), y / 40), Fill(RoundRect(x, y, 0.5f, 0.5f, 31.5f, 39.5f, 12)));
    return c;
  });
  return p;
}

// Three 32 x 32 looks stacked: normal, hover, pressed. shape gives the distance of the icon.
TPicture NavStates(const std::function<float(float, float)>& shape, bool background) {
  TPicture p(32, 96);
  const TRgba icon[3] = {Rgb(235, 240, 250), Rgb(255, 215, 110), Rgb(255, 160, 60)};
  const float glow[3] = {0, 0.22f, 0.4f};
  p.Paint([&](float x, float y, const TRgba&) {
    const int s = std::min(2, int(y) / 32);
    // y within the current look: 40.5 falls into look 1 at 8.5. Shapes are thus written once, for
    // a 32 x 32 square.
    const float ly = y - float(s * 32);
    TRgba c{0, 0, 0, 0};
    // This branch never calls shape, so main may pass nullptr with background set. The normal look
    // has glow 0 and stays fully transparent.
    if (background) return Over(c, Rgb(255, 255, 255, glow[s]), Fill(RoundRect(x, ly, 1, 1, 31, 31, 8)));
    return Over(c, icon[s], Fill(shape(x, ly)));
  });
  return p;
}

float IconHome(float x, float y) {
  const float roof = Polygon(x, y, {{16, 6}, {27, 16}, {5, 16}});
  const float body = RoundRect(x, y, 9, 15, 23, 26, 1);
  // The door reaches half a pixel below the body, so that cutting it out leaves no thin line at
  // the bottom.
  const float door = RoundRect(x, y, 14, 19, 18, 26.5f, 0.5f);
  return std::max(std::min(roof, body), -door);
}
float IconBackward(float x, float y) {
  return std::min(Polygon(x, y, {{15, 9}, {15, 23}, {6, 16}}), Polygon(x, y, {{25, 9}, {25, 23}, {16, 16}}));
}
float IconForward(float x, float y) {
  return std::min(Polygon(x, y, {{7, 9}, {16, 16}, {7, 23}}), Polygon(x, y, {{17, 9}, {26, 16}, {17, 23}}));
}
float IconPause(float x, float y) {
  return std::min(RoundRect(x, y, 10, 8, 14, 24, 1), RoundRect(x, y, 18, 8, 22, 24, 1));
}
float IconPlay(float x, float y) { return Polygon(x, y, {{11, 8}, {24, 16}, {11, 24}}); }
float IconExit(float x, float y) {
  // Coordinates turned by 45 degrees, so the cross is two upright bars, each 20 long and 4 wide.
  const float u = (x - 16 + y - 16) / 1.4142f, v = (x - 16 - (y - 16)) / 1.4142f;
  const float a = std::max(std::fabs(u) - 10, std::fabs(v) - 2), b = std::max(std::fabs(v) - 10, std::fabs(u) - 2);
  return std::min(a, b);
}

// ---- sounds ----------------------------------------------------------------------------------

constexpr double kPi = 3.14159265358979323846;

// Note 69 is 440 Hz and 12 notes double the frequency; note 60 gives about 261.6 Hz.
double NoteHz(int midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); }

struct TPcm {
  int Rate = 44100, Channels = 2;
  std::vector<int16_t> Samples;  // interleaved
  // One frame holds a sample for each channel, so Channels must not be 0.
  int64_t Frames() const { return int64_t(Samples.size()) / Channels; }
};

bool WriteWav(const std::string& path, const TPcm& pcm) {
  std::vector<uint8_t> b;
  const uint32_t data = uint32_t(pcm.Samples.size() * 2);
  for (char ch : std::string("RIFF")) b.push_back(uint8_t(ch));
  // The size counts what follows this field: 4 bytes for WAVE, 24 for the format chunk and 8 for
  // the data chunk's header make 36.
  Put32(b, 36 + data);
  for (char ch : std::string("WAVEfmt ")) b.push_back(uint8_t(ch));
  Put32(b, 16);
  Put16(b, 1);
  Put16(b, uint32_t(pcm.Channels));
  Put32(b, uint32_t(pcm.Rate));
  // Bytes per second: 44100 x 2 channels x 2 bytes = 176400 for the music.
  Put32(b, uint32_t(pcm.Rate * pcm.Channels * 2));
  Put16(b, uint32_t(pcm.Channels * 2));
  Put16(b, 16);
  for (char ch : std::string("data")) b.push_back(uint8_t(ch));
  Put32(b, data);
  for (int16_t s : pcm.Samples) Put16(b, uint16_t(s));
  return WriteBytes(path, b);
}

// A loop of four chords, twice: a soft pad, a bass and an arpeggio, 2 s per chord.
TPcm ChordLoop() {
  TPcm pcm;
  const int chords[4][3] = {{60, 64, 67}, {55, 59, 62}, {57, 60, 64}, {53, 57, 60}};  // C G Am F
  const double chordSeconds = 2.0, noteSeconds = 0.25;
  const int rounds = 2;
  const int64_t perChord = int64_t(chordSeconds * pcm.Rate);
  const int64_t total = perChord * 4 * rounds;
  std::vector<double> left(static_cast<size_t>(total)), right(static_cast<size_t>(total));
  const int arp[8] = {0, 1, 2, 3, 2, 1, 3, 1};
  for (int64_t i = 0; i < total; ++i) {
    const int k = int((i / perChord) % 4);
    // t restarts with each chord and drives the envelopes; abs below runs through the whole piece
    // and drives the pad and bass oscillators.
    const double t = double(i % perChord) / pcm.Rate;
    const double abs = double(i) / pcm.Rate;
    // Goes to zero within 0.08 s at both ends of a chord, so the jump in pitch between chords, and
    // from the last back to the first, makes no click.
    const double fade = std::min({1.0, t / 0.08, (chordSeconds - t) / 0.08});
    double l = 0, r = 0;
    for (int n = 0; n < 3; ++n) {  // pad, slightly detuned between the sides
      const double f = NoteHz(chords[k][n]);
      l += 0.09 * (std::sin(2 * kPi * f * abs) + 0.25 * std::sin(4 * kPi * f * abs));
      r += 0.09 * (std::sin(2 * kPi * f * 1.003 * abs) + 0.25 * std::sin(4 * kPi * f * 1.003 * abs));
    }
    const double bassHz = NoteHz(chords[k][0] - 12);
    const double bass = 0.16 * (std::sin(2 * kPi * bassHz * abs) + 0.2 * std::sin(6 * kPi * bassHz * abs));
    l += bass;
    r += bass;
    const int step = int(t / noteSeconds);
    const double nt = t - step * noteSeconds;
    const int pick = arp[step % 8];
    // Pick 3 is the root two octaves up, the others are chord notes one octave up: for C, pick 3
    // is 84 and pick 1 is 76.
    const int midi = pick == 3 ? chords[k][0] + 24 : chords[k][pick] + 12;
    // A 4 ms rise avoids a click at the start of the note, and the decay leaves about 17 % after
    // its 0.25 s.
    const double pluck = 0.14 * std::exp(-nt * 7) * std::min(1.0, nt / 0.004) *
                         (std::sin(2 * kPi * NoteHz(midi) * nt) + 0.3 * std::sin(4 * kPi * NoteHz(midi) * nt));
    // Notes alternate between the sides: an even step puts 1.4 of the pluck left and 0.6 right, an
    // odd step the reverse.
    const double pan = step % 2 ? 0.7 : 0.3;
    l += pluck * (1 - pan) * 2;
    r += pluck * pan * 2;
    left[size_t(i)] = l * fade;
    right[size_t(i)] = r * fade;
  }
  pcm.Samples.resize(size_t(total) * 2);
  for (int64_t i = 0; i < total; ++i) {
    // tanh keeps the mix within -1..1 however the parts add up, so the result stays within 26000
    // and fits 16 bits.
    pcm.Samples[size_t(i) * 2] = int16_t(std::lround(std::tanh(1.4 * left[size_t(i)]) * 26000));
    pcm.Samples[size_t(i) * 2 + 1] = int16_t(std::lround(std::tanh(1.4 * right[size_t(i)]) * 26000));
  }
  return pcm;
}

// A phrase of five vowel-like syllables: harmonics of a gliding pitch shaped by formants.
TPcm VoicePhrase() {
  TPcm pcm;
  pcm.Rate = 22050;
  pcm.Channels = 1;
  struct TSyllable {
    double Seconds, Pitch0, Pitch1;
    double F[3];
  };
  const TSyllable syllables[] = {
      {0.30, 190, 210, {730, 1090, 2440}}, {0.26, 205, 185, {530, 1840, 2480}}, {0.34, 200, 230, {270, 2290, 3010}},
      {0.28, 215, 180, {570, 840, 2410}},  {0.50, 180, 140, {730, 1090, 2440}},
  };
  const double gap = 0.07;
  std::vector<double> out;
  for (const TSyllable& s : syllables) {
    const int64_t n = int64_t(s.Seconds * pcm.Rate);
    // One running phase per harmonic, indexed by h; entry 0 is unused, and the loop's bound of 40
    // must match this size.
    std::vector<double> phase(40, 0.0);
    for (int64_t i = 0; i < n; ++i) {
      const double t = double(i) / pcm.Rate, u = t / s.Seconds;
      // A straight glide from Pitch0 to Pitch1 with a vibrato of 1 % at 5.5 Hz.
      const double f0 = (s.Pitch0 + (s.Pitch1 - s.Pitch0) * u) * (1 + 0.01 * std::sin(2 * kPi * 5.5 * t));
      double v = 0;
      for (int h = 1; h < 40 && h * f0 < 5000; ++h) {
        // The phase is summed step by step because f0 changes with every sample; sin(2 * kPi * hz
        // * t) would give a wrong pitch during a glide.
        phase[size_t(h)] += 2 * kPi * h * f0 / pcm.Rate;
        const double hz = h * f0;
        double a = 0;
        for (int k = 0; k < 3; ++k) {
          // Each formant is a bell curve around F[k], with widths of 90, 150 and 210 Hz and
          // weights of 1, 1/2 and 1/3.
          const double width = 90.0 + 60 * k;
          a += std::exp(-0.5 * std::pow((hz - s.F[k]) / width, 2)) / (1 + k);
        }
        v += (a + 0.02) / h * std::sin(phase[size_t(h)]);
      }
      const double env = std::min({1.0, t / 0.03, (s.Seconds - t) / 0.06});
      out.push_back(v * env);
    }
    out.insert(out.end(), size_t(gap * pcm.Rate), 0.0);
  }
  // Starts just above zero so that pure silence would not divide by zero below.
  double peak = 1e-9;
  for (double v : out) peak = std::max(peak, std::fabs(v));
  for (double v : out) pcm.Samples.push_back(int16_t(std::lround(v / peak * 22000)));
  return pcm;
}

// MPEG-1 Layer III at 128 kbit/s from 16-bit PCM; false with a message when the encoder is missing.
bool EncodeMp3(const TPcm& pcm, std::vector<uint8_t>& out) {
  const AVCodec* codec = avcodec_find_encoder_by_name("libmp3lame");
  if (!codec) {
    fprintf(stderr, "demo_content: libavcodec has no libmp3lame encoder; install an FFmpeg built with it "
                    "(Debian: libavcodec59 with libmp3lame0)\n");
    return false;
  }
  AVCodecContext* c = avcodec_alloc_context3(codec);
  if (!c) return false;
  c->sample_rate = pcm.Rate;
  // This format is planar, one buffer per channel, so the loop below has to separate the
  // interleaved samples.
  c->sample_fmt = AV_SAMPLE_FMT_S16P;
  c->bit_rate = 128000;
  av_channel_layout_default(&c->ch_layout, pcm.Channels);
  bool ok = avcodec_open2(c, codec, nullptr) >= 0;
  AVFrame* f = av_frame_alloc();
  AVPacket* p = av_packet_alloc();
  if (ok && f && p) {
    // frame_size is known only after avcodec_open2. Format, layout and sample count must all be
    // set before av_frame_get_buffer.
    f->nb_samples = c->frame_size;
    f->format = c->sample_fmt;
    f->sample_rate = pcm.Rate;
    av_channel_layout_copy(&f->ch_layout, &c->ch_layout);
    ok = av_frame_get_buffer(f, 0) >= 0;
    auto drain = [&] {
      // The encoder may return no packet or several for one frame, so this takes all that are
      // ready. Packets are appended; out is not cleared.
      while (avcodec_receive_packet(c, p) == 0) {
        out.insert(out.end(), p->data, p->data + p->size);
        av_packet_unref(p);
      }
    };
    for (int64_t done = 0; ok && done < pcm.Frames(); done += c->frame_size) {
      // The encoder may still hold a reference to the last frame's buffer; this gives f one of its
      // own before it is overwritten.
      ok = av_frame_make_writable(f) >= 0;
      for (int i = 0; ok && i < c->frame_size; ++i)
        for (int ch = 0; ch < pcm.Channels; ++ch) {
          const int64_t at = done + i;
          // The last frame is filled up with silence: 705600 frames of music make 612 blocks of
          // 1152 and a half-full one.
          reinterpret_cast<int16_t*>(f->data[ch])[i] =
              at < pcm.Frames() ? pcm.Samples[size_t(at * pcm.Channels + ch)] : int16_t(0);
        }
      f->pts = done;
      ok = ok && avcodec_send_frame(c, f) >= 0;
      drain();
    }
    if (ok) {
      // A null frame tells the encoder that the input has ended, which releases the packets it
      // held back.
      avcodec_send_frame(c, nullptr);
      drain();
    }
  } else {
    ok = false;
  }
  // The free functions accept null, so this one path serves every failure above.
  av_packet_free(&p);
  av_frame_free(&f);
  avcodec_free_context(&c);
  if (!ok) fprintf(stderr, "demo_content: MP3 encoding failed\n");
  return ok && !out.empty();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: demo_content SHOWDIR MUSICWAV\n");
    return 2;
  }
  const std::string dir = argv[1];
  std::error_code ec;
  // ec is not looked at: a folder that could not be made shows up as failed writes into it.
  std::filesystem::create_directories(dir + "/Buttons/demo", ec);
  std::filesystem::create_directories(dir + "/navbar", ec);

  bool ok = true;
  // Reports a failure and lets the run go on, so one run names each picture that could not be
  // written.
  auto check = [&](bool step, const std::string& what) {
    if (!step) fprintf(stderr, "demo_content: cannot write %s\n", what.c_str());
    ok = ok && step;
  };
  // p is taken by value because WriteBmp needs a modifiable picture and the callers pass
  // temporaries.
  auto bmp = [&](const std::string& name, TPicture p, bool alpha) { check(WriteBmp(dir + "/" + name, p, alpha), name); };
  auto jpg = [&](const std::string& name, TPicture p) { check(WriteJpeg(dir + "/" + name, p, 90), name); };

  jpg("slide1.jpg", SlideDawn());
  bmp("slide2.bmp", SlideNoon(), false);
  jpg("slide3.jpg", SlideDusk());
  bmp("slide4.bmp", SlideNight(), false);
  jpg("slide5.jpg", SlideShapes());
  bmp("logo.bmp", Logo(), true);

  bmp("Buttons/demo/normal.bmp", ButtonSkin(Rgb(80, 150, 230), Rgb(30, 80, 170)), true);
  bmp("Buttons/demo/hover.bmp", ButtonSkin(Rgb(110, 185, 255), Rgb(50, 110, 210)), true);
  bmp("Buttons/demo/click.bmp", ButtonSkin(Rgb(30, 80, 170), Rgb(70, 140, 220)), true);

  bmp("navbar/bar.bmp", NavBarTexture(), true);
  bmp("navbar/btnbg.bmp", NavStates(nullptr, true), true);
  bmp("navbar/home.bmp", NavStates(IconHome, false), true);
  bmp("navbar/backward.bmp", NavStates(IconBackward, false), true);
  bmp("navbar/pause.bmp", NavStates(IconPause, false), true);
  bmp("navbar/play.bmp", NavStates(IconPlay, false), true);
  bmp("navbar/forward.bmp", NavStates(IconForward, false), true);
  bmp("navbar/exit.bmp", NavStates(IconExit, false), true);

  const TPcm music = ChordLoop();
  // This path is used as given, not below SHOWDIR. The WAV and the MP3 come from the same samples.
  check(WriteWav(argv[2], music), argv[2]);
  std::vector<uint8_t> mp3;
  // Ends the run before music.mp3 and voice.wav are written; EncodeMp3 has printed its message by
  // then.
  if (!EncodeMp3(music, mp3)) return 1;
  check(WriteBytes(dir + "/music.mp3", mp3), "music.mp3");
  check(WriteWav(dir + "/voice.wav", VoicePhrase()), "voice.wav");
  return ok ? 0 : 1;
}
