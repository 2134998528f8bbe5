// AVencChannel on the simulated kit: pictures delivered along the
// processing group's bind come out as decodable frames.
#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <cstring>

#include "mpp/mpp_audio.h"
#include "mpp/mpp_venc.h"
#include "platform/mpi/mpi_venc.h"
#include "platform/sim/clock_sim.h"
#include "platform/sim/codec/audio.h"
#include "platform/sim/kit/encoders_sim.h"
#include "tests/mpp_av/av_fixture.h"
#include "tests/support/av_decoder.h"

namespace {

using dvrtest::Decoder;

// Fills the record by position, so the order here must follow the fields of VENC_PARA_S. src and
// dst are the incoming and outgoing frame rates; tests that need another rate control mode or
// audio payload change the field afterwards.
VENC_PARA_S Para(FY_U32 pt, FY_U32 chn, FY_U32 w, FY_U32 h, FY_U32 gop, FY_U32 kbps, FY_U32 src, FY_U32 dst) {
  return VENC_PARA_S{pt, chn, {w, h}, 0, 1, gop, 50, 15, kbps, 10000, 0, src, dst, 37, 0};
}

// The recorder's way: a malloc'ed pack room of ten.
struct Stream {
  VENC_STREAM_S s{};
  FY_U32 room = 10;
  // Must come from the malloc family, since getVencStream() may enlarge the array and change both
  // pointer and room. The destructor frees whichever array is current by then.
  Stream() { s.pstPack = static_cast<VENC_PACK_S*>(std::calloc(room, sizeof(VENC_PACK_S))); }
  ~Stream() { std::free(s.pstPack); }
  std::vector<uint8_t> Frame() const {
    std::vector<uint8_t> out;
    for (FY_U32 i = 0; i < s.u32PackCount; ++i) {
      const VENC_PACK_S& p = s.pstPack[i];
      // u32Len counts from pu8Addr and not from the payload's start. With an offset of 9 and a
      // length of 100 the payload is the 91 bytes from 9 to 99.
      out.insert(out.end(), p.pu8Addr + p.u32Offset, p.pu8Addr + p.u32Len);
    }
    return out;
  }
};

class Avenc : public KitUp {
 protected:
  // What one recording yields: idrs holds the zero-based numbers of the frames that are IDR
  // pictures, counters the picture numbers read back from the decoded images. Together they show
  // which camera pictures were kept and in what order.
  struct Run {
    int frames = 0, decoded = 0;
    std::vector<size_t> idrs;
    std::vector<int64_t> counters;
    size_t bytes = 0;
    bool firstHasParams = false;
  };
  // Delivers n camera pictures into VPSS(2c, 0) and takes every frame.
  static Run Record(AVencChannel& enc, int n, int w, int h, bool decode = true) {
    Run r;
    const bool h265 = enc.para().u32Payload == FY_PT_H265;
    Decoder dec(h265 ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264);
    Stream st;
    // Video of camera c comes from group 2c, so camera 1 uses group 2. The JPEG test delivers to
    // group 3, which is 2 * 1 + 1.
    MPP_CHN_S src{FY_ID_VPSS, int(2 * enc.para().u32Chn), 0};
    for (int i = 0; i < n; ++i) {
      simkit::Deliver(src, CamFrame(int(enc.para().u32Chn), uint32_t(i), w, h));
      // Takes everything that waits before the next delivery. A picture dropped by the frame rate
      // reduction gives no frame, and the loop then ends at once.
      while (enc.getVencStream(&st.s, &st.room) == 1) {
        std::vector<uint8_t> f = st.Frame();
        bool idr = (h265 ? st.s.stH265Info.enRefType : st.s.stH264Info.enRefType) == BASE_IDRSLICE;
        if (idr) r.idrs.push_back(size_t(r.frames));
        if (r.frames == 0) {
          std::vector<int> types;
          for (FY_U32 k = 0; k < st.s.u32PackCount && k < 3; ++k) {
            // Byte 4 follows the four-byte start code and holds the NAL unit type: the low five
            // bits in H.264, bits 1 to 6 in H.265. So 0x67 gives 7 (SPS), and 0x40 gives 32 (VPS).
            const uint8_t* p = st.s.pstPack[k].pu8Addr + st.s.pstPack[k].u32Offset;
            types.push_back(h265 ? (p[4] >> 1) & 0x3F : p[4] & 0x1F);
          }
          // H.265 must open with VPS, SPS and PPS in this order; for H.264 only the first two
          // packs, SPS and PPS, are prescribed.
          r.firstHasParams = h265 ? types == std::vector<int>{32, 33, 34} : (types.size() >= 2 && types[0] == 7 && types[1] == 8);
        }
        r.bytes += f.size();
        ++r.frames;
        if (decode) {
          int got = dec.Send(f);
          // The decoder may take a frame without giving a picture yet, so decoded pictures are
          // counted apart from encoded frames.
          if (got > 0) {
            r.decoded += got;
            r.counters.push_back(sim::ReadFrameCounter(dec.lastY.data(), dec.width, dec.width, dec.height));
          }
        }
        // Released only after the bytes were copied and decoded. EXPECT is used because ASSERT
        // cannot stand in a function that returns a value.
        EXPECT_EQ(enc.releaseVencStream(&st.s), 0);
      }
    }
    return r;
  }
};

// From 25 to 5 pictures per second one in five is kept: 75 delivered give 15 frames, with the
// counters 0, 5, 10 up to 70. The GOP length of 5 counts encoded frames, which puts the IDR
// pictures at 0, 5 and 10.
TEST_F(Avenc, CameraOneAt1080p25To5FpsH264) {
  VENC_PARA_S p = Para(FY_PT_H264, 0, 1920, 1080, 5, 5000, 25, 5);
  AVencChannel enc(&p);
  ASSERT_EQ(enc.init(), 0);
  ASSERT_EQ(enc.startVenc(), 0);
  enc.startRecvPic();
  Run r = Record(enc, 75, 1920, 1080);  // three seconds
  EXPECT_EQ(r.frames, 15);
  EXPECT_EQ(r.decoded, 15);
  EXPECT_TRUE(r.firstHasParams);
  EXPECT_EQ(r.idrs, (std::vector<size_t>{0, 5, 10}));
  ASSERT_EQ(r.counters.size(), 15u);
  for (size_t i = 0; i < r.counters.size(); ++i) EXPECT_EQ(r.counters[i], int64_t(5 * i));
  enc.stopRecvPic();
  EXPECT_EQ(enc.stopVenc(), 0);
  EXPECT_FALSE(simkit::VencStatsOf(0).created);
  EXPECT_TRUE(simkit::BindTable().empty());
}

TEST_F(Avenc, CameraOneAt720pH265) {
  VENC_PARA_S p = Para(FY_PT_H265, 0, 1280, 720, 30, 2460, 25, 25);
  AVencChannel enc(&p);
  ASSERT_EQ(enc.init(), 0);
  ASSERT_EQ(enc.startVenc(), 0);
  enc.startRecvPic();
  Run r = Record(enc, 75, 1280, 720);
  EXPECT_EQ(r.frames, 75);
  EXPECT_EQ(r.decoded, 75);
  EXPECT_TRUE(r.firstHasParams);
  // With equal rates nothing is dropped, so a GOP length of 30 starts anew at frames 30 and 60 of
  // the 75.
  EXPECT_EQ(r.idrs, (std::vector<size_t>{0, 30, 60}));
  EXPECT_EQ(r.counters.back(), 74);
  EXPECT_EQ(enc.stopVenc(), 0);
}

TEST_F(Avenc, BitRateStaysNearTheRecordOverALongerRun) {
  VENC_PARA_S p = Para(FY_PT_H264, 1, 320, 240, 30, 800, 25, 25);
  AVencChannel enc(&p);
  ASSERT_EQ(enc.init(), 0);
  ASSERT_EQ(enc.startVenc(), 0);
  enc.startRecvPic();
  // Decoding is switched off, as only the byte count matters here.
  Run r = Record(enc, 250, 320, 240, false);  // ten seconds
  ASSERT_EQ(r.frames, 250);
  // Bytes to kilobits, spread over ten seconds: 1,000,000 bytes would be exactly 800. The limits
  // below allow 680 to 920.
  double kbps = r.bytes * 8.0 / 1000.0 / 10.0;
  EXPECT_GT(kbps, 800 * 0.85);
  EXPECT_LT(kbps, 800 * 1.15);
}

// Both codecs must refuse in init(), before the kit is asked to create a channel.
TEST_F(Avenc, RateControlModeThreeIsRefusedAndNothingIsCreated) {
  for (FY_U32 pt : {FY_U32(FY_PT_H264), FY_U32(FY_PT_H265)}) {
    VENC_PARA_S p = Para(pt, 0, 1280, 720, 30, 2000, 25, 25);
    p.u32RcMode = 3;
    AVencChannel enc(&p);
    EXPECT_EQ(enc.init(), -1);
  }
  EXPECT_EQ(simkit::CountCalls("FY_MPI_VENC_CreateChn"), 0);
}

TEST_F(Avenc, AttributesFor1280x720) {
  VENC_PARA_S p = Para(FY_PT_H264, 0, 1280, 720, 30, 4920, 30, 30);
  AVencChannel enc(&p);
  ASSERT_EQ(enc.init(), 0);
  // Three quarters of a byte per pixel, 691200 in all; the JPEG buffer has one byte per pixel,
  // 921600. Both are checked again in the kit, where JPEG channels are numbered from 32.
  EXPECT_EQ(enc.vencAttr().stVeAttr.stAttrH264e.u32BufSize, 1280u * 720u * 3u / 4u);
  EXPECT_EQ(enc.vencAttr().stRcAttr.enRcMode, FY_U32(VENC_RC_MODE_H264CBR));
  const FY_U32 cbr[12] = {30, 1, 30, 30, 4920, 0, 15, 200, 0, 0, 5, 1};
  // Compares the twelve words as raw memory, so their order counts as well as their values.
  EXPECT_EQ(0, std::memcmp(&enc.vencAttr().stRcAttr.stAttrCbr, cbr, sizeof cbr));
  ASSERT_EQ(enc.startVenc(), 0);
  ASSERT_EQ(enc.startJpegEnc(), 0);
  EXPECT_EQ(enc.jpegAttr().stVeAttr.stAttrJpege.u32BufSize, 1280u * 720u);
  EXPECT_EQ(simkit::VencStatsOf(0).bufSize, 691200u);
  EXPECT_EQ(simkit::VencStatsOf(32).bufSize, 921600u);
  EXPECT_EQ(enc.stopJpegEnc(), 0);
  EXPECT_EQ(enc.stopVenc(), 0);
}

TEST_F(Avenc, NoGetStreamWhenNoFrameWaits) {
  VENC_PARA_S p = Para(FY_PT_H264, 0, 320, 240, 30, 800, 25, 25);
  AVencChannel enc(&p);
  ASSERT_EQ(enc.init(), 0);
  ASSERT_EQ(enc.startVenc(), 0);
  enc.startRecvPic();
  Stream st;
  // getVencStream() queries first and returns 0 when nothing waits, without calling the kit's
  // GetStream. The call counts below pin this down.
  EXPECT_EQ(enc.getVencStream(&st.s, &st.room), 0);
  EXPECT_EQ(simkit::CountCalls("FY_MPI_VENC_GetStream"), 0);
  EXPECT_EQ(simkit::CountCalls("FY_MPI_VENC_Query"), 1);
}

// The kit is asked for as many packs as the waiting frame has (the status
// record's count), not for the whole room of the caller's array.
TEST_F(Avenc, GetStreamAsksForThePacksOfTheWaitingFrame) {
  simkit::VencSetOptions(0, simkit::VencOptions{3, 0});
  VENC_PARA_S p = Para(FY_PT_H264, 0, 320, 240, 30, 800, 25, 25);
  AVencChannel enc(&p);
  ASSERT_EQ(enc.init(), 0);
  ASSERT_EQ(enc.startVenc(), 0);
  enc.startRecvPic();
  Stream st;
  int frames = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    simkit::Deliver(MPP_CHN_S{FY_ID_VPSS, 0, 0}, CamFrame(0, i, 320, 240));
    VENC_CHN_STAT_S stat{};
    ASSERT_EQ(FY_MPI_VENC_Query(0, &stat), 0);
    // A picture need not give a frame at once; such rounds are skipped, and the check after the
    // loop makes sure that not all of them were.
    if (stat.u32LeftStreamFrames == 0) continue;
    // Forgets the test's own query, so the call list below holds only what getVencStream() does.
    simkit::ClearCalls();
    ASSERT_EQ(enc.getVencStream(&st.s, &st.room), 1);
    const auto calls = simkit::Calls();
    auto get = std::find_if(calls.begin(), calls.end(),
                            [](const simkit::CallRecord& c) { return c.name == "FY_MPI_VENC_GetStream"; });
    ASSERT_NE(get, calls.end());
    EXPECT_EQ(get->args, "0, " + std::to_string(stat.u32CurPacks) + ", 0");
    EXPECT_EQ(st.s.u32PackCount, stat.u32CurPacks);
    EXPECT_LT(stat.u32CurPacks, st.room);  // three slices in a room of ten
    EXPECT_EQ(enc.releaseVencStream(&st.s), 0);
    ++frames;
  }
  EXPECT_GT(frames, 0);
}

