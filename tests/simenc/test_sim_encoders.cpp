// The simulated kit's encoder, audio and motion units, driven through their
// C interface with pictures delivered along binds as a bound source would.
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/mpi/mpi_aenc.h"
#include "platform/mpi/mpi_ai.h"
#include "platform/mpi/mpi_ao.h"
#include "platform/mpi/mpi_sys.h"
#include "platform/mpi/mpi_vda.h"
#include "platform/mpi/mpi_venc.h"
#include "platform/commands.h"
#include "platform/sim/camera_pattern.h"
#include "platform/sim/clock_sim.h"
#include "platform/sim/codec/audio.h"
#include "platform/sim/commands_sim.h"
#include "platform/sim/kit/audio_sim.h"
#include "platform/sim/kit/encoders_sim.h"
#include "platform/sim/kit/frame.h"
#include "platform/sim/kit/kit.h"
#include "platform/sim/kit/vda_sim.h"
#include "tests/support/av_decoder.h"
#include "tests/support/kit_up.h"
#include "tests/support/test_support.h"

namespace {

using dvrtest::CamFrame;
using dvrtest::Decoder;

VENC_CHN_ATTR_S VideoAttr(uint32_t pt, uint32_t w, uint32_t h, uint32_t src, uint32_t dst, uint32_t gop, uint32_t kbps,
                          uint32_t buf) {
  VENC_CHN_ATTR_S a{};
  a.stVeAttr.enType = pt;
  a.stVeAttr.stAttrH264e = {w, h, buf, 0, 1, w, h};
  a.stRcAttr.enRcMode = pt == FY_PT_H265 ? VENC_RC_MODE_H265CBR : VENC_RC_MODE_H264CBR;
  a.stRcAttr.stAttrCbr = {gop, 1, src, dst, kbps, 0, {15, 200, 0, 0, 5, 1}};
  return a;
}

VENC_CHN_ATTR_S JpegAttr(uint32_t w, uint32_t h) {
  VENC_CHN_ATTR_S a{};
  a.stVeAttr.enType = FY_PT_JPEG;
  a.stVeAttr.stAttrJpege = {w, h, w * h, 1, w, h, 0};
  return a;
}

class SimEnc : public ::testing::Test {
 protected:
  void SetUp() override {
    simkit::Reset();
    dvrtest::KitSysUp(dvrtest::OnePool(4));
  }
  void TearDown() override {
    simkit::Reset();
    plat::SetTimeSource(nullptr);
  }
  // Binds VPSS(group, 0) -> dst and returns the source address.
  static MPP_CHN_S BindFrom(int group, MOD_ID_E mod, int chn) {
    MPP_CHN_S src{FY_ID_VPSS, group, 0}, dst{mod, 0, chn};
    EXPECT_EQ(FY_MPI_SYS_Bind(&src, &dst), 0);
    return src;
  }
  struct Got {
    std::vector<uint8_t> bytes;  // payloads joined
    std::vector<std::vector<uint8_t>> packs;
    std::vector<uint32_t> offsets;
    bool idr = false;
  };
  // Takes one frame (pack room `room`), copies it and releases it.
  static int Take(int chn, Got* out, uint32_t room = 16, bool h265 = false) {
    std::vector<VENC_PACK_S> packs(room);
    VENC_STREAM_S s{};
    s.pstPack = packs.data();
    s.u32PackCount = room;
    int rc = FY_MPI_VENC_GetStream(chn, &s, 0);
    if (rc != 0) return rc;
    for (uint32_t i = 0; i < s.u32PackCount; ++i) {
      const VENC_PACK_S& p = packs[i];
      std::vector<uint8_t> pay(p.pu8Addr + p.u32Offset, p.pu8Addr + p.u32Len);
      out->bytes.insert(out->bytes.end(), pay.begin(), pay.end());
      out->packs.push_back(pay);
      out->offsets.push_back(p.u32Offset);
    }
    out->idr = (h265 ? s.stH265Info.enRefType : s.stH264Info.enRefType) == BASE_IDRSLICE;
    return FY_MPI_VENC_ReleaseStream(chn, &s);
  }
  static bool Readable(int fd) {
    struct pollfd p = {fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;
  }
};

struct CodecCase {
  uint32_t pt;
  AVCodecID id;
  std::vector<int> leading;  // NAL types an IDR begins with
};

class SimVenc : public SimEnc, public ::testing::WithParamInterface<CodecCase> {};

TEST_P(SimVenc, EncodesOnlyWhileReceivingAndFramesDecodeWithTheirCounter) {
  const CodecCase& cc = GetParam();
  const int w = 320, h = 240;
  VENC_CHN_ATTR_S a = VideoAttr(cc.pt, w, h, 25, 5, 5, 400, w * h * 3 / 4);
  ASSERT_EQ(FY_MPI_VENC_CreateChn(0, &a), 0);
  MPP_CHN_S src = BindFrom(0, FY_ID_VENC, 0);
  for (uint32_t i = 0; i < 10; ++i) simkit::Deliver(src, CamFrame(0, i, w, h));
  EXPECT_EQ(simkit::VencStatsOf(0).encoded, 0u);  // not receiving yet

  ASSERT_EQ(FY_MPI_VENC_StartRecvPic(0), 0);
  Decoder dec(cc.id);
  std::vector<int64_t> counters;
  std::vector<bool> idr;
  for (uint32_t i = 100; i < 150; ++i) {  // two seconds at 25 fps
    simkit::Deliver(src, CamFrame(0, i, w, h));
    VENC_CHN_STAT_S st{};
    ASSERT_EQ(FY_MPI_VENC_Query(0, &st), 0);
    if (st.u32LeftStreamFrames == 0) continue;
    Got g;
    ASSERT_EQ(Take(0, &g, 16, cc.pt == FY_PT_H265), 0);
    if (counters.empty()) {
      ASSERT_GE(g.packs.size(), cc.leading.size());
      for (size_t k = 0; k < cc.leading.size(); ++k) {
        int t = cc.pt == FY_PT_H265 ? (g.packs[k][4] >> 1) & 0x3F : g.packs[k][4] & 0x1F;
        EXPECT_EQ(t, cc.leading[k]);
        EXPECT_LT(g.packs[k].size(), 128u);
      }
    }
    for (const auto& p : g.packs) EXPECT_EQ(0, std::memcmp(p.data(), "\0\0\0\1", 4));
    ASSERT_GT(dec.Send(g.bytes), 0);
    counters.push_back(sim::ReadFrameCounter(dec.lastY.data(), dec.width, dec.width, dec.height));
    idr.push_back(g.idr);
  }
  // 50 pictures at 25 fps give 10 frames at 5 fps, the first one an IDR,
  // then one every GOP of 5.
  ASSERT_EQ(counters.size(), 10u);
  EXPECT_EQ(idr, (std::vector<bool>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0}));
  for (size_t i = 0; i < counters.size(); ++i) EXPECT_EQ(counters[i], int64_t(100 + 5 * i));
  EXPECT_EQ(dec.width, w);

