/*
 * Shows an 800x600 menu of five tiles, moves the focus between them with the arrow keys and opens
 * a child window when a tile is clicked. One tile index, 0 to 4, runs through the geometry table,
 * the captions, the slots and the neighbour links, so these must keep the same order. The
 * constructor makes the tiles first, then captions and links them. The configuration copy is
 * renewed on each show and when the system settings window is gone, which brings a new language to
 * the captions. MppModuleManager's m_MenuOpen is set at construction and cleared on ESC and in the
 * destructor.
 */
#include "ui/menu/MainMenu.h"

#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>

#include "common/keycodes.h"
#include "common/log.h"
#include "mpp/mpp_Manager.h"
#include "platform/paths.h"
#include "ui/base/CustomWidgets.h"
#include "ui/playback/PlaybackList.h"
#include "ui/settings/ImageSetting.h"
#include "ui/settings/RecordSetting.h"
#include "ui/settings/SystemSettingMenu.h"

namespace {
enum { kVideo = 0, kPhoto = 1, kSystem = 2, kImage = 3, kRecord = 4 };

struct Tile {
  const char* picture;
  int iconW, iconH;
  int x, y, w, h;
  const char* style;
};

// Small tiles are 200 square with gaps of 10, and the wide one covers two of them and their gap:
// 200 + 10 + 200 = 410. The columns start at 90, 300 and 510, the rows at 90 and 300, and the
// right edge at 710 leaves the same 90 as on the left.
const Tile kTiles[5] = {
    {"1.png", 410, 200, 90, 90, 410, 200,
     "background-color: rgba(0, 162, 223, 255);outline: none;color: rgba(255, 255, 255);"},
    {"2.png", 40, 40, 510, 90, 200, 200,
     "background-color: rgba(240, 133, 25, 255);outline: none;color: rgba(255, 255, 255);"},
    {"5.png", 40, 40, 90, 300, 200, 200,
     "background-color: rgba(176, 75, 135, 255);outline: none;color: rgba(255, 255, 255);"},
    {"4.png", 40, 40, 300, 300, 200, 200,
     "background-color: rgba(0, 155, 76, 255);outline: none;color: rgba(255, 255, 255);"},
    {"6.png", 100, 100, 510, 300, 200, 200,
     "background-color: rgba(250, 0, 130, 255);outline: none;color: rgba(255, 255, 255);"},
};

// Title, then the five captions in tile order.
const char* const* TextsFor(int language) {
  static const char* const english[6] = {"MAIN MENU", "VIDEO", "PHOTO", "SYSTEM", "IMAGE", "RECORD"};
  static const char* const table[8][6] = {
      {},
      {"主菜单", "视频回放", "照片回放", "系统设置", "图像设置", "录像设置"},
      {"MENUE PRINCIPALE", "VIDÉO", "PHOTO", "PARAMÈTRES", "IMAGE", "RÉGLAGE VIDÉO"},
      {"MENÚ PRINCIPAL", "VIDEO", "FOTO", "SISTEMA", "IMAGEN", "REGISTRO"},
      {"HAUPTMENÜ", "VIDEO", "FOTO", "SYSTEM", "BILD", "EINRICHTEN"},
      {"GŁÓWNE MENU", "VIDEO", "ZDJĘCIA", "SYSTEM", "OBRAZU", "REKORD"},
      {},
      {"メインメニュー", "動画再生", "静止画再生", "システム設定", "映像設定", "録画設定"},
  };
  // Rows 0 and 6 are empty, so their first pointer is null and the English texts are used, as for
  // a number outside 1 to 7. The range test must come first, because it guards the index.
  if (language >= 1 && language <= 7 && table[language][0]) return table[language];
  return english;
}
}  // namespace

CMainMenu::CMainMenu(QWidget* parent) : CWindowBase(parent, false) {
  setWindowFlags(Qt::SplashScreen);
  setStyleSheet("background-color: rgba(47,49,139,255);color: rgb(255, 255, 255);");
  m_TitleLabel = new QLabel(this);
  m_TitleLabel->setGeometry(90, 50, 710, 30);
  m_TitleLabel->setAlignment(Qt::AlignLeft);
  m_TitleLabel->setStyleSheet("color: rgb(255, 150, 40);");

  // Created in table order: VIDEO is first in the focus chain.
  using Slot = void (CMainMenu::*)();
  // Slot i belongs to tile i of kTiles; changing the order of one table alone would open the wrong
  // window.
  static const Slot kSlots[5] = {&CMainMenu::enter_videoPlayback_menu, &CMainMenu::enter_imagePlayback_menu,
                                 &CMainMenu::enter_systemSetup_menu, &CMainMenu::enter_imageSetup_menu,
                                 &CMainMenu::enter_recordSetup_menu};
  for (int i = 0; i < 5; ++i) {
    const Tile& t = kTiles[i];
    auto* tile = new CWin10Control(this);
    tile->setGeometry(t.x, t.y, t.w, t.h);
    tile->m_BaseStyle = t.style;
    tile->setStyleSheet(tile->m_BaseStyle);
    tile->setIconSize(QSize(t.iconW, t.iconH));
    tile->setIcon(QIcon(QPixmap(QString::fromStdString(plat::Path(std::string("/kwo/app/res/") + t.picture)))));
    connect(tile, &QPushButton::clicked, this, kSlots[i]);
    m_Tiles[i] = tile;
  }
  // languageChange() reads the language from this copy and writes to the title and all five tiles,
  // so it can run only after the copy is taken and the loop has filled m_Tiles.
  m_Config = CSystemConfig::GetInstance()->Copy();
  setFixedSize(800, 600);
  languageChange();
  SetNeighbours();
  MppModuleManager::GetInstance()->m_MenuOpen = 1;
}

