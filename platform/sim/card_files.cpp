/*
 * Reads the recordings and photos on a simulated board's cards, to list them, copy them out or sum
 * them up. CardReadAccess::Open finds the card's image or folder and a place where its files can
 * be read, and mounts an image itself only when the board has no mount of it. CardMedia walks that
 * place into a sorted list, which CardExport and CardSummary count and print. The access object
 * must live until the copy is done, because its destructor takes its mount away. CardPlaces opens
 * no card and reports from the saved card state alone.
 */
#include "platform/sim/card_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/sim/cards_sim.h"
#include "platform/storage.h"

namespace fs = std::filesystem;

namespace sim {
namespace {

// Makes the path absolute and resolves links as far as it exists, so that two paths can be
// compared part by part. If resolving fails, the plain absolute path is used.
fs::path Abs(const std::string& root) {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(fs::absolute(root), ec);
  return ec ? fs::absolute(root) : p;
}

std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ' || s.back() == '\r')) s.pop_back();
  return s;
}

bool Executable(const char* program) {
  for (const char* dir : {"/usr/sbin", "/sbin", "/usr/bin", "/bin"})
    if (::access((std::string(dir) + "/" + program).c_str(), X_OK) == 0) return true;
  return false;
}

// Compares whole path parts, not text: /b/cards holds itself and /b/cards/x, but not /b/cards2.
// Nothing is resolved here, so both paths should already be in the form Abs gives.
bool Under(const fs::path& p, const fs::path& folder) {
  auto [end, at] = std::mismatch(folder.begin(), folder.end(), p.begin(), p.end());
  return end == folder.end();
}

std::string MiB(uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MiB", double(bytes) / (1 << 20));
  return text;
}

std::string Count(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Copies one file through a temporary name beside its target, so that an
// interrupted copy leaves no file that looks whole; the target gets the
// source's modification time.
bool CopyOne(const fs::path& from, const fs::path& to, const volatile std::sig_atomic_t* cancel, std::string* error) {
  std::error_code ec;
  fs::create_directories(to.parent_path(), ec);
  if (ec) {
    *error = "cannot make " + to.parent_path().string() + ": " + ec.message();
    return false;
  }
  // The temporary file lies in the target's own folder, so the rename at the end replaces the
  // target in one step.
  const fs::path part = to.string() + ".part";
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    *error = "cannot read " + from.string() + ": " + std::strerror(errno);
    return false;
  }
  int out = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) {
    *error = "cannot write " + part.string() + ": " + std::strerror(errno);
    ::close(in);
    return false;
  }
  std::vector<char> block(1 << 20);
  bool ok = true;
  while (ok) {
    if (cancel && *cancel) {
      *error = "interrupted";
      ok = false;
      break;
    }
    ssize_t n = ::read(in, block.data(), block.size());
    // A read broken off by a signal goes back to the top, where the cancel flag is looked at
    // again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = "cannot read " + from.string() + ": " + std::strerror(errno);
      ok = false;
    }
    if (n <= 0) break;
    // A write may take less than it was given: if 400000 of 1048576 bytes are taken, the next turn
    // writes the other 648576 from offset 400000.
    for (ssize_t done = 0; ok && done < n;) {
      ssize_t w = ::write(out, block.data() + done, size_t(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        *error = "cannot write " + part.string() + ": " + std::strerror(errno);
        ok = false;
      }
      done += w > 0 ? w : 0;
    }
  }
  struct stat st;
  // The times are set before the rename, so the target never carries the time of the copy under
  // its final name. Failing to set them does not fail the copy.
  if (ok && ::fstat(in, &st) == 0) {
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(out, times);
  }
  ::close(in);
  // Closing can bring up a write error that was held back, so it has to succeed before the rename.
  // An earlier error keeps its message.
  if (::close(out) != 0 && ok) {
    *error = "cannot write " + part.string() + ": " + std::strerror(errno);
    ok = false;
  }
  if (ok && ::rename(part.c_str(), to.c_str()) != 0) {
    *error = "cannot write " + to.string() + ": " + std::strerror(errno);
    ok = false;
  }
  // Failures once the temporary file is open, a cancel included, end here. A target that existed
  // before is still untouched then.
  if (!ok) ::unlink(part.c_str());
  return ok;
}

const CardFile* Newest(const std::vector<CardFile>& files, bool photo) {
  const CardFile* best = nullptr;
  for (const CardFile& f : files)
    if (f.photo == photo && (!best || f.mtime > best->mtime || (f.mtime == best->mtime && f.path > best->path)))
      best = &f;
  return best;
}

}  // namespace

