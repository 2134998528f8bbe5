// The playback list on the simulated board's card folders, driven by keys
// through the board's path.
#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QListWidget>
#include <QPointer>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>

#include "common/keycodes.h"
#include "config/SystemConfig.h"
#include "mpp/mpp_Manager.h"
#include "platform/paths.h"
#include "platform/sim/commands_sim.h"
#include "tests/support/media_fixture.h"
#include "tests/support/test_support.h"
#include "tests/support/ui_test.h"
#include "ui/playback/PlaybackList.h"
#include "utils/storageManage/StorageManager.h"

namespace fs = std::filesystem;
using dvrtest::PressKey;
using dvrtest::PressKeys;

namespace {

class PlaybackList : public ::testing::Test {
 protected:
  void SetUp() override {
    dvrtest::UiApp();
    static const bool commands = (sim::RegisterBuiltinCommands(), true);
    (void)commands;
    sim::ClearCommandLog();
    CSystemConfig::GetInstance()->m_Data.m_Language = 0;
    StorageManager::GetInstance()->m_CurrentDisk = 1;
    MppModuleManager::GetInstance()->m_MenuOpen = 0;
    fs::create_directories(Real("/mnt/SdCard1/video"));
    fs::create_directories(Real("/mnt/SdCard1/photo"));
  }
  void TearDown() override {
    for (QWidget* w : QApplication::topLevelWidgets()) w->close();
    dvrtest::FlushDeletes();
  }

  static std::string Real(const std::string& board) { return plat::Path(board); }
  static void Make(const std::string& board, size_t bytes = 10) {
    fs::create_directories(fs::path(Real(board)).parent_path());
    std::ofstream f(Real(board), std::ios::binary);
    std::string data(bytes, 'x');
    f.write(data.data(), std::streamsize(data.size()));
  }

  // Opens a list as the main menu does and makes it the active window.
  CPlaybackList* Open(int kind, bool fromLiveView = false) {
    auto* l = new CPlaybackList(nullptr, kind, fromLiveView);
    l->setAttribute(Qt::WA_DeleteOnClose);
    m_list = l;
    EXPECT_TRUE(dvrtest::ShowActive(l));
    return l;
  }
  QListWidget* Names() { return m_list->findChild<QListWidget*>("namesList"); }
  QListWidget* Sizes() { return m_list->findChild<QListWidget*>("sizeList"); }
  QString Label(const char* name) { return m_list->findChild<QLabel*>(name)->text(); }
  bool Shown(const char* name) { return !m_list->findChild<QLabel*>(name)->isHidden(); }
  std::vector<std::string> Rows() {
    std::vector<std::string> r;
    for (int i = 0; i < Names()->count(); ++i) r.push_back(Names()->item(i)->text().toStdString());
    return r;
  }
  std::string Row(int i) { return Names()->item(i)->text().toStdString(); }
  // Moves the current row to `row` with the remote's arrows.
  void GoToRow(int row) {
    for (int i = 0; i < 40 && Names()->currentRow() != row; ++i) PressKey(Names()->currentRow() < row ? KEY_DOWN : KEY_UP);
    ASSERT_EQ(Names()->currentRow(), row);
  }
  // DEL, answered in the question box by the given keys once the box is
  // the active window.
  void DeleteAnswering(std::vector<int> answer) {
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      QWidget* box = QApplication::activeModalWidget();
      if (!box || !box->isActiveWindow()) return;
      poll.stop();
      for (int k : answer) dvrtest::PostKeys({k});
    });
    poll.start();
    PressKey(KEY_DEL);
    poll.stop();
  }
  // True when DEL opened a question (which is then closed unanswered).
  bool DelAsks() {
    bool asked = false;
    QTimer::singleShot(0, [&] {
      if (QWidget* box = QApplication::activeModalWidget()) {
        asked = true;
        box->close();
      }
    });
    PressKey(KEY_DEL);
    dvrtest::ProcessEvents();
    return asked;
  }

  dvrtest::ScopedBoard m_board;
  QPointer<CPlaybackList> m_list;
};

