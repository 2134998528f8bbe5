// bench_clipindex [CLOSED] [CUT] [SECONDS] [FOLDER]: the mount's completion
// of cut clips (mp4::CompleteCutClips) over a card's video folder of CLOSED
// closed clips (2000) and CUT clips of SECONDS seconds (2 of 1800 s, the
// default clip length) cut before their index, beside
//   reference: find VIDEO -name '*.mp4'
// Prints each median and its ratio to the reference.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "media/clipIndex.h"
#include "media/mediaFile.h"
#include "platform/clock.h"
#include "platform/sim/clock_sim.h"
#include "tests/support/media_fixture.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using bench::Median;
using bench::Ms;
using namespace dvrtest;

namespace {

// A clip of `seconds` at 25 fps with the kit's audio; closed, or left as a
// power cut leaves it (read while open).
std::string WriteClip(const std::string& path, int seconds, bool close) {
  sim::ManualClock clock;
  plat::TimeSource* prev = plat::SetTimeSource(&clock);
  static const std::vector<EncodedFrame> video = EncodeVideo(VideoParams{false, 320, 240, 25, 25}, 75);
  static const std::vector<Bytes> audio = EncodeAacAdts(40);
  std::vector<Bytes> a = audio;
  MediaFileWriter w;
  if (video.empty() || w.Open(path.c_str(), 320, 240, 25, false) != 0) std::exit(1);
  const int64_t start = plat::MonotonicNs() / 1000;
  size_t ai = 0;
  for (int i = 0; i < seconds * 25; ++i) {
    StreamRecord rec(video[size_t(i) % video.size()], false);
    w.WriteVideo(rec.get());
    while (int64_t(ai) * 64 + 64 <= int64_t(i) * 40) {
      AUDIO_STREAM_S ar = AudioRecord(a[ai % a.size()]);
      ar.u64TimeStamp = uint64_t(start + int64_t(ai) * 64000);
      w.WriteAudio(&ar);
      ++ai;
    }
    clock.AdvanceMs(40);
  }
  std::string bytes = close ? "" : ReadFile(path);
  w.Close();
  if (close) bytes = ReadFile(path);
  plat::SetTimeSource(prev);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  const int closed = argc > 1 ? std::atoi(argv[1]) : 2000;
  const int cut = argc > 2 ? std::atoi(argv[2]) : 2;
  const int seconds = argc > 3 ? std::atoi(argv[3]) : 1800;
  const std::string base = argc > 4 ? argv[4] : "/tmp";
  if (closed < 0 || cut < 0 || seconds <= 0) return 2;
  const std::string root = base + "/bench-clipindex-" + std::to_string(::getpid());
  const std::string video = root + "/video";
  fs::create_directories(video);
  const std::string whole = WriteClip(root + "/whole.mp4", 2, true);
  const std::string cutBytes = WriteClip(root + "/cut.mp4", seconds, false);
  std::vector<std::string> cutPaths;
  for (int i = 0; i < closed + cut; ++i) {
    char day[16], name[64];
    std::snprintf(day, sizeof day, "2024%02d%02d", 1 + i / 100 / 28, 1 + i / 100 % 28);
    std::snprintf(name, sizeof name, "%s_%02d%02d%02d_%d.mp4", day, (i / 120) % 24, (i / 2) % 60, i % 60, 1 + i % 2);
    fs::create_directories(video + "/" + day);
    const std::string path = video + "/" + day + "/" + name;
    if (i >= closed) cutPaths.push_back(path);
    if (!WriteFile(path, i < closed ? whole : cutBytes)) return 1;
  }
  if (!std::freopen("/dev/null", "w", stdout)) return 1;  // the completion's console lines

  const int reps = 5;
  const std::string findCmd = "find " + video + " -name '*.mp4' > /dev/null";
  const double ref = Median(reps, [&] {
    auto t0 = std::chrono::steady_clock::now();
    if (std::system(findCmd.c_str()) != 0) std::exit(1);
    return Ms(std::chrono::steady_clock::now() - t0);
  });
  int completed = 0;
  const double complete = Median(reps, [&] {
    for (const std::string& p : cutPaths) WriteFile(p, cutBytes);
    ::sync();
    auto t0 = std::chrono::steady_clock::now();
    completed = mp4::CompleteCutClips(video, nullptr);
    return Ms(std::chrono::steady_clock::now() - t0);
  });
  std::FILE* out = stderr;
  std::fprintf(out, "card: %d closed clips, %d cut clips of %d s (%zu bytes each)\n", closed, cut, seconds,
               cutBytes.size());
  std::fprintf(out, "reference find:                     %8.2f ms\n", ref);
  std::fprintf(out, "completion (%d completed):           %8.2f ms  ratio %.2f\n", completed, complete, complete / ref);
  std::error_code ec;
  fs::remove_all(root, ec);
  return completed == cut ? 0 : 1;
}
