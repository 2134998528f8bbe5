#pragma once
// Real encoded media for tests, made with libavcodec: H.264/H.265 frames as
// the encoder channels deliver them (Annex-B, 4-byte start codes, one pack
// per NAL unit, no B-frames, IDR frames that begin with their parameter
// sets, no SEI), AAC-LC 16 kHz mono frames with ADTS headers, and a probe
// that reads an MP4 back with libavformat/libavcodec.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/mpi/fy_comm_aio.h"
#include "platform/mpi/fy_comm_venc.h"

namespace dvrtest {

using Bytes = std::vector<uint8_t>;

struct EncodedFrame {
  std::vector<Bytes> nals;  // each with its 00 00 00 01
  bool key = false;
  Bytes Joined() const;
};

struct VideoParams {
  bool h265 = false;
  int width = 320;
  int height = 240;
  int fps = 25;
  int gop = 25;
  int bitrateKbps = 0;  // 0: a fixed quality, fast
};

// Encodes `count` synthetic pictures (a moving box over a gradient) into
// `count` frames, the first a key frame. When the encoder is missing or
// fails, the running test has a failure saying why and the result is empty.
std::vector<EncodedFrame> EncodeVideo(const VideoParams& params, int count);

// `count` AAC-LC frames (1024 samples each) of a 16 kHz mono tone, each
// with its 7-byte ADTS header.
std::vector<Bytes> EncodeAacAdts(int count, double toneHz = 440.0);
// The ADTS header of one raw AAC frame.
Bytes AdtsHeader(int payloadBytes, int profile, int rateIndex, int channels);

// A stream record over one frame as the kit hands it out: one pack per
// NAL unit; `junk` bytes before each payload, skipped by the pack offset.
class StreamRecord {
 public:
  StreamRecord(const EncodedFrame& frame, bool h265, uint32_t junk = 0);
  StreamRecord(const std::vector<Bytes>& nals, bool key, bool h265, uint32_t junk = 0);
  VENC_STREAM_S* get() { return &m_stream; }
  std::vector<VENC_PACK_S>& packs() { return m_packs; }

 private:
  void Build(const std::vector<Bytes>& nals, bool key, bool h265, uint32_t junk);
  std::vector<Bytes> m_buffers;
  std::vector<VENC_PACK_S> m_packs;
  VENC_STREAM_S m_stream{};
};

// An audio frame record over a buffer that the caller keeps alive.
AUDIO_STREAM_S AudioRecord(Bytes& frame, uint32_t seq = 0);

struct ProbeResult {
  bool opened = false;
  std::string error;
  int videoStreams = 0;
  int audioStreams = 0;
  std::string videoCodec;  // "h264" / "hevc"
  int width = 0;
  int height = 0;
  bool videoExtradata = false;
  std::string audioCodec;  // "aac"
  int audioProfile = -1;   // FF_PROFILE_AAC_LOW = 1
  int sampleRate = 0;
  int channels = 0;
  int videoPackets = 0;
  int audioPackets = 0;
  int videoFrames = 0;  // decoded
  int audioFrames = 0;  // decoded
  int decodeErrors = 0;
  bool firstVideoKey = false;
  bool videoTimesIncreasing = true;
  bool audioTimesIncreasing = true;
  std::vector<int64_t> videoPtsMs;  // in file order
  std::vector<int64_t> videoStepMs;  // pts differences of consecutive frames
  std::vector<int64_t> audioPtsMs;
  double audioEndSec = 0;     // last audio pts + its duration
  double durationSec = 0;     // as the container reports it
  double videoEndSec = 0;     // last video pts + its duration
  double videoStreamSec = 0;  // the video stream's duration as the container holds it
  bool seekable = false;      // a seek to the middle lands on a key frame
  // The simulated camera's frame counter in each decoded picture, in
  // decoding order; -1 where the picture carries none.
  std::vector<int64_t> cameraCounters;
};

// Opens, demuxes and decodes the whole file.
ProbeResult ProbeMp4(const std::string& path, bool trySeek = false);

// What a clip's moov says of itself, read from its bytes box by box (not
// with the product's reader). Lengths in seconds, -1 where there is none.
struct ClipHeader {
  bool read = false;  // ftyp and a whole moov
  double movieSec = -1;           // mvhd
  double mehdSec = -1;            // mehd in mvex
  std::vector<double> trackSec;   // tkhd of each trak, in the movie's timescale
  std::vector<double> mediaSec;   // mdhd of each trak
  int64_t createdUnix = 0;        // mvhd creation time, seconds since 1970
  std::vector<int64_t> trackCreatedUnix;  // tkhd and mdhd creation times, two per trak
  bool udta = false;              // the muxer's user data box is there
  bool index = false;             // the file ends in an mfra that its mfro points at
};
ClipHeader ReadClipHeader(const std::string& path);

// The seconds of video a clip holds so far (its last video packet's end),
// read from its packets without decoding: cheap enough to poll while the
// clip is written. 0 when it cannot be read yet.
double ClipVideoSeconds(const std::string& path);

// A photo of frame `counter` of `camera`'s simulated picture, as the board's
// JPEG encoder writes it. On failure the running test fails and the result
// is empty.
std::string CameraPhoto(int camera, uint32_t counter, int width = 320, int height = 240);

// A top-level box of an MP4 file's bytes: where it starts, its type, its size.
struct Mp4Box {
  int64_t at;
  std::string type;
  int64_t size;
};

// The top-level boxes in order, 64-bit sizes read. A last box cut short is
// listed with the size its header gives; the list ends at a size under 8.
std::vector<Mp4Box> TopLevelBoxes(const std::string& data);

// The full path of a program on PATH, "" when there is none.
std::string FindProgram(const std::string& name);

}  // namespace dvrtest
