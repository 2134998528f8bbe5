#pragma once
// The picture settings' tests on dvrfb over the simulated board, both
// cameras running; the composed display shows the windows over the live
// picture.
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
#include "tests/support/dvrfb_board.h"
#include "tests/support/settings_writes.h"
#include "tests/support/ui_test.h"

namespace picturetest {

using Board = dvrtest::DvrfbBoard;
using dvrtest::Settle;

// Both cameras on a fast virtual clock: the preview's 3 s wait lasts 0.75 s.
inline Board& TheBoard() {
  dvrtest::DvrfbSetup setup;
  setup.clockSpeed = 4.0;
  setup.cameras = true;
  return dvrtest::DvrfbBoardOnce(setup);
}

inline QImage Display() { return simkit::ComposeDisplay(0); }

// A picture of the display for a developer: build/tests/settings/shots/NAME.png.
inline QImage SaveDisplay(const std::string& name) {
  QImage img = Display();
  dvrtest::SavePicture(img, "tests/settings/shots/" + name + ".png");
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

// Writes into the settings file, in the order made.
using WriteLog = dvrtest::SettingsWrites;

}  // namespace picturetest
