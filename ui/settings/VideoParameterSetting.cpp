/*
 * Shows a grid of three choices for each of two cameras and stores them when the dialog is
 * destroyed. The constructor copies the configuration, and languageChange() fills the texts and
 * selects the combos from that copy. An item's position is the value stored for it, so the order
 * of the items must not change. A choice by the user only sets m_Changed; save(), run by the
 * destructor, then reads the combos themselves.
 */
#include "ui/settings/VideoParameterSetting.h"

#include <QLabel>

#include "ui/base/CustomWidgets.h"
#include "ui/settings/SettingsCommon.h"

namespace {
using settings::kColumns;

constexpr const char* kLabelStyle = "background-color: rgb(60, 10, 100); color: rgb(200, 200, 200);";
constexpr const char* kComboStyle =
    "background-color: rgb(60, 10, 100); text-align: left; selection-background-color: rgb(0, 150, 0);";
constexpr const char* kWindowStyle =
    "background-color: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 rgb(47, 49, 139),stop:1 rgb(4, 133, "
    "195));color: rgb(255, 255, 255);";

// English, Chinese, French, Spanish, German, Polish, Japanese.
const char* const kHeaders[4][kColumns] = {
    {"CH", "通道", "CANAL", "CANAL", "KANAL", "KANAŁ", "CH"},
    {"FRAME RATE", "帧率", "FRÉQUENCE D'IMAGE", "CUADROS POR SEGUNDO", "BILDRATE", "WSKAŹNIK", "フレームレート"},
    {"QUALITY", "画质", "QUALITÉ", "CALIDAD", "QUALITÄT", "JAKOŚĆ", "画質"},
    {"RECORD", "录像", "ENREG.", "GRABAR", "AUFNAHME", "ZAPIS", "録画"},
};
// One row per language, unlike kHeaders, which has the languages side by side. The level falls as
// the index rises: a stored 0 shows LEVEL 5, a stored 4 LEVEL 1.
const char* const kQualityItems[kColumns][5] = {
    {" LEVEL 5", " LEVEL 4", " LEVEL 3", " LEVEL 2", " LEVEL 1"},
    {" 等级 5", " 等级 4", " 等级 3", " 等级 2", " 等级 1"},
    {" NIVEAU 5", " NIVEAU 4", " NIVEAU 3", " NIVEAU 2", " NIVEAU 1"},
    {" NIVEL 5", " NIVEL 4", " NIVEL 3", " NIVEL 2", " NIVEL 1"},
    {" STUFE 5", " STUFE 4", " STUFE 3", " STUFE 2", " STUFE 1"},
    {" POZIOM 5", " POZIOM 4", " POZIOM 3", " POZIOM 2", " POZIOM 1"},
    {" レベル 5", " レベル 4", " レベル 3", " レベル 2", " レベル 1"},
};
// Enable comes first because the index goes into m_RecordDisable: 0 is enable, 1 is disable.
// Swapping the words would invert the choice.
const char* const kRecordItems[kColumns][2] = {
    // The record column is narrow: yes and no, on and off.
    {" ENABLE", " DISABLE"}, {" 启用", " 禁用"}, {" OUI", " NON"}, {" SÍ", " NO"}, {" EIN", " AUS"}, {" WŁĄCZ", " WYŁĄCZ"},
    {" 有効", " 無効"},
};
const char* const kFrameRateItems[5] = {"PAL-25FPS NTSC-30FPS", "20FPS", "15FPS", "10FPS", "5FPS"};

// Cells lie 2 pixels apart: 12 + 60 + 2 = 74 for the second column, 12 + 40 + 2 = 54 for the
// second row.
constexpr int kColumnX[4] = {12, 74, 296, 448};
constexpr int kColumnWidth[4] = {60, 220, 150, 100};
constexpr int kRowY[3] = {12, 54, 96};
constexpr int kRowHeight = 40;

QLabel* Label(QWidget* parent, int column, int row) {
  auto* l = new QLabel(parent);
  l->setGeometry(kColumnX[column], kRowY[row], kColumnWidth[column], kRowHeight);
  l->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
  l->setStyleSheet(kLabelStyle);
  return l;
}

// The value to store for a combo: what it shows, or the stored value when it
// shows nothing (a value outside its items), which the recorder reads as its
// own default rather than as an index of -1.
int32_t ChosenOr(const VT_QComboBox* box, int32_t stored) {
  // A stored frame rate of 7 has no item: the combo shows nothing, the index is -1 and 7 is stored
  // again.
  const int index = box->currentIndex();
  return index >= 0 ? int32_t(index) : stored;
}
}  // namespace