  ASSERT_EQ(FY_MPI_VENC_StopRecvPic(0), 0);
  uint64_t before = simkit::VencStatsOf(0).picturesIn;
  simkit::Deliver(src, CamFrame(0, 200, w, h));
  EXPECT_EQ(simkit::VencStatsOf(0).picturesIn, before);
  // A new reception starts with an IDR from its first picture on, from the
  // engine opened at creation as a hardware channel's: no codec start
  // delays the first frame of a clip.
  ASSERT_EQ(FY_MPI_VENC_StartRecvPic(0), 0);
  simkit::Deliver(src, CamFrame(0, 201, w, h));
  Got g;
  ASSERT_EQ(Take(0, &g, 16, cc.pt == FY_PT_H265), 0);
  EXPECT_TRUE(g.idr);
  ASSERT_GT(dec.Send(g.bytes), 0);
  EXPECT_EQ(sim::ReadFrameCounter(dec.lastY.data(), dec.width, dec.width, dec.height), 201);
  EXPECT_EQ(simkit::VencStatsOf(0).engineOpens, 1u);
  // New attributes restart the engine.
  a.stRcAttr.stAttrCbr.u32BitRate = 300;
  ASSERT_EQ(FY_MPI_VENC_SetChnAttr(0, &a), 0);
  EXPECT_EQ(simkit::VencStatsOf(0).engineOpens, 2u);
  simkit::Deliver(src, CamFrame(0, 202, w, h));
  Got g2;
  ASSERT_EQ(Take(0, &g2, 16, cc.pt == FY_PT_H265), 0);
  EXPECT_TRUE(g2.idr);
}

// Each stop of the live picture destroys its channels and each start
// creates them again: a channel takes over the engine the one before of its
// number left open for the same attributes (libx265 keeps part of every
// engine that closes), and its stream starts again from an IDR.
TEST_P(SimVenc, ACreatedAgainChannelGoesOnWithTheEngineOfItsNumber) {
  const CodecCase& cc = GetParam();
  const bool h265 = cc.pt == FY_PT_H265;
  const int w = 320, h = 240;
  VENC_CHN_ATTR_S a = VideoAttr(cc.pt, w, h, 25, 25, 25, 400, w * h * 3 / 4);
  // Receives one picture on channel c and gives the counter its frame
  // decodes to by a fresh decoder, -1 when none; *idr whether it was one.
  auto oneFrame = [&](int c, uint32_t counter, bool* idr) -> int64_t {
    MPP_CHN_S src{FY_ID_VPSS, c, 0}, dst{FY_ID_VENC, 0, c};
    if (FY_MPI_SYS_Bind(&src, &dst) != 0 || FY_MPI_VENC_StartRecvPic(c) != 0) return -1;
    simkit::Deliver(src, CamFrame(0, counter, w, h));
    Got g;
    if (Take(c, &g, 16, h265) != 0) return -1;
    *idr = g.idr;
    Decoder dec(cc.id);
    if (dec.Send(g.bytes) <= 0) return -1;
    return sim::ReadFrameCounter(dec.lastY.data(), dec.width, dec.width, dec.height);
  };
  auto destroy = [&](int c) {
    MPP_CHN_S src{FY_ID_VPSS, c, 0}, dst{FY_ID_VENC, 0, c};
    ASSERT_EQ(FY_MPI_VENC_StopRecvPic(c), 0);
    ASSERT_EQ(FY_MPI_SYS_UnBind(&src, &dst), 0);
    ASSERT_EQ(FY_MPI_VENC_DestroyChn(c), 0);
  };
  bool idr = false;
  ASSERT_EQ(FY_MPI_VENC_CreateChn(0, &a), 0);
  ASSERT_EQ(simkit::VencStatsOf(0).engineOpens, 1u);
  ASSERT_EQ(oneFrame(0, 10, &idr), 10);
  ASSERT_NO_FATAL_FAILURE(destroy(0));

  struct Step {
    const char* what;
    int chn;
    uint32_t kbps;
    uint64_t opens;
  };
  const Step steps[] = {
      {"the same attributes again", 0, 400, 0},
      {"another bit rate", 0, 500, 1},
      {"another number", 1, 500, 1},
  };
  uint32_t counter = 20;
  for (const Step& st : steps) {
    SCOPED_TRACE(st.what);
    a.stRcAttr.stAttrCbr.u32BitRate = st.kbps;
    ASSERT_EQ(FY_MPI_VENC_CreateChn(st.chn, &a), 0);
    // Read back and set unchanged, as the recorder does.
    VENC_CHN_ATTR_S back{};
    ASSERT_EQ(FY_MPI_VENC_GetChnAttr(st.chn, &back), 0);
    ASSERT_EQ(FY_MPI_VENC_SetChnAttr(st.chn, &back), 0);
    EXPECT_EQ(simkit::VencStatsOf(st.chn).engineOpens, st.opens);
    EXPECT_EQ(oneFrame(st.chn, counter, &idr), counter);
    EXPECT_TRUE(idr);
    ASSERT_NO_FATAL_FAILURE(destroy(st.chn));
    counter += 10;
  }
}

INSTANTIATE_TEST_SUITE_P(Codecs, SimVenc,
                         ::testing::Values(CodecCase{FY_PT_H264, AV_CODEC_ID_H264, {7, 8}},
                                           CodecCase{FY_PT_H265, AV_CODEC_ID_HEVC, {32, 33, 34}}),
                         [](const auto& i) { return i.param.pt == FY_PT_H265 ? "H265" : "H264"; });

TEST_F(SimEnc, KeyFrameRequestGivesTheNextFrameAnIdr) {
  VENC_CHN_ATTR_S a = VideoAttr(FY_PT_H264, 160, 128, 25, 25, 100, 300, 100000);
  ASSERT_EQ(FY_MPI_VENC_CreateChn(1, &a), 0);
  MPP_CHN_S src = BindFrom(2, FY_ID_VENC, 1);
  ASSERT_EQ(FY_MPI_VENC_StartRecvPic(1), 0);
  std::vector<bool> idr;
  for (uint32_t i = 0; i < 6; ++i) {
    if (i == 3) {
      ASSERT_EQ(FY_MPI_VENC_RequestIDR(1, FY_TRUE), 0);
    }
    simkit::Deliver(src, CamFrame(1, i, 160, 128));
    Got g;
    ASSERT_EQ(Take(1, &g), 0);
    idr.push_back(g.idr);
  }
  EXPECT_EQ(idr, (std::vector<bool>{1, 0, 0, 1, 0, 0}));
}

TEST_F(SimEnc, UnreleasedFramesFillTheBufferAndLaterOnesAreDroppedAndCounted) {
  // A buffer of about two frames of noise-free pictures.
  VENC_CHN_ATTR_S a = VideoAttr(FY_PT_H264, 160, 128, 25, 25, 100, 300, 4096);
  ASSERT_EQ(FY_MPI_VENC_CreateChn(0, &a), 0);
  MPP_CHN_S src = BindFrom(0, FY_ID_VENC, 0);
  ASSERT_EQ(FY_MPI_VENC_StartRecvPic(0), 0);
  for (uint32_t i = 0; i < 40; ++i) simkit::Deliver(src, CamFrame(0, i, 160, 128));
  simkit::VencStats s = simkit::VencStatsOf(0);
  EXPECT_GT(s.dropped, 0u);
  EXPECT_EQ(s.encoded + s.dropped, 40u);
  EXPECT_LE(s.bufUsed, 4096u);
  // Releasing makes room again; the first frame after a loss is an IDR.
  Got g;
  while (Take(0, &g) == 0) g = Got();
  simkit::Deliver(src, CamFrame(0, 40, 160, 128));
  Got after;
  ASSERT_EQ(Take(0, &after), 0);
  EXPECT_TRUE(after.idr);
  EXPECT_EQ(simkit::VencStatsOf(0).bufUsed, 0u);
}

TEST_F(SimEnc, GetStreamRules) {
  VENC_CHN_ATTR_S a = VideoAttr(FY_PT_H264, 160, 128, 25, 25, 30, 300, 100000);
  ASSERT_EQ(FY_MPI_VENC_CreateChn(0, &a), 0);
  MPP_CHN_S src = BindFrom(0, FY_ID_VENC, 0);
  ASSERT_EQ(FY_MPI_VENC_StartRecvPic(0), 0);
  std::vector<VENC_PACK_S> packs(2);
  VENC_STREAM_S s{};
  s.pstPack = packs.data();
  s.u32PackCount = 2;
  EXPECT_EQ(FY_MPI_VENC_GetStream(0, &s, 0), FY_ERR_VENC_BUF_EMPTY);  // nothing waits
  int fd = FY_MPI_VENC_GetFd(0);
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(Readable(fd));
  simkit::Deliver(src, CamFrame(0, 0, 160, 128));
  EXPECT_TRUE(Readable(fd));
  // The IDR has SPS, PPS, a slice (and filler up to the rate): a room of two
  // is refused, the frame stays.
  EXPECT_EQ(FY_MPI_VENC_GetStream(0, &s, 0), FY_ERR_VENC_ILLEGAL_PARAM);
  VENC_CHN_STAT_S st{};
  ASSERT_EQ(FY_MPI_VENC_Query(0, &st), 0);
  EXPECT_EQ(st.u32LeftStreamFrames, 1u);
  EXPECT_GE(st.u32CurPacks, 3u);
  packs.resize(st.u32CurPacks);
  s.pstPack = packs.data();
  s.u32PackCount = st.u32CurPacks;
  ASSERT_EQ(FY_MPI_VENC_GetStream(0, &s, 0), 0);
  EXPECT_FALSE(Readable(fd));  // nothing else waits
  VENC_STREAM_S wrong = s;
  wrong.u32Seq += 7;
  EXPECT_EQ(FY_MPI_VENC_ReleaseStream(0, &wrong), FY_ERR_VENC_ILLEGAL_PARAM);
  EXPECT_EQ(FY_MPI_VENC_ReleaseStream(0, &s), 0);
  EXPECT_EQ(FY_MPI_VENC_ReleaseStream(0, &s), FY_ERR_VENC_ILLEGAL_PARAM);  // not twice
  // Pictures of another size are refused.
  simkit::Deliver(src, CamFrame(0, 1, 320, 240));
  EXPECT_EQ(simkit::VencStatsOf(0).wrongSize, 1u);
  EXPECT_EQ(FY_MPI_VENC_DestroyChn(0), 0);
  EXPECT_EQ(FY_MPI_VENC_GetFd(0), FY_ERR_VENC_UNEXIST);
}

TEST_F(SimEnc, CreateRefusesBadAttributes) {
  struct Case {
    const char* what;
    VENC_CHN_ATTR_S attr;
    int chn;
    int code;
  };
  VENC_CHN_ATTR_S rc3 = VideoAttr(FY_PT_H264, 320, 240, 25, 25, 30, 300, 57600);
  rc3.stRcAttr.enRcMode = 4;
  VENC_CHN_ATTR_S h265With264Rc = VideoAttr(FY_PT_H265, 320, 240, 25, 25, 30, 300, 57600);
  h265With264Rc.stRcAttr.enRcMode = VENC_RC_MODE_H264CBR;
  VENC_CHN_ATTR_S upRate = VideoAttr(FY_PT_H264, 320, 240, 25, 30, 30, 300, 57600);
  VENC_CHN_ATTR_S overMax = VideoAttr(FY_PT_H264, 320, 240, 25, 25, 30, 300, 57600);
  overMax.stVeAttr.stAttrH264e.u32MaxPicWidth = 160;
  VENC_CHN_ATTR_S mjpeg = JpegAttr(320, 240);
  mjpeg.stVeAttr.enType = FY_PT_MJPEG;
  const Case cases[] = {
      {"unknown rate-control code", rc3, 0, FY_ERR_VENC_ILLEGAL_PARAM},
      {"H.264 code on H.265", h265With264Rc, 0, FY_ERR_VENC_ILLEGAL_PARAM},
      {"target above source rate", upRate, 0, FY_ERR_VENC_ILLEGAL_PARAM},
      {"picture above maximum", overMax, 0, FY_ERR_VENC_ILLEGAL_PARAM},
      {"unsupported payload", mjpeg, 32, FY_ERR_VENC_NOT_SUPPORT},
      {"JPEG on a video channel", JpegAttr(320, 240), 0, FY_ERR_VENC_ILLEGAL_PARAM},
      {"channel out of range", JpegAttr(320, 240), 64, FY_ERR_VENC_INVALID_CHNID},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FY_MPI_VENC_CreateChn(c.chn, &c.attr), c.code) << c.what;
    EXPECT_FALSE(simkit::VencStatsOf(c.chn).created) << c.what;
  }
  EXPECT_EQ(FY_MPI_VENC_CreateChn(0, nullptr), FY_ERR_VENC_NULL_PTR);
  VENC_CHN_ATTR_S ok = VideoAttr(FY_PT_H264, 320, 240, 25, 25, 30, 300, 57600);
  ASSERT_EQ(FY_MPI_VENC_CreateChn(0, &ok), 0);
  EXPECT_EQ(FY_MPI_VENC_CreateChn(0, &ok), FY_ERR_VENC_EXIST);
}

