// The factory reset and the system information window, driven by the
// remote's keys; the settings file read back.
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <cstring>
#include <filesystem>

#include "common/keycodes.h"
#include "tests/settings/settings_test_util.h"
#include "ui/settings/Reset.h"
#include "ui/settings/SystemInfo.h"

namespace fs = std::filesystem;
using namespace settingstest;

namespace {

// ------------------------------------------------------------ system information

TEST(SystemInfo, VersionAndBuildDate) {
  EXPECT_EQ(CSystemInfo::VersionText(), "VUDO.2.9.230419_Release");
  const QString date = CSystemInfo::BuildDate();
  // The day stands after a single space with no padding: "Jan 5 2031" matches, while "Jan  5
  // 2031", the way __DATE__ pads a one-digit day, does not.
  EXPECT_TRUE(QRegularExpression("^(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [1-9][0-9]? 20[0-9]{2}$")
                  .match(date)
                  .hasMatch())
      << date.toStdString();
}

TEST(SystemInfo, TextsByLanguageValuesNever) {
  struct Case {
    int language;
    const char* title;
    const char* dateCaption;
    const char* versionCaption;
  };
  // 6 and 9 must give exactly the texts of 0, and 4 keeps the English version caption beside its
  // German title and date caption.
  const Case cases[] = {
      {0, "SYSTEM INFO", "Compilation Date :", "Firmware Version :"},
      {6, "SYSTEM INFO", "Compilation Date :", "Firmware Version :"},
      {9, "SYSTEM INFO", "Compilation Date :", "Firmware Version :"},
      {1, "系统信息", "固件编译日期 :", "固件版本 :"},
      {4, "SYSTEMINFORMATIONEN", "Erstellungsdatum :", "Firmware Version :"},
      {7, "システム情報", "編集日：", "F/Wバージョン:"},
  };
  for (const Case& c : cases) {
    ResetSettings([&](SystemConfigData& d) { d.m_Language = c.language; });
    // Never shown before its labels are read, so the constructor alone must have set the texts in
    // the language stored just before.
    CSystemInfo info(nullptr);
    QStringList texts;
    for (QLabel* l : info.findChildren<QLabel*>()) texts << l->text();
    // The list is searched for whole label texts: a caption sharing a label with its value, or
    // differing by one blank, is not found.
    EXPECT_TRUE(texts.contains(QString::fromUtf8(c.title))) << c.language;
    EXPECT_TRUE(texts.contains(QString::fromUtf8(c.dateCaption))) << c.language;
    EXPECT_TRUE(texts.contains(QString::fromUtf8(c.versionCaption))) << c.language;
    EXPECT_TRUE(texts.contains("VUDO.2.9.230419_Release")) << c.language;
    EXPECT_TRUE(texts.contains(CSystemInfo::BuildDate())) << c.language;
    if (c.language == 7) SavePicture(&info, "system_info_ja");
    if (c.language == 0) SavePicture(&info, "system_info_en");
  }
}

// No widget of its own takes the focus: the window must, or ESC never
// reaches it.
TEST(SystemInfo, EscCloses) {
  ResetSettings();
  QPointer<CSystemInfo> info = new CSystemInfo(nullptr);
  info->setAttribute(Qt::WA_DeleteOnClose);
  ASSERT_TRUE(dvrtest::ShowActive(info));
  dvrtest::PressKey(KEY_OK);  // nothing to press
  dvrtest::PressKey(KEY_DOWN);
  ASSERT_TRUE(info && info->isVisible());
  dvrtest::PressKey(KEY_ESC);
  // Closing a WA_DeleteOnClose window only schedules its deletion; once that has run, the QPointer
  // turns null, which proves the close.
  dvrtest::FlushDeletes();
  EXPECT_TRUE(info.isNull());
  CloseAllWindows();
}

// ------------------------------------------------------------ factory reset

class ResetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dvrtest::UiApp();
    sim::RegisterBuiltinCommands();
    // The handler captures this fixture and reads m_rebootStatus at each call, so a test may
    // change the status later; it must not stay registered once the fixture is gone.
    sim::RegisterShellCommand("reboot", [this](const std::smatch&, std::string*) {
      ++m_reboots;
      return m_rebootStatus;
    });
    // Not the factory settings: English, another layout, a login.
    ResetSettings([](SystemConfigData& d) {
      d.m_Language = 0;
      d.m_PreviewMode = 3;
      d.m_LoginEnable = 1;
      std::memcpy(d.m_Password, "1234", 4);
      d.m_Brightness = 9;
    });
    // Taken after the settings above are written: the tests where nothing may change compare the
    // file with these bytes.
    m_before = FileBytes();
    // Emptied last, so that Commands() lists only what the dialog runs.
    sim::ClearCommandLog();
  }
  void TearDown() override {
    std::error_code ec;
    // UnwrittenDefaultsNoRestart leaves a directory of this name, which would make later settings
    // writes fail too. With the error code, a missing path does not throw.
    fs::remove_all(Config()->FilePath() + ".tmp", ec);
    CloseAllWindows();
    sim::RegisterBuiltinCommands();
  }
  // The dialog open and active, as the menu opens it.
  CReset* Open() {
    auto* r = new CReset(nullptr);
    r->setAttribute(Qt::WA_DeleteOnClose);
    m_dialog = r;
    // EXPECT and not ASSERT, which returns without a value and so does not compile in a function
    // that returns one.
    EXPECT_TRUE(dvrtest::ShowActive(r));
    return r;
  }
  // Label 0 is the title, label 1 the question, whose place the restart and failure messages take.
  // A dialog already deleted gives a null string.
  QString Question() { return m_dialog ? m_dialog->findChildren<QLabel*>()[1]->text() : QString(); }

  int m_reboots = 0;
  // 0 is success; the tests use 1 << 8 (256), the form in which system() reports exit code 1, for
  // a failure.
  int m_rebootStatus = 0;
  std::string m_before;
  QPointer<CReset> m_dialog;
  sim::VirtualClock m_clock{100000.0};  // the 10 s wait lasts 0.1 ms
  // Declared after m_clock, whose address it takes: members are destroyed in reverse order, so the
  // clock outlives its use here.
  ScopedTime m_time{&m_clock};
};

