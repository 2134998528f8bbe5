// Whole copies of the live settings block while the GUI thread stores fields
// into it, saves them and puts whole records in (factory reset): every copy
// holds each field whole, the old value or the new one. Run under
// ThreadSanitizer too, which reports any plain access racing with the stores.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <random>
#include <string>
#include <thread>

#include <QApplication>
#include <QCheckBox>
#include <QPointer>

#include "common/keycodes.h"
#include "config/SystemConfig.h"
#include "tests/settings/settings_test_util.h"
#include "tests/support/test_support.h"
#include "tests/support/ui_test.h"
#include "ui/settings/OsdEnable.h"

using dvrtest::ReadFile;
using dvrtest::TempDir;

namespace {

// Every int32 word 0x11111111 * k, every byte 0x11 * k: a torn word shows.
SystemConfigData Pattern(uint8_t k) {
  SystemConfigData d;
  std::memset(&d, 0x11 * k, sizeof d);
  return d;
}

template <class T>
bool Whole(const T& got, const T& a, const T& b) {
  return got == a || got == b;
}
template <class T, std::size_t N>
bool Whole(const T (&got)[N], const T (&a)[N], const T (&b)[N]) {
  for (std::size_t i = 0; i < N; ++i)
    if (got[i] != a[i] && got[i] != b[i]) return false;
  return true;
}

// The first field of c that is neither a's nor b's, or "".
std::string TornField(const SystemConfigData& c, const SystemConfigData& a, const SystemConfigData& b) {
#define DVR_CHECK_FIELD(f) \
  if (!Whole(c.f, a.f, b.f)) return #f;
  DVR_CONFIG_FIELDS(DVR_CHECK_FIELD)
#undef DVR_CHECK_FIELD
  return "";
}

TEST(SettingsCopy, CopyAndStoreCarryEveryByteOfTheRecord) {
  TempDir dir;
  CSystemConfig cfg(dir.path() + "/vezuvoz");
  std::mt19937 rng(7);
  SystemConfigData in;
  unsigned char* p = reinterpret_cast<unsigned char*>(&in);
  for (size_t i = 0; i < sizeof in; ++i) p[i] = uint8_t(rng());
  cfg.Store(in);
  EXPECT_EQ(std::memcmp(&cfg.m_Data, &in, sizeof in), 0);
  const SystemConfigData out = cfg.Copy();
  EXPECT_EQ(std::memcmp(&out, &in, sizeof in), 0);
}

TEST(SettingsCopy, CopiesWhileFieldsAreSavedAndRecordsStoredHoldWholeFields) {
  TempDir dir;
  CSystemConfig cfg(dir.path() + "/vezuvoz");
  const SystemConfigData a = Pattern(1), b = Pattern(2);
  cfg.Store(a);
  std::atomic<bool> stop{false};
  std::atomic<int> copies{0};
  std::string torn;
  std::thread reader([&] {
    // At least a few copies, however the two threads are scheduled.
    while (!stop.load() || copies.load() < 50) {
      const SystemConfigData c = cfg.Copy();
      ++copies;
      std::string f = TornField(c, a, b);
      if (!f.empty() && torn.empty()) torn = f;
    }
  });
  SystemConfigData& live = cfg.m_Data;
  for (int round = 0; round < 200; ++round) {
    const SystemConfigData& to = round % 2 ? a : b;
    // As the dialogs save: single fields stored, then their bytes written.
    CfgSet(live.m_Brightness, to.m_Brightness);
    cfg.SaveConfig(&live.m_Brightness, sizeof live.m_Brightness);
    CfgSet(live.m_OsdEnable, to.m_OsdEnable);
    CfgSet(live.m_OsdEnable2, to.m_OsdEnable2);
    cfg.SaveConfig(&live.m_OsdEnable, 4);
    CfgCopyField(live.m_MdMask, to.m_MdMask);
    cfg.SaveConfig(&live.m_Sensitivity, 152);
    CfgCopyField(live.m_PlateNumber, to.m_PlateNumber);
    cfg.SaveConfig(live.m_PlateNumber, sizeof live.m_PlateNumber);
    CfgCopyField(live.m_Password, to.m_Password);
    // As the factory reset does: a whole record, then the whole file.
    if (round % 10 == 9) {
      cfg.Store(to);
      cfg.SaveAllConfig();
    }
  }
  stop = true;
  reader.join();
  EXPECT_EQ(torn, "");
  EXPECT_GE(copies.load(), 50);
  // The file holds what was stored last.
  const std::string file = ReadFile(dir.path() + "/vezuvoz");
  ASSERT_EQ(file.size(), 348u);
  EXPECT_EQ(std::memcmp(file.data(), &cfg.m_Data, 348), 0);
}

// The OSD items dialog, driven by keys, saves its switches and the plate on
// close while another thread copies the shared block (as the video input's
// watcher does at each channel set-up).
TEST(SettingsCopy, CopiesWhileTheOsdDialogSaves) {
  settingstest::ResetSettings([](SystemConfigData& d) {
    d.m_Language = 0;
    std::memcpy(d.m_PlateNumber, "AB-123", 6);
  });
  CSystemConfig* cfg = CSystemConfig::GetInstance();
  std::atomic<bool> stop{false};
  std::atomic<int> copies{0}, odd{0};
  std::thread reader([&] {
    while (!stop.load() || copies.load() < 20) {
      const SystemConfigData c = cfg->Copy();
      ++copies;
      if ((c.m_OsdEnable | 1) != 0xFF || CfgText(c.m_PlateNumber, sizeof c.m_PlateNumber) != "AB-123") ++odd;
    }
  });
  for (int round = 0; round < 6; ++round) {
    // Deleted by the test, not by a deferred delete: the save then runs
    // outside the toolkit's own frames, which the race reports leave out.
    QPointer<COsdEnable> d = new COsdEnable(nullptr);
    ASSERT_TRUE(dvrtest::ShowActive(d));
    ASSERT_EQ(QApplication::focusWidget(), d->box(0));
    dvrtest::PressKey(KEY_OK);  // the live view's clock, bit 0, on or off
    dvrtest::PressKey(KEY_ESC);
    ASSERT_FALSE(d->isVisible());
    delete d.data();
    EXPECT_EQ(CfgGet(cfg->m_Data.m_OsdEnable), round % 2 ? 0xFF : 0xFE);
  }
  stop = true;
  reader.join();
  EXPECT_EQ(odd.load(), 0);
  const std::string file = settingstest::FileBytes();
  ASSERT_EQ(file.size(), 348u);
  EXPECT_EQ(uint8_t(file[0x84]), 0xFF);
  EXPECT_EQ(file.substr(0x13C, 7), std::string("AB-123\0", 7));
}

}  // namespace
