// Fuzzing of what the playback list meets on a card: folders of files and
// folders with any names the card's file system holds (any bytes but '/'
// and NUL, up to 255 of them), of any sizes, links among them; and the sizes
// it prints.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QListWidget>
#include <cstdlib>
#include <filesystem>

#include "config/SystemConfig.h"
#include "mpp/mpp_Manager.h"
#include "platform/paths.h"
#include "platform/sim/commands_sim.h"
#include "tests/fuzz/fuzz_loop.h"
#include "tests/support/test_support.h"
#include "tests/support/ui_test.h"
#include "ui/playback/PlaybackList.h"
#include "utils/storageManage/StorageManager.h"

namespace fs = std::filesystem;

namespace {

uint64_t Bytes64(const std::string& in, size_t at) {
  uint64_t v = 0;
  for (size_t i = 0; i < 8 && at + i < in.size(); ++i) v |= uint64_t(uint8_t(in[at + i])) << (8 * i);
  return v;
}

// The folder an input stands for: lines of "<kind><size byte><name>", kind
// 'f' a file of size*97 bytes, 'd' a folder with one clip in it, 'l' a link
// to the card's root, 'h' a file of that many bytes after a hole.
size_t MakeFolder(const std::string& real, const fuzztest::Input& in) {
  std::error_code ec;
  fs::remove_all(real, ec);
  fs::create_directories(real);
  size_t made = 0;
  size_t pos = 0;
  while (pos < in.size() && made < 40) {
    size_t end = in.find('\n', pos);
    if (end == std::string::npos) end = in.size();
    std::string line = in.substr(pos, end - pos);
    pos = end + 1;
    if (line.size() < 3) continue;
    const char kind = line[0];
    const unsigned size = uint8_t(line[1]);
    std::string name = line.substr(2, 255);
    for (char& c : name)
      if (c == '/' || c == '\0') c = '_';
    if (name == "." || name == "..") continue;
    const std::string path = real + "/" + name;
    if (kind == 'd') {
      if (!fs::create_directory(path, ec)) continue;
      dvrtest::WriteFile(path + "/20240101_000000_1.mp4", std::string(size, 'v'));
    } else if (kind == 'l') {
      if (::symlink("../..", path.c_str()) != 0) continue;
    } else {
      int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (fd < 0) continue;
      if (kind == 'h') (void)!::ftruncate(fd, off_t(size) << 20);
      std::string data(kind == 'h' ? size : size_t(size) * 97, 'x');
      (void)!::pwrite(fd, data.data(), data.size(), kind == 'h' ? off_t(size) << 20 : 0);
      ::close(fd);
    }
    ++made;
  }
  return made;
}

TEST(FuzzPlayback, CardFoldersOfAnyNamesAndSizesAreListed) {
  dvrtest::UiApp();
  sim::RegisterBuiltinCommands();
  CSystemConfig::GetInstance()->m_Data.m_Language = 0;
  StorageManager::GetInstance()->m_CurrentDisk = 1;
  MppModuleManager::GetInstance()->m_MenuOpen = 0;
  const std::string board = "/mnt/SdCard1/video/20240101";
  const std::string real = plat::Path(board);
  fs::create_directories(plat::Path("/mnt/SdCard1/photo"));

  std::vector<fuzztest::Input> seeds = {
      std::string("f\x10" "20240101_101010_1.mp4\nf\x10" "20240101_101010_2.mp4\nf\x05" "20240101_101010_1.jpg\n"),
      std::string("d\x20" "20240102\nd\x01" "x.mp4\nl\x00" "loop.mp4\nh\xff" "big.mkv\n"),
      std::string("f\x01" "\xff\xfe\x80.mp4\nf\x01" "%s%n%x.avi\nf\x01" "a\r\nb.mov\nf\x01" ".mp4\nf\x01" "..mp4\n"),
      std::string("f\x01") + std::string(300, 'a') + ".mp4\n",
      std::string(),
  };
  for (int i = 0; i < 20; ++i) seeds[0] += "f\x02" "20240101_1200" + std::to_string(10 + i) + "_1.mp4\n";

  auto* list = new CPlaybackList(nullptr, CPlaybackList::kVideo, false);
  auto* photos = new CPlaybackList(nullptr, CPlaybackList::kPhoto, false);
  int n = fuzztest::Run(seeds, 300, 6.0, 4096, [&](const fuzztest::Input& in) {
    const size_t made = MakeFolder(real, in);
    for (CPlaybackList* l : {list, photos}) {
      ASSERT_TRUE(l->readDir(board));
      EXPECT_LE(l->entries().size(), made);
      for (const std::string& e : l->entries()) EXPECT_EQ(e.compare(0, board.size() + 1, board + "/"), 0) << e;
      l->showPage();
      auto* names = l->findChild<QListWidget*>("namesList");
      ASSERT_NE(names, nullptr);
      EXPECT_LE(names->count(), CPlaybackList::kRowsPerPage + 1);
      for (int p = 0; p <= l->lastPage() + 1; ++p) {
        l->nextPage();
        EXPECT_GE(l->page(), 0);
        EXPECT_LE(l->page(), l->lastPage());
        for (int r = 0; r < names->count(); ++r) {
          names->setCurrentRow(r);
          const int sel = l->selectedEntry();
          EXPECT_TRUE(sel == -1 || (sel >= 0 && size_t(sel) < l->entries().size())) << sel;
        }
      }
      l->prevPage();
    }
    // The printed size of any number of bytes: below 1024 of its unit, or the
    // plain number below a kilobyte.
    std::vector<uint64_t> sizes = {0, 1023, 1024, 10 * 1024 - 1, (1u << 20) - 1, (1u << 20) + 1, UINT64_MAX};
    for (size_t at = 0; at < in.size(); at += 8) sizes.push_back(Bytes64(in, at) >> (Bytes64(in, at) % 64));
    for (const uint64_t bytes : sizes) {
      const std::string s = CPlaybackList::FormatDuSize(bytes);
      ASSERT_FALSE(s.empty());
      if (bytes < 1024) {
        EXPECT_EQ(s, std::to_string(bytes));
      } else {
        EXPECT_LE(s.size(), 5u) << bytes << " " << s;
        EXPECT_NE(std::string("KMGTPE").find(s.back()), std::string::npos) << bytes << " " << s;
        EXPECT_LT(std::atof(s.c_str()), 1024.0) << bytes << " " << s;
      }
    }
  });
  EXPECT_GE(n, int(seeds.size()));
  delete list;
  delete photos;
  std::error_code ec;
  fs::remove_all(real, ec);
}

}  // namespace
