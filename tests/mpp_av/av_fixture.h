#pragma once
// A powered-up simulated kit on a fresh board for the media-pipeline tests.
#include <gtest/gtest.h>

#include <string>

#include "platform/clock.h"
#include "platform/sim/camera_pattern.h"
#include "platform/sim/commands_sim.h"
#include "platform/sim/kit/frame.h"
#include "platform/sim/kit/kit.h"
#include "tests/support/kit_up.h"
#include "tests/support/test_support.h"

class KitUp : public ::testing::Test {
 protected:
  void SetUp() override {
    simkit::Reset();
    sim::ClearCommandLog();
    dvrtest::KitSysUp(dvrtest::OnePool(4));
    simkit::ClearCalls();
  }
  void TearDown() override {
    simkit::Reset();
    plat::SetTimeSource(nullptr);
  }
  static simkit::FramePtr CamFrame(int cam, uint32_t idx, int w, int h) { return dvrtest::CamFrame(cam, idx, w, h); }
  // Arguments of the calls of one kit function, in order.
  static std::vector<std::string> ArgsOf(const std::string& name) {
    std::vector<std::string> out;
    for (const auto& c : simkit::Calls())
      if (c.name == name) out.push_back(c.args);
    return out;
  }
  dvrtest::ScopedBoard m_board;
};