std::string Clip(int n) {
  char b[64];
  std::snprintf(b, sizeof b, "/mnt/SdCard1/video/20240101_1000%02d_1.mp4", n);
  return b;
}

TEST_F(PlaybackList, PagesOfSixteenWrapBothWays) {
  struct Case {
    int entries;
    const char* firstLabel;
    int rowsOnFirst;   // entry rows, path row not counted
    const char* afterRight;
    int rowsAfterRight;
    const char* afterLeftFromFirst;
  } cases[] = {
      {0, "001/001Page", 0, "001/001Page", 0, "001/001Page"},
      {16, "001/001Page", 16, "001/001Page", 16, "001/001Page"},
      {17, "001/002Page", 16, "002/002Page", 1, "002/002Page"},
      {33, "001/003Page", 16, "002/003Page", 16, "003/003Page"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entries);
    fs::remove_all(Real("/mnt/SdCard1/video"));
    fs::create_directories(Real("/mnt/SdCard1/video"));
    for (int i = 0; i < c.entries; ++i) Make(Clip(i));
    Open(CPlaybackList::kVideo);
    EXPECT_EQ(Row(0), "path:/mnt/SdCard1/video/");
    EXPECT_EQ(Label("pageLabel").toStdString(), c.firstLabel);
    EXPECT_EQ(Names()->count(), 1 + c.rowsOnFirst);
    EXPECT_EQ(Shown("noFileLabel"), c.entries == 0);
    EXPECT_EQ(Names()->currentRow(), c.entries ? 1 : 0);
    PressKey(KEY_RIGHT);
    EXPECT_EQ(Label("pageLabel").toStdString(), c.afterRight);
    EXPECT_EQ(Names()->count(), 1 + c.rowsAfterRight);
    if (c.entries == 17) {
      // Numbers run through the folder: the newest is 0001, the oldest 0017.
      EXPECT_EQ(Row(1), "0017   20240101_100000_1.mp4");
      EXPECT_EQ(Sizes()->item(1)->text().left(9), "VIDEO    ");
    }
    // RIGHT on the last page wraps to the first: one press a page in all.
    const int pages = c.entries ? (c.entries - 1) / 16 + 1 : 1;
    for (int i = 1; i < pages; ++i) PressKey(KEY_RIGHT);
    EXPECT_EQ(m_list->page(), 0);
    PressKey(KEY_LEFT);
    EXPECT_EQ(Label("pageLabel").toStdString(), c.afterLeftFromFirst);
    m_list->close();
    dvrtest::FlushDeletes();
  }
}

TEST_F(PlaybackList, NewestFirstCameraTwoBeforeOneAndTheNameFilters) {
  Make("/mnt/SdCard1/video/20240101/20240101_080000_1.mp4");
  Make("/mnt/SdCard1/video/20240102/20240102_101010_1.mp4");
  Make("/mnt/SdCard1/video/20240102/20240102_101010_2.mp4");
  Make("/mnt/SdCard1/video/20240102/20240102_090000_2.mp4");
  Make("/mnt/SdCard1/video/20240102/a.mp4.bak");
  Make("/mnt/SdCard1/video/20240102/b.mkv");
  Make("/mnt/SdCard1/video/20240102/20240102_101010_1.jpg");
  Make("/mnt/SdCard1/video/20240102/notes.txt");
  fs::create_directories(Real("/mnt/SdCard1/video/20240102/sub"));
  Open(CPlaybackList::kVideo);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"path:/mnt/SdCard1/video/", "0001   20240102", "0002   20240101"}));
  EXPECT_EQ(Sizes()->item(1)->text().left(7), "DIR    ");
  fs::create_directories(DVR_BUILD_DIR "/shots");
  m_list->grab().save(DVR_BUILD_DIR "/shots/playback_list_card.png");  // for a person to look at
  PressKey(KEY_OK);  // into the newest day
  EXPECT_EQ(m_list->currentFolder(), "/mnt/SdCard1/video/20240102");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"path:/mnt/SdCard1/video/", "0001   sub", "0002   b.mkv",
                                              "0003   a.mp4.bak", "0004   20240102_101010_2.mp4",
                                              "0005   20240102_101010_1.mp4", "0006   20240102_090000_2.mp4"}));
  m_list->grab().save(DVR_BUILD_DIR "/shots/playback_list_day.png");
  PressKey(KEY_ESC);  // up to the card folder
  ASSERT_TRUE(m_list);
  EXPECT_EQ(Row(1), "0001   20240102");
  PressKey(KEY_ESC);  // the card folder: closes
  dvrtest::FlushDeletes();
  EXPECT_FALSE(m_list);

  // The photo list: photos and folders only.
  Make("/mnt/SdCard1/photo/20240102/20240102_101010_2.jpg");
  Make("/mnt/SdCard1/photo/20240102/20240102_101010_1.jpg");
  Make("/mnt/SdCard1/photo/20240102/20240102_101010_1.mp4");
  Open(CPlaybackList::kPhoto);
  EXPECT_EQ(Label("pageLabel"), "001/001Page");
  PressKey(KEY_OK);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"path:/mnt/SdCard1/photo/", "0001   20240102_101010_2.jpg",
                                              "0002   20240102_101010_1.jpg"}));
  EXPECT_EQ(Sizes()->item(1)->text().left(9), "PHOTO    ");
}

