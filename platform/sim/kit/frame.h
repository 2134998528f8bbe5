#pragma once
// Video frames inside the simulated kit: YUV semi-planar buffers (pixel
// format 23 = 4:2:0, NV12 order; 22 = 4:2:2), Y plane then interleaved UV,
// stride = width. Units pass them along binds as simkit::FramePtr.
#include <QImage>
#include <QRect>
#include <cstdint>
#include <memory>
#include <vector>

namespace simkit {

struct Frame {
  int width = 0;
  int height = 0;
  int pixelFormat = 23;
  uint64_t pts = 0;   // microseconds
  uint32_t seq = 0;   // frame counter of the source
  std::vector<uint8_t> data;

  uint8_t* Y() { return data.data(); }
  const uint8_t* Y() const { return data.data(); }
  uint8_t* UV() { return data.data() + size_t(width) * height; }
  const uint8_t* UV() const { return data.data() + size_t(width) * height; }
  int ChromaRows() const { return pixelFormat == 22 ? height : (height + 1) / 2; }
  bool Valid() const;
};
using FramePtr = std::shared_ptr<const Frame>;

// Sizes are made even; pixel formats other than 22/23 give null.
std::shared_ptr<Frame> MakeFrame(int width, int height, int pixelFormat, QRgb fill = qRgb(0, 0, 0));
// The same, its pixels left for the caller to write (zero bytes).
std::shared_ptr<Frame> MakeBlankFrame(int width, int height, int pixelFormat);
void FillRect(Frame* f, const QRect& r, QRgb colour);
// Fills chroma pairs x0..x1 (exclusive) of an interleaved UV row with u, v.
void FillUvRow(uint8_t* row, int x0, int x1, uint8_t u, uint8_t v);
std::shared_ptr<Frame> FrameFromImage(const QImage& image, int pixelFormat = 23);
// An opaque ARGB32 image of the frame.
QImage FrameToImage(const Frame& f);
// Nearest-neighbour scaling into a new frame (the kit's scalers).
std::shared_ptr<Frame> ScaleFrame(const Frame& f, int width, int height, int pixelFormat);
// Scales the frame into rectangle r of an ARGB32/RGB32 image (clipped), opaque.
void DrawFrame(const Frame& f, QImage* dst, const QRect& r);

// Colour conversion of one pixel (BT.601, limited range).
void RgbToYuv(QRgb c, uint8_t* y, uint8_t* u, uint8_t* v);
QRgb YuvToRgb(int y, int u, int v);

}  // namespace simkit
