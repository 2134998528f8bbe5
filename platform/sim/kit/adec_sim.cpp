// Simulated audio decoders: ADTS AAC frames decoded with libavcodec into
// 16-bit samples that go to the audio outputs bound to the decoder.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

#include <array>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/mpi/mpi_adec.h"
#include "platform/sim/kit/kit.h"
#include "platform/sim/kit/audio_sim.h"
#include "platform/sim/kit/playback_sim.h"

namespace simkit {
namespace {

// One decoder channel. It is held by shared_ptr, so a call that already fetched it can finish
// after the channel has left the table; the last holder frees the codec objects. The free
// functions accept null pointers, so a half-built channel is cleaned up the same way.
struct Chn {
  ADEC_CHN_ATTR_S attr{};
  std::mutex m;  // one send at a time per channel
  AVCodecContext* ctx = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* pkt = nullptr;
  AdecStats stats;
  ~Chn() {
    avcodec_free_context(&ctx);
    av_frame_free(&frame);
    av_packet_free(&pkt);
  }
};

// Guarded by Lock(), while a channel's decoder and stats are guarded by its own mutex. A null
// entry in chn means that channel does not exist.
struct State {
  std::array<std::shared_ptr<Chn>, ADEC_MAX_CHN_NUM> chn;
  uint32_t frameSize = 1024;
  AdecOutput output;
};

// Built on first use, so g_boot can reach it during static initialization, and never deleted, so
// it stays valid through static destruction.
State& St() {
  static State* s = new State;
  return *s;
}

// Checks the number and that the system is ready, not that the channel exists; callers test that
// themselves. Returns 0 when both hold.
int CheckChn(ADEC_CHN n) {
  if (n < 0 || n >= ADEC_MAX_CHN_NUM) return FY_ERR_ADEC_INVALID_CHNID;
  if (!SysReady()) return FY_ERR_ADEC_SYS_NOTREADY;
  return 0;
}

std::shared_ptr<Chn> Find(ADEC_CHN n) {
  auto lock = Lock();
  if (n < 0 || n >= ADEC_MAX_CHN_NUM) return nullptr;
  return St().chn[size_t(n)];
}

// Interleaved 16-bit samples of a decoded frame.
void ToS16(const AVFrame* f, int channels, std::vector<int16_t>* out) {
  out->resize(size_t(f->nb_samples) * channels);
  auto fmt = AVSampleFormat(f->format);
  bool planar = av_sample_fmt_is_planar(fmt);
  for (int i = 0; i < f->nb_samples; ++i) {
    for (int ch = 0; ch < channels; ++ch) {
      // Planar formats keep one plane per channel, interleaved ones put everything in plane 0. For
      // stereo sample 3 of channel 1 that is plane 1 index 3, or plane 0 index 7.
      int plane = planar ? ch : 0;
      int idx = planar ? i : i * channels + ch;
      double v = 0;
      switch (av_get_packed_sample_fmt(fmt)) {
        case AV_SAMPLE_FMT_FLT: v = reinterpret_cast<const float*>(f->data[plane])[idx]; break;
        case AV_SAMPLE_FMT_S16: v = reinterpret_cast<const int16_t*>(f->data[plane])[idx] / 32768.0; break;
        case AV_SAMPLE_FMT_S32: v = reinterpret_cast<const int32_t*>(f->data[plane])[idx] / 2147483648.0; break;
        // Any other sample format leaves v at 0 and so comes out as silence.
        default: break;
      }
      // Full scale is 32767, and float input may exceed it: 0.5 gives 16383, while 1.5 gives 49150
      // and is clipped to 32767.
      int s = int(v * 32767.0);
      (*out)[size_t(i) * channels + ch] = int16_t(s > 32767 ? 32767 : s < -32768 ? -32768 : s);
    }
  }
}

int KitOutputs(const MPP_CHN_S& ao, const int16_t* pcm, size_t n, int rate, int channels, bool block) {
  return AoPlay(ao.s32DevId, ao.s32ChnId, pcm, n, rate, channels, block ? -1 : 0);
}

struct Boot {
  Boot() {
    // A reset drops the channels and restores the frame size but keeps the output, so one set with
    // AdecSetOutput survives it.
    OnReset([] {
      for (auto& c : St().chn) c.reset();
      St().frameSize = 1024;
    });
    // Decoded samples go to the bound audio outputs, which drain in real
    // time: a blocking send waits for room there.
    St().output = KitOutputs;
  }
};
const Boot g_boot;

}  // namespace

// Returns a copy taken under the channel's mutex; created is set only on that copy and tells an
// idle channel from a missing one.
AdecStats AdecStatsOf(int chn) {
  std::shared_ptr<Chn> c = Find(chn);
  if (!c) return AdecStats();
  std::lock_guard<std::mutex> lock(c->m);
  AdecStats s = c->stats;
  s.created = true;
  return s;
}

uint32_t AdecFrameSize() {
  auto lock = Lock();
  return St().frameSize;
}

// An empty function restores the default delivery to the audio outputs.
void AdecSetOutput(AdecOutput out) {
  auto lock = Lock();
  St().output = out ? std::move(out) : AdecOutput(KitOutputs);
}

}  // namespace simkit

