/*
 * Turns the remote's key presses into focus moves, space presses and edit modes for a dialog. A
 * key comes in through keyPressEvent and goes to handleKey, which picks navigationKey,
 * comboEditKey or a step of the spin box or slider by m_EditMode. OK sets m_EditMode and
 * m_EditWidget together after its press, and a focus that has left that widget clears both. With a
 * grid installed the arrows search it through moveGridFocus and findGridWidget, otherwise they
 * follow Qt's focus chain. The static functions hide and reshow a chain of windows that ends at
 * the live view.
 */
#include "ui/base/WindowBase.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDesktopWidget>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QSlider>
#include <QSpinBox>
#include <QTableView>
#include <qpa/qwindowsysteminterface.h>
#include <vector>

#include "common/keycodes.h"

namespace {
QPointer<QWidget>& HiddenWindowRef() {
  static QPointer<QWidget> w;
  return w;
}
QPointer<QWidget>& LiveViewRef() {
  static QPointer<QWidget> w;
  return w;
}

// The test goes by class name and includes subclasses. A QDoubleSpinBox is no QSpinBox, so it
// gives kEditNone and the arrows keep moving the focus.
int EditModeOf(QWidget* w) {
  if (w->inherits("QComboBox")) return CWindowBase::kEditCombo;
  if (w->inherits("QListView")) return CWindowBase::kEditList;
  if (w->inherits("QTableView")) return CWindowBase::kEditTable;
  if (w->inherits("QDateTimeEdit")) return CWindowBase::kEditDateTime;  // time and date edits too
  if (w->inherits("QSpinBox")) return CWindowBase::kEditSpin;
  if (w->inherits("QSlider")) return CWindowBase::kEditSlider;
  return CWindowBase::kEditNone;
}
}  // namespace

CWindowBase::CWindowBase(QWidget* parent, bool anyGridRow) : QDialog(parent), m_AnyGridRow(anyGridRow) {}

CWindowBase::~CWindowBase() {
  for (const QMetaObject::Connection& c : m_OpenedLinks) disconnect(c);
}

QWidget* CWindowBase::hiddenWindow() { return HiddenWindowRef().data(); }
void CWindowBase::setHiddenWindow(QWidget* w) { HiddenWindowRef() = w; }
QWidget* CWindowBase::liveView() { return LiveViewRef().data(); }
void CWindowBase::setLiveView(QWidget* w) { LiveViewRef() = w; }

// QDialog's own handler is not called, so its Enter and Escape actions do not run beside the ones
// in handleKey.
void CWindowBase::keyPressEvent(QKeyEvent* e) {
  if (e->type() == QEvent::KeyPress) handleKey(e);
}

bool CWindowBase::event(QEvent* e) {
  const bool result = QDialog::event(e);
  // The platform hands the activation to a shown window, or back to the one
  // below a hidden one, through its own queue: a key handed over before that
  // queue ran would reach the wrong window. The show event comes before the
  // platform shows the window, the hide event after it hid it.
  if (e->type() == QEvent::Show && isWindow() && windowHandle())
    QWindowSystemInterface::handleWindowActivated<QWindowSystemInterface::SynchronousDelivery>(
        windowHandle(), Qt::ActiveWindowFocusReason);
  // User input stays queued during this flush, so a waiting key is delivered only after the
  // activation has settled.
  if (e->type() == QEvent::Hide && isWindow())
    QWindowSystemInterface::flushWindowSystemEvents(QEventLoop::ExcludeUserInputEvents);
  if (e->type() == QEvent::Show || e->type() == QEvent::WindowActivate) takeFocusIfAlone();
  return result;
}

