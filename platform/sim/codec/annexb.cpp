/*
 * Cuts an Annex-B stream into units that point into the caller's buffer, which must outlive them,
 * and lowers libav's default log level once.
 */
#include "platform/sim/codec/annexb.h"

namespace sim::codec {

std::vector<NalView> SplitAnnexB(const uint8_t* data, size_t size) {
  std::vector<NalView> out;
  size_t i = 0;
  size_t start = SIZE_MAX;
  // Bytes before the first start code are dropped, and so is a unit left empty after its zeros are
  // cut.
  auto close = [&](size_t end) {
    if (start == SIZE_MAX) return;
    while (end > start && data[end - 1] == 0) --end;
    if (end > start) out.push_back({data + start, end - start});
  };
  while (i + 3 <= size) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
      close(i);
      i += 3;
      start = i;
    } else {
      ++i;
    }
  }
  close(size);
  return out;
}

}  // namespace sim::codec

extern "C" {
#include <libavutil/log.h>
}

namespace sim::codec {
void QuietCodecLogs() {
  static bool done = false;
  if (done) return;
  done = true;
  if (av_log_get_level() == AV_LOG_INFO) av_log_set_level(AV_LOG_ERROR);
}
}  // namespace sim::codec
