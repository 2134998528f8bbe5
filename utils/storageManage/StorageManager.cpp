/*
 * Mounts the cards of two USB readers, chooses the one to record on, and keeps room on it by
 * deleting old clips or going over to the other card. One thread turns kernel hot-plug events into
 * mounts and removals; the other runs DiskInfoPass at intervals to measure the current card and
 * act on reported write failures. Mounting, removal, deletion and formatting hold m_opMutex from
 * start to end, so they take turns. m_cardMutex, m_openMutex and m_devMutex are held briefly for
 * single pieces of state, which lets the recorder's queries answer while a mount or a deletion is
 * running. Init comes first, and Stop ends both threads.
 */
#include "utils/storageManage/StorageManager.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "common/log.h"
#include "config/SystemConfig.h"
#include "media/clipCheck.h"
#include "media/clipIndex.h"
#include "platform/clock.h"
#include "platform/commands.h"
#include "platform/paths.h"

#include "utils/systemUtils/SystemUtils.h"

namespace fs = std::filesystem;

namespace {

// Board paths, indexed by card - 1. The code here puts them through plat::Path before its own file
// calls, but hands them unmapped to mount, umount and the measure seam.
const char* const kMountPoints[2] = {"/mnt/SdCard1", "/mnt/SdCard2"};
// The readers' USB ports: bus folder, port, interface, as path components.
const char* const kUsbBus[2] = {"usb1", "usb2"};
const char* const kUsbPort[2] = {"1-1", "2-1"};
const char* const kUsbInterface[2] = {"1-1:1.0", "2-1:1.0"};

void DefaultGpio4(bool high) { CSystemUtils::GetInstance()->SetGpio4(high); }

// Splits at slashes and drops empty parts: "/a//b/" gives "a" and "b". After the last part start
// becomes size + 1, which ends the loop even when the path ends in a slash.
std::vector<std::string> Components(const std::string& path) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    if (slash > start) out.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return out;
}

// The reader (1 or 2) whose exact port and interface the device path runs
// through; 0 for any other port or a hub behind it.
int ReaderOfDevpath(const std::string& devpath) {
  std::vector<std::string> c = Components(devpath);
  for (int card = 0; card < 2; ++card) {
    // The three names must follow each other directly. ".../usb1/1-1/1-1:1.0/host0" is card 1,
    // while a device behind a hub has something like "1-1.2" after "1-1" and matches nothing.
    // Writing i + 2 < size, not i < size - 2, keeps the unsigned count from wrapping on short
    // paths.
    for (size_t i = 0; i + 2 < c.size(); ++i)
      if (c[i] == kUsbBus[card] && c[i + 1] == kUsbPort[card] && c[i + 2] == kUsbInterface[card]) return card + 1;
  }
  return 0;
}

// The block devices the readers give on the board.
bool ValidBlockName(const std::string& name) {
  // Whole devices only: "sda" and "sdab" pass, "sda1" fails on its digit. Mount adds the partition
  // number itself.
  if (name.size() < 3 || name.compare(0, 2, "sd") != 0) return false;
  for (size_t i = 2; i < name.size(); ++i)
    if (name[i] < 'a' || name[i] > 'z') return false;
  return true;
}

int CardOfPath(const std::string& boardPath) {
  for (int card = 0; card < 2; ++card) {
    // The closing slash keeps "/mnt/SdCard10/x" from counting as card 1. The bare mount point
    // gives 0 too.
    std::string mp = std::string(kMountPoints[card]) + "/";
    if (boardPath.compare(0, mp.size(), mp) == 0) return card + 1;
  }
  return 0;
}

bool IsMediaName(const char* name) {
  // The last dot decides, so "a.mp4.tmp" is no media file, and a name that is nothing but an
  // extension is refused. Mixed case such as ".Mp4" does not match.
  const char* dot = std::strrchr(name, '.');
  if (!dot || dot == name) return false;
  static const char* const kExt[] = {".mp4", ".MP4", ".mov", ".MOV", ".mkv", ".MKV", ".avi", ".AVI"};
  for (const char* e : kExt)
    if (std::strcmp(dot, e) == 0) return true;
  return false;
}

// Narrower than IsMediaName: only these files are handed to mp4::IsEmptyClip, and so can be
// deleted as empty.
bool IsClipName(const char* name) {
  const char* dot = std::strrchr(name, '.');
  return dot && dot != name && (!std::strcmp(dot, ".mp4") || !std::strcmp(dot, ".MP4"));
}

// Board path of a path the recorder gives: mapped paths lose the board root.
std::string BoardForm(const std::string& path) {
  // Normalised so that one file has one spelling in m_openFiles; "/mnt/SdCard1//video/a.mp4" and
  // the same path with a single slash must give the same key.
  std::string p = fs::path(path).lexically_normal().string();
  std::string root = plat::BoardRoot();
  // With a board root of "/tmp/b", "/tmp/b/mnt/SdCard1/x" becomes "/mnt/SdCard1/x". Comparing with
  // the slash included leaves "/tmp/bc/x" as it is.
  if (!root.empty() && p.compare(0, root.size() + 1, root + "/") == 0) p = p.substr(root.size());
  return p;
}

// Relies on the order of MSG_TYPE: each message of card 2 must stand exactly five after the same
// message of card 1.
MSG_TYPE CardMsg(int card, MSG_TYPE forCard1) { return MSG_TYPE(int(forCard1) + (card == 2 ? 5 : 0)); }
}  // namespace

// The functions used on the board; the second StorageManager constructor accepts others in their
// place. exec, unlinkFile and overwriteSetting are called without a check and must be set, since
// an empty std::function throws when called.
StorageSeams::StorageSeams()
    : setGpio4(DefaultGpio4),
      openUevents(plat::OpenUeventSocket),
      measure(plat::MeasureFs),
      exec([](const std::vector<std::string>& argv) { return plat::Exec(argv); }),
      unlinkFile([](const std::string& p) { return ::unlink(p.c_str()); }),
      overwriteSetting([] { return CfgGet(CSystemConfig::GetInstance()->m_Data.m_Overwrite); }) {}

StorageManager::StorageManager() : StorageManager(StorageSeams()) {}

StorageManager::StorageManager(StorageSeams seams) : m_seams(std::move(seams)) {
  // Installs a handler that does nothing, so there is one in place before the first notification.
  SetHandler([](void*) {}, nullptr);
}

