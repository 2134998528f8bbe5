// The main menu: its tiles, their neighbour links and what they open, keys
// through the board's path.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <filesystem>
#include <memory>

#include "common/keycodes.h"
#include "config/SystemConfig.h"
#include "mpp/mpp_Manager.h"
#include "platform/paths.h"
#include "tests/support/test_support.h"
#include "tests/support/ui_test.h"
#include "ui/base/CustomWidgets.h"
#include "ui/menu/MainMenu.h"
#include "ui/playback/PlaybackList.h"
#include "ui/settings/RecordSetting.h"
#include "ui/settings/SystemSettingMenu.h"

using dvrtest::PressKey;
using dvrtest::PressKeys;

namespace {

enum { VIDEO = 0, PHOTO, SYSTEM, IMAGE, RECORD };
const char* const kNames[] = {"VIDEO", "PHOTO", "SYSTEM", "IMAGE", "RECORD"};

class MainMenu : public ::testing::Test {
 protected:
  void SetUp() override {
    dvrtest::UiApp();
    CSystemConfig::GetInstance()->m_Data.m_Language = 0;
    MppModuleManager::GetInstance()->m_MenuOpen = 0;
    std::filesystem::create_directories(plat::Path("/mnt/SdCard1/video/20240101"));
    m_livePtr.reset(new QWidget);
    live().setWindowFlags(Qt::SplashScreen);
    live().setFixedSize(800, 600);
    CWindowBase::setLiveView(&live());
    ASSERT_TRUE(dvrtest::ShowActive(&live()));
  }
  void TearDown() override {
    if (m_menu) m_menu->close();
    dvrtest::FlushDeletes();
    CWindowBase::setLiveView(nullptr);
    m_livePtr.reset();
  }
  QWidget& live() { return *m_livePtr; }
  // Opened as the live view opens it.
  CMainMenu* Open() {
    auto* m = new CMainMenu(&live());
    m->setAttribute(Qt::WA_DeleteOnClose);
    m_menu = m;
    m->showInCenter();
    EXPECT_TRUE(dvrtest::ShowActive(m));
    return m;
  }
  int Focused() {
    for (int i = 0; i < 5; ++i)
      if (QApplication::focusWidget() == m_menu->tile(i)) return i;
    return -1;
  }
  CPlaybackList* OpenList() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* l = qobject_cast<CPlaybackList*>(w))
        if (l->isVisible()) return l;
    return nullptr;
  }

  dvrtest::ScopedBoard m_board;
  std::unique_ptr<QWidget> m_livePtr;
  QPointer<CMainMenu> m_menu;
};

TEST_F(MainMenu, ArrowsFollowTheNeighbourTable) {
  Open();
  EXPECT_EQ(MppModuleManager::GetInstance()->m_MenuOpen, 1);
  EXPECT_EQ(Focused(), VIDEO);
  struct Move {
    int from, key, to;
  } moves[] = {
      {VIDEO, KEY_UP, SYSTEM},    {VIDEO, KEY_DOWN, SYSTEM},  {VIDEO, KEY_LEFT, RECORD},  {VIDEO, KEY_RIGHT, PHOTO},
      {PHOTO, KEY_UP, RECORD},    {PHOTO, KEY_DOWN, RECORD},  {PHOTO, KEY_LEFT, VIDEO},   {PHOTO, KEY_RIGHT, VIDEO},
      {SYSTEM, KEY_UP, VIDEO},    {SYSTEM, KEY_DOWN, VIDEO},  {SYSTEM, KEY_LEFT, RECORD}, {SYSTEM, KEY_RIGHT, IMAGE},
      {IMAGE, KEY_UP, VIDEO},     {IMAGE, KEY_DOWN, VIDEO},   {IMAGE, KEY_LEFT, SYSTEM},  {IMAGE, KEY_RIGHT, RECORD},
      {RECORD, KEY_UP, PHOTO},    {RECORD, KEY_DOWN, VIDEO},  {RECORD, KEY_LEFT, IMAGE},  {RECORD, KEY_RIGHT, SYSTEM},
  };
  for (const Move& m : moves) {
    m_menu->tile(m.from)->setFocus(Qt::OtherFocusReason);
    dvrtest::ProcessEvents();
    ASSERT_EQ(Focused(), m.from);
    PressKey(m.key);
    EXPECT_EQ(Focused(), m.to) << kNames[m.from] << " " << keys::Name(m.key);
  }
  // The focused tile shows its border, the others none.
  m_menu->tile(PHOTO)->setFocus(Qt::OtherFocusReason);
  dvrtest::ProcessEvents();
  std::filesystem::create_directories(DVR_BUILD_DIR "/shots");
  m_menu->grab().save(DVR_BUILD_DIR "/shots/main_menu.png");  // for a person to look at
  EXPECT_TRUE(m_menu->tile(PHOTO)->styleSheet().endsWith("border-width: 2px; border-style: solid;"));
  EXPECT_TRUE(m_menu->tile(VIDEO)->styleSheet().endsWith("border-width: 0px; border-style: solid;"));
}