TEST_F(Avenc, MorePacksThanTheRoomGrowItAndJunkBeforeThePayloadIsSkipped) {
  // Fourteen packs exceed the room of ten that Record() starts with, and nine junk bytes stand
  // before each payload. Set before the channel is created.
  simkit::VencSetOptions(0, simkit::VencOptions{14, 9});
  VENC_PARA_S p = Para(FY_PT_H264, 0, 320, 240, 30, 800, 25, 25);
  AVencChannel enc(&p);
  ASSERT_EQ(enc.init(), 0);
  ASSERT_EQ(enc.startVenc(), 0);
  enc.startRecvPic();
  Run r = Record(enc, 10, 320, 240);
  EXPECT_EQ(r.frames, 10);
  EXPECT_EQ(r.decoded, 10);  // nothing cut off, junk not taken for stream
  EXPECT_TRUE(r.firstHasParams);
  EXPECT_EQ(r.counters.back(), 9);
}

TEST_F(Avenc, FailedGetKeepsThePackRoomAndTheNextFrameComes) {
  VENC_PARA_S p = Para(FY_PT_H264, 0, 320, 240, 30, 800, 25, 25);
  AVencChannel enc(&p);
  ASSERT_EQ(enc.init(), 0);
  ASSERT_EQ(enc.startVenc(), 0);
  enc.startRecvPic();
  simkit::Deliver(MPP_CHN_S{FY_ID_VPSS, 0, 0}, CamFrame(0, 0, 320, 240));
  Stream st;
  // Remembered to prove that a failed get neither frees nor swaps the array, which the destructor
  // of Stream still has to free.
  VENC_PACK_S* room = st.s.pstPack;
  simkit::FailNext("FY_MPI_VENC_GetStream", FY_ERR_VENC_BUF_EMPTY);
  EXPECT_EQ(enc.getVencStream(&st.s, &st.room), 0);
  EXPECT_EQ(st.s.pstPack, room);  // still the caller's
  // Nothing new was delivered, so this is the same frame: the failed attempt did not use it up.
  ASSERT_EQ(enc.getVencStream(&st.s, &st.room), 1);
  Decoder dec(AV_CODEC_ID_H264);
  EXPECT_EQ(dec.Send(st.Frame()), 1);
  EXPECT_EQ(enc.releaseVencStream(&st.s), 0);
}