// The threads use the members, so they must have ended before any member is destroyed; destroying
// a std::thread that is still joinable would also terminate the program.
StorageManager::~StorageManager() { Stop(); }

// Any number other than 2 gives card 1's folder, never null, so callers have to rule out a bad
// card number beforehand.
const char* StorageManager::MountPoint(int card) { return card == 2 ? kMountPoints[1] : kMountPoints[0]; }

// ---------------------------------------------------------------- start

void StorageManager::Init() {
  // The exchange lets exactly one caller through, even when two come at once. Stop leaves the flag
  // set, so an object can be started only once.
  if (m_started.exchange(true)) {
    DVR_ERROR("StorageManager is already started");
    return;
  }
  plat::SleepMs(kStartWaitMs);
  {
    std::lock_guard<std::mutex> op(m_opMutex);
    // Both insertions are told not to send a refresh; one for the two cards follows after the
    // startup choice.
    HandleInsertLocked(1, false);
    HandleInsertLocked(2, false);
    StartupChoice();
  }
  NotifyLocked(MSG_DISK_REFRESH, nullptr);
  // Stop may have been called during the wait or the mounting, neither of which it cuts short;
  // then no thread is started.
  if (m_stop) return;
  m_uevents = OpenUeventSocket();
  // Without a socket no hot-plug event arrives; nothing is left to wait on.
  if (m_uevents) m_hotplugThread = std::thread(&StorageManager::hotplugThread, this);
  m_diskInfoThread = std::thread(&StorageManager::diskInfoThread, this);
}

std::unique_ptr<plat::UeventSocket> StorageManager::OpenUeventSocket() {
  return m_seams.openUevents ? m_seams.openUevents() : nullptr;
}

void StorageManager::Stop() {
  // The flag goes up before the wake-up: woken first, the hot-plug thread could find m_stop still
  // false and go back to waiting in Receive. The other thread notices the flag between the short
  // sleeps of WaitMs. Must not run on either of these threads, for instance from a notification
  // handler, because a thread cannot join itself.
  m_stop = true;
  if (m_uevents) m_uevents->Wake();
  if (m_hotplugThread.joinable()) m_hotplugThread.join();
  if (m_diskInfoThread.joinable()) m_diskInfoThread.join();
}

// True when the next pass is due, whether the time ran out or a write failure asked for it early;
// false when stopping.
bool StorageManager::WaitMs(int64_t ms) {
  int64_t deadline = plat::MonotonicNs() + ms * 1000000;
  while (!m_stop) {
    int64_t left = deadline - plat::MonotonicNs();
    if (left <= 0) return true;
    // A failed write is looked into at once: until then no clip starts.
    if (m_wakePass.exchange(false)) {
      // Only early passes are timed here. ReportWriteFailure measures from this moment whether
      // another early one is allowed.
      m_lastWokenPassNs = plat::MonotonicNs();
      return true;
    }
    // Sleeps in slices of at most 100 ms, so a stop or an early wake-up is seen soon: a wait of
    // 250 ms is slept as about 100, 100 and 50.
    plat::SleepNs(std::min<int64_t>(left, 100 * 1000000LL));
  }
  return false;
}

// With one usable card the insertion has already made it current. With two, card 1 came first and
// is current, and this moves the choice to the card that holds the newest clip.
void StorageManager::StartupChoice() {
  bool both;
  {
    std::lock_guard<std::mutex> lock(m_cardMutex);
    both = (m_DiskInfo[0].flags & DISK_FLAG_USABLE) && (m_DiskInfo[1].flags & DISK_FLAG_USABLE);
  }
  if (!both) return;
  // Called without m_cardMutex, which RebuildMediaList takes itself; a std::mutex cannot be locked
  // twice by one thread.
  RebuildMediaList();
  // No clips on either card: the choice stays as the insertions left it.
  if (m_MediaList.empty()) return;
  int card = CardOfPath(m_MediaList.front().path);
  std::lock_guard<std::mutex> lock(m_cardMutex);
  if (card) m_CurrentDisk = card;
}

// ---------------------------------------------------------------- getters

std::string StorageManager::GetCurrentDiskPath() {
  std::lock_guard<std::mutex> lock(m_cardMutex);
  // During a switch m_SwitchingTo names the new card while m_CurrentDisk still names the old one,
  // and new clips must go to the new one. If the target is no longer usable, the old choice counts
  // again. An empty string means no card.
  int cur = m_SwitchingTo;
  if ((cur != 1 && cur != 2) || !(m_DiskInfo[cur - 1].flags & DISK_FLAG_USABLE)) cur = m_CurrentDisk;
  return cur == 1 || cur == 2 ? MountPoint(cur) : "";
}

bool StorageManager::CurrentCardHasRoom() {
  std::lock_guard<std::mutex> lock(m_cardMutex);
  int cur = m_SwitchingTo;
  if ((cur != 1 && cur != 2) || !(m_DiskInfo[cur - 1].flags & DISK_FLAG_USABLE)) cur = m_CurrentDisk;
  if (cur != 1 && cur != 2) return false;
  const DiskInfo& di = m_DiskInfo[cur - 1];
  // A full card is refused until a pass finds room on it again and clears the flag.
  if (!(di.flags & DISK_FLAG_USABLE) || (di.flags & DISK_FLAG_FULL)) return false;
  if (m_writeFailed[cur - 1]) return false;  // until the pass has looked into it
  // A card short of space is still accepted when the other offers nothing better, since the pass
  // then makes room on this one. It is refused only when a switch to the other card is to be
  // expected.
  if (di.free >= kLowSpaceMb) return true;
  // 2 - cur is the index of the other card: card 1 gives index 1, card 2 gives index 0.
  const DiskInfo& other = m_DiskInfo[2 - cur];
  return !((other.flags & DISK_FLAG_USABLE) && !(other.flags & DISK_FLAG_FULL) && other.free > kLowSpaceMb);
}

DiskInfo StorageManager::GetCurrentDiskInfo() {
  std::lock_guard<std::mutex> lock(m_cardMutex);
  int cur = m_CurrentDisk;
  // The -1 in the first field tells "no such card" from the zeros that a removal leaves behind.
  if (cur != 1 && cur != 2) return DiskInfo{-1, 0, 0};
  return m_DiskInfo[cur - 1];
}

DiskInfo StorageManager::GetDiskInfo(int card) {
  if (card != 1 && card != 2) return DiskInfo{-1, 0, 0};
  std::lock_guard<std::mutex> lock(m_cardMutex);
  return m_DiskInfo[card - 1];
}

