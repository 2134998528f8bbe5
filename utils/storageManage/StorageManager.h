#pragma once
// The two removable cards: readers at fixed USB ports, exFAT mounting,
// hot-plug, the current card, free space, overwrite and formatting. What
// overwrite and the card events promise the recordings: design/recording.md.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/observer.h"
#include "platform/storage.h"
#include "platform/uevent.h"

// A card's size record; the data of MSG_DISKn_READY and MSG_DISKn_FULL.
struct DiskInfo {
  int total;  // MiB
  int free;   // MiB
  int flags;  // DISK_FLAG_*
};

enum {
  DISK_FLAG_ATTEMPTED = 1,  // a mount was tried on a present device
  DISK_FLAG_USABLE = 4,     // mounted as exFAT
  DISK_FLAG_FULL = 8,       // below the low-space threshold and nothing more to free
};

// What the manager reaches outside itself; tests replace any of them.
struct StorageSeams {
  std::function<void(bool high)> setGpio4;  // GPIO 4: 0 = the current card is usable
  std::function<std::unique_ptr<plat::UeventSocket>()> openUevents;
  std::function<bool(const std::string& boardMountPoint, plat::FsUsage*)> measure;
  std::function<int(const std::vector<std::string>& argv)> exec;  // mount, umount, format script
  std::function<int(const std::string& realPath)> unlinkFile;     // 0 or -1 like unlink(2)
  std::function<int()> overwriteSetting;  // m_Overwrite: 0 delete the oldest clips, 1 report full
  StorageSeams();  // the board's
};

