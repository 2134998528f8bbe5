/*
 * Seven check boxes edit which week days are recorded, on a copy of the settings taken when the
 * dialog is built. A toggle rebuilds the day flags in that copy and marks it changed; the live
 * settings and the file are touched only in the destructor. There is no cancel: however the dialog
 * goes, a toggled box is stored.
 */
#include "ui/settings/SetWeek.h"

#include <QCheckBox>
#include <QLabel>

#include "ui/settings/SettingsCommon.h"

namespace {
using settings::kColumns;

constexpr const char* kWeekdayStyle = "background-color: rgba(60, 70, 100, 0); color: rgb(255, 255, 255);";
constexpr const char* kWeekendStyle = "background-color: rgba(60, 70, 100, 0); color: rgb(255, 0, 0);";

struct Box {
  int x, y;
  const char* style;
};
// Indexed by day from Monday, like m_WeekDisable and the text rows: Monday to Friday fill the left
// column, Saturday and Sunday stand in red at the right.
const Box kBoxes[CSetWeek::kDays] = {
    {60, 80, kWeekdayStyle},  {60, 120, kWeekdayStyle}, {60, 160, kWeekdayStyle}, {60, 200, kWeekdayStyle},
    {60, 240, kWeekdayStyle}, {240, 120, kWeekendStyle}, {240, 200, kWeekendStyle},
};

struct Texts {
  const char* title[kColumns];
  const char* day[CSetWeek::kDays][kColumns];
};
// English, Chinese, French, Spanish, German, Polish, Japanese.
const Texts kTexts = {
    {"WEEK SETUP", "星期设置", "SEMAINE", "SEMANA", "WOCHE", "TYDZIEŃ", "週設定"},
    {
        {"MONDAY", "星期一", "LUNDI", "LUNES", "MONTAG", "PONIEDZIAŁEK", "月曜日"},
        {"TUESDAY", "星期二", "MARDI", "MARTES", "DIENSTAG", "WTOREK", "火曜日"},
        {"WEDNESDAY", "星期三", "MERCREDI", "MIÉRCOLES", "MITTWOCH", "ŚRODA", "水曜日"},
        {"THURSDAY", "星期四", "JEUDI", "JUEVES", "DONNERSTAG", "CZWARTEK", "木曜日"},
        {"FRIDAY", "星期五", "VENDREDI", "VIERNES", "FREITAG", "PIĄTEK", "金曜日"},
        {"SATURDAY", "星期六", "SAMEDI", "SÁBADO", "SAMSTAG", "SOBOTA", "土曜日"},
        {"SUNDAY", "星期日", "DIMANCHE", "DOMINGO", "SONNTAG", "NIEDZIELA", "日曜日"},
    },
};
}  // namespace

CSetWeek::CSetWeek(QWidget* parent) : CWindowBase(parent, false) {
  setWindowFlags(Qt::SplashScreen);
  setStyleSheet(settings::kDialogStyle);
  setFixedSize(400, 320);
  m_Title = new QLabel(this);
  m_Title->setGeometry(40, 20, 360, 30);
  m_Title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  m_Title->setStyleSheet(settings::kTitleStyle);
  for (int d = 0; d < kDays; ++d) {
    m_Boxes[d] = new QCheckBox(this);
    m_Boxes[d]->move(kBoxes[d].x, kBoxes[d].y);
    m_Boxes[d]->setStyleSheet(kBoxes[d].style);
  }
  m_Config = CSystemConfig::GetInstance()->Copy();
  // The stored flag means disabled, so the tick is its inverse: 0 shows ticked, anything else
  // unticked.
  for (int d = 0; d < kDays; ++d) m_Boxes[d]->setChecked(m_Config.m_WeekDisable[d] == 0);
  // Connected only now: the stored days are no change.
  for (int d = 0; d < kDays; ++d) connect(m_Boxes[d], &QCheckBox::stateChanged, this, &CSetWeek::checkBoxChange);
  m_Changed = 0;
  languageChange();
}

CSetWeek::~CSetWeek() {
  // A box toggled twice still counts as changed and is written again.
  if (!m_Changed) return;
  CSystemConfig* cfg = CSystemConfig::GetInstance();
  // The live array is filled first, because SaveConfig is handed its address and size.
  for (int d = 0; d < kDays; ++d) CfgSet(cfg->m_Data.m_WeekDisable[d], m_Config.m_WeekDisable[d]);
  cfg->SaveConfig(cfg->m_Data.m_WeekDisable, int(sizeof cfg->m_Data.m_WeekDisable));
}

void CSetWeek::languageChange() {
  const int lang = m_Config.m_Language;
  m_Title->setText(settings::Text(kTexts.title, lang));
  for (int d = 0; d < kDays; ++d) {
    const char* text = kTexts.day[d][settings::TextColumnOf(lang)];
    // English is the source text for tr(); the other columns are ready texts in UTF-8.
    m_Boxes[d]->setText(settings::TextColumnOf(lang) == settings::kEn ? tr(text) : QString::fromUtf8(text));
    m_Boxes[d]->adjustSize();  // the box keeps its natural size
  }
}

void CSetWeek::checkBoxChange(int) {
  m_Changed = 1;
  // All days are read again, so the slot needs neither the state nor the sender.
  for (int d = 0; d < kDays; ++d) m_Config.m_WeekDisable[d] = m_Boxes[d]->isChecked() ? 0 : 1;
}
