// The timed-recording dialog and the week days, driven by the remote's keys
// through the time edits' key rewriting; the settings file read back.
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTimeEdit>
#include <cstring>

#include "common/keycodes.h"
#include "tests/settings/settings_test_util.h"
#include "tests/support/settings_writes.h"
#include "ui/base/CustomWidgets.h"
#include "ui/settings/SetWeek.h"
#include "ui/settings/SystemSettingMenu.h"
#include "ui/settings/TimedRecordSet.h"
#include "utils/Record/RecordModule.h"

using namespace settingstest;

inline void PrintTo(const QTime& t, std::ostream* os) { *os << t.toString("HH:mm:ss").toStdString(); }
using dvrtest::PressKey;

namespace {

constexpr int kTimesAt = 0x48, kTimesEnd = 0x60;  // start and end times
constexpr int kDaysAt = 0x2C, kDaysEnd = 0x48;

int Hm(int h, int m) { return h * 3600 + m * 60; }

// The words of the file from offset at.
std::vector<int32_t> Words(const std::string& file, int at, int count) {
  std::vector<int32_t> out(static_cast<size_t>(count));
  std::memcpy(out.data(), file.data() + at, size_t(count) * 4);
  return out;
}

class TimedTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetSettings([](SystemConfigData& d) { d.m_Language = 0; }); }
  void TearDown() override { CloseAllWindows(); }

  CTimedRecordSet* Open() {
    auto* t = new CTimedRecordSet(nullptr);
    t->setAttribute(Qt::WA_DeleteOnClose);
    m_dlg = t;
    EXPECT_TRUE(dvrtest::ShowActive(t));
    return t;
  }
  void Keys(int key, int times) {
    for (int i = 0; i < times; ++i) PressKey(key);
  }
  QWidget* Focus() { return QApplication::focusWidget(); }
  QTime T(int h, int m) { return QTime(h, m); }
  // The six edits' times, start 1, end 1, ...
  std::vector<QTime> Shown() {
    std::vector<QTime> v;
    for (int k = 0; k < 3; ++k) v.insert(v.end(), {m_dlg->startEdit(k)->time(), m_dlg->endEdit(k)->time()});
    return v;
  }
  bool Closed() {
    dvrtest::FlushDeletes();
    return m_dlg.isNull();
  }
  // WEEK SETUP pressed by keys from CANCEL: the one week dialog, or null.
  CSetWeek* OpenWeek() {
    Keys(KEY_RIGHT, 2);
    PressKey(KEY_OK);
    std::vector<CSetWeek*> weeks = OpenWindows<CSetWeek>();
    EXPECT_EQ(weeks.size(), 1u);
    return weeks.size() == 1 ? weeks[0] : nullptr;
  }

  QPointer<CTimedRecordSet> m_dlg;
};