TEST_F(SimEnc, OptionsGiveMorePacksThanTheRoomAndJunkBeforeThePayload) {
  simkit::VencSetOptions(0, simkit::VencOptions{12, 5});
  VENC_CHN_ATTR_S a = VideoAttr(FY_PT_H264, 320, 240, 25, 25, 30, 400, 200000);
  ASSERT_EQ(FY_MPI_VENC_CreateChn(0, &a), 0);
  MPP_CHN_S src = BindFrom(0, FY_ID_VENC, 0);
  ASSERT_EQ(FY_MPI_VENC_StartRecvPic(0), 0);
  simkit::Deliver(src, CamFrame(0, 0, 320, 240));
  VENC_CHN_STAT_S st{};
  ASSERT_EQ(FY_MPI_VENC_Query(0, &st), 0);
  EXPECT_GT(st.u32CurPacks, 10u);  // more than the recorder's room of ten
  Got g;
  EXPECT_EQ(Take(0, &g, 10), FY_ERR_VENC_ILLEGAL_PARAM);
  ASSERT_EQ(Take(0, &g, 32), 0);
  for (uint32_t off : g.offsets) EXPECT_EQ(off, 5u);
  for (const auto& p : g.packs) EXPECT_EQ(0, std::memcmp(p.data(), "\0\0\0\1", 4));
  Decoder dec(AV_CODEC_ID_H264);
  ASSERT_EQ(dec.Send(g.bytes), 1);
  EXPECT_EQ(sim::ReadFrameCounter(dec.lastY.data(), dec.width, dec.width, dec.height), 0);
}

