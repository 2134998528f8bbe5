#pragma once
// The OSD items window behind the OSD tile. For now only its frame and
// title: the check boxes, the plate number and their saving come later. It
// writes no settings; ESC closes it.
#include "config/SystemConfig.h"
#include "ui/base/WindowBase.h"

class QLabel;

class COsdEnable : public CWindowBase {
  Q_OBJECT
 public:
  explicit COsdEnable(QWidget* parent);
  ~COsdEnable() override;

  void languageChange() override;

 private:
  QLabel* m_Title;
  SystemConfigData m_Config;
};