TEST_F(MainMenu, OkOnVideoAndPhotoOpensTheirListsOverTheMenu) {
  Open();
  PressKey(KEY_OK);
  CPlaybackList* list = OpenList();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->parentWidget(), m_menu.data());
  EXPECT_EQ(list->currentFolder(), "/mnt/SdCard1/video");
  QPointer<CPlaybackList> first = list;
  PressKey(KEY_ESC);  // the card folder: the list closes, the menu stays open
  dvrtest::FlushDeletes();
  EXPECT_FALSE(first);
  ASSERT_TRUE(m_menu);
  EXPECT_EQ(MppModuleManager::GetInstance()->m_MenuOpen, 1);
  EXPECT_EQ(Focused(), VIDEO);
  PressKey(KEY_RIGHT);
  PressKey(KEY_OK);
  list = OpenList();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->currentFolder(), "/mnt/SdCard1/photo");
  PressKey(KEY_ESC);
  dvrtest::FlushDeletes();
  EXPECT_EQ(OpenList(), nullptr);
  EXPECT_EQ(Focused(), PHOTO);
}

// SYSTEM opens the system settings menu; a language chosen there shows in
// the main menu once that menu is left with ESC.
TEST_F(MainMenu, SystemTileOpensTheSystemSettingsAndTheirLanguageShowsHere) {
  Open();
  m_menu->tile(SYSTEM)->setFocus(Qt::OtherFocusReason);
  dvrtest::ProcessEvents();
  PressKey(KEY_OK);
  auto* system = m_menu->findChild<CSystemSettingMenu*>();
  ASSERT_NE(system, nullptr);
  EXPECT_TRUE(system->isActiveWindow());
  PressKey(KEY_OK);  // LANGUAGE
  for (int i = 0; i < 6; ++i) PressKey(KEY_DOWN);
  PressKeys({KEY_OK, KEY_ESC});  // 日本語, then leave the language menu
  dvrtest::FlushDeletes();
  EXPECT_EQ(system->title()->text(), "システム設定");
  EXPECT_EQ(m_menu->title()->text(), "MAIN MENU");
  PressKey(KEY_ESC);
  dvrtest::FlushDeletes();
  EXPECT_EQ(m_menu->findChild<CSystemSettingMenu*>(), nullptr);
  EXPECT_EQ(m_menu->title()->text(), "メインメニュー");
  EXPECT_EQ(m_menu->tile(SYSTEM)->m_CaptionLabel->text(), "システム設定");
  // Each caption is as wide as its new text, not cut to the English one.
  for (int i = 0; i < 5; ++i) {
    const QLabel* cap = m_menu->tile(i)->m_CaptionLabel;
    EXPECT_GE(cap->width(), cap->fontMetrics().horizontalAdvance(cap->text())) << kNames[i];
    EXPECT_EQ(cap->pos(), QPoint(10, m_menu->tile(i)->height() - 35)) << kNames[i];
  }
  std::filesystem::create_directories(DVR_BUILD_DIR "/shots");
  m_menu->grab().save(DVR_BUILD_DIR "/shots/main_menu_after_language.png");  // for a person to look at
  EXPECT_EQ(Focused(), SYSTEM);
  EXPECT_EQ(MppModuleManager::GetInstance()->m_MenuOpen, 1);
}

// A burst of keys can close the main menu while the windows it opened are
// still there: they go with it, and what it does when one of them goes (the
// language reload) does not run on a menu that is half gone.
TEST_F(MainMenu, ClosedWhileTheWindowsItOpenedStay) {
  Open();
  m_menu->tile(SYSTEM)->setFocus(Qt::OtherFocusReason);
  dvrtest::ProcessEvents();
  PressKey(KEY_OK);
  QPointer<CSystemSettingMenu> system = m_menu->findChild<CSystemSettingMenu*>();
  ASSERT_FALSE(system.isNull());
  PressKey(KEY_OK);  // LANGUAGE: the system menu's own reload link
  ASSERT_TRUE(system->isActiveWindow() == false);
  m_menu->close();
  dvrtest::FlushDeletes();
  EXPECT_TRUE(m_menu.isNull());
  EXPECT_TRUE(system.isNull());
  EXPECT_EQ(MppModuleManager::GetInstance()->m_MenuOpen, 0);
  // The other order still reloads: the system menu closes first.
  Open();
  m_menu->tile(SYSTEM)->setFocus(Qt::OtherFocusReason);
  dvrtest::ProcessEvents();
  PressKey(KEY_OK);
  system = m_menu->findChild<CSystemSettingMenu*>();
  ASSERT_FALSE(system.isNull());
  CSystemConfig::GetInstance()->m_Data.m_Language = 7;
  PressKey(KEY_ESC);
  dvrtest::FlushDeletes();
  EXPECT_TRUE(system.isNull());
  EXPECT_EQ(m_menu->title()->text(), "メインメニュー");
}