TEST_F(SimEnc, JpegChannelSignalsItsDescriptorAndDecodesToTheCameraColour) {
  const uint32_t w = 320, h = 240;
  VENC_CHN_ATTR_S a = JpegAttr(w, h);
  ASSERT_EQ(FY_MPI_VENC_CreateChn(33, &a), 0);
  MPP_CHN_S src = BindFrom(3, FY_ID_JPEGE, 1);  // camera 1's JPEG encoder is JPEGE(0, 1)
  ASSERT_EQ(FY_MPI_VENC_StartRecvPic(33), 0);
  int fd = FY_MPI_VENC_GetFd(33);
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(Readable(fd));
  simkit::Deliver(src, CamFrame(1, 7, int(w), int(h)));
  EXPECT_TRUE(Readable(fd));
  Got g;
  ASSERT_EQ(Take(33, &g), 0);
  ASSERT_EQ(g.packs.size(), 1u);
  Decoder dec(AV_CODEC_ID_MJPEG);
  ASSERT_EQ(dec.Send(g.bytes), 1);
  EXPECT_EQ(dec.width, int(w));
  EXPECT_EQ(dec.height, int(h));
  uint8_t y, u, v;
  sim::Rgb c = sim::CameraColour(1);
  simkit::RgbToYuv(qRgb(c.r, c.g, c.b), &y, &u, &v);
  // The background dominates the picture's chroma.
  EXPECT_NEAR(dec.meanU, u, 12);
  EXPECT_NEAR(dec.meanV, v, 12);
}

