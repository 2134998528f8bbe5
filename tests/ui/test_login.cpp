/*
 * Checks the login dialog by sending it keys and reading its widgets and result. Most tests queue
 * their keys first and then call Run, because exec() blocks until the dialog ends; the others show
 * the dialog and press keys on it directly. The fixture puts a manual clock behind the global time
 * source, so a wait after a wrong entry passes only when a test advances it. The stored password
 * and language sit in the shared configuration and must be set before a dialog is built, since the
 * dialog does not follow later changes to the password.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <cstring>

#include "common/keycodes.h"
#include "config/SystemConfig.h"
#include "platform/clock.h"
#include "platform/sim/clock_sim.h"
#include "tests/support/test_support.h"
#include "tests/support/ui_test.h"
#include "ui/KWO_QApplication.h"
#include "ui/base/CustomWidgets.h"
#include "ui/base/Login.h"
#include "ui/base/SoftKeyboard.h"

namespace {

// Every test runs on its own clock with no failures counted before it.
class Login : public ::testing::Test {
 protected:
  // The failure count outlives a dialog, so it is cleared here; otherwise a wait left by an
  // earlier test would hold back the first entry of this one.
  void SetUp() override {
    dvrtest::UiApp();
    m_prev = plat::SetTimeSource(&clock);
    CLogin::ForgetFailures();
    SetStored("1234", 1);
  }
  // The clock is a member of the fixture, so the global time source must stop pointing at it
  // before the fixture is destroyed. If the default source was in place before, nullptr is passed
  // instead of its address.
  void TearDown() override {
    plat::SetTimeSource(m_prev == &plat::DefaultTimeSource() ? nullptr : m_prev);
    CLogin::ForgetFailures();
    dvrtest::FlushDeletes();
  }
  static void SetStored(const char* password, int language) {
    SystemConfigData& d = CSystemConfig::GetInstance()->m_Data;
    // Zeroing the whole field first keeps the tail of a longer earlier password from surviving
    // behind a shorter one. The copy is bounded by the field, so a password that fills it ends
    // without a NUL.
    std::memset(d.m_Password, 0, sizeof d.m_Password);
    std::memcpy(d.m_Password, password, std::min(std::strlen(password), sizeof d.m_Password));
    d.m_Language = language;
    d.m_LoginEnable = 1;
  }
  // Keys that type text on the full keyboard from its first key: OK on the
  // field opens it, the arrows walk to each digit, ESC closes it.
  static std::vector<int> TypeDigits(const std::string& digits) {
    // Takes digits only, and expects the focus on the password field.
    std::vector<int> k{KEY_OK};
    int at = 0;
    // The position carries over from digit to digit, with 0 on the first key. "4711" becomes four
    // RIGHT, OK, three RIGHT, OK, six LEFT, OK, and a last OK without a move.
    for (char ch : digits) {
      int to = ch - '0';
      for (; at < to; ++at) k.push_back(KEY_RIGHT);
      for (; at > to; --at) k.push_back(KEY_LEFT);
      k.push_back(KEY_OK);
    }
    // Once the keyboard is closed the focus is back on the field, so callers can append DOWN and
    // OK to press LOGIN.
    k.push_back(KEY_ESC);
    return k;
  }
  // The focus comes back to the field with the cursor after its text: "<-"
  // (row 3, column 9) deletes `clear` characters from the end, then the
  // digits are typed from the first key.
  static std::vector<int> ClearThenType(int clear, const std::string& digits) {
    std::vector<int> k = TypeDigits(digits);
    // From the first key, three DOWN reach row 3 and LEFT wraps round to column 9. After the
    // deletions DOWN and RIGHT wrap back to the first key, which is where the digit moves start
    // counting.
    std::vector<int> wipe{KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_LEFT};
    wipe.insert(wipe.end(), size_t(clear), KEY_OK);
    wipe.insert(wipe.end(), {KEY_DOWN, KEY_RIGHT});
    // The deletions go in right after the OK that opens the keyboard and before the first move to
    // a digit.
    k.insert(k.begin() + 1, wipe.begin(), wipe.end());
    return k;
  }
  static void Post(const std::vector<int>& keys) {
    for (int c : keys) dvrtest::PostKeys({c});
  }
  // A call queued among the keys.
  static void PostCall(std::function<void()> fn) {
    // The call runs when the event loop reaches it, so whatever it captures by reference must live
    // until Run returns.
    QMetaObject::invokeMethod(dvrtest::UiApp(), std::move(fn), Qt::QueuedConnection);
  }
  // As the live view runs it: centred, shown, then exec().
  // A failing entry would leave the dialog open: a bound ends the test.
  static int Run(CLogin& login) {
    login.showInCenter();
    // This timer runs on real time, not on the manual clock, and stops by itself when Run returns
    // and destroys it.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
      ADD_FAILURE() << "the login is still open";
      // -1 is neither the accepting result 1 nor the cancelling result 0, so the caller's own
      // check on the result fails too.
      login.done(-1);
    });
    guard.start(20000);
    return login.exec();
  }

  // Time stands still until a test advances it, which makes the retry waits exact to the
  // millisecond.
  sim::ManualClock clock{1700000000};

 private:
  // The source that was active before SetUp; borrowed, not owned.
  plat::TimeSource* m_prev = nullptr;
};

TEST_F(Login, RightEntryAcceptsInsideItsLoop) {
  QWidget live;
  live.setWindowFlags(Qt::SplashScreen);
  ASSERT_TRUE(dvrtest::ShowActive(&live));
  CLogin login(&live);
  std::vector<int> keys = TypeDigits("1234");
  keys.insert(keys.end(), {KEY_DOWN, KEY_OK});  // to LOGIN, press it
  Post(keys);
  EXPECT_EQ(Run(login), 1);
  EXPECT_EQ(login.passwordEdit()->text(), "1234");
  EXPECT_FALSE(login.errorLabel()->isVisible());
}

TEST_F(Login, EscInTheFieldMovesToLoginAndASecondEscCancels) {
  CLogin login(nullptr);
  // A QPointer turns null if its widget is destroyed, so the comparison after the loop cannot read
  // a dangling pointer.
  QPointer<QWidget> focusAfterFirst;
  Post({KEY_ESC});
  // Queued between the two ESC keys, because the focus after the first one can only be seen while
  // the loop is running.
  PostCall([&] { focusAfterFirst = QApplication::focusWidget(); });
  Post({KEY_ESC});
  EXPECT_EQ(Run(login), 0);
  EXPECT_EQ(focusAfterFirst.data(), login.loginButton());
}

TEST_F(Login, CancelButtonRejects) {
  CLogin login(nullptr);
  // The first DOWN goes from the field to LOGIN, the second to CANCEL.
  Post({KEY_DOWN, KEY_DOWN, KEY_OK});
  EXPECT_EQ(Run(login), 0);
}

TEST_F(Login, WrongThenRightEntry) {
  CLogin login(nullptr);
  bool errorShownAfterWrong = false;
  bool openAfterWrong = false;
  std::vector<int> wrong = TypeDigits("1235");
  wrong.insert(wrong.end(), {KEY_DOWN, KEY_OK});
  Post(wrong);
  // Visibility has to be sampled here, inside the loop, since the dialog is hidden once exec()
  // returns. Advancing the clock by the first delay lets the second entry count; without it the
  // right password would be refused as too early.
  PostCall([&] {
    errorShownAfterWrong = login.errorLabel()->isVisible();
    openAfterWrong = login.isVisible();
    clock.AdvanceMs(CLogin::RetryDelayMs(1));
  });
  // Back to the field, clear the last digit, type the right one: the
  // keyboard edits at the end of the text, it does not replace it.
  std::vector<int> again = ClearThenType(1, "4");
  // The focus is still on LOGIN after the wrong entry, so UP leads back to the field before OK
  // opens the keyboard.
  again.insert(again.begin(), KEY_UP);
  again.insert(again.end(), {KEY_DOWN, KEY_OK});
  Post(again);
  EXPECT_EQ(Run(login), 1);
  EXPECT_TRUE(errorShownAfterWrong);
  EXPECT_TRUE(openAfterWrong);
  EXPECT_EQ(login.passwordEdit()->text(), "1234");
  // The parent is hidden by now, so isVisible() would be false in any case; isHidden() reads the
  // label's own state.
  EXPECT_FALSE(login.errorLabel()->isHidden()) << "the error line stays until the dialog closes";
}

TEST_F(Login, ConsecutiveWrongEntriesHoldBackTheNextTry) {
  // The delay starts at one second, doubles with each failure and stops growing at 16 seconds: the
  // fifth failure gives 1000 * 2^4 = 16000, and so does the fiftieth.
  EXPECT_EQ(CLogin::RetryDelayMs(0), 0);
  EXPECT_EQ(CLogin::RetryDelayMs(1), 1000);
  EXPECT_EQ(CLogin::RetryDelayMs(2), 2000);
  EXPECT_EQ(CLogin::RetryDelayMs(3), 4000);
  EXPECT_EQ(CLogin::RetryDelayMs(5), 16000);
  EXPECT_EQ(CLogin::RetryDelayMs(50), 16000);

  CLogin login(nullptr);
  ASSERT_TRUE(dvrtest::ShowActive(&login));
  login.passwordEdit()->setText("9999");
  login.loginButton()->setFocus();
  dvrtest::ProcessEvents();
  dvrtest::PressKey(KEY_OK);  // first failure
  login.passwordEdit()->setText("1234");
  dvrtest::PressKey(KEY_OK);  // right, but too soon
  EXPECT_TRUE(login.isVisible());
  EXPECT_EQ(login.result(), 0);
  // One millisecond short of the 1000 is still refused. The refused tries neither count as
  // failures nor restart the wait: the wrong entry at exactly 1000 ms is judged, and it becomes
  // the second failure, not a later one.
  clock.AdvanceMs(999);
  dvrtest::PressKey(KEY_OK);
  EXPECT_TRUE(login.isVisible());
  clock.AdvanceMs(1);
  login.passwordEdit()->setText("0000");
  dvrtest::PressKey(KEY_OK);  // second failure: two seconds
  login.passwordEdit()->setText("1234");
  clock.AdvanceMs(1999);
  dvrtest::PressKey(KEY_OK);
  EXPECT_TRUE(login.isVisible());
  login.close();

  // A new dialog does not start the count again.
  CLogin again(nullptr);
  // The clock has not moved since the last try, so 1999 of the 2000 ms are over: the first OK is
  // refused and the one a millisecond later accepted.
  ASSERT_TRUE(dvrtest::ShowActive(&again));
  again.passwordEdit()->setText("1234");
  again.loginButton()->setFocus();
  dvrtest::ProcessEvents();
  dvrtest::PressKey(KEY_OK);
  EXPECT_TRUE(again.isVisible());
  clock.AdvanceMs(1);
  dvrtest::PressKey(KEY_OK);
  EXPECT_FALSE(again.isVisible());
  EXPECT_EQ(again.result(), 1);

  // Success forgets the failures.
  CLogin third(nullptr);
  ASSERT_TRUE(dvrtest::ShowActive(&third));
  third.passwordEdit()->setText("1111");
  third.loginButton()->setFocus();
  dvrtest::ProcessEvents();
  dvrtest::PressKey(KEY_OK);
  third.passwordEdit()->setText("1234");
  // A second is enough only if this failure counts as the first again; as the third it would need
  // 4000 ms.
  clock.AdvanceMs(1000);
  dvrtest::PressKey(KEY_OK);
  EXPECT_EQ(third.result(), 1);
}

TEST_F(Login, EmptyStoredPasswordAcceptsAnEmptyField) {
  SetStored("", 0);
  CLogin login(nullptr);
  // The keyboard is never opened: DOWN goes straight from the field to LOGIN.
  Post({KEY_DOWN, KEY_OK});
  EXPECT_EQ(Run(login), 1);
}

TEST_F(Login, ThePasswordAsItWasWhenTheDialogOpened) {
  CLogin login(nullptr);
  // Changed after the dialog was built and before it runs, so the old password must still be the
  // one that opens it.
  SetStored("9999", 1);
  std::vector<int> keys = TypeDigits("1234");
  keys.insert(keys.end(), {KEY_DOWN, KEY_OK});
  Post(keys);
  EXPECT_EQ(Run(login), 1);
}

TEST_F(Login, TheStoredPasswordIsReadWithinItsEightBytes) {
  SystemConfigData& d = CSystemConfig::GetInstance()->m_Data;
  std::memcpy(d.m_Password, "12345678", 8);  // no NUL in the field
  // A read that ran on into these bytes would pick up the letters and no longer match the eight
  // digits typed.
  std::memset(d.m_Reserved81, 'Z', sizeof d.m_Reserved81);
  CLogin login(nullptr);
  ASSERT_TRUE(dvrtest::ShowActive(&login));
  // The field normally takes four characters and would cut the text to "1234".
  login.passwordEdit()->setMaxLength(8);
  login.passwordEdit()->setText("12345678");
  login.loginButton()->setFocus();
  dvrtest::ProcessEvents();
  dvrtest::PressKey(KEY_OK);
  EXPECT_EQ(login.result(), 1);
  // The configuration is shared by the tests and SetUp does not reset these bytes.
  std::memset(d.m_Reserved81, 0, sizeof d.m_Reserved81);
}

TEST_F(Login, AFifthCharacterIsRefusedAndTheFieldStaysMasked) {
  CLogin login(nullptr);
  ASSERT_TRUE(dvrtest::ShowActive(&login));
  dvrtest::PressKey(KEY_OK);
  auto* kb = qobject_cast<CSoftKeyboard*>(login.passwordEdit()->keyboard());
  ASSERT_NE(kb, nullptr);
  // Each round moves one key to the right and types it, giving 1, 2, 3, 4 and then 5, which the
  // limit of four keeps out.
  for (int i = 0; i < 5; ++i) dvrtest::PressKeys({KEY_RIGHT, KEY_OK});
  EXPECT_EQ(login.passwordEdit()->text(), "1234");
  EXPECT_EQ(login.passwordEdit()->echoMode(), QLineEdit::Password);
  EXPECT_FALSE(login.passwordEdit()->displayText().contains('1'));
  EXPECT_EQ(login.passwordEdit()->displayText().size(), 4);
  dvrtest::PressKey(KEY_ESC);
  login.close();
}

// The typed and the stored password appear on no console line.
TEST_F(Login, ThePasswordIsNeverLogged) {
  SetStored("4711", 1);
  dvrtest::TempDir dir;
  const std::string out = dir / "console";
  // Text buffered before the redirection would otherwise be written into the captured file.
  fflush(stdout);
  fflush(stderr);
  // Descriptors 1 and 2 themselves are redirected, so output that bypasses stdio is caught too.
  // The duplicates are kept to bring the real console back.
  int saved1 = dup(1), saved2 = dup(2);
  FILE* f = std::fopen(out.c_str(), "w");
  ASSERT_NE(f, nullptr);
  dup2(fileno(f), 1);
  dup2(fileno(f), 2);
  {
    // The inner scope destroys the dialog while the redirection is still on, so output from its
    // destruction is searched as well.
    CLogin login(nullptr);
    std::vector<int> keys = TypeDigits("4712");
    keys.insert(keys.end(), {KEY_DOWN, KEY_OK});
    Post(keys);
    std::vector<int> again = ClearThenType(4, "4711");
    again.insert(again.begin(), KEY_UP);
    again.insert(again.end(), {KEY_DOWN, KEY_OK});
    // Typed again once the wait after the wrong entry is over (a key handed
    // over before a wait that long would be dropped as stale).
    PostCall([&] {
      clock.AdvanceMs(5000);
      Post(again);
    });
    EXPECT_EQ(Run(login), 1);
  }
  // Flushed before the descriptors are restored; otherwise the buffered rest would go to the real
  // console and miss the search.
  fflush(stdout);
  fflush(stderr);
  dup2(saved1, 1);
  dup2(saved2, 2);
  close(saved1);
  close(saved2);
  std::fclose(f);
  const std::string console = dvrtest::ReadFile(out);
  // Proves that the capture worked: with an empty file the two searches below would pass without
  // showing anything.
  EXPECT_NE(console.find("[DVR]"), std::string::npos) << "the keys were logged";
  EXPECT_EQ(console.find("4711"), std::string::npos);
  EXPECT_EQ(console.find("4712"), std::string::npos);
}

TEST_F(Login, GeometryStylesAndFocusOrder) {
  CLogin login(nullptr);
  EXPECT_EQ(login.windowType(), Qt::SplashScreen);
  EXPECT_EQ(login.size(), QSize(320, 220));
  EXPECT_EQ(login.titleLabel()->geometry(), QRect(0, 20, 320, 30));
  EXPECT_EQ(login.errorLabel()->geometry(), QRect(0, 60, 320, 30));
  EXPECT_EQ(login.passwordLabel()->geometry(), QRect(40, 100, 160, 30));
  EXPECT_EQ(login.passwordEdit()->geometry(), QRect(200, 100, 80, 30));
  EXPECT_EQ(login.loginButton()->geometry(), QRect(40, 160, 100, 30));
  EXPECT_EQ(login.cancelButton()->geometry(), QRect(180, 160, 100, 30));
  EXPECT_EQ(login.passwordEdit()->maxLength(), 4);
  EXPECT_EQ(login.passwordEdit()->m_KeyboardKind, 0);
  EXPECT_EQ(login.errorLabel()->styleSheet(), "background-color: rgba(0,0,0,0);color: rgb(255, 0, 0);");
  EXPECT_EQ(login.titleLabel()->styleSheet(), "background-color: rgba(0,0,0,0);color: rgb(255, 150, 40);");
  // Rounded corners: the mask leaves the corner pixels out.
  const QRegion mask = login.mask();
  EXPECT_FALSE(mask.contains(QPoint(0, 0)));
  EXPECT_FALSE(mask.contains(QPoint(319, 219)));
  EXPECT_TRUE(mask.contains(QPoint(160, 0)));
  EXPECT_TRUE(mask.contains(QPoint(0, 110)));
  EXPECT_TRUE(mask.contains(QPoint(12, 8)));
  ASSERT_TRUE(dvrtest::ShowActive(&login));
  EXPECT_EQ(QApplication::focusWidget(), login.passwordEdit());
  EXPECT_FALSE(login.errorLabel()->isVisible());
  dvrtest::PressKey(KEY_DOWN);
  EXPECT_EQ(QApplication::focusWidget(), login.loginButton());
  dvrtest::PressKey(KEY_DOWN);
  EXPECT_EQ(QApplication::focusWidget(), login.cancelButton());
  // The order is a ring: DOWN on CANCEL leads back to the field.
  dvrtest::PressKey(KEY_DOWN);
  EXPECT_EQ(QApplication::focusWidget(), login.passwordEdit());
  login.close();
}

TEST_F(Login, TextsByLanguage) {
  // Codes 6 and 9 have no texts of their own and show the English ones of code 0. The title is
  // also the caption of the LOGIN button.
  struct Case {
    int language;
    const char* title;
    const char* password;
    const char* cancel;
    const char* error;
  } cases[] = {
      {0, "LOGIN", "PASSWORD", "CANCEL", "WRONG PASSWORD!"},
      {6, "LOGIN", "PASSWORD", "CANCEL", "WRONG PASSWORD!"},
      {9, "LOGIN", "PASSWORD", "CANCEL", "WRONG PASSWORD!"},
      {1, "登录", "密码", "取消", "密码错误"},
      {2, "CONNEXION", "MOT DE PASSE", "ANNULER", "MAUVAIS MOT DE PASSE!"},
      {3, "ACCESO", "CONTRASEÑA", "CANCELAR", "¡CONTRASEÑA INCORRECTA!"},
      {4, "ANMELDUNG", "PASSWORT", "ABBRUCH", "FALSCHES PASSWORT!"},
      {5, "ZALOGUJ SIE", "HASŁO", "ANULUJ", "ZŁE HASŁO!"},
      {7, "ログイン", "パスワード", "キャンセル", "パスワード無効!"},
  };
  for (const Case& c : cases) {
    // The language must be set before the dialog is built, as the texts are read without showing
    // it.
    SetStored("1234", c.language);
    CLogin login(nullptr);
    EXPECT_EQ(login.titleLabel()->text(), QString::fromUtf8(c.title)) << c.language;
    EXPECT_EQ(login.loginButton()->text(), QString::fromUtf8(c.title)) << c.language;
    EXPECT_EQ(login.passwordLabel()->text(), QString::fromUtf8(c.password)) << c.language;
    EXPECT_EQ(login.cancelButton()->text(), QString::fromUtf8(c.cancel)) << c.language;
    EXPECT_EQ(login.errorLabel()->text(), QString::fromUtf8(c.error)) << c.language;
  }
}

}  // namespace
