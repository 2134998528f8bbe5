#pragma once
// The small widgets the dialogs are built of. The focused one must be plain
// to see on a screen driven by the remote alone: combo boxes and buttons turn
// green with their row's label, tiles show a border.
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QString>

class QLabel;

// Focus colours shared by the combo boxes and the buttons.
extern const char* const kFocusInStyle;
extern const char* const kFocusOutStyle;
extern const char* const kKwoComboFocusOutStyle;
extern const char* const kTileBorderOnStyle;
extern const char* const kTileBorderOffStyle;
extern const char* const kTileLabelStyle;

class VT_QComboBox : public QComboBox {
 public:
  explicit VT_QComboBox(QWidget* parent);
  QWidget* m_BuddyLabel = nullptr;  // recoloured with the box; not owned

 protected:
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
};

class KwoComboBox : public QComboBox {
 public:
  explicit KwoComboBox(QWidget* parent);
  QWidget* m_BuddyLabel = nullptr;

 protected:
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
};

class VT_QPushButton : public QPushButton {
 public:
  explicit VT_QPushButton(QWidget* parent);
  QWidget* m_BuddyLabel = nullptr;

 protected:
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
};

class KwoPushButton : public QPushButton {
 public:
  explicit KwoPushButton(QWidget* parent);
  QWidget* m_BuddyLabel = nullptr;

 protected:
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
};

// The large tile of the tile menus: a caption at its bottom left, a check
// mark at its top right, a border while it has the focus. The menus follow
// the neighbour links in their own key handlers.
class CWin10Control : public QPushButton {
 public:
  explicit CWin10Control(QWidget* parent);
  ~CWin10Control() override;

  // Places the caption by the tile's height at the time of the call.
  void setCaption(const QString& text);
  void setCheckMark(bool on);

  QString m_BaseStyle;
  QLabel* m_CheckLabel;
  QLabel* m_CaptionLabel;
  CWin10Control* m_Up = nullptr;
  CWin10Control* m_Down = nullptr;
  CWin10Control* m_Left = nullptr;
  CWin10Control* m_Right = nullptr;

 protected:
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
};

// A line edit filled through an on-screen keyboard, opened with OK.
class CKeyLineedit : public QLineEdit {
  Q_OBJECT
 public:
  // keyboardKind 0: the full keyboard; any other: the plate keyboard.
  CKeyLineedit(QWidget* parent, int keyboardKind);
  ~CKeyLineedit() override;

  // Opens a keyboard on its first page at (m_PopupX, m_PopupY), typing here.
  void showKeyboard();
  // The keyboard window open now, or null.
  QWidget* keyboard() const { return m_Keyboard.data(); }

  int m_PopupX;
  int m_PopupY;
  int m_KeyboardKind;

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;

 private:
  QPointer<QWidget> m_Keyboard;
};
