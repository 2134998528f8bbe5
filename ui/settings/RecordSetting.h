#pragma once
// The record settings: clip lengths (continuous and motion), codec, photo
// quality, overwrite, record mode and the shutdown delay, typed on the full
// on-screen keyboard. Writes its seven fields when it closes; opens the video
// parameters of the two cameras.
#include <QString>

#include "config/SystemConfig.h"
#include "ui/base/WindowBase.h"

class CKeyLineedit;
class KwoComboBox;
class KwoPushButton;
class QLabel;

class CRecordSetting : public CWindowBase {
  Q_OBJECT
 public:
  // The combo boxes in the order of their rows.
  enum Row { kClipTime = 0, kClipTimeMd, kCompress, kPhotoQuality, kOverwrite, kRecordMode, kCombos };
  static constexpr int kMaxDelay = 9999;
  // Where the delay's keyboard opens, in the interface's own coordinates.
  static constexpr int kKeyboardX = 250;
  static constexpr int kKeyboardY = 260;

  explicit CRecordSetting(QWidget* parent);
  ~CRecordSetting() override;

  void languageChange() override;

  // The delay as stored: the leading digits of the text, 0 when there are
  // none, at most kMaxDelay.
  static int32_t ParseDelay(const QString& text);

  KwoComboBox* combo(int row) const { return m_Combo[row]; }
  KwoPushButton* videoButton() const { return m_VideoButton; }
  CKeyLineedit* delayEdit() const { return m_DelayEdit; }
  QLabel* title() const { return m_Title; }
  QLabel* rowLabel(int row) const { return m_RowLabel[row]; }

 public slots:
  void ComboBox1Change(int index);
  void ComboBox2Change(int index);
  void ComboBox3Change(int index);
  void ComboBox4Change(int index);
  void ComboBox5Change(int index);
  void ComboBox6Change(int index);
  void enter_video_Setting();
  void ClineEditChange(QString text);

 protected:
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void save();

  QLabel* m_Title;
  QLabel* m_RowLabel[8];
  KwoComboBox* m_Combo[kCombos];
  KwoPushButton* m_VideoButton;
  CKeyLineedit* m_DelayEdit;
  bool m_Changed = false;
  SystemConfigData m_Config;
};
