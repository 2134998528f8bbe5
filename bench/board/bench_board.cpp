// bench_board [seconds]: one simulated board as `dvr-sim run` starts it, both
// cameras recording from power-up, measured over `seconds` (default 30) of
// board time once both clips have pictures:
//  - the CPU the board takes per second of board time (the recorder, dvr-sim
//    and the card's FUSE driver),
//  - the frame rate of each camera's clip (frames against the clip's video
//    duration),
// beside a reference measured in the same run: ffmpeg encoding the cameras'
// pattern (1280x720, 25 fps, H.265 ultrafast) for the same number of
// camera-seconds, CPU per second of video. Run it beside `stress-ng --cpu
// $(nproc)` to see the board with every core busy.
extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/sim/camera_pattern.h"
#include "platform/sim/cards_sim.h"

namespace fs = std::filesystem;

namespace {

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// utime + stime of a process, in seconds; -1 when it is gone.
double CpuOf(pid_t pid) {
  std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream in(stat.substr(close + 2));
  std::string field;
  unsigned long long ut = 0, st = 0;
  for (int i = 3; i <= 15 && in >> field; ++i) {
    if (i == 14) ut = std::strtoull(field.c_str(), nullptr, 10);
    if (i == 15) st = std::strtoull(field.c_str(), nullptr, 10);
  }
  return double(ut + st) / double(sysconf(_SC_CLK_TCK));
}

// The processes of the board: dvr (by its board root), dvr-sim and what
// mounts the board's cards (by the root in their command line).
std::vector<pid_t> BoardPids(const std::string& root, pid_t sim) {
  std::vector<pid_t> out{sim};
  const std::string env = "DVR_BOARD_ROOT=" + root;
  DIR* d = ::opendir("/proc");
  if (!d) return out;
  while (dirent* e = ::readdir(d)) {
    pid_t pid = pid_t(std::atoi(e->d_name));
    if (pid <= 0 || pid == sim) continue;
    std::string dir = std::string("/proc/") + e->d_name;
    std::string cmd = ReadFile(dir + "/cmdline");
    bool mine = cmd.find(root) != std::string::npos;
    if (!mine && cmd == std::string("dvr") + '\0') {
      std::string en = ReadFile(dir + "/environ");
      mine = en.find(env + '\0') != std::string::npos;
    }
    if (mine) out.push_back(pid);
  }
  ::closedir(d);
  return out;
}

double Cpu(const std::vector<pid_t>& pids) {
  double sum = 0;
  for (pid_t p : pids) sum += std::max(0.0, CpuOf(p));
  return sum;
}

std::vector<std::string> Clips(const std::string& root) {
  std::vector<std::string> out;
  std::error_code ec;
  for (int card = 1; card <= 2; ++card) {
    fs::path dir = fs::path(root) / ("mnt/SdCard" + std::to_string(card)) / "video";
    if (!fs::is_directory(dir, ec)) continue;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      if (it->path().extension() == ".mp4") out.push_back(it->path().string());
  }
  return out;
}

// Video frames and the video's duration (first to last picture's end).
struct ClipCount {
  int frames = 0;
  double seconds = 0;
};
ClipCount CountClip(const std::string& path) {
  ClipCount c;
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return c;
  int v = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  AVPacket* pkt = av_packet_alloc();
  int64_t first = AV_NOPTS_VALUE, end = 0;
  while (v >= 0 && av_read_frame(fmt, pkt) >= 0) {
    if (pkt->stream_index == v && pkt->pts != AV_NOPTS_VALUE) {
      ++c.frames;
      if (first == AV_NOPTS_VALUE || pkt->pts < first) first = pkt->pts;
      end = std::max(end, pkt->pts + pkt->duration);
    }
    av_packet_unref(pkt);
  }
  if (v >= 0 && first != AV_NOPTS_VALUE) c.seconds = double(end - first) * av_q2d(fmt->streams[v]->time_base);
  av_packet_free(&pkt);
  avformat_close_input(&fmt);
  return c;
}

int Run(const std::vector<std::string>& args) {
  pid_t pid = ::fork();
  if (pid == 0) {
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// ffmpeg encoding `frames` pictures of a camera's pattern: its CPU seconds.
double Reference(int camera, int frames) {
  const int w = 1280, h = 720;
  int in[2];
  if (::pipe(in) != 0) return -1;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::close(in[0]);
    ::close(in[1]);
    execlp("ffmpeg", "ffmpeg", "-v", "error", "-nostdin", "-f", "rawvideo", "-pix_fmt", "nv12", "-s", "1280x720",
           "-r", "25", "-i", "pipe:0", "-c:v", "libx265", "-preset", "ultrafast", "-tune", "zerolatency",
           "-x265-params", "log-level=error:bframes=0:frame-threads=1:pools=1", "-b:v", "4000k", "-f", "null", "-",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  ::close(in[0]);
  ::signal(SIGPIPE, SIG_IGN);
  std::vector<uint8_t> pic(size_t(w) * h * 3 / 2);
  for (int i = 0; i < frames; ++i) {
    sim::PaintCameraFrame(camera, uint32_t(i), w, h, pic.data(), w, pic.data() + size_t(w) * h, w);
    size_t off = 0;
    while (off < pic.size()) {
      ssize_t n = ::write(in[1], pic.data() + off, pic.size() - off);
      if (n <= 0) break;
      off += size_t(n);
    }
  }
  ::close(in[1]);
  int status = 0;
  rusage ru{};
  if (::wait4(pid, &status, 0, &ru) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  av_log_set_level(AV_LOG_QUIET);  // clips read while written end in a partial fragment
  const double seconds = argc > 1 ? std::atof(argv[1]) : 30;
  const std::string tool = DVR_SIM_TOOL;
  char tmpl[] = "/tmp/bench_board_XXXXXX";
  if (!::mkdtemp(tmpl)) return 1;
  const std::string root = fs::absolute(std::string(tmpl) + "/board").string();
  if (Run({tool, "init", root}) != 0) {
    std::fprintf(stderr, "bench_board: dvr-sim init failed\n");
    return 1;
  }
  pid_t sim = ::fork();
  if (sim == 0) {
    int null = ::open((std::string(tmpl) + "/run.log").c_str(), O_WRONLY | O_CREAT, 0644);
    ::dup2(null, 1);
    ::dup2(null, 2);
    std::string secs = std::to_string(int(seconds) + 120);
    execl(tool.c_str(), tool.c_str(), "run", root.c_str(), "--seconds", secs.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // Both clips under way, with pictures, for a few seconds.
  const double start = Now();
  bool recording = false;
  while (Now() - start < 120 && !recording) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    int with = 0;
    for (const auto& c : Clips(root)) with += CountClip(c).seconds > 3;
    recording = with >= 2;
  }
  if (!recording) {
    std::fprintf(stderr, "bench_board: the board did not record (see %s/run.log)\n", tmpl);
    ::kill(sim, SIGTERM);
    ::waitpid(sim, nullptr, 0);
    return 1;
  }
  std::vector<pid_t> pids = BoardPids(root, sim);
  double cpu0 = Cpu(pids), t0 = Now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  double cpu1 = Cpu(pids), t1 = Now();
  // The clips as they stand, read while the board runs: whole fragments only.
  std::vector<std::pair<std::string, ClipCount>> counts;
  for (const auto& c : Clips(root)) counts.emplace_back(c, CountClip(c));
  ::kill(sim, SIGTERM);
  ::waitpid(sim, nullptr, 0);

  const double boardCpu = (cpu1 - cpu0) / (t1 - t0);
  const int frames = int(25 * seconds);
  const double ref = (Reference(0, frames) + Reference(1, frames)) / seconds;  // per second of both cameras
  std::printf("board: %.3f CPU s per board s over %.0f s (%zu processes)\n", boardCpu, t1 - t0, pids.size());
  std::printf("reference (ffmpeg, two cameras' pattern, H.265 ultrafast 720p25): %.3f CPU s per s\n", ref);
  if (ref > 0) std::printf("ratio board / reference: %.2f\n", boardCpu / ref);
  for (const auto& [path, c] : counts)
    if (c.seconds > 0)
      std::printf("clip %s: %d frames in %.1f s = %.1f fps\n", fs::path(path).filename().c_str(), c.frames,
                  c.seconds, c.frames / c.seconds);
  sim::CardsCleanup(root);
  std::error_code ec;
  fs::remove_all(tmpl, ec);
  return 0;
}
