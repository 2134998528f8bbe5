#pragma once
// The two camera inputs: the video-input devices and channels fed by the
// receiver, and the watcher thread that asks the receiver about each camera's
// signal and format about once a second, reconfigures a channel when its
// camera's format changes and reports what it sees to its observers.
#include <atomic>
#include <mutex>
#include <thread>

#include "common/observer.h"
#include "platform/mpi/fy_comm_vi.h"

class CSystemConfig;
class VIChanel;
void mpp_ViThreadFun(VIChanel* self);

class VIChanel : public ISubject_d<DVR_NAME("VIChanel")> {
 public:
  static constexpr int kCameras = 2;

  // What a camera's channel was set up for: the size the preview, the
  // encoders and the OSD regions use.
  struct OutAttr {
    int width = 1920;
    int height = 1080;
    int frameRate = 25;
  };

  // videoFormat: where the watcher leaves each camera's mode byte (two
  // atomics, the media manager's); null keeps them inside this object.
  explicit VIChanel(std::atomic<int>* videoFormat = nullptr);
  ~VIChanel() override;
  VIChanel(const VIChanel&) = delete;
  VIChanel& operator=(const VIChanel&) = delete;

  // The receiver's descriptor (-1 when /dev/tp2830 did not open).
  // The settings block mirror and flip come from (null: the shared one).
  void SetConfig(CSystemConfig* config) { m_Config = config; }
  void SetReceiverFd(int fd) { m_ReceiverFd.store(fd); }
  int ReceiverFd() const { return m_ReceiverFd.load(); }

  int InitViChn(int channels);
  int DeinitViChn();
  int SetViChnAttr(int ch, int sizeClass, int frameRate);
  int EnableViChn(int ch);
  int DisableViChn(int ch);
  // Every channel back to 1280x720 at 25 (kept for bring-up; unused).
  int ResetAllViChnTo720P25();

  // One camera's output attributes, read as one unit.
  OutAttr GetOutAttr(int ch) const;
  int VideoFormat(int ch) const;
  bool WatcherRunning() const { return m_Running.load() != 0; }
  int VbSource() const { return m_VbSource; }
  int ReceiverOutputMode() const { return m_ReceiverOutputMode; }

  // The receiver's names of a mode byte (without bit 6) and of a standard.
  static const char* ModeName(int mode);
  static const char* StdName(int standard);
  // The size class and frame rate of a supported mode; false otherwise.
  static bool LookupMode(int mode, int* sizeClass, int* frameRate);

 private:
  friend void mpp_ViThreadFun(VIChanel* self);
  void SetVideoFormat(int ch, int mode);
  void StopWatcher();
  // Sleeps on the time seam; ends early when the watcher is asked to stop.
  void WatcherSleepMs(int ms);

  std::thread m_Thread;
  int m_DoubleWidth = 1;
  int m_ReceiverOutputMode = -1;
  int m_VbSource = 0;
  int m_ChnCount = 2;
  int m_PixelFormat = FY_PIXEL_FORMAT_YUV_SEMIPLANAR_422;
  std::atomic<unsigned char> m_Running{1};
  mutable std::mutex m_AttrMutex;
  OutAttr m_OutAttr[kCameras];
  int m_PoolIds[kCameras][2] = {{-1, -1}, {-1, -1}};

  std::atomic<int> m_ReceiverFd{-1};
  std::atomic<int> m_OwnFormat[kCameras] = {{-1}, {-1}};
  std::atomic<int>* m_VideoFormat;
  CSystemConfig* m_Config = nullptr;
};
