/*
 * Runs the built programs as child processes and judges them by exit status, printed output and
 * the files left under the board's root. One test boots a laid-out board and stops it; the other
 * gives the programs no board.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "config/SystemConfig.h"
#include "tests/support/board_test.h"
#include "tests/support/test_support.h"

using dvrtest::BuildDir;
using dvrtest::ReadFile;
using dvrtest::RunTool;
using dvrtest::TempDir;

namespace {

std::string Sim() { return BuildDir() + "/dvr-sim"; }

using Startup = dvrtest::BoardTest;

TEST_F(Startup, FreshBoardRunsAndLeavesTheDefaultSettingsFile) {
  ASSERT_TRUE(LayOut(0));
  dvrtest::WriteFile(root + "/tmp/left-over", "x");
  ASSERT_TRUE(Boot()) << run->Output();
  EXPECT_EQ(run->Stop(), 0);
  // Taken after the stop, because the last message looked for belongs to the shutdown.
  const std::string out = run->Output();
  EXPECT_NE(out.find("[DVR]services up"), std::string::npos) << out;
  EXPECT_NE(out.find("[DVR]GUI up"), std::string::npos) << out;
  EXPECT_NE(out.find("[DVR]stop requested"), std::string::npos) << out;

  std::string file = ReadFile(root + "/mnt/config/vezuvoz");
  ASSERT_EQ(file.size(), 348u);
  SystemConfigData defaults;
  CSystemConfig::FillDefaults(&defaults);
  // Compared as raw bytes, padding included, so SystemConfigData must itself be 348 bytes to
  // match.
  EXPECT_EQ(file, std::string(reinterpret_cast<const char*>(&defaults), sizeof defaults));
  EXPECT_FALSE(dvrtest::FileExists(root + "/tmp/left-over"));  // /tmp is a fresh tmpfs
}

TEST_F(Startup, RefusesToRunWithoutABoard) {
  TempDir dir;
  std::string out;
  EXPECT_EQ(RunTool({Sim(), "run", dir / "nothing-here"}, &out), 2);
  EXPECT_NE(out.find("dvr-sim init"), std::string::npos) << out;
  // Started directly with no arguments, dvr must refuse with the same status.
  EXPECT_EQ(RunTool({BuildDir() + "/dvr"}, &out), 2);
}

}  // namespace