void CWindowBase::takeFocusIfAlone() {
  // The scan runs only while the window has no focus policy; a window that set one goes straight
  // to the focus check. Widgets of child dialogs are skipped because findChildren also descends
  // into them.
  if (focusPolicy() == Qt::NoFocus) {
    const QList<QWidget*> children = findChildren<QWidget*>();
    for (QWidget* c : children)
      if (!c->isWindow() && c->window() == this && (c->focusPolicy() & Qt::TabFocus)) return;
    setFocusPolicy(Qt::StrongFocus);
  }
  if (isActiveWindow() && !focusWidget()) setFocus(Qt::ActiveWindowFocusReason);
}

void CWindowBase::handleKey(QKeyEvent* e) {
  if (m_EditWidget || m_EditMode != kEditNone) {
    // The focus has left the widget in edit, so the edit ends and this same key already counts as
    // navigation instead of being lost.
    if (focusWidget() != m_EditWidget.data()) {
      m_EditMode = kEditNone;
      m_EditWidget = nullptr;
      navigationKey(e);
      return;
    }
  }
  switch (m_EditMode) {
    case kEditNone:
      navigationKey(e);
      return;
    case kEditCombo:
      comboEditKey(e);
      return;
    case kEditSpin:
    case kEditSlider: {
      // The widget steps with the remote's UP and DOWN; OK or ESC give the
      // arrows back to the focus moves.
      const int key = e->key();
      if (key == KEY_UP || key == KEY_DOWN) {
        const int step = key == KEY_UP ? 1 : -1;
        if (auto* spin = qobject_cast<QAbstractSpinBox*>(m_EditWidget.data())) spin->stepBy(step);
        if (auto* slider = qobject_cast<QAbstractSlider*>(m_EditWidget.data()))
          slider->triggerAction(step > 0 ? QAbstractSlider::SliderSingleStepAdd
                                         : QAbstractSlider::SliderSingleStepSub);
      } else if (key == KEY_OK || key == KEY_ESC) {
        // The key that ends the edit does nothing else: OK sends no space and ESC does not close
        // the window, which takes a second ESC.
        m_EditMode = kEditNone;
        m_EditWidget = nullptr;
      }
      return;
    }
    default:
      return;  // the widget in edit handles its keys itself
  }
}

void CWindowBase::pressSpace(QWidget* w) {
  // The press may delete the widget, so the pointer is checked before the release. Buttons report
  // their click on the release, which is why both halves are sent.
  QPointer<QWidget> target = w;
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QString(), false, 1);
  QCoreApplication::sendEvent(target, &press);
  if (!target) return;
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QString(), false, 1);
  QCoreApplication::sendEvent(target, &release);
}

void CWindowBase::navigationKey(QKeyEvent* e) {
  switch (e->key()) {
    case KEY_UP:
      if (m_Grid) moveGridFocus(kUp); else focusNextPrevChild(false);
      return;
    case KEY_LEFT:
      if (m_Grid) moveGridFocus(kLeft); else focusNextPrevChild(false);
      return;
    case KEY_DOWN:
      if (m_Grid) moveGridFocus(kDown); else focusNextPrevChild(true);
      return;
    case KEY_RIGHT:
      if (m_Grid) moveGridFocus(kRight); else focusNextPrevChild(true);
      return;
    case KEY_OK: {
      QPointer<QWidget> focus = focusWidget();
      if (!focus) return;
      // The press can run any slot, including one that deletes this window, so members are touched
      // only after both pointers are checked.
      QPointer<CWindowBase> self = this;
      pressSpace(focus);
      if (!self || !focus) return;  // the press closed the window or the widget
      const int mode = EditModeOf(focus);
      if (mode != kEditNone) {
        m_EditMode = mode;
        m_EditWidget = focus;
      }
      return;
    }
    case KEY_ESC:
      close();
      return;
    default:
      return;
  }
}

void CWindowBase::comboEditKey(QKeyEvent* e) {
  switch (e->key()) {
    case KEY_OK:
      // The application's focus widget is used, not this window's, because an open popup is a
      // window of its own.
      if (QWidget* focus = QApplication::focusWidget()) pressSpace(focus);
      return;
    case KEY_UP:
      focusNextPrevChild(false);
      return;
    case KEY_DOWN:
      focusNextPrevChild(true);
      return;
    default:
      return;
  }
}

