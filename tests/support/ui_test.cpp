#include "tests/support/ui_test.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFont>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <private/qcoreapplication_p.h>
#include <qpa/qwindowsysteminterface.h>

#include "main/KeyInjection.h"
#include "platform/paths.h"
#include "tests/support/test_support.h"
#include "ui/KWO_QApplication.h"

namespace dvrtest {
namespace {

// The offscreen platform activates a window when it is shown but never gives
// the activation back when the active one goes: this keeps the show order
// and activates the top remaining window, as dvrfb does with its stack.
class ActivationKeeper : public QObject {
 public:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() != QEvent::Show && e->type() != QEvent::Hide) return false;
    if (!o->isWidgetType()) return false;
    auto* w = static_cast<QWidget*>(o);
    if (!w->isWindow()) return false;
    m_Stack.removeAll(w);
    for (int i = m_Stack.size() - 1; i >= 0; --i)
      if (!m_Stack[i]) m_Stack.removeAt(i);
    if (e->type() == QEvent::Show) {
      if (Takes(w)) m_Stack.prepend(w);
      return false;
    }
    // dvrfb never activates a popup (a combo's list): when one goes, the
    // activation goes back to the window below as well.
    QWindow* focus = QGuiApplication::focusWindow();
    if (focus && focus != w->windowHandle() && focus->isVisible()) return false;
    for (const QPointer<QWidget>& below : m_Stack) {
      if (below && below->isVisible() && below->windowHandle()) {
        QWindowSystemInterface::handleWindowActivated(below->windowHandle(), Qt::ActiveWindowFocusReason);
        break;
      }
    }
    return false;
  }

 private:
  static bool Takes(QWidget* w) {
    const Qt::WindowType t = w->windowType();
    return t == Qt::Window || t == Qt::Dialog || t == Qt::SplashScreen;
  }
  QList<QPointer<QWidget>> m_Stack;
};

int g_argc = 1;
char g_arg0[] = "dvr_ui_test";
char* g_argv[] = {g_arg0, nullptr};

}  // namespace

KWO_QApplication* UiApp() {
  static KWO_QApplication* app = [] {
    if (plat::BoardRoot().empty()) {
      static ScopedBoard board;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    auto* a = new KWO_QApplication(g_argc, g_argv);
    // On the board the application's loop runs under every window; Qt then
    // shows a splash-type window without running the queued events (which
    // would hand a dialog its keys before its own loop starts). Tests have
    // no such loop: mark it as running. That the last window's closing ends
    // no loop is the application object's own doing.
    static_cast<QCoreApplicationPrivate*>(QObjectPrivate::get(a))->in_exec = true;
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) a->installEventFilter(new ActivationKeeper);
    return a;
  }();
  return app;
}

KWO_QApplication* DvrfbApp() {
  ::setenv("QT_QPA_PLATFORM", "dvrfb:fb=/dev/fb0", 1);
  ::setenv("QT_QPA_FONTDIR", plat::Path("/kwo/app/font").c_str(), 1);
  KWO_QApplication* app = UiApp();
  QFont font("Microsoft YaHei UI");
  font.setPointSize(18);
  QApplication::setFont(font);
  return app;
}

void ProcessEvents() {
  for (int i = 0; i < 4; ++i) {
    QWindowSystemInterface::flushWindowSystemEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
}

void PostKeys(std::initializer_list<int> codes) {
  for (int c : codes) PostKeyPress(UiApp(), c);
}

void PressKey(int code) {
  KWO_QApplication* app = UiApp();
  PostKeyPress(app, code);
  // A marker queued behind the key: once it ran, the key was delivered.
  bool delivered = false;
  QMetaObject::invokeMethod(app, [&delivered] { delivered = true; }, Qt::QueuedConnection);
  for (int i = 0; i < 1000 && !delivered; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
  ProcessEvents();
}

void PressKeys(std::initializer_list<int> codes) {
  for (int c : codes) PressKey(c);
}

void FlushDeletes() {
  ProcessEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ProcessEvents();
}

bool ShowActive(QWidget* w) {
  UiApp();
  w->show();
  w->activateWindow();
  QElapsedTimer t;
  t.start();
  while (!w->isActiveWindow() && t.elapsed() < 5000) {
    ProcessEvents();
    if (!w->isActiveWindow()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
  }
  ProcessEvents();
  return w->isActiveWindow();
}

}  // namespace dvrtest
