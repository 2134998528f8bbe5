#pragma once
// The first menu: five tiles for the recordings, the photos, the system
// settings, the image settings and the record settings. While it exists the
// live view keeps its live picture and recording stopped.
#include "config/SystemConfig.h"
#include "ui/base/WindowBase.h"

class QLabel;
class CWin10Control;

class CMainMenu : public CWindowBase {
  Q_OBJECT
 public:
  explicit CMainMenu(QWidget* parent);
  ~CMainMenu() override;

  void languageChange() override;
  void SetNeighbours();

  CWin10Control* tile(int i) const { return i >= 0 && i < 5 ? m_Tiles[i] : nullptr; }
  QLabel* title() const { return m_TitleLabel; }

 public slots:
  void ChildWindowClosed();
  void enter_videoPlayback_menu();
  void enter_imagePlayback_menu();
  void enter_systemSetup_menu();
  void enter_imageSetup_menu();
  void enter_recordSetup_menu();

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void showEvent(QShowEvent* e) override;

 private:
  void reload();

  QLabel* m_TitleLabel;
  // VIDEO, PHOTO, SYSTEM, IMAGE, RECORD.
  CWin10Control* m_Tiles[5];
  SystemConfigData m_Config{};
};
