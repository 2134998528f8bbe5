/*
 * Lists or changes the fields of the board's settings file without running dvr. SettingsVerb loads
 * the block, or the defaults, through ReadBlock; with no assignments it prints every field and
 * stops there. Otherwise Assign checks and applies each assignment to a copy, LockIdleBoard makes
 * sure no board is running, and WriteBlock replaces the file. The lock is held only around the
 * write, and the changed fields are printed after it.
 */
#include "platform/sim/settings_verb.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "config/ConfigFields.h"
#include "platform/sim/control.h"

namespace fs = std::filesystem;

namespace sim {
namespace {

// For kMissing and kDamaged the block holds the defaults; only kDamaged comes with a reason.
enum class FileState { kMissing, kDamaged, kRead };

// The block as dvr would take it at its next start: the file's bytes when it
// is a regular file of the block's size, else the defaults it would write.
FileState ReadBlock(const fs::path& file, SystemConfigData* d, std::string* why) {
  // Filled in first, so every early return below leaves the defaults in *d.
  ConfigDefaults(d);
  struct stat st;
  if (::stat(file.c_str(), &st) != 0) return FileState::kMissing;
  if (!S_ISREG(st.st_mode)) {
    *why = "is not a regular file";
    return FileState::kDamaged;
  }
  if (st.st_size != off_t(sizeof *d)) {
    *why = "is " + std::to_string(st.st_size) + " bytes, not " + std::to_string(sizeof *d);
    return FileState::kDamaged;
  }
  // O_NONBLOCK keeps the open from hanging should the path have become a FIFO since the stat.
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  // Read into a local block, so that a short read cannot leave *d half defaults and half file.
  SystemConfigData read;
  ssize_t n = fd < 0 ? -1 : ::read(fd, &read, sizeof read);
  if (fd >= 0) ::close(fd);
  if (n != ssize_t(sizeof read)) {
    *why = "cannot be read";
    return FileState::kDamaged;
  }
  *d = read;
  return FileState::kRead;
}

// As dvr writes the whole block: a temporary file, synced, renamed over the
// old one; owner only (it holds the login password).
bool WriteBlock(const fs::path& file, const SystemConfigData& d, std::string* why) {
  // In the same directory as the target, because rename replaces a file in one step only within a
  // file system.
  const fs::path tmp = file.string() + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // The mode given to open applies only to a newly created file; fchmod also restricts a .tmp left
  // over from before. The fsync comes before the rename, so that the new name never stands for
  // data not yet on the disk.
  bool ok = fd >= 0 && ::fchmod(fd, 0600) == 0 && ::write(fd, &d, sizeof d) == ssize_t(sizeof d) && ::fsync(fd) == 0;
  // Taken before close, which may change errno.
  if (!ok) *why = std::strerror(errno);
  if (fd >= 0) ::close(fd);
  if (ok && ::rename(tmp.c_str(), file.c_str()) != 0) {
    *why = std::strerror(errno);
    ok = false;
  }
  if (!ok) {
    ::unlink(tmp.c_str());
    return false;
  }
  // Syncing the directory makes the rename itself last through a power cut. The new file is
  // already in place by now, so a failure here is not reported.
  int dir = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

// The board's run lock, held while the file is written, so that no run
// starts meanwhile; -1 when a board runs at root (its dvr-sim holds the lock,
// or a dvr that outlived it answers on the board's socket).
int LockIdleBoard(const fs::path& root) {
  std::error_code ec;
  // A board that has never run may have no run directory yet, and the lock file needs one.
  fs::create_directories(root / "run", ec);
  int fd = ::open((root / "run/dvr-sim.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  // The flock does not wait, and the ping is sent only once the lock is held. A status of 0 or
  // more means that something answered. On success the caller owns the descriptor, and closing it
  // releases the lock.
  if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0 || ControlRequest(root.string(), {"ping"}, 2000).status >= 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}

// A whole number, decimal or 0x hex, with an optional minus.
bool ParseNumber(const std::string& text, int64_t* out) {
  // "-0x1F" sets negative, switches to base 16, adds up 1 * 16 + 15 = 31 and gives -31.
  size_t at = 0;
  bool negative = false;
  if (at < text.size() && text[at] == '-') {
    negative = true;
    ++at;
  }
  int base = 10;
  if (text.compare(at, 2, "0x") == 0 || text.compare(at, 2, "0X") == 0) {
    base = 16;
    at += 2;
  }
  // Refuses "", "-" and "0x", which have no digits.
  if (at >= text.size()) return false;
  int64_t v = 0;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    int digit = c >= '0' && c <= '9' ? c - '0' : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
                                               : base == 16 && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                                                    : -1;
    if (digit < 0) return false;
    v = v * base + digit;
    // Checked after each digit: v is at most 2^40 before the next step, so v * 16 + 15 cannot
    // overflow 64 bits.
    if (v > (int64_t(1) << 40)) return false;
  }
  *out = negative ? -v : v;
  return true;
}

std::string Number(const ConfigField& f, int64_t v) {
  char text[32];
  if (f.hex) std::snprintf(text, sizeof text, "0x%llX", (unsigned long long)v);
  else std::snprintf(text, sizeof text, "%lld", (long long)v);
  return text;
}

// Array elements are joined by commas, the form that Assign takes for a whole array.
std::string Value(const SystemConfigData& d, const ConfigField& f) {
  if (f.text) return "\"" + ConfigFieldText(d, f) + "\"";
  std::string text;
  for (int i = 0; i < f.count; ++i) text += (i ? "," : "") + Number(f, ConfigFieldValue(d, f, i));
  return text;
}

std::string Range(const ConfigField& f) {
  if (f.text)
    return "at most " + std::to_string(f.max) + " characters" +
           (f.characters ? std::string(" of ") + f.characters : std::string(", printable UTF-8"));
  return Number(f, f.min) + " to " + Number(f, f.max) + (f.count > 1 ? ", " + std::to_string(f.count) + " values" : "");
}

// Applies one NAME=VALUE to d; false with the reason.
bool Assign(const std::string& assignment, SystemConfigData* d, std::string* why) {
  // Split at the first '=', so a text value may itself contain '='.
  const size_t eq = assignment.find('=');
  if (eq == std::string::npos || eq == 0) {
    *why = "\"" + assignment + "\" is not NAME=VALUE";
    return false;
  }
  std::string name = assignment.substr(0, eq);
  const std::string value = assignment.substr(eq + 1);
  int index = -1;
  const size_t bracket = name.find('[');
  if (bracket != std::string::npos) {
    int64_t i = -1;
    // For "NAME[3]" the bracket is at 4 and the size is 7, so one character, "3", is parsed.
    // Testing for ']' first keeps the length from wrapping below zero on "NAME[". The limit of
    // 1000 only keeps the cast to int in range; the field's own count is checked below.
    if (name.back() != ']' || !ParseNumber(name.substr(bracket + 1, name.size() - bracket - 2), &i) || i < 0 ||
        i > 1000) {
      *why = "\"" + name + "\" is not NAME or NAME[INDEX]";
      return false;
    }
    index = int(i);
    name.resize(bracket);
  }
  const ConfigField* f = FindConfigField(name);
  if (!f) {
    *why = "no field " + name + " in the settings (dvr-sim settings ROOT lists them)";
    return false;
  }
  if (f->text) {
    if (index >= 0) {
      *why = name + " is a text, not an array";
      return false;
    }
    if (!SetConfigFieldText(d, *f, value)) {
      *why = name + ": \"" + value + "\" is out of range (" + Range(*f) + ")";
      return false;
    }
    return true;
  }
  // An index of -1 stands for the whole field. A field with a single value takes no index, not
  // even [0].
  if (index >= f->count || (index >= 0 && f->count == 1)) {
    *why = f->count == 1 ? name + " is not an array"
                         : name + " has elements 0 to " + std::to_string(f->count - 1);
    return false;
  }
  std::vector<std::string> items;
  // For "7,8" the first comma is at 1: "7" is stored, at becomes 1 and the loop steps to 2, where
  // "8" is the rest. "7,,8" gives an empty middle item, which ParseNumber refuses.
  for (size_t at = 0;; ++at) {
    const size_t comma = value.find(',', at);
    items.push_back(value.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
    if (comma == std::string::npos) break;
    at = comma;
  }
  const int want = index >= 0 ? 1 : f->count;
  if (int(items.size()) != want) {
    *why = name + " takes " + std::to_string(want) + (want == 1 ? " value" : " values, comma-separated") +
           (index < 0 && f->count > 1 ? " (or set one with " + name + "[I]=VALUE)" : "");
    return false;
  }
  for (int i = 0; i < want; ++i) {
    int64_t v = 0;
    if (!ParseNumber(items[size_t(i)], &v)) {
      *why = name + ": \"" + items[size_t(i)] + "\" is not a number";
      return false;
    }
    if (!ConfigValueInRange(*f, v)) {
      *why = name + ": " + items[size_t(i)] + " is out of range (" + Number(*f, f->min) + " to " +
             Number(*f, f->max) + ")";
      return false;
    }
    // Elements are stored one by one, so a bad later value leaves the earlier ones changed in *d.
    // The caller must therefore pass a block it can throw away.
    SetConfigFieldValue(d, *f, index >= 0 ? index : i, v);
  }
  return true;
}

}  // namespace

int SettingsVerb(const std::string& rootArg, const std::vector<std::string>& assignments) {
  std::error_code ec;
  const fs::path root = fs::weakly_canonical(fs::absolute(rootArg), ec);
  if (!fs::is_directory(root / "mnt/config", ec)) {
    std::fprintf(stderr, "dvr-sim: %s is not a board; lay one out with: dvr-sim init %s\n", root.c_str(),
                 rootArg.c_str());
    return 2;
  }
  const fs::path file = root / "mnt/config/vezuvoz";
  SystemConfigData d;
  std::string why;
  const FileState state = ReadBlock(file, &d, &why);
  std::size_t count = 0;
  const ConfigField* fields = ConfigFields(&count);
  // Listing takes no lock and writes nothing, so it also works while a board runs.
  if (assignments.empty()) {
    if (state == FileState::kMissing)
      std::printf("%s does not exist yet: dvr writes these defaults at its first start\n", file.c_str());
    else if (state == FileState::kDamaged)
      std::printf("%s %s: dvr replaces it with these defaults at its next start\n", file.c_str(), why.c_str());
    else
      std::printf("%s:\n", file.c_str());
    for (std::size_t i = 0; i < count; ++i)
      std::printf("  %-17s %-13s  %-22s  %s\n", fields[i].name, Value(d, fields[i]).c_str(), Range(fields[i]).c_str(),
                  fields[i].meaning);
    return 0;
  }
  // Assignments go to a copy in the order given, so a later one for the same field wins. The first
  // bad one abandons the copy, and d stays as it was for the comparison at the end.
  SystemConfigData changed = d;
  for (const std::string& a : assignments) {
    if (!Assign(a, &changed, &why)) {
      std::fprintf(stderr, "dvr-sim: %s; nothing changed\n", why.c_str());
      return 2;
    }
  }
  // dvr reads the file only when it starts and writes fields of its own
  // block into it: a change under a running dvr would be lost or mixed.
  const int lock = LockIdleBoard(root);
  // Locked only after every assignment has passed, so a mistyped one is reported even while a
  // board runs.
  if (lock < 0) {
    std::fprintf(stderr, "dvr-sim: a board runs at %s: stop it first (dvr reads its settings when it starts)\n",
                 root.c_str());
    return 2;
  }
  const bool written = WriteBlock(file, changed, &why);
  ::close(lock);
  if (!written) {
    std::fprintf(stderr, "dvr-sim: cannot write %s: %s\n", file.c_str(), why.c_str());
    return 1;
  }
  // Compares the printed forms. Setting a field to the value it already has lists nothing, though
  // the file is still written.
  for (std::size_t i = 0; i < count; ++i) {
    const std::string before = Value(d, fields[i]), after = Value(changed, fields[i]);
    if (before != after) std::printf("  %-17s %s (was %s)\n", fields[i].name, after.c_str(), before.c_str());
  }
  std::printf("%s written%s; dvr takes it at its next start\n", file.c_str(),
              state == FileState::kRead ? "" : " (from dvr's defaults)");
  return 0;
}

}  // namespace sim