class StorageManager : public Singleton<StorageManager>,
                       public ISubject_d<DVR_NAME("StorageManager")>,
                       public AsyncObserver<DVR_NAME("StorageManager")> {
 public:
  static constexpr int kLowSpaceMb = 200;
  static constexpr uint64_t kBatchBytes = 104857600;  // one deletion batch frees more than this
  static constexpr int kStartWaitMs = 3000;
  static constexpr int kPassIntervalMs = 10000;
  static constexpr int kSwitchPauseMs = 200;
  static constexpr int kRemountPauseMs = 100;

  // Free-space results.
  enum { FREE_NOTHING = 0, FREE_CARD1 = 1, FREE_CARD2 = 2, FREE_FULL = 3 };

  StorageManager();
  explicit StorageManager(StorageSeams seams);
  // Stops and joins both threads (the product's instance is never destroyed).
  ~StorageManager() override;

  // Waits 3 s, mounts both cards, chooses the current card, notifies 11 and
  // starts the hot-plug and disk-space threads. Once only.
  void Init();
  // Ends and joins both threads (tests; the product never stops them).
  void Stop();

  // "/mnt/SdCard1", "/mnt/SdCard2" or "" (no usable card). Never waits for a
  // disk-space pass or a mount. During the pause of a switch-over it is the
  // card being switched to: no clip starts on the card being left.
  std::string GetCurrentDiskPath();
  // The card that GetCurrentDiskPath names is usable, not full, and not
  // short of space while the other card has room (a pass will switch).
  bool CurrentCardHasRoom();
  DiskInfo GetCurrentDiskInfo();  // {-1, 0, 0} without a current card
  DiskInfo GetDiskInfo(int card);  // {-1, 0, 0} for a number other than 1 or 2
  int IsDiskFull() { return 0; }
  // -1 for a bad number or an empty reader, or when the format run failed
  // (the card is remounted as it was); 0 once the format and the remount are
  // done.
  int FormatDisk(int card);

  // 0 none, 1 or 2; written under the card mutex, read anywhere.
  std::atomic<int> m_CurrentDisk{0};
  // The card a switch-over is moving to during its pause, else 0.
  std::atomic<int> m_SwitchingTo{0};

  // The recorder's part (what it promises with it, and the lock order:
  // design/recording.md). Files registered here (board paths as the
  // recorder built them from GetCurrentDiskPath, or mapped paths) are never
  // deleted to free space. The stop handler is called synchronously with the
  // card number when a card goes away (removal, formatting) before it is
  // unmounted; it must stop every recording on that card before returning.
  // The rotate handler is called synchronously by a free-space pass that
  // finds nothing closed to delete on a card short of space: the recorder
  // closes its open clips on that card and starts new ones (true when it
  // did), so that the next pass can delete them. Both are called under
  // m_opMutex, never from the getters.
  void RegisterOpenFile(const std::string& path);
  void UnregisterOpenFile(const std::string& path);
  void SetRecordStopHandler(std::function<void(int card)> handler);
  void SetRecordRotateHandler(std::function<bool(int card)> handler);
  // A folder or a clip at this path (board or mapped) could not be created
  // or written. Never blocks: the next disk-space pass, woken for it, finds
  // out whether the card lacks room or cannot be written at all.
  void ReportWriteFailure(const std::string& path);

  // The steps the threads run, for tests to drive one at a time.
  void HandleUevent(const std::string& message);  // one message, NUL-separated fields
  // 0 card 1 inserted, 1 card 1 removed, 2 card 2 inserted, 3 card 2 removed
  void HandleDiskEvent(int kind, bool notifyRefresh);
  void Rescan();                // after lost events: both readers
  void DiskInfoPass();          // one pass of the disk-space thread
  int FreeSpace();              // the free-space pass
  std::string DeleteOldestFiles();  // one deletion batch: the last deleted path
  void RebuildMediaList();
  std::vector<std::string> MediaList();  // newest first, board paths
  std::string DevicePath(int card);      // "/dev/sda" or ""
  bool HasDevice(int card) { return !DevicePath(card).empty(); }

  static const char* MountPoint(int card);  // board path

  struct MediaEntry {
    int64_t mtimeNs;   // kNoMtime when it could not be read
    std::string path;  // board path
  };
  static constexpr int64_t kNoMtime = INT64_MIN;
  // The media list's order, newest first: a comes before b when b's
  // modification time is earlier than a's.
  static bool CompareMtime(const MediaEntry& a, const MediaEntry& b);

 private:
  void RefreshDeviceNames();
  bool Mount(int card, const std::string& dev);
  void Unmount(int card);
  bool GetDiskSize(int card, int* totalMb, int* freeMb, bool* exfat);
  bool CreateMediaFolders(int card);
  // Why the recorder could not write its folders and clips on the card
  // (read-only, "video" or "photo" not a writable folder); "" when it can.
  // Looks only: nothing on the card is changed.
  std::string WriteProblem(int card);
  void HandleWriteReportsLocked();
  void MarkUnwritableLocked(int card, const std::string& why);
  void RetryUnwritableLocked();
  bool HasOpenFileOn(int card);
  bool RotateClips(int card);
  void RemoveEmptyClips(int card);  // clips that hold no picture, never an open one
  void RemoveEmptyDayFolders(int card);
  void UpdateCurrentDisk(int event);  // card mutex held
  void UpdateGpio();
  void NotifyLocked(MSG_TYPE msg, const DiskInfo* info);  // takes the notify mutex
  bool IsOpenFile(const std::string& boardPath);
  int FreeSpaceLocked(int current);
  void StartupChoice();
  void HandleInsertLocked(int card, bool notifyRefresh);
  void HandleRemoveLocked(int card);
  // The kernel's hot-plug events (the board's netlink socket), or none.
  std::unique_ptr<plat::UeventSocket> OpenUeventSocket();
  void hotplugThread();
  void diskInfoThread();
  bool WaitMs(int64_t ms);  // on the time seam; false when asked to stop

  StorageSeams m_seams;

  std::string m_DevPath[2];
  std::mutex m_devMutex;  // m_DevPath

  DiskInfo m_DiskInfo[2] = {{0, 0, 0}, {0, 0, 0}};
  std::mutex m_cardMutex;  // m_DiskInfo, m_CurrentDisk: short updates only, never across disk I/O

  std::mutex m_notifyMutex;  // one notification at a time, in order

  // Serialises the card operations (insert, removal, disk-space pass,
  // formatting) with each other; the getters never take it.
  std::mutex m_opMutex;
  std::atomic<bool> m_abortPass{false};  // a removal or format wants the pass to end

  std::vector<MediaEntry> m_MediaList;  // under m_opMutex

  std::mutex m_openMutex;
  std::set<std::string> m_openFiles;
  std::function<void(int)> m_stopHandler;
  std::function<bool(int)> m_rotateHandler;

  // A card that is mounted as exFAT but cannot be written is not usable: it
  // stays mounted, is looked at again (quietly) at each pass, and is tried
  // again while no card is current, at most once per pass interval. A card
  // being tried again is usable for the recorder but reported usable (ready,
  // GPIO 4) only once a clip is being written on it. Under m_cardMutex.
  bool m_unwritable[2] = {false, false};
  bool m_trial[2] = {false, false};
  int64_t m_unwritableSinceNs[2] = {0, 0};  // under m_opMutex
  std::atomic<bool> m_writeFailed[2] = {{false}, {false}};
  std::atomic<bool> m_wakePass{false};
  std::atomic<int64_t> m_lastWokenPassNs{INT64_MIN / 2};

  std::atomic<bool> m_started{false};
  std::atomic<bool> m_stop{false};
  std::unique_ptr<plat::UeventSocket> m_uevents;
  std::thread m_hotplugThread;
  std::thread m_diskInfoThread;
};
