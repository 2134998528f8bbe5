#include "utils/Record/RecordModule.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "common/log.h"
#include "media/clipCheck.h"
#include "platform/clock.h"
#include "platform/commands.h"
#include "platform/paths.h"

namespace {

constexpr int64_t kPhotoSilenceNs = 2000000000LL;
constexpr int kPhotoPollSliceMs = 20;
// A resumed start that did not take (no room yet, a thread that answered
// late) is tried again at this pace, not on every cycle.
constexpr int64_t kResumeRetryNs = 1000000000LL;

bool IsDir(const std::string& boardPath) {
  struct stat st;
  return ::stat(plat::Path(boardPath).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& boardPath) {
  struct stat st;
  return ::lstat(plat::Path(boardPath).c_str(), &st) == 0;
}

// Creates the folder with mode 0777 when it does not exist.
bool MakeFolder(const std::string& boardPath) {
  if (IsDir(boardPath)) return true;
  if (::mkdir(plat::Path(boardPath).c_str(), 0777) == 0) return true;
  return errno == EEXIST && IsDir(boardPath);
}

std::string DateText(const struct tm& t) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
  return buf;
}

struct tm Local(time_t when) {
  struct tm t;
  localtime_r(&when, &t);
  return t;
}

}  // namespace

CRecordModule::CRecordModule(int channels) : CRecordModule(channels, rec::KitSeams(), CSystemConfig::GetInstance()) {}

