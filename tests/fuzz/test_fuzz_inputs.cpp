// Fuzzing of the card hot-plug messages and of the settings file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>

#include "config/SystemConfig.h"
#include "platform/clock.h"
#include "platform/sim/cards_sim.h"
#include "platform/sim/clock_sim.h"
#include "platform/sim/commands_sim.h"
#include "tests/fuzz/fuzz_loop.h"
#include "tests/support/scoped_time.h"
#include "tests/support/test_support.h"
#include "utils/storageManage/StorageManager.h"

namespace {

using dvrtest::ScopedTime;

TEST(FuzzInputs, UeventMessagesOfAnyShapeAreHandledOrIgnored) {
  dvrtest::ScopedBoard board;
  sim::VirtualClock fast(1000.0);  // the mount pauses pass quickly
  ScopedTime time(&fast);
  sim::RegisterBuiltinCommands();
  StorageSeams seams;
  seams.setGpio4 = [](bool) {};
  seams.openUevents = [] { return std::unique_ptr<plat::UeventSocket>(); };
  seams.measure = [](const std::string&, plat::FsUsage*) { return false; };
  int execs = 0;
  seams.exec = [&](const std::vector<std::string>& argv) {
    ++execs;
    // Only the fixed programs run, with the device as one argument.
    EXPECT_FALSE(argv.empty());
    for (const std::string& a : argv) EXPECT_EQ(a.find('\n'), std::string::npos);
    return 32;  // nothing mounts
  };
  seams.unlinkFile = [](const std::string&) { return -1; };
  seams.overwriteSetting = [] { return 0; };
  sim::CardSysfsAdd(board.root(), 1, "sda");  // a reader with a card: adds try to mount it
  StorageManager mgr(seams);
  std::vector<fuzztest::Input> seeds;
  for (int slot = 1; slot <= 2; ++slot) {
    for (const std::string& m : sim::CardUeventsBeforeBlock(slot)) seeds.push_back(m);
    seeds.push_back(sim::CardBlockUevent(slot, "add", slot == 1 ? "sda" : "sdb"));
    seeds.push_back(sim::CardBlockUevent(slot, "remove", slot == 1 ? "sda" : "sdb"));
    for (const std::string& m : sim::CardUeventsAfterBlockRemoval(slot)) seeds.push_back(m);
  }
  seeds.push_back(sim::CardBlockUevent(1, "add", "sda;reboot"));
  seeds.push_back(sim::CardBlockUevent(1, "add", "../../etc"));
  seeds.push_back(std::string());
  int n = fuzztest::Run(seeds, 4000, 4.0, 4096, [&](const fuzztest::Input& in) {
    mgr.HandleUevent(in);
    // A device name the manager keeps is a plain block device name.
    for (int card = 1; card <= 2; ++card) {
      std::string dev = mgr.DevicePath(card);
      if (dev.empty()) continue;
      ASSERT_EQ(dev.rfind("/dev/", 0), 0u) << dev;
      for (char c : dev.substr(5)) ASSERT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << dev;
    }
  });
  mgr.Stop();
  EXPECT_GT(n, int(seeds.size()));
}

TEST(FuzzInputs, ASettingsFileOfAnySizeAndBytesLoadsAsAWholeBlock) {
  dvrtest::TempDir dir;
  std::string path = dir / "vezuvoz";
  SystemConfigData defaults;
  CSystemConfig::FillDefaults(&defaults);
  std::string good(reinterpret_cast<const char*>(&defaults), sizeof defaults);
  std::vector<fuzztest::Input> seeds = {good, std::string(348, '\0'), std::string(348, '\xFF'), good.substr(0, 347),
                                        good + "x", std::string(), std::string(4096, 'z')};
  int n = fuzztest::Run(seeds, 600, 4.0, 5000, [&](const fuzztest::Input& in) {
    ASSERT_TRUE(dvrtest::WriteFile(path, in));
    CSystemConfig cfg(path);
    cfg.LoadConfig();
    // A file of the block's size is taken with its fields that have no
    // meaning set to their defaults (a good block as it is); any other is
    // replaced by the defaults, in memory and on disk.
    std::string file = dvrtest::ReadFile(path);
    ASSERT_EQ(file.size(), size_t(CSystemConfig::kSize));
    ASSERT_EQ(std::memcmp(&cfg.m_Data, file.data(), file.size()), 0);
    if (in.size() != size_t(CSystemConfig::kSize)) {
      ASSERT_EQ(file, good);
    } else if (in == good || in == std::string(348, '\0')) {
      ASSERT_EQ(file, in);
    } else {
      CSystemConfig again(path);
      ASSERT_EQ(dvrtest::ReadFile(path), file) << "a mended block is mended again";
    }
    // The text fields read back within their bounds whatever the bytes.
    EXPECT_LE(cfg.Password().size(), sizeof cfg.m_Data.m_Password);
    EXPECT_LE(cfg.PlateNumber().size(), sizeof cfg.m_Data.m_PlateNumber);
  });
  EXPECT_GT(n, int(seeds.size()));
}

}  // namespace
