// The whole program on the simulated board: a plate typed by keys on the
// plate keyboard's Latin and Chinese pages shows on the live view and is
// burnt into the recordings; with every OSD item switched off by keys the
// live view and the recorded pictures show the cameras alone.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <QImage>
#include <cstring>
#include <string>
#include <vector>

#include "config/SystemConfig.h"
#include "tests/support/board_test.h"
#include "tests/support/test_support.h"

using dvrtest::CameraRgb;
using dvrtest::CardFiles;
using dvrtest::ColourDist;
using dvrtest::Eventually;
using dvrtest::FileSize;
using dvrtest::ReadFile;
using dvrtest::UiPoint;

namespace {

// The last picture of a clip's video stream that decodes, as an image.
QImage LastPicture(const std::string& path) {
  QImage out;
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) != 0) return out;
  if (avformat_find_stream_info(fmt, nullptr) < 0) {
    avformat_close_input(&fmt);
    return out;
  }
  const int vs = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (vs < 0) {
    avformat_close_input(&fmt);
    return out;
  }
  const AVCodec* codec = avcodec_find_decoder(fmt->streams[vs]->codecpar->codec_id);
  AVCodecContext* cc = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(cc, fmt->streams[vs]->codecpar);
  avcodec_open2(cc, codec, nullptr);
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  auto take = [&] {
    while (avcodec_receive_frame(cc, frame) == 0) {
      if (frame->format == AV_PIX_FMT_YUV420P || frame->format == AV_PIX_FMT_YUVJ420P) {
        QImage img(frame->width, frame->height, QImage::Format_RGB32);
        for (int y = 0; y < frame->height; ++y) {
          const uint8_t* Y = frame->data[0] + y * frame->linesize[0];
          const uint8_t* U = frame->data[1] + (y / 2) * frame->linesize[1];
          const uint8_t* V = frame->data[2] + (y / 2) * frame->linesize[2];
          auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
          for (int x = 0; x < frame->width; ++x) {
            const double c = 1.164 * (Y[x] - 16), d = U[x / 2] - 128, e = V[x / 2] - 128;
            auto clamp = [](double v) { return v < 0 ? 0 : v > 255 ? 255 : int(v); };
            line[x] = qRgb(clamp(c + 1.596 * e), clamp(c - 0.392 * d - 0.813 * e), clamp(c + 2.017 * d));
          }
        }
        out = img;
      }
      av_frame_unref(frame);
    }
  };
  while (av_read_frame(fmt, pkt) >= 0) {
    if (pkt->stream_index == vs && avcodec_send_packet(cc, pkt) == 0) take();
    av_packet_unref(pkt);
  }
  avcodec_send_packet(cc, nullptr);
  take();
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&cc);
  avformat_close_input(&fmt);
  return out;
}

// Spots of a rectangle that are near white (an OSD text's strokes), in
// per mille of the rectangle.
int WhiteInk(const QImage& img, const QRect& r) {
  if (img.isNull()) return -1;
  int white = 0, all = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x, ++all) {
      const QRgb p = img.pixel(x, y);
      white += qRed(p) > 170 && qGreen(p) > 170 && qBlue(p) > 170;
    }
  return all ? white * 1000 / all : 0;
}

// The OSD regions in a recorded 1280x720 picture (the interface's places
// scaled by 1.6 and 1.2).
const QRect kTimeStamp(51, 24, 294, 38);
const QRect kChannelName(1152, 670, 128, 38);
const QRect kPlate(269, 29, 512, 38);
// Where a short plate text lies: the middle of its label, right of the time.
const QRect kPlateText(460, 29, 130, 38);

// The same labels on the 1920x1080 display.
QRect UiRect(int x, int y, int w, int h) { return QRect(UiPoint(x, y), UiPoint(x + w, y + h) - QPoint(1, 1)); }

