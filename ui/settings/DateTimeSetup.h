#pragma once
// The date and time dialog: today's date in three small date edits (year,
// month, day, one date between them), the time in a time edit and the date
// order of the on-screen clock in a combo box. SAVE stores the order and,
// when the date or the time was edited, sets the system clock and the RTC.
// The edits do not run on: the clock is set to what they show plus the time
// that has passed since the time was shown or last edited.
#include <QDate>
#include <cstdint>

#include "config/SystemConfig.h"
#include "ui/base/WindowBase.h"

class QComboBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QTimeEdit;

class CDateTimeSetup : public CWindowBase {
  Q_OBJECT
 public:
  explicit CDateTimeSetup(QWidget* parent);
  ~CDateTimeSetup() override;

  void languageChange() override;

  // The dates both clocks can hold, RTC chips' century included.
  static QDate EarliestDate();
  static QDate LatestDate();

  QLabel* title() const { return m_Title; }
  QLabel* dateLabel() const { return m_DateLabel; }
  QLabel* timeLabel() const { return m_TimeLabel; }
  QLabel* errorLabel() const { return m_ErrorLabel; }
  QDateEdit* yearEdit() const { return m_Year; }
  QDateEdit* monthEdit() const { return m_Month; }
  QDateEdit* dayEdit() const { return m_Day; }
  QTimeEdit* timeEdit() const { return m_Time; }
  QComboBox* comboBox() const { return m_Combo; }
  QPushButton* saveButton() const { return m_SaveButton; }
  bool changed() const { return m_Changed != 0; }

 public slots:
  void dateEdit_Change(const QDate& date);
  void timeEdit_Change(const QTime& time);
  void ComboBoxChange(int index);
  void on_pushButton_Save();

 private:
  QLabel* m_Title;
  QLabel* m_DateLabel;
  QLabel* m_TimeLabel;
  QDateEdit* m_Year;
  QDateEdit* m_Month;
  QDateEdit* m_Day;
  QTimeEdit* m_Time;
  QComboBox* m_Combo;
  QPushButton* m_SaveButton;
  QLabel* m_ErrorLabel;
  SystemConfigData m_Config;
  uint8_t m_Changed = 0;
  // The date or the time was edited: only then are the clocks set.
  bool m_ClockEdited = false;
  // Monotonic time at which the time edit's value was current.
  int64_t m_ShownAtMs = 0;
};
