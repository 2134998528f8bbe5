/*
 * Describes the settings block as a table of rows and reads, writes and resets the block through
 * it. A caller gets a row from ConfigFields or FindConfigField and hands it to the accessors,
 * which turn its offset, width and count into a place in the raw bytes. Number fields go through
 * ConfigFieldValue and SetConfigFieldValue, texts through ConfigFieldText and SetConfigFieldText,
 * which checks characters with Utf8CharBytes. The table is constant; the accessors take no lock
 * and use plain memory accesses, so they suit a private copy of the block.
 */
#include "config/ConfigFields.h"

#include <cstring>

namespace {

// The characters of the full on-screen keyboard, all a password can hold.
constexpr char kPasswordChars[] =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
    " !@#%&*_-+=<>[]{}|\\:;\"',.?/";

// Fills a row's first two members. The stringised name is what FindConfigField matches, so
// renaming a struct member also changes the name by which its field is found.
#define DVR_FIELD(f) #f, offsetof(SystemConfigData, f)
// Elements of an array member, for example 28 / 4 = 7 for m_WeekDisable. sizeof does not evaluate
// its operand, so no object is needed.
#define DVR_COUNT(f) int(sizeof(SystemConfigData::f) / sizeof(*SystemConfigData::f))

// name, offset, width, count, text, hex, mended on load, min, max, default, meaning (, characters)
const ConfigField kFields[] = {
    {DVR_FIELD(m_Language), 4, 1, false, false, false, 0, 7, 7,
     "interface language: 0 English, 1 simplified Chinese, 2 French, 3 Spanish, 4 German, 5 Polish, 6 Korean, "
     "7 Japanese"},
    {DVR_FIELD(m_DateFormat), 4, 1, false, false, true, 0, 2, 0, "date order: 0 month/day/year, 1 day/month/year, "
                                                           "2 year/month/day"},
    {DVR_FIELD(m_PhotoQuality), 4, 1, false, false, true, 0, 2, 0, "photo quality: 0 high, 1 middle, 2 low"},
    {DVR_FIELD(m_Overwrite), 4, 1, false, false, true, 0, 1, 0,
     "full card: 0 delete the oldest recordings (overwrite on), 1 report the card full"},
    {DVR_FIELD(m_VideoClipTime), 4, 1, false, false, true, 0, 7, 4,
     "clip length: 0 1 minute, 1 5, 2 10, 3 15, 4 30, 5 60, 6 90 minutes, 7 3 hours (6 and 7: not in the menu)"},
    {DVR_FIELD(m_Compress), 4, 1, false, false, true, 0, 1, 1, "video codec: 0 H.264, 1 H.265"},
    {DVR_FIELD(m_RecordMode), 4, 1, false, false, true, 0, 3, 1,
     "record mode: 0 manual, 1 from power-up, 2 by the weekly schedule, 3 on motion"},
    {DVR_FIELD(m_CvbsOut), 4, 1, false, false, true, 0, 1, 1, "analog output: 0 PAL, 1 NTSC"},
    {DVR_FIELD(m_Resolution), 4, 1, false, false, true, 0, 6, 6,
     "HD output: 0 1024x768@60, 1 1280x720@50, 2 1280x720@60, 3 1280x800@60, 4 1440x900@60, 5 1920x1080@50, "
     "6 1920x1080@60"},
    {DVR_FIELD(m_PreviewMode), 4, 1, false, false, true, 0, 5, 0, "live-view layout"},
    {DVR_FIELD(m_WeekDisable), 4, DVR_COUNT(m_WeekDisable), false, false, true, 0, 1, 0,
     "per weekday, Monday first: 0 timed recording on that day, 1 none"},
    {DVR_FIELD(m_TimeStart), 4, DVR_COUNT(m_TimeStart), false, false, true, 0, 86399, 0,
     "start of timed-recording windows 1 to 3, seconds after midnight"},
    {DVR_FIELD(m_TimeEnd), 4, DVR_COUNT(m_TimeEnd), false, false, true, 0, 86399, 0,
     "end of windows 1 to 3, seconds after midnight (a window counts when its start is below its end)"},
    {DVR_FIELD(m_FrameRate), 4, DVR_COUNT(m_FrameRate), false, false, true, 0, 4, 0,
     "per camera: 0 the camera's own rate, 1 20 fps, 2 15 fps, 3 10 fps, 4 5 fps"},
    {DVR_FIELD(m_VideoQuality), 4, DVR_COUNT(m_VideoQuality), false, false, true, 0, 4, 2,
     "per camera: 0 highest to 4 lowest quality"},
    {DVR_FIELD(m_RecordDisable), 4, DVR_COUNT(m_RecordDisable), false, false, true, 0, 1, 0,
     "per camera: 0 recorded, 1 never recorded"},
    {DVR_FIELD(m_LoginEnable), 1, 1, false, false, false, 0, 1, 0,
     "1: the password is asked before the main menu and the playback list"},
    {DVR_FIELD(m_Password), 1, int(sizeof(SystemConfigData::m_Password)), true, false, false, 0, 4, 0, "login password (the on-screen keyboard's characters)",
     kPasswordChars},
    {DVR_FIELD(m_OsdEnable), 1, 1, false, true, false, 0, 0xFF, 0xFF,
     "bits: 0 clock, 1 time stamp in recordings, 2 camera names, 3 camera names in recordings, 4 format notices, "
     "5 status bar, 6 player's status bar, 7 plate number"},
    {DVR_FIELD(m_OsdEnable2), 1, 1, false, true, false, 0, 1, 1, "bit 0: plate number in recordings"},
    {DVR_FIELD(m_VideoClipTimeMd), 4, 1, false, false, true, 0, 5, 1,
     "clip length on motion: 0 10 s, 1 30 s, 2 1 minute, 3 5, 4 10, 5 30 minutes"},
    {DVR_FIELD(m_Mirror), 1, DVR_COUNT(m_Mirror), false, false, true, 0, 1, 0, "per camera: 1 mirrored"},
    {DVR_FIELD(m_Flip), 1, DVR_COUNT(m_Flip), false, false, true, 0, 1, 0, "per camera: 1 flipped"},
    {DVR_FIELD(m_NoiseReduction), 1, 1, false, false, true, 0, 1, 0, "1: noise reduction in the preview"},
    {DVR_FIELD(m_Brightness), 4, 1, false, false, true, 0, 10, 5, "camera brightness"},
    {DVR_FIELD(m_Chroma), 4, 1, false, false, true, 0, 10, 6, "camera colour saturation"},
    {DVR_FIELD(m_Contrast), 4, 1, false, false, true, 0, 10, 5, "camera contrast"},
    {DVR_FIELD(m_DelayShutdown), 4, 1, false, false, true, 0, 9999, 0,
     "seconds of the power-off countdown after a delayed shutdown"},
    {DVR_FIELD(m_Sensitivity), 4, 1, false, false, true, 0, 2, 0, "motion sensitivity: 0 high, 1 middle, 2 low"},
    {DVR_FIELD(m_MdMask), 4, DVR_COUNT(m_MdMask), false, true, false, 0, 0xFFFFF, 0,
     "motion mask: camera 1 rows in words 0 to 14, camera 2 rows in words 19 to 33; a set bit x excludes column x"},
    {DVR_FIELD(m_PlateNumber), 1, int(sizeof(SystemConfigData::m_PlateNumber)), true, false, false, 0, 10, 0,
     "licence plate"},
};

#undef DVR_FIELD
#undef DVR_COUNT

// Any object may be viewed as unsigned char, which lets one offset calculation serve fields of
// every type.
const unsigned char* Bytes(const SystemConfigData& d) { return reinterpret_cast<const unsigned char*>(&d); }
unsigned char* Bytes(SystemConfigData* d) { return reinterpret_cast<unsigned char*>(d); }

}  // namespace

