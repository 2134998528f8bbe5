// The interface pictures on a freshly laid-out board: every name the windows
// load, a PNG with alpha at the size its label shows, and telling at a glance.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <cstdint>
#include <map>
#include <string>

#include "tests/support/test_support.h"

namespace {

struct Expected {
  const char* name;
  int width, height;
};

// The sizes the windows' labels and icons are laid out for.
const Expected kPictures[] = {
    {"1", 410, 200},          {"2", 40, 40},            {"4", 40, 40},          {"5", 40, 40},
    {"6", 100, 100},          {"7", 40, 40},            {"8", 40, 40},          {"9", 40, 40},
    {"10", 40, 40},           {"11", 40, 40},           {"12", 40, 40},         {"16", 40, 40},
    {"17", 40, 40},           {"18", 40, 40},           {"logo", 800, 600},     {"warning", 44, 30},
    {"icon_rec", 32, 32},     {"osd_snap", 60, 60},     {"camera_nc", 200, 32}, {"sdcard1_n", 32, 32},
    {"sdcard1_y", 32, 32},    {"sdcard1_frame", 168, 62}, {"sdcard2_n", 32, 32}, {"sdcard2_y", 32, 32},
    {"sdcard2_frame", 168, 62}, {"camera1_n", 32, 32},  {"camera1_y", 32, 32},  {"camera2_n", 32, 32},
    {"camera2_y", 32, 32},    {"RecModeManual", 32, 32}, {"RecModeAuto", 32, 32}, {"RecModeTime", 32, 32},
    {"RecModeMotion", 32, 32}, {"left", 24, 30},        {"right", 24, 30},      {"video", 24, 24},
    {"picture", 24, 24},      {"folder", 24, 24},       {"trash", 24, 24},      {"fileIconAvi", 40, 48},
    {"fileIconJpg", 40, 48},  {"player_play", 48, 48},  {"player_pause", 48, 48}, {"player_stop", 48, 48},
    {"player_ff", 48, 48},    {"player_rew", 48, 48},
};

// PNG stores integers with the most significant byte first: 00 00 01 9A is 410. Each char passes
// through uint8_t, since a signed char of 0x80 or more would otherwise spread its sign into the
// higher bytes. at + 3 must lie within s.
uint32_t BigEndian(const std::string& s, size_t at) {
  return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 | uint32_t(uint8_t(s[at + 2])) << 8 |
         uint32_t(uint8_t(s[at + 3]));
}

// Mean saturation (0..1) of the pixels that are mostly opaque in a rectangle.
double Saturation(const QImage& img, QRect r) {
  double sum = 0;
  int n = 0;
  // bottom() and right() of a QRect are the last row and column inside it, hence the inclusive
  // loops: a height of 32 from 0 runs over 0 to 31.
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) {
      QColor c = img.pixelColor(x, y);
      if (c.alpha() < 200) continue;
      sum += c.hsvSaturationF();
      ++n;
    }
  // With no pixel opaque enough the result is 0, the same as for grey, and nothing is divided by
  // zero.
  return n ? sum / n : 0;
}

// Counts each pixel that is not fully transparent, so an alpha of 1 is enough, unlike the limit of
// 200 in Saturation. An expected 0 thus means that nothing at all is drawn in the rectangle.
int OpaquePixels(const QImage& img, QRect r) {
  int n = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) n += img.pixelColor(x, y).alpha() > 0;
  return n;
}

class ResTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string out;
    // A fatal failure in SetUp keeps the test body from running, so no test reads pictures from a
    // half laid-out board.
    ASSERT_EQ(dvrtest::RunTool({dvrtest::BuildDir() + "/dvr-sim", "init", m_dir.path()}, &out), 0) << out;
  }
  std::string Path(const std::string& name) const { return m_dir / ("kwo/app/res/" + name + ".png"); }
  // The fixed format makes raw pixels comparable between pictures. It also gives an alpha channel
  // to a picture that had none, so the colour type in the file's header is what shows that the
  // file itself has one. An unreadable file stays a null image.
  QImage Load(const std::string& name) const {
    QImage img(QString::fromStdString(Path(name)), "PNG");
    return img.convertToFormat(QImage::Format_ARGB32);
  }
  dvrtest::TempDir m_dir;
};

