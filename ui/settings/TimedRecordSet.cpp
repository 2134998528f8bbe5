/*
 * Three recording windows of a day are edited as start and end times, with buttons to save,
 * cancel, reset and open the week dialog. The editors hold the edits; the settings copy and the
 * live settings get them only on SAVE, and only when m_Changed was set. Each editor's slot leads
 * to startChanged() or endChanged(), which keep the start from lying after the end by moving the
 * other editor. Arrow keys and OK are turned into focus moves and button presses.
 */
#include "ui/settings/TimedRecordSet.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimeEdit>
#include <cstddef>

#include "common/keycodes.h"
#include "ui/settings/SetWeek.h"
#include "ui/settings/SettingsCommon.h"

namespace {
using settings::kColumns;

constexpr const char* kWeekStyle = "background-color: rgb(60, 10, 100); color: rgb(200, 0, 0);";
constexpr const char* kLabelStyle = "background-color: rgb(60, 10, 100); color: rgb(200, 200, 200);";
constexpr const char* kButtonStyle = "background-color: rgb(60, 10, 100); selection-background-color: rgb(0, 150, 0);";
const int kRowY[CTimedRecordSet::kWindows] = {100, 140, 180};

struct Texts {
  const char* title[kColumns];
  const char* week[kColumns];
  const char* start[CTimedRecordSet::kWindows][kColumns];
  const char* end[kColumns];
  const char* save[kColumns];
  const char* cancel[kColumns];
  const char* reset[kColumns];
};
// English, Chinese, French, Spanish, German, Polish, Japanese.
const Texts kTexts = {
    {"TIMING RECORD", "定时录像", "HORAIRE", "REGISTRO DE TIEMPO", "ZEITAUFNAHME", "REJESTR CZASU", "スケジュール録画"},
    {"WEEK SETUP", "星期设置", "SEMAINE", "SEMANA", "WOCHE", "TYDZIEŃ", "週設定"},
    {
        {"1:START", "1:开始", "1:DÉBUT", "1:INICIO", "1:BEGINN", "1:START", "1:開始"},
        {"2:START", "2:开始", "2:DÉBUT", "2:INICIO", "2:BEGINN", "2:START", "2:開始"},
        {"3:START", "3:开始", "3:DÉBUT", "3:INICIO", "3:BEGINN", "3:START", "3:開始"},
    },
    {"END", "结束", "FIN", "FIN", "ENDE", "KONIEC", "終了"},
    {"SAVE", "保存", "ENREGISTRER", "GUARDAR", "SPEICHERN", "ZAPISZ", "保存"},
    {"CANCEL", "取消", "ANNULER", "CANCELAR", "ABBRECHEN", "ANULUJ", "キャンセル"},
    {"RESET", "重置", "RÉINITIALISER", "RESTABLECER", "ZURÜCKSETZEN", "RESETUJ", "リセット"},
};

QLabel* RowLabel(QWidget* parent, int x, int y, int w) {
  auto* l = new QLabel(parent);
  l->setGeometry(x, y, w, 30);
  l->setAlignment(Qt::AlignCenter);
  l->setStyleSheet(kLabelStyle);
  return l;
}

QTimeEdit* TimeEdit(QWidget* parent, int x, int y) {
  auto* e = new QTimeEdit(parent);
  e->setGeometry(x, y, 60, 30);
  // The format goes through the translator under the context "Form"; without an entry there it
  // comes back as it is.
  e->setDisplayFormat(QCoreApplication::translate("Form", "HH:mm"));
  e->setButtonSymbols(QAbstractSpinBox::NoButtons);
  return e;
}

QPushButton* Button(QWidget* parent, int x, int y, int w) {
  auto* b = new QPushButton(parent);
  b->setGeometry(x, y, w, 30);
  b->setStyleSheet(kButtonStyle);
  return b;
}

// Whole seconds since midnight, the unit of the stored times: 08:30 gives 30600. It undoes the
// addSecs() of the constructor.
int SecondsOf(const QTime& t) { return QTime(0, 0, 0).secsTo(t); }
}  // namespace

