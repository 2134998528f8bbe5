// The date and time dialog on a board with a manual clock and an emulated
// RTC, keys through the date and time edits' rewriting; the board's clock,
// its RTC and the settings file read back, and the live view's clock.
#include <QAbstractItemView>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QPushButton>
#include <QTimeEdit>
#include <QTimerEvent>
#include <chrono>
#include <memory>

#include "common/keycodes.h"
#include "platform/sim/devices_sim.h"
#include "platform/sim/rtc_sim.h"
#include "tests/settings/settings_test_util.h"
#include "tests/support/settings_writes.h"
#include "ui/base/CustomWidgets.h"
#include "tests/utils/services_fixture.h"
#include "ui/live/Desktop.h"
#include "ui/settings/DateTimeSetup.h"
#include "ui/settings/SystemSettingMenu.h"
#include "utils/rtc/HwClock.h"

using namespace settingstest;
using dvrtest::LocalSeconds;
using dvrtest::PressKey;

namespace {

// A calendar time as a person writes it, with the full year and months from 1. Comparing fields
// instead of seconds makes a wrong zone show up as a wrong hour, and the operator below lets gtest
// print both sides readably.
struct Fields {
  int y, mo, d, h, mi, s;
  bool operator==(const Fields& o) const {
    return y == o.y && mo == o.mo && d == o.d && h == o.h && mi == o.mi && s == o.s;
  }
};
std::ostream& operator<<(std::ostream& os, const Fields& f) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", f.y, f.mo, f.d, f.h, f.mi, f.s);
  return os << buf;
}
// struct tm counts years from 1900 and months from 0, so 124 and 2 become 2024 and 3.
Fields Of(const struct tm& t) {
  return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
}
Fields LocalOf(int64_t seconds) {
  time_t s = time_t(seconds);
  struct tm t;
  localtime_r(&s, &t);
  return Of(t);
}

// Each test starts with factory settings in English, a manual clock at 2024-03-05 07:08:09 and a
// new emulated RTC. It opens the dialog, drives it by keys, and then compares the board's clock,
// the RTC and the settings file. The manual clock moves only when a test advances or sets it, or
// the dialog saves, so expected times are exact to the second.
class DateTimeTest : public ::testing::Test {
 public:
  void SetUp() override {
    ResetSettings([](SystemConfigData& d) { d.m_Language = 0; });
    rtc = std::make_shared<sim::RtcSim>();
    sim::RegisterDevice("/dev/rtc0", rtc);
  }
  void TearDown() override {
    CloseAllWindows();
    sim::RegisterDevice("/dev/rtc0", nullptr);
  }

  // Closing deletes the dialog, which turns the QPointer m_dlg null; Closed() rests on that, so
  // tests go through m_dlg and not through a kept raw pointer. The check is an EXPECT because a
  // fatal assertion cannot be used in a function that returns a value.
  CDateTimeSetup* Open(QWidget* parent = nullptr) {
    auto* d = new CDateTimeSetup(parent);
    d->setAttribute(Qt::WA_DeleteOnClose);
    m_dlg = d;
    EXPECT_TRUE(dvrtest::ShowActive(d));
    return d;
  }
  void Keys(int key, int times) {
    for (int i = 0; i < times; ++i) PressKey(key);
  }
  QWidget* Focus() { return QApplication::focusWidget(); }
  // RIGHT until the focus is on w (at most a few sections).
  void RightTo(QWidget* w) {
    // The limit turns an unreachable widget into a failure instead of an endless loop. A failed
    // ASSERT leaves only this helper; the calling test runs on.
    for (int i = 0; i < 6 && Focus() != w; ++i) PressKey(KEY_RIGHT);
    ASSERT_EQ(Focus(), w);
  }
  Fields BoardNow() { return LocalOf(plat::Time().Now().sec); }
  bool Closed() {
    // A dialog deleted on close goes through deleteLater, so pending deletes must run before m_dlg
    // can tell.
    dvrtest::FlushDeletes();
    return m_dlg.isNull();
  }
  // OK on the focused combo box, DOWN or UP to an item, OK.
  void ChooseOrder(int from, int to) {
    PressKey(KEY_OK);
    ASSERT_TRUE(m_dlg->comboBox()->view()->isVisible());
    // from has to be the item current when the list opens. At most one of the two loops runs: 0 to
    // 2 presses DOWN twice, 2 to 0 presses UP twice.
    for (int i = from; i < to; ++i) PressKey(KEY_DOWN);
    for (int i = from; i > to; --i) PressKey(KEY_UP);
    PressKey(KEY_OK);
    ASSERT_FALSE(m_dlg->comboBox()->view()->isVisible());
    ASSERT_EQ(m_dlg->comboBox()->currentIndex(), to);
  }

