// Timed tool: bench_recorder [seconds] [runs]
// Records both cameras for `seconds` of real time with encoder channels that
// replay pre-encoded 1280x720 25 fps H.264 (about 4 Mbit/s) and 16 kHz AAC,
// through the recorder's threads and real MP4 writers, and measures the
// process CPU time this takes. The reference is `ffmpeg -c copy` muxing the
// same two streams (same length) into two MP4 files, its CPU time measured
// from the child processes. Prints CPU ms per second of recording and the
// ratio recorder / ffmpeg (best of `runs`).
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/paths.h"
#include "platform/sim/clock_sim.h"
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

double RunRecorder(const std::shared_ptr<replay::Media>& media, int seconds, CSystemConfig* cfg) {
  dvrtest::TempDir root;
  std::string prevRoot = plat::BoardRoot();
  plat::SetBoardRoot(root.path());
  fs::create_directories(root / "mnt/SdCard1/video");
  fakes::Rig rig;
  rig.cams[0] = rig.cams[1] = rec::CameraAttr{25, 1280, 720};
  rec::RecordSeams seams = rig.Seams();
  seams.makeEncoder = [media](const rec::VencPara& p) -> std::unique_ptr<rec::IEncoder> {
    return std::make_unique<replay::ReplayEncoder>(p, media);
  };
  seams.makeWriter = [](int) -> std::unique_ptr<rec::IClipWriter> { return std::make_unique<rec::KitClipWriter>(); };
  double cpu = -1;
  {
    CRecordModule r(2, seams, cfg);
    if (r.Init() == 1) {
      double t0 = ProcessCpu();
      r.StartRecord(2);
      plat::SleepMs(int64_t(seconds) * 1000);
      r.StopRecord(2);
      cpu = ProcessCpu() - t0;
      r.UnInit();
    }
  }
  plat::SetBoardRoot(prevRoot);
  return cpu;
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
  sim::VirtualClock clock(1.0);  // real time: the polling costs what it costs on the board
  plat::TimeSource* prev = plat::SetTimeSource(&clock);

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
  double bestRec = 1e9, bestFf = 1e9;
  for (int i = 0; i < runs; ++i) {
    double r = RunRecorder(media, seconds, &cfg);
    if (r >= 0) bestRec = std::min(bestRec, r);
    if (!ffmpeg.empty()) {
      double f = RunFfmpeg(ffmpeg, dir.path());
      if (f >= 0) bestFf = std::min(bestFf, f);
    }
  }
  plat::SetTimeSource(prev);
  std::printf("two cameras, 1280x720 25 fps H.264 + AAC, %d s, best of %d\n", seconds, runs);
  std::printf("recorder CPU:          %8.2f ms per second of recording\n", bestRec * 1e3 / seconds);
  if (!ffmpeg.empty() && bestFf < 1e9) {
    std::printf("ffmpeg -c copy CPU:    %8.2f ms per second of recording (two files)\n", bestFf * 1e3 / seconds);
    std::printf("ratio recorder / ffmpeg -c copy: %.2f\n", bestRec / bestFf);
  } else {
    std::printf("ffmpeg not found: no reference\n");
  }
  return 0;
}
