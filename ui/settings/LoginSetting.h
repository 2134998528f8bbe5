#pragma once
// The login settings: the login on or off and its password, typed twice on
// the full on-screen keyboard. SAVE stores both when the fields agree (and
// the login is not switched on with an empty password); CANCEL and ESC leave
// without storing.
#include "config/SystemConfig.h"
#include "ui/base/WindowBase.h"

class CKeyLineedit;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;

class CLoginSetting : public CWindowBase {
  Q_OBJECT
 public:
  static constexpr int kMaxPasswordLength = 4;

  explicit CLoginSetting(QWidget* parent);
  ~CLoginSetting() override;

  void languageChange() override;

  QLabel* errorLabel() const { return m_ErrorLabel; }
  QRadioButton* yesButton() const { return m_YesRadio; }
  QRadioButton* noButton() const { return m_NoRadio; }
  CKeyLineedit* passwordEdit() const { return m_PasswordEdit; }
  CKeyLineedit* verifyEdit() const { return m_VerifyEdit; }
  QPushButton* saveButton() const { return m_SaveButton; }
  QPushButton* cancelButton() const { return m_CancelButton; }

 public slots:
  void save();
  void cancel();

 protected:
  void keyPressEvent(QKeyEvent* e) override;

 private:
  QLabel* m_TitleLabel;
  QLabel* m_ErrorLabel;
  QLabel* m_EnableLabel;
  QLabel* m_PasswordLabel;
  QLabel* m_VerifyLabel;
  QLabel* m_YesLabel;
  QLabel* m_NoLabel;
  QGroupBox* m_Group;
  QRadioButton* m_YesRadio;
  QRadioButton* m_NoRadio;
  QPushButton* m_SaveButton;
  QPushButton* m_CancelButton;
  CKeyLineedit* m_PasswordEdit;
  CKeyLineedit* m_VerifyEdit;
  QString m_ErrorText;
  SystemConfigData m_Config;
};
