/*
 * Gives tests throwaway folders, a simulated board laid out in one, simple file access and a way
 * to run a program with its output captured. ScopedBoard changes the root for the whole process,
 * so nested boards must end in reverse order. RunTool collects the child's output through a file
 * in its own temporary folder.
 */
#include "tests/support/test_support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/paths.h"
#include "platform/sim/board_sim.h"

namespace fs = std::filesystem;

namespace dvrtest {

TempDir::TempDir() {
  std::string base = fs::temp_directory_path().string() + "/dvrtest-XXXXXX";
  // mkdtemp replaces the X's in place and needs a writable, terminated buffer. If it fails, the
  // path stays empty and the destructor removes nothing.
  std::vector<char> buf(base.begin(), base.end());
  buf.push_back('\0');
  char* p = ::mkdtemp(buf.data());
  m_path = p ? p : "";
}

TempDir::~TempDir() {
  std::error_code ec;
  if (!m_path.empty()) fs::remove_all(m_path, ec);
}

ScopedBoard::ScopedBoard() {
  m_previousRoot = plat::BoardRoot();
  sim::LayoutBoard(m_dir.path());
  plat::SetBoardRoot(m_dir.path());
}

// Runs before m_dir is destroyed, so the root no longer points at the folder when it is removed.
ScopedBoard::~ScopedBoard() { plat::SetBoardRoot(m_previousRoot); }

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

bool WriteFile(const std::string& path, const std::string& data) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(data.data(), std::streamsize(data.size()));
  return bool(f);
}

bool FileExists(const std::string& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

std::string BuildDir() { return DVR_BUILD_DIR; }

int RunTool(const std::vector<std::string>& argv, std::string* output, int timeoutSec) {
  TempDir dir;
  std::string outPath = dir / "out";
  pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    int fd = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
      ::dup2(fd, 1);
      ::dup2(fd, 2);
    }
    // execv searches no PATH, so argv[0] must be a path; a failed start ends the child with 127.
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  auto start = std::chrono::steady_clock::now();
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(timeoutSec)) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      if (output) *output = ReadFile(outPath) + "\n[test: timed out]";
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (output) *output = ReadFile(outPath);
  // A child ended by a signal gives 128 plus its number, so SIGABRT (6) gives 134; -1 means a
  // failed fork or a timeout.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace dvrtest