CTimedRecordSet::CTimedRecordSet(QWidget* parent) : CWindowBase(parent, false) {
  setWindowFlags(Qt::SplashScreen);
  setStyleSheet(settings::kDialogStyle);
  setFixedSize(400, 320);
  m_Title = new QLabel(this);
  m_Title->setGeometry(40, 20, 360, 30);
  m_Title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  m_Title->setStyleSheet(settings::kTitleStyle);
  m_WeekButton = new QPushButton(this);
  m_WeekButton->setGeometry(40, 60, 320, 30);
  m_WeekButton->setStyleSheet(kWeekStyle);
  connect(m_WeekButton, &QPushButton::clicked, this, &CTimedRecordSet::on_pushButton_week);

  // The editors count 1 to 6 through the rows, start before end: row k, from 0, has slot 2k + 1
  // for its start and 2k + 2 for its end.
  void (CTimedRecordSet::*startSlots[kWindows])(const QTime&) = {
      &CTimedRecordSet::timeEdit1_Change, &CTimedRecordSet::timeEdit3_Change, &CTimedRecordSet::timeEdit5_Change};
  void (CTimedRecordSet::*endSlots[kWindows])(const QTime&) = {
      &CTimedRecordSet::timeEdit2_Change, &CTimedRecordSet::timeEdit4_Change, &CTimedRecordSet::timeEdit6_Change};
  for (int k = 0; k < kWindows; ++k) {
    m_StartLabel[k] = RowLabel(this, 40, kRowY[k], 100);
    m_Start[k] = TimeEdit(this, 150, kRowY[k]);
    connect(m_Start[k], &QTimeEdit::timeChanged, this, startSlots[k]);
    m_EndLabel[k] = RowLabel(this, 220, kRowY[k], 70);
    m_End[k] = TimeEdit(this, 300, kRowY[k]);
    connect(m_End[k], &QTimeEdit::timeChanged, this, endSlots[k]);
  }
  m_SaveButton = Button(this, 40, 220, 155);
  connect(m_SaveButton, &QPushButton::clicked, this, &CTimedRecordSet::on_pushButton1);
  m_CancelButton = Button(this, 205, 220, 155);
  connect(m_CancelButton, &QPushButton::clicked, this, &CTimedRecordSet::on_pushButton2);
  m_ResetButton = Button(this, 40, 260, 320);
  connect(m_ResetButton, &QPushButton::clicked, this, &CTimedRecordSet::on_pushButton3);

  m_Config = CSystemConfig::GetInstance()->Copy();
  for (int k = 0; k < kWindows; ++k) {
    // Starts go to the even places, ends to the odd ones. addSecs() wraps at midnight, so a stored
    // 86400 would show as 00:00.
    m_InitialTimes[2 * k] = QTime(0, 0, 0).addSecs(m_Config.m_TimeStart[k]);
    m_InitialTimes[2 * k + 1] = QTime(0, 0, 0).addSecs(m_Config.m_TimeEnd[k]);
    // Showing what is stored is no edit: the coupling slots must not move a
    // stored window, nor mark the dialog changed.
    const QSignalBlocker startBlock(m_Start[k]);
    const QSignalBlocker endBlock(m_End[k]);
    m_Start[k]->setTime(m_InitialTimes[2 * k]);
    m_End[k]->setTime(m_InitialTimes[2 * k + 1]);
  }
  m_Changed = 0;
  // OK acts on the widget with the focus, so pressed right after opening it leaves without
  // storing.
  m_CancelButton->setFocus();
  languageChange();
}

CTimedRecordSet::~CTimedRecordSet() = default;

void CTimedRecordSet::languageChange() {
  const int lang = m_Config.m_Language;
  m_Title->setText(settings::Text(kTexts.title, lang));
  m_WeekButton->setText(settings::Text(kTexts.week, lang));
  for (int k = 0; k < kWindows; ++k) {
    m_StartLabel[k]->setText(settings::Text(kTexts.start[k], lang));
    m_EndLabel[k]->setText(settings::Text(kTexts.end, lang));
  }
  m_SaveButton->setText(settings::Text(kTexts.save, lang));
  m_CancelButton->setText(settings::Text(kTexts.cancel, lang));
  m_ResetButton->setText(settings::Text(kTexts.reset, lang));
}