CRecordModule::CRecordModule(int channels, rec::RecordSeams seams, CSystemConfig* config)
    : m_Seams(std::move(seams)), m_Cfg(config) {
  m_ChannelCount = channels < 0 ? 0 : (channels > kMaxChannels ? kMaxChannels : channels);
  for (int ch = 0; ch < kMaxChannels; ++ch) {
    m_Recording[ch] = false;
    m_WriteFailed[ch] = false;
    m_CurWriter[ch] = 0;
    for (int k = 0; k < 2; ++k) {
      if (m_Seams.makeWriter) m_Writers[ch][k] = m_Seams.makeWriter(ch);
    }
  }
  if (::pipe2(m_WakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    DVR_ERROR("pipe failed: %s", std::strerror(errno));
    m_WakePipe[0] = m_WakePipe[1] = -1;
  }
  for (int& fd : m_StopWake) fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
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
  for (int fd : m_StopWake)
    if (fd >= 0) ::close(fd);
}

// ---------------------------------------------------------------- rules

int CRecordModule::ClipSeconds(int index) {
  static const int kTable[] = {60, 300, 600, 900, 1800, 3600, 5400, 10800};
  return (index >= 0 && index < 8) ? kTable[index] : 1800;
}

int CRecordModule::MotionClipSeconds(int index) {
  static const int kTable[] = {10, 30, 60, 300, 600, 1800};
  return (index >= 0 && index < 6) ? kTable[index] : 60;
}

rec::VencPara CRecordModule::ComputeVencPara(const SystemConfigData& cfg, int i, const rec::CameraAttr& cam) {
  rec::VencPara p{};
  bool h265 = cfg.m_Compress == 1;
  p.enType = h265 ? 265 : 96;
  p.s32Chn = i;
  p.stPicSize.u32Width = uint32_t(cam.width);
  p.stPicSize.u32Height = uint32_t(cam.height);
  p.u32Profile = 0;
  p.u32StatTime = 1;
  p.u32Gop = 30;
  p.s32RcWordC = 50;
  p.s32RcWordD = 15;
  p.u32MaxBitRate = 10000;
  p.enRcMode = 0;
  p.u32SrcFrameRate = (cam.frameRate == 25 || cam.frameRate == 30) ? cam.frameRate : 25;
  switch (cfg.m_FrameRate[i]) {
    case 1: p.u32DstFrameRate = 20; break;
    case 2: p.u32DstFrameRate = 15; break;
    case 3: p.u32DstFrameRate = 10; break;
    case 4: p.u32DstFrameRate = 5; break;
    default: p.u32DstFrameRate = p.u32SrcFrameRate; break;
  }
  int base;
  if (cam.width == 704 || cam.width == 720 || cam.width == 960) base = 128;
  else if (cam.width == 1280) base = 164;
  else base = cam.height == 1440 ? 300 : 200;
  int64_t rate = int64_t(base) * p.u32DstFrameRate;
  // Quality factors in integer steps, so that 0.35 or 0.7 never loses a unit.
  switch (cfg.m_VideoQuality[i]) {
    case 0: rate = rate * 3; break;
    case 1: rate = rate * 15 / 10; break;
    case 2: break;
    case 3: rate = rate * 7 / 10; break;
    case 4: rate = rate * 35 / 100; break;
    default: break;
  }
  if (rate < 800) rate = 800;
  if (h265) rate = rate * 6 / 10;
  p.u32BitRate = int32_t(rate);
  p.enAudioType = 37;
  p.s32AiDev = 0;
  return p;
}

bool CRecordModule::IsInSchedule(const SystemConfigData& cfg, const struct tm& t) {
  int day = t.tm_wday == 0 ? 6 : t.tm_wday - 1;
  if (day < 0 || day > 6 || cfg.m_WeekDisable[day] != 0) return false;
  int now = t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec;
  for (int k = 0; k < 3; ++k) {
    int start = cfg.m_TimeStart[k], end = cfg.m_TimeEnd[k];
    if (start < end && start <= now && now < end) return true;
  }
  return false;
}

bool CRecordModule::IsInSchedule() { return IsInSchedule(m_Config, LocalNow()); }

std::string CRecordModule::MediaFileName(const std::string& folder, time_t when, int cameraNumber, const char* ext) {
  struct tm t = Local(when);
  char name[512];
  std::snprintf(name, sizeof name, "%s/%s_%02d%02d%02d_%d.%s", folder.c_str(), DateText(t).c_str(), t.tm_hour,
                t.tm_min, t.tm_sec, cameraNumber, ext);
  return name;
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

int CRecordModule::Init() {
  std::lock_guard<std::recursive_mutex> lock(m_StartStopLock);
  if (m_Initialised) return 1;
  InitVencPara();
  m_AutoRecordDelay = 30;
  m_AutoResume = false;

  for (int ch = 0; ch < m_ChannelCount; ++ch) {
    if (m_Seams.makeEncoder) m_Encoders[ch] = m_Seams.makeEncoder(m_VencPara[ch]);
    if (!m_Encoders[ch] || m_Encoders[ch]->Init() != 0) {
      DVR_ERROR("create AVencChannel failed!");
      StopEncoders(0, 0, 0);
      return 0;
    }
  }
  // An encoder that fails leaves everything started before it stopped again.
  for (int ch = 0; ch < m_ChannelCount; ++ch) {
    if (m_Encoders[ch]->StartVenc() != 0) {
      DVR_ERROR("startVenc error");
      StopEncoders(ch, 0, 0);
      return 0;
    }
  }
  for (int ch = 0; ch < m_ChannelCount; ++ch) {
    if (m_Encoders[ch]->StartAenc() != 0) {
      DVR_ERROR("startAenc error");
      StopEncoders(m_ChannelCount, ch, 0);
      return 0;
    }
  }
  for (int ch = 0; ch < m_ChannelCount; ++ch) {
    if (m_Encoders[ch]->StartJpegEnc() != 0) {
      DVR_ERROR("startJpegEnc error");
      StopEncoders(m_ChannelCount, m_ChannelCount, ch);
      return 0;
    }
  }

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
    m_PhotoRunning = false;
  }

  m_Initialised = true;
  if (m_Config.m_RecordMode == kRecordMotion && m_Seams.motion && m_Seams.motion->Start() != 0)
    DVR_ERROR("startMotionDetect failed!");
  m_ModeStop = false;
  try {
    m_ModeThread = std::thread(&CRecordModule::RecordModeThread, this);
  } catch (const std::system_error& e) {
    DVR_ERROR("create record mode thread failed: %s", e.what());
  }
  m_Armed = m_Config.m_RecordMode == kRecordPowerUp;
  return 1;
}

void CRecordModule::UnInit() {
  if (!m_Initialised) return;
  // The record-mode thread ends between two cycles; it needs the lock to
  // finish its cycle, so it is joined without it.
  m_ModeStop = true;
  if (m_ModeThread.joinable()) m_ModeThread.join();

  std::lock_guard<std::recursive_mutex> lock(m_StartStopLock);
  StopAllRecordLocked();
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

// ---------------------------------------------------------------- start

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

void CRecordModule::CloseClip(int ch, rec::IClipWriter& writer) {
  for (int k = 0; k < 2; ++k) {
    if (m_Writers[ch][k].get() != &writer) continue;
    writer.Close();
    const std::string clip = m_OpenClip[ch][k];
    // Closed before its first fragment (no picture came, or the card took
    // no more): nothing in it plays.
    if (!clip.empty() && mp4::IsEmptyClip(plat::Path(clip))) {
      DVR_INFO("delete empty clip %s", clip.c_str());
      if (::unlink(plat::Path(clip).c_str()) != 0)
        DVR_ERROR("unlink %s failed: %s", clip.c_str(), std::strerror(errno));
    }
    if (!clip.empty() && m_Seams.storage) m_Seams.storage->ClipClosed(clip);
    m_OpenClip[ch][k].clear();
  }
}

void CRecordModule::JoinFinishedThread(int ch) {
  if (!m_RecordThread[ch].joinable()) return;
  SetStopFlag(ch);
  m_RecordThread[ch].join();
  for (int k = 0; k < 2; ++k)
    if (m_Writers[ch][k] && (m_Writers[ch][k]->IsOpen() || !m_OpenClip[ch][k].empty()))
      CloseClip(ch, *m_Writers[ch][k]);
}

int CRecordModule::StartRecord(int channel) {
  std::lock_guard<std::recursive_mutex> lock(m_StartStopLock);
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
    if (m_Cfg && CfgGet(m_Cfg->m_Data.m_RecordDisable[ch]) == 1) continue;
    if (m_Recording[ch]) continue;
    // A thread that answered too late, or stopped on a failed write, is
    // joined before the channel's writer is used again.
    JoinFinishedThread(ch);
    rec::IEncoder* enc = m_Encoders[ch].get();
    int w = m_CurWriter[ch];
    rec::IClipWriter* writer = m_Writers[ch][w].get();
    if (!enc || !writer) continue;

    std::string name = FreeClipName(folder, now, ch);
    m_LastFile[ch] = name;
    DVR_INFO("%s", name.c_str());
    const rec::VencPara& p = m_VencPara[ch];
    if (writer->Open(name, int(p.stPicSize.u32Width), int(p.stPicSize.u32Height), p.u32DstFrameRate,
                     p.enType == 265) != 0) {
      DVR_ERROR("open %s failed: channel %d does not record", name.c_str(), ch);
      ReportWriteFailure(name);
      continue;
    }
    m_OpenClip[ch][w] = name;
    if (m_Seams.storage) m_Seams.storage->ClipOpened(name);
    enc->StartRecvPic();
    {
      std::lock_guard<std::mutex> rl(m_RecordMutex);
      m_HandOffState[ch] = kWaiting;
    }
    m_WriteFailed[ch] = false;
    int state = kWaiting;
    try {
      m_RecordThread[ch] = std::thread(&CRecordModule::m_recordThreadFun, this, ch);
      for (int i = 0; i < 100; ++i) {
        plat::SleepMs(1);
        std::lock_guard<std::mutex> rl(m_RecordMutex);
        state = m_HandOffState[ch];
        if (state != kWaiting) break;
      }
    } catch (const std::system_error& e) {
      DVR_ERROR("create record thread %d failed: %s", ch, e.what());
    }
    {
      // A thread that has not answered yet finds the hand-off abandoned and
      // ends without writing; it is joined at the channel's next start or stop.
      std::lock_guard<std::mutex> rl(m_RecordMutex);
      state = m_HandOffState[ch];
      if (state == kWaiting) m_HandOffState[ch] = kAbandoned;
    }
    if (state == kRunning) {
      m_Recording[ch] = true;
      Notify(MSG_RECORD_STARTED, nullptr);
    } else {
      DVR_ERROR("record thread %d did not start: channel %d does not record", ch, ch);
      enc->StopRecvPic();
      CloseClip(ch, *writer);
      ::unlink(plat::Path(name).c_str());  // nothing was written into it
    }
  }
  return 1;
}

int CRecordModule::StartRecordByMask() {
  std::lock_guard<std::recursive_mutex> lock(m_StartStopLock);
  // REC (or a restart after a switch-over) in the power-up mode: recording
  // is wanted again until the user stops it.
  const int mask = m_ChannelMask.load();
  if (m_Initialised && m_Config.m_RecordMode == kRecordPowerUp && mask >= 0 && mask <= 3) m_AutoResume = true;
  return StartRecordByMaskLocked();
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
  SetStopFlag(ch);
  bool hadThread = m_RecordThread[ch].joinable();
  if (hadThread) m_RecordThread[ch].join();
  bool was = m_Recording[ch].exchange(false);
  for (int k = 0; k < 2; ++k)
    if (m_Writers[ch][k] && (m_Writers[ch][k]->IsOpen() || !m_OpenClip[ch][k].empty()))
      CloseClip(ch, *m_Writers[ch][k]);
  m_WriteFailed[ch] = false;
  if (was) Notify(MSG_RECORD_STOPPED, nullptr);
  return was || hadThread;
}

void CRecordModule::StopRecord(int channel) {
  std::lock_guard<std::recursive_mutex> lock(m_StartStopLock);
  StopRecordLocked(channel);
}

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
  std::lock_guard<std::recursive_mutex> lock(m_StartStopLock);
  StopAllRecordLocked();
}