// The name found by the last RefreshDeviceNames, or empty when the reader had no device then. It
// does not look again itself.
std::string StorageManager::DevicePath(int card) {
  if (card != 1 && card != 2) return "";
  std::lock_guard<std::mutex> lock(m_devMutex);
  return m_DevPath[card - 1];
}

// ---------------------------------------------------------------- recorder's part

void StorageManager::RegisterOpenFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(m_openMutex);
  // Stored in board form, so a clip opened under its mapped path and closed under its board path
  // is still the same entry.
  m_openFiles.insert(BoardForm(path));
}

void StorageManager::UnregisterOpenFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(m_openMutex);
  m_openFiles.erase(BoardForm(path));
}

void StorageManager::SetRecordStopHandler(std::function<void(int card)> handler) {
  std::lock_guard<std::mutex> lock(m_openMutex);
  // HandleRemoveLocked copies the handler before calling it, so a removal already under way may
  // still call the old one after this returns.
  m_stopHandler = std::move(handler);
}

void StorageManager::SetRecordRotateHandler(std::function<bool(int card)> handler) {
  std::lock_guard<std::mutex> lock(m_openMutex);
  m_rotateHandler = std::move(handler);
}

void StorageManager::ReportWriteFailure(const std::string& path) {
  const int card = CardOfPath(BoardForm(path));
  if (!card) return;
  // Takes effect before any pass runs: CurrentCardHasRoom refuses the card from now on, until
  // HandleWriteReportsLocked clears the flag.
  m_writeFailed[card - 1] = true;
  // One early pass per pass interval: a card that keeps failing for lack of
  // room is not looked at on every retry.
  if (plat::MonotonicNs() - m_lastWokenPassNs.load() >= int64_t(kPassIntervalMs) * 1000000) m_wakePass = true;
}

// RetryUnwritableLocked takes an open clip on a card under trial as the sign that it can be
// written again.
bool StorageManager::HasOpenFileOn(int card) {
  const std::string prefix = std::string(MountPoint(card)) + "/";
  std::lock_guard<std::mutex> lock(m_openMutex);
  for (const std::string& path : m_openFiles)
    if (path.compare(0, prefix.size(), prefix) == 0) return true;
  return false;
}

bool StorageManager::RotateClips(int card) {
  std::function<bool(int)> rotate;
  {
    std::lock_guard<std::mutex> lock(m_openMutex);
    // Copied so that it runs without m_openMutex: closing a clip leads back to UnregisterOpenFile,
    // which takes that mutex and would deadlock. The pass still holds m_opMutex during the call,
    // so the handler must not wait for MediaList, FreeSpace or FormatDisk.
    rotate = m_rotateHandler;
  }
  return rotate && rotate(card);
}

// Expects a board path and does not convert it, unlike the two register calls. Callers here build
// theirs from MountPoint, which already has that form.
bool StorageManager::IsOpenFile(const std::string& boardPath) {
  std::lock_guard<std::mutex> lock(m_openMutex);
  return m_openFiles.count(boardPath) != 0;
}

// ---------------------------------------------------------------- devices and mounting

void StorageManager::RefreshDeviceNames() {
  std::string found[2];
  std::string sysBlock = plat::Path("/sys/block");
  std::vector<std::string> names;
  if (DIR* d = ::opendir(sysBlock.c_str())) {
    while (dirent* e = ::readdir(d))
      if (ValidBlockName(e->d_name)) names.push_back(e->d_name);
    ::closedir(d);
  }
  // Directory order is not fixed. Sorted, a reader that shows both sdb and sdc gets sdb every
  // time.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    char link[PATH_MAX];
    // One byte is kept back because readlink does not end the text with a zero.
    ssize_t n = ::readlink((sysBlock + "/" + name).c_str(), link, sizeof link - 1);
    if (n <= 0) continue;
    link[n] = '\0';
    int card = ReaderOfDevpath(link);
    if (card && found[card - 1].empty()) found[card - 1] = "/dev/" + name;
  }
  std::lock_guard<std::mutex> lock(m_devMutex);
  // Written even when nothing was found: the empty name is how a device that has gone is noticed.
  m_DevPath[0] = found[0];
  m_DevPath[1] = found[1];
}

bool StorageManager::Mount(int card, const std::string& dev) {
  std::string mp = MountPoint(card);
  std::error_code ec;
  // A failure is only logged; the mount below then fails as well if the folder is really missing.
  fs::create_directories(plat::Path(mp), ec);
  if (ec) DVR_ERROR("mkdir %s failed!", mp.c_str());
  // The first partition, twice, then the whole device.
  const std::vector<std::string> partition = {"mount", "-t", "exfat", dev + "1", mp};
  // For "/dev/sda" this tries "/dev/sda1". The result of each umount before a retry is ignored,
  // since it fails whenever nothing was mounted. With two pauses this can take a while, and the
  // caller holds m_opMutex throughout.
  if (m_seams.exec(partition) == 0) return true;
  m_seams.exec({"umount", mp});
  plat::SleepMs(kRemountPauseMs);
  if (m_seams.exec(partition) == 0) return true;
  m_seams.exec({"umount", mp});
  plat::SleepMs(kRemountPauseMs);
  // For a card whose file system lies directly on the device, with no partition table.
  return m_seams.exec({"mount", "-t", "exfat", dev, mp}) == 0;
}

void StorageManager::Unmount(int card) {
  std::string mp = MountPoint(card);
  // A busy file system is detached at once and let go when its last user
  // closes, rather than left mounted on a device that is gone.
  if (m_seams.exec({"umount", mp}) != 0) m_seams.exec({"umount", "-l", mp});
}

bool StorageManager::GetDiskSize(int card, int* totalMb, int* freeMb, bool* exfat) {
  *totalMb = *freeMb = 0;
  *exfat = false;
  if (card != 1 && card != 2) return false;
  plat::FsUsage u;
  // A failed measurement leaves both sizes 0 and exfat false, as set above.
  if (!m_seams.measure || !m_seams.measure(MountPoint(card), &u)) return false;
  // Bytes are rounded to the nearest KB, then cut down to whole MB: 1000 blocks of 4096 bytes are
  // 4000 KB and give 3.
  uint64_t total = ((u.blocks * u.blockSize + 512) / 1024) / 1024;
  uint64_t free = ((u.freeBlocks * u.blockSize + 512) / 1024) / 1024;
  *totalMb = int(std::min<uint64_t>(total, INT_MAX));
  *freeMb = int(std::min<uint64_t>(free, INT_MAX));
  *exfat = u.exfat;
  return true;
}

