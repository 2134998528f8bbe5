/*
 * Recycles large picture buffers and makes, fills, scales and converts the YUV frames stored in
 * them. A frame's byte vector takes its memory from the pool and returns it there, so the pool
 * functions run whenever a frame is made or dropped, on whichever thread does it, under the pool's
 * own mutex. The makers set an even size first and then write both planes. Scaling works directly
 * on YUV, while images go through the per-pixel colour conversions. Chroma is shared between
 * neighbouring pixels, so the code keeps stepping to even columns and dividing rows by the
 * vertical chroma step.
 */
#include "platform/sim/kit/frame.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

namespace simkit {
namespace {
inline uint8_t Clamp8(int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// Also in the sanitizer builds: pictures are owned by their shared pointers
// inside the kit and the program never holds one, and without the pool a
// sanitizer board took twice the CPU.
// A picture in flight per bind and size, a few per channel: enough for the
// steady flow of both cameras, little enough that a change of sizes (a new
// layout, the player) leaves no great heap behind.
constexpr size_t kPerSize = 12;
constexpr size_t kMaxPooledBytes = size_t(64) << 20;
constexpr size_t kSmallest = size_t(64) << 10;  // the heap does well below

// Free buffers are keyed by their exact byte size. bytes and count cover the buffers lying in the
// lists, not those in use, and must change together with them under the mutex.
struct Pool {
  std::mutex mutex;
  std::map<size_t, std::vector<void*>> free;
  size_t bytes = 0, count = 0;
};
Pool& ThePool() {
  static Pool* pool = new Pool;  // never destroyed: frames may outlive static teardown
  return *pool;
}
}  // namespace

void* FrameBufferAlloc(size_t bytes) {
  if (bytes >= kSmallest) {
    Pool& pool = ThePool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    auto it = pool.free.find(bytes);
    if (it != pool.free.end() && !it->second.empty()) {
      // The buffer returned last is taken first. Its old contents are still in it, so the taker
      // has to write every byte it later reads.
      void* p = it->second.back();
      it->second.pop_back();
      pool.bytes -= bytes;
      --pool.count;
      return p;
    }
  }
  // Reached with the mutex released, so a slow heap call does not hold up other threads.
  return ::operator new(bytes);
}

void FrameBufferFree(void* p, size_t bytes) {
  if (!p) return;
  if (bytes >= kSmallest && bytes <= kMaxPooledBytes) {
    Pool& pool = ThePool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    // Map entries stay in place while others change, so this reference remains valid through the
    // eviction below, which removes buffers but no entries.
    std::vector<void*>& list = pool.free[bytes];
    if (list.size() < kPerSize) {
      // Over the limit other sizes give way (those of a layout or a player
      // that is gone).
      while (pool.bytes + bytes > kMaxPooledBytes) {
        // Victims come from the smallest size upwards, and the size being returned is skipped,
        // since dropping one of its own buffers to keep another gains nothing.
        auto victim = pool.free.begin();
        while (victim != pool.free.end() && (victim->second.empty() || victim->first == bytes)) ++victim;
        // Nothing of another size is left to drop. With five buffers of 12441600 bytes pooled
        // (62208000), a sixth would make 74649600, over the limit of 67108864, so it goes back to
        // the heap.
        if (victim == pool.free.end()) break;
        ::operator delete(victim->second.back());
        victim->second.pop_back();
        pool.bytes -= victim->first;
        --pool.count;
      }
      if (pool.bytes + bytes <= kMaxPooledBytes) {
        list.push_back(p);
        pool.bytes += bytes;
        ++pool.count;
        return;
      }
    }
  }
  ::operator delete(p);
}

void FrameBufferTrim() {
  std::map<size_t, std::vector<void*>> gone;
  {
    Pool& pool = ThePool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    // Swapping the lists out keeps the lock short: the buffers are deleted after it is released.
    gone.swap(pool.free);
    pool.bytes = pool.count = 0;
  }
  for (auto& e : gone)
    for (void* p : e.second) ::operator delete(p);
}

size_t FrameBuffersPooled() {
  Pool& pool = ThePool();
  std::lock_guard<std::mutex> lock(pool.mutex);
  return pool.count;
}

size_t FrameBytesPooled() {
  Pool& pool = ThePool();
  std::lock_guard<std::mutex> lock(pool.mutex);
  return pool.bytes;
}

// Integer arithmetic scaled by 256, where adding 128 rounds. White gives (220 * 255 + 128) >> 8 =
// 219, plus 16 = 235 for y, and 128 for both u and v; black gives 16, 128, 128.
void RgbToYuv(QRgb c, uint8_t* y, uint8_t* u, uint8_t* v) {
  int r = qRed(c), g = qGreen(c), b = qBlue(c);
  *y = Clamp8(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
  *u = Clamp8(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
  *v = Clamp8(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
}

QRgb YuvToRgb(int y, int u, int v) {
  int c = y - 16, d = u - 128, e = v - 128;
  int r = (298 * c + 409 * e + 128) >> 8;
  int g = (298 * c - 100 * d - 208 * e + 128) >> 8;
  int b = (298 * c + 516 * d + 128) >> 8;
  // Input outside the limited range overshoots: y = 255 with neutral chroma computes 278 and is
  // clamped to 255.
  return qRgb(Clamp8(r), Clamp8(g), Clamp8(b));
}

bool Frame::Valid() const {
  if (width <= 0 || height <= 0 || (pixelFormat != 22 && pixelFormat != 23)) return false;
  // The buffer may be larger than needed but not smaller. 1920x1080 in format 23 needs 2073600 +
  // 1920 * 540 = 3110400 bytes.
  return data.size() >= size_t(width) * height + size_t(width) * ChromaRows();
}

std::shared_ptr<Frame> MakeBlankFrame(int width, int height, int pixelFormat) {
  if ((pixelFormat != 22 && pixelFormat != 23) || width <= 0 || height <= 0) return nullptr;
  auto f = std::make_shared<Frame>();
  // Rounds up to even, 641 to 642 and 640 to 640, so that each chroma pair has two full columns.
  f->width = (width + 1) & ~1;
  f->height = (height + 1) & ~1;
  f->pixelFormat = pixelFormat;
  f->data.resize(size_t(f->width) * f->height + size_t(f->width) * f->ChromaRows());
  return f;
}

std::shared_ptr<Frame> MakeFrame(int width, int height, int pixelFormat, QRgb fill) {
  auto f = MakeBlankFrame(width, height, pixelFormat);
  if (f) FillRect(f.get(), QRect(0, 0, f->width, f->height), fill);
  return f;
}

void FillUvRow(uint8_t* row, int x0, int x1, uint8_t u, uint8_t v) {
  // One pair repeated: a 16-bit fill (rows and x0 are even).
  uint16_t pair;
  // Copying the two bytes keeps u before v in memory on either byte order.
  const uint8_t bytes[2] = {u, v};
  std::memcpy(&pair, bytes, 2);
  x0 &= ~1;
  if (x1 <= x0) return;
  // A half-covered pair is written whole: x0 = 3, x1 = 6 starts at byte 2 and fills two pairs,
  // bytes 2 to 5.
  const int pairs = (x1 - x0 + 1) / 2;
  uint8_t* p = row + x0;
  if (reinterpret_cast<uintptr_t>(p) % alignof(uint16_t) == 0) {
    std::fill_n(reinterpret_cast<uint16_t*>(p), pairs, pair);
  } else {
    for (int i = 0; i < pairs; ++i) std::memcpy(p + 2 * i, &pair, 2);
  }
}

void FillRect(Frame* f, const QRect& rect, QRgb colour) {
  // QRect's bottom() and right() are inclusive, hence the <= in the loops and the + 1 for
  // FillUvRow. The frame must already have a buffer for its size.
  QRect r = rect.intersected(QRect(0, 0, f->width, f->height));
  if (r.isEmpty()) return;
  uint8_t y, u, v;
  RgbToYuv(colour, &y, &u, &v);
  for (int row = r.top(); row <= r.bottom(); ++row)
    std::fill_n(f->Y() + size_t(row) * f->width + r.left(), r.width(), y);
  int vs = f->pixelFormat == 22 ? 1 : 2;
  // Chroma reaches past odd edges: in format 23, rows 3 to 5 touch chroma rows 1 and 2, which also
  // colour luma row 2.
  for (int row = r.top() / vs; row <= r.bottom() / vs; ++row)
    FillUvRow(f->UV() + size_t(row) * f->width, r.left(), r.right() + 1, u, v);
}

std::shared_ptr<Frame> FrameFromImage(const QImage& image, int pixelFormat) {
  QImage img = image.convertToFormat(QImage::Format_RGB32);
  // A null image has size 0x0, so MakeFrame refuses it and null is returned.
  auto f = MakeFrame(img.width(), img.height(), pixelFormat);
  if (!f) return nullptr;
  int vs = pixelFormat == 22 ? 1 : 2;
  for (int row = 0; row < f->height; ++row) {
    // An image with an odd size is one row or column short of the frame, so its last one is
    // repeated.
    const QRgb* line = reinterpret_cast<const QRgb*>(img.constScanLine(std::min(row, img.height() - 1)));
    uint8_t* yp = f->Y() + size_t(row) * f->width;
    for (int x = 0; x < f->width; ++x) {
      uint8_t y, u, v;
      RgbToYuv(line[std::min(x, img.width() - 1)], &y, &u, &v);
      yp[x] = y;
      // Chroma is sampled from the top left pixel of each group, not averaged.
      if (row % vs == 0 && x % 2 == 0) {
        uint8_t* uv = f->UV() + size_t(row / vs) * f->width + x;
        uv[0] = u;
        uv[1] = v;
      }
    }
  }
  return f;
}

QImage FrameToImage(const Frame& f) {
  QImage img(f.width, f.height, QImage::Format_ARGB32);
  DrawFrame(f, &img, img.rect());
  return img;
}

std::shared_ptr<Frame> ScaleFrame(const Frame& src, int width, int height, int pixelFormat) {
  auto f = MakeBlankFrame(width, height, pixelFormat);  // every pixel is written below
  if (!f || !src.Valid()) return nullptr;
  int svs = src.pixelFormat == 22 ? 1 : 2, dvs = pixelFormat == 22 ? 1 : 2;
  if (f->width == src.width && f->height == src.height) {
    // Same size (a change of chroma layout at most): whole rows.
    std::memcpy(f->Y(), src.Y(), size_t(src.width) * src.height);
    // Format 23 to 22 uses each chroma row twice; 22 to 23 keeps every second one.
    for (int row = 0; row < f->height; row += dvs)
      std::memcpy(f->UV() + size_t(row / dvs) * f->width, src.UV() + size_t(row / svs) * src.width, size_t(f->width));
    f->pts = src.pts;
    f->seq = src.seq;
    return f;
  }
  std::vector<int> xs(size_t(f->width));
  // Source columns are worked out once for all rows. From 1920 to 640 wide, column 639 reads 1917,
  // and rounding down keeps the result below src.width.
  for (int x = 0; x < f->width; ++x) xs[size_t(x)] = int(int64_t(x) * src.width / f->width);
  for (int row = 0; row < f->height; ++row) {
    int sy = int(int64_t(row) * src.height / f->height);
    const uint8_t* sp = src.Y() + size_t(sy) * src.width;
    uint8_t* dp = f->Y() + size_t(row) * f->width;
    for (int x = 0; x < f->width; ++x) dp[x] = sp[xs[size_t(x)]];
    if (row % dvs == 0) {
      const uint8_t* su = src.UV() + size_t(sy / svs) * src.width;
      uint8_t* du = f->UV() + size_t(row / dvs) * f->width;
      for (int x = 0; x < f->width; x += 2) {
        // An even column lands on the U byte of a pair. From 1000 to 640 wide, column 2 maps to 3
        // and reads the pair at 2.
        int sx = xs[size_t(x)] & ~1;
        du[x] = su[sx];
        du[x + 1] = su[sx + 1];
      }
    }
  }
  f->pts = src.pts;
  f->seq = src.seq;
  return f;
}

void DrawFrame(const Frame& f, QImage* dst, const QRect& r) {
  if (!f.Valid() || r.isEmpty()) return;
  QRect clip = r.intersected(dst->rect());
  int vs = f.pixelFormat == 22 ? 1 : 2;
  for (int row = clip.top(); row <= clip.bottom(); ++row) {
    // Positions are measured from r, not from the clipped part, so a picture hanging over the edge
    // keeps its scale. With r.left() = -100, a width of 200 and a 400 wide frame, image column 0
    // reads frame column 200.
    int sy = int(int64_t(row - r.top()) * f.height / r.height());
    const uint8_t* yp = f.Y() + size_t(sy) * f.width;
    const uint8_t* uv = f.UV() + size_t(sy / vs) * f.width;
    QRgb* line = reinterpret_cast<QRgb*>(dst->scanLine(row));
    for (int x = clip.left(); x <= clip.right(); ++x) {
      int sx = int(int64_t(x - r.left()) * f.width / r.width());
      int cx = sx & ~1;
      line[x] = YuvToRgb(yp[sx], uv[cx], uv[cx + 1]);
    }
  }
}

}  // namespace simkit