// The same array limits m_Password in the table, so setting a password and checking a loaded one
// use one character set.
const char* const CSystemConfig::kPasswordCharacters = kPasswordChars;

// count must not be null: it is written without a test.
const ConfigField* ConfigFields(std::size_t* count) {
  *count = sizeof kFields / sizeof *kFields;
  return kFields;
}

// An exact, case-sensitive match. The loader in SystemConfig.cpp uses the results for "m_Password"
// and "m_PlateNumber" without a null test, so those two rows must stay in the table.
const ConfigField* FindConfigField(const std::string& name) {
  for (const ConfigField& f : kFields)
    if (name == f.name) return &f;
  return nullptr;
}

// index must lie in 0 to count - 1; it is not checked here. Element 2 of m_TimeEnd is read at 0x54
// + 2 * 4 = 0x5C.
int64_t ConfigFieldValue(const SystemConfigData& d, const ConfigField& f, int index) {
  const unsigned char* p = Bytes(d) + f.offset + std::size_t(index) * std::size_t(f.width);
  // Bytes are read unsigned: 0xFF gives 255, not -1, and so passes a max of 0xFF.
  if (f.width == 1) return *p;
  int32_t v;
  std::memcpy(&v, p, sizeof v);  // the block's words are little-endian, as this machine
  // The sign is kept: a word with its top bit set comes back negative and fails a range test whose
  // min is 0.
  return v;
}

