/*
 * Checks the rules that recording follows, each as a plain calculation: encoder parameters, clip
 * lengths, the weekly schedule and media file names. The tests call static methods of
 * CRecordModule, so no recorder object has to exist. Where a rule depends on settings, the test
 * takes the factory settings from Defaults(), overwrites the fields its case is about and passes
 * the block in. Tables of inputs and expected results carry the rate, clip length and schedule
 * rules.
 */
#include <gtest/gtest.h>

#include "utils/Record/RecordModule.h"

namespace {

SystemConfigData Defaults() {
  SystemConfigData d;
  CSystemConfig::FillDefaults(&d);
  return d;
}

struct RateCase {
  int width, height, fps;
  int compress, frameRateIndex, quality;
  int expectBitRate, expectSrc, expectDst;
};

TEST(RecordRules, BitRateBySizeRateAndQuality) {
  // A row multiplies out as a size weight, the recorded rate and a quality factor: 1280x720 at
  // quality 0 gives 164 × 30 × 3 = 14760. With compress 1 the result is cut to 0.6 of that, 8856.
  // The cut comes after the minimum, so the small pictures expect 800 × 0.6 = 480.
  const RateCase cases[] = {
      {1920, 1080, 25, 0, 0, 2, 5000, 25, 25},   // the examples
      {1920, 1080, 25, 1, 0, 2, 3000, 25, 25},
      {1280, 720, 30, 0, 0, 0, 14760, 30, 30},
      {1280, 720, 30, 1, 0, 0, 8856, 30, 30},
      {720, 576, 25, 0, 4, 4, 800, 25, 5},
      {720, 576, 25, 1, 4, 4, 480, 25, 5},
      {704, 576, 25, 1, 4, 4, 480, 25, 5},
      {960, 1080, 25, 0, 0, 1, 4800, 25, 25},    // 128 × 25 × 1.5
      {2560, 1440, 25, 0, 0, 3, 5250, 25, 25},   // 300 × 25 × 0.7
      {1920, 1080, 50, 0, 2, 4, 1050, 25, 15},   // 50 fps counts as 25; 200 × 15 × 0.35
      {1920, 1080, 30, 0, 1, 9, 4000, 30, 20},   // unknown quality: unchanged
      {1920, 1080, 30, 0, 3, 3, 1400, 30, 10},
      {1920, 1080, 30, 0, 7, 2, 6000, 30, 30},   // unknown frame-rate index: the source rate
      {1280, 720, 25, 0, 4, 4, 800, 25, 5},      // 164 × 5 × 0.35 = 287 → minimum 800
  };
  for (const RateCase& c : cases) {
    SystemConfigData cfg = Defaults();
    cfg.m_Compress = c.compress;
    cfg.m_FrameRate[1] = c.frameRateIndex;
    cfg.m_VideoQuality[1] = c.quality;
    rec::VencPara p = CRecordModule::ComputeVencPara(cfg, 1, rec::CameraAttr{c.fps, c.width, c.height});
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " fps " << c.fps << " compress " << c.compress
                                    << " rate " << c.frameRateIndex << " quality " << c.quality);
    EXPECT_EQ(p.u32BitRate, c.expectBitRate);
    EXPECT_EQ(p.u32SrcFrameRate, c.expectSrc);
    EXPECT_EQ(p.u32DstFrameRate, c.expectDst);
    EXPECT_EQ(p.enType, c.compress == 1 ? 265 : 96);
    EXPECT_EQ(p.s32Chn, 1);
    EXPECT_EQ(int(p.stPicSize.u32Width), c.width);
    EXPECT_EQ(int(p.stPicSize.u32Height), c.height);
  }
}

TEST(RecordRules, FixedEncoderWords) {
  SystemConfigData cfg = Defaults();
  rec::VencPara p = CRecordModule::ComputeVencPara(cfg, 0, rec::CameraAttr{25, 1280, 720});
  // Reading the struct as consecutive 32-bit words pins its memory layout as well as its values: a
  // field added, moved or resized ahead of word 15 shifts these indices. The bit rate is left out
  // because it varies with picture and settings.
  const int32_t* w = reinterpret_cast<const int32_t*>(&p);
  // profile, statistics, GOP, C, D, (bit rate), maximum, mode, ..., audio payload, audio device
  EXPECT_EQ(w[4], 0);
  EXPECT_EQ(w[5], 1);
  EXPECT_EQ(w[6], 30);
  EXPECT_EQ(w[7], 50);
  EXPECT_EQ(w[8], 15);
  EXPECT_EQ(w[10], 10000);
  EXPECT_EQ(w[11], 0);
  EXPECT_EQ(w[14], 37);
  EXPECT_EQ(w[15], 0);
}

TEST(RecordRules, ClipLengthTables) {
  // The list covers 0 to 7; the indices 8, -1 and 100 lie outside it and fall back to 1800
  // seconds, the value of index 4.
  const int clip[][2] = {{0, 60}, {1, 300}, {2, 600}, {3, 900}, {4, 1800}, {5, 3600},
                         {6, 5400}, {7, 10800}, {8, 1800}, {-1, 1800}, {100, 1800}};
  for (auto& c : clip) EXPECT_EQ(CRecordModule::ClipSeconds(c[0]), c[1]) << c[0];
  // Motion clips have their own shorter list, 0 to 5, with 60 seconds as the fallback.
  const int md[][2] = {{0, 10}, {1, 30}, {2, 60}, {3, 300}, {4, 600}, {5, 1800}, {6, 60}, {-1, 60}, {7, 60}};
  for (auto& c : md) EXPECT_EQ(CRecordModule::MotionClipSeconds(c[0]), c[1]) << c[0];
}