using namespace simkit;

// The size is shared by all channels: n is only validated, and the channel need not exist yet.
FY_S32 FY_MPI_ADEC_SetFrameSize(ADEC_CHN n, FY_U32 size) {
  KIT_CALL("FY_MPI_ADEC_SetFrameSize", "%d %u", n, size);
  auto lock = Lock();
  if (int e = CheckChn(n)) return call.Ret(e);
  if (size == 0 || size > 8192) return call.Ret(FY_ERR_ADEC_ILLEGAL_PARAM);
  St().frameSize = size;
  return call.Ret(0);
}

FY_S32 FY_MPI_ADEC_CreateChn(ADEC_CHN n, const ADEC_CHN_ATTR_S* attr) {
  KIT_CALL("FY_MPI_ADEC_CreateChn", "%d type=%u len=%u rate=%u bits=%u", n, attr ? attr->enType : 0,
           attr ? attr->u32FrameLen : 0, attr ? attr->u32SampleRate : 0, attr ? attr->u32BitWidth : 0);
  auto lock = Lock();
  if (int e = CheckChn(n)) return call.Ret(e);
  if (!attr) return call.Ret(FY_ERR_ADEC_NULL_PTR);
  if (St().chn[size_t(n)]) return call.Ret(FY_ERR_ADEC_EXIST);
  if (attr->enType != FY_PT_AAC) return call.Ret(FY_ERR_ADEC_NOT_SUPPORT);
  if (attr->u32BitWidth != 16 || attr->u32SampleRate == 0) return call.Ret(FY_ERR_ADEC_ILLEGAL_PARAM);
  auto c = std::make_shared<Chn>();
  c->attr = *attr;
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
  if (!codec) return call.Ret(FY_ERR_ADEC_NOT_SUPPORT);
  c->ctx = avcodec_alloc_context3(codec);
  c->frame = av_frame_alloc();
  c->pkt = av_packet_alloc();
  if (!c->ctx || !c->frame || !c->pkt || avcodec_open2(c->ctx, codec, nullptr) < 0)
    return call.Ret(FY_DEF_ERR(FY_ID_ADEC, FY_ERR_LEVEL_ERROR, FY_EN_ERR_NOMEM));
  // Stored only once the decoder is open, so a failed create leaves the slot free for another try.
  St().chn[size_t(n)] = c;
  return call.Ret(0);
}

FY_S32 FY_MPI_ADEC_DestroyChn(ADEC_CHN n) {
  KIT_CALL("FY_MPI_ADEC_DestroyChn", "%d", n);
  std::shared_ptr<Chn> c;
  {
    auto lock = Lock();
    if (int e = CheckChn(n)) return call.Ret(e);
    c = std::move(St().chn[size_t(n)]);
    St().chn[size_t(n)].reset();
  }
  if (!c) return call.Ret(FY_ERR_ADEC_UNEXIST);
  std::lock_guard<std::mutex> wait(c->m);  // a send in progress ends first
  return call.Ret(0);
}

