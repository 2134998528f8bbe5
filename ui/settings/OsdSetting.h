#pragma once
// The OSD text dialog: an upper-left text, a bottom-left text and a free
// text, kept in the OSD text file. SAVE replaces the file and closes; CANCEL
// and ESC close without writing. A damaged file opens with empty fields and
// stays as it is until the user saves.
#include "config/SystemConfig.h"
#include "ui/base/WindowBase.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTextEdit;

class COsdSetting : public CWindowBase {
  Q_OBJECT
 public:
  explicit COsdSetting(QWidget* parent);
  ~COsdSetting() override;

  void languageChange() override;

  QLineEdit* upperLeftEdit() const { return m_UpperLeftEdit; }
  QTextEdit* textInput() const { return m_TextInput; }
  QLineEdit* bottomLeftEdit() const { return m_BottomLeftEdit; }
  QPushButton* saveButton() const { return m_SaveButton; }
  QPushButton* cancelButton() const { return m_CancelButton; }

 public slots:
  void btn_save();
  void btn_cancel();

 protected:
  void keyPressEvent(QKeyEvent* e) override;

 private slots:
  // Cuts the free text to what the file can hold.
  void boundTextInput();

 private:
  QLabel* m_TitleLabel;
  QLabel* m_UpperLeftLabel;
  QLineEdit* m_UpperLeftEdit;
  QTextEdit* m_TextInput;
  QLabel* m_BottomLeftLabel;
  QLineEdit* m_BottomLeftEdit;
  QPushButton* m_SaveButton;
  QPushButton* m_CancelButton;
  SystemConfigData m_Config;
  bool m_Bounding = false;
};
