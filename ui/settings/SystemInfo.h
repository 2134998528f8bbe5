#pragma once
// The INFO dialog: the firmware version and the date the program was built.
// It has no control of its own; ESC closes it.
#include "config/SystemConfig.h"
#include "ui/base/WindowBase.h"

class QLabel;

class CSystemInfo : public CWindowBase {
  Q_OBJECT
 public:
  explicit CSystemInfo(QWidget* parent);
  ~CSystemInfo() override;

  void languageChange() override;

  static QString VersionText();  // "VUDO.2.9.230419_Release"
  static QString BuildDate();    // "Sep 14 2023", "Sep 4 2023"

 private:
  QLabel* m_Title;
  QLabel* m_DateCaption;
  QLabel* m_VersionCaption;
  QLabel* m_DateValue;
  QLabel* m_VersionValue;
  SystemConfigData m_Config;
};