FY_S32 FY_MPI_ADEC_ClearChnBuf(ADEC_CHN n) {
  KIT_CALL("FY_MPI_ADEC_ClearChnBuf", "%d", n);
  if (int e = CheckChn(n)) return call.Ret(e);
  std::shared_ptr<Chn> c = Find(n);
  if (!c) return call.Ret(FY_ERR_ADEC_UNEXIST);
  std::lock_guard<std::mutex> lock(c->m);
  // Drops what the decoder has buffered; the stats and samples already handed to the outputs stay
  // as they are.
  avcodec_flush_buffers(c->ctx);
  return call.Ret(0);
}

FY_S32 FY_MPI_ADEC_SendStream(ADEC_CHN n, const AUDIO_STREAM_S* s, FY_BOOL block) {
  KIT_CALL("FY_MPI_ADEC_SendStream", "%d len=%u seq=%u %d", n, s ? s->u32Len : 0, s ? s->u32Seq : 0, int(block));
  if (int e = CheckChn(n)) return call.Ret(e);
  if (!s || !s->pStream) return call.Ret(FY_ERR_ADEC_NULL_PTR);
  if (s->u32Len == 0 || s->u32Len > 8192) return call.Ret(FY_ERR_ADEC_ILLEGAL_PARAM);
  std::shared_ptr<Chn> c = Find(n);
  if (!c) return call.Ret(FY_ERR_ADEC_UNEXIST);
  std::vector<int16_t> pcm;
  std::vector<std::vector<int16_t>> decoded;
  int rate = 0, channels = 0;
  {
    std::lock_guard<std::mutex> lock(c->m);
    ++c->stats.sends;
    av_packet_unref(c->pkt);
    // Allocated through libavcodec because the decoder needs padding after the data, which the
    // caller's buffer does not promise.
    if (av_new_packet(c->pkt, int(s->u32Len)) < 0) return call.Ret(FY_ERR_ADEC_ILLEGAL_PARAM);
    std::copy(s->pStream, s->pStream + s->u32Len, c->pkt->data);
    int r = avcodec_send_packet(c->ctx, c->pkt);
    if (r < 0) {
      ++c->stats.errors;
      return call.Ret(0);  // a broken frame is skipped, like the hardware does
    }
    // Drained until nothing is left, so the decoder can take the next packet.
    while (avcodec_receive_frame(c->ctx, c->frame) == 0) {
      channels = c->frame->ch_layout.nb_channels;
      rate = c->frame->sample_rate;
      ToS16(c->frame, channels, &pcm);
      ++c->stats.frames;
      c->stats.samples += uint64_t(c->frame->nb_samples);
      c->stats.sampleRate = rate;
      c->stats.channels = channels;
      decoded.push_back(pcm);
      av_frame_unref(c->frame);
    }
  }
  // Copied so that delivery runs without the global lock or the channel's mutex: a blocking output
  // then does not hold up other calls.
  AdecOutput out;
  {
    auto lock = Lock();
    out = St().output;
  }
  // A packet may be accepted without yielding a frame yet; that still counts as success.
  if (decoded.empty()) return call.Ret(0);
  std::vector<MPP_CHN_S> aos = Destinations(MPP_CHN_S{FY_ID_ADEC, 0, n});
  uint64_t delivered = 0;
  for (const auto& frame : decoded) {
    for (const MPP_CHN_S& ao : aos) {
      // The count is per channel, so 2048 stereo values are passed as 1024. Each frame and output
      // pair counts once: two frames to two outputs add up to 4.
      if (out(ao, frame.data(), frame.size() / size_t(channels), rate, channels, block == FY_TRUE) == 0) ++delivered;
    }
  }
  std::lock_guard<std::mutex> lock(c->m);
  c->stats.delivered += delivered;
  return call.Ret(0);
}