// An end earlier than the new start is pulled along: with 08:00 to 10:00, a start of 11:00 sets
// the end to 11:00. That setTime() calls endChanged(), which finds 11:00 not less than 11:00 and
// moves nothing, so the two do not call each other for ever.
void CTimedRecordSet::startChanged(int k, const QTime& t) {
  if (t > m_End[k]->time()) m_End[k]->setTime(t);
  m_Changed = 1;
}

// The mirror case: with 08:00 to 10:00, an end of 07:00 draws the start back to 07:00. A window
// across midnight therefore cannot be entered in one row.
void CTimedRecordSet::endChanged(int k, const QTime& t) {
  if (t < m_Start[k]->time()) m_Start[k]->setTime(t);
  m_Changed = 1;
}

void CTimedRecordSet::timeEdit1_Change(const QTime& t) { startChanged(0, t); }
void CTimedRecordSet::timeEdit2_Change(const QTime& t) { endChanged(0, t); }
void CTimedRecordSet::timeEdit3_Change(const QTime& t) { startChanged(1, t); }
void CTimedRecordSet::timeEdit4_Change(const QTime& t) { endChanged(1, t); }
void CTimedRecordSet::timeEdit5_Change(const QTime& t) { startChanged(2, t); }
void CTimedRecordSet::timeEdit6_Change(const QTime& t) { endChanged(2, t); }

void CTimedRecordSet::on_pushButton1() {
  if (m_Changed) {
    CSystemConfig* cfg = CSystemConfig::GetInstance();
    SystemConfigData& live = cfg->m_Data;
    for (int k = 0; k < kWindows; ++k) {
      m_Config.m_TimeStart[k] = SecondsOf(m_Start[k]->time());
      m_Config.m_TimeEnd[k] = SecondsOf(m_End[k]->time());
    }
    for (int k = 0; k < kWindows; ++k) {
      // Only the time fields are copied: the other fields of m_Config are as old as this dialog,
      // and the week days may have been stored by CSetWeek since.
      CfgSet(live.m_TimeStart[k], m_Config.m_TimeStart[k]);
      CfgSet(live.m_TimeEnd[k], m_Config.m_TimeEnd[k]);
    }
    static_assert(offsetof(SystemConfigData, m_TimeEnd) ==
                      offsetof(SystemConfigData, m_TimeStart) + sizeof(SystemConfigData::m_TimeStart),
                  "start and end times are one range");
    // One call covers both arrays: it starts at m_TimeStart and the length adds the size of
    // m_TimeEnd, which holds as long as nothing stands between them.
    cfg->SaveConfig(live.m_TimeStart, int(sizeof live.m_TimeStart + sizeof live.m_TimeEnd));
  }
  close();
}

// The edits live in the editors alone and are dropped; week days already stored by the week dialog
// stay.
void CTimedRecordSet::on_pushButton2() { close(); }

// Only the editors are set to 00:00; SAVE is still needed to store it. An editor already at 00:00
// sends no signal, so a reset with all times at zero does not count as a change.
void CTimedRecordSet::on_pushButton3() {
  for (int k = 0; k < kWindows; ++k) {
    m_Start[k]->setTime(QTime(0, 0, 0));
    m_End[k]->setTime(QTime(0, 0, 0));
  }
}

void CTimedRecordSet::on_pushButton_week() {
  auto* week = new CSetWeek(this);
  week->setAttribute(Qt::WA_DeleteOnClose);
  week->showInCenter();
}

void CTimedRecordSet::keyPressEvent(QKeyEvent* e) {
  switch (e->key()) {
    case KEY_RIGHT:
    case KEY_DOWN:
      focusNextPrevChild(true);
      return;
    case KEY_LEFT:
    case KEY_UP:
      focusNextPrevChild(false);
      return;
    case KEY_OK: {
      // Handling a key may delete the focused widget; the pointer then turns null and the second
      // event is not sent.
      QPointer<QWidget> focus = focusWidget();
      if (!focus) return;
      // A button clicks when Space is released after a press on it, so OK is passed on as both
      // events.
      QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QString(), false, 1);
      QCoreApplication::sendEvent(focus, &press);
      if (!focus) return;
      QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QString(), false, 1);
      QCoreApplication::sendEvent(focus, &release);
      return;
    }
    case KEY_ESC:
      close();
      return;
    // Other keys end here and do not reach the base class.
    default:
      return;
  }
}