  // Member order matters: the zone must be in force before LocalSeconds converts the clock's
  // start, and the clock must exist before time takes its address. Destruction runs the other way
  // round.
  dvrtest::ScopedZone zone{"Europe/Berlin"};
  sim::ManualClock clock{LocalSeconds(2024, 3, 5, 7, 8, 9)};
  ScopedTime time{&clock};
  std::shared_ptr<sim::RtcSim> rtc;
  QPointer<CDateTimeSetup> m_dlg;
};

TEST_F(DateTimeTest, DateTimeAndOrderSetByKeysReachTheBoardClockAndRtc) {
  const std::string before = FileBytes();
  // The year of the machine that runs the test, read past the manual clock. Only the year is
  // compared at the end, since the seconds move on during the test.
  const int pcYear = [] {
    time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    struct tm t;
    localtime_r(&now, &t);
    return t.tm_year + 1900;
  }();
  Open();
  EXPECT_EQ(m_dlg->yearEdit()->date(), QDate(2024, 3, 5));
  EXPECT_EQ(m_dlg->timeEdit()->time(), QTime(7, 8, 9));
  EXPECT_EQ(m_dlg->comboBox()->currentIndex(), 0);
  ASSERT_EQ(Focus(), m_dlg->yearEdit());
  PressKey(KEY_UP);  // 2025: the month and day edits show the same date
  for (QDateEdit* e : {m_dlg->yearEdit(), m_dlg->monthEdit(), m_dlg->dayEdit()}) EXPECT_EQ(e->date(), QDate(2025, 3, 5));
  PressKey(KEY_RIGHT);
  ASSERT_EQ(Focus(), m_dlg->monthEdit());
  // March to May; with the one DOWN on the day the date becomes 2025-05-04.
  Keys(KEY_UP, 2);
  PressKey(KEY_RIGHT);
  ASSERT_EQ(Focus(), m_dlg->dayEdit());
  PressKey(KEY_DOWN);
  for (int key : {KEY_REC, KEY_SNAP, KEY_DEL}) PressKey(key);  // nothing
  EXPECT_EQ(m_dlg->dayEdit()->date(), QDate(2025, 5, 4));
  PressKey(KEY_RIGHT);
  ASSERT_EQ(Focus(), m_dlg->timeEdit());
  Keys(KEY_UP, 3);  // hours
  PressKey(KEY_RIGHT);
  // Three UP took the hour from 7 to 10; eight DOWN take the minute from 8 to 0, and the seconds
  // stay at 9.
  Keys(KEY_DOWN, 8);  // minutes
  EXPECT_EQ(m_dlg->timeEdit()->time(), QTime(10, 0, 9));
  RightTo(m_dlg->comboBox());
  ChooseOrder(0, 2);
  SavePicture(m_dlg, "date_time_edited");
  // Up to here the edits live in the dialog alone: file and clock change only with SAVE.
  EXPECT_EQ(FileBytes(), before);
  EXPECT_EQ(BoardNow(), (Fields{2024, 3, 5, 7, 8, 9}));
  PressKey(KEY_DOWN);
  ASSERT_EQ(Focus(), m_dlg->saveButton());
  PressKey(KEY_OK);
  ASSERT_TRUE(Closed());

  EXPECT_EQ(BoardNow(), (Fields{2025, 5, 4, 10, 0, 9}));
  // In May Berlin is two hours ahead of UTC, so an RTC set in UTC would read 08:00:09.
  EXPECT_EQ(Of(rtc->Read()), (Fields{2025, 5, 4, 10, 0, 9}));  // local time, not UTC
  EXPECT_EQ(rtc->Sets(), 1);
  // The order is a 4-byte integer at offset 4. Going from 0 to 2 changes its lowest byte only,
  // which comes first in memory, so a single offset differs.
  EXPECT_EQ(ChangedOffsets(before, FileBytes()), std::vector<int>{4});
  EXPECT_EQ(FileBytes()[4], '\x02');
  EXPECT_EQ(Config()->m_Data.m_DateFormat, 2);
  // The PC's own clock was not touched.
  const int pcYearAfter = [] {
    time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    struct tm t;
    localtime_r(&now, &t);
    return t.tm_year + 1900;
  }();
  EXPECT_EQ(pcYearAfter, pcYear);
}

