// The system settings menu and the language menu, driven by the remote's
// keys; the settings file read back.
#include <QLabel>

#include "common/keycodes.h"
#include "tests/settings/settings_test_util.h"
#include "ui/base/CustomWidgets.h"
#include "ui/settings/LanguageMenu.h"
#include "ui/settings/LoginSetting.h"
#include "ui/settings/OsdEnable.h"
#include "ui/settings/Reset.h"
#include "ui/settings/StorageSetting.h"
#include "ui/settings/SystemInfo.h"
#include "ui/settings/SystemSettingMenu.h"

using namespace settingstest;

namespace {

class MenuTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetSettings([](SystemConfigData& d) { d.m_Language = 0; }); }
  void TearDown() override { CloseAllWindows(); }

  CSystemSettingMenu* OpenMenu() {
    auto* m = new CSystemSettingMenu(nullptr);
    m->setAttribute(Qt::WA_DeleteOnClose);
    m_menu = m;
    EXPECT_TRUE(dvrtest::ShowActive(m));
    return m;
  }
  int FocusedTile() {
    for (int n = 1; n <= CSystemSettingMenu::kTiles; ++n)
      if (m_menu->focusWidget() == m_menu->tile(n)) return n;
    return 0;
  }
  QStringList Captions() {
    QStringList out;
    for (int n = 1; n <= 5; ++n) out << m_menu->tile(n)->m_CaptionLabel->text();
    return out;
  }
  // The one window open above the menu, or null.
  QWidget* Above() {
    QWidget* found = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w != m_menu && w->isVisible()) found = w;
    return found;
  }

  QPointer<CSystemSettingMenu> m_menu;
};

TEST_F(MenuTest, NeighbourLinksByKeys) {
  // Tile reached from each tile by UP, DOWN, LEFT, RIGHT.
  const int expected[CSystemSettingMenu::kTiles][4] = {
      {4, 4, 9, 2}, {5, 5, 1, 3}, {9, 6, 2, 1}, {1, 1, 9, 5}, {2, 2, 4, 6},
      {3, 8, 5, 7}, {3, 9, 6, 4}, {6, 3, 5, 9}, {7, 1, 8, 4},
  };
  const int keys[4] = {KEY_UP, KEY_DOWN, KEY_LEFT, KEY_RIGHT};
  OpenMenu();
  EXPECT_EQ(FocusedTile(), 1);
  for (int t = 1; t <= CSystemSettingMenu::kTiles; ++t) {
    for (int k = 0; k < 4; ++k) {
      m_menu->tile(t)->setFocus(Qt::OtherFocusReason);
      dvrtest::ProcessEvents();
      ASSERT_EQ(FocusedTile(), t);
      dvrtest::PressKey(keys[k]);
      EXPECT_EQ(FocusedTile(), expected[t - 1][k]) << "tile " << t << " key " << k;
    }
  }
}

TEST_F(MenuTest, EachTileOpensItsWindow) {
  OpenMenu();
  SavePicture(m_menu, "system_menu_en");
  struct Case {
    int tile;
    const char* window;  // class name, or null: the tile stays in the menu
    bool parented;
  };
  const Case cases[] = {
      {1, "CLanguageMenu", true}, {2, "COsdEnable", false},     {3, "CStorageSetting", true},
      {4, "CReset", true},        {5, "CSystemInfo", true},     {6, "CMdSetting", true},
      {7, "CLoginSetting", true}, {8, "CTimedRecordSet", true}, {9, "CDateTimeSetup", true},
  };
  for (const Case& c : cases) {
    m_menu->tile(c.tile)->setFocus(Qt::OtherFocusReason);
    dvrtest::ProcessEvents();
    dvrtest::PressKey(KEY_OK);
    QPointer<QWidget> above = Above();
    if (!c.window) {
      EXPECT_TRUE(above.isNull()) << c.tile;
      EXPECT_EQ(FocusedTile(), c.tile);
      continue;
    }
    ASSERT_FALSE(above.isNull()) << c.tile;
    EXPECT_STREQ(above->metaObject()->className(), c.window);
    EXPECT_EQ(above->parentWidget() == m_menu, c.parented) << c.tile;
    EXPECT_TRUE(above->isActiveWindow()) << c.tile;
    // ESC from where the window puts the focus (the login's first radio
    // button, the storage combo box, ...) closes it.
    dvrtest::PressKey(KEY_ESC);
    dvrtest::FlushDeletes();
    EXPECT_TRUE(above.isNull()) << c.tile;
    EXPECT_TRUE(m_menu->isActiveWindow()) << c.tile;
    EXPECT_EQ(FocusedTile(), c.tile);
  }
  dvrtest::PressKey(KEY_ESC);
  dvrtest::FlushDeletes();
  EXPECT_TRUE(m_menu.isNull());
}

