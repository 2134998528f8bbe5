#pragma once
// A board prepared as start-up leaves it (kit, video output at 1920x1080,
// framebuffer with the second-page protocol), then the application object
// on dvrfb over the emulated framebuffer.
#include <QApplication>
#include <QImage>
#include <QWidget>
#include <functional>
#include <memory>

#include "config/SystemConfig.h"
#include "mpp/mpp_Manager.h"
#include "tests/support/test_support.h"

enum class FbSetup { Scaled, Plain, EngineFails };

class DvrFbFixture {
 public:
  explicit DvrFbFixture(FbSetup setup);
  ~DvrFbFixture();
  QImage Visible();            // the visible page
  QImage Page(int index);      // page 0 or 1
  // Runs the event loop until pred holds (bounded, a few seconds at most).
  bool WaitFor(const std::function<bool()>& pred);

  std::unique_ptr<dvrtest::ScopedBoard> board;
  std::unique_ptr<CSystemConfig> config;
  std::unique_ptr<MppModuleManager> mpp;
  std::unique_ptr<QApplication> app;
};

// A widget that keeps the keys it gets.
class KeyWidget : public QWidget {
 public:
  explicit KeyWidget(QWidget* parent) : QWidget(parent) { setFocusPolicy(Qt::StrongFocus); }
  std::vector<int> keys;

 protected:
  void keyPressEvent(QKeyEvent* e) override;
};

// A splash-type window of the interface's kind, centred, filled with colour.
QWidget* MakeWindow(QRgb colour, int w, int h, bool translucent = false);
void InjectKey(int key);