// RECORD opens the record settings over the menu; leaving them returns to
// the RECORD tile with the menu still marked open.
TEST_F(MainMenu, RecordTileOpensTheRecordSettings) {
  Open();
  m_menu->tile(RECORD)->setFocus(Qt::OtherFocusReason);
  dvrtest::ProcessEvents();
  PressKey(KEY_OK);
  QPointer<CRecordSetting> record = m_menu->findChild<CRecordSetting*>();
  ASSERT_FALSE(record.isNull());
  EXPECT_TRUE(record->isActiveWindow());
  EXPECT_TRUE(record->testAttribute(Qt::WA_DeleteOnClose));
  EXPECT_EQ(record->pos(), QPoint(0, 0));  // centred on the 800x600 screen
  EXPECT_EQ(record->size(), QSize(800, 600));
  EXPECT_TRUE(m_menu->isVisible());
  PressKey(KEY_ESC);
  dvrtest::FlushDeletes();
  EXPECT_TRUE(record.isNull());
  ASSERT_TRUE(m_menu);
  EXPECT_EQ(Focused(), RECORD);
  EXPECT_EQ(MppModuleManager::GetInstance()->m_MenuOpen, 1);
}

TEST_F(MainMenu, EscClearsTheMenuFlagAndGivesTheFocusBack) {
  Open();
  PressKey(KEY_ESC);
  EXPECT_EQ(MppModuleManager::GetInstance()->m_MenuOpen, 0);
  dvrtest::FlushDeletes();
  EXPECT_FALSE(m_menu);
  EXPECT_TRUE(live().isActiveWindow());
  // Gone another way (its opener deleted it), the flag is cleared as well.
  Open();
  EXPECT_EQ(MppModuleManager::GetInstance()->m_MenuOpen, 1);
  delete m_menu.data();
  EXPECT_EQ(MppModuleManager::GetInstance()->m_MenuOpen, 0);
}

TEST_F(MainMenu, TextsByLanguageAndRefreshedWhenShownAgainOrAChildCloses) {
  struct Case {
    int language;
    const char* texts[6];
  } cases[] = {
      {0, {"MAIN MENU", "VIDEO", "PHOTO", "SYSTEM", "IMAGE", "RECORD"}},
      {6, {"MAIN MENU", "VIDEO", "PHOTO", "SYSTEM", "IMAGE", "RECORD"}},
      {12, {"MAIN MENU", "VIDEO", "PHOTO", "SYSTEM", "IMAGE", "RECORD"}},
      {1, {"主菜单", "视频回放", "照片回放", "系统设置", "图像设置", "录像设置"}},
      {2, {"MENUE PRINCIPALE", "VIDÉO", "PHOTO", "PARAMÈTRES", "IMAGE", "RÉGLAGE VIDÉO"}},
      {3, {"MENÚ PRINCIPAL", "VIDEO", "FOTO", "SISTEMA", "IMAGEN", "REGISTRO"}},
      {4, {"HAUPTMENÜ", "VIDEO", "FOTO", "SYSTEM", "BILD", "EINRICHTEN"}},
      {5, {"GŁÓWNE MENU", "VIDEO", "ZDJĘCIA", "SYSTEM", "OBRAZU", "REKORD"}},
      {7, {"メインメニュー", "動画再生", "静止画再生", "システム設定", "映像設定", "録画設定"}},
  };
  auto check = [&](const Case& c) {
    EXPECT_EQ(m_menu->title()->text(), QString::fromUtf8(c.texts[0])) << c.language;
    for (int i = 0; i < 5; ++i)
      EXPECT_EQ(m_menu->tile(i)->m_CaptionLabel->text(), QString::fromUtf8(c.texts[i + 1])) << c.language;
  };
  for (const Case& c : cases) {
    CSystemConfig::GetInstance()->m_Data.m_Language = c.language;
    CMainMenu menu(&live());
    m_menu = &menu;
    check(c);
    m_menu = nullptr;
  }
  // A language chosen while the menu is open shows after a child window
  // closes, and when the menu is shown again.
  CSystemConfig::GetInstance()->m_Data.m_Language = 0;
  Open();
  check(cases[0]);
  CSystemConfig::GetInstance()->m_Data.m_Language = 4;
  m_menu->ChildWindowClosed();
  check(cases[6]);
  CSystemConfig::GetInstance()->m_Data.m_Language = 3;
  m_menu->hide();
  m_menu->show();
  check(cases[5]);
}

}  // namespace
