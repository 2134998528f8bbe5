#pragma once
// The OSD items behind the OSD tile: what the live view shows, what is burnt
// into the recordings and what the player shows, and the licence plate,
// typed on the plate keyboard. Everything is stored on every close.
#include <QString>

#include "config/SystemConfig.h"
#include "ui/base/WindowBase.h"

class CKeyLineedit;
class QCheckBox;
class QGroupBox;
class QLabel;

class COsdEnable : public CWindowBase {
  Q_OBJECT
 public:
  static constexpr int kPlateMaxLength = 10;
  static constexpr int kBoxes = 9;
  // The boxes in focus order: PREVIEW TIME, CHANNEL NUMBER, CAMERA INFO,
  // OTHER, LICENSE PLATE NUMBER, then PLAYBACK TIME, CHANNEL NUMBER, OTHER,
  // LICENSE PLATE NUMBER.
  struct Item {
    bool second;  // a bit of m_OsdEnable2, else of m_OsdEnable
    int bit;
  };
  static const Item kItems[kBoxes];

  explicit COsdEnable(QWidget* parent);
  ~COsdEnable() override;

  void languageChange() override;

  // The 32-byte plate field: zeros, then the text's UTF-8 bytes cut at the
  // last whole character that leaves room for the terminating zero.
  static void StorePlateNumber(const QString& text, char (&field)[32]);

  QCheckBox* box(int i) const { return m_Boxes[i]; }
  CKeyLineedit* plateEdit() const { return m_PlateEdit; }

 private:
  QLabel* m_Title;
  QGroupBox* m_Preview;
  QGroupBox* m_Playback;
  QCheckBox* m_Boxes[kBoxes];
  QLabel* m_PlateLabel;
  CKeyLineedit* m_PlateEdit;
  SystemConfigData m_Config;
};