// Camera pictures come 40 ms apart; the recorder drops every JPEG but a
// photo's. The channel encodes one picture in its interval, the first of a
// reception run at once, and each one it encodes is the picture it was given.
TEST_F(SimEnc, JpegChannelEncodesOnePictureAnIntervalAndTheFirstOfARun) {
  const uint32_t w = 320, h = 240;
  VENC_CHN_ATTR_S a = JpegAttr(w, h);
  ASSERT_EQ(FY_MPI_VENC_CreateChn(32, &a), 0);
  MPP_CHN_S src = BindFrom(1, FY_ID_JPEGE, 0);
  auto counters = [&](uint32_t from, uint32_t n) {
    for (uint32_t i = from; i < from + n; ++i) simkit::Deliver(src, dvrtest::CamFrame(0, i, int(w), int(h)));
    std::vector<int> got;
    Got g;
    while (Take(32, &g) == 0) {
      Decoder dec(AV_CODEC_ID_MJPEG);
      EXPECT_EQ(dec.Send(g.bytes), 1);
      got.push_back(sim::ReadFrameCounter(dec.lastY.data(), dec.width, dec.width, dec.height));
      g = Got();
    }
    return got;
  };
  ASSERT_EQ(FY_MPI_VENC_StartRecvPic(32), 0);
  EXPECT_EQ(counters(3, 12), (std::vector<int>{3, 8, 13}));  // 200 ms apart
  EXPECT_EQ(simkit::VencStatsOf(32).skipped, 9u);
  ASSERT_EQ(FY_MPI_VENC_StopRecvPic(32), 0);
  ASSERT_EQ(FY_MPI_VENC_StartRecvPic(32), 0);
  EXPECT_EQ(counters(15, 3), (std::vector<int>{15}));  // a new run: at once
  simkit::VencOptions every;
  every.jpegIntervalMs = 0;
  simkit::VencSetOptions(32, every);
  EXPECT_EQ(counters(18, 3), (std::vector<int>{18, 19, 20}));
}

