/*
 * Drives the custom combo boxes, buttons, tiles and line edit with key presses in a real dialog
 * and checks focus, style sheets, geometry and rendered pixels. Dialog records the keys that reach
 * it, which shows whether a widget kept a key or let it travel on. Focus follows the order in
 * which a test creates its widgets, so that order is part of each test that steps through them.
 * ShowActive has to come before the key presses, and ProcessEvents or FlushDeletes before checks
 * that depend on pending events or deletions.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopWidget>
#include <QKeyEvent>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QRadioButton>
#include <QStyle>
#include <algorithm>
#include <QPointer>

#include "common/keycodes.h"
#include "tests/support/ui_test.h"
#include "ui/base/CustomWidgets.h"
#include "ui/base/SoftKeyboard.h"
#include "ui/base/WindowBase.h"

using dvrtest::PressKey;
using dvrtest::PressKeys;

namespace {

class Dialog : public CWindowBase {
 public:
  // The comma expression calls UiApp() before the base class is built and then passes nullptr as
  // the parent; Qt needs the application object before the first widget exists.
  Dialog() : CWindowBase((dvrtest::UiApp(), nullptr), false) {
    dvrtest::UiApp();
    setWindowFlags(Qt::SplashScreen);
    setFixedSize(500, 400);
  }
  std::vector<int> keys;

 protected:
  // Notes the key first and then lets the base class act on it, so ESC can still close the dialog.
  void handleKey(QKeyEvent* e) override {
    keys.push_back(e->key());
    CWindowBase::handleKey(e);
  }
};

// Returns the pointer with its own type, so a widget can be created, placed and used through its
// own members in one expression.
template <class W>
W* Place(W* w, int y) {
  w->setGeometry(10, y, 150, 30);
  return w;
}

TEST(CustomWidgets, CombosAndButtonsRecolourThemselvesAndTheirCompanion) {
  Dialog d;
  auto* label = Place(new QLabel("row", &d), 0);
  label->setStyleSheet("color: red;");
  auto* vt = Place(new VT_QComboBox(&d), 40);
  vt->addItem("x");
  // The label shares the look of vt alone; kwo has no companion here.
  vt->m_BuddyLabel = label;
  auto* kwo = Place(new KwoComboBox(&d), 80);
  kwo->addItem("y");
  auto* kwoButton = Place(new KwoPushButton(&d), 120);
  auto* vtButton = Place(new VT_QPushButton(&d), 160);
  kwo->setStyleSheet("first");  // the dialog's own, until the first focus change
  ASSERT_TRUE(dvrtest::ShowActive(&d));
  ASSERT_EQ(QApplication::focusWidget(), vt);
  EXPECT_EQ(vt->styleSheet(), kFocusInStyle);
  EXPECT_EQ(label->styleSheet(), kFocusInStyle);
  EXPECT_EQ(kwo->styleSheet(), "first");

  // Each KEY_DOWN moves one widget on in creation order, and the last step wraps from vtButton
  // back to vt. The style left behind differs for KwoComboBox, hence a column for it.
  struct Step {
    QWidget* focus;
    QWidget* left;
    const char* leftStyle;
  } steps[] = {{kwo, vt, kFocusOutStyle}, {kwoButton, kwo, kKwoComboFocusOutStyle},
               {vtButton, kwoButton, kFocusOutStyle}, {vt, vtButton, kFocusOutStyle}};
  for (const Step& s : steps) {
    PressKey(KEY_DOWN);
    ASSERT_EQ(QApplication::focusWidget(), s.focus);
    EXPECT_EQ(s.focus->styleSheet(), kFocusInStyle);
    EXPECT_EQ(s.left->styleSheet(), s.leftStyle);
    // The companion follows the box it belongs to, and only that box.
    EXPECT_EQ(label->styleSheet(), s.focus == vt ? kFocusInStyle : kFocusOutStyle);
  }
}

TEST(CustomWidgets, EscOnAComboMovesOnAndStillClosesTheDialog) {
  for (int kwo : {0, 1}) {
    QPointer<Dialog> d = new Dialog;
    QComboBox* box = kwo ? static_cast<QComboBox*>(new KwoComboBox(d)) : new VT_QComboBox(d);
    Place(box, 10)->addItem("a");
    auto* next = Place(new KwoPushButton(d), 50);
    ASSERT_TRUE(dvrtest::ShowActive(d));
    ASSERT_EQ(QApplication::focusWidget(), box);
    // Counts FocusIn events, since the dialog is hidden by the time PressKey returns and the final
    // focus could not show that it moved on first. Returning false lets the events through to the
    // button.
    struct FocusIns : QObject {
      int n = 0;
      bool eventFilter(QObject*, QEvent* e) override {
        n += e->type() == QEvent::FocusIn;
        return false;
      }
    } focusIns;
    next->installEventFilter(&focusIns);
    PressKey(KEY_ESC);
    EXPECT_EQ(focusIns.n, 1) << "the focus moved on first; kwo " << kwo;
    EXPECT_EQ(d->keys, std::vector<int>{KEY_ESC});
    EXPECT_FALSE(d->isVisible());
    delete d;
  }
}

TEST(CustomWidgets, TileCheckMarkCaptionAndBorder) {
  Dialog d;
  auto* tile = new CWin10Control(&d);
  tile->setGeometry(20, 20, 160, 120);
  auto* other = new CWin10Control(&d);
  other->setGeometry(200, 20, 160, 120);
  tile->m_BaseStyle = "background-color: rgb(0, 100, 200);";
  tile->setStyleSheet(tile->m_BaseStyle);
  // isVisibleTo asks whether the label would show if the tile did; isVisible would be false for
  // everything before the dialog is shown.
  EXPECT_FALSE(tile->m_CheckLabel->isVisibleTo(tile));
  EXPECT_FALSE(tile->m_CaptionLabel->isVisibleTo(tile));

  tile->setCaption("VIDEO");
  EXPECT_EQ(tile->m_CaptionLabel->text(), "VIDEO");
  // The caption sits 35 pixels above the tile's lower edge, worked out when setCaption runs: 120 -
  // 35 = 85, and after the resize to 200 only the next call moves it to 165.
  EXPECT_EQ(tile->m_CaptionLabel->pos(), QPoint(10, 120 - 35));
  EXPECT_EQ(tile->m_CaptionLabel->styleSheet(), kTileLabelStyle);
  tile->resize(160, 200);  // the caption stays where the last call put it
  EXPECT_EQ(tile->m_CaptionLabel->pos(), QPoint(10, 85));
  tile->setCaption("VIDEO");
  EXPECT_EQ(tile->m_CaptionLabel->pos(), QPoint(10, 165));
  // On a shown tile a longer caption gets the room its text needs, a shorter
  // one leaves none of the old text's width behind.
  ASSERT_TRUE(dvrtest::ShowActive(&d));
  const QFontMetrics fm = tile->m_CaptionLabel->fontMetrics();
  // The long text comes first, so that "OK" after it would reveal a width that only ever grows.
  for (const char* text : {"RÉGLAGE VIDÉO", "OK", "VIDEO"}) {
    tile->setCaption(QString::fromUtf8(text));
    EXPECT_GE(tile->m_CaptionLabel->width(), fm.horizontalAdvance(QString::fromUtf8(text))) << text;
    EXPECT_LT(tile->m_CaptionLabel->width(), fm.horizontalAdvance(QString::fromUtf8(text)) + 10) << text;
  }

  tile->setCheckMark(true);
  // The second call must reuse the label: the tile still has two QLabel children, mark and
  // caption.
  tile->setCheckMark(true);
  EXPECT_EQ(tile->m_CheckLabel->geometry(), QRect(160 - 30, 3, 20, 20));
  EXPECT_EQ(tile->m_CheckLabel->text(), QString::fromUtf8("√"));
  EXPECT_TRUE(tile->m_CheckLabel->isVisibleTo(tile));
  EXPECT_EQ(tile->findChildren<QLabel*>().size(), 2);
  tile->setCheckMark(false);
  EXPECT_FALSE(tile->m_CheckLabel->isVisibleTo(tile));
  EXPECT_EQ(tile->m_CaptionLabel->text(), "VIDEO");
  EXPECT_TRUE(tile->m_CaptionLabel->isVisibleTo(tile));

  ASSERT_TRUE(dvrtest::ShowActive(&d));
  ASSERT_EQ(QApplication::focusWidget(), tile);
  // The border style is appended to m_BaseStyle, which therefore has to hold the tile's own
  // colours. For the other tile it was left unset, so its style sheet is the border alone.
  EXPECT_EQ(tile->styleSheet(), tile->m_BaseStyle + kTileBorderOnStyle);
  PressKey(KEY_RIGHT);
  EXPECT_EQ(QApplication::focusWidget(), other);
  EXPECT_EQ(tile->styleSheet(), tile->m_BaseStyle + kTileBorderOffStyle);
  EXPECT_EQ(other->styleSheet(), QString(kTileBorderOnStyle));
}

// Puts the field between two buttons, so that moving back and moving forward end on different
// widgets.
struct LineEditDialog : Dialog {
  explicit LineEditDialog(int kind) {
    before = Place(new KwoPushButton(this), 10);
    edit = Place(new CKeyLineedit(this, kind), 50);
    after = Place(new KwoPushButton(this), 90);
  }
  KwoPushButton* before;
  CKeyLineedit* edit;
  KwoPushButton* after;
};

TEST(CustomWidgets, KeyLineEditPlacesItsKeyboardBelowTheCentre) {
  dvrtest::UiApp();
  const QRect desk = QApplication::desktop()->geometry();
  CKeyLineedit e(nullptr, 0);
  // Offsets count from the centre of the desktop: on a 1024 x 768 screen the keyboard would open
  // at 362, 494.
  EXPECT_EQ(e.m_PopupX, desk.width() / 2 - 150);
  EXPECT_EQ(e.m_PopupY, desk.height() / 2 + 110);
  EXPECT_EQ(e.m_KeyboardKind, 0);
}

TEST(CustomWidgets, KeyLineEditKeys) {
  LineEditDialog d(0);
  ASSERT_TRUE(dvrtest::ShowActive(&d));
  struct Step {
    int key;
    QWidget* expected;
  } steps[] = {{KEY_UP, d.before}, {KEY_LEFT, d.before}, {KEY_DOWN, d.after}, {KEY_RIGHT, d.after},
               {KEY_ESC, d.after}, {KEY_MENU, d.edit},   {KEY_REC, d.edit},    {KEY_PLAY, d.edit}};
  for (const Step& s : steps) {
    // Each step starts from the field again, because most of the keys have moved the focus away,
    // and with an empty key list, so that a key reaching the dialog is blamed on the right step.
    d.edit->setFocus();
    dvrtest::ProcessEvents();
    d.keys.clear();
    PressKey(s.key);
    EXPECT_EQ(QApplication::focusWidget(), s.expected) << keys::Name(s.key);
    EXPECT_TRUE(d.keys.empty()) << "no key of the field travels on to the dialog: " << keys::Name(s.key);
  }
  EXPECT_TRUE(d.isVisible()) << "ESC in the field never closes the dialog";
  EXPECT_EQ(d.edit->keyboard(), nullptr);
}

TEST(CustomWidgets, KeyLineEditOpensOneFreshKeyboardAtATime) {
  LineEditDialog d(0);
  d.edit->m_PopupX = 123;
  d.edit->m_PopupY = 77;
  ASSERT_TRUE(dvrtest::ShowActive(&d));
  d.edit->setFocus();
  dvrtest::ProcessEvents();

  PressKey(KEY_OK);
  QPointer<QWidget> first = d.edit->keyboard();
  ASSERT_NE(first, nullptr);
  auto* kb = qobject_cast<CSoftKeyboard*>(first);
  ASSERT_NE(kb, nullptr);
  EXPECT_EQ(kb->pos(), QPoint(123, 77));
  EXPECT_TRUE(kb->isActiveWindow());
  // The focus starts on the first key of the top row, so one RIGHT reaches the "1".
  EXPECT_EQ(QApplication::focusWidget(), kb->key(0, 0));
  PressKeys({KEY_RIGHT, KEY_OK});  // "1"
  EXPECT_EQ(d.edit->text(), "1");
  // Switching to upper case leaves a state behind that the next keyboard must not inherit; it is
  // checked below by the "a" and caseState() 0.
  kb->key(3, 7)->setFocus();  // "Aa": upper case
  PressKey(KEY_OK);
  EXPECT_EQ(kb->key(1, 0)->text(), "A");

  PressKey(KEY_ESC);  // closes the keyboard, back to the field
  // The pointer is tested only after pending deletions have run, since the keyboard need not be
  // gone as soon as it closes.
  dvrtest::FlushDeletes();
  EXPECT_TRUE(first.isNull()) << "a closed keyboard is freed";
  EXPECT_TRUE(d.isActiveWindow());
  EXPECT_EQ(QApplication::focusWidget(), d.edit);

  PressKey(KEY_OK);  // a fresh one, on its first page
  auto* again = qobject_cast<CSoftKeyboard*>(d.edit->keyboard());
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->key(1, 0)->text(), "a");
  EXPECT_EQ(again->caseState(), 0);
  // Opening again while one is still up replaces it.
  QPointer<QWidget> open = again;
  // Called directly because the open keyboard has the focus and would take the OK key itself. The
  // keyboards are children of the field, so counting its CWindowBase children shows that the old
  // one is gone.
  d.edit->showKeyboard();
  dvrtest::FlushDeletes();
  EXPECT_TRUE(open.isNull());
  EXPECT_EQ(d.edit->findChildren<CWindowBase*>().size(), 1);
  PressKey(KEY_ESC);
  dvrtest::FlushDeletes();
  EXPECT_EQ(d.edit->findChildren<CWindowBase*>().size(), 0);
}

// Reached by the arrows from either side, the field keeps its text
// unselected with the cursor at the end: the keyboard's keys edit there.
TEST(CustomWidgets, KeyLineEditReachedByTheArrowsTypesAtTheEnd) {
  // QLineEdit selects its whole text when it gets the focus by tabbing, forward or backward, so
  // both directions are tried.
  for (int key : {KEY_DOWN, KEY_UP}) {
    LineEditDialog d(0);
    d.edit->setText("13");
    ASSERT_TRUE(dvrtest::ShowActive(&d));
    (key == KEY_DOWN ? d.before : d.after)->setFocus(Qt::OtherFocusReason);
    dvrtest::ProcessEvents();
    PressKey(key);
    ASSERT_EQ(QApplication::focusWidget(), d.edit) << keys::Name(key);
    EXPECT_FALSE(d.edit->hasSelectedText()) << keys::Name(key);
    EXPECT_EQ(d.edit->cursorPosition(), 2) << keys::Name(key);
    PressKey(KEY_OK);
    auto* kb = qobject_cast<CSoftKeyboard*>(d.edit->keyboard());
    ASSERT_NE(kb, nullptr);
    ASSERT_EQ(kb->key(3, 9)->text(), "<-");
    ASSERT_EQ(kb->key(0, 2)->text(), "2");
    // From "13", "<-" leaves "1" and "2" makes it "12". Had the text been selected, the backspace
    // would have taken both digits.
    for (QWidget* k : {static_cast<QWidget*>(kb->key(3, 9)), static_cast<QWidget*>(kb->key(0, 2))}) {
      k->setFocus(Qt::OtherFocusReason);
      dvrtest::ProcessEvents();
      PressKey(KEY_OK);
    }
    EXPECT_EQ(d.edit->text(), "12") << keys::Name(key);
    PressKey(KEY_ESC);
    dvrtest::FlushDeletes();
  }
}

// Seen from a seat: indicators sized for the 18-point font, a bold focus
// frame on a check box and a button, a disabled button or combo dimmed even
// though its style sheet gives it its colours in every state.
TEST(CustomWidgets, IndicatorsFocusAndDisabledLooksReadFromAfar) {
  Dialog d;
  d.setStyleSheet("background-color: rgb(47, 49, 139);");
  auto* box = Place(new QCheckBox("TIME", &d), 10);
  box->setStyleSheet("color: rgb(255, 255, 255);");
  auto* radio = Place(new QRadioButton("YES", &d), 50);
  auto* button = Place(new KwoPushButton(&d), 90);
  button->setText("FORMAT");
  button->setStyleSheet(kFocusOutStyle);
  auto* combo = Place(new KwoComboBox(&d), 130);
  combo->addItem("DISK 1");
  ASSERT_TRUE(dvrtest::ShowActive(&d));
  for (QWidget* w : {static_cast<QWidget*>(box), static_cast<QWidget*>(radio)}) {
    EXPECT_GE(w->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, w), 20);
    EXPECT_GE(w->style()->pixelMetric(QStyle::PM_ExclusiveIndicatorHeight, nullptr, w), 20);
  }
  // Counts strongly yellow pixels, the colour of the focus frame. Neither the dialog's background,
  // with its red of 47, nor white text, with its blue of 255, passes all three limits.
  auto framePixels = [&](QWidget* w) {
    const QImage img = w->grab().toImage();
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) {
        const QRgb p = img.pixel(x, y);
        n += qRed(p) > 220 && qGreen(p) > 190 && qBlue(p) < 60;
      }
    return n;
  };
  for (QWidget* w : {static_cast<QWidget*>(box), static_cast<QWidget*>(button)}) {
    w->setFocus(Qt::OtherFocusReason);
    dvrtest::ProcessEvents();
    EXPECT_GT(framePixels(w), 60) << w->metaObject()->className();
  }
  // Moves the focus off the button, which must then show no frame pixel at all. It also keeps the
  // focus away from the button and combo while they are disabled below.
  box->setFocus(Qt::OtherFocusReason);
  dvrtest::ProcessEvents();
  EXPECT_EQ(framePixels(button), 0) << "no frame without the focus";

  // How far a widget's place is from what it showed enabled, per pixel.
  auto change = [&](const QImage& a, const QImage& b) {
    // Mean absolute difference per colour channel, from 0 to 255: if every channel differs by 12,
    // the result is 12. Both images must have the same size, as the loops follow the first one.
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
      for (int x = 0; x < a.width(); ++x) {
        const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
        sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
      }
    return sum / (3.0 * a.width() * a.height());
  };
  for (QWidget* w : {static_cast<QWidget*>(button), static_cast<QWidget*>(combo)}) {
    // Grabs the dialog's area instead of the widget alone, so the picture includes the background
    // that shows through. The last grab must match this one exactly: enabling again leaves no
    // trace of the dimming.
    const QImage enabled = d.grab(w->geometry()).toImage();
    w->setEnabled(false);
    const QImage disabled = d.grab(w->geometry()).toImage();
    w->setEnabled(true);
    EXPECT_GT(change(enabled, disabled), 10) << w->metaObject()->className();
    EXPECT_EQ(change(enabled, d.grab(w->geometry()).toImage()), 0) << w->metaObject()->className();
  }
}

// The kind given to the field selects the keyboard: 0 opens CSoftKeyboard in the tests above, 1
// opens this class.
TEST(CustomWidgets, KeyLineEditOfAnotherKindOpensThePlateKeyboard) {
  LineEditDialog d(1);
  ASSERT_TRUE(dvrtest::ShowActive(&d));
  d.edit->setFocus();
  dvrtest::ProcessEvents();
  PressKey(KEY_OK);
  EXPECT_NE(qobject_cast<CSoftKeyboard_PlqteNumber*>(d.edit->keyboard()), nullptr);
  PressKey(KEY_ESC);
  dvrtest::FlushDeletes();
}

}  // namespace
