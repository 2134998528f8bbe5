#pragma once
// The week days of the timed record mode: one box per day, ticked on the days
// that record by the schedule. The days are stored when the dialog goes,
// when a box was toggled.
#include "config/SystemConfig.h"
#include "ui/base/WindowBase.h"

class QCheckBox;
class QLabel;

class CSetWeek : public CWindowBase {
  Q_OBJECT
 public:
  static constexpr int kDays = 7;

  explicit CSetWeek(QWidget* parent);
  ~CSetWeek() override;

  void languageChange() override;

  QLabel* title() const { return m_Title; }
  QCheckBox* box(int day) const { return m_Boxes[day]; }  // 0 Monday .. 6 Sunday
  bool changed() const { return m_Changed != 0; }

 public slots:
  void checkBoxChange(int state);

 private:
  QLabel* m_Title;
  QCheckBox* m_Boxes[kDays];
  SystemConfigData m_Config;
  uint8_t m_Changed = 0;
};
