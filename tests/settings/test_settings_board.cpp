// The whole program on the simulated board: a factory reset chosen by keys
// from the live view writes the defaults, shows its restart message while
// the restart begins and restarts the recorder, which comes back with them.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "config/SystemConfig.h"
#include "tests/support/board_test.h"
#include "tests/support/test_support.h"

using dvrtest::ColourDist;
using dvrtest::Eventually;
using dvrtest::ReadFile;

namespace {

std::string Bytes(const SystemConfigData& d) { return std::string(reinterpret_cast<const char*>(&d), sizeof d); }

bool MenuShown(const QImage& img) {
  return !img.isNull() && ColourDist(img.pixel(dvrtest::UiPoint(120, 110)), qRgb(0, 162, 223)) < 20;
}

// The main menu's title line: which of its spots are the title's orange.
std::vector<bool> TitleInk(const QImage& img) {
  std::vector<bool> ink;
  for (int y = 52; y < 80; y += 2)
    for (int x = 90; x < 500; x += 2) ink.push_back(ColourDist(img.pixel(dvrtest::UiPoint(x, y)), qRgb(255, 150, 40)) < 120);
  return ink;
}

// The RESET dialog (360x288, centred) over the menus: its gradient near its
// top-left corner.
bool ResetShown(const QImage& img) {
  return !img.isNull() && ColourDist(img.pixel(dvrtest::UiPoint(226, 162)), qRgb(47, 49, 139)) < 40;
}

// The dialog's question line, which also carries the restart message: which
// of its spots are the text's yellow.
std::vector<bool> QuestionInk(const QImage& img) {
  std::vector<bool> ink;
  for (int y = 256; y < 316; y += 2)
    for (int x = 260; x < 540; x += 2) ink.push_back(ColourDist(img.pixel(dvrtest::UiPoint(x, y)), qRgb(255, 255, 0)) < 150);
  return ink;
}

using SettingsBoard = dvrtest::BoardTest;

TEST_F(SettingsBoard, FactoryResetByKeysRestartsTheRecorderWithTheDefaults) {
  LayOut(0, "settings_board");
  SystemConfigData defaults;
  CSystemConfig::FillDefaults(&defaults);
  // The board was set to English and layout 3 before.
  SystemConfigData before = defaults;
  before.m_Language = 0;
  before.m_PreviewMode = 3;
  ASSERT_TRUE(dvrtest::WriteFile(root + "/mnt/config/vezuvoz", Bytes(before)));
  std::filesystem::permissions(root + "/mnt/config/vezuvoz", std::filesystem::perms(0600));
  ASSERT_NE(Bytes(before), Bytes(defaults));

  // Twice real speed: the reset's wait before the restart, within which the
  // display is taken, is 5 s.
  ASSERT_TRUE(Boot({"--speed", "2"}, 60000)) << run->Output();
  // A date set on the board goes into its RTC, where the restarted board
  // takes its time from.
  std::string out;
  ASSERT_EQ(dvrtest::RunTool({dvrtest::SimTool(), "serial", root, "2", "AT+SETTIME=2031/01/20 09:00:00\\n"}, &out, 30), 0)
      << out;
  ASSERT_EQ(out, "OK\\r\\n\n");
  panel->Key("MENU");
  QImage english;
  ASSERT_TRUE(Eventually([&] { return MenuShown(english = panel->Screenshot("menu_english")); }, 20000))
      << run->Output();

  // SYSTEM, then its factory-reset tile, then YES.
  panel->Keys({"UP", "OK", "UP", "OK"});
  QImage asking;
  ASSERT_TRUE(Eventually([&] { return ResetShown(asking = panel->Screenshot("reset_question")); }, 20000))
      << run->Output();
  panel->Keys({"RIGHT", "OK"});
  // "reboot" has run and the dialog waits for the system to go down: the
  // restart message is on the display in place of the question.
  ASSERT_TRUE(run->WaitFor("[DVR][sim] reboot requested", 60000)) << run->Output();
  QImage restarting = panel->Screenshot("reset_restarting");
  ASSERT_TRUE(ResetShown(restarting)) << run->Output();
  std::vector<bool> question = QuestionInk(asking), message = QuestionInk(restarting);
  EXPECT_GT(std::count(question.begin(), question.end(), true), 40);
  EXPECT_GT(std::count(message.begin(), message.end(), true), 40);
  EXPECT_NE(question, message) << "the question is still shown";
  ASSERT_TRUE(run->WaitFor("the board rebooted; starting dvr again", 60000)) << run->Output();
  ASSERT_TRUE(GuiUp(2, 60000)) << run->Output();
  EXPECT_EQ(ReadFile(root + "/mnt/config/vezuvoz"), Bytes(defaults));
  EXPECT_EQ(run->Ctl({"time"}).text.substr(0, 14), "2031-01-20 09:") << "the date set is lost";

  // The restarted recorder speaks the default language.
  panel->Key("MENU");
  QImage japanese;
  ASSERT_TRUE(Eventually([&] { return MenuShown(japanese = panel->Screenshot("menu_default_language")); }, 20000))
      << run->Output();
  std::vector<bool> a = TitleInk(english), b = TitleInk(japanese);
  EXPECT_GT(std::count(a.begin(), a.end(), true), 20);
  EXPECT_GT(std::count(b.begin(), b.end(), true), 20);
  EXPECT_NE(a, b) << "the title is still in English";
  EXPECT_EQ(run->Stop(), 0);
}

}  // namespace
