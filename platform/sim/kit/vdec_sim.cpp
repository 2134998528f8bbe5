// Simulated video decoders: libavcodec behind a bounded stream buffer, one
// decoding thread per started channel, pictures out along the bind table.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <array>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/mpi/mpi_vdec.h"
#include "platform/sim/kit/kit.h"
#include "platform/sim/kit/playback_sim.h"

namespace simkit {
namespace {

// One SendStream call's worth of data, owned by the queue, so the caller's buffer is free once the
// call returns.
struct Piece {
  std::vector<uint8_t> data;  // len bytes, then the padding the parsers read
  size_t len = 0;
  bool endOfFrame = false;
  bool endOfStream = false;
};

// A decoder channel. m guards the queue, the flags and the statistics. Where both locks are needed
// the kit lock is taken first, so m must not be held while a picture is delivered.
struct Chn {
  int id = 0;
  VDEC_CHN_ATTR_S attr{};
  std::mutex m;
  std::condition_variable cv;  // the queue changed or the channel stops
  std::deque<Piece> queue;
  size_t queued = 0;       // bytes waiting in the queue
  // Counted with queued, so a sender gets room only when a piece has been decoded, not when the
  // worker picks it up.
  size_t inflight = 0;     // bytes of the piece being decoded (still in the buffer)
  bool busy = false;       // the thread holds a piece
  bool receiving = false;
  bool quit = false;
  int displayMode = VIDEO_DISPLAY_MODE_PREVIEW;
  VdecStats stats;
  std::thread worker;