// ESC goes by the entries the list shows: from a clip of a day folder up to
// the card folder; from a day folder with nothing in it, from a deleted
// entry and from the card folder it closes the list (opened from the live
// view, it clears the menu mark).
TEST_F(PlaybackList, EscGoesUpFromAClipAndClosesFromAnEmptyDayFolder) {
  struct Case {
    const char* what;
    std::vector<int> keys;  // after opening the list on the card folder
    bool closes;
  } cases[] = {
      {"a clip of a day folder", {KEY_DOWN, KEY_OK}, false},
      {"an empty day folder", {KEY_OK}, true},
      {"the card folder", {}, true},
      {"a deleted clip", {KEY_DOWN, KEY_OK, KEY_DEL}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Real("/mnt/SdCard1/video"));
    fs::create_directories(Real("/mnt/SdCard1/video/20240105"));
    Make("/mnt/SdCard1/video/20240104/20240104_101010_1.mp4");
    Open(CPlaybackList::kVideo, true);
    EXPECT_EQ(MppModuleManager::GetInstance()->m_MenuOpen, 1);
    for (int k : c.keys) {
      if (k == KEY_DEL) {
        DeleteAnswering({KEY_RIGHT, KEY_OK});
        EXPECT_EQ(Row(1), "XXXX");
      } else {
        PressKey(k);
      }
    }
    if (c.keys == std::vector<int>{KEY_OK}) {
      EXPECT_EQ(m_list->currentFolder(), "/mnt/SdCard1/video/20240105");
      EXPECT_EQ(Names()->count(), 1);
      EXPECT_TRUE(Shown("noFileLabel"));
      EXPECT_EQ(Label("pageLabel"), "001/001Page");
    }
    PressKey(KEY_ESC);
    dvrtest::FlushDeletes();
    if (c.closes) {
      EXPECT_FALSE(m_list);
      EXPECT_EQ(MppModuleManager::GetInstance()->m_MenuOpen, 0);
      continue;
    }
    ASSERT_TRUE(m_list);
    EXPECT_EQ(m_list->currentFolder(), "/mnt/SdCard1/video");
    EXPECT_EQ(Names()->count(), 3);
    EXPECT_EQ(MppModuleManager::GetInstance()->m_MenuOpen, 1);
    PressKey(KEY_ESC);
    dvrtest::FlushDeletes();
    EXPECT_FALSE(m_list);
  }
}

