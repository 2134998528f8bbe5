#pragma once
// Runs `dvr-sim run ROOT ...` in the background for the length of a test.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/sim/control.h"
#include "tests/support/test_support.h"

namespace dvrtest {

inline std::string SimTool() { return BuildDir() + "/dvr-sim"; }

// A board laid out by `dvr-sim init` in dir/board with `cards` cards; its
// root. A test that inserts cards removes them with sim::CardsCleanup.
inline std::string NewSimBoard(const TempDir& dir, int cards = 0) {
  std::string root = dir / "board";
  std::string out;
  EXPECT_EQ(RunTool({SimTool(), "init", root, "--cards", std::to_string(cards)}, &out), 0) << out;
  return root;
}

// Waits until the 32-bit field at `offset` of the board's settings file
// (ROOT/mnt/config/vezuvoz) holds `want`; false when it does not in time.
inline bool WaitForSetting(const std::string& root, size_t offset, int32_t want, int timeoutMs = 30000) {
  auto start = std::chrono::steady_clock::now();
  while (true) {
    std::string file = ReadFile(root + "/mnt/config/vezuvoz");
    int32_t v = 0;
    if (file.size() >= offset + sizeof v) {
      std::memcpy(&v, file.data() + offset, sizeof v);
      if (v == want) return true;
    }
    if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(timeoutMs)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// The dvr process that runs on the board at root (found by its board root
// in its environment), or -1.
inline pid_t DvrPid(const std::string& root) {
  std::string want = "DVR_BOARD_ROOT=" + std::filesystem::absolute(root).string();
  pid_t found = -1;
  DIR* d = ::opendir("/proc");
  if (!d) return -1;
  while (dirent* e = ::readdir(d)) {
    pid_t pid = pid_t(std::atoi(e->d_name));
    if (pid <= 0) continue;
    std::string dir = std::string("/proc/") + e->d_name;
    std::string cmd = ReadFile(dir + "/cmdline");
    if (cmd != std::string("dvr") + '\0') continue;
    std::string env = ReadFile(dir + "/environ");
    for (size_t at = 0; at < env.size(); at = env.find('\0', at) + 1) {
      if (env.compare(at, want.size() + 1, want + '\0') == 0) found = pid;
      if (env.find('\0', at) == std::string::npos) break;
    }
  }
  ::closedir(d);
  return found;
}

// How often text occurs in a board's output.
inline size_t Occurrences(const std::string& out, const std::string& text) {
  size_t n = 0;
  for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++n;
  return n;
}

class BoardRun {
 public:
  BoardRun(const std::string& root, const std::vector<std::string>& options) : m_root(root) {
    m_log = m_dir / "out";
    std::vector<std::string> argv = {SimTool(), "run", root};
    argv.insert(argv.end(), options.begin(), options.end());
    m_pid = ::fork();
    if (m_pid == 0) {
      // The board runs with the default SIGPIPE a board's init gives it,
      // whatever the test ignores for its own writes.
      ::signal(SIGPIPE, SIG_DFL);
      int fd = ::open(m_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd >= 0) {
        ::dup2(fd, 1);
        ::dup2(fd, 2);
      }
      std::vector<char*> args;
      for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
  }
  ~BoardRun() { Stop(); }

  // Waits until the output shows `text` (`times` times: a line each start
  // of the program logs, after a reset); false when it does not in time or
  // the run has ended without it.
  bool WaitFor(const std::string& text, int timeoutMs = 90000, size_t times = 1) {
    auto shown = [&] { return Occurrences(Output(), text) >= times; };
    auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(timeoutMs)) {
      if (shown()) return true;
      if (m_pid <= 0 || ::waitpid(m_pid, &m_status, WNOHANG) == m_pid) {
        m_pid = -1;
        return shown();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  sim::ControlReply Ctl(const std::vector<std::string>& verbAndArgs) {
    return sim::ControlRequest(m_root, verbAndArgs);
  }
  // A stop signal (SIGTERM, or SIGINT as Ctrl-C sends) and wait; the exit
  // status.
  int Stop(int sig = SIGTERM) {
    if (m_pid > 0) {
      ::kill(m_pid, sig);
      ::waitpid(m_pid, &m_status, 0);
      m_pid = -1;
    }
    return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1;
  }
  // Waits (real time, bounded) until the run ends by itself; its exit
  // status, or -1 when it still runs.
  int WaitExit(int timeoutMs) {
    auto start = std::chrono::steady_clock::now();
    while (m_pid > 0 && ::waitpid(m_pid, &m_status, WNOHANG) != m_pid) {
      if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(timeoutMs)) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    m_pid = -1;
    return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1;
  }
  pid_t Pid() const { return m_pid; }
  std::string Output() const { return ReadFile(m_log); }
  // The file the run's output goes to (for a test that reads it as it grows).
  const std::string& OutputPath() const { return m_log; }

 private:
  std::string m_root;
  TempDir m_dir;
  std::string m_log;
  pid_t m_pid = -1;
  int m_status = 0;
};

}  // namespace dvrtest
