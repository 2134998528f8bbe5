/*
 * Checks the question box with its OK and CANCEL buttons: the answer to keys, the layout and the
 * texts by language. exec() returns 1 for OK and 0 for CANCEL or ESC, and it blocks, so keys are
 * queued before it or from a callback inside its loop. The box keeps the language it was built
 * with, which is why each test calls SetLanguage first.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMetaObject>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

#include "common/keycodes.h"
#include "config/SystemConfig.h"
#include "tests/support/ui_test.h"
#include "ui/KWO_QApplication.h"
#include "ui/base/MessageBox.h"

namespace {

// Creates the application first, since no widget may exist without one. The value stays in the
// shared configuration after the test, so no test may rely on the one before it.
void SetLanguage(int code) {
  dvrtest::UiApp();
  CSystemConfig::GetInstance()->m_Data.m_Language = code;
}

TEST(MessageBox, AnswersByKeys) {
  SetLanguage(0);
  // The focus starts on CANCEL, so a bare OK key answers 0 and nothing is deleted by one careless
  // press. In the last row MENU changes nothing, RIGHT goes to OK, UP back to CANCEL and RIGHT to
  // OK again, which gives 1.
  struct Case {
    std::vector<int> keys;
    int result;
  } cases[] = {
      {{KEY_OK}, 0},                       // CANCEL has the focus
      {{KEY_RIGHT, KEY_OK}, 1},            // OK
      {{KEY_DOWN, KEY_OK}, 1},
      {{KEY_ESC}, 0},
      {{KEY_RIGHT, KEY_ESC}, 0},
      {{KEY_RIGHT, KEY_LEFT, KEY_OK}, 0},  // back on CANCEL
      {{KEY_MENU, KEY_RIGHT, KEY_UP, KEY_RIGHT, KEY_OK}, 1},
  };
  for (const Case& c : cases) {
    QWidget opener;
    opener.setWindowFlags(Qt::SplashScreen);
    ASSERT_TRUE(dvrtest::ShowActive(&opener));
    KwoMessageBox box(KwoMessageBox::kDeleteFile, &opener);
    for (int k : c.keys) dvrtest::PostKeys({k});
    EXPECT_EQ(box.exec(), c.result) << "keys " << c.keys.size() << " first " << keys::Name(c.keys[0]);
    // Handles what is still queued before the box and its opener go out of scope.
    dvrtest::ProcessEvents();
  }
}

// While the question waits for its answer, another window can take the
// focus (shown by a key that came in the same burst, or handed the focus when
// one above it went). Qt gives such a blocked window no key: the question
// gets them, or it stays on the screen with nothing taking a key.
TEST(MessageBox, GetsTheKeysWhileAnotherWindowHasTheFocus) {
  SetLanguage(0);
  QWidget opener;
  opener.setWindowFlags(Qt::SplashScreen);
  ASSERT_TRUE(dvrtest::ShowActive(&opener));
  QWidget other;
  other.setWindowFlags(Qt::SplashScreen);
  KwoMessageBox box(KwoMessageBox::kDeleteFile, &opener);
  bool stillOpen = false;
  // The timer fires once exec() runs its loop, so the box is already open and waiting when the
  // other window appears.
  QTimer::singleShot(0, [&] {
    // Must come before the activation: the native window behind windowHandle() is created by
    // showing the widget.
    other.show();
    // Plays the window system's activation message. With synchronous delivery the focus has moved
    // by the time the call returns.
    QWindowSystemInterface::handleWindowActivated<QWindowSystemInterface::SynchronousDelivery>(
        other.windowHandle(), Qt::ActiveWindowFocusReason);
    dvrtest::ProcessEvents();
    // Confirms the premise; if the box still had the focus, the keys below would prove nothing.
    EXPECT_EQ(QGuiApplication::focusWindow(), other.windowHandle());
    dvrtest::PostKeys({KEY_RIGHT, KEY_OK});
    // Runs after the keys' hand-over: a question they did not reach is
    // ended here, so the loop never hangs.
    QMetaObject::invokeMethod(qApp, [&] {
      stillOpen = box.isVisible();
      // 5 is neither answer, so the check on the result fails as well when the keys went astray.
      if (stillOpen) box.done(5);
    }, Qt::QueuedConnection);
  });
  EXPECT_EQ(box.exec(), 1);
  EXPECT_FALSE(stillOpen);
  other.close();
  dvrtest::ProcessEvents();
}

TEST(MessageBox, GeometryAndFocusOrder) {
  SetLanguage(0);
  KwoMessageBox box(KwoMessageBox::kFormatCard, nullptr);
  EXPECT_EQ(box.windowType(), Qt::SplashScreen);
  EXPECT_EQ(box.size(), QSize(360, 288));
  EXPECT_EQ(box.styleSheet(), "background-color: rgba(47,49,139,255);color: rgb(255, 255, 255);");
  EXPECT_EQ(box.pictureLabel()->pos(), QPoint(158, 48));
  EXPECT_EQ(box.textLabel()->geometry(), QRect(0, 124, 360, 60));
  EXPECT_EQ(box.textLabel()->styleSheet(), "color: rgb(255, 50, 0);");
  // Only the horizontal flag is tested; the vertical alignment is left open.
  EXPECT_TRUE(box.textLabel()->alignment() & Qt::AlignHCenter);
  // The buttons sit evenly in the 360 pixels: 40 margin, 120 button, 40 gap, 120 button, 40
  // margin.
  EXPECT_EQ(box.cancelButton()->geometry(), QRect(40, 208, 120, 40));
  EXPECT_EQ(box.okButton()->geometry(), QRect(200, 208, 120, 40));
  ASSERT_TRUE(dvrtest::ShowActive(&box));
  EXPECT_EQ(QApplication::focusWidget(), box.cancelButton());
  box.close();
}

TEST(MessageBox, TextsByLanguageAndKind) {
  // Codes 6, 8 and -1 have no texts of their own and fall back to English. The line breaks are
  // part of the expected texts.
  struct Case {
    int language;
    const char* format;
    const char* remove;
    const char* ok;
    const char* cancel;
  } cases[] = {
      {0, "FORMAT SD CARD?", "Do you want to delete this file?", "OK", "CANCEL"},
      {6, "FORMAT SD CARD?", "Do you want to delete this file?", "OK", "CANCEL"},
      {8, "FORMAT SD CARD?", "Do you want to delete this file?", "OK", "CANCEL"},
      {-1, "FORMAT SD CARD?", "Do you want to delete this file?", "OK", "CANCEL"},
      {1, "是否格式化SD卡?", "确定删除该文件?", "确定", "取消"},
      {2, "FORMATER LA CARTE SD ?", "VOULEZ-VOUS SUPPRIMER \n CE FICHIER?", "OK", "ANNULER"},
      {3, "FORMATEAR TARJETA SD?", "¿QUIERES BORRAR ESTE \n ARCHIVO?", "ACEPTAR", "CANCELAR"},
      {4, "SD-KARTE FORMATIEREN?", "Möchten Sie diese Datei löschen?", "OK", "ABBRECHEN"},
      {5, "FORMATOWAĆ KARTĘ SD?", "Czy usunąć plik?", "OK", "ANULUJ"},
      {7, "SDカードフォーマットしますか?", "このファイルを削除しますか?", "OK", "キャンセル"},
  };
  for (const Case& c : cases) {
    SetLanguage(c.language);
    KwoMessageBox format(KwoMessageBox::kFormatCard, nullptr);
    KwoMessageBox remove(KwoMessageBox::kDeleteFile, nullptr);
    CSystemConfig::GetInstance()->m_Data.m_Language = 0;  // the box keeps its own copy
    // Refreshes the texts while the configuration says 0. A box that read it again would turn
    // English here and fail the rows with other texts.
    format.languageChange();
    remove.languageChange();
    EXPECT_EQ(format.textLabel()->text(), QString::fromUtf8(c.format)) << c.language;
    EXPECT_EQ(remove.textLabel()->text(), QString::fromUtf8(c.remove)) << c.language;
    // Both kinds of question share the button captions.
    for (KwoMessageBox* b : {&format, &remove}) {
      EXPECT_EQ(b->okButton()->text(), QString::fromUtf8(c.ok)) << c.language;
      EXPECT_EQ(b->cancelButton()->text(), QString::fromUtf8(c.cancel)) << c.language;
    }
  }
}

}  // namespace