// Closes what the object held before, so it can be opened again for another card. The order of
// choice is a folder card, the board's own mount, then a mount made here. A failed call leaves no
// mount and no loop device of its own behind.
bool CardReadAccess::Open(const std::string& root, int slot, std::string* error) {
  Close();
  const fs::path r = Abs(root);
  std::error_code ec;
  if (slot != 1 && slot != 2) {
    *error = "no card reader " + std::to_string(slot) + " (readers 1 and 2)";
    return false;
  }
  if (!fs::is_directory(r / "cards", ec)) {
    *error = r.string() + " is not a board";
    return false;
  }
  const std::string n = std::to_string(slot);
  // The card in the reader, else the one the board keeps for it.
  std::string store = CardStore(root, slot);
  if (store.empty()) {
    for (const char* kind : {".img", ".d"})
      if (store.empty() && fs::exists(r / "cards" / ("card" + n + kind), ec))
        store = (r / "cards" / ("card" + n + kind)).string();
  }
  if (store.empty()) {
    *error = "no card " + n + " on the board at " + r.string() + " (reader " + n + " is empty and " +
             (r / "cards").string() + " holds no card" + n + ".img)";
    return false;
  }
  m_store = store;
  if (fs::is_directory(store, ec)) {
    m_folder = store;
    return true;
  }
  // A board that has the card mounted writes it through that mount: read it
  // there too.
  const std::string loop = CardLoopDevice(root, slot);
  if (!loop.empty()) {
    for (const plat::MountEntry& m : plat::ReadMounts())
      if ((m.source == loop || m.source == loop + "p1") && Under(m.mountPoint, r / "mnt")) {
        // m_mount and m_loop stay empty here, so Close leaves the board's mount alone.
        m_folder = m.mountPoint;
        return true;
      }
  }
  if (::geteuid() != 0 || ::access("/dev/fuse", R_OK | W_OK) != 0 || !Executable("losetup") ||
      !Executable("mount.exfat-fuse")) {
    *error = "reading the card image " + store + " needs root, /dev/fuse, losetup and mount.exfat-fuse";
    return false;
  }
  // exfat-fuse needs a block device: the card's own loop device while it
  // is in the reader, else one of our own. Not a read-only loop: freed, it
  // stays marked read-only here, and a board's next card on it came up
  // read-only. "-o ro" has exfat-fuse open the device read-only.
  std::string text, device = loop;
  if (device.empty()) {
    if (RealRun({"losetup", "-f", "--show", store}, &text) != 0) {
      *error = "losetup " + store + ": " + Trim(text);
      return false;
    }
    // Recorded before the next steps, so that Close frees the loop if one of them fails. The
    // reader's own loop is never stored in m_loop and so is never freed here.
    m_loop = Trim(text);
    device = m_loop;
  }
  fs::create_directories(r / "run", ec);
  std::string dir = (r / "run" / ("card" + n + "-read.XXXXXX")).string();
  // mkdtemp fills in the XXXXXX in place, so `dir` holds the real name afterwards and two readers
  // at once get separate folders.
  if (!::mkdtemp(dir.data())) {
    *error = "cannot make a folder in " + (r / "run").string() + ": " + std::strerror(errno);
    Close();
    return false;
  }
  if (RealRun({"mount.exfat-fuse", "-o", "ro", device, dir}, &text) != 0) {
    *error = "card " + n + " (" + store + ") holds no exFAT file system that can be read: " + Trim(text);
    fs::remove(dir, ec);
    Close();
    return false;
  }
  // Set only once the mount stands; Close takes a name in m_mount as something to unmount.
  m_mount = dir;
  m_folder = dir;
  return true;
}

// Unmounts first and frees the loop after, since the mount uses it. The names are cleared at the
// end, so a second call does nothing. Store() keeps its value.
void CardReadAccess::Close() {
  std::error_code ec;
  if (!m_mount.empty()) {
    if (RealRun({"umount", m_mount}) != 0) RealRun({"umount", "-l", m_mount});
    fs::remove(m_mount, ec);
  }
  // Still held by a lazily detached mount, the loop goes when that lets go.
  if (!m_loop.empty()) RealRun({"losetup", "-d", m_loop});
  m_mount.clear();
  m_loop.clear();
  m_folder.clear();
}

