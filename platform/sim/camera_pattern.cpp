/*
 * Paints synthetic NV12 camera pictures and reads the frame number back from their luma.
 * PaintCameraFrame lays down background, box and counter band through FillRect, in that order
 * because later fills overwrite earlier ones. ReadFrameCounter samples the same band, so cell
 * positions, marker cells and Check must stay in step between the two. No state is kept: equal
 * arguments give equal pictures.
 */
#include "platform/sim/camera_pattern.h"

#include <algorithm>
#include <cstring>

namespace sim {
namespace {
constexpr int kCells = 32;
constexpr int kBits = 24;

struct Yuv {
  uint8_t y, u, v;
};

// Integer arithmetic scaled by 256, with 128 added for rounding. Camera 0's {20, 90, 200} gives y
// = 18058 / 256 + 16 = 86, u = 187 and v = 91.
Yuv ToYuv(Rgb c) {
  // BT.601, limited range.
  int y = (66 * c.r + 129 * c.g + 25 * c.b + 128) / 256 + 16;
  int u = (-38 * c.r - 74 * c.g + 112 * c.b + 128) / 256 + 128;
  int v = (112 * c.r - 94 * c.g - 18 * c.b + 128) / 256 + 128;
  return {uint8_t(std::clamp(y, 16, 235)), uint8_t(std::clamp(u, 16, 240)), uint8_t(std::clamp(v, 16, 240))};
}

// XORs the counter's six nibbles into 5, so counter 0 gives 5 and 0x12 gives 5 ^ 2 ^ 1 = 6.
// Flipping one counter bit always changes the check.
unsigned Check(uint32_t counter) {
  unsigned c = 0x5;
  for (int i = 0; i < kBits; i += 4) c ^= (counter >> i) & 0xF;
  return c & 0xF;
}

// Fills the half-open rectangle after clipping it to the picture. Chroma is rounded outwards to
// whole pairs: x 3..5 gives first 1 and 2 pairs, colouring columns 2 to 5.
void FillRect(int x0, int y0, int x1, int y1, Yuv c, int width, int height, uint8_t* y, int yStride, uint8_t* uv,
              int uvStride) {
  x0 = std::clamp(x0, 0, width);
  x1 = std::clamp(x1, 0, width);
  y0 = std::clamp(y0, 0, height);
  y1 = std::clamp(y1, 0, height);
  for (int r = y0; r < y1; ++r) std::memset(y + size_t(r) * yStride + x0, c.y, size_t(std::max(0, x1 - x0)));
  if (x1 <= x0) return;
  // The chroma pair repeated: one 16-bit fill per row.
  uint16_t pair;
  const uint8_t bytes[2] = {c.u, c.v};
  std::memcpy(&pair, bytes, 2);
  const int first = x0 / 2, pairs = (x1 + 1) / 2 - first;
  for (int r = y0 / 2; r < (y1 + 1) / 2; ++r) {
    uint8_t* row = uv + size_t(r) * uvStride + 2 * first;
    if (reinterpret_cast<uintptr_t>(row) % alignof(uint16_t) == 0)
      std::fill_n(reinterpret_cast<uint16_t*>(row), pairs, pair);
    else
      for (int i = 0; i < pairs; ++i) std::memcpy(row + 2 * i, &pair, 2);
  }
}
}  // namespace

Rgb CameraColour(int camera) {
  return (camera & 1) ? Rgb{200, 70, 20} : Rgb{20, 90, 200};
}

// A triangle wave over the free span. At width 960 the span is 840 and the step 6, so frame 140
// reaches 840 and frame 141 is back at 834. The 64-bit product keeps large indexes from
// overflowing.
int BoxLeft(uint32_t index, int width) {
  int box = width / 8;
  int span = std::max(1, width - box);
  int step = std::max(2, width / 160);
  int pos = int((uint64_t(index) * step) % uint64_t(2 * span));
  return pos < span ? pos : 2 * span - pos;  // back and forth
}

void PaintCameraFrame(int camera, uint32_t index, int width, int height, uint8_t* y, int yStride, uint8_t* uv,
                      int uvStride, bool mirror, bool flip) {
  const Yuv bg = ToYuv(CameraColour(camera));
  const Yuv white{235, 128, 128}, black{16, 128, 128};
  FillRect(0, 0, width, height, bg, width, height, y, yStride, uv, uvStride);

  // Mirroring also swaps the ends, so the start stays the smaller one: 0..120 in a width of 960
  // becomes 840..960.
  auto X = [&](int x0, int x1, int* a, int* b) {
    *a = mirror ? width - x1 : x0;
    *b = mirror ? width - x0 : x1;
  };
  auto Y = [&](int y0, int y1, int* a, int* b) {
    *a = flip ? height - y1 : y0;
    *b = flip ? height - y0 : y1;
  };

  // The moving box: white with a black frame.
  int bx0 = BoxLeft(index, width), bx1 = bx0 + width / 8;
  int by0 = height / 10, by1 = height * 35 / 100;
  int a, b, c, d;
  X(bx0, bx1, &a, &b);
  Y(by0, by1, &c, &d);
  FillRect(a, c, b, d, black, width, height, y, yStride, uv, uvStride);
  int m = std::max(2, width / 200);
  FillRect(a + m, c + m, b - m, d - m, white, width, height, y, yStride, uv, uvStride);

  // The counter band.
  uint32_t counter = index & ((1u << kBits) - 1);
  bool cells[kCells];
  cells[0] = true;
  cells[1] = false;
  for (int i = 0; i < kBits; ++i) cells[2 + i] = (counter >> (kBits - 1 - i)) & 1;
  unsigned check = Check(counter);
  for (int i = 0; i < 4; ++i) cells[26 + i] = (check >> (3 - i)) & 1;
  // With cells 0 and 1 these make the ends unequal: white, black at the left and white, white at
  // the right, which is how the reader detects mirroring.
  cells[30] = cells[31] = true;
  int ry0 = height * 45 / 100, ry1 = height * 55 / 100;
  Y(ry0, ry1, &c, &d);
  for (int i = 0; i < kCells; ++i) {
    // Scaling each boundary separately makes neighbouring cells meet without gaps when the width
    // is not a multiple of 32.
    int x0 = int(int64_t(i) * width / kCells), x1 = int(int64_t(i + 1) * width / kCells);
    X(x0, x1, &a, &b);
    FillRect(a, c, b, d, cells[i] ? white : black, width, height, y, yStride, uv, uvStride);
  }
}

void PaintWrongFormat(uint32_t index, int width, int height, uint8_t* y, int yStride, uint8_t* uv, int uvStride) {
  for (int r = 0; r < height; ++r) {
    uint8_t* row = y + size_t(r) * yStride;
    for (int x = 0; x < width; ++x) row[x] = ((x + r * 3 + int(index) * 5) / 12) % 2 ? 200 : 40;
  }
  for (int r = 0; r < height / 2; ++r) {
    uint8_t* row = uv + size_t(r) * uvStride;
    for (int x = 0; x < width / 2; ++x) {
      row[2 * x] = uint8_t(64 + (x * 7) % 128);
      row[2 * x + 1] = uint8_t(64 + (r * 5) % 128);
    }
  }
}

int64_t ReadFrameCounter(const uint8_t* y, int yStride, int width, int height) {
  if (!y || width < kCells * 2 || height < 20) return -1;
  // Average the middle of each cell over the middle of the band.
  int r0 = height * 47 / 100, r1 = std::max(r0 + 1, height * 53 / 100);
  bool cells[kCells];
  for (int i = 0; i < kCells; ++i) {
    int x0 = int(int64_t(i) * width / kCells), x1 = int(int64_t(i + 1) * width / kCells);
    int cw = x1 - x0;
    // Only the inner half of a cell is sampled, away from edges blurred by scaling or compression:
    // a 30-pixel cell uses pixels 7 to 22.
    int s0 = x0 + cw / 4, s1 = std::max(s0 + 1, x1 - cw / 4);
    long sum = 0, n = 0;
    for (int r = r0; r < r1; ++r)
      for (int x = s0; x < s1; ++x) {
        sum += y[size_t(r) * yStride + x];
        ++n;
      }
    cells[i] = n && sum / n >= 128;
  }
  bool normal = cells[0] && !cells[1] && cells[30] && cells[31];
  bool mirrored = cells[31] && !cells[30] && cells[1] && cells[0];
  if (!normal && !mirrored) return -1;
  auto cell = [&](int i) { return mirrored ? cells[kCells - 1 - i] : cells[i]; };
  uint32_t counter = 0;
  for (int i = 0; i < kBits; ++i) counter = (counter << 1) | (cell(2 + i) ? 1u : 0u);
  unsigned check = 0;
  for (int i = 0; i < 4; ++i) check = (check << 1) | (cell(26 + i) ? 1u : 0u);
  // A damaged band is rejected rather than returned as a wrong number.
  if (check != Check(counter)) return -1;
  return counter;
}

}  // namespace sim
