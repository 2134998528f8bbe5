// Completing clips cut before their index: real clips of the writer, cut by
// a writing child that dies at a chosen byte (a power cut in the middle of a
// write), completed, then read back with libavformat and box by box; a
// completion cut at each of its own writes; files it must leave alone.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "media/clipIndex.h"
#include "media/mediaFile.h"
#include "platform/clock.h"
#include "platform/sim/clock_sim.h"
#include "tests/support/media_fixture.h"
#include "tests/support/test_support.h"

using namespace dvrtest;
namespace fs = std::filesystem;

namespace {

constexpr int kFps = 25;
constexpr int kFrameMs = 40;
constexpr int kAudioMs = 64;
const char* const kName = "20240305_070809_1.mp4";

const std::vector<EncodedFrame>& Video(bool h265) {
  static const std::vector<EncodedFrame> h264 = EncodeVideo(VideoParams{false, 320, 240, kFps, kFps}, 2 * kFps);
  static const std::vector<EncodedFrame> hevc = EncodeVideo(VideoParams{true, 320, 240, kFps, kFps}, 2 * kFps);
  return h265 ? hevc : h264;
}

const std::vector<Bytes>& Audio() {
  static const std::vector<Bytes> frames = EncodeAacAdts(40);
  return frames;
}

using Box = Mp4Box;

int64_t MtimeNs(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec : -1;
}

void SetMtime(const std::string& path, time_t t) {
  const struct timespec times[2] = {{t, 0}, {t, 0}};
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// The writes of a completion, counted; from write `cutAt` on (0 the first)
// nothing more reaches the card, and with `tear` that one stops at a sector
// boundary inside it, as a power cut stops a card (a write within one
// sector lands whole or not at all).
class CutWrites : public mp4::ClipWrites {
 public:
  explicit CutWrites(int cutAt = -1, bool tear = false) : m_cutAt(cutAt), m_tear(tear) {}
  bool Write(int fd, const void* data, size_t size, int64_t at) override {
    if (!Next()) {
      const int64_t sector = (at / 512 + 1) * 512 - at;
      if (m_tear && m_done == m_cutAt + 1 && sector < int64_t(size)) ClipWrites::Write(fd, data, size_t(sector), at);
      return false;
    }
    return ClipWrites::Write(fd, data, size, at);
  }
  bool Truncate(int fd, int64_t size) override { return Next() && ClipWrites::Truncate(fd, size); }
  bool Sync(int fd) override { return Next() && ClipWrites::Sync(fd); }
  int done() const { return m_done; }

 private:
  bool Next() {
    ++m_done;
    if (m_cutAt >= 0 && m_done > m_cutAt) {
      errno = EIO;
      return false;
    }
    return true;
  }
  int m_cutAt, m_done = 0;
  bool m_tear;
};

class ClipCompletion : public ::testing::Test {
 protected:
  void SetUp() override {
    m_prev = plat::SetTimeSource(&m_clock);
    ASSERT_FALSE(Video(false).empty()) << "libx264 missing";
    ASSERT_FALSE(Audio().empty()) << "AAC encoder missing";
  }
  void TearDown() override { plat::SetTimeSource(m_prev); }

  // Feeds 25 fps of video and the kit's stamped audio for `frames` frames.
  void Feed(MediaFileWriter& w, bool h265, int frames) {
    const auto& v = Video(h265);
    auto a = Audio();
    const int64_t start = plat::MonotonicNs() / 1000;
    size_t ai = 0;
    for (int i = 0; i < frames; ++i) {
      StreamRecord rec(v[size_t(i) % v.size()], h265);
      w.WriteVideo(rec.get());
      while (int64_t(ai) * kAudioMs + kAudioMs <= int64_t(i) * kFrameMs) {
        AUDIO_STREAM_S ar = AudioRecord(a[ai % a.size()]);
        ar.u64TimeStamp = uint64_t(start + int64_t(ai) * kAudioMs * 1000);
        w.WriteAudio(&ar);
        ++ai;
      }
      m_clock.AdvanceMs(kFrameMs);
    }
  }

  // A clip of `frames` frames in `dir`, written by a child that dies at its
  // byte `cutAt` (-1: it closes the clip first; then a cutAt is a byte of
  // its index). The file's bytes.
  std::string WriteClip(const std::string& dir, bool h265, int frames, int64_t cutAt, bool close) {
    const std::string path = dir + "/" + kName;
    fs::create_directories(dir);
    fs::remove(path);
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::signal(SIGXFSZ, SIG_DFL);
      if (cutAt >= 0) {
        struct rlimit lim = {rlim_t(cutAt), rlim_t(cutAt)};
        if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) ::_exit(4);
      }
      MediaFileWriter w;
      if (w.Open(path.c_str(), 320, 240, kFps, h265) != 0) ::_exit(2);
      Feed(w, h265, frames);
      if (close) w.Close();
      ::_exit(cutAt >= 0 ? 3 : 0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (cutAt >= 0)
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "status " << status;
    else
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    return ReadFile(path);
  }

  sim::ManualClock m_clock;
  plat::TimeSource* m_prev = nullptr;
  TempDir m_dir;
};

struct CutCase {
  const char* name;
  bool h265;
  bool close;  // cut while closing (in the index), else while recording
  // Where the child dies, from the whole clip's fragments (moofs) and size.
  int64_t (*cut)(const std::vector<Box>& moofs, int64_t size);
  int wholeFragments;  // that the cut clip keeps (-1: all)
};

class ClipCompletionCut : public ClipCompletion, public ::testing::WithParamInterface<CutCase> {};

// A clip cut anywhere gets its index and its lengths; its fragments stay
// byte for byte, what follows the last whole one goes, and it plays what it
// played before: every whole fragment. Done, it is left alone.
TEST_P(ClipCompletionCut, ACutClipIsCompletedAndPlaysAsBefore) {
  const CutCase& c = GetParam();
  if (c.h265) {
    ASSERT_FALSE(Video(true).empty()) << "libx265 missing";
  }
  const int frames = 6 * kFps;
  const std::string whole = WriteClip(m_dir / "whole", c.h265, frames, -1, true);
  std::vector<Box> moofs;
  for (const Box& b : TopLevelBoxes(whole))
    if (b.type == "moof") moofs.push_back(b);
  ASSERT_GE(moofs.size(), 6u);
  const std::string cut = WriteClip(m_dir / "cut", c.h265, frames, c.cut(moofs, int64_t(whole.size())), c.close);
  const std::string path = m_dir / ("cut/" + std::string(kName));
  SetMtime(path, 1700000000);
  const int64_t mtime = MtimeNs(path);

  const ProbeResult before = ProbeMp4(path);
  ASSERT_TRUE(before.opened) << before.error;
  EXPECT_FALSE(ReadClipHeader(path).index);
  // Where the last whole fragment ends.
  int64_t end = 0;
  int kept = 0;
  for (size_t i = 0; i < moofs.size(); ++i) {
    const int64_t fragEnd = i + 1 < moofs.size() ? moofs[i + 1].at : TopLevelBoxes(whole).back().at;
    if (fragEnd <= int64_t(cut.size()) && cut.compare(size_t(moofs[i].at) + 4, 4, "moof") == 0) {
      end = fragEnd;
      ++kept;
    }
  }
  EXPECT_EQ(c.wholeFragments < 0 ? int(moofs.size()) : c.wholeFragments, kept);

  ASSERT_EQ(mp4::Completion::kCompleted, mp4::CompleteClip(path));
  const std::string done = ReadFile(path);
  const ProbeResult after = ProbeMp4(path);
  ASSERT_TRUE(after.opened) << after.error;
  EXPECT_EQ(0, after.decodeErrors);
  EXPECT_EQ(before.videoPackets, after.videoPackets);
  EXPECT_EQ(before.audioPackets, after.audioPackets);
  EXPECT_EQ(after.videoPackets, after.videoFrames);
  EXPECT_GT(after.videoPackets, 0);
  // The fragments are the cut clip's bytes; the index follows them.
  const size_t header = size_t(moofs[0].at);
  EXPECT_TRUE(done.compare(header, size_t(end) - header, cut, header, size_t(end) - header) == 0);
  const std::vector<Box> boxes = TopLevelBoxes(done);
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ("mfra", boxes.back().type);
  EXPECT_EQ(end, boxes.back().at);
  EXPECT_EQ(int64_t(done.size()), boxes.back().at + boxes.back().size);
  // The header tells what a player finds in the fragments.
  const ClipHeader h = ReadClipHeader(path);
  EXPECT_TRUE(h.index);
  ASSERT_EQ(2u, h.mediaSec.size());
  EXPECT_NEAR(after.videoEndSec, h.mediaSec[0], 0.0001);
  EXPECT_NEAR(after.audioEndSec, h.mediaSec[1], 0.0001);
  EXPECT_EQ(std::max(h.trackSec[0], h.trackSec[1]), h.movieSec);
  EXPECT_EQ(h.movieSec, h.mehdSec);
  EXPECT_NEAR(after.videoEndSec, h.movieSec, 0.1);
  struct tm start = {};
  start.tm_year = 2024 - 1900;
  start.tm_mon = 2;
  start.tm_mday = 5;
  start.tm_hour = 7;
  start.tm_min = 8;
  start.tm_sec = 9;
  start.tm_isdst = -1;
  EXPECT_EQ(int64_t(::mktime(&start)), h.createdUnix);
  // It keeps its age among the card's clips (the oldest go first).
  EXPECT_EQ(mtime, MtimeNs(path));
  // Seeking to the middle finds a key frame after the first (one a second).
  if (after.videoEndSec > 2.2) {
    EXPECT_TRUE(ProbeMp4(path, true).seekable);
  }

  EXPECT_EQ(mp4::Completion::kComplete, mp4::CompleteClip(path));
  EXPECT_TRUE(ReadFile(path) == done);
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, ClipCompletionCut,
    ::testing::Values(
        CutCase{"at_a_fragments_end", false, false, [](const std::vector<Box>& m, int64_t) { return m[4].at; }, 4},
        CutCase{"in_a_moof", false, false, [](const std::vector<Box>& m, int64_t) { return m[3].at + 20; }, 3},
        CutCase{"in_an_mdat", false, false,
                [](const std::vector<Box>& m, int64_t) { return (m[2].at + m[3].at) / 2; }, 2},
        CutCase{"one_byte_short", true, false, [](const std::vector<Box>& m, int64_t) { return m[4].at - 1; }, 3},
        CutCase{"in_the_index", false, true, [](const std::vector<Box>&, int64_t size) { return size - 30; }, -1},
        CutCase{"h265_in_an_mdat", true, false,
                [](const std::vector<Box>& m, int64_t) { return (m[3].at + m[4].at) / 2; }, 3}),
    [](const auto& info) { return std::string(info.param.name); });

// A power cut during the completion, at any of its writes (or in the middle
// of one): the clip plays as it did before, and the next completion makes
// of it the clip an uncut one makes (or finds it done, when only the last
// sync was missing).
TEST_F(ClipCompletion, ACompletionCutAtAnyOfItsWritesIsFinishedByTheNext) {
  const int frames = 5 * kFps;
  const std::string whole = WriteClip(m_dir / "whole", false, frames, -1, true);
  std::vector<Box> moofs;
  for (const Box& b : TopLevelBoxes(whole))
    if (b.type == "moof") moofs.push_back(b);
  ASSERT_GE(moofs.size(), 4u);
  const std::string cut = WriteClip(m_dir / "cut", false, frames, (moofs[2].at + moofs[3].at) / 2, false);
  const std::string path = m_dir / ("cut/" + std::string(kName));
  const ProbeResult before = ProbeMp4(path);
  ASSERT_TRUE(before.opened);

  CutWrites count;
  ASSERT_EQ(mp4::Completion::kCompleted, mp4::CompleteClip(path, count));
  const std::string done = ReadFile(path);
  // Truncation, lengths, the mehd's four steps, the index and its mfro.
  ASSERT_GE(count.done(), 10);
  for (int at = 0; at < count.done(); ++at) {
    for (bool tear : {false, true}) {
      SCOPED_TRACE("cut at write " + std::to_string(at) + (tear ? ", its first sectors written" : ""));
      ASSERT_TRUE(WriteFile(path, cut));
      CutWrites cutWrites(at, tear);
      EXPECT_EQ(mp4::Completion::kFailed, mp4::CompleteClip(path, cutWrites));
      const ProbeResult p = ProbeMp4(path);
      ASSERT_TRUE(p.opened) << p.error;
      EXPECT_EQ(0, p.decodeErrors);
      EXPECT_EQ(before.videoPackets, p.videoPackets);
      EXPECT_EQ(before.audioPackets, p.audioPackets);
      EXPECT_EQ(p.videoPackets, p.videoFrames);
      EXPECT_EQ(at + 1 == count.done() ? mp4::Completion::kComplete : mp4::Completion::kCompleted,
                mp4::CompleteClip(path));
      EXPECT_TRUE(ReadFile(path) == done);
    }
  }
}

// A file that is not a cut clip of ours, or holds not one whole fragment,
// stays as it is, byte for byte and with its time; a closed clip is done.
TEST_F(ClipCompletion, FilesItCannotReadAreLeftAsTheyAre) {
  const int frames = 3 * kFps;
  const std::string whole = WriteClip(m_dir / "whole", false, frames, -1, true);
  std::vector<Box> moofs;
  for (const Box& b : TopLevelBoxes(whole))
    if (b.type == "moof") moofs.push_back(b);
  ASSERT_GE(moofs.size(), 3u);
  const std::string cut = WriteClip(m_dir / "cut", false, frames, (moofs[1].at + moofs[2].at) / 2, false);
  const size_t headerEnd = size_t(moofs[0].at);
  auto relabel = [](std::string bytes, const std::string& from, const std::string& to, size_t after = 0) {
    const size_t at = bytes.find(from, after);
    if (at != std::string::npos) bytes.replace(at, 4, to);
    return bytes;
  };
  std::string foreignTail(8, '\0');
  foreignTail[3] = 40;
  foreignTail.replace(4, 4, "uuid");
  foreignTail.resize(40, 'u');
  struct Row {
    const char* name;
    std::string bytes;
    mp4::Completion want;
  };
  const std::vector<Row> rows = {
      {"0 bytes", "", mp4::Completion::kLeft},
      {"not an MP4", "written by hand, not by the recorder", mp4::Completion::kLeft},
      {"its header only", cut.substr(0, headerEnd), mp4::Completion::kLeft},
      {"cut in its first fragment", relabel(cut.substr(0, headerEnd + 500), "moof", "free", headerEnd),
       mp4::Completion::kLeft},
      {"not fragmented (no mvex)", relabel(cut, "mvex", "free"), mp4::Completion::kLeft},
      {"a box after the fragments that is not ours", cut.substr(0, size_t(moofs[1].at)) + foreignTail,
       mp4::Completion::kLeft},
      {"a moof without tfdt", relabel(cut, "tfdt", "tfxx", headerEnd), mp4::Completion::kLeft},
      {"closed whole", whole, mp4::Completion::kComplete},
  };
  const std::string dir = m_dir / "left";
  fs::create_directories(dir);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string path = dir + "/" + kName;
    ASSERT_TRUE(WriteFile(path, r.bytes));
    SetMtime(path, 1700000000);
    const int64_t mtime = MtimeNs(path);
    EXPECT_EQ(r.want, mp4::CompleteClip(path));
    EXPECT_TRUE(ReadFile(path) == r.bytes);
    EXPECT_EQ(mtime, MtimeNs(path));
  }
  // Not a regular file: a FIFO (never waited on) and a folder.
  const std::string fifo = dir + "/20240305_070810_1.mp4";
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0644));
  EXPECT_EQ(mp4::Completion::kLeft, mp4::CompleteClip(fifo));
  const std::string folder = dir + "/20240305_070811_1.mp4";
  fs::create_directories(folder);
  EXPECT_EQ(mp4::Completion::kLeft, mp4::CompleteClip(folder));
}

