// Timed tool: bench_recorder [seconds] [runs]
// Records both cameras for `seconds` of real time with encoder channels that
// replay pre-encoded 1280x720 25 fps H.264 (about 4 Mbit/s) and 16 kHz AAC,
// through the recorder's threads and real MP4 writers, and measures the
// process CPU time this takes. The reference is `ffmpeg -c copy` muxing the
// same two streams (same length) into two MP4 files, its CPU time measured
// from the child processes. Prints CPU ms per second of recording and the
// ratio recorder / ffmpeg (best of `runs`), with encoders that offer
// descriptors (as the kit's channels do) and without, and beside it what the recording
// threads' 1 ms cycle costs with nothing to move (two threads that only take
// a mutex, look at a flag and sleep 1 ms), measured in the same run: the part
// of the recorder's figure that its polling period alone sets.
#include <sys/resource.h>
#include <time.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/paths.h"
#include "platform/clock.h"
#include "platform/sim/commands_sim.h"
#include "tests/record/record_fakes.h"
#include "tests/record/replay_encoder.h"
#include "tests/support/media_fixture.h"
#include "tests/support/test_support.h"
#include "utils/Record/RecordModule.h"

namespace fs = std::filesystem;

namespace {

double ProcessCpu() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

double ChildrenCpu() {
  rusage ru;
  getrusage(RUSAGE_CHILDREN, &ru);
  return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
}

// CPU seconds each thread of this process has run so far, by thread id.
std::map<long, double> ThreadCpu() {
  std::map<long, double> cpu;
  DIR* d = ::opendir("/proc/self/task");
  if (!d) return cpu;
  while (dirent* e = ::readdir(d)) {
    long tid = std::atol(e->d_name);
    if (tid <= 0) continue;
    std::ifstream f(std::string("/proc/self/task/") + e->d_name + "/schedstat");
    long long ns = 0;
    if (f >> ns) cpu[tid] = double(ns) * 1e-9;
  }
  ::closedir(d);
  return cpu;
}

struct RecorderRun {
  double cpu = -1;
  double cyclesPerSecond = 0;  // per camera
  double recordingThreads = 0;  // CPU of the two recording threads
  double otherThreads = 0;      // CPU of the recorder's other threads over the run
};

// descriptors: the encoders offer descriptors that turn readable when a frame
// waits, as the kit's channels do; without them the threads poll every 1 ms.
RecorderRun RunRecorder(const std::shared_ptr<replay::Media>& media, int seconds, CSystemConfig* cfg, bool descriptors) {
  dvrtest::TempDir root;
  std::string prevRoot = plat::BoardRoot();
  plat::SetBoardRoot(root.path());
  fs::create_directories(root / "mnt/SdCard1/video");
  fakes::Rig rig;
  rig.cams[0] = rig.cams[1] = rec::CameraAttr{25, 1280, 720};
  rec::RecordSeams seams = rig.Seams();
  std::vector<replay::ReplayEncoder*> encoders;
  seams.makeEncoder = [media, &encoders, descriptors](const rec::VencPara& p) -> std::unique_ptr<rec::IEncoder> {
    auto e = std::make_unique<replay::ReplayEncoder>(p, media, descriptors);
    encoders.push_back(e.get());
    return e;
  };
  seams.makeWriter = [](int) -> std::unique_ptr<rec::IClipWriter> { return std::make_unique<rec::KitClipWriter>(); };
  RecorderRun run;
  {
    CRecordModule r(2, seams, cfg);
    if (r.Init() == 1) {
      std::map<long, double> before = ThreadCpu();
      double t0 = ProcessCpu();
      r.StartRecord(2);
      plat::SleepMs(int64_t(seconds) * 1000);
      // The recording threads end at the stop: their figures are taken now.
      std::map<long, double> now = ThreadCpu();
      for (const auto& t : now) {
        auto b = before.find(t.first);
        double used = t.second - (b == before.end() ? 0 : b->second);
        bool recording = false;
        for (replay::ReplayEncoder* e : encoders) recording = recording || e->pollerTid.load() == t.first;
        if (recording) run.recordingThreads += used;
        else if (t.first != long(::getpid())) run.otherThreads += used;
      }
      r.StopRecord(2);
      run.cpu = ProcessCpu() - t0;
      int64_t polls = 0;
      for (replay::ReplayEncoder* e : encoders) polls += e->polls.load();
      if (!encoders.empty()) run.cyclesPerSecond = double(polls) / double(encoders.size()) / seconds;
      r.UnInit();
    }
  }
  plat::SetBoardRoot(prevRoot);
  return run;
}

// Two threads with the recording loop's frame and nothing to move.
RecorderRun RunPollingAlone(int seconds) {
  std::mutex m;
  bool stop = false;
  std::atomic<int64_t> cycles{0};
  auto loop = [&] {
    for (;;) {
      {
        std::lock_guard<std::mutex> l(m);
        if (stop) break;
      }
      cycles.fetch_add(1, std::memory_order_relaxed);
      plat::SleepMs(1);
    }
  };
  double t0 = ProcessCpu();
  std::thread a(loop), b(loop);
  plat::SleepMs(int64_t(seconds) * 1000);
  {
    std::lock_guard<std::mutex> l(m);
    stop = true;
  }
  a.join();
  b.join();
  RecorderRun run;
  run.cpu = ProcessCpu() - t0;
  run.cyclesPerSecond = double(cycles.load()) / 2 / seconds;
  return run;
}

// CPU microseconds per cycle of one thread.
double UsPerCycle(const RecorderRun& r, int seconds) {
  return r.cyclesPerSecond > 0 ? r.cpu * 1e6 / (r.cyclesPerSecond * 2 * seconds) : 0;
}

double RunFfmpeg(const std::string& ffmpeg, const std::string& dir) {
  double t0 = ChildrenCpu();
  for (int cam = 1; cam <= 2; ++cam) {
    std::string log;
    std::string out = dir + "/copy" + std::to_string(cam) + ".mp4";
    int rc = dvrtest::RunTool({ffmpeg, "-v", "error", "-y", "-f", "h264", "-framerate", "25", "-i", dir + "/in.h264",
                               "-i", dir + "/in.aac", "-c", "copy", "-bsf:a", "aac_adtstoasc", out},
                              &log);
    if (rc != 0) {
      std::fprintf(stderr, "ffmpeg failed: %s\n", log.c_str());
      return -1;
    }
  }
  return ChildrenCpu() - t0;
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
  int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  if (seconds < 1) seconds = 1;
  if (runs < 1) runs = 1;
  sim::RegisterBuiltinCommands();
  // The kernel's clock, as on the board: the simulated board's clock would add
  // its own locking to every sleep and clock read of the loop.
  plat::KernelTime kernel;
  plat::TimeSource* prev = plat::SetTimeSource(&kernel);

  dvrtest::TempDir cfgDir;
  CSystemConfig cfg(cfgDir / "vezuvoz");
  CSystemConfig::FillDefaults(&cfg.m_Data);
  cfg.m_Data.m_Compress = 0;
  cfg.m_Data.m_RecordMode = 0;
  cfg.m_Data.m_VideoClipTime = 0;
  cfg.m_Data.m_FrameRate[0] = cfg.m_Data.m_FrameRate[1] = 0;

  auto media = replay::Media::Make(false, 1280, 720, 25, 50, 25);
  if (media->video.empty()) {
    std::fprintf(stderr, "no H.264 encoder for the test media\n");
    return 1;
  }
  // The same streams as raw files for ffmpeg: `seconds` of video and audio.
  dvrtest::TempDir dir;
  {
    std::ofstream v(dir / "in.h264", std::ios::binary), a(dir / "in.aac", std::ios::binary);
    for (int i = 0; i < seconds * 25; ++i) {
      dvrtest::Bytes b = media->video[size_t(i) % media->video.size()].Joined();
      v.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    }
    for (int i = 0; i < seconds * 1000 / 64; ++i) {
      const dvrtest::Bytes& b = media->audio[size_t(i) % media->audio.size()];
      a.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    }
  }
  std::string ffmpeg = dvrtest::FindProgram("ffmpeg");
  double bestFf = 1e9;
  RecorderRun bestRec, bestRecPolling, bestPoll;
  bestRec.cpu = bestRecPolling.cpu = bestPoll.cpu = 1e9;
  double load0[3] = {0, 0, 0};
  getloadavg(load0, 3);
  for (int i = 0; i < runs; ++i) {
    RecorderRun r = RunRecorder(media, seconds, &cfg, true);
    if (r.cpu >= 0 && r.cpu < bestRec.cpu) bestRec = r;
    RecorderRun rp = RunRecorder(media, seconds, &cfg, false);
    if (rp.cpu >= 0 && rp.cpu < bestRecPolling.cpu) bestRecPolling = rp;
    RecorderRun p = RunPollingAlone(seconds);
    if (p.cpu < bestPoll.cpu) bestPoll = p;
    if (!ffmpeg.empty()) {
      double f = RunFfmpeg(ffmpeg, dir.path());
      if (f >= 0) bestFf = std::min(bestFf, f);
    }
  }
  plat::SetTimeSource(prev);
  double load1[3] = {0, 0, 0};
  getloadavg(load1, 3);
  std::printf("two cameras, 1280x720 25 fps H.264 + AAC, %d s, best of %d, load %.1f .. %.1f\n", seconds, runs, load0[0],
              load1[0]);
  std::printf("recorder CPU:          %8.2f ms per second of recording (%.0f cycles per second per camera, %.2f us each)\n",
              bestRec.cpu * 1e3 / seconds, bestRec.cyclesPerSecond, UsPerCycle(bestRec, seconds));
  std::printf("  of which the two recording threads %.2f ms, the recorder's other threads %.2f ms per second\n",
              bestRec.recordingThreads * 1e3 / seconds, bestRec.otherThreads * 1e3 / seconds);
  std::printf("same, encoders without descriptors (1 ms polling): %8.2f ms per second (%.0f cycles per second per camera)\n",
              bestRecPolling.cpu * 1e3 / seconds, bestRecPolling.cyclesPerSecond);
  std::printf("1 ms cycle alone:      %8.2f ms per second (two threads, nothing to move: %.0f cycles per second, %.2f us each)\n",
              bestPoll.cpu * 1e3 / seconds, bestPoll.cyclesPerSecond, UsPerCycle(bestPoll, seconds));
  if (!ffmpeg.empty() && bestFf < 1e9) {
    std::printf("ffmpeg -c copy CPU:    %8.2f ms per second of recording (two files)\n", bestFf * 1e3 / seconds);
    std::printf("ratio recorder / ffmpeg -c copy: %.2f\n", bestRec.cpu / bestFf);
    std::printf("ratio recorder without descriptors / ffmpeg -c copy: %.2f\n", bestRecPolling.cpu / bestFf);
    std::printf("ratio 1 ms cycle alone / ffmpeg -c copy: %.2f\n", bestPoll.cpu / bestFf);
  } else {
    std::printf("ffmpeg not found: no reference\n");
  }
  return 0;
}
