/*
 * Lets the user change the date, the time and the date order, and writes them out only on SAVE.
 * The constructor fills the edits from the local time and notes the monotonic time of that moment.
 * The edit slots raise two flags, one for a change of any kind and one for the clock; the save
 * slot closes at once without the first and leaves the clock alone without the second. A picked
 * order waits in a private copy of the configuration until then.
 */
#include "ui/settings/DateTimeSetup.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimeEdit>
#include <ctime>

#include "platform/clock.h"
#include "ui/settings/SettingsCommon.h"
#include "utils/rtc/HwClock.h"

namespace {
using settings::kColumns;

// A sheet without a selector also reaches the child widgets, so a label that should not paint this
// gradient itself has to bring its own style.
constexpr const char* kStyle =
    "background-color: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 rgb(47, 49, 139),stop:1 rgb(4, 133, 195));"
    "color: rgb(255, 255, 255);";
constexpr const char* kErrorStyle = "background-color: rgba(0,0,0,0);color: rgb(255, 0, 0);";

struct Texts {
  const char* title[kColumns];
  const char* date[kColumns];
  const char* time[kColumns];
  const char* save[kColumns];
  // The row number is the stored m_DateFormat: 0 month first, 1 day first, 2 year first. Swapping
  // rows would change the meaning of configurations already saved.
  const char* order[3][kColumns];
  const char* error[kColumns];
};
// English, Chinese, French, Spanish, German, Polish, Japanese.
const Texts kTexts = {
    {"TIME SETTING", "时间设置", "DATE / HEURE", "FECHA / HORA", "ZEITEINSTELLUNG", "USTAWIENIA CZASU", "日付設定"},
    {"DATE", "日期", "DATE", "FECHA", "DATUM", "DATA", "日付"},
    {"TIME", "时间", "HEURE", "HORA", "ZEIT", "CZAS", "時刻"},
    {"SAVE", "保存", "ENREGISTRER", "GUARDAR", "SPEICHERN", "ZAPISZ", "保存"},
    {
        {" MM/DD/YYYY", " 月/日/年", " MM/JJ/AAAA", " MM/DD/AAAA", " MM/TT/JJJJ", " MM/DD/RRRR", " 月/日/年"},
        {" DD/MM/YYYY", " 日/月/年", " JJ/MM/AAAA", " DD/MM/AAAA", " TT/MM/JJJJ", " DD/MM/RRRR", " 日/月/年"},
        {" YYYY/MM/DD", " 年/月/日", " AAAA/MM/JJ", " AAAA/MM/DD", " JJJJ/MM/TT", " RRRR/MM/DD", " 年/月/日"},
    },
    {"CLOCK NOT SET", "时间设置失败", "HORLOGE NON RÉGLÉE", "RELOJ NO AJUSTADO", "UHR NICHT GESTELLT",
     "ZEGAR NIE USTAWIONY", "時刻設定失敗"},
};

QLabel* Label(QWidget* parent, int x, int y, int w, int h, const char* style) {
  auto* l = new QLabel(parent);
  l->setGeometry(x, y, w, h);
  l->setStyleSheet(style);
  return l;
}

// Each edit holds a whole date and shows only the part its format names, so all three can carry
// the same date. The range is set first, and QDateEdit then keeps the date within it.
QDateEdit* DateEdit(QWidget* parent, int x, int w, const char* format, const QDate& today) {
  auto* e = new QDateEdit(parent);
  e->setGeometry(x, 80, w, 30);
  e->setDateRange(CDateTimeSetup::EarliestDate(), CDateTimeSetup::LatestDate());
  e->setDate(today);
  e->setDisplayFormat(format);
  e->setButtonSymbols(QAbstractSpinBox::NoButtons);
  return e;
}
}  // namespace

// Up to the cap of 2099 this makes one hundred years, so two digits name each year once.
QDate CDateTimeSetup::EarliestDate() { return QDate(2000, 1, 1); }

QDate CDateTimeSetup::LatestDate() {
  // RTC chips keep two digits of the year; a 32-bit time_t ends in 2038.
  // A day short of the last settable second leaves room for any time zone.
  const QDate century(2099, 12, 31);
  const time_t last = CHwClock::LatestSettable();
  struct tm t {};
  gmtime_r(&last, &t);
  // tm counts years from 1900 and months from 0, QDate takes them as written. If the last settable
  // second falls on 19 January 2038, this gives 18 January 2038, which is before the century's end
  // and is returned.
  const QDate clockEnd = QDate(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday).addDays(-1);
  return clockEnd < century ? clockEnd : century;
}

