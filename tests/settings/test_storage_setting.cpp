// The storage dialog on the simulated board's real exFAT cards (folder cards
// where this machine has no loop devices or FUSE): status and sizes of each
// card, formatting through the question box by keys, a failed format.
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTimerEvent>
#include <filesystem>

#include "common/keycodes.h"
#include "platform/paths.h"
#include "platform/sim/cards_sim.h"
#include "platform/storage.h"
#include "tests/settings/settings_test_util.h"
#include "tests/support/facility.h"
#include "ui/base/MessageBox.h"
#include "ui/settings/StorageSetting.h"
#include "utils/storageManage/StorageManager.h"

namespace fs = std::filesystem;
using namespace settingstest;

namespace {

class StorageDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSettings([](SystemConfigData& d) { d.m_Language = 0; });
    sim::RegisterBuiltinCommands();
    sim::RegisterCardCommands();
    StorageSeams s;
    s.setGpio4 = [](bool) {};
    s.overwriteSetting = [] { return 1; };
    m_mgr = std::make_unique<StorageManager>(s);
    // card * 10, plus 1 while the card still holds the test's filler.
    m_mgr->SetRecordStopHandler([this](int card) {
      const bool full = fs::exists(plat::Path(std::string(StorageManager::MountPoint(card)) + "/fill-1.bin"));
      m_stops.push_back(card * 10 + (full ? 1 : 0));
    });
  }
  void TearDown() override {
    CloseAllWindows();
    m_mgr.reset();
    sim::CardsCleanup(plat::BoardRoot());
    sim::RegisterCardCommands();
  }
  void Insert(int card, int mb) {
    sim::ControlReply r = sim::CardInsert(plat::BoardRoot(), card, mb);
    ASSERT_EQ(r.status, 0) << r.text;
    m_mgr->HandleDiskEvent(card == 1 ? 0 : 2, true);
    ASSERT_NE(m_mgr->GetDiskInfo(card).flags & DISK_FLAG_USABLE, 0);
  }
  CStorageSetting* Open() {
    auto* d = new CStorageSetting(nullptr, m_mgr.get());
    d->setAttribute(Qt::WA_DeleteOnClose);
    // Ticks come from the test, one second each.
    d->killTimer(d->timerId());
    m_dialog = d;
    EXPECT_TRUE(dvrtest::ShowActive(d));
    return d;
  }
  void Tick() {
    QTimerEvent tick(m_dialog->timerId());
    QCoreApplication::sendEvent(m_dialog, &tick);
    dvrtest::ProcessEvents();
  }
  QStringList Values() {
    return {m_dialog->statusLabel()->text(), m_dialog->freeLabel()->text(), m_dialog->totalLabel()->text()};
  }
  QStringList Expected(int card, const char* status = ": SD CARD IS OK") {
    DiskInfo i = m_mgr->GetDiskInfo(card);
    return {status, CStorageSetting::SizeText(i.free), CStorageSetting::SizeText(i.total)};
  }
  // Chooses a card in the combo box by keys (the focus on the combo box).
  void Choose(int card) {
    ASSERT_EQ(m_dialog->focusWidget(), m_dialog->comboBox());
    dvrtest::PressKey(KEY_OK);  // opens the list
    const int from = m_dialog->comboBox()->currentIndex();
    for (int i = from; i < card - 1; ++i) dvrtest::PressKey(KEY_DOWN);
    for (int i = from; i > card - 1; --i) dvrtest::PressKey(KEY_UP);
    dvrtest::PressKey(KEY_OK);  // takes the item
    ASSERT_EQ(m_dialog->comboBox()->currentIndex(), card - 1);
  }
  // Asks for the format by keys and answers the question with OK.
  void FormatByKeys() {
    dvrtest::PressKey(KEY_DOWN);
    ASSERT_EQ(m_dialog->focusWidget(), m_dialog->formatButton());
    // OK opens the question box, whose loop takes the next keys: RIGHT from
    // CANCEL to OK, OK.
    dvrtest::PostKeys({KEY_OK, KEY_RIGHT, KEY_OK});
    dvrtest::ProcessEvents();
  }
  bool IsMounted(int card) {
    std::string real = fs::weakly_canonical(plat::Path(StorageManager::MountPoint(card))).string();
    for (const plat::MountEntry& m : plat::ReadMounts())
      if (m.mountPoint == real) return true;
    return false;
  }

  std::unique_ptr<StorageManager> m_mgr;
  std::vector<int> m_stops;
  QPointer<CStorageSetting> m_dialog;
};

