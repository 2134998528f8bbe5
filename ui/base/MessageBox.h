#pragma once
// The yes/no question: a warning picture, the question and OK / CANCEL.
// exec() gives 1 for OK and 0 for CANCEL or ESC; CANCEL has the focus first.
#include "config/SystemConfig.h"
#include "ui/base/WindowBase.h"

class QLabel;
class QPushButton;

class KwoMessageBox : public CWindowBase {
 public:
  enum Kind { kFormatCard = 0, kDeleteFile = 1 };

  KwoMessageBox(int kind, QWidget* parent);
  ~KwoMessageBox() override;

  void languageChange() override;

  QPushButton* okButton() const { return m_OkButton; }
  QPushButton* cancelButton() const { return m_CancelButton; }
  QLabel* textLabel() const { return m_TextLabel; }
  QLabel* pictureLabel() const { return m_PictureLabel; }

 private:
  QPushButton* m_OkButton;
  QPushButton* m_CancelButton;
  QLabel* m_TextLabel;
  QLabel* m_PictureLabel;
  SystemConfigData m_Config;
  int m_Kind;
};
