#pragma once
// The recorder: encoders of both cameras, one channel recorder per camera
// (its recording thread and clips, ChannelRecorder.h), the four record modes
// with clip rotation (their rule, RecordPolicy.h), and photos. What it
// promises about the clips on the card, and the order of its locks among the
// other modules', is in design/recording.md.
#include <atomic>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/observer.h"
#include "config/SystemConfig.h"
#include "utils/Record/ChannelRecorder.h"
#include "utils/Record/RecordPolicy.h"
#include "utils/Record/RecordSeams.h"

class CRecordModule : public Singleton<CRecordModule>,
                      public AsyncObserver<DVR_NAME("CRecordModule")>,
                      public ISubject_d<DVR_NAME("CRecordModule")> {
 public:
  static constexpr int kMaxChannels = 2;
  // The channel argument that means every camera (StartRecord, StopRecord,
  // GetRecordTime).
  static constexpr int kAllChannels = 2;

  // The product's recorder: the media kit's classes and the shared settings.
  explicit CRecordModule(int channels = 2);
  // A recorder over the given seams and settings block (tests).
  CRecordModule(int channels, rec::RecordSeams seams, CSystemConfig* config);
  ~CRecordModule() override;
  CRecordModule(const CRecordModule&) = delete;
  CRecordModule& operator=(const CRecordModule&) = delete;

  int Init();
  void UnInit();
  int StartRecord(int channel);
  int StartRecordByMask();
  void StopRecord(int channel);
  void StopAllRecord();
  // Stops everything as StopAllRecord does, for a reason that is not the
  // user's (the card went, filled up or is being switched): in the power-up
  // mode recording starts again by itself once a card has room.
  void SuspendAllRecord();
  void SetAutoRecord(int delay);
  int GetRecordTime(int channel);
  bool TakeSnapshot(const std::string& subFolder, const std::string& fileName);
  void InitVencPara();
  bool IsInSchedule();
  // Closes the clips that lie on the card mounted at mountPoint (the card
  // manager calls it before that card goes away).
  void StopRecordOnCard(const std::string& mountPoint);
  // Closes the open clips on the card mounted at mountPoint and starts new
  // ones, as at the clip length (the card manager calls it when that card is
  // short of space and holds no closed clip). True when there were any.
  bool RotateClipsOnCard(const std::string& mountPoint);

  // Pure rules, also used by the tests.
  static rec::VencPara ComputeVencPara(const SystemConfigData& cfg, int camera, const rec::CameraAttr& cam);
  static int ClipSeconds(int clipTimeIndex);
  static int MotionClipSeconds(int clipTimeIndexMd);
  static bool IsInSchedule(const SystemConfigData& cfg, const struct tm& local);
  // "%s/%s_%02d%02d%02d_%d.mp4" (or .jpg) for the given second and camera number.
  static std::string MediaFileName(const std::string& folder, time_t when, int cameraNumber, const char* ext);

  // Read by the live view's timer; written by the live view from the signals
  // (also in the video-input watcher's thread), so both stay atomic. Each
  // m_Recording flag is set and cleared by its channel recorder.
  std::atomic<bool> m_Recording[kMaxChannels];
  std::atomic<int> m_ChannelMask{0xFFFF};

  // Photo thread state (read by tests and the live view).
  bool PhotoThreadRunning();
  bool PhotoRequested(int camera);
  std::string LastStartedFile(int channel);
  bool Initialised() const { return m_Initialised.load(); }
  bool Armed();
  int AutoRecordDelay();
  // Power-up mode: recording was started and not stopped by the user, so it
  // is resumed whenever a channel of the mask is found not recording.
  bool AutoResume();

  // Test hook: runs first in every recording thread, before its hand-off.
  void SetRecordThreadStartHook(std::function<void(int channel)> hook);

 private:
  // What the rule needs to know, gathered under the start/stop lock.
  rec::Situation ObserveLocked(rec::Event e);
  // Carries out the rule's steps; the last start's result, else 0.
  int ApplyLocked(const rec::Decision& d);
  int DecideAndApplyLocked(rec::Event e) { return ApplyLocked(rec::Decide(ObserveLocked(e), e)); }

  int StartRecordLocked(int channel);
  void StartChannelLocked(int ch, const std::string& folder, time_t now);
  int StartRecordByMaskLocked();
  // Stops a channel: joins its thread, closes its clip, 29 when it had been
  // marked recording. True when there was anything to stop.
  bool StopChannelLocked(int ch);
  void StopRecordLocked(int channel);
  void StopAllLocked();
  // The channels stop and start again; restartMask < 0 starts them by the
  // channel mask, else the channels of its bits.
  void RotateLocked(int restartMask);
  void ReportWriteFailure(const std::string& boardPath);
  void ReapFailedLocked();
  bool RecordDisabled(int ch) const;
  std::string FreeClipName(const std::string& folder, time_t when, int ch);
  bool StartEncodersLocked();
  void StopEncoders(int venc, int aenc, int jpeg);
  void StartPhotoThread();

  void RecordModeThread();
  void ModePauseMs(int ms);
  void SnapshotThread();
  int saveJpeg(int camera, const std::vector<rec::Piece>& pieces);

  struct tm LocalNow();

  rec::RecordSeams m_Seams;
  CSystemConfig* m_Cfg;

  // The settings copy, taken by Init under the start/stop lock; the threads
  // Init starts read it without the lock, as no Init runs while they do.
  SystemConfigData m_Config{};
  int m_ChannelCount;
  std::unique_ptr<rec::IEncoder> m_Encoders[kMaxChannels];
  rec::VencPara m_VencPara[kMaxChannels]{};
  std::unique_ptr<rec::ChannelRecorder> m_Channels[kMaxChannels];
  std::thread m_PhotoThread;
  std::thread m_ModeThread;
  std::string m_PhotoPath[kMaxChannels];

  std::mutex m_PhotoMutex;  // photo requests, paths and the photo thread's running flag
  // Every start and stop of channels. Nothing taken under it calls back into
  // the recorder (design/recording.md), so it is not recursive.
  std::mutex m_StartStopLock;

  // Atomic: TakeSnapshot reads it without the start/stop lock, so that a
  // photo never waits for a stop's sync.
  std::atomic<bool> m_Initialised{false};
  bool m_PhotoRunning = false;  // under m_PhotoMutex
  std::atomic<bool> m_PhotoStop{false};
  bool m_PhotoRequest[kMaxChannels] = {false, false};  // under m_PhotoMutex
  int m_WakePipe[2] = {-1, -1};

  // Under m_StartStopLock.
  bool m_Armed = false;
  bool m_AutoResume = false;
  int64_t m_LastResumeNs = 0;
  int m_AutoRecordDelay = 30;
  std::string m_LastFile[kMaxChannels];

  std::atomic<bool> m_ModeStop{false};  // asks the record-mode thread to end
};