TEST_F(MenuTest, TextsByLanguage) {
  struct Case {
    int language;
    const char* title;
    const char* captions[5];
  };
  const Case cases[] = {
      {0, "SYSTEM SETTING", {"LANGUAGE", "OSD", "DISK", "RESET", "INFO"}},
      {6, "SYSTEM SETTING", {"LANGUAGE", "OSD", "DISK", "RESET", "INFO"}},
      {8, "SYSTEM SETTING", {"LANGUAGE", "OSD", "DISK", "RESET", "INFO"}},
      {1, "系统设置", {"语言设置", "OSD设置", "存储设置", "恢复出厂设置", "关于"}},
      {4, "SYSTEMEINSTELLUNG", {"SPRACHE", "OSD", "SCHEIBE", "ZURÜCKSETZEN", "DIE INFO"}},
      {7, "システム設定", {"言語設定", "OSD設定", "記録媒体設定", "初期化", "情報"}},
  };
  for (const Case& c : cases) {
    ResetSettings([&](SystemConfigData& d) { d.m_Language = c.language; });
    OpenMenu();
    EXPECT_EQ(m_menu->title()->text(), QString::fromUtf8(c.title));
    QStringList want;
    for (const char* t : c.captions) want << QString::fromUtf8(t);
    EXPECT_EQ(Captions(), want) << c.language;
    for (int n = 6; n <= 9; ++n) EXPECT_FALSE(m_menu->tile(n)->m_CaptionLabel->isVisibleTo(m_menu->tile(n)));
    CloseAllWindows();
  }
}

// The language chosen shows in the menu as soon as the language menu goes;
// only byte 0 to 3 of the file change.
TEST_F(MenuTest, LanguageChangeRelabelsTheMenu) {
  OpenMenu();
  const std::string before = FileBytes();
  dvrtest::PressKey(KEY_OK);  // LANGUAGE has the focus
  ASSERT_EQ(OpenWindows<CLanguageMenu>().size(), 1u);
  dvrtest::PressKeys({KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_OK});  // 日本語
  SavePicture(OpenWindows<CLanguageMenu>()[0], "language_menu_ja_marked");
  dvrtest::PressKey(KEY_ESC);
  dvrtest::FlushDeletes();
  ASSERT_TRUE(OpenWindows<CLanguageMenu>().empty());
  EXPECT_EQ(m_menu->title()->text(), "システム設定");
  EXPECT_EQ(Captions(), (QStringList{"言語設定", "OSD設定", "記録媒体設定", "初期化", "情報"}));
  // Each caption is as wide as its new text, not cut to the English one.
  for (int n = 1; n <= 5; ++n) {
    const QLabel* cap = m_menu->tile(n)->m_CaptionLabel;
    EXPECT_GE(cap->width(), cap->fontMetrics().horizontalAdvance(cap->text())) << n;
  }
  EXPECT_EQ(ChangedOffsets(before, FileBytes()), (std::vector<int>{0}));
  EXPECT_EQ(FileBytes()[0], '\x07');
  EXPECT_EQ(Config()->m_Data.m_Language, 7);
  SavePicture(m_menu, "system_menu_ja");

  // Again, from Japanese to Chinese: the menu opens on 日本語.
  dvrtest::PressKey(KEY_OK);
  ASSERT_EQ(OpenWindows<CLanguageMenu>().size(), 1u);
  CLanguageMenu* lang = OpenWindows<CLanguageMenu>()[0];
  EXPECT_EQ(lang->focusWidget(), lang->button(7));
  SavePicture(lang, "language_menu_opened_ja");
  dvrtest::PressKeys({KEY_UP, KEY_UP, KEY_UP, KEY_UP, KEY_UP, KEY_OK, KEY_ESC});  // 简体中文
  dvrtest::FlushDeletes();
  EXPECT_EQ(m_menu->title()->text(), "系统设置");
  EXPECT_EQ(Captions(), (QStringList{"语言设置", "OSD设置", "存储设置", "恢复出厂设置", "关于"}));
  EXPECT_EQ(ChangedOffsets(before, FileBytes()), (std::vector<int>{0}));
  EXPECT_EQ(FileBytes()[0], '\x01');
  SavePicture(m_menu, "system_menu_zh");
}

// Closing the disk or the login dialog does not make the menu take the
// settings again; closing the information window does.
TEST_F(MenuTest, OnlySomeChildrenReloadTheMenu) {
  OpenMenu();
  CfgSet(Config()->m_Data.m_Language, int32_t(7));
  for (int tile : {3, 7}) {
    m_menu->tile(tile)->setFocus(Qt::OtherFocusReason);
    dvrtest::PressKeys({KEY_OK, KEY_ESC});
    dvrtest::FlushDeletes();
    EXPECT_EQ(m_menu->title()->text(), "SYSTEM SETTING") << tile;
  }
  m_menu->tile(5)->setFocus(Qt::OtherFocusReason);
  dvrtest::PressKeys({KEY_OK, KEY_ESC});
  dvrtest::FlushDeletes();
  EXPECT_EQ(m_menu->title()->text(), "システム設定");
}

