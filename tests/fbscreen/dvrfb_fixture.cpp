/*
 * Brings up an emulated board in start-up order, then a QApplication on the dvrfb plugin, and
 * gives tests page snapshots, windows, key presses and a bounded event pump. The constructor
 * prepares the kit, video output and framebuffer, applies the chosen setup and creates the
 * application last, because Qt reads the platform variables at that moment. Tests show windows and
 * then poll with WaitFor until the expected pixels or focus appear.
 */
#include "tests/fbscreen/dvrfb_fixture.h"

#include <fcntl.h>
#include <linux/fb.h>

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QtPlugin>
#include <qpa/qwindowsysteminterface.h>

#include "platform/devices.h"
#include "platform/paths.h"
#include "platform/sim/kit/fb_sim.h"
#include "platform/sim/kit/kit.h"
#include "platform/sim/kit/kit_board.h"

Q_IMPORT_PLUGIN(DvrFbIntegrationPlugin)

namespace {
// QApplication keeps references to argc and argv, so they must outlive it and cannot be
// constructor locals.
int g_argc = 1;
char g_arg0[] = "test";
char* g_argv[] = {g_arg0, nullptr};
}  // namespace

DvrFbFixture::DvrFbFixture(FbSetup setup) {
  simkit::BoardBoot();
  simkit::Reset();
  board.reset(new dvrtest::ScopedBoard);
  config.reset(new CSystemConfig(*board / "mnt/config/vezuvoz"));
  config->m_Data.m_Resolution = 6;
  mpp.reset(new MppModuleManager(config.get()));
  mpp->InitSystem();
  mpp->InitVo();
  mpp->InitFb(1);
  if (setup == FbSetup::Plain) {
    int fd = plat::Open("/dev/fb0", O_RDWR);
    fb_var_screeninfo var{};
    plat::Ioctl(fd, FBIOGET_VSCREENINFO, &var);
    var.reserved[0] = 0;
    plat::Ioctl(fd, FBIOPUT_VSCREENINFO, &var);
    plat::Close(fd);
  }
  // Armed before the application exists, so the engine open made while it starts is the one that
  // fails.
  if (setup == FbSetup::EngineFails) simkit::FailNext("FY_TDE2_Open", int(0xA02A8009u));
  simkit::ClearCalls();
  ::setenv("QT_QPA_PLATFORM", "dvrfb:fb=/dev/fb0", 1);
  ::setenv("QT_QPA_FONTDIR", plat::Path("/kwo/app/font").c_str(), 1);
  app.reset(new QApplication(g_argc, g_argv));
}

DvrFbFixture::~DvrFbFixture() {
  // The simulator reset must follow both teardowns, which member destruction alone would run after
  // this body.
  app.reset();
  mpp.reset();
  simkit::Reset();
}

QImage DvrFbFixture::Visible() {
  QImage img;
  simkit::FbVisiblePage(&img);
  return img;
}

QImage DvrFbFixture::Page(int index) {
  QImage img;
  simkit::FbPage(size_t(index) * 1920 * 1080 * 4, &img);
  return img;
}

bool DvrFbFixture::WaitFor(const std::function<bool()>& pred) {
  QElapsedTimer t;
  t.start();
  while (!pred()) {
    if (t.elapsed() > 5000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

void KeyWidget::keyPressEvent(QKeyEvent* e) { keys.push_back(e->key()); }

QWidget* MakeWindow(QRgb colour, int w, int h, bool translucent) {
  auto* win = new QWidget(nullptr, Qt::SplashScreen);
  win->setFixedSize(w, h);
  // 800x600 lands at (560,240).
  win->move((1920 - w) / 2, (1080 - h) / 2);
  if (translucent) {
    win->setAttribute(Qt::WA_TranslucentBackground);
  } else {
    QPalette p = win->palette();
    p.setColor(QPalette::Window, QColor(colour));
    win->setPalette(p);
    win->setAutoFillBackground(true);
  }
  return win;
}

void InjectKey(int key) {
  QWindowSystemInterface::handleKeyEvent(QGuiApplication::focusWindow(), QEvent::KeyPress, key, Qt::NoModifier);
  QWindowSystemInterface::flushWindowSystemEvents();
}