TEST_F(StorageDialogTest, NoCardAtAll) {
  Open();
  EXPECT_EQ(Values(), (QStringList{": No SD card inserted!", ": XXXX", ": XXXX"}));
  SavePicture(m_dialog, "storage_no_card");
  // Card 2 chosen: still none.
  Choose(2);
  EXPECT_EQ(Values(), (QStringList{": No SD card inserted!", ": XXXX", ": XXXX"}));
  dvrtest::PressKey(KEY_ESC);
  dvrtest::FlushDeletes();
  EXPECT_TRUE(m_dialog.isNull());
}

// The card box is drawn dark: its item is drawn light on it, to be read.
TEST_F(StorageDialogTest, TheCardBoxsItemCanBeRead) {
  Open();
  const QImage box = m_dialog->comboBox()->grab().toImage();
  SavePicture(m_dialog, "storage_card_box");
  int dark = 0, light = 0;
  for (int y = 4; y < box.height() - 4; ++y)
    for (int x = 4; x < box.width() * 3 / 4; ++x) {
      const int grey = qGray(box.pixel(x, y));
      if (grey < 40) ++dark;
      if (grey > 215) ++light;
    }
  EXPECT_GT(dark, box.width() * box.height() / 3) << "the box";
  EXPECT_GT(light, 40) << "the item's text";
  EXPECT_EQ(m_dialog->comboBox()->currentText(), QString(32, ' ') + "DISK 1");
}

TEST_F(StorageDialogTest, SizeTextInDecimalGigabytes) {
  EXPECT_EQ(CStorageSetting::SizeText(30436), ": 30.4GB");
  EXPECT_EQ(CStorageSetting::SizeText(7900), ":  7.9GB");
  EXPECT_EQ(CStorageSetting::SizeText(420), ":  0.4GB");
}

TEST_F(StorageDialogTest, StatusAndSizesOfEachCard) {
  Insert(1, 300);
  Insert(2, 200);
  m_mgr->m_CurrentDisk = 2;
  Open();
  EXPECT_EQ(m_dialog->comboBox()->currentIndex(), 1);  // "DISK 2"
  EXPECT_EQ(Values(), Expected(2));
  SavePicture(m_dialog, "storage_card2_current");
  Choose(1);
  EXPECT_EQ(Values(), Expected(1));
  // The card's total in the text: some 0.3 GB of the 300 MB image.
  EXPECT_EQ(m_dialog->totalLabel()->text(), ":  0.3GB");
}

