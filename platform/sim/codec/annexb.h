#pragma once
// Annex-B helpers shared by the simulated encoders.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim::codec {

// One NAL unit without its start code.
struct NalView {
  const uint8_t* data;
  size_t size;
};

// Splits an Annex-B byte stream on 3- and 4-byte start codes. Trailing zero
// bytes of a unit (the first byte of a following 4-byte start code) are cut.
std::vector<NalView> SplitAnnexB(const uint8_t* data, size_t size);

// NAL unit type of the first byte: H.264 (5 bits) or H.265 (6 bits).
inline int H264NalType(const NalView& n) { return n.size ? (n.data[0] & 0x1F) : -1; }
inline int H265NalType(const NalView& n) { return n.size ? ((n.data[0] >> 1) & 0x3F) : -1; }

}  // namespace sim::codec

namespace sim::codec {
// The engines' per-stream statistics are noise on the board's console: lower
// libav's default level once (a level someone set on purpose is kept).
void QuietCodecLogs();
}  // namespace sim::codec
