#pragma once
// The DISK dialog: for the card chosen in its combo box, whether a usable
// card is there and its total and free size; formats that card after a
// question. The format runs in the GUI thread; until its result is shown the
// dialog cannot be left.
#include "config/SystemConfig.h"
#include "ui/base/WindowBase.h"

class QComboBox;
class QLabel;
class QPushButton;
class QTimerEvent;
class StorageManager;

class CStorageSetting : public CWindowBase {
  Q_OBJECT
 public:
  static constexpr int kTickMs = 1000;
  static constexpr int kCountdown = 4;  // the format starts on the third tick

  // storage: the card manager (its singleton when null).
  explicit CStorageSetting(QWidget* parent, StorageManager* storage = nullptr);
  ~CStorageSetting() override;

  void languageChange() override;
  void showCurrentDisk();
  void showDisk(int card);

  int timerId() const { return m_TimerId; }
  int countdown() const { return m_Countdown; }
  QLabel* statusLabel() const { return m_StatusValue; }
  QLabel* freeLabel() const { return m_FreeValue; }
  QLabel* totalLabel() const { return m_TotalValue; }
  QComboBox* comboBox() const { return m_Combo; }
  QPushButton* formatButton() const { return m_FormatButton; }

  // ": 30.4GB" for 30436 MB (decimal gigabytes).
  static QString SizeText(int megabytes);

 public slots:
  void enter_format_menu();
  void ComboBoxChange(int index);

 protected:
  void timerEvent(QTimerEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  enum Status { kUsable, kNoCard, kNoCardChosen, kFormatting, kFormatFailed };
  void setStatus(Status s);
  void showInfo(int card, bool chosen);

  QLabel* m_Title;
  QLabel* m_StatusCaption;
  QLabel* m_FreeCaption;
  QLabel* m_TotalCaption;
  QLabel* m_StatusValue;
  QLabel* m_FreeValue;
  QLabel* m_TotalValue;
  QComboBox* m_Combo;
  QPushButton* m_FormatButton;
  SystemConfigData m_Config;
  int m_Countdown = 0;
  int m_TimerId = 0;
  int m_Card = 1;
  int m_FormatResult = 0;  // of the last format: 0 done, -1 failed
  StorageManager* m_Storage;
};
