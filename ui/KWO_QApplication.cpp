/*
 * Steps into event delivery for the whole program at two points. After a widget's enabled state
 * has changed, KwoStyle adjusts its look; a key press on its way to a widget is translated by a
 * table picked from the class of the focused widget. Other events, and keys for other kinds of
 * focused widget, go through QApplication::notify() unchanged.
 */
#include "ui/KWO_QApplication.h"

#include <QKeyEvent>
#include <QWidget>

#include "common/keycodes.h"
#include "ui/base/KwoStyle.h"

namespace {
// A table's answer for a key that is swallowed instead of delivered.
constexpr int kDrop = -1;

int ListWidgetKey(int key) {
  switch (key) {
    case KEY_OK: return Qt::Key_Enter;
    case KEY_UP: return Qt::Key_Up;
    case KEY_DOWN: return Qt::Key_Down;
    default: return key;
  }
}

int ListViewKey(int key) {
  switch (key) {
    case KEY_OK: return Qt::Key_Enter;
    case KEY_UP: return Qt::Key_Up;
    case KEY_DOWN: return Qt::Key_Down;
    case KEY_ESC: return Qt::Key_Escape;
    default: return key;
  }
}

// Left and right become Backtab and Tab, which step between the sections of a Qt date or time
// edit. Keys not listed here are dropped, where the list tables let them through.
int TimeDateKey(int key) {
  switch (key) {
    case KEY_RIGHT: return Qt::Key_Tab;
    case KEY_LEFT: return Qt::Key_Backtab;
    case KEY_UP: return Qt::Key_Up;
    case KEY_DOWN: return Qt::Key_Down;
    case KEY_OK: return Qt::Key_Enter;
    case KEY_ESC: return KEY_ESC;
    default: return kDrop;
  }
}
}  // namespace

KWO_QApplication::KWO_QApplication(int& argc, char** argv) : QApplication(argc, argv) {
  setStyle(new KwoStyle);
  // The program never leaves its loop: not when a burst of keys closes the
  // last shown window, nor when Qt's last event-loop lock goes.
  setQuitOnLastWindowClosed(false);
  setQuitLockEnabled(false);
}

bool KWO_QApplication::notify(QObject* receiver, QEvent* event) {
  if (!receiver) return false;
  if (event->type() == QEvent::EnabledChange && receiver->isWidgetType()) {
    // The widget handles the change first, then FollowEnabled() reads the state it ended up in.
    const bool handled = QApplication::notify(receiver, event);
    KwoStyle::FollowEnabled(static_cast<QWidget*>(receiver));
    return handled;
  }
  if (event->type() != QEvent::KeyPress) return QApplication::notify(receiver, event);
  QWidget* focus = QApplication::focusWidget();
  if (!focus) return false;  // nobody may see it
  // Qt 5 gives a key to the window object first, then to the widget.
  if (!receiver->isWidgetType()) return QApplication::notify(receiver, event);

  int (*table)(int) = nullptr;
  // QListWidget derives from QListView, so it has to be tested first; the other way round its ESC
  // would turn into Qt::Key_Escape.
  if (focus->inherits("QListWidget"))
    table = ListWidgetKey;
  else if (focus->inherits("QListView"))
    table = ListViewKey;
  else if (focus->inherits("QTimeEdit") || focus->inherits("QDateEdit"))
    table = TimeDateKey;
  else
    return QApplication::notify(receiver, event);

  int key = table(static_cast<QKeyEvent*>(event)->key());
  if (key == kDrop) return false;
  // Delivery is synchronous, so an event on the stack lives long enough. Modifiers, text and the
  // auto-repeat flag of the original are not carried over.
  QKeyEvent rewritten(QEvent::KeyPress, key, Qt::NoModifier, QString(), false, 1);
  return QApplication::notify(receiver, &rewritten);
}
