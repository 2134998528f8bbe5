/*
 * Holds the parts of playback that work on plain memory and numbers. The packet ring keeps the
 * AVPacket pointers it owns: Put() stores them, Get() waits for the first wrap and then hands over
 * to Drain(), and Flush() frees what is left, also from the destructor. The remaining functions
 * keep no state between calls; they sort paths, patch or scan byte buffers in the caller's memory,
 * and do the arithmetic for seeking and frame rates.
 */
#include "utils/video_player_parts.h"

extern "C" {
#include <libavcodec/packet.h>
}

#include <cstdlib>
#include <cstring>

#include "common/log.h"

namespace player {

PacketRing::PacketRing(int capacity) {
  if (capacity < 0) capacity = 0;
  if (capacity > kMaxCapacity) capacity = kMaxCapacity;
  m_capacity = capacity;
}

PacketRing::~PacketRing() { Flush(); }

bool PacketRing::Put(AVPacket* pkt) {
  if (!pkt || m_count >= m_capacity) return false;
  m_slots[m_write] = pkt;
  // Wrapping is what opens Get(): with capacity 3 the third Put() sets m_write back to 0 and
  // m_filledOnce, which then stays set until Flush(). With capacity 0 the check above refuses each
  // packet.
  if (++m_write >= m_capacity) {
    m_write = 0;
    m_filledOnce = true;
  }
  ++m_count;
  return true;
}

AVPacket* PacketRing::Drain() {
  if (m_count == 0) return nullptr;
  AVPacket* p = m_slots[m_read];
  m_slots[m_read] = nullptr;
  if (++m_read >= m_capacity) m_read = 0;
  --m_count;
  return p;
}

AVPacket* PacketRing::Get() {
  if (!m_filledOnce) return nullptr;
  return Drain();
}

void PacketRing::Flush() {
  // Visits all slots, not just m_count of them; Drain() nulls a slot as it hands the packet out,
  // so a packet the caller owns is not freed here.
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
    // Subtracting keeps the test from overflowing on a huge length; pos stays at or below size, so
    // the difference cannot wrap.
    if (len > size - pos - 4) return -1;
    data[pos] = 0;
    data[pos + 1] = 0;
    data[pos + 2] = 0;
    data[pos + 3] = 1;
    ++units;
    pos += 4 + size_t(len);
  }
  return units;
}

void MakeAdtsHeader(uint8_t out[7], int payloadLen) {
  const unsigned profile = 2, freqIdx = 8, chanCfg = 1;
  // The length field counts the 7 header bytes: a payload of 100 gives 107, stored as 0 in the low
  // bits of out[3], 13 in out[4] and the last three bits, 3, at the top of out[5].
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
    // The length counts its own two bytes, so the step adds 2 for the marker: 16 at pos 2 leads to
    // 20. Skipping keeps a start marker inside an APPn thumbnail from ending the picture.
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

int SeekStepSeconds(int speed) {
  switch (std::abs(speed)) {
    case 2: return 4;
    case 3: return 8;
    case 4: return 16;
    case 5: return 32;
    default: return 2;
  }
}

SeekPlan PlanSeek(bool forward, int speed, double currentSec, int durationSec) {
  SeekPlan p;
  int step = SeekStepSeconds(speed);
  if (forward) {
    p.targetSec = currentSec + step;
    // A target equal to the duration is already refused; from 58 s at speed 2 the step of 4 gives
    // 62, outside a 60 s file.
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

int SaneFrameRate(int avgNum, int avgDen, int rNum, int rDen) {
  // Integer division drops the fraction, so 30000/1001 gives 29.
  int fps = (avgNum > 0 && avgDen > 0) ? avgNum / avgDen : 0;
  if (fps <= 0 || fps > 240) fps = (rNum > 0 && rDen > 0) ? rNum / rDen : 0;
  if (fps <= 0 || fps > 240) fps = 25;
  return fps;
}

}  // namespace player
