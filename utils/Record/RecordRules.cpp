// The recorder's pure rules: encoder parameters, clip lengths, the timed
// mode's schedule and the media files' names.
#include <cstdio>

#include "utils/Record/RecordFolders.h"
#include "utils/Record/RecordModule.h"

// An index outside the table gives half an hour, the same as index 4.
int CRecordModule::ClipSeconds(int index) {
  static const int kTable[] = {60, 300, 600, 900, 1800, 3600, 5400, 10800};
  return (index >= 0 && index < 8) ? kTable[index] : 1800;
}

int CRecordModule::MotionClipSeconds(int index) {
  static const int kTable[] = {10, 30, 60, 300, 600, 1800};
  return (index >= 0 && index < 6) ? kTable[index] : 60;
}

// Bit rate = base for the picture size * target frame rate * quality factor, then the H.265 cut.
// For 1920x1080 at 25 frames, quality 1 and H.265: 200 * 25 = 5000, * 15 / 10 = 7500, * 6 / 10 =
// 4500 kbit/s.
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
  // The floor comes before the H.265 cut, so H.265 can go down to 480: 128 * 5 = 640, quality 4
  // makes it 224, raised to 800, then 480.
  if (rate < 800) rate = 800;
  if (h265) rate = rate * 6 / 10;
  p.u32BitRate = int32_t(rate);
  p.enAudioType = 37;
  p.s32AiDev = 0;
  return p;
}

bool CRecordModule::IsInSchedule(const SystemConfigData& cfg, const struct tm& t) {
  // tm_wday counts from Sunday, m_WeekDisable from Monday: Sunday 0 becomes 6, Monday 1 becomes 0.
  int day = t.tm_wday == 0 ? 6 : t.tm_wday - 1;
  if (day < 0 || day > 6 || cfg.m_WeekDisable[day] != 0) return false;
  int now = t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec;
  for (int k = 0; k < 3; ++k) {
    int start = cfg.m_TimeStart[k], end = cfg.m_TimeEnd[k];
    // The end second is outside: 28800 to 32400 holds 08:59:59 but not 09:00:00. A window whose
    // start is not before its end never matches, so none can run across midnight.
    if (start < end && start <= now && now < end) return true;
  }
  return false;
}

bool CRecordModule::IsInSchedule() { return IsInSchedule(m_Config, LocalNow()); }

// At 08:05:03 camera 1 gets the folder, the date text, then _080503_1 and the extension. A result
// over 511 characters is cut off.
std::string CRecordModule::MediaFileName(const std::string& folder, time_t when, int cameraNumber, const char* ext) {
  struct tm t = rec::Local(when);
  char name[512];
  std::snprintf(name, sizeof name, "%s/%s_%02d%02d%02d_%d.%s", folder.c_str(), rec::DateText(t).c_str(), t.tm_hour,
                t.tm_min, t.tm_sec, cameraNumber, ext);
  return name;
}
