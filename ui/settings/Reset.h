#pragma once
// The RESET dialog: YES writes the factory settings and restarts the
// system; NO and ESC close it. A reset that could not write the settings
// file, or a restart that did not happen, is told in the question label and
// the dialog can be closed again; YES is never taken twice.
#include "config/SystemConfig.h"
#include "ui/base/WindowBase.h"

class QLabel;
class QPushButton;

class CReset : public CWindowBase {
  Q_OBJECT
 public:
  static constexpr int kRestartWaitS = 10;

  explicit CReset(QWidget* parent);
  ~CReset() override;

  void languageChange() override;

 public slots:
  void on_pushButton_Yes();
  void on_pushButton_No();

 protected:
  void keyPressEvent(QKeyEvent* e) override;

 private:
  bool mayClose() const { return !m_Resetting || m_Failed; }
  void say(const QString& text);

  QLabel* m_Title;
  QLabel* m_Question;
  QPushButton* m_No;
  QPushButton* m_Yes;
  bool m_Resetting = false;  // YES was taken
  bool m_Failed = false;     // the reset or the restart failed: the dialog may close again
  SystemConfigData m_Config;
};