// The edits do not run on while the dialog is open: what is set goes on
// from what they showed by the time that has passed, and only an edit of
// the date or the time sets the clocks at all.
TEST_F(DateTimeTest, MinutesWithTheDialogOpenDoNotSetTheClockBack) {
  struct Case {
    const char* what;
    std::function<void(DateTimeTest&)> edit;  // from the year edit, at opening
    Fields expected;                          // after five minutes open
    int rtcSets;
    int format;
  };
  auto order = [](DateTimeTest& t) {
    t.RightTo(t.m_dlg->comboBox());
    t.ChooseOrder(0, 1);
  };
  auto dayDown = [](DateTimeTest& t) {
    t.Keys(KEY_RIGHT, 2);
    PressKey(KEY_DOWN);
  };
  auto hourUp = [](DateTimeTest& t) {
    t.Keys(KEY_RIGHT, 3);
    PressKey(KEY_UP);
  };
  // Opening is at 07:08:09 and SAVE comes five minutes later. An edited hour gives 08:08:09 plus
  // five minutes, 08:13:09; an edited day keeps the running time of 07:13:09. In the rows with 0
  // sets the clock has simply run on by itself.
  const Case cases[] = {
      {"only the order", order, {2024, 3, 5, 7, 13, 9}, 0, 1},
      {"only the date", dayDown, {2024, 3, 4, 7, 13, 9}, 1, 0},
      {"the time at opening", hourUp, {2024, 3, 5, 8, 13, 9}, 1, 0},
      {"nothing", [](DateTimeTest&) {}, {2024, 3, 5, 7, 13, 9}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetSettings([](SystemConfigData& d) { d.m_Language = 0; });
    clock.SetNow(plat::WallTime{LocalSeconds(2024, 3, 5, 7, 8, 9), 0});
    // A new RTC for every row makes Sets() count from 0 again.
    rtc = std::make_shared<sim::RtcSim>();
    sim::RegisterDevice("/dev/rtc0", rtc);
    const std::string before = FileBytes();
    Open();
    c.edit(*this);
    clock.AdvanceMs(5 * 60 * 1000);
    // The rows leave the focus on different widgets, so no fixed number of keys would reach SAVE.
    m_dlg->saveButton()->setFocus(Qt::OtherFocusReason);
    dvrtest::ProcessEvents();
    PressKey(KEY_OK);
    ASSERT_TRUE(Closed());
    EXPECT_EQ(BoardNow(), c.expected);
    EXPECT_EQ(rtc->Sets(), c.rtcSets);
    if (c.rtcSets) {
      EXPECT_EQ(Of(rtc->Read()), c.expected);
    }
    EXPECT_EQ(Config()->m_Data.m_DateFormat, c.format);
    // The clocks are not part of the settings file, so even a row that sets them must leave it
    // byte for byte the same.
    if (c.format == 0) {
      EXPECT_EQ(FileBytes(), before);
    }
  }

  // The time edited, then minutes pass before SAVE: the clock runs on from
  // the edit.
  clock.SetNow(plat::WallTime{LocalSeconds(2024, 3, 5, 7, 8, 9), 0});
  Open();
  clock.AdvanceMs(3 * 60 * 1000);
  hourUp(*this);  // 08:08:09, as shown since opening
  clock.AdvanceMs(2 * 60 * 1000);
  m_dlg->saveButton()->setFocus(Qt::OtherFocusReason);
  dvrtest::ProcessEvents();
  PressKey(KEY_OK);
  ASSERT_TRUE(Closed());
  // 08:08:09 plus the two minutes since the edit. The three minutes before it are not added, or
  // this would read 08:13:09.
  EXPECT_EQ(BoardNow(), (Fields{2024, 3, 5, 8, 10, 9}));
}

TEST_F(DateTimeTest, EscDiscardsEverything) {
  const std::string before = FileBytes();
  Open();
  PressKey(KEY_UP);
  Keys(KEY_RIGHT, 3);
  PressKey(KEY_UP);
  RightTo(m_dlg->comboBox());
  ChooseOrder(0, 2);
  PressKey(KEY_DOWN);  // out of the combo box, onto SAVE
  PressKey(KEY_ESC);
  ASSERT_TRUE(Closed());
  EXPECT_EQ(FileBytes(), before);
  EXPECT_EQ(BoardNow(), (Fields{2024, 3, 5, 7, 8, 9}));
  EXPECT_EQ(rtc->Sets(), 0);
}

// SAVE with nothing changed only closes: no write into the settings file
// and no clock set; a changed order writes its 4 bytes alone.
TEST_F(DateTimeTest, UnchangedSaveWritesNothing) {
  using Writes = std::vector<std::pair<long, long>>;
  dvrtest::SettingsWrites& log = dvrtest::SettingsWrites::Get();
  for (bool change : {false, true}) {
    SCOPED_TRACE(change);
    Open();
    RightTo(m_dlg->comboBox());
    if (change) ChooseOrder(0, 1);
    PressKey(KEY_DOWN);
    ASSERT_EQ(Focus(), m_dlg->saveButton());
    // Logging starts just before OK, so the log holds what SAVE writes and nothing from opening
    // the dialog.
    log.Start();
    PressKey(KEY_OK);
    ASSERT_TRUE(Closed());
    // Each pair is offset and length. The whole integer is written although only one byte of it
    // changes. The outer parentheses keep the macro from splitting its argument at the commas
    // inside the braces.
    EXPECT_EQ(log.Stop(), (change ? Writes{{4, 4}} : Writes{}));
    if (!change) {
      EXPECT_EQ(rtc->Sets(), 0);
    }
  }
}

// A clock that could not be set is said so and the dialog stays; once the
// clock can be set, SAVE sets it and closes.
TEST_F(DateTimeTest, AClockThatCouldNotBeSetIsReported) {
  struct Case {
    const char* what;
    bool systemFails, rtcFails;
  };
  for (const Case& c : {Case{"system clock", true, false}, Case{"rtc", false, true}}) {
    SCOPED_TRACE(c.what);
    Open();
    Keys(KEY_RIGHT, 2);
    PressKey(KEY_DOWN);  // 2024-03-04
    clock.FailSetNow(c.systemFails);
    rtc->FailSet(c.rtcFails);
    m_dlg->saveButton()->setFocus(Qt::OtherFocusReason);
    dvrtest::ProcessEvents();
    PressKey(KEY_OK);
    // Runs pending deletes first, so that a dialog which had closed in spite of the failure would
    // really be gone when m_dlg is checked.
    dvrtest::FlushDeletes();
    ASSERT_FALSE(m_dlg.isNull());
    EXPECT_TRUE(m_dlg->isVisible());
    EXPECT_TRUE(m_dlg->errorLabel()->isVisible());
    EXPECT_EQ(m_dlg->errorLabel()->text(), "CLOCK NOT SET");
    SavePicture(m_dlg, std::string("date_time_failed_") + (c.systemFails ? "clock" : "rtc"));
    if (c.systemFails) {
      EXPECT_EQ(BoardNow(), (Fields{2024, 3, 5, 7, 8, 9}));
    }
    clock.FailSetNow(false);
    rtc->FailSet(false);
    // The focus is still on SAVE, so a single OK tries again with the date edited before, 4 March.
    PressKey(KEY_OK);
    ASSERT_TRUE(Closed());
    EXPECT_EQ(BoardNow(), (Fields{2024, 3, 4, 7, 8, 9}));
    EXPECT_EQ(Of(rtc->Read()), (Fields{2024, 3, 4, 7, 8, 9}));
    clock.SetNow(plat::WallTime{LocalSeconds(2024, 3, 5, 7, 8, 9), 0});
  }
}

// The year cannot leave what the RTC chip and the system clock hold.
TEST_F(DateTimeTest, YearsStayWithinWhatTheClocksHold) {
  const QDate last = CDateTimeSetup::LatestDate();
  EXPECT_LE(last, QDate(2099, 12, 31));
  EXPECT_EQ(CDateTimeSetup::EarliestDate(), QDate(2000, 1, 1));
  // The last second of the latest date is tested, so that every time of that day can be chosen
  // with it.
  struct tm end = {};
  end.tm_year = last.year() - 1900;
  end.tm_mon = last.month() - 1;
  end.tm_mday = last.day();
  end.tm_hour = 23;
  end.tm_min = 59;
  end.tm_sec = 59;
  end.tm_isdst = -1;
  // mktime normalises the struct it is given and fills in tm_isdst. Working on a copy passes end
  // to Holds as written above, in whatever order the two arguments are evaluated.
  struct tm copy = end;
  EXPECT_TRUE(CHwClock::Holds(mktime(&copy), end));

  clock.SetNow(plat::WallTime{LocalSeconds(last.year(), last.month(), last.day(), 12, 0, 0), 0});
  Open();
  PressKey(KEY_UP);  // no year after the last
  EXPECT_EQ(m_dlg->yearEdit()->date(), last);
  PressKey(KEY_RIGHT);
  PressKey(KEY_UP);
  // What the month edit does at the limit is left open as long as the date does not pass the last
  // one, hence no exact date.
  EXPECT_LE(m_dlg->monthEdit()->date(), last);
  CloseAllWindows();

  clock.SetNow(plat::WallTime{LocalSeconds(2000, 1, 1, 12, 0, 0), 0});
  Open();
  PressKey(KEY_DOWN);
  EXPECT_EQ(m_dlg->yearEdit()->date(), QDate(2000, 1, 1));
}

TEST_F(DateTimeTest, StoredOrderOutsideTheItemsSelectsNoneAndAChoiceStoresIt) {
  ResetSettings([](SystemConfigData& d) {
    d.m_Language = 0;
    d.m_DateFormat = 5;
  });
  const std::string before = FileBytes();
  Open();
  EXPECT_EQ(m_dlg->comboBox()->currentIndex(), -1);
  RightTo(m_dlg->comboBox());
  PressKey(KEY_OK);
  SavePicture(m_dlg, "date_time_combo_open");
  SavePicture(m_dlg->comboBox()->view()->window(), "date_time_combo_list");
  // Nothing is selected when the list opens, so the row that DOWN lands on is not assumed: the
  // choice is read back, must be one of the three items, and is then looked for in the file.
  PressKey(KEY_DOWN);
  PressKey(KEY_OK);
  const int chosen = m_dlg->comboBox()->currentIndex();
  ASSERT_GE(chosen, 0);
  ASSERT_LE(chosen, 2);
  PressKey(KEY_DOWN);
  PressKey(KEY_OK);
  ASSERT_TRUE(Closed());
  EXPECT_EQ(ChangedOffsets(before, FileBytes()), std::vector<int>{4});
  EXPECT_EQ(int(FileBytes()[4]), chosen);
  EXPECT_EQ(rtc->Sets(), 0);
}

TEST_F(DateTimeTest, TextsByLanguage) {
  struct Case {
    int language;
    const char* title;
    const char* date;
    const char* time;
    const char* save;
    const char* items[3];
  };
  // Languages 6 and 11 expect the English texts of language 0. The items differ in wording only:
  // index 0 is month first, 1 day first and 2 year first in each language.
  const Case cases[] = {
      {0, "TIME SETTING", "DATE", "TIME", "SAVE", {" MM/DD/YYYY", " DD/MM/YYYY", " YYYY/MM/DD"}},
      {6, "TIME SETTING", "DATE", "TIME", "SAVE", {" MM/DD/YYYY", " DD/MM/YYYY", " YYYY/MM/DD"}},
      {11, "TIME SETTING", "DATE", "TIME", "SAVE", {" MM/DD/YYYY", " DD/MM/YYYY", " YYYY/MM/DD"}},
      {1, "时间设置", "日期", "时间", "保存", {" 月/日/年", " 日/月/年", " 年/月/日"}},
      {2, "DATE / HEURE", "DATE", "HEURE", "ENREGISTRER", {" MM/JJ/AAAA", " JJ/MM/AAAA", " AAAA/MM/JJ"}},
      {3, "FECHA / HORA", "FECHA", "HORA", "GUARDAR", {" MM/DD/AAAA", " DD/MM/AAAA", " AAAA/MM/DD"}},
      {4, "ZEITEINSTELLUNG", "DATUM", "ZEIT", "SPEICHERN", {" MM/TT/JJJJ", " TT/MM/JJJJ", " JJJJ/MM/TT"}},
      {5, "USTAWIENIA CZASU", "DATA", "CZAS", "ZAPISZ", {" MM/DD/RRRR", " DD/MM/RRRR", " RRRR/MM/DD"}},
      {7, "日付設定", "日付", "時刻", "保存", {" 月/日/年", " 日/月/年", " 年/月/日"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    ResetSettings([&](SystemConfigData& d) {
      // Order 1 is stored so that the selection check below sees a value other than the factory
      // setting's 0.
      d.m_Language = c.language;
      d.m_DateFormat = 1;
    });
    Open();
    EXPECT_EQ(m_dlg->title()->text(), QString::fromUtf8(c.title));
    EXPECT_EQ(m_dlg->dateLabel()->text(), QString::fromUtf8(c.date));
    EXPECT_EQ(m_dlg->timeLabel()->text(), QString::fromUtf8(c.time));
    EXPECT_EQ(m_dlg->saveButton()->text(), QString::fromUtf8(c.save));
    ASSERT_EQ(m_dlg->comboBox()->count(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(m_dlg->comboBox()->itemText(i), QString::fromUtf8(c.items[i]));
    EXPECT_EQ(m_dlg->comboBox()->currentIndex(), 1);
    if (c.language == 0 || c.language == 7) SavePicture(m_dlg, "date_time_" + std::to_string(c.language));
    CloseAllWindows();
  }
}

// ------------------------------------------------------- the live view's clock

// Only the test's own timer events reach the live view.
constexpr int kTestTimer = 0x7ABD;
// Swallows timer events with a foreign id and lets everything else through. The live view's own
// timers would otherwise tick at moments that depend on the machine's speed, and the clock text
// could change between two checks.
class OwnTicksOnly : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* e) override {
    return e->type() == QEvent::Timer && static_cast<QTimerEvent*>(e)->timerId() != kTestTimer;
  }
};

// Each order chosen in the dialog opened from the system settings menu over
// the live view shows in the live view's clock once the menu is left.
TEST_F(DateTimeTest, EachOrderShowsInTheLiveViewsClock) {
  LiveSeams seams;
  seams.config = Config();
  CDesktop live(nullptr, seams);
  OwnTicksOnly ticks;
  live.installEventFilter(&ticks);
  ASSERT_TRUE(dvrtest::ShowActive(&live));
  // Sends ten ticks by hand and returns the clock's text. sendEvent delivers at once, so the label
  // is up to date when it is read. The manual clock stands still meanwhile, so the time stays
  // 07:08:09 and only the order of the date can change.
  auto second = [&] {
    for (int i = 0; i < 10; ++i) {
      QTimerEvent e(kTestTimer);
      QCoreApplication::sendEvent(&live, &e);
    }
    return live.Label("clock")->text();
  };
  EXPECT_EQ(second(), "03/05/2024 07:08:09");
  struct Case {
    int order;
    const char* clock;
  };
  // Ending with 0 also covers the way back to the factory order. shown and before carry each row's
  // result into the next, as the item to start from and the text still to be seen.
  const Case cases[] = {{1, "05/03/2024 07:08:09"}, {2, "2024/03/05 07:08:09"}, {0, "03/05/2024 07:08:09"}};
  int shown = 0;
  std::string before = "03/05/2024 07:08:09";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.order);
    QPointer<CSystemSettingMenu> menu = new CSystemSettingMenu(&live);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->showInCenter();
    dvrtest::ProcessEvents();
    ASSERT_TRUE(menu->isActiveWindow());
    menu->tile(9)->setFocus(Qt::OtherFocusReason);
    dvrtest::ProcessEvents();
    PressKey(KEY_OK);
    ASSERT_EQ(OpenWindows<CDateTimeSetup>().size(), 1u);
    // The menu made this dialog, not Open(), so m_dlg is pointed at it by hand for RightTo,
    // ChooseOrder and Closed to work on.
    m_dlg = OpenWindows<CDateTimeSetup>()[0];
    EXPECT_EQ(m_dlg->parentWidget(), menu.data());
    RightTo(m_dlg->comboBox());
    ChooseOrder(shown, c.order);
    PressKey(KEY_DOWN);
    PressKey(KEY_OK);  // SAVE
    ASSERT_TRUE(Closed());
    EXPECT_EQ(second(), QString::fromStdString(before));  // not while the menu is open
    PressKey(KEY_ESC);  // the menu
    dvrtest::FlushDeletes();
    ASSERT_TRUE(menu.isNull());
    EXPECT_TRUE(live.isActiveWindow());
    EXPECT_EQ(second(), c.clock);
    shown = c.order;
    before = c.clock;
  }
}

}  // namespace
