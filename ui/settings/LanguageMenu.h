#pragma once
// The language menu: seven tiles, each named in its own language, with a
// check mark on the chosen one. The choice is stored when the menu goes.
#include "config/SystemConfig.h"
#include "ui/base/WindowBase.h"

class CWin10Control;
class QLabel;

class CLanguageMenu : public CWindowBase {
  Q_OBJECT
 public:
  static constexpr int kButtons = 7;

  explicit CLanguageMenu(QWidget* parent);
  // Stores the language when one was pressed (before destroyed() is sent).
  ~CLanguageMenu() override;

  void languageChange() override;

  CWin10Control* button(int n) const { return m_Buttons[n - 1]; }  // 1..7
  int chosenLanguage() const { return m_Config.m_Language; }

 public slots:
  void enter_language1();
  void enter_language2();
  void enter_language3();
  void enter_language4();
  void enter_language5();
  void enter_language6();
  void enter_language7();

 private:
  void choose(int n);

  QLabel* m_Title;
  CWin10Control* m_Buttons[kButtons];
  SystemConfigData m_Config;
  bool m_Changed = false;
};
