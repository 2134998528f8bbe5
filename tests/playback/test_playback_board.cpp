// The whole program on the simulated board: from the live view through the
// main menu and the playback list to the player, which plays the clips the
// recorder wrote through the kit's decoders to the display, and back.
#include <gtest/gtest.h>

#include <QImage>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/board_test.h"
#include "tests/support/media_fixture.h"
#include "tests/support/test_support.h"

using dvrtest::Eventually;

namespace {

std::vector<std::string> Files(const std::string& root, const char* kind, const std::string& suffix) {
  return dvrtest::CardFiles(root, 1, kind, suffix);
}
const auto Size = dvrtest::FileSize;
const auto Dist = dvrtest::ColourDist;
const auto Cam = dvrtest::CameraRgb;
const auto Ui = dvrtest::UiPoint;

// Most spots of a display rectangle show colour c.
bool Mostly(const QImage& img, const QRect& r, QRgb c, int tolerance = 60) {
  if (img.isNull()) return false;
  int near = 0, all = 0;
  for (int y = r.top() + r.height() / 10; y < r.bottom(); y += r.height() / 6)
    for (int x = r.left() + r.width() / 10; x < r.right(); x += r.width() / 6, ++all)
      near += Dist(img.pixel(x, y), c) < tolerance;
  return near * 3 > all * 2;
}

class PlaybackBoard : public dvrtest::BoardTest {
 protected:
  QRgb At(const QImage& img, int uiX, int uiY) { return img.isNull() ? 0 : img.pixel(Ui(uiX, uiY)); }
  bool MenuShown(const QImage& img) {
    return Dist(At(img, 120, 110), qRgb(0, 162, 223)) < 20 && Dist(At(img, 690, 315), qRgb(250, 0, 130)) < 20;
  }
  // The list's gradient over the whole screen (no menu tile shows through).
  bool ListShown(const QImage& img) {
    return !img.isNull() && Dist(At(img, 10, 10), qRgb(47, 49, 139)) < 40 &&
           Dist(At(img, 120, 110), qRgb(0, 162, 223)) > 40;
  }
  bool Recording() {
    auto a = Files(root, "video", "_1.mp4");
    if (a.empty()) return false;
    uintmax_t s = Size(a.back());
    return Eventually([&] { return Size(Files(root, "video", "_1.mp4").back()) > s; }, 15000);
  }
  // The recording has stopped: camera 1's newest clip is closed.
  bool Still() {
    return Eventually([&] {
      auto a = Files(root, "video", "_1.mp4");
      return !a.empty() && dvrtest::ClipClosed(a.back());
    }, 20000);
  }
  // Camera 1's newest clip holds a few seconds (a stopped clip of two
  // seconds or less is deleted).
  bool SecondsIntoTheClip() {
    return Eventually([&] {
      auto a = Files(root, "video", "_1.mp4");
      return !a.empty() && dvrtest::ClipVideoSeconds(a.back()) > 4.0;
    }, 60000);
  }
};

TEST_F(PlaybackBoard, RecordedClipsPlayFromTheMenuAndEveryWindowLeadsBack) {
  ASSERT_TRUE(StartBoard(1, "board")) << run->Output();
  ASSERT_TRUE(Eventually([&] { return !Files(root, "video", "_2.mp4").empty(); }, 90000)) << run->Output();
  ASSERT_TRUE(Recording()) << run->Output();
  Key("SNAP");
  ASSERT_TRUE(Eventually([&] { return Files(root, "photo", ".jpg").size() >= 2; }, 30000)) << run->Output();
  ASSERT_TRUE(SecondsIntoTheClip()) << run->Output();

  // MENU: the main menu over a stopped live view.
  Key("MENU");
  ASSERT_TRUE(Eventually([&] { return MenuShown(Screenshot("main_menu")); }, 20000)) << run->Output();
  EXPECT_TRUE(Still()) << "recording goes on under the menu";

  // OK on VIDEO: the list of the card's day folders; OK into today's folder.
  Key("OK");
  QImage card;
  ASSERT_TRUE(Eventually([&] { return ListShown(card = Screenshot("list_card")); }, 20000)) << run->Output();
  Key("OK");
  EXPECT_TRUE(Eventually([&] {
    QImage day = Screenshot("list_day");
    return ListShown(day) && day != card;
  }, 20000)) << "today's folder opens";
  // Row 1 is the newest clip's camera-2 file: the pair plays side by side.
  Key("OK");
  ASSERT_TRUE(Eventually([&] {
    QImage d = Screenshot("player_recording");
    return Mostly(d, QRect(0, 300, 960, 480), Cam(0)) && Mostly(d, QRect(960, 300, 960, 480), Cam(1));
  }, 30000)) << run->Output();

  // PLAY pauses: once the last decoded pictures are shown, the picture holds.
  const QRect video(0, 300, 1920, 480);
  const size_t plays = dvrtest::Occurrences(run->Output(), "[DVR]key PLAY ");
  Key("PLAY");
  ASSERT_TRUE(Eventually([&] { return dvrtest::Occurrences(run->Output(), "[DVR]key PLAY ") > plays; }, 20000))
      << run->Output();
  QImage a;
  auto same = [&] {
    QImage b = Screenshot("player_paused_later");
    return !b.isNull() && b.copy(video) == a.copy(video);
  };
  // A slow machine may show the same picture twice while playing: settled
  // means unchanged for a second and a half.
  ASSERT_TRUE(Eventually([&] {
    a = Screenshot("player_paused");
    return !a.isNull() && dvrtest::Holds(same, 1500);
  }, 20000)) << "the picture settles after the pause";
  EXPECT_TRUE(dvrtest::Holds(same, 3000)) << "the picture moved while paused\n"
            << run->Output().substr(run->Output().size() > 3000 ? run->Output().size() - 3000 : 0);
  Key("PLAY");

  // ESC: the list again, as it was; ESC up, ESC to the menu, ESC to the live view.
  Key("ESC");
  ASSERT_TRUE(Eventually([&] { return ListShown(Screenshot("list_again")); }, 20000)) << run->Output();
  Key("ESC");
  Key("ESC");
  ASSERT_TRUE(Eventually([&] { return MenuShown(Screenshot("menu_again")); }, 20000)) << run->Output();

  // PHOTO: the photo list, today's folder, the newest photo pair.
  Key("RIGHT");
  Key("OK");
  ASSERT_TRUE(Eventually([&] { return ListShown(Screenshot("photo_list")); }, 20000)) << run->Output();
  Key("OK");
  Key("OK");
  ASSERT_TRUE(Eventually([&] {
    QImage d = Screenshot("player_photo");
    return Mostly(d, QRect(0, 300, 960, 480), Cam(0)) && Mostly(d, QRect(960, 300, 960, 480), Cam(1));
  }, 30000)) << run->Output();
  Key("ESC");
  Key("ESC");
  Key("ESC");
  ASSERT_TRUE(Eventually([&] { return MenuShown(Screenshot("menu_third")); }, 20000)) << run->Output();

  // ESC in the menu: the live view starts its picture and the recording again.
  const size_t clips = Files(root, "video", "_1.mp4").size();
  Key("ESC");
  ASSERT_TRUE(Eventually([&] { return Files(root, "video", "_1.mp4").size() > clips; }, 30000)) << run->Output();
  EXPECT_TRUE(Recording()) << run->Output();
  EXPECT_TRUE(Eventually([&] {
    QImage d = Screenshot("live_again");
    return !d.isNull() && Dist(d.pixel(480, 700), Cam(0)) < 60 && Dist(d.pixel(1440, 700), Cam(1)) < 60;
  }, 20000));

  // PLAY in the live view: the list over the stopped live view; ESC closes it
  // and the recording starts again. The clip first gets past the two seconds
  // under which a stopped clip is deleted.
  ASSERT_TRUE(SecondsIntoTheClip()) << run->Output();
  Key("PLAY");
  QImage cardFolder;
  ASSERT_TRUE(Eventually([&] { return ListShown(cardFolder = Screenshot("list_from_live")); }, 20000))
      << run->Output().substr(run->Output().size() > 4000 ? run->Output().size() - 4000 : 0);
  EXPECT_TRUE(Still());
  const size_t clips2 = Files(root, "video", "_1.mp4").size();
  // The newest pair plays; ESC back to the list, ESC up to the card folder.
  Key("OK");
  ASSERT_TRUE(Eventually([&] {
    QImage day = Screenshot("list_day_from_live");
    return ListShown(day) && day != cardFolder;
  }, 20000)) << run->Output();
  Key("OK");
  ASSERT_TRUE(Eventually([&] {
    QImage d = Screenshot("player_from_live");
    return Mostly(d, QRect(0, 300, 960, 480), Cam(0)) && Mostly(d, QRect(960, 300, 960, 480), Cam(1));
  }, 30000)) << run->Output();
  Key("ESC");
  ASSERT_TRUE(Eventually([&] { return ListShown(Screenshot("list_after_player")); }, 20000)) << run->Output();
  Key("ESC");
  // ESC closes the list. The live picture's start waits 3 s for the cameras
  // before the display's channels start again: meanwhile the camera windows
  // show no picture of the clip just played.
  const std::string channelsStart = "[DVR]start VHD0 channels.";
  const size_t starts = dvrtest::Occurrences(run->Output(), channelsStart);
  Key("ESC");
  std::vector<QImage> waiting;
  ASSERT_TRUE(Eventually([&] {
    QImage shot = Screenshot("live_starting_" + std::to_string(waiting.size()));
    if (dvrtest::Occurrences(run->Output(), channelsStart) > starts) return true;
    if (!shot.isNull() && !ListShown(shot)) waiting.push_back(shot);
    return false;
  }, 30000)) << run->Output();
  ASSERT_FALSE(waiting.empty()) << "no picture of the display while the live picture started";
  for (size_t i = 0; i < waiting.size(); ++i)
    for (QPoint p : {QPoint(480, 700), QPoint(1440, 700), QPoint(480, 400), QPoint(1440, 400)})
      for (int c : {0, 1})
        EXPECT_GT(Dist(waiting[i].pixel(p), Cam(c)), 60)
            << "camera " << c + 1 << "'s picture at " << p.x() << "," << p.y() << " in live_starting_" << i;
  ASSERT_TRUE(Eventually([&] { return Files(root, "video", "_1.mp4").size() > clips2; }, 30000)) << run->Output();
  EXPECT_EQ(run->Stop(), 0);
}

}  // namespace