// Stores without a range test and narrows to the element's width, so 256 put into a byte field
// would become 0. Test the value with ConfigValueInRange first.
void SetConfigFieldValue(SystemConfigData* d, const ConfigField& f, int index, int64_t value) {
  unsigned char* p = Bytes(d) + f.offset + std::size_t(index) * std::size_t(f.width);
  if (f.width == 1) {
    *p = static_cast<unsigned char>(value);
    return;
  }
  const int32_t v = int32_t(value);
  std::memcpy(p, &v, sizeof v);
}

std::string ConfigFieldText(const SystemConfigData& d, const ConfigField& f) {
  const char* p = reinterpret_cast<const char*>(Bytes(d) + f.offset);
  // The bound matters when the NUL is lacking: a completely filled 8-byte m_Password yields 8
  // characters and does not run on into the next field.
  return std::string(p, ::strnlen(p, std::size_t(f.count)));
}

// Counts the bytes that are not of the form 10xxxxxx, so the two bytes C3 A9 count as one
// character. It does not validate the text; SetConfigFieldText does that separately.
std::size_t ConfigTextLength(const std::string& text) {
  std::size_t n = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// n must be at least 1, since s[0] is read before n is looked at. The lead byte gives the length
// and the top bits, and each following byte adds six more: E2 82 AC goes 0x2, 0x82, 0x20AC and
// returns 3.
std::size_t Utf8CharBytes(const unsigned char* s, std::size_t n) {
  unsigned c = s[0];
  std::size_t len;
  unsigned cp;
  if (c < 0x80) {
    // Control characters, NUL among them, and DEL are not printable.
    return (c >= 0x20 && c != 0x7F) ? 1 : 0;
  } else if ((c & 0xE0) == 0xC0) {
    len = 2, cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3, cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4, cp = c & 0x07;
  } else {
    return 0;
  }
  // A character cut off by the end of the text is refused before its missing bytes are read.
  if (len > n) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    if ((s[i] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (s[i] & 0x3F);
  }
  // Indexed by len: the smallest code point that needs that many bytes. C0 80 decodes to 0, below
  // 0x80, and is refused as an overlong form.
  static const unsigned kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  // Also refuses values beyond Unicode's end, the surrogates and the control characters 0x80 to
  // 0x9F.
  if (cp < kLeast[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || (cp >= 0x80 && cp < 0xA0)) return 0;
  return len;
}

// All tests come before the first write, so a refusal leaves the field as it was. Bytes and
// characters are limited separately: in the 32-byte plate field ten 3-byte characters fit (30
// bytes), but eight 4-byte ones do not, as their 32 bytes leave no room for the NUL.
bool SetConfigFieldText(SystemConfigData* d, const ConfigField& f, const std::string& text) {
  // The NUL must fit as well.
  if (!f.text || text.size() >= std::size_t(f.count) || int64_t(ConfigTextLength(text)) > f.max) return false;
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t at = 0, len = 0; at < text.size(); at += len) {
    len = Utf8CharBytes(s + at, text.size() - at);
    if (len == 0) return false;
  }
  // strchr would also find the list's own terminator, but the loop above has already refused a
  // text containing a NUL.
  if (f.characters)
    for (char c : text)
      if (!std::strchr(f.characters, c)) return false;
  unsigned char* p = Bytes(d) + f.offset;
  // Clearing the whole field supplies the NUL and removes the tail of a longer earlier text.
  std::memset(p, 0, std::size_t(f.count));
  std::memcpy(p, text.data(), text.size());
  return true;
}

void ConfigDefaults(SystemConfigData* d) {
  // Texts are skipped by the loop below and get their empty default from this, as do the reserved
  // gaps, which have no row.
  std::memset(d, 0, sizeof *d);
  for (const ConfigField& f : kFields)
    if (!f.text)
      for (int i = 0; i < f.count; ++i) SetConfigFieldValue(d, f, i, f.def);
}
