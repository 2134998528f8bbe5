#pragma once
// The tile menu behind the main menu's SYSTEM tile: nine tiles along fixed
// neighbour links, one settings dialog per tile. After the language, OSD,
// reset and information dialogs close it takes the settings again and
// relabels itself, so a new language shows at once.
#include "config/SystemConfig.h"
#include "ui/base/WindowBase.h"

class CWin10Control;
class QLabel;

class CSystemSettingMenu : public CWindowBase {
  Q_OBJECT
 public:
  static constexpr int kTiles = 9;

  explicit CSystemSettingMenu(QWidget* parent);
  ~CSystemSettingMenu() override;

  void languageChange() override;

  CWin10Control* tile(int n) const { return m_Tiles[n - 1]; }  // 1..9
  QLabel* title() const { return m_Title; }

 public slots:
  void enter_language_menu();
  void enter_osdSetting_menu();
  void enter_diskSetting_menu();
  void enter_defaultSetting_menu();
  void enter_systemInfo_menu();
  void enter_mdSetting_menu();
  void enter_loginSetting_menu();
  void enter_audioSetting_menu();
  void enter_clockSetting_menu();
  void ChildWindowClosed();

 protected:
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void setNeighbours();
  // Opens a dialog made by the slot: delete on close, centred, and with
  // reload set the menu relabels itself when it goes.
  void open(CWindowBase* dialog, bool reload);

  QLabel* m_Title;
  CWin10Control* m_Tiles[kTiles];
  SystemConfigData m_Config;
};
