#pragma once
// The motion detection settings: the sensitivity list and the two buttons
// that open the mask editor of camera 1 or camera 2. The sensitivity is
// stored when the dialog goes, and only when an entry of the list was picked.
#include <cstdint>

#include "config/SystemConfig.h"
#include "ui/base/WindowBase.h"

class QComboBox;
class QLabel;
class QPushButton;

class CMdSetting : public CWindowBase {
  Q_OBJECT
 public:
  explicit CMdSetting(QWidget* parent);
  ~CMdSetting() override;

  void languageChange() override;

  QLabel* titleLabel() const { return m_TitleLabel; }
  QLabel* sensitivityLabel() const { return m_SensitivityLabel; }
  QComboBox* sensitivityCombo() const { return m_SensitivityCombo; }
  QLabel* maskLabel() const { return m_MaskLabel; }
  QPushButton* channel1Button() const { return m_Ch1Button; }
  QPushButton* channel2Button() const { return m_Ch2Button; }

 public slots:
  void ComboBoxChange(int index);
  void enter_MaskCh1_menu();
  void enter_MaskCh2_menu();

 protected:
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void openMask(int channel);

  QLabel* m_TitleLabel;
  QLabel* m_SensitivityLabel;
  QComboBox* m_SensitivityCombo;
  QLabel* m_MaskLabel;
  QPushButton* m_Ch1Button;
  QPushButton* m_Ch2Button;
  SystemConfigData m_Config;
  uint8_t m_Changed = 0;
};