// Closing the OSD, reset or information window makes the menu take the
// settings again and relabel itself; closing any of the other dialogs does
// not.
TEST_F(MenuTest, WhichClosedDialogsRelabelTheMenu) {
  OpenMenu();
  struct Case {
    int tile;
    int language;  // put into the live block while the dialog is open
    const char* title;
  };
  const Case cases[] = {
      {3, 7, "SYSTEM SETTING"}, {6, 7, "SYSTEM SETTING"}, {7, 7, "SYSTEM SETTING"},
      {8, 7, "SYSTEM SETTING"}, {9, 7, "SYSTEM SETTING"}, {2, 7, "システム設定"},
      {4, 1, "系统设置"},        {2, 0, "SYSTEM SETTING"}, {5, 7, "システム設定"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tile);
    m_menu->tile(c.tile)->setFocus(Qt::OtherFocusReason);
    dvrtest::PressKey(KEY_OK);
    QPointer<QWidget> above = Above();
    ASSERT_TRUE(above);
    CfgSet(Config()->m_Data.m_Language, int32_t(c.language));
    dvrtest::PressKey(KEY_ESC);
    dvrtest::FlushDeletes();
    ASSERT_TRUE(above.isNull()) << "ESC closes the dialog";
    EXPECT_EQ(m_menu->title()->text().toStdString(), c.title);
  }
}

// ------------------------------------------------------------ language menu

class LanguageTest : public MenuTest {
 protected:
  CLanguageMenu* OpenLanguage() {
    auto* l = new CLanguageMenu(nullptr);
    l->setAttribute(Qt::WA_DeleteOnClose);
    m_lang = l;
    EXPECT_TRUE(dvrtest::ShowActive(l));
    return l;
  }
  std::vector<int> Marked() {
    std::vector<int> out;
    for (int n = 1; n <= CLanguageMenu::kButtons; ++n)
      if (m_lang->button(n)->m_CheckLabel->isVisibleTo(m_lang->button(n))) out.push_back(n);
    return out;
  }
  void Close() {
    dvrtest::PressKey(KEY_ESC);
    dvrtest::FlushDeletes();
    ASSERT_TRUE(m_lang.isNull());
  }
  QPointer<CLanguageMenu> m_lang;
};

TEST_F(LanguageTest, StoredCodeMarksAndFocusesItsButton) {
  struct Case {
    int stored;
    int button;
    const char* title;
  };
  const Case cases[] = {
      {0, 1, "LANGUAGE"}, {1, 2, "语言设置"}, {2, 3, "LANGUE"}, {3, 4, "IDIOMA"},     {4, 5, "SPRACHE"},
      {5, 6, "JĘZYK"},    {6, 1, "LANGUAGE"}, {7, 7, "言語"},   {9, 1, "LANGUAGE"}, {-1, 1, "LANGUAGE"},
  };
  for (const Case& c : cases) {
    ResetSettings([&](SystemConfigData& d) { d.m_Language = c.stored; });
    const std::string before = FileBytes();
    OpenLanguage();
    EXPECT_EQ(Marked(), std::vector<int>{c.button}) << c.stored;
    EXPECT_EQ(m_lang->focusWidget(), m_lang->button(c.button)) << c.stored;
    EXPECT_EQ(m_lang->findChild<QLabel*>()->text(), QString::fromUtf8(c.title));
    Close();
    EXPECT_EQ(FileBytes(), before) << c.stored;  // nothing pressed, nothing stored
    EXPECT_EQ(Config()->m_Data.m_Language, c.stored);
  }
}

TEST_F(LanguageTest, LastPressedIsStoredOnClose) {
  ResetSettings([](SystemConfigData& d) { d.m_Language = 4; });
  const std::string before = FileBytes();
  OpenLanguage();
  EXPECT_EQ(m_lang->focusWidget(), m_lang->button(5));
  dvrtest::PressKeys({KEY_RIGHT, KEY_OK});  // POLSKI
  EXPECT_EQ(Marked(), std::vector<int>{6});
  EXPECT_EQ(Config()->m_Data.m_Language, 4);  // not before the menu goes
  EXPECT_EQ(FileBytes(), before);
  // Up to ENGLISH, and the chain wraps from the first button to the last.
  dvrtest::PressKeys({KEY_UP, KEY_UP, KEY_LEFT, KEY_UP, KEY_UP, KEY_OK});
  EXPECT_EQ(Marked(), std::vector<int>{1});
  dvrtest::PressKeys({KEY_UP, KEY_DOWN});
  EXPECT_EQ(m_lang->focusWidget(), m_lang->button(1));
  Close();
  EXPECT_EQ(ChangedOffsets(before, FileBytes()), (std::vector<int>{0}));
  EXPECT_EQ(FileBytes().substr(0, 4), std::string("\0\0\0\0", 4));
  EXPECT_EQ(Config()->m_Data.m_Language, 0);
}

TEST_F(LanguageTest, Pictures) {
  for (int code : {0, 1, 7}) {
    ResetSettings([&](SystemConfigData& d) { d.m_Language = code; });
    OpenLanguage();
    SavePicture(m_lang, "language_menu_" + std::to_string(code));
    Close();
  }
}

}  // namespace
