#pragma once
// The settings block: one raw 348-byte record, the same bytes in memory and in
// the settings file "/mnt/config/vezuvoz". Little-endian int32 words, single
// bytes and NUL-terminated texts that may lack their NUL.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/observer.h"

struct SystemConfigData {
  int32_t m_Language;         // 0x00
  int32_t m_DateFormat;       // 0x04
  int32_t m_Reserved08;       // 0x08
  int32_t m_PhotoQuality;     // 0x0C
  int32_t m_Overwrite;        // 0x10
  int32_t m_VideoClipTime;    // 0x14
  int32_t m_Compress;         // 0x18
  int32_t m_RecordMode;       // 0x1C
  int32_t m_CvbsOut;          // 0x20
  int32_t m_Resolution;       // 0x24
  int32_t m_PreviewMode;      // 0x28
  int32_t m_WeekDisable[7];   // 0x2C
  int32_t m_TimeStart[3];     // 0x48
  int32_t m_TimeEnd[3];       // 0x54
  int32_t m_FrameRate[2];     // 0x60
  int32_t m_VideoQuality[2];  // 0x68
  int32_t m_RecordDisable[2]; // 0x70
  uint8_t m_LoginEnable;      // 0x78
  char m_Password[8];         // 0x79
  uint8_t m_Reserved81[3];    // 0x81
  uint8_t m_OsdEnable;        // 0x84
  uint8_t m_OsdEnable2;       // 0x85
  uint8_t m_Reserved86[2];    // 0x86
  int32_t m_VideoClipTimeMd;  // 0x88
  uint8_t m_Mirror[2];        // 0x8C
  uint8_t m_Flip[2];          // 0x8E
  uint8_t m_NoiseReduction;   // 0x90
  uint8_t m_Reserved91[3];    // 0x91
  int32_t m_Brightness;       // 0x94
  int32_t m_Chroma;           // 0x98
  int32_t m_Contrast;         // 0x9C
  int32_t m_DelayShutdown;    // 0xA0
  int32_t m_Sensitivity;      // 0xA4
  int32_t m_ReservedA8[2];    // 0xA8
  int32_t m_MdMask[35];       // 0xB0: camera 1 rows at word 0, camera 2 rows at word 19
  char m_PlateNumber[32];     // 0x13C
};

static_assert(sizeof(SystemConfigData) == 348, "the settings file is 348 bytes");
static_assert(offsetof(SystemConfigData, m_Language) == 0x00, "layout");
static_assert(offsetof(SystemConfigData, m_DateFormat) == 0x04, "layout");
static_assert(offsetof(SystemConfigData, m_PhotoQuality) == 0x0C, "layout");
static_assert(offsetof(SystemConfigData, m_Overwrite) == 0x10, "layout");
static_assert(offsetof(SystemConfigData, m_VideoClipTime) == 0x14, "layout");
static_assert(offsetof(SystemConfigData, m_Compress) == 0x18, "layout");
static_assert(offsetof(SystemConfigData, m_RecordMode) == 0x1C, "layout");
static_assert(offsetof(SystemConfigData, m_CvbsOut) == 0x20, "layout");
static_assert(offsetof(SystemConfigData, m_Resolution) == 0x24, "layout");
static_assert(offsetof(SystemConfigData, m_PreviewMode) == 0x28, "layout");
static_assert(offsetof(SystemConfigData, m_WeekDisable) == 0x2C, "layout");
static_assert(offsetof(SystemConfigData, m_TimeStart) == 0x48, "layout");
static_assert(offsetof(SystemConfigData, m_TimeEnd) == 0x54, "layout");
static_assert(offsetof(SystemConfigData, m_FrameRate) == 0x60, "layout");
static_assert(offsetof(SystemConfigData, m_VideoQuality) == 0x68, "layout");
static_assert(offsetof(SystemConfigData, m_RecordDisable) == 0x70, "layout");
static_assert(offsetof(SystemConfigData, m_LoginEnable) == 0x78, "layout");
static_assert(offsetof(SystemConfigData, m_Password) == 0x79, "layout");
static_assert(offsetof(SystemConfigData, m_OsdEnable) == 0x84, "layout");
static_assert(offsetof(SystemConfigData, m_OsdEnable2) == 0x85, "layout");
static_assert(offsetof(SystemConfigData, m_VideoClipTimeMd) == 0x88, "layout");
static_assert(offsetof(SystemConfigData, m_Mirror) == 0x8C, "layout");
static_assert(offsetof(SystemConfigData, m_Flip) == 0x8E, "layout");
static_assert(offsetof(SystemConfigData, m_NoiseReduction) == 0x90, "layout");
static_assert(offsetof(SystemConfigData, m_Brightness) == 0x94, "layout");
static_assert(offsetof(SystemConfigData, m_Chroma) == 0x98, "layout");
static_assert(offsetof(SystemConfigData, m_Contrast) == 0x9C, "layout");
static_assert(offsetof(SystemConfigData, m_DelayShutdown) == 0xA0, "layout");
static_assert(offsetof(SystemConfigData, m_Sensitivity) == 0xA4, "layout");
static_assert(offsetof(SystemConfigData, m_MdMask) == 0xB0, "layout");
static_assert(offsetof(SystemConfigData, m_PlateNumber) == 0x13C, "layout");