// ---- audio ----

AIO_ATTR_S AiAttr() { return AIO_ATTR_S{16000, 8, 16, {1, 0, 1, 1, 0}, 16000 / 25 * 16}; }

// Audio input device 0 at 16 kHz with its first `channels` channels on.
void AudioInputUp(int channels) {
  AIO_ATTR_S ai = AiAttr();
  AI_CHN_PARAM_S p{7, 1280, 0};
  ASSERT_EQ(FY_MPI_AI_SetPubAttr(0, 17, &ai), 0);
  for (int c = 0; c < channels; ++c) {
    ASSERT_EQ(FY_MPI_AI_SetChnParam(0, c, &p), 0);
    ASSERT_EQ(FY_MPI_AI_EnableChn(0, c), 0);
  }
  ASSERT_EQ(FY_MPI_AI_Enable(0), 0);
}

TEST_F(SimEnc, AudioEncoderTakesTheCameraToneInRealTime) {
  sim::ManualClock clock;
  plat::SetTimeSource(&clock);
  ASSERT_NO_FATAL_FAILURE(AudioInputUp(2));
  for (int cam = 0; cam < 2; ++cam) {
    AENC_CHN_ATTR_S ea{FY_PT_AAC, 8, 1280, 16000, 16, 0};
    ASSERT_EQ(FY_MPI_AENC_CreateChn(cam, &ea), 0);
    MPP_CHN_S src{FY_ID_AI, 0, cam}, dst{FY_ID_AENC, 0, cam};
    ASSERT_EQ(FY_MPI_SYS_Bind(&src, &dst), 0);
  }
  AUDIO_STREAM_S s{};
  EXPECT_EQ(FY_MPI_AENC_GetStream(0, &s, 0), FY_ERR_AENC_BUF_EMPTY);
  Decoder dec0(AV_CODEC_ID_AAC), dec1(AV_CODEC_ID_AAC);
  Decoder* dec[2] = {&dec0, &dec1};
  int frames[2] = {0, 0};
  for (int step = 0; step < 40; ++step) {  // two seconds in 50 ms steps
    clock.AdvanceMs(50);
    for (int cam = 0; cam < 2; ++cam) {
      while (FY_MPI_AENC_GetStream(cam, &s, 0) == 0) {
        ASSERT_GE(s.u32Len, 8u);
        EXPECT_EQ(s.pStream[0], 0xFF);
        EXPECT_EQ(s.pStream[1] & 0xF0, 0xF0);
        ASSERT_GE(dec[cam]->Send(s.pStream, s.u32Len), 0);
        ++frames[cam];
      }
    }
  }
  for (int cam = 0; cam < 2; ++cam) {
    // 2 s at 16 kHz are about 31 AAC frames (the encoder holds one back).
    EXPECT_GE(frames[cam], 28);
    EXPECT_LE(frames[cam], 32);
    EXPECT_EQ(dec[cam]->cc->sample_rate, 16000);
    EXPECT_EQ(dec[cam]->cc->ch_layout.nb_channels, 1);
    ASSERT_GT(dec[cam]->samples.size(), 8000u);
    std::vector<float> steady(dec[cam]->samples.begin() + 2048, dec[cam]->samples.end());
    EXPECT_NEAR(dvrtest::ToneFrequency(steady, 16000), sim::codec::CameraToneHz(cam), 15) << cam;
  }
  // Nobody polls for a minute: the encoder keeps only its buffer.
  clock.AdvanceMs(60000);
  simkit::AencStats st = simkit::AencStatsOf(1);
  EXPECT_LE(st.waiting, 12u);
  EXPECT_GT(st.dropped, 0u);
  // An input channel switched off feeds nothing.
  while (FY_MPI_AENC_GetStream(0, &s, 0) == 0) {
  }
  ASSERT_EQ(FY_MPI_AI_DisableChn(0, 0), 0);
  clock.AdvanceMs(1000);
  EXPECT_EQ(FY_MPI_AENC_GetStream(0, &s, 0), FY_ERR_AENC_BUF_EMPTY);
}

