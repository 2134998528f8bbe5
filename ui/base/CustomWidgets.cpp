#include "ui/base/CustomWidgets.h"

#include <QApplication>
#include <QDesktopWidget>
#include <QKeyEvent>
#include <QLabel>

#include "common/keycodes.h"
#include "ui/base/SoftKeyboard.h"

const char* const kFocusInStyle =
    "background-color: rgb(0, 150, 0); text-align: left; selection-background-color: rgb(0, 150, 0);";
const char* const kFocusOutStyle =
    "background-color: rgb(60, 10, 100); text-align: left; selection-background-color: rgb(0, 150, 0);";
const char* const kKwoComboFocusOutStyle = "background-color: rgb(60, 10, 100); color: rgb(200, 200, 200);";
const char* const kTileBorderOnStyle = "border-width: 2px; border-style: solid;";
const char* const kTileBorderOffStyle = "border-width: 0px; border-style: solid;";
const char* const kTileLabelStyle = "border:0px";

namespace {
void Recolour(QWidget* w, QWidget* buddy, const char* style) {
  const QString s = QString::fromLatin1(style);
  w->setStyleSheet(s);
  if (buddy) buddy->setStyleSheet(s);
}

}  // namespace

// ---- combo boxes

VT_QComboBox::VT_QComboBox(QWidget* parent) : QComboBox(parent) {}

void VT_QComboBox::focusInEvent(QFocusEvent* e) {
  Recolour(this, m_BuddyLabel, kFocusInStyle);
  QComboBox::focusInEvent(e);
}

void VT_QComboBox::focusOutEvent(QFocusEvent* e) {
  Recolour(this, m_BuddyLabel, kFocusOutStyle);
  QComboBox::focusOutEvent(e);
}

void VT_QComboBox::keyPressEvent(QKeyEvent* e) {
  if (e->key() == KEY_ESC) focusNextPrevChild(true);
  QComboBox::keyPressEvent(e);
}

KwoComboBox::KwoComboBox(QWidget* parent) : QComboBox(parent) {}

void KwoComboBox::focusInEvent(QFocusEvent* e) {
  Recolour(this, m_BuddyLabel, kFocusInStyle);
  QComboBox::focusInEvent(e);
}

void KwoComboBox::focusOutEvent(QFocusEvent* e) {
  Recolour(this, m_BuddyLabel, kKwoComboFocusOutStyle);
  QComboBox::focusOutEvent(e);
}

void KwoComboBox::keyPressEvent(QKeyEvent* e) {
  if (e->key() == KEY_ESC) focusNextPrevChild(true);
  QComboBox::keyPressEvent(e);
}

// ---- buttons

VT_QPushButton::VT_QPushButton(QWidget* parent) : QPushButton(parent) {}

void VT_QPushButton::focusInEvent(QFocusEvent* e) {
  Recolour(this, m_BuddyLabel, kFocusInStyle);
  QPushButton::focusInEvent(e);
}

void VT_QPushButton::focusOutEvent(QFocusEvent* e) {
  Recolour(this, m_BuddyLabel, kFocusOutStyle);
  QPushButton::focusOutEvent(e);
}

KwoPushButton::KwoPushButton(QWidget* parent) : QPushButton(parent) {}

void KwoPushButton::focusInEvent(QFocusEvent* e) {
  Recolour(this, m_BuddyLabel, kFocusInStyle);
  QPushButton::focusInEvent(e);
}

void KwoPushButton::focusOutEvent(QFocusEvent* e) {
  Recolour(this, m_BuddyLabel, kFocusOutStyle);
  QPushButton::focusOutEvent(e);
}

// ---- tile

CWin10Control::CWin10Control(QWidget* parent)
    : QPushButton(parent), m_CheckLabel(new QLabel(this)), m_CaptionLabel(new QLabel(this)) {
  m_CheckLabel->hide();
  m_CaptionLabel->hide();
}

CWin10Control::~CWin10Control() = default;

void CWin10Control::setCaption(const QString& text) {
  m_CaptionLabel->setText(text);
  m_CaptionLabel->show();
  m_CaptionLabel->move(10, height() - 35);
  m_CaptionLabel->setStyleSheet(QString::fromLatin1(kTileLabelStyle));
  // A shown label keeps the size of its first text: fit it to the new one.
  m_CaptionLabel->adjustSize();
}

void CWin10Control::setCheckMark(bool on) {
  if (!on) {
    m_CheckLabel->hide();
    return;
  }
  m_CheckLabel->move(width() - 30, 3);
  m_CheckLabel->resize(20, 20);
  m_CheckLabel->setText(QString::fromUtf8("\u221A"));
  m_CheckLabel->show();
  m_CheckLabel->setStyleSheet(QString::fromLatin1(kTileLabelStyle));
}

void CWin10Control::focusInEvent(QFocusEvent* e) {
  setStyleSheet(m_BaseStyle + QString::fromLatin1(kTileBorderOnStyle));
  QPushButton::focusInEvent(e);
}

void CWin10Control::focusOutEvent(QFocusEvent* e) {
  setStyleSheet(m_BaseStyle + QString::fromLatin1(kTileBorderOffStyle));
  QPushButton::focusOutEvent(e);
}

// ---- line edit with a keyboard

CKeyLineedit::CKeyLineedit(QWidget* parent, int keyboardKind) : QLineEdit(parent), m_KeyboardKind(keyboardKind) {
  const QRect desk = QApplication::desktop()->geometry();
  m_PopupX = desk.width() / 2 - 150;
  m_PopupY = desk.height() / 2 + 110;
}

CKeyLineedit::~CKeyLineedit() = default;

void CKeyLineedit::keyPressEvent(QKeyEvent* e) {
  switch (e->key()) {
    case KEY_OK:
      showKeyboard();
      break;
    case KEY_UP:
    case KEY_LEFT:
      focusNextPrevChild(false);
      break;
    case KEY_DOWN:
    case KEY_RIGHT:
    case KEY_ESC:  // never closes the dialog from inside the field
      focusNextPrevChild(true);
      break;
    default:
      break;  // the remote's keys carry no text: nothing to type
  }
  e->accept();
}

void CKeyLineedit::focusInEvent(QFocusEvent* e) {
  QLineEdit::focusInEvent(e);
  // The arrows move the focus along the chain, which Qt counts as a tab
  // and answers by selecting the whole text: the keyboard's first key would
  // replace it. The keyboards type at the end instead.
  if (e->reason() == Qt::TabFocusReason || e->reason() == Qt::BacktabFocusReason) {
    deselect();
    end(false);
  }
}

void CKeyLineedit::showKeyboard() {
  // One keyboard at a time, fresh on its first page; a closed one frees
  // itself instead of piling up under the field.
  if (m_Keyboard) delete m_Keyboard.data();
  CWindowBase* kb = nullptr;
  if (m_KeyboardKind == 0)
    kb = new CSoftKeyboard(this);
  else
    kb = new CSoftKeyboard_PlqteNumber(this);
  kb->setAttribute(Qt::WA_DeleteOnClose);
  m_Keyboard = kb;
  kb->move(m_PopupX, m_PopupY);
  kb->show();
  if (auto* full = qobject_cast<CSoftKeyboard*>(kb))
    full->setLineEdit(this);
  else
    static_cast<CSoftKeyboard_PlqteNumber*>(kb)->setLineEdit(this);
}
