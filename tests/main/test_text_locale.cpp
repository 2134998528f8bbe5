// Start-up's text step: whatever locale the PC runs under, the windows use
// the C locale's formats, as the board's Qt does; here under en_US, whose
// own time format would be a 12-hour one.
#include <gtest/gtest.h>

#include <QLocale>
#include <QTimeEdit>
#include <QTextCodec>
#include <cstdlib>

#include "main/MainModule.h"
#include "platform/sim/clock_sim.h"
#include "tests/settings/settings_test_util.h"
#include "tests/utils/services_fixture.h"
#include "ui/settings/DateTimeSetup.h"

using namespace settingstest;

namespace {

TEST(TextLocale, TheTimeEditShowsTwentyFourHoursUnderAnyLocale) {
  // Before the application object, which reads the locale once.
  ::setenv("LC_ALL", "en_US.UTF-8", 1);
  ::setenv("LANG", "en_US.UTF-8", 1);
  dvrtest::UiApp();
  ASSERT_EQ(QLocale::system().name(), "en_US") << "the PC's locale as the test sets it";
  ResetSettings([](SystemConfigData& d) { d.m_Language = 0; });
  dvrtest::ScopedZone zone{"Europe/Berlin"};
  sim::ManualClock clock{dvrtest::LocalSeconds(2024, 3, 5, 15, 4, 5)};
  ScopedTime time{&clock};

  MainModule::SetTextLocale();
  EXPECT_EQ(QTextCodec::codecForLocale()->name(), "UTF-8");
  EXPECT_EQ(QLocale(), QLocale::c());
  auto* d = new CDateTimeSetup(nullptr);
  d->setAttribute(Qt::WA_DeleteOnClose);
  ASSERT_TRUE(dvrtest::ShowActive(d));
  EXPECT_EQ(d->timeEdit()->text(), "15:04:05");
  SavePicture(d, "date_time_c_locale");
  d->close();
  dvrtest::FlushDeletes();
}

}  // namespace