  // Decoder state: touched by the worker only (and Reset under m with the
  // worker idle).
  const AVCodec* codec = nullptr;
  AVCodecContext* ctx = nullptr;
  AVCodecParserContext* parser = nullptr;
  SwsContext* sws = nullptr;
  std::vector<uint8_t> jpeg;  // a picture being collected piece by piece
  bool resetPending = false;
  bool parserPending = false;  // the parser holds part of a frame
  std::vector<uint8_t> prefix; // parameter sets waiting for their picture
  ~Chn();
};

struct State {
  // Shared ownership: the worker and calls in progress keep a channel alive after its slot is
  // emptied.
  std::array<std::shared_ptr<Chn>, VDEC_MAX_CHN_NUM> chn;
  // Guards the taps only, so the worker can read them without the kit lock.
  std::mutex tapMutex;
  VdecFrameTap frameTap;
  VdecStreamTap streamTap;
};

State& St() {
  static State* s = new State;
  return *s;
}

bool IsJpeg(uint32_t pt) { return pt == FY_PT_JPEG || pt == FY_PT_MJPEG; }

// Both JPEG types share one decoder. NONE makes CreateChn refuse the type.
AVCodecID CodecOf(uint32_t pt) {
  switch (pt) {
    case FY_PT_H264: return AV_CODEC_ID_H264;
    case FY_PT_H265: return AV_CODEC_ID_HEVC;
    case FY_PT_JPEG:
    case FY_PT_MJPEG: return AV_CODEC_ID_MJPEG;
    default: return AV_CODEC_ID_NONE;
  }
}

// Clears every pointer it frees, so it can run after a failed open and again from the destructor.
void CloseDecoder(Chn& c) {
  if (c.parser) av_parser_close(c.parser);
  c.parser = nullptr;
  avcodec_free_context(&c.ctx);
  if (c.sws) sws_freeContext(c.sws);
  c.sws = nullptr;
}

// The thread must be joined or detached by now, as destroying a joinable std::thread ends the
// program.
Chn::~Chn() { CloseDecoder(*this); }

bool OpenDecoder(Chn& c) {
  c.codec = avcodec_find_decoder(CodecOf(c.attr.enType));
  if (!c.codec) return false;
  c.ctx = avcodec_alloc_context3(c.codec);
  if (!c.ctx) return false;
  // Makes libavcodec report damaged data as an error, which then shows in the statistics.
  c.ctx->err_recognition = AV_EF_EXPLODE;
  // One thread avoids the delay of frame threading, where pictures come out several packets late.
  c.ctx->thread_count = 1;
  if (avcodec_open2(c.ctx, c.codec, nullptr) < 0) {
    CloseDecoder(c);
    return false;
  }
  // JPEG needs no parser: Decode collects the pieces up to the end of the picture.
  if (!IsJpeg(c.attr.enType)) c.parser = av_parser_init(c.codec->id);
  return true;
}

// Takes m itself, so callers must not hold it. The worker releases it before decoding.
void CountError(Chn& c) {
  std::lock_guard<std::mutex> lock(c.m);
  ++c.stats.errors;
}

// Converts a decoded picture to NV12 and hands it to the frame tap, then along the bind table.
// Called without m held.
void PutOut(Chn& c, const AVFrame* f) {
  // A picture flagged as damaged counts as an error but still goes out.
  if ((f->decode_error_flags != 0) || (f->flags & AV_FRAME_FLAG_CORRUPT)) CountError(c);
  int w = f->width, h = f->height;
  if (w <= 0 || h <= 0 || uint32_t(w) > c.attr.u32PicWidth || uint32_t(h) > c.attr.u32PicHeight) {
    CountError(c);  // larger than the channel was made for
    return;
  }
  auto out = MakeFrame(w, h, 23);
  if (!out) return;
  // The cached context is reused while size and format stay the same and replaced when the stream
  // changes them.
  c.sws = sws_getCachedContext(c.sws, w, h, AVPixelFormat(f->format), out->width, out->height, AV_PIX_FMT_NV12,
                               SWS_POINT, nullptr, nullptr, nullptr);
  if (!c.sws) {
    CountError(c);
    return;
  }
  // NV12 has two planes, and its interleaved chroma rows are as many bytes wide as the luma rows.
  uint8_t* dst[4] = {out->Y(), out->UV(), nullptr, nullptr};
  int dstStride[4] = {out->width, out->width, 0, 0};
  sws_scale(c.sws, f->data, f->linesize, 0, h, dst, dstStride);
  uint32_t seq;
  {
    std::lock_guard<std::mutex> lock(c.m);
    // The count before this picture, so the first one gets sequence number 0.
    seq = uint32_t(c.stats.frames++);
    c.stats.lastWidth = w;
    c.stats.lastHeight = h;
  }
  out->seq = seq;
  out->pts = f->pts == AV_NOPTS_VALUE ? 0 : uint64_t(f->pts);
  FramePtr frame = out;
  VdecFrameTap tap;
  {
    std::lock_guard<std::mutex> lock(St().tapMutex);
    // Copied so that the tap runs without the mutex and may itself change the taps.
    tap = St().frameTap;
  }
  if (tap) tap(c.id, frame);
  // Needs the kit lock, which is why nobody may join the worker while holding it.
  Deliver(MPP_CHN_S{FY_ID_VDEC, 0, c.id}, frame);
}

// Hands on everything the decoder has ready. One packet may give no picture or several, so it
// loops until the decoder asks for input or has ended.
void ReceiveAll(Chn& c, AVFrame* f) {
  for (;;) {
    int r = avcodec_receive_frame(c.ctx, f);
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
    if (r < 0) {
      CountError(c);
      return;
    }
    PutOut(c, f);
    av_frame_unref(f);
  }
}

void DecodePacket(Chn& c, const uint8_t* data, size_t len, AVFrame* f) {
  AVPacket* pkt = av_packet_alloc();
  if (!pkt) return;
  // Allocates the packet's own padded buffer, since the data may lie in a vector without padding,
  // such as the collected JPEG.
  if (av_new_packet(pkt, int(len)) == 0) {
    std::memcpy(pkt->data, data, len);
    int r = avcodec_send_packet(c.ctx, pkt);
    // The decoder takes no input while its output is full: fetch the pictures, then offer the same
    // packet again.
    if (r == AVERROR(EAGAIN)) {
      ReceiveAll(c, f);
      r = avcodec_send_packet(c.ctx, pkt);
    }
    if (r < 0 && r != AVERROR(EAGAIN)) CountError(c);
    ReceiveAll(c, f);
  }
  av_packet_free(&pkt);
}

// Brings out everything still held at the end of a stream and leaves the decoder ready for a new
// one.
void Flush(Chn& c, AVFrame* f) {
  if (c.parser) {
    uint8_t* out = nullptr;
    int outLen = 0;
    // Empty input tells the parser that the stream is over, so it releases the frame it was still
    // collecting.
    av_parser_parse2(c.parser, c.ctx, &out, &outLen, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
    if (outLen > 0) DecodePacket(c, out, size_t(outLen), f);
  }
  // A null packet starts draining: the decoder gives out the pictures it held back for reordering.
  avcodec_send_packet(c.ctx, nullptr);
  ReceiveAll(c, f);
  // After draining the decoder refuses packets until it is flushed.
  avcodec_flush_buffers(c.ctx);
  if (c.parser) {
    av_parser_close(c.parser);
    c.parser = av_parser_init(c.codec->id);
  }
}

// Whether a piece of stream holds a coded picture (not only parameter sets,
// SEI or delimiters).
bool HasPicture(const uint8_t* d, size_t n, bool hevc) {
  // Needs the byte after the start code too, so a start code at the very end is ignored.
  for (size_t i = 0; i + 3 < n; ++i) {
    if (d[i] != 0 || d[i + 1] != 0 || d[i + 2] != 1) continue;
    // The unit type is in the low five bits for H.264 and in bits 1 to 6 for H.265. H.264 byte
    // 0x67 gives 7, a parameter set, and 0x65 gives 5, a picture; H.265 byte 0x40 gives 32, a
    // parameter set, and 0x26 gives 19, a picture.
    int t = hevc ? (d[i + 3] >> 1) & 0x3F : d[i + 3] & 0x1F;
    if (hevc ? t < 32 : (t >= 1 && t <= 5)) return true;
    // With the loop's own step this moves past the three bytes of the start code.
    i += 2;
  }
  return false;
}

// Feeds one piece to the decoder by one of three ways: JPEG pieces are collected, whole frames go
// straight in, and partial ones pass through the parser. Runs on the worker without m held.
void Decode(Chn& c, const Piece& p, AVFrame* f) {
  if (IsJpeg(c.attr.enType)) {
    // Only len bytes are taken, because the padding would otherwise land in the middle of the
    // picture.
    c.jpeg.insert(c.jpeg.end(), p.data.begin(), p.data.begin() + long(p.len));
    if ((p.endOfFrame || p.endOfStream) && !c.jpeg.empty()) {
      DecodePacket(c, c.jpeg.data(), c.jpeg.size(), f);
      c.jpeg.clear();
    }
    if (p.endOfStream) Flush(c, f);
    return;
  }
  // A piece that ends a frame is decoded at once, as the hardware does; a
  // stream handed over in arbitrary pieces goes through the parser.
  if (p.endOfFrame && !c.parserPending) {
    // Parameter sets on their own go in front of the picture that follows.
    if (p.len > 0 && !HasPicture(p.data.data(), p.len, c.attr.enType == FY_PT_H265)) {
      // Several such pieces add up, so SPS and PPS sent one by one both reach the picture.
      c.prefix.insert(c.prefix.end(), p.data.begin(), p.data.begin() + long(p.len));
    } else if (p.len > 0) {
      if (c.prefix.empty()) {
        DecodePacket(c, p.data.data(), p.len, f);
      } else {
        // Parameter sets and picture go in as one packet. The prefix is emptied afterwards, so it
        // is used once.
        c.prefix.insert(c.prefix.end(), p.data.begin(), p.data.begin() + long(p.len));
        DecodePacket(c, c.prefix.data(), c.prefix.size(), f);
        c.prefix.clear();
      }
    }
    if (p.endOfStream) Flush(c, f);
    return;
  }
  const uint8_t* in = p.data.data();
  size_t left = p.len;
  while (left > 0 && c.parser) {
    uint8_t* out = nullptr;
    int outLen = 0;
    // The parser may take only part of the input and gives out a frame once it has seen where it
    // ends, so one piece can yield none or several.
    int used = av_parser_parse2(c.parser, c.ctx, &out, &outLen, in, int(left), AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
    if (used < 0) {
      CountError(c);
      break;
    }
    in += used;
    left -= size_t(used);
    if (outLen > 0) DecodePacket(c, out, size_t(outLen), f);
  }
  // While a frame is incomplete, the next piece must use the parser too, even if it ends the
  // frame. Halves A and B: A sets this, B then takes the parser's way, and its end-of-frame flag
  // clears it.
  c.parserPending = !p.endOfFrame;
  if (p.endOfStream) {
    Flush(c, f);
    c.parserPending = false;
  } else if (p.endOfFrame) {
    // The frame is complete: take what the parser holds, keep the references.
    uint8_t* out = nullptr;
    int outLen = 0;
    // Without this the frame would wait in the parser until the next one begins.
    av_parser_parse2(c.parser, c.ctx, &out, &outLen, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
    if (outLen > 0) DecodePacket(c, out, size_t(outLen), f);
    // A fresh parser, since the old one was told that its stream is over. The decoder context
    // isn't flushed.
    av_parser_close(c.parser);
    c.parser = av_parser_init(c.codec->id);
  }
}

// Body of the decoding thread. Holding the pointer by value keeps the channel alive even when a
// kit reset detaches the thread.
void Worker(std::shared_ptr<Chn> c) {
  AVFrame* f = av_frame_alloc();
  std::unique_lock<std::mutex> lock(c->m);
  for (;;) {
    c->cv.wait(lock, [&] { return c->quit || !c->queue.empty() || c->resetPending; });
    // Checked first, so pieces still queued are dropped when the channel is destroyed.
    if (c->quit) break;
    // Comes before the queue, so pieces sent after a reset meet a clean decoder.
    if (c->resetPending) {
      c->resetPending = false;
      // The decoder state belongs to this thread, so m isn't needed while it is cleared.
      lock.unlock();
      c->jpeg.clear();
      c->parserPending = false;
      c->prefix.clear();
      if (c->ctx) avcodec_flush_buffers(c->ctx);
      if (c->parser) {
        av_parser_close(c->parser);
        c->parser = av_parser_init(c->codec->id);
      }
      lock.lock();
      continue;
    }
    Piece p = std::move(c->queue.front());
    c->queue.pop_front();
    c->queued -= p.len;
    // The bytes change from queued to inflight under one lock, so senders see the buffer level
    // unchanged until decoding ends.
    c->inflight = p.len;
    c->busy = true;
    lock.unlock();
    // Unlocked, so senders can queue meanwhile and CountError and PutOut can take m.
    if (c->ctx) Decode(*c, p, f);
    lock.lock();
    c->busy = false;
    c->inflight = 0;
    // Wakes senders waiting for room and VdecWaitIdle.
    c->cv.notify_all();
  }
  lock.unlock();
  av_frame_free(&f);
}

int CheckChn(VDEC_CHN n) {
  if (n < 0 || n >= VDEC_MAX_CHN_NUM) return FY_ERR_VDEC_INVALID_CHNID;
  if (!SysReady()) return FY_ERR_VDEC_SYS_NOTREADY;
  return 0;
}

// Returns shared ownership and releases the kit lock, so callers can wait on the channel without
// blocking the kit.
std::shared_ptr<Chn> Find(VDEC_CHN n) {
  auto lock = Lock();
  if (n < 0 || n >= VDEC_MAX_CHN_NUM) return nullptr;
  return St().chn[size_t(n)];
}

void AskToQuit(Chn& c) {
  {
    // Set under m, so the worker can't miss it between testing its condition and going to sleep.
    // Clearing receiving also makes later SendStream calls fail.
    std::lock_guard<std::mutex> lock(c.m);
    c.quit = true;
    c.receiving = false;
  }
  c.cv.notify_all();
}

// Waits for the piece being decoded. Must not be called with the kit lock or m held, since the
// worker may need both to finish.
void StopWorker(const std::shared_ptr<Chn>& c) {
  AskToQuit(*c);
  if (c->worker.joinable()) c->worker.join();
}

struct Boot {
  Boot() {
    // Runs under the kit lock, which a worker may be waiting for while it
    // delivers a picture: no join here.
    OnReset([] {
      for (auto& slot : St().chn) {
        std::shared_ptr<Chn> c = std::move(slot);
        slot.reset();
        if (!c) continue;
        AskToQuit(*c);
        // The detached thread owns a reference, so the channel is freed when the thread leaves.
        if (c->worker.joinable()) c->worker.detach();
      }
    });
  }
};
const Boot g_boot;

}  // namespace

VdecStats VdecStatsOf(int chn) {
  std::shared_ptr<Chn> c = Find(chn);
  if (!c) return VdecStats();
  std::lock_guard<std::mutex> lock(c->m);
  // A copy taken under m, completed with the values kept outside the statistics.
  VdecStats s = c->stats;
  s.created = true;
  s.receiving = c->receiving;
  s.displayMode = c->displayMode;
  s.bufSize = c->attr.u32BufSize;
  return s;
}

void VdecSetFrameTap(VdecFrameTap tap) {
  std::lock_guard<std::mutex> lock(St().tapMutex);
  St().frameTap = std::move(tap);
}

void VdecSetStreamTap(VdecStreamTap tap) {
  std::lock_guard<std::mutex> lock(St().tapMutex);
  St().streamTap = std::move(tap);
}

bool VdecWaitIdle(int chn, int timeoutMs) {
  std::shared_ptr<Chn> c = Find(chn);
  // A channel that doesn't exist has nothing to wait for.
  if (!c) return true;
  std::unique_lock<std::mutex> lock(c->m);
  // Idle needs both an empty queue and no piece in the worker's hands. The timeout runs in real
  // time, not on the board's clock.
  return c->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                        [&] { return c->quit || (c->queue.empty() && !c->busy); });
}

}  // namespace simkit

using namespace simkit;

FY_S32 FY_MPI_VDEC_CreateChn(VDEC_CHN n, const VDEC_CHN_ATTR_S* attr) {
  KIT_CALL("FY_MPI_VDEC_CreateChn", "%d type=%u buf=%u %ux%u ref=%u", n, attr ? attr->enType : 0,
           attr ? attr->u32BufSize : 0, attr ? attr->u32PicWidth : 0, attr ? attr->u32PicHeight : 0,
           attr ? attr->u32RefFrameNum : 0);
  auto lock = Lock();
  if (int e = CheckChn(n)) return call.Ret(e);
  if (!attr) return call.Ret(FY_ERR_VDEC_NULL_PTR);
  if (St().chn[size_t(n)]) return call.Ret(FY_ERR_VDEC_EXIST);
  if (CodecOf(attr->enType) == AV_CODEC_ID_NONE) return call.Ret(FY_ERR_VDEC_NOT_SUPPORT);
  if (attr->u32BufSize == 0 || attr->u32PicWidth == 0 || attr->u32PicHeight == 0 || attr->u32PicWidth > 8192 ||
      attr->u32PicHeight > 8192)
    return call.Ret(FY_ERR_VDEC_ILLEGAL_PARAM);
  auto c = std::make_shared<Chn>();
  c->id = n;
  c->attr = *attr;
  // Opened before the slot is filled, so a failure leaves no half-made channel. The thread starts
  // only with StartRecvStream.
  if (!OpenDecoder(*c)) return call.Ret(FY_ERR_VDEC_NOMEM);
  St().chn[size_t(n)] = c;
  return call.Ret(0);
}

FY_S32 FY_MPI_VDEC_DestroyChn(VDEC_CHN n) {
  KIT_CALL("FY_MPI_VDEC_DestroyChn", "%d", n);
  std::shared_ptr<Chn> c;
  {
    auto lock = Lock();
    if (int e = CheckChn(n)) return call.Ret(e);
    // Emptying the slot under the lock means that later calls no longer find the channel and a
    // second destroy gets UNEXIST.
    c = std::move(St().chn[size_t(n)]);
    St().chn[size_t(n)].reset();
    if (!c) return call.Ret(FY_ERR_VDEC_UNEXIST);
  }
  StopWorker(c);  // outside the kit lock: the worker delivers under it
  return call.Ret(0);
}

FY_S32 FY_MPI_VDEC_GetChnAttr(VDEC_CHN n, VDEC_CHN_ATTR_S* attr) {
  KIT_CALL("FY_MPI_VDEC_GetChnAttr", "%d", n);
  auto lock = Lock();
  if (int e = CheckChn(n)) return call.Ret(e);
  if (!attr) return call.Ret(FY_ERR_VDEC_NULL_PTR);
  auto& c = St().chn[size_t(n)];
  if (!c) return call.Ret(FY_ERR_VDEC_UNEXIST);
  *attr = c->attr;
  return call.Ret(0);
}

FY_S32 FY_MPI_VDEC_StartRecvStream(VDEC_CHN n) {
  KIT_CALL("FY_MPI_VDEC_StartRecvStream", "%d", n);
  auto lock = Lock();
  if (int e = CheckChn(n)) return call.Ret(e);
  std::shared_ptr<Chn> c = St().chn[size_t(n)];
  if (!c) return call.Ret(FY_ERR_VDEC_UNEXIST);
  std::lock_guard<std::mutex> cl(c->m);
  c->receiving = true;
  // Created on the first start and kept through stop and restart, so a channel never has two
  // workers.
  if (!c->worker.joinable()) c->worker = std::thread(Worker, c);
  return call.Ret(0);
}

FY_S32 FY_MPI_VDEC_StopRecvStream(VDEC_CHN n) {
  KIT_CALL("FY_MPI_VDEC_StopRecvStream", "%d", n);
  std::shared_ptr<Chn> c = Find(n);
  if (int e = CheckChn(n)) return call.Ret(e);
  if (!c) return call.Ret(FY_ERR_VDEC_UNEXIST);
  std::lock_guard<std::mutex> cl(c->m);
  // Only new data is refused; the worker goes on decoding what is queued. The notification ends
  // senders that wait for room.
  c->receiving = false;
  c->cv.notify_all();
  return call.Ret(0);
}

FY_S32 FY_MPI_VDEC_SendStream(VDEC_CHN n, const VDEC_STREAM_S* s, FY_S32 ms) {
  KIT_CALL("FY_MPI_VDEC_SendStream", "%d len=%u eof=%d eos=%d %d", n, s ? s->u32Len : 0, s ? int(s->bEndOfFrame) : 0,
           s ? int(s->bEndOfStream) : 0, ms);
  if (int e = CheckChn(n)) return call.Ret(e);
  if (!s) return call.Ret(FY_ERR_VDEC_NULL_PTR);
  if (s->u32Len > 0 && !s->pu8Addr) return call.Ret(FY_ERR_VDEC_NULL_PTR);
  // An empty piece is allowed only to mark the end of the stream.
  if (s->u32Len == 0 && !s->bEndOfStream) return call.Ret(FY_ERR_VDEC_ILLEGAL_PARAM);
  std::shared_ptr<Chn> c = Find(n);
  if (!c) return call.Ret(FY_ERR_VDEC_UNEXIST);
  std::unique_lock<std::mutex> lock(c->m);
  if (!c->receiving) return call.Ret(FY_ERR_VDEC_NOT_PERM);
  // Would never fit, however long the caller waited.
  if (s->u32Len > c->attr.u32BufSize) return call.Ret(FY_ERR_VDEC_ILLEGAL_PARAM);
  // Wait for room on the board's clock (tests run it fast).
  const int64_t deadline = plat::MonotonicNs() + int64_t(ms) * 1000000;
  // With a buffer of 1000 bytes, 600 queued and 300 being decoded, a piece of 200 waits; once the
  // 300 are done, 800 fit.
  while (c->queued + c->inflight + s->u32Len > c->attr.u32BufSize) {
    // 0 refuses at once, a positive time waits until the deadline, and a negative one waits
    // without limit.
    if (ms == 0 || (ms > 0 && plat::MonotonicNs() >= deadline)) {
      ++c->stats.refusedFull;
      return call.Ret(FY_ERR_VDEC_BUF_FULL);
    }
    // Short waits, so the deadline is looked at regularly even when the board's clock runs at
    // another speed than real time.
    c->cv.wait_for(lock, std::chrono::milliseconds(2));
    if (c->quit || !c->receiving) return call.Ret(FY_ERR_VDEC_NOT_PERM);
  }
  Piece p;
  p.len = s->u32Len;
  // libavcodec may read beyond the end of its input, so zeroed padding follows the data.
  p.data.resize(p.len + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  if (p.len) std::memcpy(p.data.data(), s->pu8Addr, p.len);
  p.endOfFrame = s->bEndOfFrame;
  p.endOfStream = s->bEndOfStream;
  ++c->stats.sends;
  c->stats.bytes += s->u32Len;
  if (p.endOfStream) ++c->stats.endOfStreams;
  // Only the four-byte start code counts here; a piece beginning with the three-byte form is
  // counted in noStartCode too.
  bool annexB = s->u32Len >= 4 && s->pu8Addr[0] == 0 && s->pu8Addr[1] == 0 && s->pu8Addr[2] == 0 && s->pu8Addr[3] == 1;
  if (!IsJpeg(c->attr.enType) && s->u32Len > 0 && !annexB) ++c->stats.noStartCode;
  c->queued += s->u32Len;
  c->queue.push_back(std::move(p));
  c->cv.notify_all();
  // The tap runs without m, so it may query the channel. The worker may already be decoding the
  // piece by then.
  lock.unlock();
  VdecStreamTap tap;
  {
    std::lock_guard<std::mutex> tl(St().tapMutex);
    tap = St().streamTap;
  }
  if (tap) tap(n, s->pu8Addr, s->u32Len, s->bEndOfStream);
  return call.Ret(0);
}

FY_S32 FY_MPI_VDEC_SetDisplayMode(VDEC_CHN n, VIDEO_DISPLAY_MODE_E mode) {
  KIT_CALL("FY_MPI_VDEC_SetDisplayMode", "%d %d", n, int(mode));
  if (int e = CheckChn(n)) return call.Ret(e);
  if (mode != VIDEO_DISPLAY_MODE_PREVIEW && mode != VIDEO_DISPLAY_MODE_PLAYBACK)
    return call.Ret(FY_ERR_VDEC_ILLEGAL_PARAM);
  std::shared_ptr<Chn> c = Find(n);
  if (!c) return call.Ret(FY_ERR_VDEC_UNEXIST);
  std::lock_guard<std::mutex> lock(c->m);
  // Stored and reported only; decoding and delivery don't depend on it.
  c->displayMode = mode;
  return call.Ret(0);
}

FY_S32 FY_MPI_VDEC_GetDisplayMode(VDEC_CHN n, VIDEO_DISPLAY_MODE_E* mode) {
  KIT_CALL("FY_MPI_VDEC_GetDisplayMode", "%d", n);
  if (int e = CheckChn(n)) return call.Ret(e);
  if (!mode) return call.Ret(FY_ERR_VDEC_NULL_PTR);
  std::shared_ptr<Chn> c = Find(n);
  if (!c) return call.Ret(FY_ERR_VDEC_UNEXIST);
  std::lock_guard<std::mutex> lock(c->m);
  *mode = VIDEO_DISPLAY_MODE_E(c->displayMode);
  return call.Ret(0);
}

FY_S32 FY_MPI_VDEC_Query(VDEC_CHN n, VDEC_CHN_STAT_S* st) {
  KIT_CALL("FY_MPI_VDEC_Query", "%d", n);
  if (int e = CheckChn(n)) return call.Ret(e);
  if (!st) return call.Ret(FY_ERR_VDEC_NULL_PTR);
  std::shared_ptr<Chn> c = Find(n);
  if (!c) return call.Ret(FY_ERR_VDEC_UNEXIST);
  std::lock_guard<std::mutex> lock(c->m);
  st->enType = c->attr.enType;
  // The piece being decoded counts in the bytes but not in the frame number below, which is the
  // number of queued pieces.
  st->u32LeftStreamBytes = FY_U32(c->queued + c->inflight);
  st->u32LeftStreamFrames = FY_U32(c->queue.size());
  st->u32DecodedFrames = FY_U32(c->stats.frames);
  st->u32ErrorFrames = FY_U32(c->stats.errors);
  st->bStartRecvStream = c->receiving ? FY_TRUE : FY_FALSE;
  return call.Ret(0);
}

FY_S32 FY_MPI_VDEC_ResetChn(VDEC_CHN n) {
  KIT_CALL("FY_MPI_VDEC_ResetChn", "%d", n);
  if (int e = CheckChn(n)) return call.Ret(e);
  std::shared_ptr<Chn> c = Find(n);
  if (!c) return call.Ret(FY_ERR_VDEC_UNEXIST);
  std::lock_guard<std::mutex> lock(c->m);
  if (c->receiving) return call.Ret(FY_ERR_VDEC_NOT_PERM);  // stop receiving first
  c->queue.clear();
  // Only the queue is emptied: a piece in the worker's hands stays in inflight until it is done.
  c->queued = 0;
  // The decoder belongs to the worker, so the worker clears it before its next piece. The
  // statistics are kept.
  c->resetPending = true;
  c->cv.notify_all();
  return call.Ret(0);
}

// ---- module parameters ----
namespace {
// Values in force from the start and again after every kit reset.
const VDEC_MOD_PARAM_S kDefaultModParam{0, VB_SOURCE_COMMON, 2, 1920, 1080};
VDEC_MOD_PARAM_S& ModParam() {
  static VDEC_MOD_PARAM_S p = kDefaultModParam;
  return p;
}
struct ModParamBoot {
  ModParamBoot() {
    OnReset([] { ModParam() = kDefaultModParam; });
  }
};
const ModParamBoot g_modParamBoot;
}  // namespace

FY_S32 FY_MPI_VDEC_GetModParam(VDEC_MOD_PARAM_S* p) {
  KIT_CALL("FY_MPI_VDEC_GetModParam", "%s", "");
  auto lock = Lock();
  if (!p) return call.Ret(FY_ERR_VDEC_NULL_PTR);
  *p = ModParam();
  return call.Ret(0);
}

FY_S32 FY_MPI_VDEC_SetModParam(const VDEC_MOD_PARAM_S* p) {
  KIT_CALL("FY_MPI_VDEC_SetModParam", "%d", p ? int(p->enVdecVBSource) : -1);
  auto lock = Lock();
  if (!p) return call.Ret(FY_ERR_VDEC_NULL_PTR);
  if (SysReady()) return call.Ret(FY_ERR_VDEC_NOT_PERM);  // before the system starts
  // Compared as int, so a negative value is caught even if the enum's underlying type is unsigned.
  if (int(p->enVdecVBSource) < 0 || p->enVdecVBSource > VB_SOURCE_USER) return call.Ret(FY_ERR_VDEC_ILLEGAL_PARAM);
  ModParam() = *p;
  return call.Ret(0);
}