CMainMenu::~CMainMenu() {
  // Whatever closed the menu, the live view must be able to start again.
  MppModuleManager::GetInstance()->m_MenuOpen = 0;
}

void CMainMenu::languageChange() {
  const char* const* t = TextsFor(m_Config.m_Language);
  m_TitleLabel->setText(QString::fromUtf8(t[0]));
  // Text 0 is the title, so tile i takes text i + 1: RECORD, tile 4, gets text 5.
  for (int i = 0; i < 5; ++i) m_Tiles[i]->setCaption(QString::fromUtf8(t[i + 1]));
}

void CMainMenu::SetNeighbours() {
  CWin10Control* const* t = m_Tiles;
  struct Links {
    int up, down, left, right;
  };
  // RECORD's DOWN is VIDEO and VIDEO's LEFT is RECORD: the wide tile spans
  // both columns above them.
  static const Links kLinks[5] = {
      {kSystem, kSystem, kRecord, kPhoto},  // VIDEO
      {kRecord, kRecord, kVideo, kVideo},   // PHOTO
      {kVideo, kVideo, kRecord, kImage},    // SYSTEM
      {kVideo, kVideo, kSystem, kRecord},   // IMAGE
      {kPhoto, kVideo, kImage, kSystem},    // RECORD
  };
  // Every link names a tile, so none of the four pointers stays null and the focus has no dead
  // end. PHOTO, for example, goes to VIDEO on both LEFT and RIGHT.
  for (int i = 0; i < 5; ++i) {
    m_Tiles[i]->m_Up = t[kLinks[i].up];
    m_Tiles[i]->m_Down = t[kLinks[i].down];
    m_Tiles[i]->m_Left = t[kLinks[i].left];
    m_Tiles[i]->m_Right = t[kLinks[i].right];
  }
}

void CMainMenu::reload() {
  m_Config = CSystemConfig::GetInstance()->Copy();
  setFixedSize(800, 600);
  languageChange();
}

void CMainMenu::showEvent(QShowEvent* e) {
  // Runs before the base class handles the event, so the captions are already in the current
  // language when the menu appears.
  reload();
  CWindowBase::showEvent(e);
}

void CMainMenu::ChildWindowClosed() { reload(); }

void CMainMenu::keyPressEvent(QKeyEvent* e) {
  const int key = e->key();
  switch (key) {
    case KEY_UP:
    case KEY_DOWN:
    case KEY_LEFT:
    case KEY_RIGHT: {
      // The cast gives null when nothing has the focus or when the focused widget is no tile; the
      // arrow key is then dropped.
      auto* focus = dynamic_cast<CWin10Control*>(focusWidget());
      if (!focus) return;
      CWin10Control* next = key == KEY_UP     ? focus->m_Up
                            : key == KEY_DOWN ? focus->m_Down
                            : key == KEY_LEFT ? focus->m_Left
                                              : focus->m_Right;
      if (next) next->setFocus(Qt::OtherFocusReason);
      return;
    }
    case KEY_ESC:
      // Cleared here and not left to the destructor alone, since close() by itself does not
      // promise that the object is destroyed at once.
      MppModuleManager::GetInstance()->m_MenuOpen = 0;
      close();
      return;
    default:
      CWindowBase::keyPressEvent(e);
      return;
  }
}

void CMainMenu::enter_videoPlayback_menu() {
  // The last argument tells the list that it was not opened from the live view, so it leaves
  // m_MenuOpen alone: this menu is still there beneath it and keeps the flag set.
  auto* list = new CPlaybackList(this, CPlaybackList::kVideo, false);
  list->setAttribute(Qt::WA_DeleteOnClose);
  list->showInCenter();
}

void CMainMenu::enter_imagePlayback_menu() {
  auto* list = new CPlaybackList(this, CPlaybackList::kPhoto, false);
  list->setAttribute(Qt::WA_DeleteOnClose);
  list->showInCenter();
}

// The settings windows of these tiles come later; until then the menu stays.
void CMainMenu::enter_systemSetup_menu() {
  auto* menu = new CSystemSettingMenu(this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  // A language chosen there shows here as soon as it closes.
  whenDestroyed(menu, [this] { ChildWindowClosed(); });
  menu->showInCenter();
}

// Over the live picture: the menu hides while the dialog is open, and the
// dialog shows it again when it is left.
void CMainMenu::enter_imageSetup_menu() {
  auto* image = new CImageSetting(this);
  image->setAttribute(Qt::WA_DeleteOnClose);
  image->showInCenter();
  // When the menu is shown again, showEvent() reloads the configuration, so this window needs no
  // whenDestroyed hook like the system settings have.
  hideParentWindows(this);
}

void CMainMenu::enter_recordSetup_menu() {
  auto* record = new CRecordSetting(this);
  record->setAttribute(Qt::WA_DeleteOnClose);
  record->showInCenter();
}
