// bench_simkit [frames]: the simulated kit's cost per encoded frame at the
// default camera profile (1280x720, 25 fps, the recorder's H.264 and H.265
// rates), as a ratio to libavcodec encoding the same pictures with the same
// encoder settings in the same run. Also the camera picture's painting and
// the JPEG channel.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/mpi/mpi_sys.h"
#include "platform/mpi/mpi_vb.h"
#include "platform/mpi/mpi_venc.h"
#include "platform/sim/camera_pattern.h"
#include "platform/sim/kit/frame.h"
#include "platform/sim/kit/kit.h"

namespace {
// The painted frames, RawEncode's copies and Attr all take their size from here, and W doubles as
// the row stride of both picture planes.
constexpr int W = 1280, H = 720;

// Seconds on the monotonic clock. Its zero point is arbitrary, so only differences between two
// calls mean anything.
double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Paints all n pictures before any encoder runs, so painting stays out of the encoding times and
// both sides get identical input. Every frame stays in memory: luma and half-height chroma take
// about 1.38 MB each, so 100 pictures need roughly 138 MB.
std::vector<simkit::FramePtr> Pictures(int n, double* paintSec) {
  std::vector<simkit::FramePtr> out;
  double t0 = Now();
  for (int i = 0; i < n; ++i) {
    auto f = simkit::MakeFrame(W, H, 23);
    sim::PaintCameraFrame(0, uint32_t(i), W, H, f->Y(), W, f->UV(), W);
    // Timestamps step by 40000, which is 25 pictures per second in microseconds; picture 3 gets
    // 120000.
    f->pts = uint64_t(i) * 40000;
    out.push_back(f);
  }
  *paintSec = Now() - t0;
  return out;
}

// The reference: the same encoder and settings straight on libavcodec.
double RawEncode(const std::vector<simkit::FramePtr>& pics, bool h265, int kbps, size_t* bytes) {
  const AVCodec* codec = avcodec_find_encoder_by_name(h265 ? "libx265" : "libx264");
  AVCodecContext* cc = avcodec_alloc_context3(codec);
  cc->width = W;
  cc->height = H;
  // libx265 takes no NV12, hence planar chroma there; the copy loop below has to match this
  // choice.
  cc->pix_fmt = h265 ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_NV12;
  cc->time_base = AVRational{1, 25};
  cc->framerate = AVRational{25, 1};
  cc->gop_size = 30;
  cc->max_b_frames = 0;
  cc->bit_rate = int64_t(kbps) * 1000;
  cc->rc_max_rate = cc->bit_rate;
  // The rate buffer holds one second of stream at the target rate.
  cc->rc_buffer_size = int(cc->bit_rate);
  cc->thread_count = 1;
  av_opt_set(cc->priv_data, "preset", "ultrafast", 0);
  // With zerolatency and no B-frames a packet comes out for the picture just sent, so the loop
  // below needs no final flush.
  av_opt_set(cc->priv_data, "tune", "zerolatency", 0);
  if (h265) av_opt_set(cc->priv_data, "x265-params", "log-level=error:bframes=0:frame-threads=1:pools=1", 0);
  avcodec_open2(cc, codec, nullptr);
  AVFrame* f = av_frame_alloc();
  f->format = cc->pix_fmt;
  f->width = W;
  f->height = H;
  av_frame_get_buffer(f, 0);
  AVPacket* pkt = av_packet_alloc();
  double t0 = Now();
  for (size_t i = 0; i < pics.size(); ++i) {
    // The encoder may still hold a reference to the buffer of the previous picture, so this must
    // come before the copying.
    av_frame_make_writable(f);
    const simkit::Frame& p = *pics[i];
    // Copied row by row because libavcodec may pad its rows: linesize can exceed W, while the
    // source rows are exactly W apart.
    for (int r = 0; r < H; ++r) std::memcpy(f->data[0] + r * f->linesize[0], p.Y() + r * W, W);
    if (h265) {
      for (int r = 0; r < H / 2; ++r)
        for (int x = 0; x < W / 2; ++x) {
          // Splits interleaved UV into two planes. For r = 1, x = 3 the U byte is at 1280 + 6 =
          // 1286 and the V byte at 1287.
          f->data[1][r * f->linesize[1] + x] = p.UV()[r * W + 2 * x];
          f->data[2][r * f->linesize[2] + x] = p.UV()[r * W + 2 * x + 1];
        }
    } else {
      for (int r = 0; r < H / 2; ++r) std::memcpy(f->data[1] + r * f->linesize[1], p.UV() + r * W, W);
    }
    // Counted in time_base units of 1/25 s, so the picture's index is its timestamp.
    f->pts = int64_t(i);
    avcodec_send_frame(cc, f);
    while (avcodec_receive_packet(cc, pkt) == 0) {
      *bytes += size_t(pkt->size);
      av_packet_unref(pkt);
    }
  }
  // Taken before the teardown; opening the encoder is left out too, but the picture copies are
  // included.
  double t = Now() - t0;
  av_packet_free(&pkt);
  av_frame_free(&f);
  avcodec_free_context(&cc);
  return t;
}

VENC_CHN_ATTR_S Attr(uint32_t pt, int kbps) {
  VENC_CHN_ATTR_S a{};
  a.stVeAttr.enType = pt;
  // JPEG returns before the rate control is filled in, so kbps has no effect for it.
  if (pt == FY_PT_JPEG) {
    a.stVeAttr.stAttrJpege = {W, H, W * H, 1, W, H, 0};
    return a;
  }
  a.stVeAttr.stAttrH264e = {W, H, W * H * 3 / 4, 0, 1, W, H};
  a.stRcAttr.enRcMode = pt == FY_PT_H265 ? VENC_RC_MODE_H265CBR : VENC_RC_MODE_H264CBR;
  a.stRcAttr.stAttrCbr = {30, 1, 25, 25, uint32_t(kbps), 0, {15, 200, 0, 0, 5, 1}};
  return a;
}

// Through the kit: bind, deliver, query, get, release.
double KitEncode(const std::vector<simkit::FramePtr>& pics, uint32_t pt, int kbps, size_t* bytes, int* frames) {
  // The VENC calls use channel 32 for JPEG and 0 for video, whereas the bind destination differs
  // only in its module id.
  int chn = pt == FY_PT_JPEG ? 32 : 0;
  VENC_CHN_ATTR_S a = Attr(pt, kbps);
  FY_MPI_VENC_CreateChn(chn, &a);
  MPP_CHN_S src{FY_ID_VPSS, 0, 0}, dst{pt == FY_PT_JPEG ? FY_ID_JPEGE : FY_ID_VENC, 0, 0};
  FY_MPI_SYS_Bind(&src, &dst);
  FY_MPI_VENC_StartRecvPic(chn);
  std::vector<VENC_PACK_S> packs(64);
  double t0 = Now();
  for (const auto& p : pics) {
    simkit::Deliver(src, p);
    // Drains whatever is ready after each delivery; a picture that yields no stream simply adds
    // nothing to frames.
    VENC_CHN_STAT_S st{};
    while (FY_MPI_VENC_Query(chn, &st) == 0 && st.u32LeftStreamFrames) {
      VENC_STREAM_S s{};
      s.pstPack = packs.data();
      // Goes in as the capacity of packs and is read back below as the number of packs filled, so
      // it is set again for each stream.
      s.u32PackCount = uint32_t(packs.size());
      if (FY_MPI_VENC_GetStream(chn, &s, 0) != 0) break;
      // Only the bytes after the offset count: a pack of length 1000 with offset 4 adds 996. The
      // sizes are read before the stream is released.
      for (uint32_t k = 0; k < s.u32PackCount; ++k) *bytes += packs[k].u32Len - packs[k].u32Offset;
      ++*frames;
      FY_MPI_VENC_ReleaseStream(chn, &s);
    }
  }
  double t = Now() - t0;
  // Undoes the set-up in reverse order, so that the next run can create the same channel number
  // again.
  FY_MPI_VENC_StopRecvPic(chn);
  FY_MPI_SYS_UnBind(&src, &dst);
  FY_MPI_VENC_DestroyChn(chn);
  return t;
}
}  // namespace

