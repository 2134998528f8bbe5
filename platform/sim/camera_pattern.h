#pragma once
// The pictures of the simulated cameras: a per-camera colour, a moving
// high-contrast box and a frame counter that can be read back from the
// decoded picture after scaling, mirroring, flipping and compression.
//
// Layout (fractions of the picture): the counter band spans the full width at
// rows 0.45..0.55, 32 cells: cell 0 white, cell 1 black, cells 2..25 the
// counter's 24 bits (most significant first), cells 26..29 a 4-bit check,
// cells 30 and 31 white. The box moves along rows 0.10..0.35.
#include <cstdint>

namespace sim {

struct Rgb {
  uint8_t r, g, b;
};

// The background colour of camera 0 or 1 (other numbers fold onto them).
Rgb CameraColour(int camera);

// Paints frame `index` of `camera` into an NV12 (YUV 4:2:0 semi-planar)
// picture. Width and height must be even.
void PaintCameraFrame(int camera, uint32_t index, int width, int height, uint8_t* y, int yStride, uint8_t* uv,
                      int uvStride, bool mirror = false, bool flip = false);

// What a channel set up for the wrong format shows: a garbled, striped picture
// with no readable counter.
void PaintWrongFormat(uint32_t index, int width, int height, uint8_t* y, int yStride, uint8_t* uv, int uvStride);

// The frame counter (24 bits) read from a luma plane, or -1 when the band is
// not readable. Mirrored pictures are recognised; flipping keeps the band.
int64_t ReadFrameCounter(const uint8_t* y, int yStride, int width, int height);

// Where the box of frame `index` sits (left edge, in pixels) in an unmirrored
// picture of the given width; its width is width / 8.
int BoxLeft(uint32_t index, int width);

}  // namespace sim