// "No File!" is seen over the empty list, not hidden under it.
TEST_F(PlaybackList, NoFileShowsAboveTheList) {
  fs::create_directories(Real("/mnt/SdCard1/video/20240105"));
  Open(CPlaybackList::kVideo);
  PressKey(KEY_OK);  // into 20240105, empty
  ASSERT_TRUE(Shown("noFileLabel"));
  auto* label = m_list->findChild<QLabel*>("noFileLabel");
  const QRect box = label->geometry();
  EXPECT_EQ(m_list->childAt(box.center()), label);
  const QImage shot = m_list->grab().toImage();
  int orange = 0;
  for (int y = box.top(); y <= box.bottom(); ++y)
    for (int x = box.left(); x <= box.right(); ++x) {
      const QRgb p = shot.pixel(x, y);
      if (qRed(p) > 200 && qGreen(p) > 100 && qGreen(p) < 200 && qBlue(p) < 100) ++orange;
    }
  EXPECT_GT(orange, 30) << "the label's orange text is on the picture";
}

// Each size row lies beside its name row, down to the last row of a page,
// on a first page and after a delete.
TEST_F(PlaybackList, SizesStayBesideTheirFiles) {
  for (int i = 0; i < 20; ++i) Make(Clip(i), size_t(1000 * (i + 1)));
  Open(CPlaybackList::kVideo);
  auto aligned = [&](const char* when) {
    ASSERT_EQ(Sizes()->count(), Names()->count()) << when;
    for (int r = 0; r < Names()->count(); ++r) {
      const QRect name = Names()->visualItemRect(Names()->item(r));
      const QRect size = Sizes()->visualItemRect(Sizes()->item(r));
      EXPECT_EQ(size.top(), name.top()) << when << " row " << r;
      EXPECT_EQ(size.height(), name.height()) << when << " row " << r;
    }
  };
  ASSERT_EQ(Names()->count(), 17);
  aligned("first page");
  GoToRow(16);
  DeleteAnswering({KEY_RIGHT, KEY_OK});
  ASSERT_EQ(Row(16), "XXXX");
  aligned("after a delete");
  PressKey(KEY_RIGHT);
  aligned("second page");
}

TEST_F(PlaybackList, AListFromTheLiveViewClearsTheFlagHoweverItGoes) {
  Open(CPlaybackList::kVideo, true);
  EXPECT_EQ(MppModuleManager::GetInstance()->m_MenuOpen, 1);
  delete m_list.data();
  EXPECT_EQ(MppModuleManager::GetInstance()->m_MenuOpen, 0);
  // One from the main menu leaves the flag to the menu.
  MppModuleManager::GetInstance()->m_MenuOpen = 1;
  Open(CPlaybackList::kVideo, false);
  PressKey(KEY_ESC);
  dvrtest::FlushDeletes();
  EXPECT_EQ(MppModuleManager::GetInstance()->m_MenuOpen, 1);
}

TEST_F(PlaybackList, OkOnThePathRowSwitchesCardsAnAbsentOneShowsNoFile) {
  Make("/mnt/SdCard1/video/20240101/20240101_101010_1.mp4");
  Open(CPlaybackList::kVideo);
  GoToRow(0);
  PressKey(KEY_OK);
  EXPECT_EQ(m_list->cardNumber(), 2);
  EXPECT_EQ(Row(0), "path:/mnt/SdCard2/video/");  // no video folder on card 2
  EXPECT_EQ(Names()->count(), 1);
  EXPECT_TRUE(Shown("noFileLabel"));
  EXPECT_EQ(Label("noFileLabel"), "No File!");
  EXPECT_EQ(Label("pageLabel"), "001/001Page");
  PressKey(KEY_OK);  // the path row is the current row still
  EXPECT_EQ(m_list->cardNumber(), 1);
  EXPECT_EQ(Row(0), "path:/mnt/SdCard1/video/");
  EXPECT_FALSE(Shown("noFileLabel"));
  EXPECT_EQ(Row(1), "0001   20240101");
  // Card 2 current: the list starts there.
  m_list->close();
  StorageManager::GetInstance()->m_CurrentDisk = 2;
  Make("/mnt/SdCard2/video/20240202/20240202_101010_1.mp4");
  Open(CPlaybackList::kVideo);
  EXPECT_EQ(Row(0), "path:/mnt/SdCard2/video/");
  EXPECT_EQ(Row(1), "0001   20240202");
}