int main(int argc, char** argv) {
  av_log_set_level(AV_LOG_ERROR);
  int n = argc > 1 ? std::atoi(argv[1]) : 100;
  // Also catches an argument that is not a number, which atoi turns into 0.
  if (n < 10) n = 10;
  simkit::Reset();
  VB_CONF_S c{};
  c.u32MaxPoolCnt = 1;
  c.astCommPool[0] = {0x100000, 4, ""};
  MPP_SYS_CONF_S s{16};
  FY_MPI_VB_SetConf(&c);
  FY_MPI_VB_Init();
  FY_MPI_SYS_SetConf(&s);
  FY_MPI_SYS_Init();
  double paint = 0;
  std::vector<simkit::FramePtr> pics = Pictures(n, &paint);
  std::printf("simulated kit, %d pictures %dx%d (camera picture painted in %.2f ms each)\n", n, W, H,
              paint * 1000 / n);
  struct Case {
    const char* name;
    uint32_t pt;
    int kbps;
  } cases[] = {{"H.264 4100 kbit/s", FY_PT_H264, 4100}, {"H.265 2460 kbit/s", FY_PT_H265, 2460}};
  for (const Case& k : cases) {
    size_t rawBytes = 0, kitBytes = 0;
    int frames = 0;
    // Both measured twice, the second run counts (caches and encoder set-up warm).
    double raw = RawEncode(pics, k.pt == FY_PT_H265, k.kbps, &rawBytes);
    double kit = KitEncode(pics, k.pt, k.kbps, &kitBytes, &frames);
    // Both encode functions add to these counters, so the warm-up run's totals must be cleared.
    rawBytes = kitBytes = 0;
    frames = 0;
    raw = RawEncode(pics, k.pt == FY_PT_H265, k.kbps, &rawBytes);
    kit = KitEncode(pics, k.pt, k.kbps, &kitBytes, &frames);
    // Kit time is divided by the frames it returned, raw time by n: 0.5 s for 50 frames against
    // 0.5 s for 100 pictures gives 10 / 5 = 2. The byte ratio compares plain totals.
    std::printf("%-18s raw libavcodec %7.2f ms/frame | kit %7.2f ms/frame (%d frames) | ratio %.2f | "
                "bytes kit/raw %.2f\n",
                k.name, raw * 1000 / n, kit * 1000 / (frames ? frames : 1), frames, (kit / (frames ? frames : 1)) / (raw / n),
                rawBytes ? double(kitBytes) / double(rawBytes) : 0.0);
  }
  size_t jb = 0;
  int jf = 0;
  // Runs once, without a warm-up pass or a libavcodec reference.
  double jt = KitEncode(pics, FY_PT_JPEG, 0, &jb, &jf);
  std::printf("JPEG channel       kit %7.2f ms/picture (%d pictures, %zu bytes each)\n", jt * 1000 / (jf ? jf : 1), jf,
              jf ? jb / size_t(jf) : 0);
  return 0;
}
