#include "main/KeyInjection.h"

#include <QGuiApplication>
#include <QMetaObject>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

#include "common/keycodes.h"
#include "common/log.h"

bool PostKeyPress(QObject* app, int code) {
  if (!app) return false;
  return QMetaObject::invokeMethod(app, [code] { InjectKeyPress(code); }, Qt::QueuedConnection);
}

void InjectKeyPress(int code) {
  const char* name = keys::Name(code);
  QWindow* window = QGuiApplication::focusWindow();
  DVR_INFO("key %s (0x%08X)%s", name ? name : "?", unsigned(code), window ? "" : ", no window has focus");
  if (!window) return;
  QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::SynchronousDelivery>(
      window, QEvent::KeyPress, code, Qt::NoModifier, QString(), false, 1);
}