TEST_F(PlaybackList, DeleteAFileAndAFolderThroughTheQuestion) {
  const std::string day = "/mnt/SdCard1/video/20240103";
  Make(day + "/20240103_101010_2.mp4");
  Make(day + "/20240103_101010_1.mp4");
  for (int i = 0; i < 16; ++i) Make(Clip(i));  // a second page in the card folder
  // A link inside the day folder to a file outside: removed, never followed.
  Make("/mnt/outside/keep.mp4");
  fs::create_symlink(Real("/mnt/outside"), Real(day + "/link"));
  Open(CPlaybackList::kVideo);
  // Refused (OK on the CANCEL button that has the focus): nothing changes.
  PressKey(KEY_DOWN);
  const std::string before = Row(2);
  DeleteAnswering({KEY_OK});
  EXPECT_EQ(Row(2), before);
  EXPECT_TRUE(fs::exists(Real(Clip(15))));
  // ESC in the question refuses too.
  DeleteAnswering({KEY_ESC});
  EXPECT_TRUE(fs::exists(Real(Clip(15))));
  ASSERT_TRUE(m_list);
  // Accepted: the file goes, the row is marked with its number kept.
  sim::ClearCommandLog();
  DeleteAnswering({KEY_RIGHT, KEY_OK});
  EXPECT_FALSE(fs::exists(Real(Clip(15))));
  EXPECT_EQ(sim::CommandLog(), std::vector<std::string>{"sync"});
  EXPECT_EQ(Row(2), "XXXX");
  EXPECT_FALSE(Names()->item(2)->icon().isNull());
  EXPECT_EQ(Row(3), "0003   20240101_100014_1.mp4");
  // Paging away and back keeps the mark; DEL on it asks nothing.
  PressKey(KEY_RIGHT);
  PressKey(KEY_LEFT);
  EXPECT_EQ(Row(2), "XXXX");
  EXPECT_EQ(Sizes()->item(2)->text(), "");
  PressKey(KEY_DOWN);
  ASSERT_EQ(Names()->currentRow(), 2);
  EXPECT_FALSE(DelAsks());
  // DEL on the path row asks nothing either.
  GoToRow(0);
  EXPECT_FALSE(DelAsks());
  // The day folder (entry 0001): removed with everything in it.
  GoToRow(1);
  EXPECT_EQ(Row(1), "0001   20240103");
  DeleteAnswering({KEY_RIGHT, KEY_OK});
  EXPECT_FALSE(fs::exists(Real(day)));
  EXPECT_TRUE(fs::exists(Real("/mnt/outside/keep.mp4")));
  EXPECT_EQ(Row(1), "XXXX");
}

// A burst of keys can close the window under the list while the delete
// question waits (the main menu, and the list with it): the question goes
// with the list, nothing is deleted, and nothing runs on the list after.
TEST_F(PlaybackList, ItsOpenerGoesWhileTheQuestionWaits) {
  Make(Clip(1));
  auto* opener = new QWidget;
  opener->setWindowFlags(Qt::SplashScreen);
  ASSERT_TRUE(dvrtest::ShowActive(opener));
  auto* l = new CPlaybackList(opener, CPlaybackList::kVideo, false);
  l->setAttribute(Qt::WA_DeleteOnClose);
  m_list = l;
  ASSERT_TRUE(dvrtest::ShowActive(l));
  PressKey(KEY_DOWN);
  QTimer poll;
  poll.setInterval(5);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* box = QApplication::activeModalWidget();
    if (!box || !box->isActiveWindow()) return;
    poll.stop();
    delete opener;
  });
  poll.start();
  PressKey(KEY_DEL);
  poll.stop();
  dvrtest::FlushDeletes();
  EXPECT_TRUE(m_list.isNull());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_TRUE(fs::exists(Real(Clip(1))));
}

