#pragma once
// Window tests on dvrfb over the simulated board as start-up leaves it: the
// video output at 1920x1080, the framebuffer's second page for Qt, the
// application object on dvrfb. The composed display shows the windows over
// the live picture.
#include <QCoreApplication>
#include <QImage>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "tests/support/test_support.h"
#include "tests/support/ui_test.h"

class CSystemConfig;
class MppModuleManager;
namespace sim {
class VirtualClock;
}

namespace dvrtest {

struct DvrfbSetup {
  double clockSpeed = 0;  // > 0: the board runs on a virtual clock this much faster than real time
  bool cameras = false;   // the cameras as at power-up
  bool autoPump = true;   // with cameras: the kit makes their frames; false: the test does
  // Edits the default settings (in English) before they are written to the file.
  std::function<void(CSystemConfig*)> settings;
};

class DvrfbBoard {
 public:
  explicit DvrfbBoard(const DvrfbSetup& setup);
  ~DvrfbBoard();
  ScopedBoard board;
  std::unique_ptr<sim::VirtualClock> clock;
  MppModuleManager* mpp = nullptr;
};

// The one board of the process, made on first use with `setup`; it lives as
// long as the application object.
DvrfbBoard& DvrfbBoardOnce(const DvrfbSetup& setup);

// What Qt drew, in screen coordinates (the page the 2D engine scales).
QImage DrawnPage();

// Lets the screen compose and flush until pred holds (bounded, real time).
template <class Pred>
bool Settle(Pred pred, int realMs = 20000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(realMs);
  do {
    ProcessEvents();
    if (pred()) return true;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
  } while (std::chrono::steady_clock::now() < end);
  return pred();
}

// A picture for a developer: BUILD/RELATIVE (its folders made); its path.
std::string SavePicture(const QImage& img, const std::string& relative);

}  // namespace dvrtest