TEST_F(ResetTest, TextsByLanguage) {
  struct Case {
    int language;
    const char* title;
    const char* yes;
    const char* no;
    const char* question;
    const char* restart;
  };
  const Case cases[] = {
      {0, "RESET", "YES", "NO", "Whether to restore factory\n settings?", "The system is about to restart！"},
      {6, "RESET", "YES", "NO", "Whether to restore factory\n settings?", "The system is about to restart！"},
      {1, "恢复出厂设置", "是", "否", "是否恢复出厂设置?", "系统即将重启！"},
      {5, "RESET", "TAK", "NIE", "Przywrócić ustawienia\n fabryczne?", "System jest restartowany!"},
      {7, "初期化", "はい", "いいえ", "工場出荷状態に戻しますか?", "再起動します!"},
  };
  for (const Case& c : cases) {
    // Needed in each round, as the YES of the round before has put the defaults, language
    // included, in the settings.
    ResetSettings([&](SystemConfigData& d) { d.m_Language = c.language; });
    CReset* r = Open();
    QList<QLabel*> labels = r->findChildren<QLabel*>();
    QList<QPushButton*> buttons = r->findChildren<QPushButton*>();
    // Fatal, because the indexes 0 and 1 below would run past a shorter list.
    ASSERT_EQ(labels.size(), 2);
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(labels[0]->text(), QString::fromUtf8(c.title));
    EXPECT_EQ(labels[1]->text(), QString::fromUtf8(c.question));
    EXPECT_EQ(buttons[0]->text(), QString::fromUtf8(c.no));  // NO first: it has the focus
    EXPECT_EQ(buttons[1]->text(), QString::fromUtf8(c.yes));
    EXPECT_EQ(r->focusWidget(), buttons[0]);
    if (c.language == 0) SavePicture(r, "reset_en");
    dvrtest::PressKeys({KEY_RIGHT, KEY_OK});
    // By now the settings hold the defaults, yet the message must still be in the language the
    // dialog was opened with.
    EXPECT_EQ(Question(), QString::fromUtf8(c.restart)) << c.language;
    if (c.language == 7) SavePicture(r, "reset_ja_restarting");
    CloseAllWindows();
  }
}

TEST_F(ResetTest, NoClosesWithoutChange) {
  Open();
  dvrtest::PressKey(KEY_OK);  // NO has the focus
  dvrtest::FlushDeletes();
  EXPECT_TRUE(m_dialog.isNull());
  EXPECT_EQ(FileBytes(), m_before);
  EXPECT_EQ(Config()->m_Data.m_PreviewMode, 3);
  EXPECT_TRUE(Commands().empty());
}

