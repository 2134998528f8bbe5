#include "utils/Record/RecordModule.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "common/log.h"
#include "platform/clock.h"
#include "platform/commands.h"
#include "platform/paths.h"
#include "utils/Record/RecordFolders.h"

using rec::DateText;
using rec::Exists;
using rec::Local;
using rec::MakeFolder;

namespace {

// A resumed start that did not take (no room yet, a thread that answered
// late) is tried again at this pace, not on every cycle.
constexpr int64_t kResumeRetryNs = 1000000000LL;

}  // namespace

CRecordModule::CRecordModule(int channels) : CRecordModule(channels, rec::KitSeams(), CSystemConfig::GetInstance()) {}

CRecordModule::CRecordModule(int channels, rec::RecordSeams seams, CSystemConfig* config)
    : m_Seams(std::move(seams)), m_Cfg(config) {
  m_ChannelCount = channels < 0 ? 0 : (channels > kMaxChannels ? kMaxChannels : channels);
  for (int ch = 0; ch < kMaxChannels; ++ch) {
    m_Recording[ch] = false;
    std::unique_ptr<rec::IClipWriter> first = m_Seams.makeWriter ? m_Seams.makeWriter(ch) : nullptr;
    std::unique_ptr<rec::IClipWriter> second = m_Seams.makeWriter ? m_Seams.makeWriter(ch) : nullptr;
    m_Channels[ch] = std::make_unique<rec::ChannelRecorder>(ch, std::move(first), std::move(second), &m_Recording[ch],
                                                            m_Seams.storage);
  }
  if (::pipe2(m_WakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    DVR_ERROR("pipe failed: %s", std::strerror(errno));
    m_WakePipe[0] = m_WakePipe[1] = -1;
  }
  if (m_Seams.storage) {
    m_Seams.storage->SetCardStopHandler([this](const std::string& mp) { StopRecordOnCard(mp); });
    m_Seams.storage->SetCardRotateHandler([this](const std::string& mp) { return RotateClipsOnCard(mp); });
  }
}

CRecordModule::~CRecordModule() {
  if (m_Seams.storage) {
    m_Seams.storage->SetCardStopHandler(nullptr);
    m_Seams.storage->SetCardRotateHandler(nullptr);
  }
  UnInit();
  for (int fd : m_WakePipe)
    if (fd >= 0) ::close(fd);
}

struct tm CRecordModule::LocalNow() {
  return Local(time_t(plat::Time().Now().sec));
}

void CRecordModule::InitVencPara() {
  for (int ch = 0; ch < kMaxChannels; ++ch) m_VencPara[ch] = rec::VencPara{};
  m_Armed = false;
  if (m_Cfg) m_Config = m_Cfg->Copy();
  for (int ch = 0; ch < m_ChannelCount; ++ch) {
    rec::CameraAttr cam = m_Seams.cameraAttr ? m_Seams.cameraAttr(ch) : rec::CameraAttr{};
    DVR_INFO("m_VencPara[ch].stPicSize.u32Width = %d m_VencPara[ch].stPicSize.u32Height = %d fps = %d\r\n", cam.width,
             cam.height, cam.frameRate);
    m_VencPara[ch] = ComputeVencPara(m_Config, ch, cam);
  }
}

// ---------------------------------------------------------------- init

void CRecordModule::StopEncoders(int venc, int aenc, int jpeg) {
  for (int ch = 0; ch < jpeg; ++ch)
    if (m_Encoders[ch] && m_Encoders[ch]->StopJpegEnc() != 0) DVR_ERROR("stopJpegEnc error");
  for (int ch = 0; ch < aenc; ++ch)
    if (m_Encoders[ch] && m_Encoders[ch]->StopAenc() != 0) DVR_ERROR("stopAenc error");
  for (int ch = 0; ch < venc; ++ch)
    if (m_Encoders[ch] && m_Encoders[ch]->StopVenc() != 0) DVR_ERROR("stopVenc error");
  for (int ch = 0; ch < kMaxChannels; ++ch) {
    if (m_Encoders[ch]) m_Encoders[ch]->UnInit();
    m_Encoders[ch].reset();
  }
}

// Creates and starts every camera's encoders: first every video encoder,
// then every audio encoder, then every JPEG encoder. An encoder that fails
// leaves everything started before it stopped again.
bool CRecordModule::StartEncodersLocked() {
  for (int ch = 0; ch < m_ChannelCount; ++ch) {
    if (m_Seams.makeEncoder) m_Encoders[ch] = m_Seams.makeEncoder(m_VencPara[ch]);
    if (!m_Encoders[ch] || m_Encoders[ch]->Init() != 0) {
      DVR_ERROR("create AVencChannel failed!");
      StopEncoders(0, 0, 0);
      return false;
    }
  }
  for (int ch = 0; ch < m_ChannelCount; ++ch) {
    if (m_Encoders[ch]->StartVenc() != 0) {
      DVR_ERROR("startVenc error");
      StopEncoders(ch, 0, 0);
      return false;
    }
  }
  for (int ch = 0; ch < m_ChannelCount; ++ch) {
    if (m_Encoders[ch]->StartAenc() != 0) {
      DVR_ERROR("startAenc error");
      StopEncoders(m_ChannelCount, ch, 0);
      return false;
    }
  }
  for (int ch = 0; ch < m_ChannelCount; ++ch) {
    if (m_Encoders[ch]->StartJpegEnc() != 0) {
      DVR_ERROR("startJpegEnc error");
      StopEncoders(m_ChannelCount, m_ChannelCount, ch);
      return false;
    }
  }
  return true;
}

void CRecordModule::StartPhotoThread() {
  char drain[64];
  while (m_WakePipe[0] >= 0 && ::read(m_WakePipe[0], drain, sizeof drain) > 0) {
  }
  m_PhotoStop = false;
  {
    // A photo is taken at its request or not at all: none left from the
    // last run of the live picture comes out under its old time's name.
    std::lock_guard<std::mutex> photoLock(m_PhotoMutex);
    for (bool& r : m_PhotoRequest) r = false;
    m_PhotoRunning = true;  // before the thread exists, so that a photo asked for at once is served
  }
  try {
    m_PhotoThread = std::thread(&CRecordModule::SnapshotThread, this);
  } catch (const std::system_error& e) {
    DVR_ERROR("create snap thread failed: %s", e.what());
    std::lock_guard<std::mutex> photoLock(m_PhotoMutex);
    m_PhotoRunning = false;
  }
}

int CRecordModule::Init() {
  std::lock_guard<std::mutex> lock(m_StartStopLock);
  if (m_Initialised) return 1;
  InitVencPara();
  m_AutoRecordDelay = 30;
  m_AutoResume = false;
  if (!StartEncodersLocked()) return 0;
  StartPhotoThread();
  m_Initialised = true;
  if (m_Config.m_RecordMode == kRecordMotion && m_Seams.motion && m_Seams.motion->Start() != 0)
    DVR_ERROR("startMotionDetect failed!");
  m_ModeStop = false;
  try {
    m_ModeThread = std::thread(&CRecordModule::RecordModeThread, this);
  } catch (const std::system_error& e) {
    DVR_ERROR("create record mode thread failed: %s", e.what());
  }
  DecideAndApplyLocked(rec::Event::kInit);
  return 1;
}

void CRecordModule::UnInit() {
  if (!m_Initialised) return;
  // The record-mode thread ends between two cycles; it needs the lock to
  // finish its cycle, so it is joined without it.
  m_ModeStop = true;
  if (m_ModeThread.joinable()) m_ModeThread.join();

  std::lock_guard<std::mutex> lock(m_StartStopLock);
  DecideAndApplyLocked(rec::Event::kUserStop);
  m_PhotoStop = true;
  if (m_WakePipe[1] >= 0) {
    char c = 1;
    (void)!::write(m_WakePipe[1], &c, 1);
  }
  if (m_PhotoThread.joinable()) m_PhotoThread.join();
  StopEncoders(m_ChannelCount, m_ChannelCount, m_ChannelCount);
  m_Initialised = false;
  if (m_Seams.motion) m_Seams.motion->Stop();
}

// ---------------------------------------------------------------- the rule

rec::Situation CRecordModule::ObserveLocked(rec::Event e) {
  rec::Situation s;
  s.mode = m_Config.m_RecordMode;
  s.clipSeconds = s.mode == kRecordMotion ? MotionClipSeconds(m_Config.m_VideoClipTimeMd)
                                          : ClipSeconds(m_Config.m_VideoClipTime);
  s.channelMask = m_ChannelMask.load();
  s.channels = m_ChannelCount;
  s.initialised = m_Initialised;
  for (int ch = 0; ch < m_ChannelCount; ++ch) {
    s.seconds[ch] = GetRecordTime(ch);
    s.disabled[ch] = RecordDisabled(ch);
  }
  s.armed = m_Armed;
  s.wanted = m_AutoResume;
  s.autoRecordDelay = m_AutoRecordDelay;
  s.ending = m_ModeStop;
  if (e != rec::Event::kCycle) return s;
  if (s.mode == kRecordTimed) s.inSchedule = IsInSchedule();
  if (s.mode == kRecordPowerUp) {
    s.resumeDue = m_LastResumeNs == 0 || plat::MonotonicNs() - m_LastResumeNs >= kResumeRetryNs;
    s.cardHasRoom = m_Seams.storage && m_Seams.storage->CurrentCardHasRoom();
  }
  // Only cameras not recording are asked, and only when motion can start one.
  if (s.mode == kRecordMotion && s.autoRecordDelay == 0 && s.armed && m_Seams.motion)
    for (int ch = 0; ch < m_ChannelCount; ++ch)
      s.motion[ch] = s.seconds[ch] < 0 && m_Seams.motion->GetMotionResult(ch) == 1;
  return s;
}

int CRecordModule::ApplyLocked(const rec::Decision& d) {
  m_Armed = d.armed;
  m_AutoResume = d.wanted;
  if (d.resumeTried) m_LastResumeNs = plat::MonotonicNs();
  int started = 0;
  for (const rec::Step& step : d.steps) {
    switch (step.act) {
      case rec::Act::kStart: started = StartRecordLocked(step.channel); break;
      case rec::Act::kStartByMask: started = StartRecordByMaskLocked(); break;
      case rec::Act::kResume:
        DVR_INFO("power-up recording resumed (mask %d)", m_ChannelMask.load());
        started = StartRecordByMaskLocked();
        break;
      case rec::Act::kStop: StopRecordLocked(step.channel); break;
      case rec::Act::kStopAll: StopAllLocked(); break;
      case rec::Act::kRotate: RotateLocked(step.channel); break;
      case rec::Act::kCountDown: --m_AutoRecordDelay; break;
    }
  }
  return started;
}

// ---------------------------------------------------------------- start

bool CRecordModule::RecordDisabled(int ch) const {
  return m_Cfg && CfgGet(m_Cfg->m_Data.m_RecordDisable[ch]) == 1;
}

std::string CRecordModule::FreeClipName(const std::string& folder, time_t when, int ch) {
  // A clip never replaces an earlier one: a restart within the same second
  // or a clock set back takes the next free second.
  std::string name;
  for (int k = 0; k < 86400; ++k) {
    name = MediaFileName(folder, when + k, ch + 1, "mp4");
    if (!Exists(name)) return name;
  }
  return name;
}

int CRecordModule::StartRecord(int channel) {
  std::lock_guard<std::mutex> lock(m_StartStopLock);
  return StartRecordLocked(channel);
}

int CRecordModule::StartRecordLocked(int channel) {
  if (!m_Initialised) {
    DVR_ERROR("venc not init!");
    return 0;
  }
  if (channel < 0 || channel > kAllChannels || (channel < kAllChannels && channel >= m_ChannelCount)) {
    DVR_ERROR("StartRecord: no channel %d", channel);
    return 0;
  }
  ReapFailedLocked();
  if (channel < kAllChannels && m_Recording[channel]) return 1;
  if (channel == kAllChannels) {
    bool all = m_ChannelCount > 0;
    for (int ch = 0; ch < m_ChannelCount; ++ch) all = all && m_Recording[ch];
    if (all) return 1;
  }
  std::string disk = m_Seams.storage ? m_Seams.storage->GetCurrentDiskPath() : std::string();
  DVR_INFO("szMediafile = %s\r\n", disk.c_str());
  if (disk.empty()) {
    DVR_ERROR("GetCurrentDiskPath failed!");
    return 0;
  }
  time_t now = time_t(plat::Time().Now().sec);
  std::string folder = disk + "/" + "video" + "/" + DateText(Local(now));
  if (!MakeFolder(folder)) {
    DVR_ERROR("mkdir %s failed!", folder.c_str());
    ReportWriteFailure(folder);
    return 0;
  }
  for (int ch = 0; ch < m_ChannelCount; ++ch) {
    if (channel != kAllChannels && ch != channel) continue;
    if (RecordDisabled(ch) || m_Recording[ch]) continue;
    StartChannelLocked(ch, folder, now);
  }
  return 1;
}

void CRecordModule::StartChannelLocked(int ch, const std::string& folder, time_t now) {
  rec::ChannelRecorder& channel = *m_Channels[ch];
  // A thread that answered too late, or stopped on a failed write, is
  // joined before the channel's writer is used again.
  channel.JoinEnded();
  if (!m_Encoders[ch] || !channel.CanStart()) return;
  const std::string name = FreeClipName(folder, now, ch);
  m_LastFile[ch] = name;
  DVR_INFO("%s", name.c_str());
  switch (channel.Start(m_Encoders[ch].get(), name, m_VencPara[ch])) {
    case rec::ChannelRecorder::kStarted: Notify(MSG_RECORD_STARTED, nullptr); break;
    case rec::ChannelRecorder::kOpenFailed: ReportWriteFailure(name); break;
    case rec::ChannelRecorder::kNotStarted: break;
  }
}

int CRecordModule::StartRecordByMask() {
  std::lock_guard<std::mutex> lock(m_StartStopLock);
  return DecideAndApplyLocked(rec::Event::kRecordKey);
}

int CRecordModule::StartRecordByMaskLocked() {
  switch (m_ChannelMask.load()) {
    case 1: return StartRecordLocked(0);
    case 2: return StartRecordLocked(1);
    case 3: return StartRecordLocked(kAllChannels);
    default: return 0;
  }
}

// ---------------------------------------------------------------- stop

bool CRecordModule::StopChannelLocked(int ch) {
  bool was = false;
  const bool any = m_Channels[ch]->Stop(&was);
  if (was) Notify(MSG_RECORD_STOPPED, nullptr);
  return any;
}

void CRecordModule::StopRecord(int channel) {
  std::lock_guard<std::mutex> lock(m_StartStopLock);
  StopRecordLocked(channel);
}

// The "sync" runs under the lock: a start waits for it (design/recording.md
// says what that costs).
void CRecordModule::StopRecordLocked(int channel) {
  if (channel == kAllChannels) {
    for (int ch = 0; ch < m_ChannelCount; ++ch) StopChannelLocked(ch);
    plat::System("sync");
    return;
  }
  if (channel < 0 || channel >= m_ChannelCount) return;
  if (StopChannelLocked(channel)) plat::System("sync");
}

void CRecordModule::StopAllRecord() {
  std::lock_guard<std::mutex> lock(m_StartStopLock);
  DecideAndApplyLocked(rec::Event::kUserStop);
}

void CRecordModule::SuspendAllRecord() {
  std::lock_guard<std::mutex> lock(m_StartStopLock);
  DecideAndApplyLocked(rec::Event::kSuspend);
}

void CRecordModule::StopAllLocked() {
  int seconds[kMaxChannels] = {-1, -1};
  for (int ch = 0; ch < m_ChannelCount; ++ch) seconds[ch] = GetRecordTime(ch);
  StopRecordLocked(kAllChannels);
  for (int ch = 0; ch < m_ChannelCount; ++ch) {
    if (seconds[ch] >= 0 && seconds[ch] <= 2 && !m_LastFile[ch].empty() && Exists(m_LastFile[ch])) {
      DVR_INFO("delete short clip %s", m_LastFile[ch].c_str());
      if (::unlink(plat::Path(m_LastFile[ch]).c_str()) != 0)
        DVR_ERROR("unlink %s failed: %s", m_LastFile[ch].c_str(), std::strerror(errno));
    }
    m_LastFile[ch].clear();
  }
}

void CRecordModule::StopRecordOnCard(const std::string& mountPoint) {
  if (mountPoint.empty()) return;
  std::lock_guard<std::mutex> lock(m_StartStopLock);
  const std::string prefix = mountPoint + "/";
  bool any = false;
  for (int ch = 0; ch < m_ChannelCount; ++ch)
    if (m_Channels[ch]->HasClipOn(prefix)) any = StopChannelLocked(ch) || any;
  if (any) plat::System("sync");
}

void CRecordModule::ReapFailedLocked() {
  for (int ch = 0; ch < m_ChannelCount; ++ch) {
    if (!m_Channels[ch]->WriteFailed()) continue;
    DVR_ERROR("channel %d: the clip %s cannot be written, recording stopped", ch, m_LastFile[ch].c_str());
    ReportWriteFailure(m_LastFile[ch]);
    StopChannelLocked(ch);
    plat::System("sync");
  }
}

void CRecordModule::ReportWriteFailure(const std::string& boardPath) {
  if (m_Seams.storage && !boardPath.empty()) m_Seams.storage->WriteFailed(boardPath);
}

bool CRecordModule::RotateClipsOnCard(const std::string& mountPoint) {
  if (mountPoint.empty()) return false;
  std::lock_guard<std::mutex> lock(m_StartStopLock);
  const std::string prefix = mountPoint + "/";
  rec::Situation s = ObserveLocked(rec::Event::kCardLowSpace);
  for (int ch = 0; ch < m_ChannelCount; ++ch)
    if (m_Channels[ch]->RecordingOn(prefix)) s.onCard |= 1 << ch;
  const rec::Decision d = rec::Decide(s, rec::Event::kCardLowSpace);
  ApplyLocked(d);
  return !d.steps.empty();
}

// The clip length was reached: the channels stop and start again at once;
// the finished clips are closed and synced after the new ones run.
void CRecordModule::RotateLocked(int restartMask) {
  for (int ch = 0; ch < m_ChannelCount; ++ch)
    if (m_Channels[ch]->StopForRotation()) Notify(MSG_RECORD_STOPPED, nullptr);
  if (restartMask < 0) {
    StartRecordByMaskLocked();
  } else {
    for (int ch = 0; ch < m_ChannelCount; ++ch)
      if (restartMask & (1 << ch)) StartRecordLocked(ch);
  }
  for (int ch = 0; ch < m_ChannelCount; ++ch) m_Channels[ch]->CloseFinished();
  plat::System("sync");
}

// Each camera's time is read under its channel's lock, so it is its clip's
// time or -1, never a mix of two clips; the two cameras are read one after
// the other, which a rotation between them may change (the live view's
// second is off by one at most).
int CRecordModule::GetRecordTime(int channel) {
  if (channel >= 0 && channel < m_ChannelCount) return m_Channels[channel]->RecordedSeconds();
  if (channel != kAllChannels) return -1;
  int best = -1;
  for (int ch = 0; ch < m_ChannelCount; ++ch) {
    int s = GetRecordTime(ch);
    if (s > best) best = s;
  }
  return best;
}

void CRecordModule::SetAutoRecord(int delay) {
  std::lock_guard<std::mutex> lock(m_StartStopLock);
  m_AutoRecordDelay = delay;
  DecideAndApplyLocked(rec::Event::kAutoRecord);
}

std::string CRecordModule::LastStartedFile(int channel) {
  std::lock_guard<std::mutex> lock(m_StartStopLock);
  return (channel >= 0 && channel < kMaxChannels) ? m_LastFile[channel] : std::string();
}

bool CRecordModule::Armed() {
  std::lock_guard<std::mutex> lock(m_StartStopLock);
  return m_Armed;
}

bool CRecordModule::AutoResume() {
  std::lock_guard<std::mutex> lock(m_StartStopLock);
  return m_AutoResume;
}

int CRecordModule::AutoRecordDelay() {
  std::lock_guard<std::mutex> lock(m_StartStopLock);
  return m_AutoRecordDelay;
}

void CRecordModule::SetRecordThreadStartHook(std::function<void(int channel)> hook) {
  for (auto& channel : m_Channels) channel->SetStartHook(hook);
}

// ---------------------------------------------------------------- threads

// Each cycle holds the start/stop lock for its whole check-and-act.
void CRecordModule::RecordModeThread() {
  const bool motion = m_Config.m_RecordMode == kRecordMotion;
  while (!m_ModeStop) {
    if (motion) {
      ModePauseMs(100);
      if (m_ModeStop) break;
    }
    {
      std::lock_guard<std::mutex> lock(m_StartStopLock);
      ReapFailedLocked();
      DecideAndApplyLocked(rec::Event::kCycle);
    }
    if (!motion) ModePauseMs(100);
  }
}

// The cycle's pause, cut short by a stop: a menu opening joins this thread
// without waiting out the rest of it. Each slice is a wake-up that costs about
// as much as a recording thread's cycle, so a stop waits up to a quarter of
// the pause rather than the thread waking a hundred times a second.
void CRecordModule::ModePauseMs(int ms) {
  const int64_t sliceNs = 25LL * 1000000;
  const int64_t deadline = plat::MonotonicNs() + int64_t(ms) * 1000000;
  while (!m_ModeStop) {
    const int64_t left = deadline - plat::MonotonicNs();
    if (left <= 0) return;
    plat::SleepNs(left < sliceNs ? left : sliceNs);
  }
}
