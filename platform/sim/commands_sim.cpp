// libstdc++'s <regex> gives false -Wmaybe-uninitialized warnings under the
// sanitizers; the patterns are our own fixed strings.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include "platform/sim/commands_sim.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>

#include "common/log.h"
#include "platform/commands.h"
#include "platform/paths.h"
#include "platform/sim/board_sim.h"

namespace fs = std::filesystem;

namespace sim {
namespace {
// Shared by all commands and guarded by mutex. shell and shellPatterns run in parallel, one entry
// each per index: a compiled regex cannot be compared, so the pattern text is kept to recognise a
// repeated registration. popenStatus holds the status of a Popen stream until Pclose collects it.
struct Table {
  std::mutex mutex;
  std::vector<std::pair<std::regex, ShellHandler>> shell;
  std::vector<std::string> shellPatterns;
  std::map<std::string, ExecHandler> exec;
  std::vector<std::string> log;
  std::map<FILE*, int> popenStatus;
};
// Allocated once and not destroyed, so commands still work while other static objects are torn
// down at exit.
Table& T() {
  static Table* t = new Table;
  return *t;
}
std::atomic<bool> g_reboot{false};

// Takes the table's mutex itself, so it must not be called with that lock held.
void Log(const std::string& line) {
  std::lock_guard<std::mutex> lock(T().mutex);
  T().log.push_back(line);
}

// Logs the command, then runs the first counterpart whose pattern fits the whole string. The
// handler is copied under the lock but called after its release, so it may register or log
// commands itself. cmd must outlive the call because match points into it. System passes a null
// out, so a handler has to check it before writing.
int RunShell(const char* command, std::string* out) {
  if (!command) return -1;
  std::string cmd(command);
  Log(cmd);
  ShellHandler handler;
  std::smatch match;
  {
    std::lock_guard<std::mutex> lock(T().mutex);
    for (auto& entry : T().shell) {
      if (std::regex_match(cmd, match, entry.first)) {
        handler = entry.second;
        break;
      }
    }
  }
  if (!handler) {
    DVR_ERROR("[sim] no counterpart for the command \"%s\"", command);
    // A wait status as system() returns it: the exit code sits in the second byte, and 127 is the
    // shell's code for a command not found.
    return 127 << 8;
  }
  return handler(match, out);
}

// Writes a value into a file of the board's sysfs, as "echo V > FILE" does.
int WriteSysFile(const std::string& boardFile, const std::string& value) {
  std::string real = plat::Path(boardFile);
  FILE* f = std::fopen(real.c_str(), "w");
  if (!f) return 1 << 8;
  std::fprintf(f, "%s\n", value.c_str());
  std::fclose(f);
  return 0;
}

// The GPIO class of sysfs: export makes gpioN with direction and value.
int GpioEcho(const std::string& value, const std::string& file) {
  const std::string base = "/sys/class/gpio/";
  if (file == base + "export" || file == base + "unexport") {
    char* end = nullptr;
    long n = std::strtol(value.c_str(), &end, 10);
    // Takes a whole non-negative number only: an empty value, "5x" and "-1" all fail with exit
    // code 1.
    if (value.empty() || *end || n < 0) return 1 << 8;
    fs::path dir = plat::Path(base + "gpio" + std::to_string(n));
    std::error_code ec;
    if (file == base + "export") {
      if (fs::exists(dir)) return 1 << 8;  // busy, as the kernel says
      fs::create_directories(dir, ec);
      // These two writes create their files, as fopen with "w" does; other callers check first
      // that the target exists.
      WriteSysFile(base + "gpio" + std::to_string(n) + "/direction", "in");
      WriteSysFile(base + "gpio" + std::to_string(n) + "/value", "0");
    } else {
      if (!fs::exists(dir)) return 1 << 8;
      fs::remove_all(dir, ec);
    }
    return 0;
  }
  // Keeps a write from creating a file in a directory that does exist; a pin that was not exported
  // fails here too.
  if (!fs::exists(fs::path(plat::Path(file)))) return 1 << 8;
  return WriteSysFile(file, value);
}
}  // namespace

void RegisterShellCommand(const std::string& pattern, ShellHandler handler) {
  std::lock_guard<std::mutex> lock(T().mutex);
  // A known pattern gets its handler replaced in place and so keeps its rank in the search. A new
  // one goes to the end, behind earlier patterns that may match the same string.
  for (std::size_t i = 0; i < T().shellPatterns.size(); ++i) {
    if (T().shellPatterns[i] == pattern) {
      T().shell[i].second = std::move(handler);
      return;
    }
  }
  T().shell.emplace_back(std::regex(pattern), std::move(handler));
  T().shellPatterns.push_back(pattern);
}

void RegisterExecCommand(const std::string& program, ExecHandler handler) {
  std::lock_guard<std::mutex> lock(T().mutex);
  T().exec[program] = std::move(handler);
}

std::vector<std::string> CommandLog() {
  std::lock_guard<std::mutex> lock(T().mutex);
  return T().log;
}

void ClearCommandLog() {
  std::lock_guard<std::mutex> lock(T().mutex);
  T().log.clear();
}

bool RebootRequested() { return g_reboot.load(); }

void RegisterBuiltinCommands() {
  RegisterShellCommand("umount /tmp", [](const std::smatch&, std::string*) { return 0; });
  // A fresh, empty tmpfs: the board's tmp folder is emptied.
  RegisterShellCommand("mount -t tmpfs -o size=128k none /tmp", [](const std::smatch&, std::string*) {
    fs::path tmp = plat::Path("/tmp");
    std::error_code ec;
    fs::remove_all(tmp, ec);
    fs::create_directories(tmp, ec);
    return ec ? (1 << 8) : 0;
  });
  RegisterShellCommand("sync", [](const std::smatch&, std::string*) {
    ::sync();
    return 0;
  });
  RegisterShellCommand("reboot", [](const std::smatch&, std::string*) {
    DVR_INFO("[sim] reboot requested: the simulated board restarts");
    g_reboot = true;
    // dvr-sim run starts the recorder again when it finds this mark.
    std::string root = plat::BoardRoot();
    // The mark is written before the stop is requested, so it is there by the time the recorder
    // ends. Without a board root there is no place for it, and only the flag is set.
    if (!root.empty()) {
      std::error_code ec;
      fs::create_directories(fs::path(root) / "run", ec);
      if (FILE* f = std::fopen((fs::path(root) / "run/reboot").c_str(), "w")) std::fclose(f);
    }
    RequestStop();
    return 0;
  });
  RegisterShellCommand(R"(echo (\S+) > (/sys/\S+))", [](const std::smatch& m, std::string*) {
    std::string value = m[1].str(), file = m[2].str();
    // 16 is the length of "/sys/class/gpio/". "echo 5 > /sys/class/gpio/export" thus goes to
    // GpioEcho with the value 5; other sysfs files must already exist.
    if (file.compare(0, 16, "/sys/class/gpio/") == 0) return GpioEcho(value, file);
    if (!fs::exists(fs::path(plat::Path(file)))) return 1 << 8;
    return WriteSysFile(file, value);
  });
}

}  // namespace sim