void CRecordModule::SuspendAllRecord() {
  std::lock_guard<std::recursive_mutex> lock(m_StartStopLock);
  StopAllRecordLocked(false);
}

void CRecordModule::StopAllRecordLocked(bool byUser) {
  int seconds[kMaxChannels] = {-1, -1};
  for (int ch = 0; ch < m_ChannelCount; ++ch) seconds[ch] = GetRecordTime(ch);
  StopRecordLocked(kAllChannels);
  // A stop that is not the user's, even before the power-up start was made
  // (the card reported full at start-up), leaves the recording wanted.
  if (byUser) m_AutoResume = false;
  else if (m_Initialised && m_Config.m_RecordMode == kRecordPowerUp && m_Armed) m_AutoResume = true;
  m_Armed = false;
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
  std::lock_guard<std::recursive_mutex> lock(m_StartStopLock);
  std::string prefix = mountPoint + "/";
  bool any = false;
  for (int ch = 0; ch < m_ChannelCount; ++ch) {
    bool onCard = false;
    for (int k = 0; k < 2; ++k) onCard = onCard || m_OpenClip[ch][k].compare(0, prefix.size(), prefix) == 0;
    if (onCard) any = StopChannelLocked(ch) || any;
  }
  if (any) plat::System("sync");
}

