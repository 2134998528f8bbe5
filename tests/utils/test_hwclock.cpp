#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/clock.h"
#include "tests/utils/services_fixture.h"
#include "utils/rtc/HwClock.h"

namespace {

using dvrtest::LocalSeconds;

struct Fields {
  int y, mo, d, h, mi, s;
};

void ExpectTm(const struct tm& t, Fields f) {
  EXPECT_EQ(t.tm_year + 1900, f.y);
  EXPECT_EQ(t.tm_mon + 1, f.mo);
  EXPECT_EQ(t.tm_mday, f.d);
  EXPECT_EQ(t.tm_hour, f.h);
  EXPECT_EQ(t.tm_min, f.mi);
  EXPECT_EQ(t.tm_sec, f.s);
}

TEST(HwClock, DefaultTimeSetsClockAndRtcToLocalMidnight) {
  dvrtest::ServicesBoard b;
  CHwClock clock;
  ASSERT_EQ(clock.SetDefaultTime(), 0);
  ExpectTm(clock.GetLocalTime(), {2021, 9, 1, 0, 0, 0});
  // The RTC holds local time (UTC would be 22:00 the day before in Berlin).
  ExpectTm(b.rtc->Read(), {2021, 9, 1, 0, 0, 0});
  EXPECT_EQ(b.rtc->Sets(), 1);
  EXPECT_EQ(dvrtest::ReadFile(b.board / "run/rtc0").substr(0, 20), "2021-09-01 00:00:00\n");
  b.clock.AdvanceMs(5000);
  ExpectTm(clock.GetLocalTime(), {2021, 9, 1, 0, 0, 5});
}

TEST(HwClock, SetDateTimeNormalisesAndLetsTheZoneDecideDaylightSaving) {
  dvrtest::ServicesBoard b;
  CHwClock clock;
  struct Case {
    Fields in;  // month counted from 1; 13 means month 12 counted from 0
    int isdstGiven;
    Fields local;
    int64_t utc;
  } cases[] = {
      // Summer in Berlin: 12:00 local is 10:00 UTC, whatever tm_isdst said.
      {{2024, 7, 1, 12, 0, 0}, 0, {2024, 7, 1, 12, 0, 0}, 1719828000},
      {{2024, 1, 15, 12, 0, 0}, 1, {2024, 1, 15, 12, 0, 0}, 1705316400},
      // Month 12 from 0 is January of the next year.
      {{2023, 13, 2, 8, 30, 0}, 0, {2024, 1, 2, 8, 30, 0}, 1704180600},
  };
  for (const Case& c : cases) {
    struct tm t = {};
    t.tm_year = c.in.y - 1900;
    t.tm_mon = c.in.mo - 1;
    t.tm_mday = c.in.d;
    t.tm_hour = c.in.h;
    t.tm_min = c.in.mi;
    t.tm_sec = c.in.s;
    t.tm_isdst = c.isdstGiven;
    ASSERT_EQ(clock.SetDateTime(&t), 0);
    EXPECT_EQ(plat::Time().Now().sec, c.utc) << c.in.y << "-" << c.in.mo;
    ExpectTm(clock.GetLocalTime(), c.local);
    ExpectTm(b.rtc->Read(), c.local);
  }
}

TEST(HwClock, FailuresAreReported) {
  dvrtest::ServicesBoard b;
  CHwClock clock;
  EXPECT_EQ(clock.SetRtcTime(nullptr), -1);
  EXPECT_EQ(b.rtc->Sets(), 0);

  struct tm t = {};
  t.tm_year = 125;
  t.tm_mon = 0;
  t.tm_mday = 1;
  // The system clock refuses: nothing else is touched.
  b.clock.FailSetNow(true);
  int64_t before = plat::Time().Now().sec;
  EXPECT_EQ(clock.SetDateTime(&t), -1);
  EXPECT_EQ(plat::Time().Now().sec, before);
  EXPECT_EQ(b.rtc->Sets(), 0);
  b.clock.FailSetNow(false);

  // The RTC refuses: the clock is set, the result says it failed.
  b.rtc->FailSet(true);
  EXPECT_EQ(clock.SetDateTime(&t), -1);
  EXPECT_EQ(plat::Time().Now().sec, LocalSeconds(2025, 1, 1, 0, 0, 0));
  b.rtc->FailSet(false);

  // No RTC on the board.
  ASSERT_EQ(::unlink((b.board / "dev/rtc0").c_str()), 0);
  EXPECT_EQ(clock.SetDateTime(&t), -1);
  struct tm back;
  EXPECT_EQ(clock.GetRtcTime(&back), -1);
}

TEST(HwClock, RtcReadsBackWhatWasSet) {
  dvrtest::ServicesBoard b;
  CHwClock clock;
  struct tm t = {};
  t.tm_year = 124;
  t.tm_mon = 1;
  t.tm_mday = 29;
  t.tm_hour = 23;
  t.tm_min = 59;
  t.tm_sec = 58;
  ASSERT_EQ(clock.SetRtcTime(&t), 0);
  b.clock.AdvanceMs(3000);
  struct tm back;
  ASSERT_EQ(clock.GetRtcTime(&back), 0);
  ExpectTm(back, {2024, 3, 1, 0, 0, 1});
  t.tm_mday = 30;  // no 30 February: the driver refuses
  EXPECT_EQ(clock.SetRtcTime(&t), -1);
}

}  // namespace
