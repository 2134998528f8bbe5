// A running board's clips as the PC's players read them: one closed at its
// length, one cut by kill -9 (a power cut) and completed when the card was
// next mounted, one ended by the board's stop (the controller's
// AT+SHUTDOWN). GStreamer, MediaInfo and ExifTool show the length ffprobe
// shows, every frame decodes, audio packets follow each other by an AAC
// frame (1024 samples, 64 ms at 16 kHz) and the sound ends with the picture.
// One board with 1-minute clips on a fast clock: the first clip H.264 whole,
// the second H.264 cut, the third H.265 (set while the board was down).
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "config/SystemConfig.h"
#include "platform/sim/cards_sim.h"
#include "tests/support/board_run.h"
#include "tests/support/board_test.h"
#include "tests/support/facility.h"
#include "tests/support/media_fixture.h"
#include "tests/support/test_support.h"

using namespace dvrtest;
namespace fs = std::filesystem;

namespace {

// The board's clock runs twice as fast: a 1-minute clip takes 30 s. Not
// faster: a busy PC then holds a recording thread for longer than a fifth
// of a second of the board's clock, and a clip cut then ends with that much
// sound and no picture. At real speed in a sanitizer build, whose start and
// encoders take longer.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kSlow = 3;
const char* const kSpeed = "1";
#else
constexpr int kSlow = 1;
const char* const kSpeed = "2";
#endif

// Camera 1's clips on the card (whether mounted at ROOT/mnt/SdCard1 or
// stored after the stop), oldest first: names sort by their start.
std::vector<std::string> CameraClips(const std::string& card) {
  std::vector<std::string> clips;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(card + "/video", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() > 6 && name.compare(name.size() - 6, 6, "_1.mp4") == 0) clips.push_back(it->path().string());
  }
  std::sort(clips.begin(), clips.end(),
            [](const std::string& a, const std::string& b) { return fs::path(a).filename() < fs::path(b).filename(); });
  return clips;
}

