#pragma once
// Helpers of the settings windows' tests: the settings block and its file,
// the commands run, pictures of the windows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "config/SystemConfig.h"
#include "platform/clock.h"
#include "platform/sim/clock_sim.h"
#include "platform/sim/commands_sim.h"
#include "tests/support/scoped_time.h"
#include "tests/support/test_support.h"
#include "tests/support/ui_test.h"

// Readable QStrings in the failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace settingstest {

inline CSystemConfig* Config() { return CSystemConfig::GetInstance(); }

// The factory settings in the live block and the file, then edit applied to
// both.
inline void ResetSettings(const std::function<void(SystemConfigData&)>& edit = {}) {
  dvrtest::UiApp();
  CSystemConfig* cfg = Config();
  CSystemConfig::FillDefaults(&cfg->m_Data);
  if (edit) edit(cfg->m_Data);
  ASSERT_TRUE(cfg->SaveAllConfig());
}

inline std::string FileBytes() { return dvrtest::ReadFile(Config()->FilePath()); }

inline std::string DefaultBytes() {
  SystemConfigData d;
  CSystemConfig::FillDefaults(&d);
  return std::string(reinterpret_cast<const char*>(&d), sizeof d);
}

// Offsets at which two settings files differ.
inline std::vector<int> ChangedOffsets(const std::string& before, const std::string& after) {
  std::vector<int> out;
  for (size_t i = 0; i < std::max(before.size(), after.size()); ++i)
    if (i >= before.size() || i >= after.size() || before[i] != after[i]) out.push_back(int(i));
  return out;
}

// Every top-level window that is open now and inherits className.
template <class T>
inline std::vector<T*> OpenWindows() {
  std::vector<T*> out;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* t = qobject_cast<T*>(w))
      if (t->isVisible()) out.push_back(t);
  return out;
}

// Closes and deletes every top-level window left by a test.
inline void CloseAllWindows() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->isWindow() && !w->parentWidget()) {
      w->hide();
      w->deleteLater();
    }
  }
  dvrtest::FlushDeletes();
}

// A picture of w for a developer to look at: build/tests/settings/shots/NAME.png.
inline std::string SavePicture(QWidget* w, const std::string& name) {
  std::string dir = dvrtest::BuildDir() + "/tests/settings/shots";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  std::string path = dir + "/" + name + ".png";
  w->grab().toImage().save(QString::fromStdString(path));
  return path;
}

using dvrtest::ScopedTime;

// The shell commands run since the last clear.
inline std::vector<std::string> Commands() { return sim::CommandLog(); }

}  // namespace settingstest