CVideoParameterSetting::CVideoParameterSetting(QWidget* parent) : CWindowBase(parent, false) {
  setWindowFlags(Qt::SplashScreen);
  setStyleSheet(kWindowStyle);
  for (int c = 0; c < 4; ++c) m_Header[c] = Label(this, c, 0);
  // Created camera by camera, so the focus runs frame rate, quality, record.
  for (int cam = 0; cam < 2; ++cam) {
    m_RowLabel[cam] = Label(this, 0, cam + 1);
    for (int col = 0; col < 3; ++col) {
      auto* box = new VT_QComboBox(this);
      // Column 0 holds the camera numbers and row 0 the headers, hence the + 1: cam 1, col 1 lands
      // at x 296, y 96.
      box->setGeometry(kColumnX[col + 1], kRowY[cam + 1], kColumnWidth[col + 1], kRowHeight);
      box->setStyleSheet(kComboStyle);
      // activated is emitted for a choice by the user, not for setCurrentIndex(), so filling the
      // combos marks no change.
      connect(box, QOverload<int>::of(&QComboBox::activated), this, &CVideoParameterSetting::ComboBoxChange);
      m_Combo[cam][col] = box;
    }
  }
  setFixedSize(560, 360);
  m_Config = CSystemConfig::GetInstance()->Copy();
  languageChange();
  m_Changed = false;
}

// The combos are child widgets, deleted later by the base class destructor, so save() can still
// read them here.
CVideoParameterSetting::~CVideoParameterSetting() { save(); }

void CVideoParameterSetting::languageChange() {
  const int lang = m_Config.m_Language;
  const int column = settings::TextColumnOf(lang);
  for (int c = 0; c < 4; ++c) m_Header[c]->setText(settings::Text(kHeaders[c], lang));
  for (int cam = 0; cam < 2; ++cam) {
    VT_QComboBox* quality = m_Combo[cam][kQuality];
    quality->clear();
    for (const char* item : kQualityItems[column]) quality->addItem(tr(item));
    VT_QComboBox* record = m_Combo[cam][kRecord];
    record->clear();
    for (const char* item : kRecordItems[column]) record->addItem(tr(item));
  }
  m_RowLabel[0]->setText("01");
  m_RowLabel[1]->setText("02");
  for (int cam = 0; cam < 2; ++cam) {
    VT_QComboBox* rate = m_Combo[cam][kFrameRate];
    rate->clear();
    for (const char* item : kFrameRateItems) rate->addItem(tr(item));
  }
  // A value outside the items selects nothing (-1).
  for (int cam = 0; cam < 2; ++cam) {
    // Selected after the filling, because clear() and the first addItem() move the current index
    // themselves.
    m_Combo[cam][kFrameRate]->setCurrentIndex(m_Config.m_FrameRate[cam]);
    m_Combo[cam][kQuality]->setCurrentIndex(m_Config.m_VideoQuality[cam]);
    m_Combo[cam][kRecord]->setCurrentIndex(m_Config.m_RecordDisable[cam]);
  }
}

void CVideoParameterSetting::ComboBoxChange(int) { m_Changed = true; }

void CVideoParameterSetting::save() {
  if (!m_Changed) return;
  CSystemConfig* cfg = CSystemConfig::GetInstance();
  SystemConfigData& live = cfg->m_Data;
  for (int cam = 0; cam < 2; ++cam) {
    CfgSet(live.m_FrameRate[cam], ChosenOr(m_Combo[cam][kFrameRate], m_Config.m_FrameRate[cam]));
    CfgSet(live.m_VideoQuality[cam], ChosenOr(m_Combo[cam][kQuality], m_Config.m_VideoQuality[cam]));
    CfgSet(live.m_RecordDisable[cam], ChosenOr(m_Combo[cam][kRecord], m_Config.m_RecordDisable[cam]));
  }
  // Saving starts once all six live values are set, and takes the address of each live field, not
  // of the dialog's copy.
  for (int cam = 0; cam < 2; ++cam) cfg->SaveConfig(&live.m_FrameRate[cam], 4);
  for (int cam = 0; cam < 2; ++cam) cfg->SaveConfig(&live.m_VideoQuality[cam], 4);
  for (int cam = 0; cam < 2; ++cam) cfg->SaveConfig(&live.m_RecordDisable[cam], 4);
  m_Changed = false;
}
