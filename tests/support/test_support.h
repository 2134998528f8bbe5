#pragma once
// Shared helpers of the tests: temporary folders, simulated boards, files.
#include <string>
#include <vector>

namespace dvrtest {

// A fresh folder, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return m_path; }
  std::string operator/(const std::string& rel) const { return m_path + "/" + rel; }

 private:
  std::string m_path;
};

// A freshly laid-out simulated board that the seams of this process map to
// while the object lives.
class ScopedBoard {
 public:
  ScopedBoard();
  ~ScopedBoard();
  const std::string& root() const { return m_dir.path(); }
  std::string operator/(const std::string& rel) const { return m_dir / rel; }

 private:
  TempDir m_dir;
  std::string m_previousRoot;
};

std::string ReadFile(const std::string& path);
bool WriteFile(const std::string& path, const std::string& data);
bool FileExists(const std::string& path);

// Runs a program of the build folder (dvr-sim, ...) with its output collected
// into *output; returns its exit status.
int RunTool(const std::vector<std::string>& argv, std::string* output, int timeoutSec = 60);
std::string BuildDir();

}  // namespace dvrtest
