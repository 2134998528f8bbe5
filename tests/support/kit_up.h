#pragma once
// Powers up the simulated kit's buffer pools and system the way start-up
// does, and makes camera frames to feed it. Fatal failures of KitSysUp end
// the caller's SetUp; in a test body wrap the call in ASSERT_NO_FATAL_FAILURE.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/mpi/mpi_sys.h"
#include "platform/mpi/mpi_vb.h"
#include "platform/sim/camera_pattern.h"
#include "platform/sim/kit/frame.h"

namespace dvrtest {

// One common pool of `blocks` buffers of `blockSize` bytes.
inline VB_CONF_S OnePool(uint32_t blocks, uint32_t blockSize = 0x100000) {
  VB_CONF_S c{};
  c.u32MaxPoolCnt = 1;
  c.astCommPool[0] = {blockSize, blocks, ""};
  return c;
}

// The two pools start-up configures.
inline VB_CONF_S StartUpPools() {
  VB_CONF_S c{};
  c.u32MaxPoolCnt = 2;
  c.astCommPool[0] = {0x7E0000, 16, ""};
  c.astCommPool[1] = {0xA80800, 4, ""};
  return c;
}

inline void KitSysUp(const VB_CONF_S& pools) {
  MPP_SYS_CONF_S s{16};
  ASSERT_EQ(FY_MPI_VB_SetConf(&pools), 0);
  ASSERT_EQ(FY_MPI_VB_Init(), 0);
  ASSERT_EQ(FY_MPI_SYS_SetConf(&s), 0);
  ASSERT_EQ(FY_MPI_SYS_Init(), 0);
}

// Picture `idx` of simulated camera `cam` as the video input delivers it
// (40 ms apart).
inline simkit::FramePtr CamFrame(int cam, uint32_t idx, int w, int h) {
  auto f = simkit::MakeFrame(w, h, 23);
  sim::PaintCameraFrame(cam, idx, w, h, f->Y(), w, f->UV(), w);
  f->seq = idx;
  f->pts = uint64_t(idx) * 40000;
  return f;
}

}  // namespace dvrtest