// Each failure hits a later step of a start, so what was done before it has to be undone: no
// channel and no bind may remain. The same object must then start normally, which shows that its
// own state was rolled back too.
TEST_F(Avenc, StartsThatFailHalfWayLeaveNoChannel) {
  struct Case {
    const char* fail;
    bool jpeg;
  };
  const Case cases[] = {{"FY_MPI_VENC_GetChnAttr", false}, {"FY_MPI_VENC_SetChnAttr", false},
                        {"FY_MPI_SYS_Bind", false},        {"FY_MPI_VENC_StartRecvPic", true},
                        {"FY_MPI_SYS_Bind", true}};
  for (const Case& c : cases) {
    VENC_PARA_S p = Para(FY_PT_H264, 1, 320, 240, 30, 800, 25, 25);
    AVencChannel enc(&p);
    ASSERT_EQ(enc.init(), 0);
    simkit::FailNext(c.fail, FY_ERR_VENC_NOT_PERM);
    int rc = c.jpeg ? enc.startJpegEnc() : enc.startVenc();
    EXPECT_NE(rc, 0) << c.fail;
    // Camera 1 has video channel 1 and JPEG channel 32 + 1 = 33.
    EXPECT_FALSE(simkit::VencStatsOf(c.jpeg ? 33 : 1).created) << c.fail;
    EXPECT_TRUE(simkit::BindTable().empty()) << c.fail;
    // and the next start works
    simkit::ClearFaults();
    EXPECT_EQ(c.jpeg ? enc.startJpegEnc() : enc.startVenc(), 0) << c.fail;
    EXPECT_EQ(c.jpeg ? enc.stopJpegEnc() : enc.stopVenc(), 0) << c.fail;
  }
}