class OsdBoard : public dvrtest::BoardTest {
 protected:
  bool MenuShown(const QImage& img) {
    return !img.isNull() && ColourDist(img.pixel(UiPoint(120, 110)), qRgb(0, 162, 223)) < 20;
  }
  // The OSD dialog from the live view: MENU, SYSTEM, its OSD tile.
  void OpenOsdItems(const std::string& shot) {
    panel->Key("MENU");
    ASSERT_TRUE(Eventually([&] { return MenuShown(panel->Screenshot(shot + "_menu")); }, 20000)) << run->Output();
    const size_t oks = KeysRead("OK");
    panel->Keys({"DOWN", "OK", "RIGHT", "OK"});
    ASSERT_TRUE(Eventually([&] { return KeysRead("OK") >= oks + 2; }, 20000)) << run->Output();
  }
  // How many times the program has logged reading the key.
  size_t KeysRead(const std::string& key) { return dvrtest::Occurrences(run->Output(), "[DVR]key " + key + " "); }
  // Leaves the dialogs to the live view and waits for a new clip of camera 1
  // a few seconds long; its last picture.
  QImage NextRecording(const std::string& shot) {
    const size_t clips = CardFiles(root, 1, "video", "_1.mp4").size();
    panel->Keys({"ESC", "ESC"});
    EXPECT_TRUE(Eventually([&] { return CardFiles(root, 1, "video", "_1.mp4").size() > clips; }, 60000))
        << run->Output();
    std::string clip = CardFiles(root, 1, "video", "_1.mp4").back();
    EXPECT_TRUE(Eventually([&] { return FileSize(clip) > 400000; }, 60000)) << run->Output();
    live = panel->Screenshot(shot + "_live");
    QImage pic = LastPicture(clip);
    if (!pic.isNull())
      pic.save(QString::fromStdString(dvrtest::BuildDir() + "/shots/osd_board_" + shot + "_recorded.png"));
    return pic;
  }

  QImage live;
};

TEST_F(OsdBoard, PlateTypedByKeysIsBurntAndItemsSwitchedOffLeaveLiveViewAndRecordings) {
  LayOut(1, "osd_board");
  SystemConfigData d;
  CSystemConfig::FillDefaults(&d);
  d.m_Language = 0;
  ASSERT_TRUE(dvrtest::WriteFile(root + "/mnt/config/vezuvoz", std::string(reinterpret_cast<const char*>(&d), sizeof d)));
  ASSERT_TRUE(Boot({}, 60000)) << run->Output();
  ASSERT_TRUE(Eventually([&] { return !CardFiles(root, 1, "video", "_1.mp4").empty(); }, 90000)) << run->Output();

  // The plate: "A" on the Latin page, "Sw", "黑" on the Chinese page.
  OpenOsdItems("plate");
  panel->Keys({"UP", "OK"});  // the plate field, its keyboard on (0, 0)
  panel->Keys({"DOWN", "OK"});
  panel->Keys({"DOWN", "DOWN", "RIGHT", "RIGHT", "RIGHT", "RIGHT", "RIGHT", "RIGHT", "RIGHT", "RIGHT", "OK"});
  panel->Keys({"UP", "UP", "UP", "OK"});
  panel->Screenshot("plate_typed");
  panel->Keys({"ESC", "ESC", "ESC"});  // the keyboard, the field, the dialog
  const std::string plate = "A黑";
  ASSERT_TRUE(Eventually([&] {
    return ReadFile(root + "/mnt/config/vezuvoz").substr(316, 32) == plate + std::string(32 - plate.size(), '\0');
  }, 20000)) << run->Output();
  QImage withPlate = NextRecording("plate");
  ASSERT_FALSE(withPlate.isNull());
  EXPECT_GT(WhiteInk(withPlate, kPlateText), 20) << "the plate is burnt in";
  EXPECT_GT(WhiteInk(withPlate, kTimeStamp), 20) << "the time stamp is burnt in";
  EXPECT_GT(WhiteInk(withPlate, kChannelName), 20) << "the camera name is burnt in";
  EXPECT_GT(WhiteInk(live, UiRect(250, 20, 320, 32)), 10) << "the plate on the live view";
  EXPECT_GT(WhiteInk(live, UiRect(32, 20, 184, 32)), 10) << "the clock on the live view";

  // Every item off: the nine boxes in focus order.
  OpenOsdItems("off");
  panel->Keys({"OK", "DOWN", "OK", "DOWN", "OK", "DOWN", "OK", "DOWN", "OK", "DOWN", "OK", "DOWN", "OK", "DOWN", "OK",
               "DOWN", "OK"});
  panel->Screenshot("all_off");
  panel->Key("ESC");
  ASSERT_TRUE(Eventually([&] {
    std::string f = ReadFile(root + "/mnt/config/vezuvoz");
    return f.size() == 348 && f[132] == 0 && f[133] == 0;
  }, 20000)) << run->Output();
  QImage bare = NextRecording("off");
  ASSERT_FALSE(bare.isNull());
  EXPECT_LT(WhiteInk(bare, kPlateText), 3);
  EXPECT_LT(WhiteInk(bare, kTimeStamp), 3);
  EXPECT_LT(WhiteInk(bare, kChannelName), 3);
  EXPECT_LT(ColourDist(bare.pixel(kTimeStamp.center()), CameraRgb(0)), 60);
  EXPECT_LT(WhiteInk(live, UiRect(250, 20, 320, 32)), 2) << "no plate on the live view";
  EXPECT_LT(WhiteInk(live, UiRect(32, 20, 184, 32)), 2) << "no clock on the live view";
  EXPECT_EQ(run->Stop(), 0);
}

}  // namespace
