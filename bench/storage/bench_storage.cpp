// bench_storage [CLIPS] [DAYS]: builds a card tree of CLIPS clips (10000) in
// DAYS day folders (60) and times, in the same run and on the same tree:
//   reference: find VIDEO -name '*.mp4' -printf '%T@ %p\n' | sort -rn
//   the manager's media-list rebuild, and a free-space pass that rebuilds
//   the list and runs one deletion batch (just over 100 MiB of clips).
// Prints each median and its ratio to the reference.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "platform/paths.h"
#include "platform/sim/board_sim.h"
#include "platform/sim/cards_sim.h"
#include "utils/storageManage/StorageManager.h"

namespace fs = std::filesystem;

namespace {
constexpr uint64_t kClipBytes = 1 << 20;  // sparse: the batch takes 101 of them

using bench::Median;
using bench::Ms;

void MakeClip(const std::string& path, int64_t mtime) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || ::ftruncate(fd, off_t(kClipBytes)) != 0) {
    std::perror(path.c_str());
    std::exit(1);
  }
  ::close(fd);
  timespec t[2] = {{time_t(mtime), 0}, {time_t(mtime), 0}};
  ::utimensat(AT_FDCWD, path.c_str(), t, 0);
}
}  // namespace

int main(int argc, char** argv) {
  int clips = argc > 1 ? std::atoi(argv[1]) : 10000;
  int days = argc > 2 ? std::atoi(argv[2]) : 60;
  if (clips <= 0 || days <= 0) return 2;
  char tmpl[] = "/tmp/bench-storage-XXXXXX";
  if (!::mkdtemp(tmpl)) return 1;
  std::string root = tmpl;
  sim::LayoutBoard(root);
  plat::SetBoardRoot(root);
  sim::CardSysfsAdd(root, 1, "sda");

  std::string video = root + "/mnt/SdCard1/video";
  std::vector<std::pair<std::string, int64_t>> all;
  for (int i = 0; i < clips; ++i) {
    int day = i * days / clips;
    char dayName[16], name[64];
    std::snprintf(dayName, sizeof dayName, "2023%02d%02d", 1 + day / 28, 1 + day % 28);
    std::snprintf(name, sizeof name, "%s_%02d%02d%02d_%d.mp4", dayName, (i / 120) % 24, (i / 2) % 60, i % 60, 1 + i % 2);
    fs::create_directories(video + "/" + dayName);
    std::string path = video + "/" + dayName + "/" + name;
    all.push_back({path, 1672531200 + int64_t(i) * 60});
    MakeClip(path, all.back().second);
  }

  // The card: mounted and exFAT as far as the manager can tell, always 100 MiB
  // free until the batch has deleted more than 100 MiB.
  uint64_t freed = 0;
  StorageSeams seams;
  seams.setGpio4 = [](bool) {};
  seams.openUevents = [] { return std::unique_ptr<plat::UeventSocket>(); };
  seams.exec = [](const std::vector<std::string>&) { return 0; };
  seams.measure = [&freed](const std::string& mp, plat::FsUsage* u) {
    if (mp != "/mnt/SdCard1") return false;
    u->blockSize = 4096;
    u->blocks = uint64_t(64) << 18;
    u->freeBlocks = (uint64_t(100) << 18) + freed / 4096;
    u->exfat = true;
    return true;
  };
  seams.unlinkFile = [&freed](const std::string& p) {
    int rc = ::unlink(p.c_str());
    if (rc == 0) freed += kClipBytes;
    return rc;
  };
  seams.overwriteSetting = [] { return 0; };
  StorageManager mgr(seams);
  // The manager's console lines (one per deleted clip) are part of the cost,
  // not of the report, which goes to stderr.
  if (!std::freopen("/dev/null", "w", stdout)) return 1;
  mgr.HandleDiskEvent(0, false);

  const int reps = 7;
  std::string findCmd = "find " + video + " -name '*.mp4' -printf '%T@ %p\\n' | sort -rn > /dev/null";
  double ref = Median(reps, [&] {
    auto t0 = std::chrono::steady_clock::now();
    if (std::system(findCmd.c_str()) != 0) std::exit(1);
    return Ms(std::chrono::steady_clock::now() - t0);
  });
  double rebuild = Median(reps, [&] {
    auto t0 = std::chrono::steady_clock::now();
    mgr.RebuildMediaList();
    return Ms(std::chrono::steady_clock::now() - t0);
  });
  size_t listed = mgr.MediaList().size();
  size_t deletedPerPass = 0;
  double pass = Median(reps, [&] {
    freed = 0;
    auto t0 = std::chrono::steady_clock::now();
    int r = mgr.FreeSpace();
    double ms = Ms(std::chrono::steady_clock::now() - t0);
    if (r != StorageManager::FREE_CARD1) std::exit(1);
    deletedPerPass = size_t(freed / kClipBytes);
    for (auto& c : all)  // put the deleted clips back for the next run
      if (::access(c.first.c_str(), F_OK) != 0) MakeClip(c.first, c.second);
    return ms;
  });

  std::FILE* out = stderr;
  std::fprintf(out, "tree: %d clips in %d day folders (%zu listed)\n", clips, days, listed);
  std::fprintf(out, "reference find | sort -rn:            %8.2f ms\n", ref);
  std::fprintf(out, "media-list rebuild:                   %8.2f ms  ratio %.2f\n", rebuild, rebuild / ref);
  std::fprintf(out, "free-space pass (rebuild + 1 batch of %zu deletions): %8.2f ms  ratio %.2f\n", deletedPerPass, pass,
               pass / ref);
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