TEST_F(ResTest, EveryPictureIsAnRgbaPngOfItsSize) {
  std::map<std::string, std::string> seen;  // pixels -> name, to catch one picture under two names
  for (const Expected& e : kPictures) {
    SCOPED_TRACE(e.name);
    const std::string bytes = dvrtest::ReadFile(Path(e.name));
    // Signature (8) and IHDR chunk (4 length, 4 type, 13 data, 4 checksum) make 33 bytes. Stopping
    // here keeps the fixed offsets below inside the string.
    ASSERT_GT(bytes.size(), 33u) << "missing or empty";
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(bytes.substr(12, 4), "IHDR");
    // The IHDR data starts at 16, after signature, length and type: width, height, then one byte
    // each for bit depth and colour type.
    EXPECT_EQ(BigEndian(bytes, 16), uint32_t(e.width));
    EXPECT_EQ(BigEndian(bytes, 20), uint32_t(e.height));
    EXPECT_EQ(int(uint8_t(bytes[24])), 8) << "bit depth";
    EXPECT_EQ(int(uint8_t(bytes[25])), 6) << "colour type: RGB with alpha";

    QImage img = Load(e.name);
    ASSERT_FALSE(img.isNull()) << "does not decode";
    EXPECT_TRUE(img.hasAlphaChannel());
    EXPECT_EQ(img.size(), QSize(e.width, e.height));
    const int opaque = OpaquePixels(img, img.rect());
    EXPECT_GT(opaque, 0) << "nothing drawn";
    const std::string pixels(reinterpret_cast<const char*>(img.constBits()), size_t(img.sizeInBytes()));
    // emplace leaves an existing entry alone, so on a duplicate it points to the picture seen
    // first.
    auto [it, fresh] = seen.emplace(pixels, e.name);
    EXPECT_TRUE(fresh) << "same picture as " << it->second;
  }
}

TEST_F(ResTest, AbsentIsGreyAndPresentIsColoured) {
  for (const char* base : {"sdcard1", "sdcard2", "camera1", "camera2"}) {
    SCOPED_TRACE(base);
    QImage absent = Load(std::string(base) + "_n"), present = Load(std::string(base) + "_y");
    EXPECT_LT(Saturation(absent, absent.rect()), 0.1);
    EXPECT_GT(Saturation(present, present.rect()), 0.4);
  }
}

TEST_F(ResTest, RecordingIconIsARedDot) {
  QImage img = Load("icon_rec");
  QColor c = img.pixelColor(16, 16);
  EXPECT_EQ(c.alpha(), 255);
  EXPECT_GT(c.red(), 200);
  EXPECT_LT(c.green(), 80);
  EXPECT_EQ(img.pixelColor(0, 0).alpha(), 0) << "round, not a square";
}

// The card frame lies over the whole status bar: it must leave the record
// mode and camera icons visible, and show the card in use in its own place.
TEST_F(ResTest, CardFrameShowsItsCardAndLeavesTheOtherIconsClear) {
  // cardX and otherCardX are the left edges of two places 32 pixels wide: 102 to 133 and 136 to
  // 167, the latter ending at the frame's width of 168.
  struct Case {
    const char* name;
    int cardX, otherCardX;
  };
  for (const Case& c : {Case{"sdcard1_frame", 102, 136}, Case{"sdcard2_frame", 136, 102}}) {
    SCOPED_TRACE(c.name);
    QImage img = Load(c.name);
    EXPECT_EQ(OpaquePixels(img, QRect(0, 0, 100, 32)), 0) << "mode and camera icons covered";
    // Leaves one pixel free on either side of the other card's place, so 137 to 166 is checked for
    // the first frame.
    EXPECT_EQ(OpaquePixels(img, QRect(c.otherCardX + 1, 0, 30, 32)), 0) << "the other card covered";
    EXPECT_GT(Saturation(img, QRect(c.cardX + 4, 4, 24, 24)), 0.4) << "its card not shown";
  }
}

// The logo lies over the live picture: clear except a mark in the middle.
TEST_F(ResTest, LogoLetsTheLivePictureThrough) {
  QImage img = Load("logo");
  // The four strips leave only x 280 to 519 and y 240 to 359 open for drawing, a box around the
  // centre at 400, 300. The last check then wants something drawn inside that box.
  EXPECT_EQ(OpaquePixels(img, QRect(0, 0, 800, 240)), 0);
  EXPECT_EQ(OpaquePixels(img, QRect(0, 360, 800, 240)), 0);
  EXPECT_EQ(OpaquePixels(img, QRect(0, 0, 280, 600)), 0);
  EXPECT_EQ(OpaquePixels(img, QRect(520, 0, 280, 600)), 0);
  EXPECT_GT(OpaquePixels(img, QRect(300, 255, 200, 90)), 0);
}

}  // namespace
