#pragma once
// A powered-up simulated kit on a fresh board for the media-pipeline tests.
#include <gtest/gtest.h>

#include <string>

#include "platform/clock.h"
#include "platform/mpi/mpi_sys.h"
#include "platform/mpi/mpi_vb.h"
#include "platform/sim/camera_pattern.h"
#include "platform/sim/commands_sim.h"
#include "platform/sim/kit/frame.h"
#include "platform/sim/kit/kit.h"
#include "tests/support/test_support.h"

class KitUp : public ::testing::Test {
 protected:
  void SetUp() override {
    simkit::Reset();
    sim::ClearCommandLog();
    VB_CONF_S c{};
    c.u32MaxPoolCnt = 1;
    c.astCommPool[0] = {0x100000, 4, ""};
    MPP_SYS_CONF_S s{16};
    ASSERT_EQ(FY_MPI_VB_SetConf(&c), 0);
    ASSERT_EQ(FY_MPI_VB_Init(), 0);
    ASSERT_EQ(FY_MPI_SYS_SetConf(&s), 0);
    ASSERT_EQ(FY_MPI_SYS_Init(), 0);
    simkit::ClearCalls();
  }
  void TearDown() override {
    simkit::Reset();
    plat::SetTimeSource(nullptr);
  }
  static simkit::FramePtr CamFrame(int cam, uint32_t idx, int w, int h) {
    auto f = simkit::MakeFrame(w, h, 23);
    sim::PaintCameraFrame(cam, idx, w, h, f->Y(), w, f->UV(), w);
    f->seq = idx;
    f->pts = uint64_t(idx) * 40000;
    return f;
  }
  // Arguments of the calls of one kit function, in order.
  static std::vector<std::string> ArgsOf(const std::string& name) {
    std::vector<std::string> out;
    for (const auto& c : simkit::Calls())
      if (c.name == name) out.push_back(c.args);
    return out;
  }
  dvrtest::ScopedBoard m_board;
};
