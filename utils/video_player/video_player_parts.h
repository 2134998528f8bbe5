#pragma once
// The pieces of the media player that need neither the media kit nor a
// thread: the packet ring, file classification, the length-prefix to
// start-code conversion, the ADTS header, the photo scan and the seek steps.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct AVPacket;

namespace player {

// A small delay line of demultiplexed video packets. It gives nothing out
// until it has been filled once; at the end of a file Drain() hands out what
// is left, and a seek flushes it so no packet from before the seek survives.
class PacketRing {
 public:
  static constexpr int kMaxCapacity = 30;
  explicit PacketRing(int capacity);  // clamped to 0..kMaxCapacity
  ~PacketRing();
  PacketRing(const PacketRing&) = delete;
  PacketRing& operator=(const PacketRing&) = delete;

  // Takes ownership of pkt on success; false (caller keeps it) when full.
  bool Put(AVPacket* pkt);
  // The oldest packet (caller owns it), or null while empty or not yet
  // filled once.
  AVPacket* Get();
  // The oldest packet regardless of the filled-once rule (end of file).
  AVPacket* Drain();
  // Releases every packet held and starts over (not filled).
  void Flush();

  int Capacity() const { return m_capacity; }
  int Count() const { return m_count; }
  bool FilledOnce() const { return m_filledOnce; }

 private:
  AVPacket* m_slots[kMaxCapacity] = {};
  int m_capacity = 0;
  int m_write = 0;
  int m_read = 0;
  int m_count = 0;
  bool m_filledOnce = false;
};

enum MediaType { kMediaNone = 0, kMediaVideo = 1, kMediaPhoto = 2 };

// Classifies the paths given to Open. Returns the type (video or photo) and
// fills *used with the non-empty paths in order, or -1 after logging
// "Different types of media files are not supported!" or
// "Does not support current media format!".
int ClassifyFiles(const std::vector<std::string>& files, std::vector<std::string>* used);

// True when the packet already begins with the start code 00 00 00 01.
bool HasStartCode(const uint8_t* data, size_t size);

// Rewrites 4-byte big-endian NAL lengths into start codes, in place, for
// every unit of the packet. Returns the number of units converted; stops
// (returning -1) at a length that runs past the packet, leaving the rest.
int LengthPrefixToStartCode(uint8_t* data, size_t size);

// The parameter sets of a stream's codec extradata as start-code units:
// avcC / hvcC records are unpacked, start-code extradata is taken as it is
// (3-byte start codes widened). *nalLengthSize gets the size of the length
// prefix the packets use (4 unless the record says otherwise, 0 when the
// packets carry start codes). False when the record is malformed or empty.
bool ExtradataToStartCodes(const uint8_t* data, size_t size, bool hevc, std::vector<uint8_t>* out,
                           int* nalLengthSize);

// The 7-byte ADTS header (no CRC) of an AAC-LC, 16000 Hz, mono frame with
// payloadLen bytes of raw data.
void MakeAdtsHeader(uint8_t out[7], int payloadLen);

// Where the picture of a photo file starts inside buf and how many bytes of
// it to send; never outside buf[0, n).
struct JpegRange {
  size_t start = 0;
  size_t length = 0;
};
JpegRange ScanJpeg(const uint8_t* buf, size_t n);

// Seek step in seconds for a speed (sign ignored).
int SeekStepSeconds(int speed);

// The target of a seek from the current time (seconds) and the result the
// player returns: 0, or -1 when the target lies outside the file.
// durationSec < 0 means the length is not known: no forward limit.
struct SeekPlan {
  double targetSec = 0;
  int result = 0;
};
SeekPlan PlanSeek(bool forward, int speed, double currentSec, int durationSec);

// Frame rate of a stream as the player uses it: the average rate when it is
// sane, else the nominal rate, else 25.
int SaneFrameRate(int avgNum, int avgDen, int rNum, int rDen);

}  // namespace player