// A card's video folder: every day's cut clips are completed, none that
// the recorder has open, and nothing else is touched.
TEST_F(ClipCompletion, ACardsCutClipsAreCompletedButNoOpenOne) {
  const int frames = 3 * kFps;
  const std::string whole = WriteClip(m_dir / "whole", false, frames, -1, true);
  std::vector<Box> moofs;
  for (const Box& b : TopLevelBoxes(whole))
    if (b.type == "moof") moofs.push_back(b);
  ASSERT_GE(moofs.size(), 3u);
  const std::string cut = WriteClip(m_dir / "cut", false, frames, (moofs[1].at + moofs[2].at) / 2, false);
  const std::string video = m_dir / "card/video";
  struct Row {
    const char* file;
    std::string bytes;
    bool completed;
  };
  const std::vector<Row> rows = {
      {"20240305/20240305_070809_1.mp4", cut, true},
      {"20240305/20240305_070809_2.MP4", cut, true},
      {"20240305/20240305_080000_1.mp4", cut, false},  // open in the recorder
      {"20240305/20240305_090000_1.mp4", whole, false},
      {"20240305/notes.txt", cut, false},
      {"20240306/20240306_000001_1.mp4", cut, true},
  };
  for (const Row& r : rows) {
    fs::create_directories(fs::path(video + "/" + r.file).parent_path());
    ASSERT_TRUE(WriteFile(video + "/" + r.file, r.bytes));
  }
  std::set<std::string> asked;
  const int n = mp4::CompleteCutClips(video, [&](const std::string& rel) {
    asked.insert(rel);
    return rel == "20240305/20240305_080000_1.mp4";
  });
  EXPECT_EQ(3, n);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.file);
    const std::string bytes = ReadFile(video + "/" + r.file);
    EXPECT_EQ(r.completed, bytes != r.bytes);
    if (r.completed) {
      EXPECT_TRUE(ReadClipHeader(video + "/" + r.file).index);
    }
  }
  EXPECT_TRUE(asked.count("20240305/20240305_080000_1.mp4"));
  EXPECT_FALSE(asked.count("20240305/notes.txt"));
}

}  // namespace