TEST_F(TimedTest, WindowsSetByKeysAreSavedAsSecondsAfterMidnight) {
  const std::string before = FileBytes();
  Open();
  EXPECT_EQ(Focus(), m_dlg->cancelButton());
  Keys(KEY_RIGHT, 2);  // RESET, then round to WEEK SETUP
  EXPECT_EQ(Focus(), m_dlg->weekButton());
  PressKey(KEY_RIGHT);
  ASSERT_EQ(Focus(), m_dlg->startEdit(0));
  EXPECT_EQ(m_dlg->startEdit(0)->currentSection(), QDateTimeEdit::HourSection);
  // Window 1: 08:05 to 12:10; the end follows the start up.
  Keys(KEY_UP, 8);
  PressKey(KEY_RIGHT);
  EXPECT_EQ(m_dlg->startEdit(0)->currentSection(), QDateTimeEdit::MinuteSection);
  Keys(KEY_UP, 5);
  EXPECT_EQ(m_dlg->startEdit(0)->time(), T(8, 5));
  EXPECT_EQ(m_dlg->endEdit(0)->time(), T(8, 5));
  PressKey(KEY_RIGHT);  // past the minutes: the next widget
  ASSERT_EQ(Focus(), m_dlg->endEdit(0));
  Keys(KEY_UP, 4);
  PressKey(KEY_RIGHT);
  Keys(KEY_UP, 5);
  EXPECT_EQ(m_dlg->endEdit(0)->time(), T(12, 10));
  // Window 2: start 02:00 and end 05:00, then the start to 07:00 pulls the
  // end along; the end back down to 06:00 pulls the start down.
  Keys(KEY_RIGHT, 1);
  ASSERT_EQ(Focus(), m_dlg->startEdit(1));
  Keys(KEY_UP, 2);
  Keys(KEY_RIGHT, 2);
  ASSERT_EQ(Focus(), m_dlg->endEdit(1));
  Keys(KEY_UP, 3);
  EXPECT_EQ(m_dlg->startEdit(1)->time(), T(2, 0));
  EXPECT_EQ(m_dlg->endEdit(1)->time(), T(5, 0));
  Keys(KEY_LEFT, 2);  // before the hours: the start's minutes, then its hours
  ASSERT_EQ(Focus(), m_dlg->startEdit(1));
  EXPECT_EQ(m_dlg->startEdit(1)->currentSection(), QDateTimeEdit::HourSection);
  Keys(KEY_UP, 5);
  EXPECT_EQ(m_dlg->endEdit(1)->time(), T(7, 0));
  Keys(KEY_RIGHT, 2);
  ASSERT_EQ(Focus(), m_dlg->endEdit(1));
  PressKey(KEY_DOWN);
  EXPECT_EQ(m_dlg->startEdit(1)->time(), T(6, 0));
  EXPECT_EQ(m_dlg->endEdit(1)->time(), T(6, 0));
  // Keys with no meaning for a time edit change nothing; OK confirms.
  for (int key : {KEY_REC, KEY_MENU, KEY_PLAY, KEY_OK}) PressKey(key);
  EXPECT_EQ(Focus(), m_dlg->endEdit(1));
  EXPECT_EQ(m_dlg->endEdit(1)->time(), T(6, 0));
  EXPECT_EQ(FileBytes(), before);  // nothing before SAVE
  SavePicture(m_dlg, "timed_record_edited");
  Keys(KEY_RIGHT, 2 + 4);  // its minutes, then both sections of window 3's edits
  ASSERT_EQ(Focus(), m_dlg->saveButton());
  PressKey(KEY_OK);
  EXPECT_TRUE(Closed());
  const std::string after = FileBytes();
  EXPECT_EQ(ChangedOffsets(before, after).front(), kTimesAt);
  EXPECT_LT(ChangedOffsets(before, after).back(), kTimesEnd);
  EXPECT_EQ(Words(after, kTimesAt, 6), (std::vector<int32_t>{Hm(8, 5), Hm(6, 0), 0, Hm(12, 10), Hm(6, 0), 0}));
  const SystemConfigData& live = Config()->m_Data;
  EXPECT_EQ(live.m_TimeStart[0], Hm(8, 5));
  EXPECT_EQ(live.m_TimeEnd[0], Hm(12, 10));
}

