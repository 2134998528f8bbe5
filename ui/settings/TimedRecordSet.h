#pragma once
// The timed-recording dialog: the three daily recording windows of the timed
// record mode, each a start and an end time edit. A start set after its end
// pulls the end along, an end set before its start pulls the start along, so
// no window runs over midnight. SAVE stores the six times when one changed;
// CANCEL and ESC leave without storing. WEEK SETUP opens the week days.
#include <QTime>

#include "config/SystemConfig.h"
#include "ui/base/WindowBase.h"

class QLabel;
class QPushButton;
class QTimeEdit;

class CTimedRecordSet : public CWindowBase {
  Q_OBJECT
 public:
  static constexpr int kWindows = 3;

  explicit CTimedRecordSet(QWidget* parent);
  ~CTimedRecordSet() override;

  void languageChange() override;

  QLabel* title() const { return m_Title; }
  QPushButton* weekButton() const { return m_WeekButton; }
  QTimeEdit* startEdit(int k) const { return m_Start[k]; }  // window k = 0..2
  QTimeEdit* endEdit(int k) const { return m_End[k]; }
  QLabel* startLabel(int k) const { return m_StartLabel[k]; }
  QLabel* endLabel(int k) const { return m_EndLabel[k]; }
  QPushButton* saveButton() const { return m_SaveButton; }
  QPushButton* cancelButton() const { return m_CancelButton; }
  QPushButton* resetButton() const { return m_ResetButton; }
  bool changed() const { return m_Changed != 0; }

 public slots:
  void timeEdit1_Change(const QTime& t);
  void timeEdit2_Change(const QTime& t);
  void timeEdit3_Change(const QTime& t);
  void timeEdit4_Change(const QTime& t);
  void timeEdit5_Change(const QTime& t);
  void timeEdit6_Change(const QTime& t);
  void on_pushButton1();  // SAVE
  void on_pushButton2();  // CANCEL
  void on_pushButton3();  // RESET
  void on_pushButton_week();

 protected:
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void startChanged(int k, const QTime& t);
  void endChanged(int k, const QTime& t);

  QLabel* m_Title;
  QPushButton* m_WeekButton;
  QLabel* m_StartLabel[kWindows];
  QTimeEdit* m_Start[kWindows];
  QLabel* m_EndLabel[kWindows];
  QTimeEdit* m_End[kWindows];
  QPushButton* m_SaveButton;
  QPushButton* m_CancelButton;
  QPushButton* m_ResetButton;
  QTime m_InitialTimes[2 * kWindows];  // start 1, end 1, start 2, ...
  SystemConfigData m_Config;
  uint8_t m_Changed = 0;
};