CDateTimeSetup::CDateTimeSetup(QWidget* parent) : CWindowBase(parent, false) {
  setWindowFlags(Qt::SplashScreen);
  setStyleSheet(kStyle);
  const struct tm now = CHwClock::GetInstance()->GetLocalTime();
  // Read right after the local time, since the save slot measures from here how far the shown time
  // has fallen behind.
  m_ShownAtMs = plat::MonotonicMs();
  const QDate today(now.tm_year + 1900, now.tm_mon + 1, now.tm_mday);

  m_Title = Label(this, 40, 20, 760, 30, settings::kTitleStyle);
  m_Title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  m_DateLabel = Label(this, 40, 80, 760, 30, settings::kTitleStyle);
  m_TimeLabel = Label(this, 40, 120, 760, 30, settings::kTitleStyle);
  m_Year = DateEdit(this, 130, 62, "yyyy", today);
  m_Month = DateEdit(this, 200, 40, "MM", today);
  m_Day = DateEdit(this, 250, 40, "dd", today);
  // Connected after the first setDate(), so that filling the edits does not count as an edit;
  // m_Time below keeps the same order.
  for (QDateEdit* e : {m_Year, m_Month, m_Day}) connect(e, &QDateEdit::dateChanged, this, &CDateTimeSetup::dateEdit_Change);
  m_Time = new QTimeEdit(this);
  m_Time->setGeometry(130, 120, 84, 30);
  m_Time->setTime(QTime(now.tm_hour, now.tm_min, now.tm_sec));
  m_Time->setButtonSymbols(QAbstractSpinBox::NoButtons);
  connect(m_Time, &QTimeEdit::timeChanged, this, &CDateTimeSetup::timeEdit_Change);
  m_Combo = new QComboBox(this);
  m_Combo->setGeometry(130, 160, 160, 40);
  // activated comes only from a choice by the user, so setCurrentIndex() in languageChange() marks
  // no change.
  connect(m_Combo, QOverload<int>::of(&QComboBox::activated), this, &CDateTimeSetup::ComboBoxChange);
  m_SaveButton = new QPushButton(this);
  m_SaveButton->setGeometry(40, 230, 280, 40);
  connect(m_SaveButton, &QPushButton::clicked, this, &CDateTimeSetup::on_pushButton_Save);
  // A clock that could not be set is said so, between the order and SAVE.
  m_ErrorLabel = Label(this, 40, 200, 280, 30, kErrorStyle);
  m_ErrorLabel->setAlignment(Qt::AlignCenter);
  m_ErrorLabel->hide();

  m_Changed = 0;
  // Has to come before languageChange(), which takes the language and the selected order from this
  // copy.
  m_Config = CSystemConfig::GetInstance()->Copy();
  languageChange();
  setFixedSize(360, 288);
  m_Year->setFocus();
}

CDateTimeSetup::~CDateTimeSetup() = default;

void CDateTimeSetup::languageChange() {
  const int lang = m_Config.m_Language;
  m_Title->setText(settings::Text(kTexts.title, lang));
  m_DateLabel->setText(settings::Text(kTexts.date, lang));
  m_TimeLabel->setText(settings::Text(kTexts.time, lang));
  m_SaveButton->setText(settings::Text(kTexts.save, lang));
  m_ErrorLabel->setText(settings::Text(kTexts.error, lang));
  m_Combo->clear();
  for (const auto& item : kTexts.order) m_Combo->addItem(tr(item[settings::TextColumnOf(lang)]));
  // A stored order outside the items selects none.
  m_Combo->setCurrentIndex(m_Config.m_DateFormat >= 0 && m_Config.m_DateFormat < m_Combo->count()
                               ? m_Config.m_DateFormat
                               : -1);
}

// setDate() on the other two edits emits dateChanged and enters this slot again. That ends by
// itself, because setting the date an edit already has emits nothing. m_ShownAtMs stays as it is:
// the time edit still shows the old moment.
void CDateTimeSetup::dateEdit_Change(const QDate& date) {
  for (QDateEdit* e : {m_Year, m_Month, m_Day}) e->setDate(date);
  m_Changed = 1;
  m_ClockEdited = true;
}

void CDateTimeSetup::timeEdit_Change(const QTime&) {
  m_Changed = 1;
  m_ClockEdited = true;
  // The entered time is current as of now. Without this, 10:00:00 typed five minutes after the
  // dialog opened would be saved as 10:05:00.
  m_ShownAtMs = plat::MonotonicMs();
}

void CDateTimeSetup::ComboBoxChange(int index) {
  m_Config.m_DateFormat = index;
  m_Changed = 1;
}

void CDateTimeSetup::on_pushButton_Save() {
  if (!m_Changed) {
    close();
    return;
  }
  CSystemConfig* cfg = CSystemConfig::GetInstance();
  // Stored before the clock is tried, so a clock that fails does not lose the order.
  CfgSet(cfg->m_Data.m_DateFormat, m_Config.m_DateFormat);
  cfg->SaveConfig(&cfg->m_Data.m_DateFormat, int(sizeof cfg->m_Data.m_DateFormat));
  if (m_ClockEdited) {
    // What the edits show was current when they were shown or last edited:
    // the clock goes on from there by the time that has passed since.
    const int64_t passed = (plat::MonotonicMs() - m_ShownAtMs) / 1000;
    // UTC serves as a plain calendar here, with no summer time jumps in the sum. With 23:59:58 on
    // 31 December and 5400 ms gone, passed is 5 and the result is 00:00:03 on 1 January.
    const QDateTime set = QDateTime(m_Day->date(), m_Time->time(), Qt::UTC).addSecs(passed);
    struct tm t {};
    t.tm_year = set.date().year() - 1900;
    t.tm_mon = set.date().month() - 1;
    t.tm_mday = set.date().day();
    t.tm_hour = set.time().hour();
    t.tm_min = set.time().minute();
    t.tm_sec = set.time().second();
    if (CHwClock::GetInstance()->SetDateTime(&t) != 0) {
      // The dialog stays open with both flags still set, so another SAVE tries again, counting the
      // time passed up to then.
      m_ErrorLabel->show();
      return;
    }
  }
  close();
}
