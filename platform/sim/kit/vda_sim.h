#pragma once
// Introspection and result injection of the simulated motion detection.
//
// An initialised channel watches channel 0 of its processing group (an
// internal bind VPSS(group, 0) -> VDA(0, chn) while it lives). Every picture
// of the initialised size is compared with the one before: a cell of
// blockSize x blockSize pixels gets the share (0..100) of its pixels whose
// luma changed by more than the configured threshold. Results are computed
// only while the configuration is enabled.
#include <cstdint>
#include <vector>

namespace simkit {

struct VdaInfo {
  bool inited = false;
  bool enabled = false;
  int group = -1;
  uint32_t threshold = 0;
  uint32_t width = 0, height = 0, block = 0;
  uint64_t pictures = 0;   // pictures compared
  uint64_t wrongSize = 0;  // pictures refused for their size
};
VdaInfo VdaInfoOf(int chn);

// From now on GetResult of the channel answers this result (w x h cells, row
// by row) instead of the measured one, until VdaClearInjection.
void VdaInjectResult(int chn, uint32_t w, uint32_t h, const std::vector<uint8_t>& cells);
void VdaClearInjection(int chn);

}  // namespace simkit