void CRecordModule::ReapFailedLocked() {
  for (int ch = 0; ch < m_ChannelCount; ++ch) {
    if (!m_WriteFailed[ch]) continue;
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
  std::lock_guard<std::recursive_mutex> lock(m_StartStopLock);
  const std::string prefix = mountPoint + "/";
  int recording = 0;
  for (int ch = 0; ch < m_ChannelCount; ++ch)
    if (m_Recording[ch] && m_OpenClip[ch][m_CurWriter[ch]].compare(0, prefix.size(), prefix) == 0)
      recording |= 1 << ch;
  if (!recording) return false;
  // Motion mode starts each camera on its own motion: only those recording
  // go on. The other modes go on by the mask, as at the clip length.
  RotateLocked(m_Config.m_RecordMode == kRecordMotion ? recording : -1);
  return true;
}

// The clip length was reached: the channels stop and start again at once;
// the finished clips are closed and synced after the new ones run.
void CRecordModule::RotateLocked(int restartMask) {
  int finished[kMaxChannels] = {-1, -1};
  for (int ch = 0; ch < m_ChannelCount; ++ch) {
    SetStopFlag(ch);
    if (m_RecordThread[ch].joinable()) m_RecordThread[ch].join();
    bool was = m_Recording[ch].exchange(false);
    int w = m_CurWriter[ch];
    if (m_Writers[ch][w] && (m_Writers[ch][w]->IsOpen() || !m_OpenClip[ch][w].empty())) {
      if (m_Writers[ch][1 - w] && !m_Writers[ch][1 - w]->IsOpen()) {
        finished[ch] = w;
        m_CurWriter[ch] = 1 - w;
      } else {
        CloseClip(ch, *m_Writers[ch][w]);
      }
    }
    m_WriteFailed[ch] = false;
    if (was) Notify(MSG_RECORD_STOPPED, nullptr);
  }
  if (restartMask < 0) {
    StartRecordByMaskLocked();
  } else {
    for (int ch = 0; ch < m_ChannelCount; ++ch)
      if (restartMask & (1 << ch)) StartRecordLocked(ch);
  }
  for (int ch = 0; ch < m_ChannelCount; ++ch)
    if (finished[ch] >= 0) CloseClip(ch, *m_Writers[ch][finished[ch]]);
  plat::System("sync");
}

int CRecordModule::GetRecordTime(int channel) {
  if (channel >= 0 && channel < m_ChannelCount) {
    if (!m_Recording[channel]) return -1;
    rec::IClipWriter* w = m_Writers[channel][m_CurWriter[channel]].get();
    return w ? w->GetRecordedSeconds() : 0;
  }
  if (channel != kAllChannels) return -1;
  int best = -1;
  for (int ch = 0; ch < m_ChannelCount; ++ch) {
    int s = GetRecordTime(ch);
    if (s > best) best = s;
  }
  return best;
}

void CRecordModule::SetAutoRecord(int delay) {
  std::lock_guard<std::recursive_mutex> lock(m_StartStopLock);
  m_AutoRecordDelay = delay;
  switch (m_Config.m_RecordMode) {
    case kRecordPowerUp:
      if (m_Armed) {
        // Once the cameras are known, the start is kept up from here on.
        const int mask = m_ChannelMask.load();
        if (m_Initialised && mask >= 0 && mask <= 3) m_AutoResume = true;
        StartRecordByMaskLocked();
      }
      break;
    case kRecordTimed:
    case kRecordMotion: m_Armed = true; break;
    default: break;
  }
}

std::string CRecordModule::LastStartedFile(int channel) {
  std::lock_guard<std::recursive_mutex> lock(m_StartStopLock);
  return (channel >= 0 && channel < kMaxChannels) ? m_LastFile[channel] : std::string();
}

// ---------------------------------------------------------------- threads

void CRecordModule::SetStopFlag(int ch) {
  {
    std::lock_guard<std::mutex> rl(m_RecordMutex);
    m_StopFlag[ch] = true;
  }
  uint64_t one = 1;
  if (m_StopWake[ch] >= 0 && ::write(m_StopWake[ch], &one, sizeof one) < 0) {
    // The count is already high: the thread wakes anyway.
  }
}

// Between frames the thread sleeps on the encoders' descriptors instead of
// waking every millisecond to find nothing; a frame is still taken as soon
// as it waits. Without descriptors it polls.
void CRecordModule::WaitForFrame(int ch, int videoFd, int audioFd) {
  if (videoFd < 0 || audioFd < 0 || m_StopWake[ch] < 0) return;
  pollfd fds[3] = {{videoFd, POLLIN, 0}, {audioFd, POLLIN, 0}, {m_StopWake[ch], POLLIN, 0}};
  while (::poll(fds, 3, -1) < 0 && errno == EINTR) {
  }
}

void CRecordModule::m_recordThreadFun(int ch) {
  if (m_ThreadStartHook) m_ThreadStartHook(ch);
  {
    std::lock_guard<std::mutex> rl(m_RecordMutex);
    if (ch < 0 || ch >= m_ChannelCount) {
      DVR_ERROR("m_recordThreadFun chn %d ERROR!", ch);
      return;
    }
    // The start stopped waiting for this thread: it must not write.
    if (m_HandOffState[ch] != kWaiting) return;
    if (!m_StopFlag[ch]) {
      m_HandOffState[ch] = kRefused;
      return;
    }
    m_HandOffState[ch] = kRunning;
    m_StopFlag[ch] = false;
    uint64_t count;
    if (m_StopWake[ch] >= 0 && ::read(m_StopWake[ch], &count, sizeof count) < 0) {
      // Nothing was pending.
    }
  }
  DVR_INFO("record thread %d run!", ch);
  rec::IEncoder* enc = m_Encoders[ch].get();
  rec::IClipWriter* writer = m_Writers[ch][m_CurWriter[ch]].get();
  const int videoFd = enc->VideoFd(), audioFd = enc->AudioFd();
  for (;;) {
    {
      std::lock_guard<std::mutex> rl(m_RecordMutex);
      if (m_StopFlag[ch]) break;
    }
    rec::MoveResult v = enc->MoveVideo(*writer);
    rec::MoveResult a = v == rec::kMoveFailed ? rec::kMoveNone : enc->MoveAudio(*writer);
    if (v == rec::kMoveFailed || a == rec::kMoveFailed) {
      // The record-mode thread (or the next start or stop) stops the channel.
      m_WriteFailed[ch] = true;
      break;
    }
    plat::SleepMs(1);
    if (v == rec::kMoveNone && a == rec::kMoveNone) WaitForFrame(ch, videoFd, audioFd);
  }
  enc->StopRecvPic();
  DVR_INFO("record thread %d exit!", ch);
}

void CRecordModule::RecordModeThread() {
  const int mode = m_Config.m_RecordMode;
  const int clipLen = mode == kRecordMotion ? MotionClipSeconds(m_Config.m_VideoClipTimeMd) : ClipSeconds(m_Config.m_VideoClipTime);
  while (!m_ModeStop) {
    if (mode == kRecordMotion) {
      ModePauseMs(100);
      if (m_ModeStop) break;
    }
    {
      std::lock_guard<std::recursive_mutex> lock(m_StartStopLock);
      ReapFailedLocked();
      bool any = false;
      for (int ch = 0; ch < m_ChannelCount; ++ch) any = any || m_Recording[ch];
      if (mode == kRecordManual || mode == kRecordPowerUp) {
        if (any && GetRecordTime(kAllChannels) >= clipLen) RotateLocked();
        if (mode == kRecordPowerUp) ResumeLocked();
      } else if (mode == kRecordTimed) {
        bool inside = IsInSchedule();
        if (any) {
          if (GetRecordTime(kAllChannels) >= clipLen) {
            if (inside) RotateLocked();
            else StopRecordLocked(kAllChannels);
          }
          if (!inside) StopAllRecordLocked();
        }
        any = false;
        for (int ch = 0; ch < m_ChannelCount; ++ch) any = any || m_Recording[ch];
        if (!any && inside) StartRecordByMaskLocked();
      } else if (mode == kRecordMotion) {
        int delay = m_AutoRecordDelay;
        if (delay > 0) {
          m_AutoRecordDelay = delay - 1;
        } else if (delay == 0 && m_Armed && m_Seams.motion) {
          for (int ch = 0; ch < m_ChannelCount; ++ch) {
            if (!m_Recording[ch] && m_Seams.motion->GetMotionResult(ch) == 1) StartRecordLocked(ch);
            if (m_Recording[ch] && GetRecordTime(ch) >= clipLen) StopRecordLocked(ch);
          }
        }
      }
    }
    if (mode != kRecordMotion) ModePauseMs(100);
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

// Power-up mode: a channel of the mask that is not recording although the
// recording is wanted (the card came back or has room again, the cameras
// changed, a start did not take) is started again.
void CRecordModule::ResumeLocked() {
  if (!m_AutoResume || m_ModeStop) return;
  const int mask = m_ChannelMask.load();
  if (mask < 1 || mask > 3) return;
  bool missing = false;
  for (int ch = 0; ch < m_ChannelCount; ++ch) {
    if (!(mask & (1 << ch)) || m_Recording[ch]) continue;
    if (m_Cfg && CfgGet(m_Cfg->m_Data.m_RecordDisable[ch]) == 1) continue;
    missing = true;
  }
  if (!missing) return;
  const int64_t now = plat::MonotonicNs();
  if (m_LastResumeNs != 0 && now - m_LastResumeNs < kResumeRetryNs) return;
  m_LastResumeNs = now;
  if (!m_Seams.storage || !m_Seams.storage->CurrentCardHasRoom()) return;
  DVR_INFO("power-up recording resumed (mask %d)", mask);
  StartRecordByMaskLocked();
}

bool CRecordModule::PhotoRequested(int camera) {
  std::lock_guard<std::mutex> lock(m_PhotoMutex);
  return camera >= 0 && camera < kMaxChannels && m_PhotoRequest[camera];
}

int CRecordModule::saveJpeg(int camera, const std::vector<rec::Piece>& pieces) {
  const std::string& path = m_PhotoPath[camera];
  DVR_INFO("%s", path.c_str());
  std::string real = plat::Path(path);
  FILE* f = std::fopen(real.c_str(), "wb");
  if (!f) {
    DVR_ERROR("open file err");
    ReportWriteFailure(path);
    return 0;
  }
  bool ok = true;
  for (const rec::Piece& p : pieces)
    if (p.size && std::fwrite(p.data, 1, p.size, f) != p.size) ok = false;
  if (std::fflush(f) != 0) ok = false;
  if (std::fclose(f) != 0) ok = false;
  if (!ok) {
    // A truncated picture is not a photo.
    DVR_ERROR("write %s failed: %s", path.c_str(), std::strerror(errno));
    ::unlink(real.c_str());
    ReportWriteFailure(path);
    return 0;
  }
  return 1;
}

void CRecordModule::SnapshotThread() {
  int fds[kMaxChannels] = {-1, -1};
  for (int cam = 0; cam < m_ChannelCount; ++cam) {
    fds[cam] = m_Seams.jpeg ? m_Seams.jpeg->GetFd(cam) : -1;
    if (fds[cam] < 0) DVR_ERROR("FY_MPI_VENC_GetFd failed with %#x!", unsigned(fds[cam]));
  }
  m_PhotoRunning = true;
  int64_t deadline = plat::MonotonicNs() + kPhotoSilenceNs;
  while (!m_PhotoStop) {
    pollfd pfd[kMaxChannels + 1];
    int cams[kMaxChannels + 1];
    int n = 0;
    for (int cam = 0; cam < m_ChannelCount; ++cam) {
      if (fds[cam] < 0) continue;
      pfd[n] = pollfd{fds[cam], POLLIN, 0};
      cams[n++] = cam;
    }
    int wake = n;
    pfd[n++] = pollfd{m_WakePipe[0], POLLIN, 0};
    // Short real slices: the 2-s silence is measured on the board's clock.
    int r = ::poll(pfd, nfds_t(n), kPhotoPollSliceMs);
    if (r < 0) {
      if (errno == EINTR) continue;
      DVR_ERROR("snap select failed!");
      break;
    }
    if (m_PhotoStop) break;
    (void)wake;
    bool any = false;
    for (int i = 0; i < wake; ++i) {
      if (!(pfd[i].revents & (POLLIN | POLLERR | POLLHUP))) continue;
      int cam = cams[i];
      std::vector<rec::Piece> pieces;
      if (m_Seams.jpeg->Get(cam, &pieces) != 0) continue;
      any = true;
      bool written = false;
      {
        std::lock_guard<std::mutex> lock(m_PhotoMutex);
        if (m_PhotoRequest[cam]) {
          if (!saveJpeg(cam, pieces)) DVR_ERROR("saveJpeg failed!");
          m_PhotoRequest[cam] = false;
          written = true;
        }
      }
      m_Seams.jpeg->Release(cam);
      if (written) plat::System("sync");
    }
    int64_t now = plat::MonotonicNs();
    if (any) {
      deadline = now + kPhotoSilenceNs;
    } else if (now >= deadline) {
      DVR_ERROR("snap time out!");
      break;
    } else if (r > 0 && !(pfd[wake].revents & POLLIN)) {
      // Readable but nothing could be taken: do not spin on it.
      plat::SleepMs(10);
    }
  }
  // What was asked for and not taken is dropped with the thread.
  std::lock_guard<std::mutex> lock(m_PhotoMutex);
  m_PhotoRunning = false;
  for (bool& r : m_PhotoRequest) r = false;
}

bool CRecordModule::TakeSnapshot(const std::string& subFolder, const std::string& fileName) {
  if (!subFolder.empty() || !fileName.empty()) {
    // Photos are named by the clock only; no caller chooses a path.
    DVR_ERROR("TakeSnapshot: folder and file names are not taken");
    return false;
  }
  if (!m_Initialised) {
    DVR_ERROR("venc not init!");
    return false;
  }
  if (!m_PhotoRunning) {
    DVR_ERROR("snap thread not running!");
    return false;
  }
  std::string disk = m_Seams.storage ? m_Seams.storage->GetCurrentDiskPath() : std::string();
  if (disk.empty()) {
    DVR_ERROR("GetCurrentDiskPath failed!");
    return false;
  }
  time_t now = time_t(plat::Time().Now().sec);
  std::string folder = disk + "/" + "photo" + "/" + DateText(Local(now));
  if (!MakeFolder(folder)) {
    DVR_ERROR("mkdir %s failed!", folder.c_str());
    ReportWriteFailure(folder);
    return false;
  }
  std::string paths[kMaxChannels];
  for (int cam = 0; cam < kMaxChannels; ++cam) paths[cam] = MediaFileName(folder, now, cam + 1, "jpg");
  DVR_INFO("save = %s\r\n", paths[0].c_str());
  std::lock_guard<std::mutex> lock(m_PhotoMutex);
  if (!m_PhotoRunning) {
    DVR_ERROR("snap thread not running!");
    return false;
  }
  for (int cam = 0; cam < m_ChannelCount; ++cam) {
    m_PhotoPath[cam] = paths[cam];
    m_PhotoRequest[cam] = true;
  }
  return true;
}