// Keys that came in one burst behind the answer reach the windows before
// the question's loop gives back control: the answer is acted on when it is
// given, not after the list was left and the live view below had started
// writing again.
TEST_F(PlaybackList, AnAnswerIsActedOnBeforeTheKeysThatFollowIt) {
  const std::string day = "/mnt/SdCard1/video/20240107";
  const std::string clip = day + "/20240107_101010_1.mp4";
  const std::string fresh = day + "/20240107_121212_1.mp4";
  struct Case {
    const char* name;
    bool inDay;  // the list shows the day folder's clips
  } cases[] = {{"day folder, then ESC closes the list", false},
               {"clip, then ESC on the deleted entry closes the list", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Real("/mnt/SdCard1/video"));
    Make(clip);
    // The window below writes into the day folder as soon as it is active
    // again, as the live view does when it records again.
    auto* opener = new QWidget;
    opener->setWindowFlags(Qt::SplashScreen);
    ASSERT_TRUE(dvrtest::ShowActive(opener));
    struct Writer : QObject {
      std::function<void()> f;
      bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::WindowActivate) f();
        return false;
      }
    } writer;
    writer.f = [&] { Make(fresh); };
    opener->installEventFilter(&writer);
    auto* l = new CPlaybackList(opener, CPlaybackList::kVideo, false);
    l->setAttribute(Qt::WA_DeleteOnClose);
    m_list = l;
    ASSERT_TRUE(dvrtest::ShowActive(l));
    if (c.inDay) {
      PressKey(KEY_OK);
      ASSERT_EQ(Row(1), "0001   20240107_101010_1.mp4");
    }
    GoToRow(1);
    DeleteAnswering({KEY_RIGHT, KEY_OK, KEY_ESC});
    EXPECT_FALSE(fs::exists(Real(clip)));
    EXPECT_TRUE(fs::exists(Real(fresh))) << "the list removed what was written after it closed";
    dvrtest::FlushDeletes();
    EXPECT_TRUE(m_list.isNull());
    opener->removeEventFilter(&writer);
    delete opener;
    dvrtest::FlushDeletes();
  }
}

TEST_F(PlaybackList, AFailedRemovalIsNotShownAsDeleted) {
  const std::string day = "/mnt/SdCard1/video/20240106";
  Make(day + "/20240106_101010_1.mp4");
  ::chmod(Real(day).c_str(), 0555);
  Open(CPlaybackList::kVideo);
  PressKey(KEY_OK);
  ASSERT_EQ(Row(1), "0001   20240106_101010_1.mp4");
  // As root the folder's mode alone would not stop the removal.
  const bool root = ::geteuid() == 0;
  if (root) ::setfsuid(65534);
  DeleteAnswering({KEY_RIGHT, KEY_OK});
  if (root) ::setfsuid(0);
  EXPECT_TRUE(fs::exists(Real(day + "/20240106_101010_1.mp4")));
  EXPECT_EQ(Row(1), "0001   20240106_101010_1.mp4");
  EXPECT_TRUE(Shown("noticeLabel"));
  EXPECT_EQ(Label("noticeLabel"), "Delete failed!");
  EXPECT_EQ(m_list->entries()[0], day + "/20240106_101010_1.mp4");
  // The entry can be tried again once the folder allows it.
  ::chmod(Real(day).c_str(), 0755);
  DeleteAnswering({KEY_RIGHT, KEY_OK});
  EXPECT_FALSE(fs::exists(Real(day + "/20240106_101010_1.mp4")));
  EXPECT_EQ(Row(1), "XXXX");
}