// Polls (real time, bounded) until done() holds.
template <typename F>
bool Until(F done, int timeoutMs) {
  const auto start = std::chrono::steady_clock::now();
  while (!done()) {
    if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(timeoutMs)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

// "Duration: 0:01:00.060000000" of gst-discoverer-1.0; -1 without one.
double GstSeconds(const std::string& out) {
  const size_t at = out.find("Duration: ");
  int h = 0, m = 0;
  double s = 0;
  if (at == std::string::npos || std::sscanf(out.c_str() + at + 10, "%d:%d:%lf", &h, &m, &s) != 3) return -1;
  return h * 3600.0 + m * 60.0 + s;
}

double Number(const std::string& out) { return out.empty() ? -1 : std::atof(out.c_str()); }

struct Tools {
  std::string ffprobe = FindProgram("ffprobe"), ffmpeg = FindProgram("ffmpeg"),
              gst = FindProgram("gst-discoverer-1.0"), mediainfo = FindProgram("mediainfo"),
              exiftool = FindProgram("exiftool");
  bool All() const {
    return !ffprobe.empty() && !ffmpeg.empty() && !gst.empty() && !mediainfo.empty() && !exiftool.empty();
  }
};

struct Lengths {
  double ffprobe = -1, gst = -1, mediainfo = -1, exiftool = -1;
};

Lengths Read(const Tools& t, const std::string& clip) {
  Lengths l;
  std::string out;
  if (RunTool({t.ffprobe, "-v", "error", "-show_entries", "format=duration", "-of", "default=nw=1:nk=1", clip},
              &out) == 0)
    l.ffprobe = Number(out);
  if (RunTool({t.gst, clip}, &out) == 0) l.gst = GstSeconds(out);
  if (RunTool({t.mediainfo, "--Inform=General;%Duration%", clip}, &out) == 0 && !out.empty() && out[0] != '\n')
    l.mediainfo = Number(out) / 1000;
  if (RunTool({t.exiftool, "-n", "-s3", "-Duration", clip}, &out) == 0) l.exiftool = Number(out);
  return l;
}

// Checks a clip; the number of audio steps that are not one AAC frame (each
// a jump ahead, where the input lost frames).
size_t ExpectPlayable(const Tools& t, const std::string& kind, const std::string& clip, const std::string& codec,
                      double atLeast) {
  SCOPED_TRACE(kind + ": " + clip);
  const ClipHeader h = ReadClipHeader(clip);
  EXPECT_TRUE(h.read);
  EXPECT_TRUE(h.index);
  EXPECT_GT(h.movieSec, 0);

  const Lengths l = Read(t, clip);
  std::cout << kind << " (" << codec << "): ffprobe " << l.ffprobe << " s, gst-discoverer " << l.gst
            << " s, mediainfo " << l.mediainfo << " s, exiftool " << l.exiftool << " s\n";
  EXPECT_GE(l.ffprobe, atLeast);
  EXPECT_NEAR(l.gst, l.ffprobe, 0.5);
  EXPECT_NEAR(l.mediainfo, l.ffprobe, 0.5);
  EXPECT_NEAR(l.exiftool, l.ffprobe, 0.5);

  // Every packet decoded and passed on at its own time (without the frame
  // rate's slots, which two pictures close together would share).
  std::string out;
  EXPECT_EQ(RunTool({t.ffmpeg, "-v", "error", "-i", clip, "-fps_mode", "passthrough", "-enc_time_base", "-1", "-f",
                     "null", "-"},
                    &out, 120),
            0)
      << out;
  EXPECT_EQ(out, "");

  const ProbeResult p = ProbeMp4(clip);
  EXPECT_TRUE(p.opened) << p.error;
  if (!p.opened) return 0;
  EXPECT_EQ(p.videoCodec, codec);
  EXPECT_TRUE(p.firstVideoKey);
  EXPECT_EQ(p.decodeErrors, 0);
  EXPECT_GT(p.videoPackets, 0);
  EXPECT_EQ(p.videoFrames, p.videoPackets);
  EXPECT_GT(p.audioPackets, 1);
  EXPECT_EQ(p.audioFrames, p.audioPackets);
  size_t gaps = 0;
  std::ostringstream steps;
  for (size_t i = 1; i < p.audioPtsMs.size(); ++i) {
    const int64_t step = p.audioPtsMs[i] - p.audioPtsMs[i - 1];
    if (step >= 63 && step <= 65) continue;
    EXPECT_GT(step, 65) << "audio packet " << i << " steps back or too short";
    ++gaps;
    steps << " " << step << " ms after packet " << i - 1 << ";";
  }
  if (gaps) std::cout << kind << ": audio steps other than 64 ms:" << steps.str() << "\n";
  // The sound ends with the picture. A PC too slow for the board's clock
  // encodes fewer pictures (25 a second of that clock): the last one may
  // then stand for longer than a frame, and the sound may go on over it.
  double lastPictureSec = 0.04;
  if (p.videoPtsMs.size() >= 2)
    lastPictureSec = std::max(lastPictureSec, (p.videoPtsMs.back() - p.videoPtsMs[p.videoPtsMs.size() - 2]) / 1000.0);
  EXPECT_NEAR(p.audioEndSec, p.videoEndSec, 0.2 + (lastPictureSec - 0.04))
      << "the last picture " << lastPictureSec << " s after the one before";
  return gaps;
}

using ClipsOnBoard = BoardTest;

TEST_F(ClipsOnBoard, WholeCutAndStoppedClipsShowTheirLengthInEveryPlayer) {
  const Tools tools;
  DVR_REQUIRE_FACILITY(tools.All(), "ffprobe, ffmpeg, gst-discoverer-1.0, mediainfo and exiftool (scripts/setup)");
  // Card folders: the clips are read again after the board's stop.
  ::setenv("DVR_SIM_CARDS", "dir", 1);
  struct Unset {
    ~Unset() { ::unsetenv("DVR_SIM_CARDS"); }
  } unset;
  ASSERT_TRUE(LayOut(1));
  std::string out;
  ASSERT_EQ(RunTool({SimTool(), "settings", root, "m_VideoClipTime=0", "m_Compress=0"}, &out), 0) << out;
  const std::string card = root + "/mnt/SdCard1";

  Launch({"--speed", kSpeed});
  // The first clip closed at its length: the next one is being written.
  ASSERT_TRUE(Until([&] { return CameraClips(card).size() >= 2; }, 120000 * kSlow)) << run->Output();
  const std::vector<std::string> firstTwo = CameraClips(card);
  const std::string whole = firstTwo[0], cut = firstTwo[1];
  double cutHeld = 0;
  ASSERT_TRUE(Until([&] { return (cutHeld = ClipVideoSeconds(cut)) > 8; }, 60000 * kSlow)) << run->Output();
  const pid_t dvr = DvrPid(root);
  ASSERT_GT(dvr, 0);
  ASSERT_EQ(::kill(dvr, SIGKILL), 0);
  ASSERT_TRUE(Until([&] { return ::kill(dvr, 0) != 0; }, 5000));
  EXPECT_FALSE(ReadClipHeader(cut).index) << "the kill left " << cut << " with its index";
  // H.265 from the board's next start.
  const std::string settings = root + "/mnt/config/vezuvoz";
  std::string block = ReadFile(settings);
  ASSERT_EQ(block.size(), sizeof(SystemConfigData));
  const int32_t h265 = 1;
  block.replace(offsetof(SystemConfigData, m_Compress), sizeof h265, reinterpret_cast<const char*>(&h265),
                sizeof h265);
  ASSERT_TRUE(WriteFile(settings, block));

  ASSERT_TRUE(run->WaitFor("dvr-sim: watchdog reset: the board starts again", 60000 * kSlow)) << run->Output();
  const fs::path cutPath(cut);
  const std::string completed =
      "[DVR]completed cut clip " + cutPath.parent_path().filename().string() + "/" + cutPath.filename().string();
  EXPECT_TRUE(run->WaitFor(completed, 60000 * kSlow)) << run->Output();
  std::string stopped;
  ASSERT_TRUE(Until(
      [&] {
        const std::vector<std::string> now = CameraClips(card);
        return now.size() >= 3 && ClipVideoSeconds(stopped = now.back()) > 8;
      },
      120000 * kSlow))
      << run->Output();
  ASSERT_EQ(run->Stop(SIGINT), 0) << run->Output();

  // Camera 1's sound may have had real gaps: a loaded PC that holds the
  // recorder longer than the audio encoder's buffer lasts (under a second
  // of the board's clock) loses frames, and the kit says so.
  const size_t overruns = Occurrences(run->Output(), "[DVR][sim] aenc chn 0: input overran");
  const std::string store = sim::CardStore(root, 1);
  auto stored = [&](const std::string& clip) { return store + clip.substr(card.size()); };
  size_t gaps = 0;
  gaps += ExpectPlayable(tools, "whole", stored(whole), "h264", 5);
  gaps += ExpectPlayable(tools, "cut and completed", stored(cut), "h264", cutHeld - 0.05);
  gaps += ExpectPlayable(tools, "board stop", stored(stopped), "hevc", 8);
  EXPECT_LE(gaps, overruns) << "audio steps other than 64 ms where the input did not overrun";
}

}  // namespace