TEST_F(StorageDialogTest, FormattingCard2ByKeysLeavesACleanEmptyCard) {
  DVR_REQUIRE_FACILITY(sim::RealCardsAvailable(), "loop devices and FUSE (real exFAT cards)");
  const bool haveFsck = fs::exists("/usr/sbin/fsck.exfat") || fs::exists("/sbin/fsck.exfat");
  DVR_REQUIRE_FACILITY(haveFsck, "fsck.exfat");
  Insert(1, 200);
  Insert(2, 200);
  ASSERT_EQ(sim::CardFill(plat::BoardRoot(), 2, 40).status, 0);
  m_mgr->HandleDiskEvent(3, false);
  m_mgr->HandleDiskEvent(2, true);
  const int freeBefore = m_mgr->GetDiskInfo(2).free;
  m_stops.clear();
  Open();
  Choose(2);
  FormatByKeys();
  EXPECT_EQ(Values(), (QStringList{": FORMATTING", ": XXXX", ": XXXX"}));
  EXPECT_FALSE(m_dialog->formatButton()->isEnabled());
  EXPECT_FALSE(m_dialog->comboBox()->isEnabled());
  SavePicture(m_dialog, "storage_formatting");
  // ESC is refused until the result shows, a second after the format.
  dvrtest::PressKey(KEY_ESC);
  Tick();  // 4 -> 3
  Tick();  // 3 -> 2
  ASSERT_FALSE(m_dialog.isNull());
  EXPECT_TRUE(fs::exists(plat::Path("/mnt/SdCard2/fill-1.bin")));
  Tick();  // the format
  EXPECT_FALSE(fs::exists(plat::Path("/mnt/SdCard2/fill-1.bin")));
  EXPECT_TRUE(m_dialog->comboBox()->isEnabled());
  EXPECT_EQ(m_dialog->focusWidget(), m_dialog->comboBox());
  dvrtest::PressKey(KEY_ESC);
  dvrtest::FlushDeletes();
  ASSERT_FALSE(m_dialog.isNull());
  Tick();  // the result
  EXPECT_EQ(Values(), Expected(2));
  EXPECT_GT(m_mgr->GetDiskInfo(2).free, freeBefore + 30);
  // Recording on card 2 was stopped while its files were still there.
  ASSERT_FALSE(m_stops.empty());
  EXPECT_EQ(m_stops[0], 21);
  for (int s : m_stops) EXPECT_EQ(s / 10, 2);
  SavePicture(m_dialog, "storage_formatted");
  EXPECT_NE(m_mgr->GetDiskInfo(2).flags & DISK_FLAG_USABLE, 0);
  EXPECT_TRUE(fs::is_empty(plat::Path("/mnt/SdCard2/video")));
  dvrtest::PressKey(KEY_ESC);
  dvrtest::FlushDeletes();
  EXPECT_TRUE(m_dialog.isNull());

  // Card 1 untouched; card 2 a clean exFAT volume.
  EXPECT_TRUE(IsMounted(1));
  m_mgr->HandleDiskEvent(3, false);
  std::string image = sim::CardStore(plat::BoardRoot(), 2);
  ASSERT_EQ(sim::CardRemove(plat::BoardRoot(), 2).status, 0);
  std::string out;
  EXPECT_EQ(dvrtest::RunTool({"/usr/sbin/fsck.exfat", "-n", image}, &out), 0) << out;
}

// A format that did not happen says so: the card was removed before it ran,
// or the board's format script refused it.
TEST_F(StorageDialogTest, FailedFormatIsShown) {
  for (bool removed : {true, false}) {
    Insert(2, 120);
    if (!removed)
      sim::RegisterExecCommand("/etc/format.sh", [](const std::vector<std::string>&, std::string*) { return 1; });
    const std::string marker = plat::Path("/mnt/SdCard2/keep.bin");
    ASSERT_TRUE(dvrtest::WriteFile(marker, "data"));
    Open();
    Choose(2);
    FormatByKeys();
    Tick();
    if (removed) {
      m_mgr->HandleDiskEvent(3, false);
      ASSERT_EQ(sim::CardRemove(plat::BoardRoot(), 2).status, 0);
    }
    Tick();
    Tick();  // the format
    Tick();  // the result
    if (removed) {
      // Gone: the display tells there is no card, as for any card missing.
      EXPECT_EQ(Values(), (QStringList{": No SD card inserted!", ": XXXX", ": XXXX"}));
    } else {
      EXPECT_EQ(m_dialog->statusLabel()->text(), ": FORMAT FAILED!");
      // Remounted as it was, with what it held.
      EXPECT_TRUE(fs::exists(marker));
      EXPECT_EQ(Values(), Expected(2, ": FORMAT FAILED!"));
    }
    SavePicture(m_dialog, removed ? "storage_format_failed_removed" : "storage_format_failed");
    dvrtest::PressKey(KEY_ESC);
    dvrtest::FlushDeletes();
    EXPECT_TRUE(m_dialog.isNull());
    sim::RegisterCardCommands();
    if (!removed) {
      m_mgr->HandleDiskEvent(3, false);
      ASSERT_EQ(sim::CardRemove(plat::BoardRoot(), 2).status, 0);
    }
  }
}

