/*
 * Encodes NV12 pictures to H.264 or H.265 through libavcodec and hands each result out as a list
 * of NAL units. Open must succeed first; Encode then thins the source pictures to the target rate,
 * copies a kept one into the shared frame, and cuts the packets that come back into packs.
 * Finished frames pass through a queue in the context, from which a call takes at most one. The
 * source counter drives the thinning, while the output counter gives the timestamps and, with the
 * byte counter, the amount of filler.
 */
#include "platform/sim/codec/video_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

#include <cstdio>
#include <cstring>
#include <deque>

#include "common/log.h"
#include "platform/sim/codec/annexb.h"
#include "platform/sim/codec/codec_handles.h"

namespace sim::codec {

size_t EncodedFrame::TotalBytes() const {
  size_t n = 0;
  for (const auto& p : nals) n += p.size();
  return n;
}

// Adds the frames already encoded but not yet returned by Encode, oldest first.
struct VideoEncoder::Ctx : CodecHandles {
  std::deque<EncodedFrame> pending;
};

VideoEncoder::VideoEncoder() = default;
VideoEncoder::~VideoEncoder() = default;

bool VideoEncoder::IsOpen() const { return m_ctx != nullptr; }

void VideoEncoder::Close() { m_ctx.reset(); }

bool VideoEncoder::Open(const VideoEncoderConfig& cfg) {
  QuietCodecLogs();
  Close();
  // Odd sizes are refused because 4:2:0 chroma has half the width and height. The engine of an
  // earlier Open is already closed by now, even if this one fails.
  if (cfg.width <= 0 || cfg.height <= 0 || (cfg.width & 1) || (cfg.height & 1) || cfg.srcFps <= 0 ||
      cfg.dstFps <= 0 || cfg.bitrateKbps <= 0) {
    DVR_ERROR("video encoder: bad configuration %dx%d %d->%d fps %d kbit/s", cfg.width, cfg.height,
              cfg.srcFps, cfg.dstFps, cfg.bitrateKbps);
    return false;
  }
  const char* name = cfg.h265 ? "libx265" : "libx264";
  const AVCodec* codec = avcodec_find_encoder_by_name(name);
  if (!codec) {
    DVR_ERROR("video encoder: %s not available", name);
    return false;
  }
  auto ctx = std::make_unique<Ctx>();
  if (!ctx->Alloc(codec)) return false;
  AVCodecContext* cc = ctx->cc;

  // Thinning can only lower the rate, so the stream runs at the smaller of the two: 25 in and 30
  // wanted still gives 25.
  int fps = cfg.dstFps < cfg.srcFps ? cfg.dstFps : cfg.srcFps;
  cc->width = cfg.width;
  cc->height = cfg.height;
  // NV12 goes to libx264 as it is; libx265 takes planar chroma, so Encode splits it.
  cc->pix_fmt = cfg.h265 ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_NV12;
  cc->time_base = AVRational{1, fps};
  cc->framerate = AVRational{fps, 1};
  // Without a configured length, a group lasts one second of pictures.
  cc->gop_size = cfg.gop > 0 ? cfg.gop : fps;
  cc->max_b_frames = 0;
  cc->bit_rate = int64_t(cfg.bitrateKbps) * 1000;
  cc->rc_max_rate = cc->bit_rate;
  cc->rc_buffer_size = int(cc->bit_rate);  // one second of stream
  cc->thread_count = 1;
  av_opt_set(cc->priv_data, "preset", "ultrafast", 0);
  av_opt_set(cc->priv_data, "tune", "zerolatency", 0);
  av_opt_set_int(cc->priv_data, "forced-idr", 1, 0);
  int slices = cfg.slices > 1 ? cfg.slices : 1;
  char params[256];
  if (cfg.h265) {
    // No SAO: libx265 does not free all of its SAO buffers when an encoder
    // closes, half a megabyte each time the live picture stops and starts.
    std::snprintf(params, sizeof params,
                  "log-level=error:bframes=0:scenecut=0:open-gop=0:repeat-headers=1:info=0:sao=0:"
                  "keyint=%d:min-keyint=%d:frame-threads=1:pools=none:lookahead-threads=0:slices=%d:"
                  // Cheaper than ultrafast alone (a quarter less per picture):
                  // the cameras' flat pictures need no finer analysis.
                  "min-cu-size=32:rd=1:deblock=0:aq-mode=0:wpp=0:max-merge=1",
                  cc->gop_size, cc->gop_size, slices);
    av_opt_set(cc->priv_data, "x265-params", params, 0);
  } else {
    // With scene cuts off and both key intervals equal, key pictures come at a fixed spacing
    // unless one is requested. The repeated headers put the parameter sets into the stream at each
    // of them.
    std::snprintf(params, sizeof params, "bframes=0:scenecut=0:keyint=%d:min-keyint=%d:repeat-headers=1",
                  cc->gop_size, cc->gop_size);
    av_opt_set(cc->priv_data, "x264-params", params, 0);
    cc->slices = slices;
  }
  int rc = avcodec_open2(cc, codec, nullptr);
  if (rc < 0) {
    char err[64];
    av_strerror(rc, err, sizeof err);
    DVR_ERROR("video encoder: cannot open %s: %s", name, err);
    return false;
  }
  AVFrame* f = ctx->frame;
  f->format = cc->pix_fmt;
  f->width = cfg.width;
  f->height = cfg.height;
  if (av_frame_get_buffer(f, 0) < 0) return false;

  // From here on the engine counts as open; an earlier return frees ctx and leaves it closed.
  // Resetting the request also discards an IDR asked for before Open.
  m_ctx = std::move(ctx);
  m_cfg = cfg;
  m_idrRequested = false;
  m_srcCount = 0;
  m_outCount = 0;
  m_bytesOut = 0;
  return true;
}

bool VideoEncoder::WarmUp() {
  if (!m_ctx) return false;
  std::vector<uint8_t> y(size_t(m_cfg.width) * m_cfg.height, 128), uv(y.size() / 2, 128);
  Nv12View grey{m_cfg.width, m_cfg.height, y.data(), m_cfg.width, uv.data(), m_cfg.width};
  const int64_t src = m_srcCount;
  for (int i = 0; i < 2; ++i) {
    EncodedFrame ef;
    m_srcCount = 0;  // never decimated away
    if (Encode(grey, &ef) < 0) return false;
  }
  m_srcCount = src;
  Restart();
  return true;
}

// The output and byte counters run on, since the encoder stays open and needs rising timestamps,
// and the filler sum needs both to cover the same frames.
void VideoEncoder::Restart() {
  m_srcCount = 0;
  m_idrRequested = true;
  if (m_ctx) m_ctx->pending.clear();
}

namespace {
bool KeepNal(bool h265, int type) {
  if (h265) return type != 35 && type != 39 && type != 40;  // AUD, SEI
  return type != 6 && type != 9;                             // SEI, AUD
}
bool IsIdr(bool h265, int type) { return h265 ? (type == 19 || type == 20) : type == 5; }
}  // namespace

// Pads the stream up to the configured rate with one filler unit. The target is cumulative, so a
// large frame is paid back by less filler after it. At 1000 kbit/s and 25 fps, 5000 bytes are due
// after frame 0; if it took 3000, a unit of 2000 bytes follows, start code included.
void VideoEncoder::AddFiller(EncodedFrame* ef) {
  int fps = m_cfg.dstFps < m_cfg.srcFps ? m_cfg.dstFps : m_cfg.srcFps;
  int64_t due = (ef->index + 1) * int64_t(m_cfg.bitrateKbps) * 1000 / 8 / fps;
  int64_t missing = due - m_bytesOut;
  const int64_t overhead = m_cfg.h265 ? 7 : 6;  // start code, header, trailing bits
  // A gap too small for the framing and a little payload stays open and carries over to the next
  // frame. This also covers a stream ahead of its rate, where missing is negative.
  if (missing <= overhead + 16) return;
  std::vector<uint8_t> fill(size_t(missing), 0xFF);
  fill[0] = fill[1] = fill[2] = 0;
  fill[3] = 1;
  if (m_cfg.h265) {
    fill[4] = 38 << 1;  // FD_NUT
    fill[5] = 1;
  } else {
    fill[4] = 12;  // filler data
  }
  fill.back() = 0x80;
  m_bytesOut += missing;
  ef->nals.push_back(std::move(fill));
  ef->nalTypes.push_back(m_cfg.h265 ? 38 : 12);
}

int VideoEncoder::Encode(const Nv12View& pic, EncodedFrame* out) {
  if (!m_ctx || !out) return -1;
  if (pic.width != m_cfg.width || pic.height != m_cfg.height || !pic.y || !pic.uv) {
    DVR_ERROR("video encoder: picture %dx%d does not fit %dx%d", pic.width, pic.height, m_cfg.width,
              m_cfg.height);
    return -1;
  }
  // Source-to-target decimation: keep dst of every src pictures, evenly.
  int64_t n = m_srcCount++;
  // With 25 in and 10 out, the remainders for pictures 0 to 5 are 0, 10, 20, 5, 15 and 0; those
  // below 10 are kept, so pictures 0, 3 and 5 pass. A dropped picture returns before the IDR
  // request is used up, which leaves it for the next kept one.
  if (m_cfg.dstFps < m_cfg.srcFps && (n * m_cfg.dstFps) % m_cfg.srcFps >= m_cfg.dstFps) return 0;

  AVFrame* f = m_ctx->frame;
  if (av_frame_make_writable(f) < 0) return -1;
  int w = pic.width, h = pic.height;
  for (int r = 0; r < h; ++r) std::memcpy(f->data[0] + r * f->linesize[0], pic.y + r * pic.yStride, w);
  if (m_cfg.h265) {
    SplitChroma(pic, f);
  } else {
    for (int r = 0; r < h / 2; ++r)
      std::memcpy(f->data[1] + r * f->linesize[1], pic.uv + r * pic.uvStride, w);
  }
  // The time base is one frame, so the timestamp is the plain output count; it comes back as the
  // packet's pts and becomes the frame index.
  f->pts = m_outCount++;
  f->pict_type = m_idrRequested ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
  m_idrRequested = false;

  int rc = avcodec_send_frame(m_ctx->cc, f);
  if (rc < 0) {
    DVR_ERROR("video encoder: send failed %d", rc);
    return -1;
  }
  // Drains the encoder until it wants more input, so that the next send is not refused for unread
  // output.
  for (;;) {
    rc = avcodec_receive_packet(m_ctx->cc, m_ctx->pkt);
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) break;
    if (rc < 0) {
      DVR_ERROR("video encoder: receive failed %d", rc);
      return -1;
    }
    EncodedFrame ef;
    ef.index = m_ctx->pkt->pts;
    for (const NalView& nal : SplitAnnexB(m_ctx->pkt->data, size_t(m_ctx->pkt->size))) {
      int type = m_cfg.h265 ? H265NalType(nal) : H264NalType(nal);
      if (!KeepNal(m_cfg.h265, type)) continue;
      if (IsIdr(m_cfg.h265, type)) ef.idr = true;
      // The vector starts zeroed, so setting the fourth byte completes the start code 00 00 00 01.
      std::vector<uint8_t> pack(4 + nal.size);
      pack[3] = 1;
      std::memcpy(pack.data() + 4, nal.data, nal.size);
      ef.nals.push_back(std::move(pack));
      ef.nalTypes.push_back(type);
    }
    av_packet_unref(m_ctx->pkt);
    if (ef.nals.empty()) continue;
    m_bytesOut += int64_t(ef.TotalBytes());
    if (m_cfg.fillToRate) AddFiller(&ef);
    m_ctx->pending.push_back(std::move(ef));
  }
  if (m_ctx->pending.empty()) return 0;
  *out = std::move(m_ctx->pending.front());
  m_ctx->pending.pop_front();
  return 1;
}

}  // namespace sim::codec

#if defined(__SANITIZE_ADDRESS__)
// libx265 keeps a few allocations of every encoder it opened after closing
// it; they are not ours to free.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() { return "leak:libx265.so\n"; }
#endif
