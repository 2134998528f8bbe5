// Photos through the simulated kit's JPEG encoder channels: the file the
// recorder writes decodes to the camera's picture (its frame counter).
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/mpi/mpi_sys.h"
#include "platform/mpi/mpi_venc.h"
#include "platform/paths.h"
#include "platform/sim/camera_pattern.h"
#include "platform/sim/commands_sim.h"
#include "platform/sim/kit/frame.h"
#include "platform/sim/kit/kit.h"
#include "tests/record/record_fakes.h"
#include "tests/support/av_decoder.h"
#include "tests/support/kit_up.h"
#include "tests/support/test_support.h"
#include "utils/Record/RecordModule.h"

namespace fs = std::filesystem;

namespace {

using dvrtest::CamFrame;

// One snapshot call asks a photo of both cameras, but only the first gets a frame, so its request
// alone is answered and exactly one file appears.
TEST(RecorderPhotoKit, JpegOfTheDeliveringCameraDecodesToItsPicture) {
  dvrtest::ScopedBoard board;
  sim::RegisterBuiltinCommands();
  fakes::FastClock clock(5.0);
  plat::TimeSource* prev = plat::SetTimeSource(&clock);
  simkit::Reset();
  ASSERT_NO_FATAL_FAILURE(dvrtest::KitSysUp(dvrtest::OnePool(4)));
  const uint32_t w = 320, h = 240;
  MPP_CHN_S src[2];
  // Camera index 0 is bound from VPSS 1 to channel 32 and index 1 from VPSS 3 to channel 33. The
  // frame is later delivered on src[0], so it reaches the first camera's encoder only.
  for (int cam = 0; cam < 2; ++cam) {
    VENC_CHN_ATTR_S a{};
    a.stVeAttr.enType = FY_PT_JPEG;
    a.stVeAttr.stAttrJpege = {w, h, w * h, 1, w, h, 0};
    ASSERT_EQ(FY_MPI_VENC_CreateChn(32 + cam, &a), 0);
    src[cam] = MPP_CHN_S{FY_ID_VPSS, 2 * cam + 1, 0};
    MPP_CHN_S dst{FY_ID_JPEGE, 0, cam};
    ASSERT_EQ(FY_MPI_SYS_Bind(&src[cam], &dst), 0);
    ASSERT_EQ(FY_MPI_VENC_StartRecvPic(32 + cam), 0);
  }
  fs::create_directories(board / "mnt/SdCard1/photo");
  CSystemConfig cfg(board / "mnt/config/vezuvoz");
  CSystemConfig::FillDefaults(&cfg.m_Data);
  fakes::Rig rig;
  rec::RecordSeams seams = rig.Seams();
  seams.jpeg = rec::KitSeams().jpeg;  // the kit's JPEG channels
  {
    // The block ends the recorder before the files are read; cfg, whose address it is given, and
    // the rig behind the seams are declared outside and outlive it.
    CRecordModule r(2, seams, &cfg);
    ASSERT_EQ(r.Init(), 1);
    ASSERT_TRUE(r.TakeSnapshot("", ""));
    simkit::Deliver(src[0], CamFrame(0, 4242, int(w), int(h)));
    // The request flag falling is the sign that the photo was handled; polling each millisecond
    // gives up after about five seconds.
    ASSERT_TRUE([&] {
      for (int i = 0; i < 5000 && r.PhotoRequested(0); ++i) usleep(1000);
      return !r.PhotoRequested(0);
    }());
    EXPECT_TRUE(r.PhotoRequested(1));  // camera 2 delivered nothing
    r.UnInit();
  }
  // Photos lie one directory below photo, hence the two nested loops.
  std::vector<fs::path> files;
  for (auto& d : fs::directory_iterator(board / "mnt/SdCard1/photo"))
    for (auto& e : fs::directory_iterator(d.path())) files.push_back(e.path());
  ASSERT_EQ(files.size(), 1u);
  // The last six characters carry the camera number counted from 1, so index 0 gives "_1.jpg".
  EXPECT_EQ(files[0].filename().string().substr(files[0].filename().string().size() - 6), "_1.jpg");
  std::string jpeg = dvrtest::ReadFile(files[0].string());
  dvrtest::Decoder dec(AV_CODEC_ID_MJPEG);
  ASSERT_EQ(dec.Send(reinterpret_cast<const uint8_t*>(jpeg.data()), jpeg.size()), 1);
  EXPECT_EQ(dec.width, int(w));
  EXPECT_EQ(dec.height, int(h));
  EXPECT_EQ(sim::ReadFrameCounter(dec.lastY.data(), dec.width, dec.width, dec.height), 4242);
  // The clock is local to this test, so the previous time source must be back before it goes.
  simkit::Reset();
  plat::SetTimeSource(prev);
}

}  // namespace
