/*
 * Draws a cell grid over one camera's live picture and lets the keys edit which cells are masked.
 * The constructor starts the preview and copies the settings; the keys move the cursor or flip a
 * bit in that copy, and each step repaints from it. The destructor writes the edited range back if
 * a cell was toggled and stops the preview in either case.
 */
#include "ui/settings/MotionDetecMasktSet.h"

#include <QKeyEvent>
#include <QPainter>

#include "common/keycodes.h"
#include "mpp/mpp_Manager.h"
#include "ui/base/WindowManager.h"

namespace {
constexpr int kWidth = 800, kHeight = 600;
constexpr int kInset = 3;
// Layouts of the live picture: camera 1 or camera 2 alone.
constexpr int kLayoutOf[2] = {4, 5};

using Editor = CMotionDetecMasktSet;
static_assert(Editor::kRangeStart == 0xA4, "the range starts at the sensitivity");
// 152 bytes are 38 words: 1 + 2 + 35. The copy loop in the destructor relies on this layout.
static_assert(Editor::kRangeLength == 152, "sensitivity, reserved words and the 35 mask words");
static_assert(Editor::kRangeLength % 4 == 0, "the range is whole words");
// Camera 2's last edited row stays inside the mask area.
static_assert(Editor::kWordsPerCamera * 1 + Editor::kRows - 1 <
                  int(sizeof(SystemConfigData::m_MdMask) / sizeof(int32_t)),
              "camera 2's rows stay before the plate text");
}  // namespace

CMotionDetecMasktSet::CMotionDetecMasktSet(int channel, QWidget* parent) : CWindowBase(parent, false) {
  setWindowFlags(Qt::SplashScreen);
  // The video layer under the interface shows through.
  setAttribute(Qt::WA_TranslucentBackground);
  setStyleSheet("background-color: rgba(0,0,0,0);color: rgb(255, 255, 255);");
  setFixedSize(kWidth, kHeight);
  // Without a focusable child the window gets no key unless it takes the
  // focus itself.
  setFocusPolicy(Qt::StrongFocus);
  languageChange();
  // Any value other than 1 means camera 1, which keeps the index into kLayoutOf within its two
  // entries.
  m_Channel = channel == 1 ? 1 : 0;

  MppModuleManager* mpp = MppModuleManager::GetInstance();
  mpp->StartPreview(1);
  mpp->SetPreviewMode(kLayoutOf[m_Channel]);

  m_CursorX = 10;
  m_CursorY = 7;
  m_ColumnCount = kColumns;
  m_RowCount = kRows;
  m_Config = CSystemConfig::GetInstance()->Copy();
  m_Changed = 0;
}

// The range also carries the sensitivity and the other camera's rows, so these go back to the
// values they had when the editor opened.
CMotionDetecMasktSet::~CMotionDetecMasktSet() {
  if (m_Changed) {
    CSystemConfig* cfg = CSystemConfig::GetInstance();
    // Word by word: other threads read single fields of the live block.
    const auto* from = reinterpret_cast<const int32_t*>(reinterpret_cast<const char*>(&m_Config) + kRangeStart);
    auto* to = reinterpret_cast<int32_t*>(reinterpret_cast<char*>(&cfg->m_Data) + kRangeStart);
    for (int i = 0; i < kRangeLength / 4; ++i) CfgSet(to[i], from[i]);
    cfg->SaveConfig(to, kRangeLength);
  }
  MppModuleManager::GetInstance()->StopPreview(1);
}

// Cells outside the grid count as unmasked. The word is made unsigned before the shift, so its
// sign bit plays no part.
bool CMotionDetecMasktSet::masked(int column, int row) const {
  if (column < 0 || column >= kColumns || row < 0 || row >= kRows) return false;
  return (uint32_t(m_Config.m_MdMask[MaskWord(m_Channel, row)]) >> column) & 1u;
}

void CMotionDetecMasktSet::showEvent(QShowEvent* e) {
  CWindowBase::showEvent(e);
  setFocus(Qt::ActiveWindowFocusReason);
}

void CMotionDetecMasktSet::keyPressEvent(QKeyEvent* e) {
  WindowManager::GetInstance();
  switch (e->key()) {
    case KEY_RIGHT:
      // The cursor wraps at the edges: right from column 19 leads to 0, left from 0 to 19, and the
      // rows do the same.
      m_CursorX = m_CursorX + 1 >= m_ColumnCount ? 0 : m_CursorX + 1;
      repaint();
      return;
    case KEY_LEFT:
      m_CursorX = m_CursorX - 1 < 0 ? m_ColumnCount - 1 : m_CursorX - 1;
      repaint();
      return;
    case KEY_DOWN:
      m_CursorY = m_CursorY + 1 >= m_RowCount ? 0 : m_CursorY + 1;
      repaint();
      return;
    case KEY_UP:
      m_CursorY = m_CursorY - 1 < 0 ? m_RowCount - 1 : m_CursorY - 1;
      repaint();
      return;
    case KEY_OK: {
      // One word holds a row and one bit a column. For camera 2 with the cursor at column 10, row
      // 7, this is word 19 + 7 = 26 and bit 10, so 0x400 is flipped.
      int32_t& word = m_Config.m_MdMask[MaskWord(m_Channel, m_CursorY)];
      word = int32_t(uint32_t(word) ^ (1u << m_CursorX));
      // repaint() draws at once, so the bit has to be flipped before it.
      repaint();
      // The flag stays set even if a second press restores the cell; the range is then stored
      // unchanged.
      m_Changed = 1;
      return;
    }
    case KEY_ESC:
      CWindowBase::showParentWindow(CWindowBase::hiddenWindow());
      close();
      return;
    default:
      CWindowBase::keyPressEvent(e);
  }
}

void CMotionDetecMasktSet::paintEvent(QPaintEvent*) {
  // 800 / 20 and 600 / 15 both give 40, so the cells are square and fill the window without a
  // remainder.
  const int cw = kWidth / m_ColumnCount, ch = kHeight / m_RowCount;
  QPainter p(this);
  p.setPen(QPen(Qt::darkGreen, 1, Qt::SolidLine));
  for (int i = 0; i <= m_ColumnCount; ++i) p.drawLine(i * cw, 0, i * cw, m_RowCount * ch);
  for (int j = 0; j <= m_RowCount; ++j) p.drawLine(0, j * ch, m_ColumnCount * cw, j * ch);
  p.setBrush(QBrush(QColor(80, 80, 80, 100)));
  for (int r = 0; r < m_RowCount; ++r)
    for (int c = 0; c < m_ColumnCount; ++c)
      if (masked(c, r)) p.drawRect(c * cw + kInset, r * ch + kInset, cw - 2 * kInset, ch - 2 * kInset);
  // The cursor comes last and is translucent, so a masked cell still shows beneath it. At column
  // 10, row 7 its corner is at 403, 283 and its size 34 x 34.
  p.setBrush(QBrush(QColor(255, 0, 0, 80)));
  p.drawRect(m_CursorX * cw + kInset, m_CursorY * ch + kInset, cw - 2 * kInset, ch - 2 * kInset);
}