namespace plat {

int System(const char* command) { return sim::RunShell(command, nullptr); }

// Runs the command to its end first, then offers the collected output as a temporary file rewound
// to its start. Only reading is supported. The status waits in popenStatus, keyed by the stream,
// so callers must close with Pclose to get it and to remove the entry.
FILE* Popen(const char* command, const char* mode) {
  if (!mode || mode[0] != 'r') return nullptr;
  std::string out;
  int status = sim::RunShell(command, &out);
  FILE* f = std::tmpfile();
  if (!f) return nullptr;
  std::fwrite(out.data(), 1, out.size(), f);
  std::rewind(f);
  std::lock_guard<std::mutex> lock(sim::T().mutex);
  sim::T().popenStatus[f] = status;
  return f;
}

int Pclose(FILE* f) {
  if (!f) return -1;
  int status = 0;
  {
    std::lock_guard<std::mutex> lock(sim::T().mutex);
    auto it = sim::T().popenStatus.find(f);
    if (it != sim::T().popenStatus.end()) {
      status = it->second;
      // Removed before fclose, since a later stream may get the same address and would then meet a
      // stale entry.
      sim::T().popenStatus.erase(it);
    }
  }
  std::fclose(f);
  return status;
}

// Finds the handler by the exact text of argv[0], with no path lookup. Unlike the shell route, the
// result is passed on unshifted, so an unknown program gives plain 127.
int Exec(const std::vector<std::string>& argv, std::string* out) {
  if (argv.empty()) return -1;
  std::string line;
  for (const auto& a : argv) line += (line.empty() ? "" : " ") + a;
  sim::Log(line);
  sim::ExecHandler handler;
  {
    std::lock_guard<std::mutex> lock(sim::T().mutex);
    auto it = sim::T().exec.find(argv[0]);
    if (it != sim::T().exec.end()) handler = it->second;
  }
  if (!handler) {
    DVR_ERROR("[sim] no counterpart for the program \"%s\"", argv[0].c_str());
    return 127;
  }
  return handler(argv, out);
}

}  // namespace plat