TEST_F(SimEnc, AudioEncoderDescriptorTurnsReadableWhenAFrameFallsDue) {
  sim::ManualClock clock;
  plat::SetTimeSource(&clock);
  ASSERT_NO_FATAL_FAILURE(AudioInputUp(1));
  EXPECT_EQ(FY_MPI_AENC_GetFd(0), FY_ERR_AENC_UNEXIST);
  AENC_CHN_ATTR_S ea{FY_PT_AAC, 8, 1280, 16000, 16, 0};
  ASSERT_EQ(FY_MPI_AENC_CreateChn(0, &ea), 0);
  EXPECT_EQ(simkit::AencTick(), -1);  // nobody asked for a descriptor
  MPP_CHN_S src{FY_ID_AI, 0, 0}, dst{FY_ID_AENC, 0, 0};
  ASSERT_EQ(FY_MPI_SYS_Bind(&src, &dst), 0);
  // The kit's thread sleeps on this clock: every advance below lets it run.
  int fd = FY_MPI_AENC_GetFd(0);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(FY_MPI_AENC_GetFd(0), fd);
  EXPECT_FALSE(Readable(fd));
  // The pump's rounds: the tick names when the next block of samples is
  // complete; the descriptor is not readable a nanosecond before, and is at
  // the first block that gives a frame (the encoder holds its first back).
  int blocks = 0;
  while (!Readable(fd)) {
    ASSERT_LT(++blocks, 6);
    int64_t due = simkit::AencTick();
    int64_t now = clock.MonotonicNs();
    ASSERT_GT(due, now);
    EXPECT_LE(due - now, 80000000);  // 1280 samples at 16 kHz
    clock.Advance(due - now - 1);
    EXPECT_EQ(simkit::AencTick(), due);
    EXPECT_FALSE(Readable(fd));
    clock.Advance(1);
    EXPECT_GT(simkit::AencTick(), due);
  }
  AUDIO_STREAM_S s{};
  int got = 0;
  while (FY_MPI_AENC_GetStream(0, &s, 0) == 0) ++got;
  EXPECT_GE(got, 1);
  EXPECT_FALSE(Readable(fd));  // nothing waits now
  // Nobody asks: the kit's own thread makes it readable once a frame is due.
  clock.AdvanceMs(200);
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!Readable(fd) && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(Readable(fd));
  while (FY_MPI_AENC_GetStream(0, &s, 0) == 0) {
  }
  EXPECT_FALSE(Readable(fd));
  // Input switched off: no frame falls due; the input is looked at again soon.
  ASSERT_EQ(FY_MPI_AI_DisableChn(0, 0), 0);
  EXPECT_EQ(simkit::AencTick(), clock.MonotonicNs() + 20000000);
  clock.AdvanceMs(1000);
  EXPECT_FALSE(Readable(fd));
  ASSERT_EQ(FY_MPI_AENC_DestroyChn(0), 0);
  EXPECT_EQ(FY_MPI_AENC_GetFd(0), FY_ERR_AENC_UNEXIST);
  EXPECT_EQ(simkit::AencTick(), -1);
  // The kit's thread ends when it next wakes (the reset joins it).
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (simkit::AencTickerRunning() && std::chrono::steady_clock::now() < end) {
    clock.AdvanceMs(20);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_FALSE(simkit::AencTickerRunning());
}

TEST_F(SimEnc, AudioEncoderRefusesOtherPayloads) {
  AENC_CHN_ATTR_S g711{19, 8, 1280, 16000, 16, 0};
  EXPECT_EQ(FY_MPI_AENC_CreateChn(0, &g711), FY_ERR_AENC_NOT_SUPPORT);
  EXPECT_FALSE(simkit::AencStatsOf(0).created);
}

TEST_F(SimEnc, OutputsResampleDrainInRealTimeAndCountSamples) {
  sim::ManualClock clock;
  plat::SetTimeSource(&clock);
  AIO_ATTR_S hdmi{48000, 2, 32, {0, 1, 2, 0, 0}, 48000 / 25 * 2 * 4};
  AO_CHN_PARAM_S p{5, 15360, 0};
  ASSERT_EQ(FY_MPI_AO_SetPubAttr(3, 17, &hdmi), 0);
  ASSERT_EQ(FY_MPI_AO_SetChnParam(3, 0, &p), 0);
  std::vector<int16_t> pcm(640);
  AUDIO_FRAME_S f{pcm.data(), 640, 16000, 1, 0, 0};
  EXPECT_EQ(FY_MPI_AO_SendFrame(3, 0, &f, 0), FY_ERR_AO_NOT_PERM);  // not enabled
  ASSERT_EQ(FY_MPI_AO_EnableChn(3, 0), 0);
  ASSERT_EQ(FY_MPI_AO_Enable(3), 0);
  EXPECT_EQ(FY_MPI_AO_SendFrame(3, 0, &f, 0), FY_ERR_AO_ILLEGAL_PARAM);  // 16 kHz without resampler
  ASSERT_EQ(FY_MPI_AO_EnableReSmp(3, 0, 16000, 16), 0);
  ASSERT_EQ(FY_MPI_AO_SendFrame(3, 0, &f, 0), 0);
  EXPECT_EQ(simkit::AoDevInfo(3).queued[0], 1920u);  // 40 ms at 48 kHz
  clock.AdvanceMs(20);
  EXPECT_EQ(simkit::AoDevInfo(3).played[0], 960u);
  clock.AdvanceMs(100);
  EXPECT_EQ(simkit::AoDevInfo(3).played[0], 1920u);
  EXPECT_EQ(simkit::AoDevInfo(3).queued[0], 0u);
  // Half a second fills it; one more frame does not fit without waiting.
  int sent = 0;
  while (FY_MPI_AO_SendFrame(3, 0, &f, 0) == 0) ++sent;
  EXPECT_EQ(sent, 12);
  EXPECT_EQ(FY_MPI_AO_SendFrame(3, 0, &f, 0), FY_ERR_AO_BUF_FULL);
  // The decoder's entry point feeds the same queue.
  clock.AdvanceMs(40);
  EXPECT_EQ(simkit::AoPlay(3, 0, pcm.data(), 640, 16000, 1, 0), 0);
}

TEST_F(SimEnc, CodecRegisterWriteIsServedOnlyWhereTheFileExists) {
  dvrtest::ScopedBoard board;
  simkit::RegisterAudioCodecCommand();
  const char* cmd = "echo p=9,r=0x18,v=0x30 >/proc/umap/ad";
  ASSERT_TRUE(dvrtest::FileExists(board / "proc/umap/ad"));  // the board has it
  EXPECT_EQ(plat::System(cmd), 0);
  EXPECT_EQ(simkit::AudioCodecWrites(), (std::vector<std::string>{"p=9,r=0x18,v=0x30"}));
  EXPECT_EQ(dvrtest::ReadFile(board / "proc/umap/ad"), "p=9,r=0x18,v=0x30\n");
  std::remove((board / "proc/umap/ad").c_str());
  EXPECT_NE(plat::System(cmd), 0);
  EXPECT_EQ(simkit::AudioCodecWrites().size(), 1u);
}

// ---- motion ----

TEST_F(SimEnc, MotionCellsFollowTheMovingBox) {
  VDA_MD_INIT_S init{0, 32, 4, {0, 0}, 16, 640, 480, 0};
  ASSERT_EQ(MPI_VDA_MD_Init(&init), 0);
  EXPECT_EQ(MPI_VDA_MD_Init(&init), FY_ERR_VDA_EXIST);
  VDA_MD_CONFIG_S cfg{0, 1, 45, {1, 1}, nullptr};
  ASSERT_EQ(MPI_VDA_MD_SetConfig(&cfg), 0);
  MPP_CHN_S src{FY_ID_VPSS, 4, 0};
  simkit::Deliver(src, CamFrame(0, 10, 640, 480));
  simkit::Deliver(src, CamFrame(0, 11, 640, 480));
  VDA_MD_RESULT_S r{};
  ASSERT_EQ(MPI_VDA_MD_GetResult(0, &r), 0);
  ASSERT_EQ(r.u32Width, 40u);
  ASSERT_EQ(r.u32Height, 30u);
  // Cells in the box's rows around its old and new place changed; the
  // top-left corner and the bottom rows did not.
  int boxRow = int(480 * 0.2) / 16;
  int x0 = sim::BoxLeft(10, 640) / 16, x1 = (sim::BoxLeft(11, 640) + 640 / 8) / 16;
  int moving = 0;
  for (int x = x0; x <= x1 && x < 40; ++x) moving += r.pu8Cells[boxRow * 40 + x] > 10;
  EXPECT_GT(moving, 0);
  for (int x = 0; x < 40; ++x) EXPECT_EQ(r.pu8Cells[29 * 40 + x], 0) << x;
  // Injected results replace the measured ones.
  std::vector<uint8_t> cells(20 * 15, 0);
  cells[14 * 20 + 19] = 11;
  simkit::VdaInjectResult(0, 20, 15, cells);
  ASSERT_EQ(MPI_VDA_MD_GetResult(0, &r), 0);
  EXPECT_EQ(r.u32Width, 20u);
  EXPECT_EQ(r.pu8Cells[299], 11);
  ASSERT_EQ(MPI_VDA_MD_DeInit(0), 0);
  EXPECT_EQ(MPI_VDA_MD_GetResult(0, &r), FY_ERR_VDA_UNEXIST);
  EXPECT_TRUE(simkit::Destinations(src).empty());  // its bind went with it
}

}  // namespace
