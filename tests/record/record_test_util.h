#pragma once
// Waits and clip listings shared by the recorder's tests.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace rectest {

// How much slower the board clock of the tests that run the real media
// pipeline turns in a sanitizer build, whose pipeline is several times
// slower: the recorder's reaction times, counted in board time, then stay as
// short as in the normal build.
#if defined(__SANITIZE_THREAD__)
constexpr double kSanitizerSlowdown = 4.0;
#elif defined(__SANITIZE_ADDRESS__)
constexpr double kSanitizerSlowdown = 2.0;
#else
constexpr double kSanitizerSlowdown = 1.0;
#endif

// Real-time wait for a condition the recorder's threads bring about.
template <class F>
bool WaitFor(F cond, int realMs = 5000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(realMs);
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return cond();
}

// The clips of one camera in a real folder, whole paths in name order.
inline std::vector<std::string> ClipsIn(const std::string& realFolder, int camNumber) {
  std::vector<std::string> v;
  std::error_code ec;
  std::string suffix = "_" + std::to_string(camNumber) + ".mp4";
  for (auto& e : std::filesystem::directory_iterator(realFolder, ec)) {
    std::string n = e.path().string();
    if (n.size() > suffix.size() && n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0) v.push_back(n);
  }
  std::sort(v.begin(), v.end());
  return v;
}

// The same clips by file name.
inline std::vector<std::string> ClipNamesIn(const std::string& realFolder, int camNumber) {
  std::vector<std::string> v = ClipsIn(realFolder, camNumber);
  for (auto& p : v) p = std::filesystem::path(p).filename().string();
  return v;
}

}  // namespace rectest