// Stored windows are shown as they are; leaving without an edit, or with
// edits by CANCEL or ESC, writes nothing; RESET and SAVE store zeros.
TEST_F(TimedTest, WhatIsStoredAndWhenNothingIs) {
  // Window 1 as no dialog could enter it (over midnight), window 2 normal.
  const int32_t starts[3] = {Hm(22, 0), Hm(8, 0), Hm(23, 59)};
  const int32_t ends[3] = {Hm(2, 0), Hm(12, 30), Hm(23, 59) + 59};
  ResetSettings([&](SystemConfigData& d) {
    d.m_Language = 0;
    std::memcpy(d.m_TimeStart, starts, sizeof starts);
    std::memcpy(d.m_TimeEnd, ends, sizeof ends);
  });
  struct Case {
    const char* what;
    std::vector<int> keys;  // from CANCEL
    bool zeros;
  };
  const Case cases[] = {
      {"save without a change", {KEY_LEFT, KEY_OK}, false},
      {"reset, cancel", {KEY_RIGHT, KEY_OK, KEY_LEFT, KEY_OK}, false},
      {"reset, esc", {KEY_RIGHT, KEY_OK, KEY_ESC}, false},
      {"esc", {KEY_ESC}, false},
      {"reset, save", {KEY_RIGHT, KEY_OK, KEY_LEFT, KEY_LEFT, KEY_OK}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = FileBytes();
    Open();
    EXPECT_EQ(Shown(), (std::vector<QTime>{T(22, 0), T(2, 0), T(8, 0), T(12, 30), T(23, 59),
                                           QTime(23, 59, 59)}));
    EXPECT_FALSE(m_dlg->changed());
    for (int key : c.keys) PressKey(key);
    ASSERT_TRUE(Closed());
    if (!c.zeros) {
      EXPECT_EQ(FileBytes(), before);
      EXPECT_EQ(std::memcmp(Config()->m_Data.m_TimeStart, starts, sizeof starts), 0);
      continue;
    }
    for (int o : ChangedOffsets(before, FileBytes())) EXPECT_TRUE(o >= kTimesAt && o < kTimesEnd) << o;
    EXPECT_EQ(Words(FileBytes(), kTimesAt, 6), std::vector<int32_t>(6, 0));
    EXPECT_EQ(Config()->m_Data.m_TimeEnd[1], 0);
  }
}

// SAVE with nothing changed and the week dialog closed unchanged write
// nothing into the settings file, not even the same bytes again; a change
// writes its own field only.
TEST_F(TimedTest, UnchangedSaveAndWeekWriteNothing) {
  using Writes = std::vector<std::pair<long, long>>;
  ResetSettings([](SystemConfigData& d) {
    d.m_Language = 0;
    d.m_TimeStart[1] = Hm(8, 0);
    d.m_TimeEnd[1] = Hm(9, 0);
  });
  dvrtest::SettingsWrites& log = dvrtest::SettingsWrites::Get();
  struct Case {
    const char* what;
    std::vector<int> keys;  // from CANCEL
    Writes writes;
  };
  const Case cases[] = {
      {"save without a change", {KEY_LEFT, KEY_OK}, {}},
      {"reset, save", {KEY_RIGHT, KEY_OK, KEY_LEFT, KEY_LEFT, KEY_OK}, {{72, 24}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Open();
    log.Start();
    for (int key : c.keys) PressKey(key);
    ASSERT_TRUE(Closed());
    EXPECT_EQ(log.Stop(), c.writes);
  }
  // The week dialog: closed untouched, then with a day ticked off and on
  // again (a change, though the days end as they were).
  for (int toggles : {0, 2}) {
    SCOPED_TRACE(toggles);
    Open();
    QPointer<CSetWeek> week = OpenWeek();
    ASSERT_TRUE(week);
    ASSERT_EQ(Focus(), week->box(0));
    Keys(KEY_OK, toggles);
    log.Start();
    PressKey(KEY_ESC);
    dvrtest::FlushDeletes();
    ASSERT_TRUE(week.isNull());
    EXPECT_EQ(log.Stop(), (toggles ? Writes{{44, 28}} : Writes{}));
    PressKey(KEY_ESC);
    ASSERT_TRUE(Closed());
  }
}

// The days picked in the week dialog are written when it goes, and the times
// saved later beside them; the recorder's schedule follows both.
TEST_F(TimedTest, WeekDaysByKeysAndTimesSavedAfterThemAreBothKept) {
  ResetSettings([](SystemConfigData& d) {
    d.m_Language = 0;
    d.m_WeekDisable[6] = 1;  // no Sunday
  });
  const std::string before = FileBytes();
  Open();
  QPointer<CSetWeek> week = OpenWeek();
  ASSERT_TRUE(week);
  EXPECT_EQ(week->parentWidget(), m_dlg.data());
  EXPECT_TRUE(week->isActiveWindow());
  std::vector<bool> ticked;
  for (int d = 0; d < 7; ++d) ticked.push_back(week->box(d)->isChecked());
  EXPECT_EQ(ticked, (std::vector<bool>{true, true, true, true, true, true, false}));
  EXPECT_EQ(Focus(), week->box(0));
  PressKey(KEY_DOWN);
  PressKey(KEY_RIGHT);
  ASSERT_EQ(Focus(), week->box(2));
  PressKey(KEY_OK);  // Wednesday off
  Keys(KEY_DOWN, 4);
  ASSERT_EQ(Focus(), week->box(6));
  PressKey(KEY_OK);  // Sunday on
  PressKey(KEY_UP);
  PressKey(KEY_LEFT);
  ASSERT_EQ(Focus(), week->box(4));
  SavePicture(week, "week_setup_edited");
  EXPECT_EQ(FileBytes(), before);  // not before the dialog goes
  PressKey(KEY_ESC);
  dvrtest::FlushDeletes();
  ASSERT_TRUE(week.isNull());
  ASSERT_FALSE(m_dlg.isNull());  // only the week dialog went
  EXPECT_TRUE(m_dlg->isActiveWindow());
  EXPECT_EQ(ChangedOffsets(before, FileBytes()), (std::vector<int>{kDaysAt + 2 * 4, kDaysAt + 6 * 4}));
  EXPECT_EQ(Words(FileBytes(), kDaysAt, 7), (std::vector<int32_t>{0, 0, 1, 0, 0, 0, 0}));

  // Then window 3 from 09:00 to 09:30, saved.
  m_dlg->startEdit(2)->setFocus(Qt::TabFocusReason);
  dvrtest::ProcessEvents();
  Keys(KEY_UP, 9);
  Keys(KEY_RIGHT, 3);
  Keys(KEY_UP, 30);
  m_dlg->saveButton()->setFocus(Qt::OtherFocusReason);
  dvrtest::ProcessEvents();
  PressKey(KEY_OK);
  ASSERT_TRUE(Closed());
  const std::string after = FileBytes();
  EXPECT_EQ(Words(after, kDaysAt, 7), (std::vector<int32_t>{0, 0, 1, 0, 0, 0, 0}));
  EXPECT_EQ(Words(after, kTimesAt, 6), (std::vector<int32_t>{0, 0, Hm(9, 0), 0, 0, Hm(9, 30)}));
  for (int o : ChangedOffsets(before, after)) EXPECT_TRUE(o >= kDaysAt && o < kTimesEnd) << o;

  // The recorder's schedule (read from a copy of the live block): Wednesday
  // 2026-03-04 is off, Sunday 2026-03-08 on, and only inside the window.
  const SystemConfigData live = Config()->Copy();
  auto at = [](int mday, int h, int m) {
    struct tm t = {};
    t.tm_year = 126;
    t.tm_mon = 2;
    t.tm_mday = mday;
    t.tm_hour = h;
    t.tm_min = m;
    t.tm_isdst = -1;
    time_t s = mktime(&t);
    localtime_r(&s, &t);
    return t;
  };
  EXPECT_FALSE(CRecordModule::IsInSchedule(live, at(4, 9, 10)));
  EXPECT_TRUE(CRecordModule::IsInSchedule(live, at(8, 9, 10)));
  EXPECT_TRUE(CRecordModule::IsInSchedule(live, at(5, 9, 0)));
  EXPECT_FALSE(CRecordModule::IsInSchedule(live, at(5, 9, 30)));
  EXPECT_FALSE(CRecordModule::IsInSchedule(live, at(5, 8, 59)));
}

TEST_F(TimedTest, TextsByLanguage) {
  struct Case {
    int language;
    const char* title;
    const char* week;
    const char* save;
    const char* weekTitle;
    const char* days[7];
  };
  const Case cases[] = {
      {0, "TIMING RECORD", "WEEK SETUP", "SAVE", "WEEK SETUP",
       {"MONDAY", "TUESDAY", "WEDNESDAY", "THURSDAY", "FRIDAY", "SATURDAY", "SUNDAY"}},
      {6, "TIMING RECORD", "WEEK SETUP", "SAVE", "WEEK SETUP",
       {"MONDAY", "TUESDAY", "WEDNESDAY", "THURSDAY", "FRIDAY", "SATURDAY", "SUNDAY"}},
      {9, "TIMING RECORD", "WEEK SETUP", "SAVE", "WEEK SETUP",
       {"MONDAY", "TUESDAY", "WEDNESDAY", "THURSDAY", "FRIDAY", "SATURDAY", "SUNDAY"}},
      {1, "定时录像", "星期设置", "保存", "星期设置", {"星期一", "星期二", "星期三", "星期四", "星期五", "星期六", "星期日"}},
      {2, "HORAIRE", "SEMAINE", "ENREGISTRER", "SEMAINE",
       {"LUNDI", "MARDI", "MERCREDI", "JEUDI", "VENDREDI", "SAMEDI", "DIMANCHE"}},
      {3, "REGISTRO DE TIEMPO", "SEMANA", "GUARDAR", "SEMANA",
       {"LUNES", "MARTES", "MIÉRCOLES", "JUEVES", "VIERNES", "SÁBADO", "DOMINGO"}},
      {4, "ZEITAUFNAHME", "WOCHE", "SPEICHERN", "WOCHE",
       {"MONTAG", "DIENSTAG", "MITTWOCH", "DONNERSTAG", "FREITAG", "SAMSTAG", "SONNTAG"}},
      {5, "REJESTR CZASU", "TYDZIEŃ", "ZAPISZ", "TYDZIEŃ",
       {"PONIEDZIAŁEK", "WTOREK", "ŚRODA", "CZWARTEK", "PIĄTEK", "SOBOTA", "NIEDZIELA"}},
      {7, "スケジュール録画", "週設定", "保存", "週設定", {"月曜日", "火曜日", "水曜日", "木曜日", "金曜日", "土曜日", "日曜日"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    ResetSettings([&](SystemConfigData& d) { d.m_Language = c.language; });
    Open();
    EXPECT_EQ(m_dlg->title()->text(), QString::fromUtf8(c.title));
    EXPECT_EQ(m_dlg->weekButton()->text(), QString::fromUtf8(c.week));
    EXPECT_EQ(m_dlg->saveButton()->text(), QString::fromUtf8(c.save));
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(m_dlg->startLabel(k)->text().startsWith(QString::number(k + 1) + ":"));
    PressKey(KEY_RIGHT);
    PressKey(KEY_RIGHT);
    PressKey(KEY_OK);
    ASSERT_EQ(OpenWindows<CSetWeek>().size(), 1u);
    CSetWeek* week = OpenWindows<CSetWeek>()[0];
    EXPECT_EQ(week->title()->text(), QString::fromUtf8(c.weekTitle));
    for (int d = 0; d < 7; ++d) {
      EXPECT_EQ(week->box(d)->text(), QString::fromUtf8(c.days[d]));
      // Each name fits its box.
      EXPECT_GE(week->box(d)->width(), week->box(d)->sizeHint().width());
    }
    if (c.language == 0 || c.language == 5 || c.language == 7) {
      SavePicture(m_dlg, "timed_record_" + std::to_string(c.language));
      SavePicture(week, "week_setup_" + std::to_string(c.language));
    }
    CloseAllWindows();
  }
}

TEST_F(TimedTest, TileEightOfTheSystemMenuOpensIt) {
  auto* menu = new CSystemSettingMenu(nullptr);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  ASSERT_TRUE(dvrtest::ShowActive(menu));
  menu->tile(8)->setFocus(Qt::OtherFocusReason);
  dvrtest::ProcessEvents();
  PressKey(KEY_OK);
  ASSERT_EQ(OpenWindows<CTimedRecordSet>().size(), 1u);
  EXPECT_EQ(OpenWindows<CTimedRecordSet>()[0]->parentWidget(), menu);
}

}  // namespace