TEST_F(PlaybackList, SizeTextRoundsUpLikeDuH) {
  struct Case {
    uint64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0"},           {512, "512"},          {1023, "1023"},         {1024, "1.0K"},
      {1025, "1.1K"},     {4096, "4.0K"},        {10239, "10K"},         {10240, "10K"},
      {10241, "11K"},     {1048064, "1.0M"},     {1047552, "1023K"},     {1572864, "1.5M"},
      {10485760, "10M"},  {1073741824, "1.0G"},  {5368709120ULL, "5.0G"}, {1099511627776ULL, "1.0T"},
  };
  for (const Case& c : cases) EXPECT_EQ(CPlaybackList::FormatDuSize(c.bytes), c.text) << c.bytes;

  // The same text as the platform's du for files and a folder on the card.
  const std::string dir = "/mnt/SdCard1/video/20240107";
  size_t sizes[] = {1, 5000, 70000, 1500000, 3 * 1048576 + 7};
  for (size_t i = 0; i < sizeof sizes / sizeof sizes[0]; ++i) Make(dir + "/f" + std::to_string(i) + ".mp4", sizes[i]);
  ::sync();
  const std::string du = dvrtest::FindProgram("du");
  if (du.empty()) GTEST_SKIP() << "no du";
  for (size_t i = 0; i <= sizeof sizes / sizeof sizes[0]; ++i) {
    std::string board = i < sizeof sizes / sizeof sizes[0] ? dir + "/f" + std::to_string(i) + ".mp4" : dir;
    std::string out;
    ASSERT_EQ(dvrtest::RunTool({du, "-h", Real(board)}, &out), 0) << out;
    EXPECT_EQ(CPlaybackList::entrySize(board), out.substr(0, out.find('\t'))) << board;
  }
  EXPECT_EQ(CPlaybackList::entrySize(""), "");
  EXPECT_EQ(CPlaybackList::entrySize(dir + "/missing.mp4"), "");
}

// A folder's size is du's: what is in its folders below counts, what a link
// points to does not.
TEST_F(PlaybackList, FolderSizeCountsNestedFoldersButNotWhatLinksPointTo) {
  const std::string dir = "/mnt/SdCard1/video/20240108";
  Make(dir + "/a.mp4", 30000);
  Make(dir + "/sub/b.mp4", 200000);
  Make(dir + "/sub/deeper/c.mp4", 1500000);
  Make("/mnt/outside/big.mp4", 3000000);
  fs::create_symlink(Real("/mnt/outside/big.mp4"), Real(dir + "/link.mp4"));
  fs::create_directory_symlink(Real("/mnt/outside"), Real(dir + "/sub/linkdir"));
  ::sync();
  const std::string du = dvrtest::FindProgram("du");
  if (du.empty()) GTEST_SKIP() << "no du";
  for (const std::string& board : {dir, dir + "/sub", dir + "/link.mp4"}) {
    std::string out;
    ASSERT_EQ(dvrtest::RunTool({du, "-s", "-h", Real(board)}, &out), 0) << out;
    EXPECT_EQ(CPlaybackList::entrySize(board), out.substr(0, out.find('\t'))) << board;
  }
}

TEST_F(PlaybackList, TextsFollowTheLanguage) {
  struct Case {
    int language;
    int kind;
    const char* title;
    const char* noFile;
  } cases[] = {
      {0, 0, "VIDEO PLAYBACK", "No File!"},       {6, 1, "PICTURE VIEW", "No File!"},
      {1, 0, "视频回放", "没有文件!"},            {2, 1, "VOIR LES PHOTOS", "PAS DE FICHIER!"},
      {3, 0, "REPRODUCCIÓN DE VÍDEO", "NINGÚN ARCHIVO!"}, {4, 1, "BILDANSICHT", "Keine Datei!"},
      {5, 1, "PODGLĄD ZDJĘĆ", "Brak pliku!"},     {7, 0, "動画再生", "ファイルがありません!"},
      {9, 0, "VIDEO PLAYBACK", "No File!"},
  };
  for (const Case& c : cases) {
    CSystemConfig::GetInstance()->m_Data.m_Language = c.language;
    CPlaybackList l(nullptr, c.kind, false);
    QList<QLabel*> labels = l.findChildren<QLabel*>();
    bool title = false;
    for (QLabel* lab : labels) title = title || lab->text() == QString::fromUtf8(c.title);
    EXPECT_TRUE(title) << c.language;
    EXPECT_EQ(l.findChild<QLabel*>("noFileLabel")->text(), QString::fromUtf8(c.noFile)) << c.language;
  }
}

}  // namespace
