#pragma once
// The video parameters of the two cameras: frame rate, quality level and
// whether the camera is recorded. Opened from the record settings; writes its
// six fields when it closes, only after a choice. The recorder sees them at
// its next start.
#include "config/SystemConfig.h"
#include "ui/base/WindowBase.h"

class QLabel;
class VT_QComboBox;

class CVideoParameterSetting : public CWindowBase {
  Q_OBJECT
 public:
  enum Column { kFrameRate = 0, kQuality = 1, kRecord = 2 };

  explicit CVideoParameterSetting(QWidget* parent);
  ~CVideoParameterSetting() override;

  void languageChange() override;

  // camera 0 or 1.
  VT_QComboBox* combo(int camera, int column) const { return m_Combo[camera][column]; }
  // 0 "CH", 1 frame rate, 2 quality, 3 record.
  QLabel* header(int column) const { return m_Header[column]; }
  bool changed() const { return m_Changed; }

 public slots:
  void ComboBoxChange(int index);

 private:
  void save();

  QLabel* m_Header[4];
  QLabel* m_RowLabel[2];
  VT_QComboBox* m_Combo[2][3];
  bool m_Changed = false;
  SystemConfigData m_Config;
};
