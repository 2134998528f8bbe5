#pragma once
// The image settings over the live picture: output standard and resolution
// (both need a restart), brightness, chroma and contrast of both cameras
// (applied at once), mirror, flip and noise reduction (at the next start of
// the live picture). The dialog runs the live preview while it exists.
#include "common/observer.h"
#include "config/SystemConfig.h"
#include "ui/base/WindowBase.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QSlider;

using ImageSettingSubject = ISubject_d<DVR_NAME("CImageSetting")>;

class CImageSetting : public CWindowBase, public ImageSettingSubject {
  Q_OBJECT
 public:
  static constexpr int kRestartDelayMs = 1000;

  explicit CImageSetting(QWidget* parent);
  ~CImageSetting() override;

  void languageChange() override;

  QComboBox* cvbsBox() const { return m_ComboBoxVoCvbs; }
  QComboBox* resolutionBox() const { return m_ComboBoxSync; }
  QComboBox* noiseBox() const { return m_ComboBoxNoise; }
  QSlider* slider(int i) const { return m_Sliders[i]; }  // brightness, chroma, contrast
  QCheckBox* mirrorBox(int cam) const { return m_Mirror[cam]; }
  QCheckBox* flipBox(int cam) const { return m_Flip[cam]; }
  QWidget* restartPanel() const { return m_RestartPanel; }
  QLabel* restartMessage() const { return m_RestartText; }
  bool restartPending() const { return m_RestartTimer != 0; }

 public slots:
  void setBrightnessValue(int value);
  void setChromaValue(int value);
  void setContrastValue(int value);
  void ComboBoxCvbsChange(int index);
  void ComboBoxSyncChange(int index);
  void ComboBoxNoiseChange(int index);
  void CheckBoxChange(int state);

 protected:
  void timerEvent(QTimerEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void applyToCameras(unsigned kind, int value);
  void save();
  bool restartNeeded() const;

  SystemConfigData m_Config{};
  int m_Cvbs = 0;
  int m_Resolution = 0;
  uint8_t m_Noise = 0;
  bool m_Changed = false;
  int m_RestartTimer = 0;

  QLabel* m_Title;
  QLabel* m_RowLabels[8];
  QComboBox* m_ComboBoxVoCvbs;
  QComboBox* m_ComboBoxSync;
  QSlider* m_Sliders[3];
  QCheckBox* m_Mirror[2];
  QCheckBox* m_Flip[2];
  QComboBox* m_ComboBoxNoise;
  QWidget* m_RestartPanel;
  QLabel* m_RestartIcon;
  QLabel* m_RestartText;
};
