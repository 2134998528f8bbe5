#pragma once
// The recorder: encoders of both cameras, one recording thread per recording
// camera, the four record modes with clip rotation, and photos.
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

  // Read by the live view's timer; written by the live view from the signals.
  std::atomic<bool> m_Recording[kMaxChannels];
  std::atomic<int> m_ChannelMask{0xFFFF};

  // Photo thread state (read by tests and the live view).
  bool PhotoThreadRunning() const { return m_PhotoRunning.load(); }
  bool PhotoRequested(int camera);
  std::string LastStartedFile(int channel);
  bool Initialised() const { return m_Initialised.load(); }
  bool Armed() const { return m_Armed.load(); }
  int AutoRecordDelay() const { return m_AutoRecordDelay.load(); }
  // Power-up mode: recording was started and not stopped by the user, so it
  // is resumed whenever a channel of the mask is found not recording.
  bool AutoResume() const { return m_AutoResume.load(); }

  // Test hook: runs first in every recording thread, before its hand-off.
  void SetRecordThreadStartHook(std::function<void(int channel)> hook) { m_ThreadStartHook = std::move(hook); }

 private:
  enum HandOff { kWaiting = 0, kRunning = 1, kRefused = 2, kAbandoned = 3 };

  int StartRecordLocked(int channel);
  int StartRecordByMaskLocked();
  // Stops a channel: joins its thread, closes its clip, 29 when it had been
  // marked recording. True when there was anything to stop.
  bool StopChannelLocked(int ch);
  void StopRecordLocked(int channel);
  void StopAllRecordLocked(bool byUser = true);
  void ResumeLocked();
  void JoinFinishedThread(int ch);
  // The channels stop and start again; restartMask < 0 starts them by the
  // channel mask, else the channels of its bits.
  void RotateLocked(int restartMask = -1);
  void ReportWriteFailure(const std::string& boardPath);
  void ReapFailedLocked();
  void CloseClip(int ch, rec::IClipWriter& writer);
  std::string FreeClipName(const std::string& folder, time_t when, int ch);
  void StopEncoders(int venc, int aenc, int jpeg);

  void SetStopFlag(int ch);
  void WaitForFrame(int ch, int videoFd, int audioFd);
  void m_recordThreadFun(int ch);
  void RecordModeThread();
  void ModePauseMs(int ms);
  void SnapshotThread();
  int saveJpeg(int camera, const std::vector<rec::Piece>& pieces);

  struct tm LocalNow();

  rec::RecordSeams m_Seams;
  CSystemConfig* m_Cfg;

  SystemConfigData m_Config{};  // settings copy, taken by Init
  int m_ChannelCount;
  std::unique_ptr<rec::IEncoder> m_Encoders[kMaxChannels];
  rec::VencPara m_VencPara[kMaxChannels]{};
  std::thread m_RecordThread[kMaxChannels];
  std::thread m_PhotoThread;
  std::thread m_ModeThread;
  // Two writers per channel: at a clip rotation the next clip opens in the
  // spare one while the finished clip is closed after the restart.
  std::unique_ptr<rec::IClipWriter> m_Writers[kMaxChannels][2];
  std::atomic<int> m_CurWriter[kMaxChannels];
  std::string m_PhotoPath[kMaxChannels];

  std::mutex m_RecordMutex;      // stop flags and the start hand-off
  std::mutex m_PhotoMutex;       // photo requests and paths
  std::recursive_mutex m_StartStopLock;  // every start and stop of channels

  std::atomic<bool> m_Initialised{false};
  std::atomic<bool> m_PhotoRunning{false};
  std::atomic<bool> m_PhotoStop{false};
  bool m_PhotoRequest[kMaxChannels] = {false, false};
  int m_WakePipe[2] = {-1, -1};

  bool m_StopFlag[kMaxChannels] = {true, true};  // under m_RecordMutex
  // Readable once a channel's stop flag is set: wakes its recording thread
  // from its wait for the encoders.
  int m_StopWake[kMaxChannels] = {-1, -1};
  int m_HandOffState[kMaxChannels] = {kRunning, kRunning};
  std::atomic<bool> m_WriteFailed[kMaxChannels];

  std::atomic<bool> m_Armed{false};
  std::atomic<bool> m_AutoResume{false};
  int64_t m_LastResumeNs = 0;  // record-mode thread only
  std::atomic<int> m_AutoRecordDelay{30};
  std::atomic<bool> m_ModeStop{false};
  std::string m_LastFile[kMaxChannels];  // under m_StartStopLock
  std::string m_OpenClip[kMaxChannels][2];  // board paths of the clips the writers hold open

  std::function<void(int)> m_ThreadStartHook;
};