// Formatting asked for with no card at all ends in the dialog's no-card
// text (the one a choice of a card without one shows), not in a failure.
TEST_F(StorageDialogTest, FormattingWithNoCardEndsInTheNoCardText) {
  const struct {
    int language;
    const char* noCard;
  } cases[] = {{0, ": No SD card inserted!"}, {7, ": SDカードがありません"}};
  for (const auto& c : cases) {
    ResetSettings([&](SystemConfigData& d) { d.m_Language = c.language; });
    Open();
    FormatByKeys();
    ASSERT_EQ(m_dialog->countdown(), CStorageSetting::kCountdown);
    for (int i = 0; i < 4; ++i) Tick();
    EXPECT_EQ(m_dialog->countdown(), 0);
    EXPECT_EQ(Values(), (QStringList{QString::fromUtf8(c.noCard), ": XXXX", ": XXXX"})) << c.language;
    SavePicture(m_dialog, "storage_format_no_card_" + std::to_string(c.language));
    dvrtest::PressKey(KEY_ESC);
    dvrtest::FlushDeletes();
    EXPECT_TRUE(m_dialog.isNull());
  }
}

TEST_F(StorageDialogTest, RefusedQuestionChangesNothing) {
  Insert(1, 120);
  m_mgr->m_CurrentDisk = 1;
  Open();
  const QStringList before = Values();
  dvrtest::PressKey(KEY_DOWN);
  dvrtest::PostKeys({KEY_OK, KEY_OK});  // the second for the box: CANCEL has the focus
  dvrtest::ProcessEvents();
  EXPECT_EQ(Values(), before);
  EXPECT_EQ(m_dialog->countdown(), 0);
  EXPECT_TRUE(m_dialog->formatButton()->isEnabled());
  EXPECT_TRUE(m_stops.empty());
}

// Keys that came in one burst behind the answer reach the dialog before the
// question's loop gives back control: an ESC among them finds the format
// under way and is refused, as it is once the format runs.
TEST_F(StorageDialogTest, AnEscBehindTheAnswerFindsTheFormatUnderWay) {
  Insert(1, 120);
  m_mgr->m_CurrentDisk = 1;
  Open();
  dvrtest::PressKey(KEY_DOWN);
  ASSERT_EQ(m_dialog->focusWidget(), m_dialog->formatButton());
  dvrtest::PostKeys({KEY_OK, KEY_RIGHT, KEY_OK, KEY_ESC});
  dvrtest::ProcessEvents();
  dvrtest::FlushDeletes();
  ASSERT_FALSE(m_dialog.isNull()) << "the dialog closed before its format";
  EXPECT_TRUE(m_dialog->isVisible());
  EXPECT_EQ(m_dialog->countdown(), CStorageSetting::kCountdown);
  EXPECT_EQ(m_dialog->statusLabel()->text(), ": FORMATTING");
}

TEST_F(StorageDialogTest, TextsByLanguage) {
  struct Case {
    int language;
    const char* title;
    const char* noCard;
    const char* noCardChosen;
  };
  const Case cases[] = {
      {0, "STORAGE", ": No SD card inserted!", ": No SD card inserted!"},
      {6, "STORAGE", ": No SD card inserted!", ": No SD card inserted!"},
      {1, "存储设置", ": 没检测到SD卡插入!", ": 没检测到SD卡插入!"},
      {7, "記録媒体", ": SDカードがありません!", ": SDカードがありません"},
  };
  for (const Case& c : cases) {
    ResetSettings([&](SystemConfigData& d) { d.m_Language = c.language; });
    Open();
    EXPECT_EQ(m_dialog->findChild<QLabel*>()->text(), QString::fromUtf8(c.title));
    EXPECT_EQ(m_dialog->statusLabel()->text(), QString::fromUtf8(c.noCard));
    Choose(2);
    EXPECT_EQ(m_dialog->statusLabel()->text(), QString::fromUtf8(c.noCardChosen));
    SavePicture(m_dialog, "storage_" + std::to_string(c.language));
    CloseAllWindows();
  }
}

}  // namespace
