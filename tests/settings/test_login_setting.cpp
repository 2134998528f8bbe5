// The login password settings, driven by the remote's keys and the on-screen
// keyboard; bytes 0x78 to 0x80 of the settings file read back.
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <cstring>

#include "common/keycodes.h"
#include "tests/settings/settings_test_util.h"
#include "ui/base/CustomWidgets.h"
#include "ui/base/Login.h"
#include "ui/base/SoftKeyboard.h"
#include "ui/settings/LoginSetting.h"

using namespace settingstest;

namespace {

constexpr int kFrom = 0x78, kTo = 0x81;  // switch and password

std::string Field(const std::string& bytes) { return bytes.substr(kFrom, kTo - kFrom); }
std::string Expected(bool enable, const std::string& password) {
  std::string f(9, '\0');
  f[0] = enable ? 1 : 0;
  f.replace(1, password.size(), password);
  return f;
}

class LoginSettingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Stored: login off and a password of all eight bytes, without a NUL.
    ResetSettings([](SystemConfigData& d) {
      d.m_Language = 0;
      d.m_LoginEnable = 0;
      std::memcpy(d.m_Password, "98765432", 8);
      d.m_Reserved81[0] = 0x5A;  // the byte after the field is not touched
    });
    m_before = FileBytes();
  }
  void TearDown() override { CloseAllWindows(); }
  CLoginSetting* Open() {
    auto* d = new CLoginSetting(nullptr);
    d->setAttribute(Qt::WA_DeleteOnClose);
    m_dialog = d;
    EXPECT_TRUE(dvrtest::ShowActive(d));
    return d;
  }
  // Presses DOWN until w has the focus (the chain wraps).
  void FocusByKeys(QWidget* w) {
    for (int i = 0; i < 10 && m_dialog && m_dialog->focusWidget() != w; ++i) {
      dvrtest::PressKey(KEY_DOWN);
    }
    ASSERT_EQ(m_dialog->focusWidget(), w);
  }
  // Types text on the full keyboard of the focused field, after clearing it.
  void TypeOnKeyboard(const QString& text, int clear) {
    dvrtest::PressKey(KEY_OK);
    auto* kb = qobject_cast<CSoftKeyboard*>(QApplication::activeWindow());
    ASSERT_NE(kb, nullptr);
    // The back key is the last of row 3; digits are row 0.
    dvrtest::PressKeys({KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_LEFT});
    ASSERT_EQ(kb->focusWidget(), kb->key(3, 9));
    for (int i = 0; i < clear; ++i) dvrtest::PressKey(KEY_OK);
    dvrtest::PressKey(KEY_DOWN);  // row 0, column 9
    int column = 9;
    for (QChar c : text) {
      const int want = c.digitValue();
      while (column != want) {
        dvrtest::PressKey(KEY_RIGHT);
        column = (column + 1) % 10;
      }
      ASSERT_EQ(kb->focusWidget(), kb->key(0, want));
      dvrtest::PressKey(KEY_OK);
    }
    dvrtest::PressKey(KEY_ESC);
  }

  std::string m_before;
  QPointer<CLoginSetting> m_dialog;
};

TEST_F(LoginSettingTest, OpensWithTheStoredValues) {
  Open();
  EXPECT_TRUE(m_dialog->noButton()->isChecked());
  EXPECT_EQ(m_dialog->focusWidget(), m_dialog->yesButton());
  // Read with its bound, shown within the field's four characters.
  EXPECT_EQ(m_dialog->passwordEdit()->text(), "9876");
  EXPECT_EQ(m_dialog->verifyEdit()->text(), "9876");
  EXPECT_EQ(m_dialog->passwordEdit()->echoMode(), QLineEdit::Password);
  EXPECT_EQ(m_dialog->errorLabel()->text(), "");
  SavePicture(m_dialog, "login_setting_en");
}