bool StorageManager::CreateMediaFolders(int card) {
  for (const char* sub : {"/video", "/photo"}) {
    std::string dir = std::string(MountPoint(card)) + sub;
    std::string real = plat::Path(dir);
    struct stat st;
    // Anything of that name will do here, even a plain file; WriteProblem, called afterwards,
    // insists on a folder.
    if (::stat(real.c_str(), &st) == 0) continue;
    if (::mkdir(real.c_str(), 0777) != 0) {
      DVR_ERROR("mkdir %s failed!", dir.c_str());
      return false;
    }
  }
  return true;
}

// Returns the reason the card cannot be written, or an empty string. It writes nothing to find
// out, so a card can pass here and still fail a real write. A failed measurement alone is not
// counted as a problem.
std::string StorageManager::WriteProblem(int card) {
  plat::FsUsage u;
  if (m_seams.measure && m_seams.measure(MountPoint(card), &u) && u.readOnly) return "it is read-only";
  for (const char* sub : {"/video", "/photo"}) {
    const std::string dir = std::string(MountPoint(card)) + sub;
    const std::string real = plat::Path(dir);
    struct stat st;
    if (::stat(real.c_str(), &st) != 0) return dir + ": " + std::strerror(errno);
    if (!S_ISDIR(st.st_mode)) return dir + " is not a folder";
    if (::access(real.c_str(), W_OK | X_OK) != 0) return dir + ": " + std::strerror(errno);
  }
  return "";
}

