#include "main/KeyInjection.h"

#include <QGuiApplication>
#include <QMetaObject>
#include <QWindow>
#include <private/qguiapplication_p.h>
#include <qpa/qwindowsysteminterface.h>

#include "common/keycodes.h"
#include "common/log.h"
#include "platform/clock.h"

#include <atomic>
#include <chrono>

namespace {
std::atomic<plat::TimeSource*> g_waitClock{nullptr};

int64_t WaitClockMs() {
  if (plat::TimeSource* c = g_waitClock.load()) return c->MonotonicNs() / 1000000;
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace

void SetKeyWaitClock(plat::TimeSource* clock) { g_waitClock = clock; }

bool PostKeyPress(QObject* app, int code, StaleKey stale) {
  if (!app) return false;
  const int64_t handedOver = WaitClockMs();
  return QMetaObject::invokeMethod(app, [code, handedOver, stale] {
    // While the GUI thread is held up (the live picture's start waits
    // seconds) the keys pile up; given all at once later they would replay
    // minutes of presses the user no longer sees into windows that open and
    // close, and the screen would take no new key until they ran out.
    const int64_t waited = WaitClockMs() - handedOver;
    if (waited > kStaleKeyMs && stale == StaleKey::kDrop) {
      const char* name = keys::Name(code);
      DVR_INFO("key %s (0x%08X) dropped: it waited %lld ms", name ? name : "?", unsigned(code), (long long)waited);
      return;
    }
    InjectKeyPress(code);
  }, Qt::QueuedConnection);
}

void InjectKeyPress(int code) {
  const char* name = keys::Name(code);
  QWindow* window = QGuiApplication::focusWindow();
  // Qt drops a key for a window that a modal dialog blocks. A window shown
  // or handed the focus while the dialog waits for its answer would leave
  // the dialog on the screen with no key reaching anything: the dialog gets
  // the keys, as it is the one that waits for them.
  QWindow* modal = QGuiApplication::modalWindow();
  if (modal && modal->isVisible() && window != modal &&
      (!window || QGuiApplicationPrivate::instance()->isWindowBlocked(window))) {
    window = modal;
    QWindowSystemInterface::handleWindowActivated<QWindowSystemInterface::SynchronousDelivery>(
        modal, Qt::ActiveWindowFocusReason);
  }
  DVR_INFO("key %s (0x%08X)%s", name ? name : "?", unsigned(code), window ? "" : ", no window has focus");
  if (!window) return;
  QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::SynchronousDelivery>(
      window, QEvent::KeyPress, code, Qt::NoModifier, QString(), false, 1);
}
