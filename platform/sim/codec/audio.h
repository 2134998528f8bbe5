#pragma once
// The simulated board's audio engines: the per-camera test tone of the audio
// input and the AAC-LC encoder (libavcodec aac) that frames its output with
// ADTS headers, as the board's audio encoder delivers it.
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace sim::codec {

// The tone each camera's microphone input carries (Hz).
int CameraToneHz(int camera);

class ToneGenerator {
 public:
  ToneGenerator(int hz, int rate, double amplitude = 0.3);
  // Fills n 16-bit samples, continuing the phase of the previous call.
  void Fill(int16_t* out, size_t n);

 private:
  double m_step;
  double m_phase = 0;
  double m_amplitude;
};

// Writes the 7-byte ADTS header of an AAC-LC frame with payloadBytes of raw
// data after it.
void WriteAdtsHeader(uint8_t* hdr, int sampleRate, int channels, size_t payloadBytes);

class AacEncoder {
 public:
  AacEncoder();
  ~AacEncoder();
  AacEncoder(const AacEncoder&) = delete;
  AacEncoder& operator=(const AacEncoder&) = delete;

  bool Open(int sampleRate = 16000, int channels = 1, int bitrate = 32000);
  void Close();
  bool IsOpen() const;
  int FrameSamples() const;  // samples per channel of one AAC frame (1024)

  // Takes interleaved 16-bit samples of any count; every complete AAC frame
  // they finish is appended to *frames, each one ADTS header + payload.
  bool Feed(const int16_t* samples, size_t count, std::vector<std::vector<uint8_t>>* frames);

 private:
  struct Ctx;
  std::unique_ptr<Ctx> m_ctx;
};

}  // namespace sim::codec