TEST_F(LoginSettingTest, SaveBytesForEverySwitchAndLength) {
  for (bool enable : {true, false}) {
    for (std::string password : {"", "1", "12", "123", "1234"}) {
      ResetSettings([](SystemConfigData& d) {
        d.m_Language = 0;
        d.m_LoginEnable = 0;
        std::memcpy(d.m_Password, "98765432", 8);
        d.m_Reserved81[0] = 0x5A;
      });
      const std::string before = FileBytes();
      Open();
      // ENABLE by keys: OK checks YES, RIGHT moves to NO and checks it.
      dvrtest::PressKey(KEY_OK);
      if (!enable) dvrtest::PressKey(KEY_RIGHT);
      ASSERT_EQ(m_dialog->yesButton()->isChecked(), enable);
      m_dialog->passwordEdit()->setText(QString::fromStdString(password));
      m_dialog->verifyEdit()->setText(QString::fromStdString(password));
      FocusByKeys(m_dialog->saveButton());
      dvrtest::PressKey(KEY_OK);
      dvrtest::FlushDeletes();
      const std::string label = (enable ? "YES/" : "NO/") + password;
      if (enable && password.empty()) {
        // A login that asks for nothing is refused.
        ASSERT_FALSE(m_dialog.isNull()) << label;
        EXPECT_EQ(m_dialog->errorLabel()->text(), "VALIDATION ERROR");
        EXPECT_EQ(FileBytes(), before);
        EXPECT_EQ(Config()->m_Data.m_LoginEnable, 0);
        CloseAllWindows();
        continue;
      }
      EXPECT_TRUE(m_dialog.isNull()) << label;
      const std::string after = FileBytes();
      EXPECT_EQ(Field(after), Expected(enable, password)) << label;
      for (int off : ChangedOffsets(before, after)) EXPECT_TRUE(off >= kFrom && off < kTo) << label << " " << off;
      EXPECT_EQ(Config()->Password(), password);
      EXPECT_EQ(Config()->m_Data.m_LoginEnable, enable ? 1 : 0);
    }
  }
}

TEST_F(LoginSettingTest, DifferentFieldsShowTheErrorAndStoreNothing) {
  Open();
  m_dialog->passwordEdit()->setText("12");
  m_dialog->verifyEdit()->setText("13");
  FocusByKeys(m_dialog->saveButton());
  dvrtest::PressKey(KEY_OK);
  dvrtest::FlushDeletes();
  ASSERT_FALSE(m_dialog.isNull());
  EXPECT_EQ(m_dialog->errorLabel()->text(), "VALIDATION ERROR");
  EXPECT_EQ(FileBytes(), m_before);
  SavePicture(m_dialog, "login_setting_error");
}

TEST_F(LoginSettingTest, CancelAndEscStoreNothing) {
  for (bool useEsc : {false, true}) {
    Open();
    dvrtest::PressKey(KEY_OK);  // YES
    m_dialog->passwordEdit()->setText("55");
    m_dialog->verifyEdit()->setText("55");
    if (useEsc) {
      dvrtest::PressKey(KEY_ESC);  // from the radio button
    } else {
      FocusByKeys(m_dialog->cancelButton());
      dvrtest::PressKey(KEY_OK);
    }
    dvrtest::FlushDeletes();
    EXPECT_TRUE(m_dialog.isNull()) << useEsc;
    EXPECT_EQ(FileBytes(), m_before) << useEsc;
    EXPECT_EQ(Config()->m_Data.m_LoginEnable, 0);
  }
}

TEST_F(LoginSettingTest, LeftAndRightSwitchEnable) {
  Open();
  ASSERT_TRUE(m_dialog->noButton()->isChecked());
  ASSERT_EQ(m_dialog->focusWidget(), m_dialog->yesButton());
  dvrtest::PressKey(KEY_RIGHT);
  EXPECT_TRUE(m_dialog->noButton()->isChecked());
  EXPECT_EQ(m_dialog->focusWidget(), m_dialog->noButton());
  dvrtest::PressKey(KEY_LEFT);
  EXPECT_TRUE(m_dialog->yesButton()->isChecked());
  EXPECT_EQ(m_dialog->focusWidget(), m_dialog->yesButton());
  dvrtest::PressKey(KEY_RIGHT);
  EXPECT_TRUE(m_dialog->noButton()->isChecked());
  // Only the checked button is in the focus chain: DOWN goes on to the field.
  dvrtest::PressKey(KEY_DOWN);
  EXPECT_EQ(m_dialog->focusWidget(), m_dialog->passwordEdit());
  EXPECT_EQ(FileBytes(), m_before);
}

