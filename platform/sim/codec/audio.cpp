/*
 * Synthesises sine samples and turns 16-bit PCM into AAC frames, each with its own ADTS header.
 * Open must succeed before Feed, which gathers samples until a whole frame is there, converts them
 * to the encoder's planar floats and collects the packets it gives back. Samples short of a frame
 * wait in the context for the next Feed and are lost on Close.
 */
#include "platform/sim/codec/audio.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <cmath>
#include <cstring>

#include "common/log.h"
#include "platform/sim/codec/annexb.h"
#include "platform/sim/codec/codec_handles.h"

namespace sim::codec {

int CameraToneHz(int camera) { return camera == 1 ? 1000 : 500; }

// At 500 Hz and 16000 samples per second the step is 2*pi/32, so one cycle takes 32 samples.
ToneGenerator::ToneGenerator(int hz, int rate, double amplitude)
    : m_step(2.0 * M_PI * hz / (rate > 0 ? rate : 16000)), m_amplitude(amplitude) {}

void ToneGenerator::Fill(int16_t* out, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    out[i] = int16_t(std::lround(std::sin(m_phase) * m_amplitude * 32767.0));
    m_phase += m_step;
    if (m_phase > 2.0 * M_PI) m_phase -= 2.0 * M_PI;
  }
}

namespace {
int SampleRateIndex(int rate) {
  static const int rates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};
  for (int i = 0; i < 13; ++i)
    if (rates[i] == rate) return i;
  // Index 8 is 16000 Hz, used for a rate not in the table.
  return 8;
}
}  // namespace

void WriteAdtsHeader(uint8_t* h, int sampleRate, int channels, size_t payloadBytes) {
  // The length field counts the header too: 100 payload bytes give 107, split into its top 2,
  // middle 8 and low 3 bits as 0, 13 and 3.
  unsigned len = unsigned(payloadBytes + 7);
  int sr = SampleRateIndex(sampleRate);
  h[0] = 0xFF;
  h[1] = 0xF1;  // MPEG-4, layer 0, no CRC
  h[2] = uint8_t((1 << 6) | (sr << 2) | ((channels >> 2) & 1));  // profile LC (object type 2)
  h[3] = uint8_t(((channels & 3) << 6) | ((len >> 11) & 3));
  h[4] = uint8_t((len >> 3) & 0xFF);
  h[5] = uint8_t(((len & 7) << 5) | 0x1F);  // buffer fullness 0x7FF (VBR)
  h[6] = 0xFC;
}

struct AacEncoder::Ctx : CodecHandles {
  std::vector<int16_t> held;  // samples not yet a whole frame
};

AacEncoder::AacEncoder() = default;
AacEncoder::~AacEncoder() = default;
bool AacEncoder::IsOpen() const { return m_ctx != nullptr; }
void AacEncoder::Close() { m_ctx.reset(); }
int AacEncoder::FrameSamples() const { return m_ctx ? m_ctx->cc->frame_size : 0; }

bool AacEncoder::Open(int sampleRate, int channels, int bitrate) {
  QuietCodecLogs();
  // m_ctx is set again only once every step has worked, so a failed Open leaves the encoder closed
  // even if it was open before.
  Close();
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
  if (!codec || channels < 1 || channels > 2 || sampleRate <= 0) {
    DVR_ERROR("aac encoder: not available for %d Hz, %d channels", sampleRate, channels);
    return false;
  }
  auto ctx = std::make_unique<Ctx>();
  if (!ctx->Alloc(codec)) return false;
  AVCodecContext* cc = ctx->cc;
  cc->sample_rate = sampleRate;
  cc->sample_fmt = AV_SAMPLE_FMT_FLTP;
  av_channel_layout_default(&cc->ch_layout, channels);
  cc->bit_rate = bitrate;
  cc->profile = FF_PROFILE_AAC_LOW;
  cc->time_base = AVRational{1, sampleRate};
  if (avcodec_open2(cc, codec, nullptr) < 0) {
    DVR_ERROR("aac encoder: cannot open");
    return false;
  }
  AVFrame* f = ctx->frame;
  f->format = cc->sample_fmt;
  f->nb_samples = cc->frame_size;
  f->sample_rate = sampleRate;
  av_channel_layout_copy(&f->ch_layout, &cc->ch_layout);
  if (av_frame_get_buffer(f, 0) < 0) return false;
  m_ctx = std::move(ctx);
  return true;
}

bool AacEncoder::Feed(const int16_t* samples, size_t count, std::vector<std::vector<uint8_t>>* frames) {
  if (!m_ctx || !frames) return false;
  Ctx& c = *m_ctx;
  int ch = c.cc->ch_layout.nb_channels;
  // Counts values over all channels, as count does: with 1024 mono samples per frame, 2500 held
  // values make two frames and leave 452.
  size_t per = size_t(c.cc->frame_size) * ch;
  c.held.insert(c.held.end(), samples, samples + count);
  size_t used = 0;
  int64_t pts = 0;
  while (c.held.size() - used >= per) {
    // The encoder may still hold a reference to the last buffer; writing into it would change
    // samples already sent.
    if (av_frame_make_writable(c.frame) < 0) return false;
    for (int k = 0; k < ch; ++k) {
      float* dst = reinterpret_cast<float*>(c.frame->data[k]);
      for (int i = 0; i < c.cc->frame_size; ++i) dst[i] = c.held[used + size_t(i) * ch + k] / 32768.0f;
    }
    c.frame->pts = pts;
    pts += c.cc->frame_size;
    used += per;
    if (avcodec_send_frame(c.cc, c.frame) < 0) return false;
    for (;;) {
      int rc = avcodec_receive_packet(c.cc, c.pkt);
      // EAGAIN means the encoder wants more input first, so a frame sent may yield no packet yet.
      if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) break;
      if (rc < 0) return false;
      std::vector<uint8_t> out(7 + size_t(c.pkt->size));
      WriteAdtsHeader(out.data(), c.cc->sample_rate, ch, size_t(c.pkt->size));
      std::memcpy(out.data() + 7, c.pkt->data, size_t(c.pkt->size));
      frames->push_back(std::move(out));
      av_packet_unref(c.pkt);
    }
  }
  c.held.erase(c.held.begin(), c.held.begin() + long(used));
  return true;
}

}  // namespace sim::codec