int Hms(int h, int m, int s) { return h * 3600 + m * 60 + s; }

// Times are seconds since midnight. The two day fields count differently: wday starts at Sunday,
// m_WeekDisable at Monday, so the index is (wday + 6) % 7 and Sunday's 0 becomes 6.
struct ScheduleCase {
  const char* what;
  int wday;  // tm_wday: 0 Sunday
  int disabledIndex;  // m_WeekDisable index set to 1, -1 none
  int start0, end0, start1, end1;
  int now;
  bool inside;
};

TEST(RecordRules, Schedule) {
  // A window holds when start <= now < end on the same day. One that runs over midnight therefore
  // matches nothing: 22:00 to 02:00 rejects both 23:00 and 01:00.
  const ScheduleCase cases[] = {
      {"inside a window", 1, -1, Hms(8, 0, 0), Hms(12, 0, 0), 0, 0, Hms(9, 0, 0), true},
      {"start is inside", 1, -1, Hms(8, 0, 0), Hms(12, 0, 0), 0, 0, Hms(8, 0, 0), true},
      {"the last second", 1, -1, Hms(8, 0, 0), Hms(12, 0, 0), 0, 0, Hms(11, 59, 59), true},
      {"end is outside", 1, -1, Hms(8, 0, 0), Hms(12, 0, 0), 0, 0, Hms(12, 0, 0), false},
      {"before the start", 1, -1, Hms(8, 0, 0), Hms(12, 0, 0), 0, 0, Hms(7, 59, 59), false},
      {"Monday disabled (index 0)", 1, 0, Hms(8, 0, 0), Hms(12, 0, 0), 0, 0, Hms(9, 0, 0), false},
      {"Sunday is index 6", 0, 6, Hms(8, 0, 0), Hms(12, 0, 0), 0, 0, Hms(9, 0, 0), false},
      {"Sunday, Saturday disabled", 0, 5, Hms(8, 0, 0), Hms(12, 0, 0), 0, 0, Hms(9, 0, 0), true},
      {"Saturday is index 5", 6, 5, Hms(8, 0, 0), Hms(12, 0, 0), 0, 0, Hms(9, 0, 0), false},
      {"over midnight, late", 3, -1, Hms(22, 0, 0), Hms(2, 0, 0), 0, 0, Hms(23, 0, 0), false},
      {"over midnight, early", 3, -1, Hms(22, 0, 0), Hms(2, 0, 0), 0, 0, Hms(1, 0, 0), false},
      {"start = end ignored", 3, -1, Hms(9, 0, 0), Hms(9, 0, 0), 0, 0, Hms(9, 0, 0), false},
      {"second window", 4, -1, Hms(1, 0, 0), Hms(2, 0, 0), Hms(14, 0, 0), Hms(15, 0, 0), Hms(14, 30, 0), true},
      {"between windows", 4, -1, Hms(1, 0, 0), Hms(2, 0, 0), Hms(14, 0, 0), Hms(15, 0, 0), Hms(3, 0, 0), false},
  };
  for (const ScheduleCase& c : cases) {
    SystemConfigData cfg = Defaults();
    for (int& d : cfg.m_WeekDisable) d = 0;
    // Clears all three windows, so only the row's own count; the third stays at 0 to 0, which is
    // an empty window.
    for (int k = 0; k < 3; ++k) cfg.m_TimeStart[k] = cfg.m_TimeEnd[k] = 0;
    if (c.disabledIndex >= 0) cfg.m_WeekDisable[c.disabledIndex] = 1;
    cfg.m_TimeStart[0] = c.start0;
    cfg.m_TimeEnd[0] = c.end0;
    cfg.m_TimeStart[1] = c.start1;
    cfg.m_TimeEnd[1] = c.end1;
    struct tm t = {};
    t.tm_wday = c.wday;
    t.tm_hour = c.now / 3600;
    t.tm_min = c.now / 60 % 60;
    t.tm_sec = c.now % 60;
    EXPECT_EQ(CRecordModule::IsInSchedule(cfg, t), c.inside) << c.what;
  }
}

TEST(RecordRules, FileNamePattern) {
  struct tm t = {};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 4;
  t.tm_hour = 7;
  t.tm_min = 5;
  t.tm_sec = 9;
  t.tm_isdst = -1;
  // The name is expected in local time, so the moment is built from local fields too and the test
  // does not depend on the machine's zone.
  time_t when = mktime(&t);
  EXPECT_EQ(CRecordModule::MediaFileName("/mnt/SdCard1/video/20260304", when, 2, "mp4"),
            "/mnt/SdCard1/video/20260304/20260304_070509_2.mp4");
  EXPECT_EQ(CRecordModule::MediaFileName("/mnt/SdCard2/photo/20260304", when, 1, "jpg"),
            "/mnt/SdCard2/photo/20260304/20260304_070509_1.jpg");
}

}  // namespace
