#pragma once
#include <gtest/gtest.h>

#include <memory>

#include "config/SystemConfig.h"
#include "platform/sim/kit/kit.h"
#include "platform/sim/kit/kit_board.h"
#include "tests/support/test_support.h"

// A fresh board, a powered-on kit and a settings block of the test's own.
class MppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    simkit::BoardBoot();
    simkit::Reset();
    m_board.reset(new dvrtest::ScopedBoard);
    m_config.reset(new CSystemConfig(*m_board / "mnt/config/vezuvoz"));
  }
  void TearDown() override {
    simkit::Reset();
    m_config.reset();
    m_board.reset();
  }
  std::string Output() { return testing::internal::GetCapturedStdout(); }

  std::unique_ptr<dvrtest::ScopedBoard> m_board;
  std::unique_ptr<CSystemConfig> m_config;
};
