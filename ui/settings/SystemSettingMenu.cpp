/*
 * A menu of nine picture tiles, built from tables: one gives each tile its place, colour and slot,
 * another the tile each arrow key leads to. A click runs the slot, which makes a dialog and passes
 * it to open(). The menu labels itself from its own copy of the settings, so a dialog that can
 * change the language has to be followed by ChildWindowClosed(), which renews the copy.
 */
#include "ui/settings/SystemSettingMenu.h"

#include <QKeyEvent>
#include <QIcon>
#include <QLabel>

#include "common/keycodes.h"
#include "common/log.h"
#include "platform/paths.h"
#include "ui/base/CustomWidgets.h"
#include "ui/settings/DateTimeSetup.h"
#include "ui/settings/LanguageMenu.h"
#include "ui/settings/LoginSetting.h"
#include "ui/settings/MdSetting.h"
#include "ui/settings/OsdEnable.h"
#include "ui/settings/Reset.h"
#include "ui/settings/SettingsCommon.h"
#include "ui/settings/StorageSetting.h"
#include "ui/settings/SystemInfo.h"
#include "ui/settings/TimedRecordSet.h"

namespace {
using settings::kColumns;

// slot is a member pointer, so one loop in the constructor can connect every tile to its own
// method.
struct Tile {
  const char* picture;
  int x, y, size;
  const char* style;
  void (CSystemSettingMenu::*slot)();
};
// The row index is the tile number minus one and is shared by kNeighbours, the captions and
// tile(). Four small tiles fill the place of one large one: 510 + 95 + 10 = 615 for the second
// column, 300 + 95 + 10 = 405 for the second row.
const Tile kTileTable[CSystemSettingMenu::kTiles] = {
    {"/kwo/app/res/7.png", 90, 90, 200, "background-color: rgba(0, 162, 223, 255);outline: none;",
     &CSystemSettingMenu::enter_language_menu},
    {"/kwo/app/res/9.png", 300, 90, 200, "background-color: rgba(240, 133, 25, 255);outline: none;",
     &CSystemSettingMenu::enter_osdSetting_menu},
    {"/kwo/app/res/11.png", 510, 90, 200, "background-color: rgba(0, 155, 76, 255);outline: none;",
     &CSystemSettingMenu::enter_diskSetting_menu},
    {"/kwo/app/res/12.png", 90, 300, 200, "background-color: rgba(176, 75, 135, 255);outline: none;",
     &CSystemSettingMenu::enter_defaultSetting_menu},
    {"/kwo/app/res/8.png", 300, 300, 200, "background-color: rgba(0, 162, 223, 255);outline: none;",
     &CSystemSettingMenu::enter_systemInfo_menu},
    {"/kwo/app/res/17.png", 510, 300, 95, "background-color: rgba(176, 75, 135, 255);outline: none;",
     &CSystemSettingMenu::enter_mdSetting_menu},
    {"/kwo/app/res/18.png", 615, 300, 95, "background-color: rgba(250, 0, 130,255);outline: none;",
     &CSystemSettingMenu::enter_loginSetting_menu},
    {"/kwo/app/res/16.png", 510, 405, 95, "background-color: rgba(240, 133, 25, 255);outline: none;",
     &CSystemSettingMenu::enter_audioSetting_menu},
    {"/kwo/app/res/10.png", 615, 405, 95, "background-color: rgba(0, 155, 76, 255);outline: none;",
     &CSystemSettingMenu::enter_clockSetting_menu},
};

// UP, DOWN, LEFT, RIGHT of each tile (tile numbers).
const int kNeighbours[CSystemSettingMenu::kTiles][4] = {
    {4, 4, 9, 2}, {5, 5, 1, 3}, {9, 6, 2, 1}, {1, 1, 9, 5}, {2, 2, 4, 6},
    {3, 8, 5, 7}, {3, 9, 6, 4}, {6, 3, 5, 9}, {7, 1, 8, 4},
};

// Only the five large tiles carry a caption; the small ones show their picture alone.
struct Texts {
  const char* title[kColumns];
  const char* caption[5][kColumns];  // tiles 1 to 5
};
// English, Chinese, French, Spanish, German, Polish, Japanese.
const Texts kTexts = {
    {"SYSTEM SETTING", "系统设置", "PARAMÈTRES", "CONFIGURAR", "SYSTEMEINSTELLUNG", "USTAWIENIA SYSTEMU",
     "システム設定"},
    {
        {"LANGUAGE", "语言设置", "LANGUE", "IDIOMA", "SPRACHE", "JĘZYK", "言語設定"},
        {"OSD", "OSD设置", "OSD", "OSD", "OSD", "OSD", "OSD設定"},
        {"DISK", "存储设置", "STOCKAGE", "DISCO", "SCHEIBE", "DYSK", "記録媒体設定"},
        {"RESET", "恢复出厂设置", "RESTORE", "REINICIAR", "ZURÜCKSETZEN", "RESET", "初期化"},
        {"INFO", "关于", "INFO", "INFO", "DIE INFO", "INFO", "情報"},
    },
};
}  // namespace

