/*
 * Turns NV12 pictures into JPEG images with libavcodec's mjpeg encoder. Open checks the size and
 * prepares a context, one reusable frame and a packet; m_ctx is set only once all of that has
 * worked, so a non-null m_ctx means ready. Encode then copies a picture into the frame, sends it
 * and takes its packet back within the same call.
 */
#include "platform/sim/codec/jpeg_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstring>

#include "common/log.h"
#include "platform/sim/codec/annexb.h"
#include "platform/sim/codec/codec_handles.h"

namespace sim::codec {

struct JpegEncoder::Ctx : CodecHandles {
  int quality = 4;
  int64_t pts = 0;  // the encoder refuses a repeated timestamp
};

JpegEncoder::JpegEncoder() = default;
// Defined here because unique_ptr needs the complete Ctx to destroy it.
JpegEncoder::~JpegEncoder() = default;
bool JpegEncoder::IsOpen() const { return m_ctx != nullptr; }
void JpegEncoder::Close() { m_ctx.reset(); }

bool JpegEncoder::Open(int width, int height, int quality) {
  QuietCodecLogs();
  Close();
  if (width <= 0 || height <= 0 || (width & 1) || (height & 1)) {
    DVR_ERROR("jpeg encoder: bad size %dx%d", width, height);
    return false;
  }
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
  if (!codec) {
    DVR_ERROR("jpeg encoder: mjpeg not available");
    return false;
  }
  auto ctx = std::make_unique<Ctx>();
  if (!ctx->Alloc(codec)) return false;
  AVCodecContext* cc = ctx->cc;
  cc->width = width;
  cc->height = height;
  cc->pix_fmt = AV_PIX_FMT_YUVJ420P;
  cc->time_base = AVRational{1, 25};
  cc->flags |= AV_CODEC_FLAG_QSCALE;
  // A single thread keeps frame threading from holding pictures back: Encode expects the packet
  // straight after the send.
  cc->thread_count = 1;
  // Clamped to 2..31: a quality of 0 becomes 2, and 50 becomes 31.
  ctx->quality = quality < 2 ? 2 : quality > 31 ? 31 : quality;
  if (avcodec_open2(cc, codec, nullptr) < 0) {
    DVR_ERROR("jpeg encoder: cannot open mjpeg");
    return false;
  }
  ctx->frame->format = cc->pix_fmt;
  ctx->frame->width = width;
  ctx->frame->height = height;
  if (av_frame_get_buffer(ctx->frame, 0) < 0) return false;
  m_ctx = std::move(ctx);
  return true;
}

bool JpegEncoder::Encode(const Nv12View& pic, std::vector<uint8_t>* out) {
  if (!m_ctx || !out || !pic.y || !pic.uv || pic.width != m_ctx->cc->width || pic.height != m_ctx->cc->height)
    return false;
  AVFrame* f = m_ctx->frame;
  // The encoder may still hold a reference to the buffer of the last picture; the frame then gets
  // a new one before it is overwritten.
  if (av_frame_make_writable(f) < 0) return false;
  int w = pic.width, h = pic.height;
  for (int r = 0; r < h; ++r) std::memcpy(f->data[0] + r * f->linesize[0], pic.y + r * pic.yStride, w);
  SplitChroma(pic, f);
  f->quality = FF_QP2LAMBDA * m_ctx->quality;
  f->pts = m_ctx->pts++;
  if (avcodec_send_frame(m_ctx->cc, f) < 0) return false;
  if (avcodec_receive_packet(m_ctx->cc, m_ctx->pkt) < 0) return false;
  out->assign(m_ctx->pkt->data, m_ctx->pkt->data + m_ctx->pkt->size);
  av_packet_unref(m_ctx->pkt);
  return true;
}

}  // namespace sim::codec