bool CWindowBase::moveGridFocus(int direction) {
  QWidget* focus = focusWidget();
  if (!m_Grid || !focus) return false;
  const int index = m_Grid->indexOf(focus);
  if (index < 0) return false;
  int row = 0, column = 0, rowSpan = 1, columnSpan = 1;
  // The move starts from the item's top left cell, and right and down step over its span: a button
  // at column 2 that spans 2 columns continues at column 4.
  m_Grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
  switch (direction) {
    case kLeft: column -= 1; break;
    case kUp: row -= 1; break;
    case kRight: column += columnSpan; break;
    default: row += rowSpan; break;
  }
  QWidget* next = findGridWidget(row, column, direction);
  if (!next) return false;
  next->setFocus(Qt::OtherFocusReason);
  return true;
}

QWidget* CWindowBase::findGridWidget(int row, int column, int direction) {
  if (!m_Grid) return nullptr;
  const int rows = m_Grid->rowCount();
  const int columns = m_Grid->columnCount();
  if (rows <= 0 || columns <= 0) return nullptr;

  // Brings a position back into the grid. Without m_AnyGridRow vertical moves use even rows only:
  // in 6 rows, down from row 4 gives 5, then 6, then 0, and up from row 0 gives -1, then -2, then
  // 4.
  auto wrap = [&](int& r, int& c) {
    if (!m_AnyGridRow && (r & 1)) {
      if (direction == kUp) r -= 1;
      if (direction == kDown) r += 1;
    }
    if (c < 0) c = columns - 1;
    if (c >= columns) c = 0;
    if (r < 0) r = ((rows - 1) & 1) ? rows - 2 : rows - 1;
    if (r >= rows) r = 0;
  };
  auto widgetAt = [&](int r, int c) -> QWidget* {
    QLayoutItem* item = m_Grid->itemAtPosition(r, c);
    QWidget* w = item ? item->widget() : nullptr;
    return (w && !w->inherits("QLabel")) ? w : nullptr;
  };

  if (direction == kLeft || direction == kRight) {
    const int step = direction == kLeft ? -1 : 1;
    // At most one full round of the row, so a row without widgets ends the search. The round can
    // end on the widget it started from.
    for (int visited = 0; visited < columns; ++visited, column += step) {
      wrap(row, column);
      if (QWidget* w = widgetAt(row, column)) return w;
    }
    return nullptr;
  }
  const int step = direction == kUp ? -1 : 1;
  for (int visited = 0; visited < rows; ++visited, row += step) {
    wrap(row, column);
    if (QWidget* w = widgetAt(row, column)) return w;
    // The same column is tried first, then the row leftwards: from column 3 into a row with
    // widgets in columns 1 and 5, the focus lands on column 1.
    if (QWidget* w = findGridWidget(row, column - 1, kLeft)) return w;
    if (QWidget* w = findGridWidget(row, column + 1, kRight)) return w;
  }
  return nullptr;
}

void CWindowBase::showInCenter() {
  const QRect screen = QApplication::desktop()->geometry();
  const int x = (screen.width() - width()) / 2;
  const int y = (screen.height() - height()) / 2;
  QPoint where(x, y);
  if (parentWidget() && !isWindow()) where = parentWidget()->mapToGlobal(where);
  move(where);
  show();
}

void CWindowBase::hideParentWindows(QWidget* w) {
  setHiddenWindow(w);
  QWidget* live = liveView();
  for (QWidget* p = w; p && p != live; p = p->parentWidget()) p->hide();
}

void CWindowBase::showParentWindow(QWidget* w) {
  QWidget* live = liveView();
  if (!w || w == live) return;
  std::vector<QWidget*> chain;
  for (QWidget* p = w; p && p != live; p = p->parentWidget()) chain.push_back(p);
  // The chain was collected from w outwards, so the reverse pass shows w last.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) (*it)->setVisible(true);
}
