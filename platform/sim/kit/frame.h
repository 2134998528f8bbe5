#pragma once
// Video frames inside the simulated kit: YUV semi-planar buffers (pixel
// format 23 = 4:2:0, NV12 order; 22 = 4:2:2), Y plane then interleaved UV,
// stride = width. Units pass them along binds as simkit::FramePtr.
#include <QImage>
#include <QRect>
#include <cstdint>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace simkit {

// Picture buffers go back to a small pool when their last frame goes. Every
// camera makes a few megabytes of pictures per frame; fresh from the heap
// (the board's fixed mmap threshold gives each its own mapping) every page
// of them faulted in and was zeroed, most of the simulated board's CPU.
void* FrameBufferAlloc(size_t bytes);
void FrameBufferFree(void* p, size_t bytes);
// Gives every pooled buffer back to the heap.
void FrameBufferTrim();
// Buffers and bytes held by the pool now (for tests).
size_t FrameBuffersPooled();
size_t FrameBytesPooled();

template <class T>
struct FrameAllocator {
  using value_type = T;
  FrameAllocator() = default;
  template <class U>
  FrameAllocator(const FrameAllocator<U>&) {}
  T* allocate(size_t n) { return static_cast<T*>(FrameBufferAlloc(n * sizeof(T))); }
  void deallocate(T* p, size_t n) { FrameBufferFree(p, n * sizeof(T)); }
  // resize() leaves the bytes as they are: every maker of a picture writes it.
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U>
  bool operator==(const FrameAllocator<U>&) const { return true; }
  template <class U>
  bool operator!=(const FrameAllocator<U>&) const { return false; }
};
using FrameBytes = std::vector<uint8_t, FrameAllocator<uint8_t>>;

struct Frame {
  Frame() = default;
  // A copy (a picture with regions burnt in) is one block copy.
  Frame(const Frame& o) { *this = o; }
  Frame& operator=(const Frame& o) {
    if (this == &o) return *this;
    width = o.width;
    height = o.height;
    pixelFormat = o.pixelFormat;
    pts = o.pts;
    seq = o.seq;
    data.resize(o.data.size());
    if (!data.empty()) std::memcpy(data.data(), o.data.data(), data.size());
    return *this;
  }
  Frame(Frame&&) = default;
  Frame& operator=(Frame&&) = default;

  int width = 0;
  int height = 0;
  int pixelFormat = 23;
  uint64_t pts = 0;   // microseconds
  uint32_t seq = 0;   // frame counter of the source
  FrameBytes data;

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
// The same, its pixels left for the caller to write (whatever the buffer
// held before).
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
