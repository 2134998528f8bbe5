/*
 * Plays the card readers, their kernel events and the mount tools for a simulated board. A card is
 * an exFAT image on a loop device where the PC allows it, else a plain folder that gets linked in
 * place of the mount point. CardInsert and CardRemove keep a state file for each reader, change
 * the sysfs entries and send uevents to the socket that OpenUeventSocket binds. The mount and
 * format counterparts look up a board device in the same state files, so the state has to be
 * written before the insert event goes out.
 */
#include "platform/sim/cards_sim.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "common/log.h"
#include "platform/commands.h"
#include "platform/paths.h"
#include "platform/sim/board_sim.h"
#include "platform/sim/commands_sim.h"
#include "platform/uevent.h"

namespace fs = std::filesystem;

namespace sim {

// Runs a program of the PC without a shell and waits for it. Returns its exit code, 127 when it
// could not be started, and -1 when the pipe or the fork failed or a signal ended it. `out` gets
// standard output and error mixed together, and is left as it was if nothing was forked.
int RealRun(const std::vector<std::string>& argv, std::string* out) {
  int pipefd[2] = {-1, -1};
  if (::pipe2(pipefd, O_CLOEXEC) != 0) return -1;
  pid_t pid = ::fork();
  if (pid < 0) {
    ::close(pipefd[0]);
    ::close(pipefd[1]);
    return -1;
  }
  // The copies made by dup2 lose the close-on-exec mark, so the program keeps descriptors 1 and 2
  // while both original pipe ends close by themselves at exec.
  if (pid == 0) {
    ::dup2(pipefd[1], 1);
    ::dup2(pipefd[1], 2);
    int devnull = ::open("/dev/null", O_RDONLY);
    if (devnull >= 0) ::dup2(devnull, 0);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(pipefd[1]);
  std::string text;
  char buf[512];
  ssize_t n;
  // The output is read to its end before waitpid: a program that writes more than the pipe holds
  // would otherwise block and never exit.
  while ((n = ::read(pipefd[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
    if (n > 0) text.append(buf, size_t(n));
  ::close(pipefd[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (out) *out = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {

bool InPath(const char* program) {
  for (const char* dir : {"/usr/sbin", "/sbin", "/usr/bin", "/bin"}) {
    std::string p = std::string(dir) + "/" + program;
    if (::access(p.c_str(), X_OK) == 0) return true;
  }
  return false;
}

std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ' || s.back() == '\r')) s.pop_back();
  return s;
}

// Gives one spelling of a board's root, so that a relative or linked path leads to the same state
// files and matches the entries of the mount table.
fs::path Abs(const std::string& root) {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(fs::absolute(root), ec);
  return ec ? fs::absolute(root) : p;
}

// What one reader holds. `loop` tells the kind of card: where it is empty, the code below treats
// the card as a folder card. `inserted` is not saved; ReadState derives it from `dev`.
struct CardState {
  bool inserted = false;
  std::string dev;   // board name: sda
  std::string loop;  // /dev/loopN, empty for a folder card
  std::string store;  // image file or folder
};

fs::path StateFile(const std::string& root, int slot) {
  return Abs(root) / "cards" / ("slot" + std::to_string(slot));
}

// A missing state file reads as an empty reader, because `dev` then stays empty. Lines are split
// at their first '=', so a store path that contains one comes back whole.
CardState ReadState(const std::string& root, int slot) {
  CardState s;
  std::ifstream in(StateFile(root, slot));
  std::string line;
  while (std::getline(in, line)) {
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string k = line.substr(0, eq), v = line.substr(eq + 1);
    if (k == "dev") s.dev = v;
    else if (k == "loop") s.loop = v;
    else if (k == "store") s.store = v;
  }
  s.inserted = !s.dev.empty();
  return s;
}

bool WriteState(const std::string& root, int slot, const CardState& s) {
  std::ofstream out(StateFile(root, slot), std::ios::trunc);
  out << "dev=" << s.dev << "\nloop=" << s.loop << "\nstore=" << s.store << "\n";
  return bool(out);
}

std::string UsbPort(int slot) { return slot == 1 ? "usb1/1-1" : "usb2/2-1"; }
std::string UsbIf(int slot) { return slot == 1 ? "1-1:1.0" : "2-1:1.0"; }
int Host(int slot) { return slot - 1; }
// For slot 1 this gives /devices/platform/soc/usb1/1-1/1-1:1.0/host0/target0:0:0/0:0:0:0; slot 2
// has usb2/2-1 and host 1.
std::string ScsiPath(int slot) {
  std::string h = std::to_string(Host(slot));
  return ReaderUsbPath(slot) + "/" + UsbIf(slot) + "/host" + h + "/target" + h + ":0:0/" + h + ":0:0:0";
}

// One count for the events of both readers; it starts at 1000 again in a new process.
std::atomic<unsigned> g_seq{1000};

// Which slot holds the board block device "/dev/sdX" (or its partition "/dev/sdX1").
int SlotOfDevice(const std::string& root, const std::string& device, bool* partition) {
  if (device.compare(0, 7, "/dev/sd") != 0) return 0;
  // The prefix is seven characters long. "/dev/sda1" ends its letters at 8, which gives the disk
  // "sda" and the number "1"; "/dev/sd" without a letter and "/dev/sda1x" are refused.
  size_t end = 7;
  while (end < device.size() && device[end] >= 'a' && device[end] <= 'z') ++end;
  std::string disk = device.substr(5, end - 5), number = device.substr(end);
  if (end == 7 || number.find_first_not_of("0123456789") != std::string::npos) return 0;
  *partition = !number.empty();
  for (int slot = 1; slot <= 2; ++slot) {
    CardState s = ReadState(root, slot);
    // Only the whole disk and its first partition are known: sda2 gives 0 even while sda is in a
    // reader.
    if (s.inserted && s.dev == disk) return (number.empty() || number == "1") ? slot : 0;
  }
  return 0;
}

// ".../cards/cardN<suffix>" for a slot N of 1 or 2.
bool IsCardStore(const fs::path& p, const std::string& suffix) {
  // Goes by the names alone, so it also recognizes a card whose image is already deleted, as
  // SweepStaleLoops needs.
  std::string name = p.filename().string();
  return p.parent_path().filename() == "cards" && (name == "card1" + suffix || name == "card2" + suffix);
}

// The mount on top of a real path, or an empty entry.
plat::MountEntry MountAt(const std::string& real) {
  // The last matching entry is kept, so of several mounts on one path the one listed latest
  // counts.
  plat::MountEntry found;
  std::error_code ec;
  fs::path canon = fs::weakly_canonical(real, ec);
  for (const plat::MountEntry& m : plat::ReadMounts())
    if (m.mountPoint == canon.string()) found = m;
  return found;
}

// Judges the link's own text and not what it leads to, so a link to a card folder that is gone is
// still recognized. `target` may be null.
bool IsFolderCardLink(const fs::path& mountPoint, fs::path* target) {
  std::error_code ec;
  if (!fs::is_symlink(mountPoint, ec)) return false;
  fs::path t = fs::read_symlink(mountPoint, ec);
  if (ec) return false;
  if (!IsCardStore(t, ".d")) return false;
  if (target) *target = t;
  return true;
}

// A folder card's "mount" (a link in place of the mount point) is undone.
void UndoFolderLink(const fs::path& mountPoint) {
  if (!IsFolderCardLink(mountPoint, nullptr)) return;
  std::error_code ec;
  // This removes the link and not the folder behind it. The empty directory put back is what the
  // next mount expects to find.
  fs::remove(mountPoint, ec);
  fs::create_directory(mountPoint, ec);
}

// Ends a mount of the PC: at once when nothing uses it, so its FUSE daemon
// has written everything back before the card is mounted again; detached
// lazily when something still does.
void EndMount(const std::string& mountPoint) {
  if (RealRun({"umount", mountPoint}) != 0) RealRun({"umount", "-l", mountPoint});
}

// The address of the board's uevent socket.
socklen_t UeventAddress(const std::string& root, sockaddr_un* addr) {
  *addr = sockaddr_un{};
  addr->sun_family = AF_UNIX;
  // An abstract socket name: sun_path[0] stays 0, the name starts at byte 1, and no file is made.
  // The returned length ends right after the name, because in an abstract address trailing zero
  // bytes would count as part of it. Sender and receiver must build it alike.
  std::string name = UeventSocketName(root);
  size_t n = std::min(name.size(), sizeof(addr->sun_path) - 2);
  std::memcpy(addr->sun_path + 1, name.data(), n);
  return socklen_t(offsetof(sockaddr_un, sun_path) + 1 + n);
}

// Whether a recorder listens on the board's uevent socket (it takes a
// removal and unmounts the card itself).
bool UeventListener(const std::string& root) {
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un addr;
  socklen_t len = UeventAddress(root, &addr);
  // Connecting a datagram socket sends nothing; it fails when no socket is bound to the name, and
  // that is the whole test.
  bool listening = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0;
  ::close(fd);
  return listening;
}

// Loop devices of cards whose board is gone (a killed run): their mounts are
// detached lazily and the loops freed, so they never pile up.
void SweepStaleLoops() {
  const std::string deleted = " (deleted)";
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/sys/block", ec)) {
    std::string name = e.path().filename().string();
    if (name.compare(0, 4, "loop") != 0) continue;
    std::ifstream in(e.path() / "loop/backing_file");
    std::string backing;
    if (!std::getline(in, backing)) continue;
    // The kernel appends this suffix to the path of a deleted backing file. It is cut off below so
    // that the name test sees "card1.img" again.
    bool gone = backing.size() > deleted.size() &&
                backing.compare(backing.size() - deleted.size(), deleted.size(), deleted) == 0;
    if (gone) backing.resize(backing.size() - deleted.size());
    if (!IsCardStore(backing, ".img")) continue;
    // An image that still exists keeps its loop device, so the cards of other boards are not
    // disturbed.
    if (!gone && fs::exists(backing, ec)) continue;
    std::string loop = "/dev/" + name;
    for (const plat::MountEntry& mnt : plat::ReadMounts())
      if (mnt.source == loop) RealRun({"umount", "-l", mnt.mountPoint});
    RealRun({"losetup", "-d", loop});
  }
}

std::string PickBlockName(const std::string& root, int slot) {
  // 3 - slot is the other reader: 1 gives 2 and 2 gives 1. Names follow the order of insertion and
  // not the reader: a card put into reader 2 first becomes sda, and one then put into reader 1
  // becomes sdb.
  CardState other = ReadState(root, 3 - slot);
  for (char c = 'a'; c <= 'z'; ++c) {
    std::string n = std::string("sd") + c;
    if (!other.inserted || other.dev != n) return n;
  }
  return "sdz";
}

// Counts in blocks of 4096 bytes, as a file system would: a file of 1 byte takes 4096, one of 4097
// takes 8192, and an entry that is not a regular file, such as a folder, takes one block.
uint64_t DirUsage(const fs::path& dir) {
  uint64_t used = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file(ec)) used += (it->file_size(ec) + 4095) / 4096 * 4096;
    else used += 4096;
  }
  return used;
}

// Answers the board's mount command with the exit codes of mount: 0 when done, 1 for arguments it
// does not take, 32 when the mount failed.
int MountCounterpart(const std::vector<std::string>& argv, std::string* out) {
  // mount -t exfat DEVICE DIR
  if (argv.size() != 5 || argv[1] != "-t" || argv[2] != "exfat") {
    if (out) *out = "mount: unsupported arguments\n";
    return 1;
  }
  std::string root = plat::BoardRoot();
  bool partition = false;
  int slot = SlotOfDevice(root, argv[3], &partition);
  std::string dir = plat::Path(argv[4]);
  std::error_code ec;
  if (!slot || !fs::is_directory(dir, ec)) {
    DVR_INFO("[sim] mount: %s: special device or mount point does not exist", argv[3].c_str());
    return 32;
  }
  CardState s = ReadState(root, slot);
  // is_directory above follows links, so a mount point that already holds a folder card passes it
  // and has to be caught here.
  if (s.loop.empty()) {
    // A folder card has no partition table, like the images.
    if (partition || IsFolderCardLink(dir, nullptr) || !fs::is_empty(dir, ec)) return 32;
    // The empty directory has to go first, since the link takes over its name.
    fs::remove(dir, ec);
    fs::create_directory_symlink(s.store, dir, ec);
    return ec ? 32 : 0;
  }
  std::string part = s.loop + "p1";
  if (partition && !fs::exists(part, ec)) {
    // As on a PC: the card manager tries the first partition before the
    // whole device, and these cards carry their file system on the whole
    // device.
    DVR_INFO("[sim] mount %s: this card has no partitions; its exFAT is on the whole device", argv[3].c_str());
    return 32;
  }
  if (!MountAt(dir).mountPoint.empty()) return 32;  // already mounted
  std::string text;
  int rc = RealRun({"mount.exfat-fuse", "-o", "nonempty", partition ? part : s.loop, dir}, &text);
  if (rc != 0) {
    // An older FUSE refuses the option.
    rc = RealRun({"mount.exfat-fuse", partition ? part : s.loop, dir}, &text);
  }
  if (rc != 0) DVR_INFO("[sim] mount %s: %s", argv[3].c_str(), Trim(text).c_str());
  return rc == 0 ? 0 : 32;
}

// Works from the mount point alone and reads no card state, so a recorder can still unmount a card
// after CardRemove has deleted the state file. For a folder card -l makes no difference.
int UmountCounterpart(const std::vector<std::string>& argv, std::string*) {
  // umount [-l] DIR
  bool lazy = argv.size() == 3 && argv[1] == "-l";
  if (argv.size() != 2 && !lazy) return 1;
  std::string dir = plat::Path(argv.back());
  fs::path target;
  std::error_code ec;
  if (IsFolderCardLink(dir, &target)) {
    fs::remove(dir, ec);
    fs::create_directory(dir, ec);
    return ec ? 32 : 0;
  }
  if (MountAt(dir).mountPoint.empty()) return 32;  // not mounted
  std::vector<std::string> cmd = {"umount"};
  if (lazy) cmd.push_back("-l");
  cmd.push_back(dir);
  std::string text;
  int rc = RealRun(cmd, &text);
  if (rc != 0) DVR_INFO("[sim] umount %s: %s", argv.back().c_str(), Trim(text).c_str());
  return rc == 0 ? 0 : 32;
}

int FormatCounterpart(const std::vector<std::string>& argv, std::string*) {
  // /etc/format.sh DEVICE PARTITION: the images carry their file system on
  // the whole device, so the device is formatted.
  if (argv.size() != 3) return 1;
  std::string root = plat::BoardRoot();
  bool partition = false;
  int slot = SlotOfDevice(root, argv[1], &partition);
  if (!slot || partition) return 1;
  CardState s = ReadState(root, slot);
  std::error_code ec;
  if (s.loop.empty()) {
    // A folder card linked at either mount point counts as mounted, and a mounted card is not
    // formatted.
    for (int mp = 1; mp <= 2; ++mp) {
      fs::path t;
      if (IsFolderCardLink(plat::Path("/mnt/SdCard" + std::to_string(mp)), &t) && t == s.store) return 1;
    }
    // Empties the folder but keeps the folder itself, because the state file still names it.
    for (const auto& e : fs::directory_iterator(s.store, ec)) fs::remove_all(e.path(), ec);
    return ec ? 1 : 0;
  }
  // The same rule for an image: while its loop device is mounted, formatting is refused.
  for (const plat::MountEntry& m : plat::ReadMounts())
    if (m.source == s.loop) return 1;  // busy
  std::string text;
  int rc = RealRun({"mkfs.exfat", "-L", "DVR", s.loop}, &text);
  if (rc != 0) DVR_INFO("[sim] format %s: %s", argv[1].c_str(), Trim(text).c_str());
  return rc == 0 ? 0 : 1;
}

// Every mount of one card under the board: of its loop device (or the
// loop's partition), or its folder linked in place of a mount point.
void EndMountsOf(const std::string& root, const CardState& s) {
  // Both mount points are tried, since the mount counterpart lets a card be mounted at either,
  // whatever its reader.
  for (int mp = 1; mp <= 2; ++mp) {
    fs::path dir = Abs(root) / "mnt" / ("SdCard" + std::to_string(mp));
    fs::path target;
    if (s.loop.empty()) {
      if (IsFolderCardLink(dir, &target) && target == s.store) UndoFolderLink(dir);
      continue;
    }
    plat::MountEntry m = MountAt(dir.string());
    if (!m.mountPoint.empty() && (m.source == s.loop || m.source == s.loop + "p1")) EndMount(m.mountPoint);
  }
}

ControlReply Fail(const std::string& text) { return ControlReply{1, text + "\n"}; }

bool ValidSlot(int slot) { return slot == 1 || slot == 2; }
}  // namespace

std::string ReaderUsbPath(int slot) { return "/devices/platform/soc/" + UsbPort(slot); }

// Builds the kernel's layout: "add@/devices/..." and then KEY=value fields, each ended by a zero
// byte. The text therefore holds zero bytes inside and must be sent with its size, not as a C
// string. An empty devtype leaves its field out.
std::string UeventMessage(const std::string& action, const std::string& devpath, const std::string& subsystem,
                          const std::string& devtype) {
  std::string m = action + "@" + devpath;
  m.push_back('\0');
  auto field = [&m](const std::string& kv) {
    m += kv;
    m.push_back('\0');
  };
  field("ACTION=" + action);
  field("DEVPATH=" + devpath);
  field("SUBSYSTEM=" + subsystem);
  if (!devtype.empty()) field("DEVTYPE=" + devtype);
  field("SEQNUM=" + std::to_string(g_seq++));
  return m;
}

// Goes from parent to child, from the USB device down to the SCSI device. A braced list is
// evaluated from left to right, so the SEQNUM values rise in the order the events are sent.
std::vector<std::string> CardUeventsBeforeBlock(int slot) {
  std::string h = std::to_string(Host(slot));
  std::string usb = ReaderUsbPath(slot), intf = usb + "/" + UsbIf(slot);
  return {UeventMessage("add", usb, "usb", "usb_device"), UeventMessage("add", intf, "usb", "usb_interface"),
          UeventMessage("add", intf + "/host" + h, "scsi", "scsi_host"),
          UeventMessage("add", intf + "/host" + h + "/target" + h + ":0:0", "scsi", "scsi_target"),
          UeventMessage("add", ScsiPath(slot), "scsi", "scsi_device")};
}

std::string CardBlockUevent(int slot, const std::string& action, const std::string& blockName) {
  return UeventMessage(action, ScsiPath(slot) + "/block/" + blockName, "block", "disk");
}

// The mirror image of the insert order, from child to parent; the block device's own remove event
// is sent before these.
std::vector<std::string> CardUeventsAfterBlockRemoval(int slot) {
  std::string h = std::to_string(Host(slot));
  std::string usb = ReaderUsbPath(slot), intf = usb + "/" + UsbIf(slot);
  return {UeventMessage("remove", ScsiPath(slot), "scsi", "scsi_device"),
          UeventMessage("remove", intf + "/host" + h + "/target" + h + ":0:0", "scsi", "scsi_target"),
          UeventMessage("remove", intf + "/host" + h, "scsi", "scsi_host"),
          UeventMessage("remove", intf, "usb", "usb_interface"), UeventMessage("remove", usb, "usb", "usb_device")};
}

void CardSysfsAdd(const std::string& root, int slot, const std::string& blockName) {
  fs::path r = Abs(root);
  // substr(1) drops the leading slash: joining an absolute path would throw away `r` and lead into
  // the PC's own root.
  fs::path dev = r / "sys" / (ScsiPath(slot).substr(1) + "/block/" + blockName);
  std::error_code ec;
  fs::create_directories(dev, ec);
  fs::create_directories(r / "sys/block", ec);
  fs::path link = r / "sys/block" / blockName;
  fs::remove(link, ec);
  // Relative to sys/block, so "../devices/..." resolves inside the board's own sys folder.
  fs::create_directory_symlink("../" + ScsiPath(slot).substr(1) + "/block/" + blockName, link, ec);
}

void CardSysfsRemove(const std::string& root, int slot, const std::string& blockName) {
  fs::path r = Abs(root);
  std::error_code ec;
  fs::remove(r / "sys/block" / blockName, ec);
  // Clears from the SCSI device downwards; the USB and host folders above it stay, and the next
  // insert uses them again.
  fs::remove_all(r / "sys" / ScsiPath(slot).substr(1), ec);
}

std::string UeventSocketName(const std::string& root) { return ControlSocketName(root) + "-uevent"; }

bool SendUevent(const std::string& root, const std::string& message) {
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un addr;
  socklen_t len = UeventAddress(root, &addr);
  // Nobody listening: the event is lost, as with no udev. A listener that is
  // busy gets up to 5 s to make room.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
    ::close(fd);
    return false;
  }
  bool ok = false;
  // 50 turns of at most 100 ms each make the 5 s; a wait cut short by a signal uses up a turn too.
  // Errors other than a full queue or a signal end the loop at once.
  for (int tries = 0; tries < 50 && !ok; ++tries) {
    ssize_t r = ::send(fd, message.data(), message.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (r == ssize_t(message.size())) ok = true;
    else if (r < 0 && (errno == EAGAIN || errno == EINTR)) {
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, 100);
    } else {
      break;
    }
  }
  ::close(fd);
  return ok;
}

// The environment variable is looked at on each call, so folder cards can be forced at run time.
// The tools and devices are checked once, on the first call that gets that far, and the answer is
// kept.
bool RealCardsAvailable() {
  const char* force = std::getenv("DVR_SIM_CARDS");
  if (force && std::string(force) == "dir") return false;
  static const bool real = ::geteuid() == 0 && ::access("/dev/fuse", R_OK | W_OK) == 0 &&
                           ::access("/dev/loop-control", F_OK) == 0 && InPath("losetup") && InPath("mkfs.exfat") &&
                           InPath("mount.exfat-fuse");
  return real;
}

// These three return an empty string for an empty reader; CardLoopDevice does so for a folder card
// as well.
std::string CardLoopDevice(const std::string& root, int slot) { return ReadState(root, slot).loop; }
std::string CardStore(const std::string& root, int slot) { return ReadState(root, slot).store; }
std::string CardBlockName(const std::string& root, int slot) { return ReadState(root, slot).dev; }

ControlReply CardInsert(const std::string& root, int slot, int sizeMb) {
  if (!ValidSlot(slot)) return Fail("no card reader " + std::to_string(slot));
  // The upper limit is 4 TiB, or 2^42 bytes once shifted, which fits the 64-bit sizes below.
  if (sizeMb < 0 || sizeMb > 4 * 1024 * 1024) return Fail("bad card size");
  fs::path r = Abs(root);
  std::error_code ec;
  if (!fs::is_directory(r / "cards", ec)) return Fail(r.string() + " is not a board");
  if (ReadState(root, slot).inserted) return Fail("card " + std::to_string(slot) + " is already inserted");
  CardState s;
  std::string text;
  if (RealCardsAvailable()) {
    SweepStaleLoops();
    fs::path img = r / "cards" / ("card" + std::to_string(slot) + ".img");
    bool fresh = !fs::exists(img, ec);
    // Without a size an existing image is kept as it is. With one it is kept only if it matches:
    // 64 asks for 67108864 bytes, and an image of another length is made anew, its files lost.
    if (!fresh && sizeMb > 0 && fs::file_size(img, ec) != uint64_t(sizeMb) << 20) fresh = true;
    if (fresh) {
      uint64_t bytes = uint64_t(sizeMb > 0 ? sizeMb : kDefaultCardMb) << 20;
      fs::remove(img, ec);
      int fd = ::open(img.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      // ftruncate only sets the length, so a large card takes up disk space just as far as it gets
      // written.
      if (fd < 0 || ::ftruncate(fd, off_t(bytes)) != 0) {
        std::string why = std::strerror(errno);
        if (fd >= 0) ::close(fd);
        fs::remove(img, ec);
        return Fail("cannot make " + img.string() + ": " + why);
      }
      ::close(fd);
      // A card that could not be made leaves no image for the next insert.
      if (RealRun({"mkfs.exfat", "-L", "DVR", img.string()}, &text) != 0) {
        fs::remove(img, ec);
        return Fail("mkfs.exfat: " + text);
      }
    }
    if (RealRun({"losetup", "-f", "--show", img.string()}, &text) != 0) {
      // Only an image made a moment ago is deleted; an older one may hold recordings.
      if (fresh) fs::remove(img, ec);
      return Fail("losetup: " + text);
    }
    s.loop = Trim(text);
    s.store = img.string();
  } else {
    fs::path dir = r / "cards" / ("card" + std::to_string(slot) + ".d");
    fs::path size = r / "cards" / ("card" + std::to_string(slot) + ".size");
    // Unlike an image, a folder card given a size always starts empty, even when the size is the
    // one it had. The size goes into a file beside the folder, where MeasureDirectoryCard reads
    // it.
    if (sizeMb > 0 || !fs::exists(dir, ec)) {
      fs::remove_all(dir, ec);
      fs::create_directories(dir, ec);
      std::ofstream(size, std::ios::trunc) << (sizeMb > 0 ? sizeMb : kDefaultCardMb) << "\n";
    }
    s.store = dir.string();
  }
  s.dev = PickBlockName(root, slot);
  s.inserted = true;
  // Written before the events, because a recorder may mount on the block event at once and
  // SlotOfDevice finds the card only through this file.
  WriteState(root, slot, s);
  // The reader's devices come first; the block device appears last.
  for (const std::string& m : CardUeventsBeforeBlock(slot)) SendUevent(root, m);
  // The sysfs entry is there before the event that announces it, so a listener can look it up
  // right away.
  CardSysfsAdd(root, slot, s.dev);
  SendUevent(root, CardBlockUevent(slot, "add", s.dev));
  return ControlReply{0, "card " + std::to_string(slot) + " inserted as /dev/" + s.dev +
                             (s.loop.empty() ? " (folder " + s.store + ")" : " (" + s.loop + ")") + "\n"};
}

ControlReply CardRemove(const std::string& root, int slot) {
  if (!ValidSlot(slot)) return Fail("no card reader " + std::to_string(slot));
  // Read once at the start: the state file is deleted below, while the loop name and device name
  // are needed until the end.
  CardState s = ReadState(root, slot);
  if (!s.inserted) return Fail("card " + std::to_string(slot) + " is not inserted");
  CardSysfsRemove(root, slot, s.dev);
  std::error_code ec;
  fs::remove(StateFile(root, slot), ec);
  // No recorder runs here to unmount the card: the mounts a board left of
  // it (one that was killed) end with it.
  if (!UeventListener(root)) EndMountsOf(root, s);
  // A loop still mounted is freed by the kernel once it is unmounted.
  if (!s.loop.empty()) RealRun({"losetup", "-d", s.loop});
  SendUevent(root, CardBlockUevent(slot, "remove", s.dev));
  for (const std::string& m : CardUeventsAfterBlockRemoval(slot)) SendUevent(root, m);
  return ControlReply{0, "card " + std::to_string(slot) + " removed\n"};
}

ControlReply CardFill(const std::string& root, int slot, int mb) {
  if (!ValidSlot(slot)) return Fail("no card reader " + std::to_string(slot));
  if (mb <= 0) return Fail("fill needs a size in MiB");
  CardState s = ReadState(root, slot);
  if (!s.inserted) return Fail("card " + std::to_string(slot) + " is not inserted");
  fs::path r = Abs(root);
  fs::path target;
  std::error_code ec;
  // A folder card can be filled at any time while inserted; an image only through a mount of its
  // loop device under the board.
  if (s.loop.empty()) {
    target = s.store;
  } else {
    for (int mp = 1; mp <= 2 && target.empty(); ++mp) {
      fs::path dir = r / "mnt" / ("SdCard" + std::to_string(mp));
      plat::MountEntry m = MountAt(dir.string());
      if (m.source == s.loop) target = dir;
    }
    if (target.empty()) return Fail("card " + std::to_string(slot) + " is not mounted");
  }
  fs::path file;
  // Takes the first free number, so repeated fills add files and do not overwrite one another.
  for (int i = 1;; ++i) {
    file = target / ("fill-" + std::to_string(i) + ".bin");
    if (!fs::exists(file, ec)) break;
  }
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return Fail("cannot write " + file.string() + ": " + std::strerror(errno));
  std::vector<char> chunk(1 << 20, char(0x5A));
  int written = 0;
  int err = 0;
  for (; written < mb; ++written) {
    ssize_t n = ::write(fd, chunk.data(), chunk.size());
    // A short write means the card is full. With 3.5 MiB left and 10 asked for, three writes pass
    // and the fourth takes half: the reply says 3 MiB and "no space", and the file stays on the
    // card.
    if (n != ssize_t(chunk.size())) {
      err = n < 0 ? errno : ENOSPC;
      break;
    }
  }
  ::fsync(fd);
  ::close(fd);
  std::string text = "wrote " + std::to_string(written) + " MiB to " + file.string();
  if (err) return ControlReply{1, text + " (" + std::strerror(err) + ")\n"};
  return ControlReply{0, text + "\n"};
}

void CardsUnmount(const std::string& root) {
  // Every mount under the board, the cards' and any other, the last made
  // first; and the folder cards' links.
  std::string prefix = Abs(root).string() + "/";
  // The slash at the end of the prefix keeps neighbours out: /tmp/b/ does not match /tmp/b2/mnt.
  std::vector<plat::MountEntry> mounts = plat::ReadMounts();
  for (auto it = mounts.rbegin(); it != mounts.rend(); ++it)
    if (it->mountPoint.compare(0, prefix.size(), prefix) == 0) EndMount(it->mountPoint);
  for (int mp = 1; mp <= 2; ++mp) UndoFolderLink(Abs(root) / "mnt" / ("SdCard" + std::to_string(mp)));
}

// The order matters: mounts end before their loops are freed, and each state file is deleted last
// because it is where the loop's name is read from.
void CardsCleanup(const std::string& root) {
  for (int slot = 1; slot <= 2; ++slot) {
    CardState s = ReadState(root, slot);
    if (s.inserted) CardSysfsRemove(root, slot, s.dev);
  }
  CardsUnmount(root);
  for (int slot = 1; slot <= 2; ++slot) {
    CardState s = ReadState(root, slot);
    if (!s.loop.empty()) RealRun({"losetup", "-d", s.loop});
    std::error_code ec;
    fs::remove(StateFile(root, slot), ec);
  }
}

// Works out the usage of a folder card, which has no file system of its own to ask. Returns false
// for a path that is not such a card's link, and leaves `out` alone then.
bool MeasureDirectoryCard(const std::string& realPath, plat::FsUsage* out) {
  fs::path target;
  if (!IsFolderCardLink(realPath, &target)) return false;
  std::string sizeFile = target.string();
  // The link test guarantees the ending ".d", so "card1.d" becomes "card1.size".
  sizeFile.replace(sizeFile.size() - 2, 2, ".size");
  std::ifstream in(sizeFile);
  uint64_t mb = 0;
  if (!(in >> mb)) mb = kDefaultCardMb;
  uint64_t total = mb << 20, used = DirUsage(target);
  out->blockSize = 4096;
  out->blocks = total / 4096;
  // More data than the card's size gives 0 free blocks instead of wrapping round. A 64 MiB card
  // has 16384 blocks; with 1 MiB used, 16128 are free.
  out->freeBlocks = used >= total ? 0 : (total - used) / 4096;
  out->exfat = true;
  return true;
}

void RegisterCardCommands() {
  RegisterExecCommand("mount", MountCounterpart);
  RegisterExecCommand("umount", UmountCounterpart);
  RegisterExecCommand("/etc/format.sh", FormatCounterpart);
}

}  // namespace sim

namespace plat {

bool MeasurePlatformCard(const std::string& realPath, FsUsage* out) {
  return sim::MeasureDirectoryCard(realPath, out);
}

// Opens the receiving end for the events SendUevent sends. Returns null, with the reason logged,
// when the socket cannot be made or bound.
std::unique_ptr<UeventSocket> OpenUeventSocket() {
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    DVR_ERROR("error getting socket: %s", std::strerror(errno));
    return nullptr;
  }
  int size = UeventSocket::kSocketBuffer;
  // The forced size may pass the system's limit but needs a privilege; without it the plain option
  // asks for as much as the limit allows.
  if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &one, sizeof one);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string name = sim::UeventSocketName(BoardRoot());
  // Must give the same name, cut and length as UeventAddress, or the senders would not find this
  // socket.
  size_t n = std::min(name.size(), sizeof(addr.sun_path) - 2);
  std::memcpy(addr.sun_path + 1, name.data(), n);
  socklen_t len = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + n);
  // The name can be bound only once at a time, so a second recorder on the same board fails here.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
    DVR_ERROR("bind failed: %s", std::strerror(errno));
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<UeventSocket>(fd, false);
}

}  // namespace plat