TEST_F(Avenc, JpegDescriptorBecomesReadableAndThePictureHasTheCameraColour) {
  VENC_PARA_S p = Para(FY_PT_H264, 1, 640, 360, 30, 800, 25, 25);
  AVencChannel enc(&p);
  ASSERT_EQ(enc.init(), 0);
  ASSERT_EQ(enc.startJpegEnc(), 0);
  int fd = FY_MPI_VENC_GetFd(33);
  ASSERT_GE(fd, 0);
  simkit::Deliver(MPP_CHN_S{FY_ID_VPSS, 3, 0}, CamFrame(1, 3, 640, 360));
  struct pollfd pf = {fd, POLLIN, 0};
  // Waits up to two seconds of real time for the picture to be encoded.
  ASSERT_EQ(::poll(&pf, 1, 2000), 1);
  VENC_CHN_STAT_S stat{};
  ASSERT_EQ(FY_MPI_VENC_Query(33, &stat), 0);
  ASSERT_EQ(stat.u32CurPacks, 1u);
  Stream st;
  // The kit is called directly here, so the test itself has to state how many packs the array can
  // take.
  st.s.u32PackCount = st.room;
  ASSERT_EQ(FY_MPI_VENC_GetStream(33, &st.s, 0), 0);
  Decoder dec(AV_CODEC_ID_MJPEG);
  ASSERT_EQ(dec.Send(st.Frame()), 1);
  EXPECT_EQ(dec.width, 640);
  EXPECT_EQ(dec.height, 360);
  uint8_t y, u, v;
  sim::Rgb c = sim::CameraColour(1);
  simkit::RgbToYuv(qRgb(c.r, c.g, c.b), &y, &u, &v);
  // Only the colour parts are compared with the camera's colour; y is computed but not checked.
  // The tolerance leaves room for JPEG losses.
  EXPECT_NEAR(dec.meanU, u, 12);
  EXPECT_NEAR(dec.meanV, v, 12);
  EXPECT_EQ(FY_MPI_VENC_ReleaseStream(33, &st.s), 0);
  EXPECT_EQ(enc.stopJpegEnc(), 0);
}