// Looks exactly two levels down, at video/DAY/file and photo/DAY/file. Files lying directly in the
// top folders and folders inside a day are left out, and a card without one of the top folders
// simply adds nothing for it.
std::vector<CardFile> CardMedia(const std::string& folder) {
  std::vector<CardFile> files;
  std::error_code ec;
  for (const char* top : {"video", "photo"}) {
    for (const auto& day : fs::directory_iterator(fs::path(folder) / top, ec)) {
      if (!day.is_directory(ec)) continue;
      std::error_code fec;
      for (const auto& e : fs::directory_iterator(day.path(), fec)) {
        struct stat st;
        if (::stat(e.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        CardFile f;
        f.path = std::string(top) + "/" + day.path().filename().string() + "/" + e.path().filename().string();
        f.bytes = uint64_t(st.st_size);
        f.mtime = int64_t(st.st_mtime);
        // The top folder decides the kind, not the file's extension.
        f.photo = top[0] == 'p';
        files.push_back(f);
      }
    }
  }
  // A directory is read in no fixed order; sorted by path, the photos come before the videos and
  // each day stays together.
  std::sort(files.begin(), files.end(), [](const CardFile& a, const CardFile& b) { return a.path < b.path; });
  return files;
}

// The reply code is 2 for a refused destination, 1 for a card that cannot be opened or a copy that
// failed, and 0 otherwise. The first failed copy ends the export; the reply still lists the files
// copied before it, and they stay in the destination.
ControlReply CardExport(const std::string& root, int slot, const std::string& dest,
                        const volatile std::sig_atomic_t* cancel) {
  const fs::path r = Abs(root);
  fs::path to;
  if (!dest.empty()) {
    to = Abs(dest);
    // A copy into the board's own cards could overwrite the files it reads.
    if (Under(to, r / "mnt") || Under(to, r / "cards"))
      return ControlReply{2, to.string() + " lies in the board's cards; copy to a folder outside " +
                                 (r / "mnt").string() + " and " + (r / "cards").string() + "\n"};
  }
  CardReadAccess card;
  std::string error;
  if (!card.Open(root, slot, &error)) return ControlReply{1, error + "\n"};
  std::vector<CardFile> files = CardMedia(card.Folder());
  const std::string name = "card " + std::to_string(slot) + " (" + card.Store() + ")";
  size_t clips = 0, photos = 0;
  uint64_t bytes = 0;
  std::string text;
  for (const CardFile& f : files) {
    if (!dest.empty()) {
      if (!CopyOne(fs::path(card.Folder()) / f.path, to / f.path, cancel, &error))
        return ControlReply{1, text + "copy of " + f.path + " failed: " + error + "\n"};
    }
    (f.photo ? photos : clips)++;
    bytes += f.bytes;
    text += "  " + f.path + "  " + MiB(f.bytes) + "\n";
  }
  const std::string what = Count(clips, "clip", "clips") + " and " + Count(photos, "photo", "photos");
  // The totals are known only after the loop: a listing gets them put in front, a copy gets them
  // as its last line.
  if (dest.empty()) text = name + ": " + what + ", " + MiB(bytes) + "\n" + text;
  else text += "copied " + what + " (" + MiB(bytes) + ") of " + name + " to " + to.string() + "\n";
  return ControlReply{0, text};
}

std::string CardSummary(const std::string& root, int slot) {
  CardReadAccess card;
  std::string error;
  if (!card.Open(root, slot, &error)) return "card " + std::to_string(slot) + " cannot be read: " + error;
  std::vector<CardFile> files = CardMedia(card.Folder());
  size_t clips = 0, photos = 0;
  uint64_t bytes = 0;
  for (const CardFile& f : files) {
    (f.photo ? photos : clips)++;
    bytes += f.bytes;
  }
  std::string text = "card " + std::to_string(slot) + " (" + card.Store() + ") holds " +
                     Count(clips, "clip", "clips") + " and " + Count(photos, "photo", "photos") + ", " + MiB(bytes);
  // Newest gives null for a card without such files, and the phrase is then left out.
  if (const CardFile* f = Newest(files, false)) text += "; the newest clip: " + f->path + " (" + MiB(f->bytes) + ")";
  if (const CardFile* f = Newest(files, true)) text += "; the newest photo: " + f->path;
  return text;
}

std::vector<std::string> CardPlaces(const std::string& root) {
  const fs::path r = Abs(root);
  std::vector<std::string> lines;
  for (int slot = 1; slot <= 2; ++slot) {
    const std::string n = std::to_string(slot);
    const std::string store = CardStore(root, slot), loop = CardLoopDevice(root, slot);
    if (store.empty()) {
      lines.push_back("reader " + n + " is empty");
      continue;
    }
    const fs::path mnt = r / "mnt" / ("SdCard" + n);
    // An inserted card without a loop device is a folder card, which is linked rather than
    // mounted.
    lines.push_back("card " + n + ": " + (loop.empty() ? "the folder " + store : store + " (on " + loop + ")"));
    lines.push_back("  while dvr runs it is " + std::string(loop.empty() ? "linked" : "mounted") + " at " +
                    mnt.string() + " (the board's /mnt/SdCard" + n +
                    "): clips in video/YYYYMMDD/, photos in photo/YYYYMMDD/");
  }
  return lines;
}

}  // namespace sim
