#pragma once
// The simulated board's two card readers. Where this machine has loop
// devices and FUSE (root), a card is a real exFAT image (mkfs.exfat) on a
// loop device, mounted by the board's "mount" counterpart with exfat-fuse;
// elsewhere a card is a folder with a declared capacity. While a card is
// inserted the board's /sys/block shows its block device (sda, sdb, ...)
// under the reader's USB port, and insertion and removal send kernel-format
// uevents on the board's uevent socket.
#include <string>
#include <vector>

#include "platform/sim/control.h"
#include "platform/storage.h"

namespace sim {

constexpr int kDefaultCardMb = 4096;  // sparse: the image takes only what is written

// Card verbs (status 0 done, else a message). They work with or without a
// running dvr on the board. sizeMb 0 keeps an existing image (or makes one
// of kDefaultCardMb); another size makes a fresh, empty card.
ControlReply CardInsert(const std::string& root, int slot, int sizeMb = 0);
// With no recorder listening on the board, a removal also ends the mounts
// of the card that a killed board left.
ControlReply CardRemove(const std::string& root, int slot);
// Writes filler files ("fill-N.bin") of mb MiB in all onto the mounted card.
ControlReply CardFill(const std::string& root, int slot, int mb);

// Runs a real program of this PC (never a shell); stdout and stderr into
// *out. Its exit status, -1 when it did not exit.
int RealRun(const std::vector<std::string>& argv, std::string* out = nullptr);

// Real exFAT images can be used here (root, /dev/fuse, loop devices and the
// exfatprogs/exfat-fuse programs; DVR_SIM_CARDS=dir forces folders).
bool RealCardsAvailable();

// Unmounts and detaches every card of the board at root (test teardown, a
// board laid out again, one whose recorder died with no watchdog armed).
void CardsCleanup(const std::string& root);
// Unmounts everything under the board; inserted cards stay inserted (a
// board that resets, reboots or is stopped).
void CardsUnmount(const std::string& root);

// Of an inserted card: its loop device ("" for a folder card or none), its
// image or folder, and the board's name of its block device ("sda").
std::string CardLoopDevice(const std::string& root, int slot);
std::string CardStore(const std::string& root, int slot);
std::string CardBlockName(const std::string& root, int slot);

// Sysfs entries and uevents of one reader, as the kernel shows them.
std::string ReaderUsbPath(int slot);  // "/devices/platform/soc/usb1/1-1"
void CardSysfsAdd(const std::string& root, int slot, const std::string& blockName);
void CardSysfsRemove(const std::string& root, int slot, const std::string& blockName);
// Messages of one insertion (before and after the block device appears) or
// one removal, in the kernel's order.
std::vector<std::string> CardUeventsBeforeBlock(int slot);
std::string CardBlockUevent(int slot, const std::string& action, const std::string& blockName);
std::vector<std::string> CardUeventsAfterBlockRemoval(int slot);
std::string UeventMessage(const std::string& action, const std::string& devpath, const std::string& subsystem,
                          const std::string& devtype);

// The board's uevent socket (abstract namespace, from the board's path).
std::string UeventSocketName(const std::string& root);
bool SendUevent(const std::string& root, const std::string& message);

// A folder card mounted at realPath: its capacity and what its files use.
bool MeasureDirectoryCard(const std::string& realPath, plat::FsUsage* out);

// mount, umount and "/etc/format.sh" counterparts; says which kind of card
// this board has.
void RegisterCardCommands();

}  // namespace sim