// The payload is refused before the kit is asked for an audio encoder; init() is not needed for
// this.
TEST_F(Avenc, AudioPayloadIsChecked) {
  VENC_PARA_S p = Para(FY_PT_H264, 0, 320, 240, 30, 800, 25, 25);
  p.u32AudioPayload = 23;
  AVencChannel bad(&p);
  EXPECT_EQ(bad.startAenc(), -1);
  EXPECT_EQ(simkit::CountCalls("FY_MPI_AENC_CreateChn"), 0);
}

TEST_F(Avenc, AacFramesCarryTheCameraTone) {
  sim::ManualClock clock;
  plat::SetTimeSource(&clock);
  AudioModule audio;
  // One input device serves both cameras, each from its own channel, so the tone found below also
  // shows that the channels are not swapped.
  ASSERT_EQ(audio.InitAidev(0, 16000), 0);
  for (int cam : {0, 1}) {
    VENC_PARA_S p = Para(FY_PT_H264, FY_U32(cam), 320, 240, 30, 800, 25, 25);
    AVencChannel enc(&p);
    ASSERT_EQ(enc.startAenc(), 0);
    Decoder dec(AV_CODEC_ID_AAC);
    AUDIO_STREAM_S s{};
    int frames = 0;
    // Twenty steps of 100 ms are two seconds, or 32000 samples at 16 kHz. With 1024 samples per
    // AAC frame that makes about 31 frames, so 28 leaves some margin for the start.
    for (int step = 0; step < 20; ++step) {
      clock.AdvanceMs(100);
      while (enc.getAencStream(&s) == 1) {
        ASSERT_GE(s.u32Len, 8u);
        // An ADTS header begins with twelve set bits: all of the first byte and the upper half of
        // the second, so 0xF1 passes.
        EXPECT_EQ(s.pStream[0], 0xFF);
        EXPECT_EQ(s.pStream[1] & 0xF0, 0xF0);
        ASSERT_GE(dec.Send(s.pStream, s.u32Len), 0);
        enc.releaseAencStream(&s);
        ++frames;
      }
    }
    EXPECT_GE(frames, 28);
    EXPECT_EQ(dec.cc->sample_rate, 16000);
    EXPECT_EQ(dec.cc->ch_layout.nb_channels, 1);
    ASSERT_GT(dec.samples.size(), 8000u);
    // Leaves out the first 2048 samples, two AAC frames, where the codec is still settling and
    // would blur the measured tone. The size check above guarantees that there are that many.
    std::vector<float> steady(dec.samples.begin() + 2048, dec.samples.end());
    EXPECT_NEAR(dvrtest::ToneFrequency(steady, 16000), sim::codec::CameraToneHz(cam), 15);
    EXPECT_EQ(enc.stopAenc(), 0);
  }
}

}  // namespace
