#pragma once
// A view of one NV12 (YUV 4:2:0 semi-planar) picture.
#include <cstdint>

namespace sim::codec {

struct Nv12View {
  int width = 0;
  int height = 0;
  const uint8_t* y = nullptr;
  int yStride = 0;
  const uint8_t* uv = nullptr;  // interleaved U, V at half resolution
  int uvStride = 0;
};

}  // namespace sim::codec
