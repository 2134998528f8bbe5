/*
 * Holds the player's helpers that need neither threads nor hardware: a packet ring that delays
 * video, the choice of media type, the rewriting of H.264 and H.265 data into start-code form, the
 * ADTS header, the JPEG scan and the seek and frame-rate arithmetic. Only the ring keeps state,
 * and it has no lock, so one thread at a time may use it. The parsers check lengths against the
 * buffer size before following them, since they come from the file.
 */
#include "utils/video_player/video_player_parts.h"

extern "C" {
#include <libavcodec/packet.h>
}

#include <cstdlib>
#include <cstring>

#include "common/log.h"

namespace player {

// A capacity of 0 is allowed and makes Put refuse every packet.
PacketRing::PacketRing(int capacity) {
  if (capacity < 0) capacity = 0;
  if (capacity > kMaxCapacity) capacity = kMaxCapacity;
  m_capacity = capacity;
}

PacketRing::~PacketRing() { Flush(); }

// On true the ring owns the packet; on false it remains the caller's.
bool PacketRing::Put(AVPacket* pkt) {
  if (!pkt || m_count >= m_capacity) return false;
  m_slots[m_write] = pkt;
  if (++m_write >= m_capacity) {
    m_write = 0;
    m_filledOnce = true;
  }
  ++m_count;
  return true;
}

// Takes the oldest packet whether or not the ring has ever been full; the caller must free it.
AVPacket* PacketRing::Drain() {
  if (m_count == 0) return nullptr;
  AVPacket* p = m_slots[m_read];
  m_slots[m_read] = nullptr;
  if (++m_read >= m_capacity) m_read = 0;
  --m_count;
  return p;
}

// Holds everything back until the ring has filled once. The flag then stays set until Flush, so a
// ring that runs low later still delivers.
AVPacket* PacketRing::Get() {
  if (!m_filledOnce) return nullptr;
  return Drain();
}

// Also restores the initial hold-back, so after a seek the ring must fill again before Get returns
// anything.
void PacketRing::Flush() {
  for (AVPacket*& p : m_slots) {
    if (p) av_packet_free(&p);
    p = nullptr;
  }
  m_write = m_read = m_count = 0;
  m_filledOnce = false;
}

namespace {
bool Contains(const std::string& s, const char* what) { return s.find(what) != std::string::npos; }
bool IsVideoPath(const std::string& s) {
  return Contains(s, ".mp4") || Contains(s, ".mov") || Contains(s, ".avi") || Contains(s, ".mkv");
}
}  // namespace

// Goes by case-sensitive substrings of the whole path, not by content. *used is written only on
// success.
int ClassifyFiles(const std::vector<std::string>& files, std::vector<std::string>* used) {
  int type = kMediaNone;
  std::vector<std::string> out;
  for (const std::string& f : files) {
    if (f.empty()) continue;
    if (Contains(f, ".jpg")) {
      if (type == kMediaVideo || IsVideoPath(f)) {
        DVR_ERROR("Different types of media files are not supported!");
        return -1;
      }
      type = kMediaPhoto;
    } else if (IsVideoPath(f)) {
      if (type == kMediaPhoto) {
        DVR_ERROR("Different types of media files are not supported!");
        return -1;
      }
      type = kMediaVideo;
    }
    out.push_back(f);
  }
  // Two decoder channels: a third file has nowhere to go.
  if (type == kMediaNone || out.size() > 2) {
    DVR_ERROR("Does not support current media format!");
    return -1;
  }
  if (used) *used = std::move(out);
  return type;
}

bool HasStartCode(const uint8_t* data, size_t size) {
  return size >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 1;
}

int LengthPrefixToStartCode(uint8_t* data, size_t size) {
  if (!data) return -1;
  size_t pos = 0;
  int units = 0;
  while (size - pos >= 4) {
    uint32_t len = (uint32_t(data[pos]) << 24) | (uint32_t(data[pos + 1]) << 16) | (uint32_t(data[pos + 2]) << 8) |
                   uint32_t(data[pos + 3]);
    // Units before the bad length have already been rewritten when this returns -1.
    if (len > size - pos - 4) return -1;
    data[pos] = 0;
    data[pos + 1] = 0;
    data[pos + 2] = 0;
    data[pos + 3] = 1;
    ++units;
    // A prefix of 00 00 00 05 moves pos on by 9. As len was checked, pos cannot pass size and the
    // unsigned subtraction in the loop condition cannot wrap.
    pos += 4 + size_t(len);
  }
  return units;
}

namespace {
void PutUnit(const uint8_t* p, size_t n, std::vector<uint8_t>* out) {
  static const uint8_t sc[4] = {0, 0, 0, 1};
  out->insert(out->end(), sc, sc + 4);
  out->insert(out->end(), p, p + n);
}

// Reads n big-endian bytes at *pos, advancing it; false past the end.
bool ReadBe(const uint8_t* d, size_t size, size_t* pos, int n, size_t* v) {
  if (size - *pos < size_t(n) || *pos > size) return false;
  size_t x = 0;
  for (int i = 0; i < n; ++i) x = (x << 8) | d[*pos + size_t(i)];
  *pos += size_t(n);
  *v = x;
  return true;
}

// Each unit has a 16-bit length in front; empty units are skipped. On false, out keeps the units
// read so far.
bool UnitList(const uint8_t* d, size_t size, size_t* pos, size_t count, std::vector<uint8_t>* out) {
  for (size_t i = 0; i < count; ++i) {
    size_t len;
    if (!ReadBe(d, size, pos, 2, &len) || len > size - *pos) return false;
    if (len) PutUnit(d + *pos, len, out);
    *pos += len;
  }
  return true;
}
}  // namespace

// Accepts start-code data or an avcC/hvcC record. The length size is 0 for start codes and 1 to 4
// for a record.
bool ExtradataToStartCodes(const uint8_t* d, size_t size, bool hevc, std::vector<uint8_t>* out, int* nalLengthSize) {
  out->clear();
  if (nalLengthSize) *nalLengthSize = 0;
  if (!d || size < 4) return false;
  if (d[0] == 0 && d[1] == 0 && (d[2] == 1 || (d[2] == 0 && d[3] == 1))) {
    // Already start codes: widen 3-byte ones so every unit has 00 00 00 01.
    auto scAt = [&](size_t k) -> size_t {
      if (k + 3 <= size && d[k] == 0 && d[k + 1] == 0 && d[k + 2] == 1) return 3;
      if (k + 4 <= size && d[k] == 0 && d[k + 1] == 0 && d[k + 2] == 0 && d[k + 3] == 1) return 4;
      return 0;
    };
    const size_t none = size_t(-1);
    size_t unit = none, k = 0;
    while (k < size) {
      size_t sc = scAt(k);
      if (!sc) {
        ++k;
        continue;
      }
      // A unit ends where the next start code begins; the last one has no successor and is written
      // after the loop.
      if (unit != none && k > unit) PutUnit(d + unit, k - unit, out);
      unit = k + sc;
      k = unit;
    }
    if (unit != none && size > unit) PutUnit(d + unit, size - unit, out);
    return !out->empty();
  }
  // Both kinds of record begin with version 1.
  if (d[0] != 1) return false;
  size_t pos, v;
  if (!hevc) {
    if (size < 7) return false;
    if (nalLengthSize) *nalLengthSize = (d[4] & 3) + 1;
    pos = 5;
    // The count is in the low five bits: 0xE1 means one sequence parameter set. The picture sets
    // follow with a whole byte as their count.
    size_t nSps = d[pos++] & 0x1F;
    if (!UnitList(d, size, &pos, nSps, out)) return false;
    if (!ReadBe(d, size, &pos, 1, &v) || !UnitList(d, size, &pos, v, out)) return false;
    return !out->empty();
  }
  if (size < 23) return false;
  if (nalLengthSize) *nalLengthSize = (d[21] & 3) + 1;
  pos = 22;
  size_t arrays = d[pos++];
  for (size_t a = 0; a < arrays; ++a) {
    size_t count;
    // Each array starts with a type byte, which is read only to step over it, and a 16-bit unit
    // count.
    if (!ReadBe(d, size, &pos, 1, &v) || !ReadBe(d, size, &pos, 2, &count)) return false;
    if (!UnitList(d, size, &pos, count, out)) return false;
  }
  return !out->empty();
}

// The length field covers the header too. A payload of 300 gives 307, split as 0 in the low bits
// of byte 3, 0x26 in byte 4 and 3 in the top bits of byte 5 (0x7F).
void MakeAdtsHeader(uint8_t out[7], int payloadLen) {
  const unsigned profile = 2, freqIdx = 8, chanCfg = 1;
  unsigned len = unsigned(payloadLen) + 7;
  out[0] = 0xFF;
  out[1] = 0xF9;
  out[2] = uint8_t(((profile - 1) << 6) | (freqIdx << 2) | (chanCfg >> 2));
  out[3] = uint8_t(((chanCfg & 3) << 6) | ((len >> 11) & 3));
  out[4] = uint8_t((len >> 3) & 0xFF);
  out[5] = uint8_t(((len << 5) | 0x1F) & 0xFF);
  out[6] = 0xFC;
}

JpegRange ScanJpeg(const uint8_t* buf, size_t n) {
  JpegRange r;
  if (!buf || n == 0) return r;
  size_t soi = n;
  for (size_t i = 0; i + 1 < n; ++i) {
    if (buf[i] == 0xFF && buf[i + 1] == 0xD8) {
      soi = i;
      break;
    }
  }
  if (soi == n) {  // no start of image: send from the start
    r.start = 0;
    r.length = n;
    return r;
  }
  r.start = soi;
  size_t pos = soi + 2;
  // Skip the APPn segments by their lengths, never past what was read.
  while (pos + 4 <= n && buf[pos] == 0xFF && buf[pos + 1] >= 0xE0 && buf[pos + 1] <= 0xEF) {
    // The length counts its own two bytes but not the marker, so a segment of length 16 moves pos
    // on by 18.
    size_t segLen = (size_t(buf[pos + 2]) << 8) | buf[pos + 3];
    if (segLen < 2 || segLen > n - pos - 2) {
      pos = n;
      break;
    }
    pos += 2 + segLen;
  }
  size_t end = n;
  for (size_t i = pos; i + 1 < n; ++i) {
    if (buf[i] == 0xFF && buf[i + 1] == 0xD8) {
      end = i + 2;
      break;
    }
  }
  r.length = end - r.start;
  return r;
}

// The sign of speed is ignored: 3 and -3 both give 8 seconds. Values outside 2 to 5 give 2.
int SeekStepSeconds(int speed) {
  switch (std::abs(speed)) {
    case 2: return 4;
    case 3: return 8;
    case 4: return 16;
    case 5: return 32;
    default: return 2;
  }
}

// At 55 s of a 60 s clip, forward at speed 3 gives 63 and -1; the target is not cut to the length.
// At 3 s, backward at speed 2 gives 0 and -1. An unknown length never reports the end.
SeekPlan PlanSeek(bool forward, int speed, double currentSec, int durationSec) {
  SeekPlan p;
  int step = SeekStepSeconds(speed);
  if (forward) {
    p.targetSec = currentSec + step;
    p.result = (durationSec >= 0 && p.targetSec >= double(durationSec)) ? -1 : 0;
  } else {
    p.targetSec = currentSec - step;
    if (p.targetSec <= 0) {
      p.targetSec = 0;
      p.result = -1;
    }
  }
  return p;
}

// Integer division: 30000/1001 gives 29. A missing average or one above 240 falls back to the
// second rate, then to 25, so the result is always 1 to 240.
int SaneFrameRate(int avgNum, int avgDen, int rNum, int rDen) {
  int fps = (avgNum > 0 && avgDen > 0) ? avgNum / avgDen : 0;
  if (fps <= 0 || fps > 240) fps = (rNum > 0 && rDen > 0) ? rNum / rDen : 0;
  if (fps <= 0 || fps > 240) fps = 25;
  return fps;
}

}  // namespace player