// A clip cut within its first second (the power or the card gone) holds no
// picture, yet the playback list would offer it.
void StorageManager::RemoveEmptyClips(int card) {
  // Two forms of one folder: the board path is what m_openFiles and the log use, the mapped path
  // is what the file calls need.
  const std::string board = std::string(MountPoint(card)) + "/video";
  const std::string real = plat::Path(board);
  DIR* d = ::opendir(real.c_str());
  if (!d) return;
  std::vector<std::string> days;
  while (dirent* e = ::readdir(d)) {
    if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
    struct stat st;
    // Links are not followed, so a link to a folder elsewhere is never searched for clips to
    // delete.
    if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
      days.push_back(e->d_name);
  }
  ::closedir(d);
  for (const std::string& day : days) {
    DIR* dd = ::opendir((real + "/" + day).c_str());
    if (!dd) continue;
    std::vector<std::string> empty;
    while (dirent* e = ::readdir(dd)) {
      if (!IsClipName(e->d_name)) continue;
      // Only small files can be empty: a card of long clips costs a stat each.
      struct stat st;
      if (::fstatat(::dirfd(dd), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
          int64_t(st.st_size) > mp4::kMaxEmptyClipBytes)
        continue;
      const std::string path = board + "/" + day + "/" + e->d_name;
      // The open-file check is needed because a clip that has only just been started is small and
      // may look empty too.
      if (!IsOpenFile(path) && mp4::IsEmptyClip(plat::Path(path))) empty.push_back(path);
    }
    ::closedir(dd);
    // Deleted only after the listing is closed, so that the folder does not change while readdir
    // walks it.
    for (const std::string& path : empty) {
      if (m_seams.unlinkFile(plat::Path(path)) != 0) {
        DVR_ERROR("delete empty clip %s failed: %s", path.c_str(), std::strerror(errno));
        continue;
      }
      DVR_INFO("delete empty clip %s", path.c_str());
      plat::System("sync");
    }
  }
}

void StorageManager::RemoveEmptyDayFolders(int card) {
  for (const char* sub : {"/video", "/photo"}) {
    std::string real = plat::Path(std::string(MountPoint(card)) + sub);
    DIR* d = ::opendir(real.c_str());
    if (!d) continue;
    std::vector<std::string> empty;
    while (dirent* e = ::readdir(d)) {
      if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
      std::string full = real + "/" + e->d_name;
      struct stat st;
      if (::stat(full.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
      bool isEmpty = true;
      // A folder that cannot be opened counts as empty here, but rmdir below refuses one that
      // still holds something, so no file is lost by it.
      if (DIR* day = ::opendir(full.c_str())) {
        while (dirent* f = ::readdir(day)) {
          if (std::strcmp(f->d_name, ".") && std::strcmp(f->d_name, "..")) {
            isEmpty = false;
            break;
          }
        }
        ::closedir(day);
      }
      if (isEmpty) empty.push_back(full);
    }
    ::closedir(d);
    for (const std::string& dir : empty) {
      if (::rmdir(dir.c_str()) == 0) plat::System("sync");
    }
  }
}

void StorageManager::NotifyLocked(MSG_TYPE msg, const DiskInfo* info) {
  // Keeps the two threads from notifying at the same time. Callers release m_cardMutex first, so a
  // handler can use the card getters without a deadlock.
  std::lock_guard<std::mutex> lock(m_notifyMutex);
  // The handler gets a pointer to this local copy, which ends with the call; whatever it wants to
  // keep it must copy.
  DiskInfo copy = info ? *info : DiskInfo{0, 0, 0};
  Notify(msg, info ? &copy : nullptr);
}

// The caller holds m_cardMutex. A card that becomes ready is taken only when there is no current
// one, so inserting a second card never moves a recording. Removing the current card passes the
// choice to the other if that is usable, else to 0.
void StorageManager::UpdateCurrentDisk(int event) {
  bool usable1 = m_DiskInfo[0].flags & DISK_FLAG_USABLE, usable2 = m_DiskInfo[1].flags & DISK_FLAG_USABLE;
  int cur = m_CurrentDisk;
  switch (event) {
    case MSG_DISK1_REMOVED:
      if (cur == 1) cur = usable2 ? 2 : 0;
      break;
    case MSG_DISK1_READY:
      if (cur == 0) cur = 1;
      break;
    case MSG_DISK2_REMOVED:
      if (cur == 2) cur = usable1 ? 1 : 0;
      break;
    case MSG_DISK2_READY:
      if (cur == 0) cur = 2;
      break;
    default:
      break;
  }
  m_CurrentDisk = cur;
}

void StorageManager::UpdateGpio() {
  bool usable;
  {
    std::lock_guard<std::mutex> lock(m_cardMutex);
    int cur = m_CurrentDisk;
    usable = (cur == 1 || cur == 2) && (m_DiskInfo[cur - 1].flags & DISK_FLAG_USABLE) && !m_trial[cur - 1];
  }
  // The level is inverted: low while the current card is usable, high with no such card and also
  // during a trial, which has yet to prove the card.
  if (m_seams.setGpio4) m_seams.setGpio4(!usable);
}

// ---------------------------------------------------------------- insert and removal

// Kinds: 0 card 1 inserted, 1 card 1 removed, 2 card 2 inserted, 3 card 2
// removed. The refresh notification is sent by an insertion only.
void StorageManager::HandleDiskEvent(int kind, bool notifyRefresh) {
  if (kind < 0 || kind > 3) return;
  // Kind 3 gives 3 / 2 + 1 = card 2, and odd kinds are removals.
  int card = kind / 2 + 1;
  // Raised before waiting for the mutex: a pass busy deleting files checks it and gives the mutex
  // up early. It is lowered as soon as the mutex is held. Rescan, HandleUevent and FormatDisk do
  // the same.
  m_abortPass = true;
  std::lock_guard<std::mutex> op(m_opMutex);
  m_abortPass = false;
  if (kind % 2 == 0) HandleInsertLocked(card, notifyRefresh);
  else HandleRemoveLocked(card);
}

void StorageManager::HandleInsertLocked(int card, bool notifyRefresh) {
  if (card != 1 && card != 2) return;
  RefreshDeviceNames();
  {
    // Mounted already: the later events of one insertion change nothing,
    // for a card that cannot be written as for a usable one.
    std::lock_guard<std::mutex> lock(m_cardMutex);
    if ((m_DiskInfo[card - 1].flags & DISK_FLAG_USABLE) || m_unwritable[card - 1]) return;
  }
  if (card == 1) {
    std::printf("disk 1 = %d  disk2 = %d\r\n", int(HasDevice(1)), int(HasDevice(2)));
    std::fflush(stdout);
  }
  std::string dev = DevicePath(card);
  // An event that comes before the block device exists finds no name and leaves the card's state
  // alone; a later event of the same insertion tries again.
  if (!dev.empty()) {
    NotifyLocked(CardMsg(card, MSG_DISK1_MOUNTING), nullptr);
    bool mounted = Mount(card, dev);
    int total = 0, free = 0;
    bool exfat = false;
    bool measured = GetDiskSize(card, &total, &free, &exfat);
    // Whether the mount command succeeded is not asked. After a failed mount the measurement may
    // describe the file system beneath the empty folder, and the exFAT check is what rules that
    // out; a card that was already mounted still counts.
    bool usable = measured && exfat;
    // A card that takes no folder or clip is not used (and not changed).
    std::string problem;
    if (usable) {
      plat::FsUsage u;
      if (m_seams.measure(MountPoint(card), &u) && u.readOnly) problem = "it is read-only";
      else if (!CreateMediaFolders(card)) problem = "its media folders cannot be made";
      else problem = WriteProblem(card);
      if (!problem.empty()) DVR_ERROR("card %d cannot be written (%s): it is not used", card, problem.c_str());
    }
    {
      std::lock_guard<std::mutex> lock(m_cardMutex);
      DiskInfo& di = m_DiskInfo[card - 1];
      if (!mounted) di.flags = 0;
      // Makes flags non-zero even for a card that failed to mount, so that its removal, which is
      // looked for by flags != 0, is still handled.
      di.flags |= DISK_FLAG_ATTEMPTED;
      // Set only for a card that mounted as exFAT but takes no files. Other failures leave it
      // false, so the next event tries to mount again and RetryUnwritableLocked leaves them alone.
      m_unwritable[card - 1] = usable && !problem.empty();
      m_trial[card - 1] = false;
      m_writeFailed[card - 1] = false;
      if (usable && problem.empty()) {
        di.flags |= DISK_FLAG_USABLE;
        di.total = total;
        di.free = free;
      } else {
        di.flags &= ~DISK_FLAG_USABLE;
        di.total = di.free = 0;
      }
    }
    // Starts the wait before RetryUnwritableLocked may try the card; it is read only while the
    // card is marked unwritable.
    m_unwritableSinceNs[card - 1] = plat::MonotonicNs();
    if (usable && problem.empty()) {
      RemoveEmptyClips(card);  // first: a day of empty clips only is an empty day
      // Clips a power cut left without their index, before a recording may start here.
      const std::string video = std::string(MountPoint(card)) + "/video";
      mp4::CompleteCutClips(plat::Path(video), [&](const std::string& rel) { return IsOpenFile(video + "/" + rel); });
      RemoveEmptyDayFolders(card);
      DiskInfo snap;
      {
        std::lock_guard<std::mutex> lock(m_cardMutex);
        // The card can become current only here, after the clean-up above, so the recorder is not
        // sent to it before its clips are in order.
        UpdateCurrentDisk(CardMsg(card, MSG_DISK1_READY));
        snap = m_DiskInfo[card - 1];
      }
      NotifyLocked(CardMsg(card, MSG_DISK1_READY), &snap);
      if (notifyRefresh) NotifyLocked(MSG_DISK_REFRESH, nullptr);
    } else {
      NotifyLocked(CardMsg(card, MSG_DISK1_MOUNT_FAILED), nullptr);
    }
  }
  UpdateGpio();
}

// Also used on a card that is still in its reader: FormatDisk calls it to end recording and
// unmount. The caller holds m_opMutex.
void StorageManager::HandleRemoveLocked(int card) {
  if (card != 1 && card != 2) return;
  RefreshDeviceNames();
  // No new clip may start on the card from here on: a resumed start asks
  // whether the card is usable.
  {
    std::lock_guard<std::mutex> lock(m_cardMutex);
    m_DiskInfo[card - 1].flags &= ~DISK_FLAG_USABLE;
  }
  // Recording on the card ends before its file system goes.
  std::function<void(int)> stop;
  {
    std::lock_guard<std::mutex> lock(m_openMutex);
    // Called from a copy, without m_openMutex, because stopping closes clips and each of them
    // comes back through UnregisterOpenFile.
    stop = m_stopHandler;
  }
  if (stop) stop(card);
  if (card == 1) plat::System("sync");
  Unmount(card);
  {
    std::lock_guard<std::mutex> lock(m_cardMutex);
    m_DiskInfo[card - 1] = DiskInfo{0, 0, 0};
    m_unwritable[card - 1] = m_trial[card - 1] = false;
    m_writeFailed[card - 1] = false;
  }
  // Sent before the current card is chosen anew, so a handler that asks for the current card may
  // still be given the one that went.
  NotifyLocked(CardMsg(card, MSG_DISK1_REMOVED), nullptr);
  {
    std::lock_guard<std::mutex> lock(m_cardMutex);
    UpdateCurrentDisk(CardMsg(card, MSG_DISK1_REMOVED));
  }
  UpdateGpio();
}

void StorageManager::Rescan() {
  m_abortPass = true;
  std::lock_guard<std::mutex> op(m_opMutex);
  m_abortPass = false;
  RefreshDeviceNames();
  // What the lost events said is unknown, so the devices present are compared with the recorded
  // state: a device without a usable card is inserted, a state without a device is removed.
  // Non-zero flags include cards that never mounted.
  for (int card = 1; card <= 2; ++card) {
    int flags = GetDiskInfo(card).flags;
    if (HasDevice(card) && !(flags & DISK_FLAG_USABLE)) HandleInsertLocked(card, true);
    else if (!HasDevice(card) && flags != 0) HandleRemoveLocked(card);
  }
}

void StorageManager::HandleUevent(const std::string& message) {
  // Only the header ("ACTION@DEVPATH", the first field) is looked at.
  std::string header(message.c_str(), ::strnlen(message.data(), message.size()));
  // Other actions, such as "change@" or "bind@", are ignored.
  bool add = header.compare(0, 4, "add@") == 0;
  bool remove = header.compare(0, 7, "remove@") == 0;
  if (!add && !remove) return;
  int card = ReaderOfDevpath(header.substr(header.find('@') + 1));
  if (!card) return;
  if (add) {
    DVR_INFO("detect sd %d card inster!", card);
    HandleDiskEvent(card == 1 ? 0 : 2, true);
    return;
  }
  // Not passed to HandleDiskEvent, which would remove the card unconditionally: whether the device
  // is really gone has to be checked while m_opMutex is held.
  m_abortPass = true;
  std::lock_guard<std::mutex> op(m_opMutex);
  m_abortPass = false;
  RefreshDeviceNames();
  // The first event after the device went does the removal; the reader's
  // later events find nothing left to undo.
  if (!HasDevice(card) && GetDiskInfo(card).flags != 0) HandleRemoveLocked(card);
}

void StorageManager::hotplugThread() {
  DVR_INFO("hotplug thread is created!");
  std::string msg;
  while (!m_stop) {
    switch (m_uevents->Receive(&msg)) {
      case plat::UeventSocket::kMessage:
        HandleUevent(msg);
        break;
      case plat::UeventSocket::kLost:
        DVR_ERROR("hot-plug events were lost: both card readers are scanned again");
        Rescan();
        break;
      // Nothing to do but go round: the loop condition sees m_stop.
      case plat::UeventSocket::kWoken:
        break;
      case plat::UeventSocket::kFailed:
        // Receive now waits for the wake-up only.
        break;
    }
  }
}

// ---------------------------------------------------------------- free space

void StorageManager::RebuildMediaList() {
  std::vector<MediaEntry> list;
  // Copied out so that m_cardMutex is not held while the folders are read, which can be slow on a
  // full card.
  int usable[2];
  {
    std::lock_guard<std::mutex> lock(m_cardMutex);
    usable[0] = m_DiskInfo[0].flags & DISK_FLAG_USABLE;
    usable[1] = m_DiskInfo[1].flags & DISK_FLAG_USABLE;
  }
  for (int card = 1; card <= 2; ++card) {
    if (!usable[card - 1]) continue;
    std::string board = std::string(MountPoint(card)) + "/video";
    std::string real = plat::Path(board);
    // video/DAY/FILE, one stat per entry, links not followed.
    std::vector<std::pair<std::string, std::string>> dirs = {{real, board}};
    // The list grows while it is walked: entry 0 is the video folder and appends its subfolders,
    // which append nothing, so the search ends one level down. It goes by index because push_back
    // may move the elements.
    for (size_t i = 0; i < dirs.size(); ++i) {
      DIR* d = ::opendir(dirs[i].first.c_str());
      if (!d) continue;
      int fd = ::dirfd(d);
      bool top = i == 0;
      while (dirent* e = ::readdir(d)) {
        if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
        bool media = IsMediaName(e->d_name);
        // Saves the stat for entries of a day folder that are of no interest. DT_UNKNOWN must
        // pass, since some file systems give no type.
        if (!media && !top && e->d_type != DT_DIR && e->d_type != DT_UNKNOWN) continue;
        struct stat st;
        bool ok = ::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0;
        if (ok && S_ISDIR(st.st_mode)) {
          if (top) dirs.push_back({dirs[i].first + "/" + e->d_name, dirs[i].second + "/" + e->d_name});
          continue;
        }
        // A media file whose stat failed is kept with kNoMtime; one that turns out to be a link or
        // a device is left out.
        if (!media || (ok && !S_ISREG(st.st_mode))) continue;
        int64_t mtime = ok ? int64_t(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec : kNoMtime;
        list.push_back({mtime, dirs[i].second + "/" + e->d_name});
      }
      ::closedir(d);
    }
  }
  std::sort(list.begin(), list.end(), CompareMtime);
  // m_MediaList is guarded by m_opMutex, which the callers hold.
  m_MediaList.swap(list);
}

// Each time was read once, before the sort, so the order is a strict weak
// one; a file whose time could not be read goes last.
bool StorageManager::CompareMtime(const MediaEntry& a, const MediaEntry& b) {
  if (a.mtimeNs == kNoMtime || b.mtimeNs == kNoMtime) DVR_ERROR("StringCmp1");
  if (a.mtimeNs != b.mtimeNs) return a.mtimeNs > b.mtimeNs;
  // Equal times are ordered by path, the greater first, so "b.mp4" counts as newer than "a.mp4"
  // and the order is the same at each rebuild.
  return a.path > b.path;
}

std::vector<std::string> StorageManager::MediaList() {
  // Waits for a running mount, format or pass. The list is the one last built; it is not read
  // again from the cards.
  std::lock_guard<std::mutex> op(m_opMutex);
  std::vector<std::string> out;
  out.reserve(m_MediaList.size());
  for (const MediaEntry& e : m_MediaList) out.push_back(e.path);
  return out;
}

std::string StorageManager::DeleteOldestFiles() {
  std::string last;
  uint64_t sum = 0;
  // From the oldest towards the newest, which is never deleted.
  for (size_t i = m_MediaList.size(); i-- > 1;) {
    if (m_abortPass) break;
    const std::string path = m_MediaList[i].path;
    if (IsOpenFile(path)) continue;
    std::string real = plat::Path(path);
    struct stat st;
    if (::lstat(real.c_str(), &st) != 0) continue;
    DVR_INFO("delete file is %s", path.c_str());
    if (m_seams.unlinkFile(real) != 0) continue;
    last = path;
    sum += uint64_t(st.st_size);
    // Going downwards, an erased entry shifts only those already visited, so the indexes still to
    // come stay right.
    m_MediaList.erase(m_MediaList.begin() + std::ptrdiff_t(i));
    // Ends the batch so that the caller can measure the card and stop once there is room, rather
    // than delete more than needed.
    if (sum > kBatchBytes) break;
  }
  // The last file deleted, which tells the caller which card to measure, or empty if nothing was
  // deleted. The list covers both cards, so it need not be the current one.
  return last;
}

int StorageManager::FreeSpace() {
  std::lock_guard<std::mutex> op(m_opMutex);
  return FreeSpaceLocked(m_CurrentDisk);
}

// Returns the other card's number to ask for a switch, the current card's when room was made on
// it, FREE_FULL when nothing may be deleted, and FREE_NOTHING otherwise. Card numbers double as
// FREE_CARD1 and FREE_CARD2. The caller holds m_opMutex.
int StorageManager::FreeSpaceLocked(int current) {
  if (current != 1 && current != 2) return FREE_NOTHING;
  RebuildMediaList();
  int other = 3 - current;
  int total = 0, free = 0;
  bool exfat = false;
  // A usable card with room is preferred to deleting anything.
  if ((GetDiskInfo(other).flags & DISK_FLAG_USABLE) && GetDiskSize(other, &total, &free, &exfat)) {
    std::printf("availableSize ===%d\r\n", free);
    std::fflush(stdout);
    if (free > kLowSpaceMb) return other;
  }
  if (m_seams.overwriteSetting() == 1) return FREE_FULL;
  while (!m_abortPass) {
    std::string last = DeleteOldestFiles();
    if (m_abortPass) return FREE_NOTHING;
    // Nothing deletable (only the open clips, say): the card is not full,
    // since overwriting is on. Clips longer than the room would grow until
    // the card is full, and then be all there is to delete: they are closed
    // now and new ones started, and the next pass deletes them.
    if (last.empty()) {
      if (RotateClips(current))
        DVR_INFO("card %d is short of space and holds no closed clip: the open clips were closed", current);
      return FREE_NOTHING;
    }
    int card = CardOfPath(last);
    if (!card) return FREE_NOTHING;
    if (!GetDiskSize(card, &total, &free, &exfat)) return FREE_NOTHING;
    // Measures the card last deleted from. With card 1 current and the oldest clips on card 2,
    // room may be made on card 2 and 2 returned, which the pass treats as a switch. One remaining
    // entry also ends the loop, as the newest is never deleted.
    if (free > kLowSpaceMb || m_MediaList.size() <= 1) return card;
  }
  return FREE_NOTHING;
}

// A failed write on a card with room means the card cannot be written; on a
// card short of space the free-space pass below deals with it.
void StorageManager::HandleWriteReportsLocked() {
  for (int card = 1; card <= 2; ++card) {
    // Read and cleared in one step, so a failure reported meanwhile is kept for the next pass.
    // Clearing it also lets CurrentCardHasRoom accept the card again, unless it is marked
    // unwritable below.
    if (!m_writeFailed[card - 1].exchange(false)) continue;
    if (!(GetDiskInfo(card).flags & DISK_FLAG_USABLE)) continue;
    int total = 0, free = 0;
    bool exfat = false;
    if (!GetDiskSize(card, &total, &free, &exfat) || free < kLowSpaceMb) continue;
    std::string why = WriteProblem(card);
    MarkUnwritableLocked(card, why.empty() ? "a clip could not be written" : why);
  }
}

// As at a removal, but the card stays mounted: the recording goes over to
// the other card when that is usable, and nothing more starts on this one.
void StorageManager::MarkUnwritableLocked(int card, const std::string& why) {
  DVR_ERROR("card %d cannot be written (%s): it is not used", card, why.c_str());
  int other = 3 - card;
  bool wasCurrent, otherUsable;
  {
    std::lock_guard<std::mutex> lock(m_cardMutex);
    DiskInfo& di = m_DiskInfo[card - 1];
    di.flags &= ~(DISK_FLAG_USABLE | DISK_FLAG_FULL);
    di.total = di.free = 0;
    m_unwritable[card - 1] = true;
    m_trial[card - 1] = false;
    wasCurrent = m_CurrentDisk == card;
    // A card under trial is no target for a switch, since it has not been shown to take a clip
    // yet.
    otherUsable = (m_DiskInfo[other - 1].flags & DISK_FLAG_USABLE) && !m_trial[other - 1];
    // With nowhere to go the recorder must see at once that there is no card, and
    // RetryUnwritableLocked works only while this is 0.
    if (wasCurrent && !otherUsable) m_CurrentDisk = 0;
  }
  m_unwritableSinceNs[card - 1] = plat::MonotonicNs();
  if (wasCurrent && otherUsable) {
    // The switch first: a clip still running on this card goes over with it.
    m_SwitchingTo = other;
    NotifyLocked(MSG_DISK_SWITCHED, nullptr);
    NotifyLocked(CardMsg(card, MSG_DISK1_MOUNT_FAILED), nullptr);
    // Gives the recorder time to move; meanwhile the getters already answer with the new card
    // through m_SwitchingTo.
    plat::SleepMs(kSwitchPauseMs);
    std::lock_guard<std::mutex> lock(m_cardMutex);
    m_CurrentDisk = (m_DiskInfo[other - 1].flags & DISK_FLAG_USABLE) ? other : 0;
    m_SwitchingTo = 0;
  } else {
    NotifyLocked(CardMsg(card, MSG_DISK1_MOUNT_FAILED), nullptr);
  }
  UpdateGpio();
}

// While no card is current, a card that could not be written is tried
// again once a pass interval has gone by, if it looks writable: it becomes
// current for the recorder, and ready once a clip is being written on it.
void StorageManager::RetryUnwritableLocked() {
  const int64_t now = plat::MonotonicNs();
  for (int card = 1; card <= 2; ++card) {
    bool trial, unwritable;
    {
      std::lock_guard<std::mutex> lock(m_cardMutex);
      trial = m_trial[card - 1];
      unwritable = m_unwritable[card - 1];
    }
    // The trial succeeded: the recorder has opened a clip on the card. Only now is the card
    // announced as ready and the GPIO set for it.
    if (trial && HasOpenFileOn(card)) {
      DiskInfo snap;
      {
        std::lock_guard<std::mutex> lock(m_cardMutex);
        m_trial[card - 1] = false;
        snap = m_DiskInfo[card - 1];
      }
      DVR_INFO("card %d can be written again", card);
      NotifyLocked(CardMsg(card, MSG_DISK1_READY), &snap);
      UpdateGpio();
      continue;
    }
    // A failed trial goes through MarkUnwritableLocked, which restarts the time, so attempts on
    // one card lie at least a pass interval apart.
    if (!unwritable || m_CurrentDisk != 0 || now - m_unwritableSinceNs[card - 1] < int64_t(kPassIntervalMs) * 1000000)
      continue;
    int total = 0, free = 0;
    bool exfat = false;
    if (!GetDiskSize(card, &total, &free, &exfat) || !exfat || !WriteProblem(card).empty()) continue;
    DVR_INFO("card %d is tried again", card);
    std::lock_guard<std::mutex> lock(m_cardMutex);
    DiskInfo& di = m_DiskInfo[card - 1];
    di.flags |= DISK_FLAG_USABLE;
    di.total = total;
    di.free = free;
    m_unwritable[card - 1] = false;
    m_trial[card - 1] = true;
    // As no card is current, this one becomes it, and the loop then skips the other card. No ready
    // message is sent and the GPIO is left as it is until the trial succeeds.
    UpdateCurrentDisk(CardMsg(card, MSG_DISK1_READY));
  }
}

void StorageManager::DiskInfoPass() {
  std::lock_guard<std::mutex> op(m_opMutex);
  // Before the current card is read below, because both steps may change it.
  HandleWriteReportsLocked();
  RetryUnwritableLocked();
  int cur = m_CurrentDisk;
  if (cur != 1 && cur != 2) return;
  if (!(GetDiskInfo(cur).flags & DISK_FLAG_USABLE)) return;
  int total = 0, free = 0;
  bool exfat = false;
  // A failed measurement keeps the previous figures and ends the pass.
  if (!GetDiskSize(cur, &total, &free, &exfat)) return;
  {
    std::lock_guard<std::mutex> lock(m_cardMutex);
    m_DiskInfo[cur - 1].total = total;
    m_DiskInfo[cur - 1].free = free;
  }
  if (free >= kLowSpaceMb) {
    DiskInfo snap;
    bool trial;
    {
      std::lock_guard<std::mutex> lock(m_cardMutex);
      DiskInfo& di = m_DiskInfo[cur - 1];
      // Room has come back, by deletion for instance, so new clips are allowed again.
      if (di.flags & DISK_FLAG_USABLE) di.flags &= ~DISK_FLAG_FULL;
      snap = di;
      trial = m_trial[cur - 1];
    }
    // Sent at each pass with room, so it also carries the fresh figures; a card under trial is not
    // announced.
    if (!trial) NotifyLocked(CardMsg(cur, MSG_DISK1_READY), &snap);
    return;
  }
  int result = FreeSpaceLocked(cur);
  // When the result is the current card, room was made on it and no switch is needed; its figures
  // are updated at the next pass.
  if ((result == FREE_CARD1 || result == FREE_CARD2) && result != cur) {
    // Clips started from the notification on (the live view restarts at
    // once) go onto the new card, not the one being left.
    m_SwitchingTo = result;
    NotifyLocked(MSG_DISK_SWITCHED, nullptr);
    plat::SleepMs(kSwitchPauseMs);
    std::lock_guard<std::mutex> lock(m_cardMutex);
    // The other card may have gone during the pause.
    if (m_DiskInfo[result - 1].flags & DISK_FLAG_USABLE) m_CurrentDisk = result;
    m_SwitchingTo = 0;
  } else if (result == FREE_FULL) {
    DiskInfo snap;
    {
      std::lock_guard<std::mutex> lock(m_cardMutex);
      // CurrentCardHasRoom refuses the card from here on.
      m_DiskInfo[cur - 1].flags |= DISK_FLAG_FULL;
      snap = m_DiskInfo[cur - 1];
    }
    NotifyLocked(CardMsg(cur, MSG_DISK1_FULL), &snap);
  }
}

void StorageManager::diskInfoThread() {
  DVR_INFO("diskInfoThread is created!");
  while (!m_stop) {
    // The first pass runs at once, without waiting an interval.
    DiskInfoPass();
    if (!WaitMs(kPassIntervalMs)) break;
  }
}

// ---------------------------------------------------------------- formatting

int StorageManager::FormatDisk(int card) {
  if (card != 1 && card != 2) return -1;
  m_abortPass = true;
  // Held for the whole format, so hot-plug events and passes wait until it is over.
  std::lock_guard<std::mutex> op(m_opMutex);
  m_abortPass = false;
  RefreshDeviceNames();
  std::string dev = DevicePath(card);
  if (dev.empty()) return -1;
  // Ends recording and unmounts first; the script must not work on a file system in use.
  HandleRemoveLocked(card);
  int rc = m_seams.exec({"/etc/format.sh", dev, dev + "1"});
  if (rc == 0) {
    // Clears whatever was mounted or recorded for the card meanwhile, so that the insertion starts
    // afresh, mounts the new file system and makes its folders.
    HandleRemoveLocked(card);
    HandleInsertLocked(card, true);
  } else {
    DVR_ERROR("format of %s failed (%d)", dev.c_str(), rc);
    // The card is mounted again in case its file system is still usable. The caller gets -1 even
    // if that works, because the format itself did not.
    plat::System("sync");
    if (card == 1) {
      HandleInsertLocked(card, true);
      HandleRemoveLocked(card);
      HandleInsertLocked(card, true);
    } else {
      HandleRemoveLocked(card);
      HandleInsertLocked(card, true);
    }
    return -1;
  }
  return 0;
}