TEST_F(ResetTest, YesWritesTheFactorySettingsSyncsAndReboots) {
  Open();
  const int64_t start = plat::MonotonicNs();
  dvrtest::PressKeys({KEY_RIGHT, KEY_OK});
  EXPECT_EQ(FileBytes(), DefaultBytes());
  // The running settings must change along with the file, or a later save could bring the old
  // values back.
  EXPECT_EQ(std::memcmp(&Config()->m_Data, DefaultBytes().data(), 348), 0);
  // The order counts: sync flushes the newly written file to the storage before the restart.
  EXPECT_EQ(Commands(), (std::vector<std::string>{"sync", "reboot"}));
  // Measured on the virtual clock. The cast comes before the product, since 10 s are 10000000000
  // ns, more than a 32-bit int holds.
  EXPECT_GE(plat::MonotonicNs() - start, int64_t(CReset::kRestartWaitS) * 1000000000);
  EXPECT_EQ(Question(), "The system is about to restart！");
  // The system is going down: the dialog stays.
  dvrtest::PressKeys({KEY_ESC, KEY_LEFT, KEY_OK});
  dvrtest::FlushDeletes();
  EXPECT_FALSE(m_dialog.isNull());
  EXPECT_EQ(m_reboots, 1);
}

// Keys pressed while the GUI thread waits for the restart arrive after the
// wait: none may reset and reboot again.
TEST_F(ResetTest, YesQueuedDuringTheWaitIsIgnored) {
  // The process outlives the wait when the restart is slow or fails.
  for (int status : {0, 1 << 8}) {
    m_rebootStatus = status;
    m_reboots = 0;
    sim::ClearCommandLog();
    // The second round starts from settings that are the defaults already; YES must still run sync
    // and reboot.
    Open();
    dvrtest::PressKey(KEY_RIGHT);
    // The first OK starts the reset and blocks in its wait; the other two are already queued and
    // are delivered only after it.
    dvrtest::PostKeys({KEY_OK, KEY_OK, KEY_OK});
    dvrtest::ProcessEvents();
    dvrtest::PressKey(KEY_OK);
    EXPECT_EQ(m_reboots, 1) << status;
    EXPECT_EQ(Commands(), (std::vector<std::string>{"sync", "reboot"})) << status;
    CloseAllWindows();
  }
}

TEST_F(ResetTest, FailedRebootIsToldAndTheDialogCloses) {
  m_rebootStatus = 1 << 8;
  Open();
  dvrtest::PressKeys({KEY_RIGHT, KEY_OK});
  EXPECT_EQ(m_reboots, 1);
  // A failed restart does not undo the reset: the defaults stay in the file.
  EXPECT_EQ(FileBytes(), DefaultBytes());
  EXPECT_EQ(Question(), "The system could not restart!\n Please switch it off and on.");
  // Unlike after a successful reboot call, ESC must work again, or the user would be stuck in the
  // dialog.
  dvrtest::PressKey(KEY_ESC);
  dvrtest::FlushDeletes();
  EXPECT_TRUE(m_dialog.isNull());
}

// A settings file that cannot be written: nothing is reset, nothing restarts.
TEST_F(ResetTest, UnwrittenDefaultsNoRestart) {
  // The whole-file write goes through this temporary file.
  fs::create_directory(Config()->FilePath() + ".tmp");
  Open();
  // Opening a directory for writing fails even for root, whom file permissions would not stop, so
  // the write fails under any account.
  dvrtest::PressKeys({KEY_RIGHT, KEY_OK});
  EXPECT_EQ(FileBytes(), m_before);
  EXPECT_EQ(Config()->m_Data.m_PreviewMode, 3);  // the running system as its file says
  EXPECT_EQ(Config()->m_Data.m_LoginEnable, 1);
  EXPECT_EQ(m_reboots, 0);
  EXPECT_TRUE(Commands().empty());
  EXPECT_EQ(Question(), "The factory settings could\n not be written!");
  SavePicture(m_dialog, "reset_en_write_failed");
  // The focus is still on YES and the directory still in place, so this is a second full attempt.
  dvrtest::PressKey(KEY_OK);  // YES again: still refused
  EXPECT_EQ(m_reboots, 0);
  dvrtest::PressKey(KEY_ESC);
  dvrtest::FlushDeletes();
  EXPECT_TRUE(m_dialog.isNull());
}

}  // namespace
