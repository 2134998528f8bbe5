#pragma once
// Test clips of the simulated cameras' pictures (each with its readable
// frame counter): fragmented MP4 as the recorder writes it (parameter sets
// in every key frame, AAC-LC 16 kHz mono, millisecond timestamps), and other
// containers made with the ffmpeg tool.
#include <cstdint>
#include <string>
#include <vector>

namespace cliptest {

struct ClipParams {
  int camera = 0;
  uint32_t firstIndex = 0;  // frame counter of the first picture
  int frames = 50;
  int width = 320;
  int height = 240;
  int fps = 25;
  bool h265 = false;
  bool audio = true;
  int toneFrames = -1;  // >=0: the sound is silent from this video frame on
  // >0: after this many frames the writer sleeps between frames, so that a
  // test can kill it mid-clip.
  int slowAfter = 0;
};

// Writes a fragmented MP4 (fragments of one GOP = one second).
bool WriteRecorderClip(const std::string& path, const ClipParams& params);

// Starts a child process that writes the clip and returns its pid (-1 on
// failure); the child exits 0 when done.
int StartRecorderChild(const std::string& path, const ClipParams& params);

// Makes a clip in another container (by the extension: .mkv, .avi, .mov)
// with the ffmpeg tool from the same pictures; false with *log on failure.
bool MakeWithFfmpeg(const std::string& path, const ClipParams& params, std::string* log);

// Video packets of a file that libavformat reads back (-1 when it cannot be
// opened).
int CountVideoPackets(const std::string& path);

// Decodes an Annex-B byte stream with libavcodec: pictures and errors.
struct DecodeResult {
  int frames = 0;
  int errors = 0;
};
DecodeResult DecodeAnnexB(const std::vector<uint8_t>& stream, bool h265);

}  // namespace cliptest
