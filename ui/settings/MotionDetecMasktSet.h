#pragma once
// The motion mask editor: a grid of 20 x 15 cells over one camera's live
// picture, full screen. The arrows move a red cursor cell, OK masks or
// unmasks it; masked cells are ignored by the motion detection. The mask is
// stored when the editor goes, when a cell was toggled.
#include <cstddef>
#include <cstdint>

#include "config/SystemConfig.h"
#include "ui/base/WindowBase.h"

class CMotionDetecMasktSet : public CWindowBase {
  Q_OBJECT
 public:
  static constexpr int kColumns = 20;
  static constexpr int kRows = 15;
  // Row words per camera in the mask area; camera 2's last word is the
  // area's last before the plate text, and only rows 0..14 are edited.
  static constexpr int kWordsPerCamera = 19;
  // The range written on close: the sensitivity, the two reserved words and
  // the whole mask area, up to the plate text.
  static constexpr size_t kRangeStart = offsetof(SystemConfigData, m_Sensitivity);
  static constexpr int kRangeLength = int(offsetof(SystemConfigData, m_PlateNumber) - kRangeStart);

  // channel 0: camera 1, 1: camera 2.
  CMotionDetecMasktSet(int channel, QWidget* parent);
  // Stores the mask when a cell was toggled; stops the live picture.
  ~CMotionDetecMasktSet() override;

  void languageChange() override {}

  // The word of the mask area that holds grid row `row` of camera `channel`.
  static int MaskWord(int channel, int row) { return kWordsPerCamera * channel + row; }

  int channel() const { return m_Channel; }
  int cursorColumn() const { return m_CursorX; }
  int cursorRow() const { return m_CursorY; }
  bool masked(int column, int row) const;
  bool changed() const { return m_Changed != 0; }

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void showEvent(QShowEvent* e) override;

 private:
  SystemConfigData m_Config;
  int m_CursorX = 10;
  int m_CursorY = 7;
  int m_ColumnCount = kColumns;
  int m_RowCount = kRows;
  int m_Channel = 0;
  uint8_t m_Changed = 0;
};
