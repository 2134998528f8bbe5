#pragma once
// The picture settings' tests on the board as start-up leaves it: the kit
// with the video output at 1920x1080, both cameras on a fast virtual clock,
// the framebuffer's second page for Qt, the application object on dvrfb.
// The composed display shows the windows over the live picture.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QFont>
#include <QImage>
#include <QtPlugin>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "config/SystemConfig.h"
#include "mpp/mpp_Manager.h"
#include "platform/paths.h"
#include "platform/sim/cameras_sim.h"
#include "platform/sim/clock_sim.h"
#include "platform/sim/kit/kit.h"
#include "platform/sim/kit/kit_board.h"
#include "platform/sim/kit/vi_sim.h"
#include "platform/sim/kit/vo_sim.h"
#include "tests/settings/settings_test_util.h"
#include "tests/support/ui_test.h"

namespace picturetest {

struct Board {
  Board() {
    plat::SetTimeSource(&clock);
    simkit::BoardBoot();
    simkit::Reset();
    simkit::ViSetAutoPump(true);
    sim::ResetCameras();
    CSystemConfig* cfg = CSystemConfig::GetInstance();
    CSystemConfig::FillDefaults(&cfg->m_Data);
    cfg->m_Data.m_Language = 0;
    cfg->SaveAllConfig();
    mpp = MppModuleManager::GetInstance();
    mpp->InitSystem();
    mpp->InitVo();
    mpp->InitFb(1);
    dvrtest::DvrfbApp();
  }
  dvrtest::ScopedBoard board;
  sim::VirtualClock clock{4.0};  // the preview's 3 s wait lasts 0.75 s
  MppModuleManager* mpp = nullptr;
};

inline Board& TheBoard() {
  static Board* b = new Board;  // lives as long as the application object
  return *b;
}

// Lets the screen compose and flush until pred holds (bounded, real time).
template <class Pred>
bool Settle(Pred pred, int realMs = 20000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(realMs);
  do {
    dvrtest::ProcessEvents();
    if (pred()) return true;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
  } while (std::chrono::steady_clock::now() < end);
  return pred();
}

inline QImage Display() { return simkit::ComposeDisplay(0); }

// A picture of the display for a developer: build/tests/settings/shots/NAME.png.
inline QImage SaveDisplay(const std::string& name) {
  QImage img = Display();
  std::string dir = dvrtest::BuildDir() + "/tests/settings/shots";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  img.save(QString::fromStdString(dir + "/" + name + ".png"));
  return img;
}

inline double MeanGrey(const QImage& img, const QRect& r) {
  double sum = 0;
  int n = 0;
  for (int y = r.top(); y <= r.bottom(); y += 4)
    for (int x = r.left(); x <= r.right(); x += 4, ++n) sum += qGray(img.pixel(x, y));
  return n ? sum / n : 0;
}

// How coloured a patch is: the mean spread between a pixel's largest and
// smallest colour component (0 for grey).
inline double MeanColourfulness(const QImage& img, const QRect& r) {
  double sum = 0;
  int n = 0;
  for (int y = r.top(); y <= r.bottom(); y += 4)
    for (int x = r.left(); x <= r.right(); x += 4, ++n) {
      const QRgb p = img.pixel(x, y);
      const int hi = std::max({qRed(p), qGreen(p), qBlue(p)}), lo = std::min({qRed(p), qGreen(p), qBlue(p)});
      sum += hi - lo;
    }
  return n ? sum / n : 0;
}

// The timers the event loop holds for an object.
inline int Timers(QObject* o) { return QAbstractEventDispatcher::instance()->registeredTimers(o).size(); }

// Writes into the settings file, as (offset, length) in the order made.
// The test executable's pwrite stands in front of the C library's.
struct WriteLog {
  static WriteLog& Get() {
    static WriteLog w;
    return w;
  }
  void Start() {
    std::lock_guard<std::mutex> l(m);
    std::error_code ec;
    path = std::filesystem::canonical(CSystemConfig::GetInstance()->FilePath(), ec).string();
    writes.clear();
    on = true;
  }
  std::vector<std::pair<long, long>> Stop() {
    std::lock_guard<std::mutex> l(m);
    on = false;
    return writes;
  }
  void Note(int fd, long offset, long length) {
    std::lock_guard<std::mutex> l(m);
    if (!on) return;
    char link[64], target[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (n <= 0) return;
    target[n] = 0;
    if (path == target) writes.emplace_back(offset, length);
  }
  std::mutex m;
  bool on = false;
  std::string path;
  std::vector<std::pair<long, long>> writes;
};

}  // namespace picturetest

// Only one translation unit of a test executable includes this header.
extern "C" ssize_t pwrite(int fd, const void* buf, size_t n, off_t offset) {
  using Fn = ssize_t (*)(int, const void*, size_t, off_t);
  static Fn real = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "pwrite"));
  picturetest::WriteLog::Get().Note(fd, long(offset), long(n));
  return real(fd, buf, n, offset);
}
