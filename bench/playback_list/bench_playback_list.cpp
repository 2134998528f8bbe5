// Timed tool: bench_playback_list [CLIPS=10000] [DAYS=60] [RUNS=7]
// Builds a card tree of CLIPS clips (a 4 KiB block each) in DAYS day folders
// on the simulated board and times, as medians of RUNS:
//   reference: `du -s` over the day folders the first page shows,
//   the playback list (video), from its creation to its first page painted.
// Prints each and the ratio list / reference.
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "config/SystemConfig.h"
#include "mpp/mpp_Manager.h"
#include "platform/paths.h"
#include "tests/support/media_fixture.h"
#include "tests/support/test_support.h"
#include "tests/support/ui_test.h"
#include "ui/playback/PlaybackList.h"
#include "utils/storageManage/StorageManager.h"

namespace fs = std::filesystem;

namespace {

using bench::Median;
using bench::Ms;

void MakeClip(const std::string& path) {
  static const std::string block(4096, 'x');
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || ::write(fd, block.data(), block.size()) != ssize_t(block.size())) {
    std::perror(path.c_str());
    std::exit(1);
  }
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  const int clips = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int days = argc > 2 ? std::atoi(argv[2]) : 60;
  const int runs = argc > 3 ? std::atoi(argv[3]) : 7;
  if (clips <= 0 || days <= 0 || runs <= 0) return 2;
  dvrtest::ScopedBoard board;
  dvrtest::UiApp();
  CSystemConfig::GetInstance()->m_Data.m_Language = 0;
  StorageManager::GetInstance()->m_CurrentDisk = 1;
  MppModuleManager::GetInstance()->m_MenuOpen = 0;

  const std::string video = plat::Path("/mnt/SdCard1/video");
  fs::create_directories(plat::Path("/mnt/SdCard1/photo"));
  std::vector<std::string> dayNames;
  for (int i = 0; i < clips; ++i) {
    const int day = int(int64_t(i) * days / clips);
    char dayName[32], name[96];
    std::snprintf(dayName, sizeof dayName, "2023%02d%02d", 1 + day / 28, 1 + day % 28);
    std::snprintf(name, sizeof name, "%s_%02d%02d%02d_%d.mp4", dayName, (i / 120) % 24, (i / 2) % 60, i % 60,
                  1 + i % 2);
    if (dayNames.empty() || dayNames.back() != dayName) {
      dayNames.push_back(dayName);
      fs::create_directories(video + "/" + dayName);
    }
    MakeClip(video + "/" + dayName + "/" + name);
  }
  // The first page: the newest folders, as the list sorts them.
  std::sort(dayNames.rbegin(), dayNames.rend());
  std::string du = "du -s";
  for (size_t i = 0; i < dayNames.size() && i < size_t(CPlaybackList::kRowsPerPage); ++i)
    du += " " + video + "/" + dayNames[i];
  du += " > /dev/null";

  const double ref = Median(runs, [&] {
    auto t0 = std::chrono::steady_clock::now();
    if (std::system(du.c_str()) != 0) std::exit(1);
    return Ms(std::chrono::steady_clock::now() - t0);
  });
  size_t shown = 0;
  const double list = Median(runs, [&] {
    auto t0 = std::chrono::steady_clock::now();
    auto* l = new CPlaybackList(nullptr, CPlaybackList::kVideo, false);
    l->show();
    QImage page = l->grab().toImage();  // the first page, painted
    const double ms = Ms(std::chrono::steady_clock::now() - t0);
    shown = l->entries().size();
    if (page.isNull()) std::exit(1);
    delete l;
    dvrtest::FlushDeletes();
    return ms;
  });
  std::printf("tree: %d clips in %d day folders (%zu folders listed), median of %d\n", clips, days, shown, runs);
  std::printf("reference du -s (first page's folders): %8.2f ms\n", ref);
  std::printf("playback list, creation to first page:  %8.2f ms  ratio %.2f\n", list, list / ref);
  return 0;
}
