#pragma once
// The login asked before the main menu or the playback list when the login
// is switched on: a masked field of four characters typed on the keyboard.
#include <cstdint>

#include "config/SystemConfig.h"
#include "ui/base/WindowBase.h"

class CKeyLineedit;
class QLabel;
class QPushButton;

class CLogin : public CWindowBase {
  Q_OBJECT
 public:
  explicit CLogin(QWidget* parent);
  ~CLogin() override;

  void languageChange() override;

  QLabel* titleLabel() const { return m_TitleLabel; }
  QLabel* passwordLabel() const { return m_PasswordLabel; }
  QLabel* errorLabel() const { return m_ErrorLabel; }
  CKeyLineedit* passwordEdit() const { return m_PasswordEdit; }
  QPushButton* loginButton() const { return m_LoginButton; }
  QPushButton* cancelButton() const { return m_CancelButton; }

  // Consecutive wrong entries hold back the next try for a while that grows
  // with their number (keys can be scripted on the serial port).
  static int64_t RetryDelayMs(int failures);
  static void ForgetFailures();

 private slots:
  void on_pushButton_Yes();
  void on_pushButton_No();

 private:
  QLabel* m_TitleLabel;
  QLabel* m_PasswordLabel;
  QLabel* m_ErrorLabel;
  CKeyLineedit* m_PasswordEdit;
  QPushButton* m_LoginButton;
  QPushButton* m_CancelButton;
  SystemConfigData m_Config;
};