TEST_F(LoginSettingTest, Texts) {
  struct Case {
    int language;
    const char* title;
    const char* cancel;
    const char* error;
  };
  const Case cases[] = {{0, "LOGIN", "CALCEL", "VALIDATION ERROR"},  {6, "LOGIN", "CALCEL", "VALIDATION ERROR"},
                        {1, "登录设置", "取消", "验证错误"},         {5, "ZALOGUJ SIE", "ANULUJ", "BŁĄD WALIDACJI"},
                        {7, "ログイン", "キャンセル", "検証エラー"}};
  for (const Case& c : cases) {
    ResetSettings([&](SystemConfigData& d) { d.m_Language = c.language; });
    Open();
    EXPECT_EQ(m_dialog->findChild<QLabel*>()->text(), QString::fromUtf8(c.title));
    EXPECT_EQ(m_dialog->cancelButton()->text(), QString::fromUtf8(c.cancel));
    m_dialog->passwordEdit()->setText("1");
    m_dialog->verifyEdit()->setText("2");
    FocusByKeys(m_dialog->saveButton());
    dvrtest::PressKey(KEY_OK);
    EXPECT_EQ(m_dialog->errorLabel()->text(), QString::fromUtf8(c.error));
    SavePicture(m_dialog, "login_setting_" + std::to_string(c.language));
    CloseAllWindows();
  }
}

// The whole road by keys: a shorter password typed twice on the keyboard,
// saved, then asked for by the login dialog; the old one is refused.
TEST_F(LoginSettingTest, NewPasswordTypedSavedAndAccepted) {
  ResetSettings([](SystemConfigData& d) {
    d.m_LoginEnable = 0;
    std::memcpy(d.m_Password, "1234", 4);
  });
  Open();
  dvrtest::PressKey(KEY_OK);  // ENABLE: YES
  FocusByKeys(m_dialog->passwordEdit());
  TypeOnKeyboard("70", 4);
  ASSERT_EQ(m_dialog->focusWidget(), m_dialog->passwordEdit());
  EXPECT_EQ(m_dialog->passwordEdit()->text(), "70");
  dvrtest::PressKey(KEY_DOWN);
  TypeOnKeyboard("70", 4);
  EXPECT_EQ(m_dialog->verifyEdit()->text(), "70");
  FocusByKeys(m_dialog->saveButton());
  dvrtest::PressKey(KEY_OK);
  dvrtest::FlushDeletes();
  ASSERT_TRUE(m_dialog.isNull());
  EXPECT_EQ(Field(FileBytes()), Expected(true, "70"));

  // The login copies the settings when it opens: the new password opens it,
  // the old one shows the error (and ESC then gives up).
  struct Try {
    const char* entry;
    int result;
  };
  for (const Try& t : {Try{"70", 1}, Try{"1234", 0}}) {
    CLogin login(nullptr);
    login.passwordEdit()->setText(t.entry);
    // Shown first, then run, as the live view does.
    ASSERT_TRUE(dvrtest::ShowActive(&login));
    dvrtest::PostKeys({KEY_DOWN, KEY_OK, KEY_ESC});  // LOGIN is next after the field
    EXPECT_EQ(login.exec(), t.result) << t.entry;
    EXPECT_EQ(login.errorLabel()->isVisibleTo(&login), t.result == 0) << t.entry;
    dvrtest::ProcessEvents();
  }
  CLogin::ForgetFailures();
}

}  // namespace