CSystemSettingMenu::CSystemSettingMenu(QWidget* parent) : CWindowBase(parent, false) {
  setWindowFlags(Qt::SplashScreen);
  setStyleSheet(settings::kMenuStyle);
  m_Title = new QLabel(this);
  m_Title->setGeometry(90, 50, 710, 30);
  m_Title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  m_Title->setStyleSheet("color: rgb(255, 150, 40);");
  for (int i = 0; i < kTiles; ++i) {
    const Tile& t = kTileTable[i];
    auto* tile = new CWin10Control(this);
    tile->setGeometry(t.x, t.y, t.size, t.size);
    tile->m_BaseStyle = t.style;
    tile->setStyleSheet(tile->m_BaseStyle);
    tile->setIconSize(QSize(40, 40));
    tile->setIcon(QIcon(QString::fromStdString(plat::Path(t.picture))));
    connect(tile, &QPushButton::clicked, this, t.slot);
    m_Tiles[i] = tile;
  }
  // languageChange() reads this copy and writes to the tiles, so both must exist by then.
  m_Config = CSystemConfig::GetInstance()->Copy();
  languageChange();
  setFixedSize(800, 600);
  setNeighbours();
}

CSystemSettingMenu::~CSystemSettingMenu() = default;

// Runs after all tiles are made, since a link may lead to a later one. The table holds tile
// numbers, hence the - 1: the row of tile 9, {7, 1, 8, 4}, links it up to tile 7, down to 1, left
// to 8 and right to 4. Links need not lead back: LEFT from tile 1 goes to 9, but RIGHT from 9 goes
// to 4.
void CSystemSettingMenu::setNeighbours() {
  for (int i = 0; i < kTiles; ++i) {
    m_Tiles[i]->m_Up = m_Tiles[kNeighbours[i][0] - 1];
    m_Tiles[i]->m_Down = m_Tiles[kNeighbours[i][1] - 1];
    m_Tiles[i]->m_Left = m_Tiles[kNeighbours[i][2] - 1];
    m_Tiles[i]->m_Right = m_Tiles[kNeighbours[i][3] - 1];
  }
}

void CSystemSettingMenu::languageChange() {
  const int lang = m_Config.m_Language;
  m_Title->setText(settings::Text(kTexts.title, lang));
  for (int i = 0; i < 5; ++i) {
    m_Tiles[i]->setCaption(settings::Text(kTexts.caption[i], lang));
    // Long captions ("記録媒体設定") need more than a label's first size.
    m_Tiles[i]->m_CaptionLabel->adjustSize();
  }
}

// m_Config is a snapshot; without taking it again languageChange() would repeat the old language.
void CSystemSettingMenu::ChildWindowClosed() {
  m_Config = CSystemConfig::GetInstance()->Copy();
  languageChange();
  setFixedSize(800, 600);
}

void CSystemSettingMenu::keyPressEvent(QKeyEvent* e) {
  switch (e->key()) {
    case KEY_UP:
    case KEY_DOWN:
    case KEY_LEFT:
    case KEY_RIGHT: {
      auto* tile = dynamic_cast<CWin10Control*>(focusWidget());
      // The focus is nowhere or on something other than a tile: the key is used up without a move.
      if (!tile) return;
      CWin10Control* next = e->key() == KEY_UP     ? tile->m_Up
                            : e->key() == KEY_DOWN ? tile->m_Down
                            : e->key() == KEY_LEFT ? tile->m_Left
                                                   : tile->m_Right;
      if (next) next->setFocus(Qt::OtherFocusReason);
      return;
    }
    case KEY_ESC:
      close();
      return;
    default:
      CWindowBase::keyPressEvent(e);
  }
}

// Closing deletes the dialog, and this deletion is what starts the reload; without the attribute a
// closed dialog would stay in memory and the menu would keep its old labels.
void CSystemSettingMenu::open(CWindowBase* dialog, bool reload) {
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  if (reload) whenDestroyed(dialog, [this] { ChildWindowClosed(); });
  dialog->showInCenter();
}

void CSystemSettingMenu::enter_language_menu() { open(new CLanguageMenu(this), true); }
// The OSD dialog has no parent.
void CSystemSettingMenu::enter_osdSetting_menu() { open(new COsdEnable(nullptr), true); }
// This dialog reads the settings but does not change them, so the menu has nothing to reload.
void CSystemSettingMenu::enter_diskSetting_menu() { open(new CStorageSetting(this), false); }
// After a failed restart the menu is still there, while the factory settings may have brought
// another language.
void CSystemSettingMenu::enter_defaultSetting_menu() { open(new CReset(this), true); }
void CSystemSettingMenu::enter_systemInfo_menu() { open(new CSystemInfo(this), true); }
void CSystemSettingMenu::enter_loginSetting_menu() { open(new CLoginSetting(this), false); }
void CSystemSettingMenu::enter_mdSetting_menu() { open(new CMdSetting(this), false); }
// Tile 8 is the timed recording, whatever its slot's name says.
void CSystemSettingMenu::enter_audioSetting_menu() { open(new CTimedRecordSet(this), false); }
void CSystemSettingMenu::enter_clockSetting_menu() { open(new CDateTimeSetup(this), false); }