// Values of m_RecordMode (the record settings' list, in its order).
enum RecordMode : int32_t {
  kRecordManual = 0,   // REC starts and STOP stops; clips rotate at their length
  kRecordPowerUp = 1,  // starts by itself once the cameras have settled, and keeps going
  kRecordTimed = 2,    // inside the week's time windows
  kRecordMotion = 3,   // a clip of the motion length on each camera's motion
};

// Bits of m_OsdEnable.
enum OsdBit {
  kOsdClock = 0,
  kOsdTimeInRecordings = 1,
  kOsdCameraNames = 2,
  kOsdCameraNamesInRecordings = 3,
  kOsdFormatNotices = 4,
  kOsdStatusBar = 5,
  kOsdPlayerStatusBar = 6,
  kOsdPlateNumber = 7,
};
// Bits of m_OsdEnable2.
enum Osd2Bit {
  kOsd2PlateInRecordings = 0,
};
inline bool OsdOn(uint8_t field, int bit) { return (field >> bit) & 1; }

// Fields of the live block are read by other threads while the GUI thread
// writes them: whole-field relaxed atomic accesses, never a torn value.
template <class T>
inline T CfgGet(const T& field) {
  return __atomic_load_n(&field, __ATOMIC_RELAXED);
}
template <class T>
inline void CfgSet(T& field, T value) {
  __atomic_store_n(&field, value, __ATOMIC_RELAXED);
}

// Every field of the record, in order: whole copies go field by field with
// the same atomic accesses as single fields.
#define DVR_CONFIG_FIELDS(X)                                                                                 \
  X(m_Language) X(m_DateFormat) X(m_Reserved08) X(m_PhotoQuality) X(m_Overwrite) X(m_VideoClipTime)         \
  X(m_Compress) X(m_RecordMode) X(m_CvbsOut) X(m_Resolution) X(m_PreviewMode) X(m_WeekDisable) X(m_TimeStart) \
  X(m_TimeEnd) X(m_FrameRate) X(m_VideoQuality) X(m_RecordDisable) X(m_LoginEnable) X(m_Password)            \
  X(m_Reserved81) X(m_OsdEnable) X(m_OsdEnable2) X(m_Reserved86) X(m_VideoClipTimeMd) X(m_Mirror) X(m_Flip)  \
  X(m_NoiseReduction) X(m_Reserved91) X(m_Brightness) X(m_Chroma) X(m_Contrast) X(m_DelayShutdown)           \
  X(m_Sensitivity) X(m_ReservedA8) X(m_MdMask) X(m_PlateNumber)

#define DVR_CONFIG_FIELD_SIZE(f) +sizeof(SystemConfigData::f)
static_assert(0 DVR_CONFIG_FIELDS(DVR_CONFIG_FIELD_SIZE) == sizeof(SystemConfigData), "every field is listed once");
#undef DVR_CONFIG_FIELD_SIZE

template <class T>
inline void CfgCopyField(T& to, const T& from) {
  CfgSet(to, CfgGet(from));
}
template <class T, std::size_t N>
inline void CfgCopyField(T (&to)[N], const T (&from)[N]) {
  for (std::size_t i = 0; i < N; ++i) CfgSet(to[i], CfgGet(from[i]));
}
// Copies the whole record, each word and byte read and written whole.
inline void CfgCopy(SystemConfigData& to, const SystemConfigData& from) {
#define DVR_CONFIG_COPY_FIELD(f) CfgCopyField(to.f, from.f);
  DVR_CONFIG_FIELDS(DVR_CONFIG_COPY_FIELD)
#undef DVR_CONFIG_COPY_FIELD
}

// Text field read with its bound (a field may lack its NUL).
std::string CfgText(const char* field, std::size_t size);

class CSystemConfig : public Singleton<CSystemConfig> {
 public:
  static constexpr int kSize = 348;

  CSystemConfig();  // the board's settings file
  explicit CSystemConfig(std::string filePath);
  ~CSystemConfig() override = default;

  void LoadConfig();
  void SetDefaultConfig();
  bool SaveAllConfig();
  bool SaveConfig(const void* field, int len);

  // The live block: read by every module, changed in place field by field.
  SystemConfigData m_Data{};

  // A whole private copy of the live block, field by field.
  SystemConfigData Copy() const;
  // Puts a whole record into the live block, field by field (GUI thread).
  void Store(const SystemConfigData& d);
  std::string Password() const { return CfgText(m_Data.m_Password, sizeof m_Data.m_Password); }
  std::string PlateNumber() const { return CfgText(m_Data.m_PlateNumber, sizeof m_Data.m_PlateNumber); }
  const std::string& FilePath() const { return m_path; }

  static void FillDefaults(SystemConfigData* d);
  // What a login password can hold: the characters of the full on-screen
  // keyboard. A loaded password with any other counts as not set.
  static const char* const kPasswordCharacters;

 protected:
  // Called between the temporary file's write and its rename (a test stops
  // the process here to stand for a power cut).
  virtual void OnTemporaryWritten() {}

 private:
  std::string m_path;
};
