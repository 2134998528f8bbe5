// MotionDetectModule on the simulated kit: injected results against the
// mask, failures half-way, and the camera's moving box end to end.
#include <cstring>

#include "mpp/mpp_motionDetection.h"
#include "platform/mpi/mpi_vda.h"
#include "platform/mpi/mpi_vpss.h"
#include "platform/sim/kit/vda_sim.h"
#include "platform/sim/kit/vpss_sim.h"
#include "tests/mpp_av/av_fixture.h"

namespace {

// Builds a fresh configuration and module for each test. The module is given a raw pointer to the
// configuration, so m_config is declared before m_md: members are destroyed in reverse order, and
// the module goes first.
class Motion : public KitUp {
 protected:
  void SetUp() override {
    KitUp::SetUp();
    m_config.reset(new CSystemConfig(m_board / "mnt/config/vezuvoz"));
    m_config->SetDefaultConfig();
    m_md.reset(new MotionDetectModule(m_config.get()));
    m_md->m_VpssGrpAttr = MotionDetectModule::RecorderGrpAttr();
  }
  // Each camera has 19 words in the mask table, although the tests write only rows 0 to 14. Row 3
  // of camera 1 is word 19 * 1 + 3 = 22. A set bit masks its column.
  void Mask(int cam, int row, uint32_t bits) { m_config->m_Data.m_MdMask[19 * cam + row] = int32_t(bits); }
  // Cells are given as (row * w + column, value) and those not listed stay 0. The index is not
  // checked against w * h, so a case must keep it in range.
  void Inject(int cam, uint32_t w, uint32_t h, const std::vector<std::pair<int, uint8_t>>& cells) {
    std::vector<uint8_t> v(size_t(w) * h, 0);
    for (const auto& c : cells) v[size_t(c.first)] = c.second;
    simkit::VdaInjectResult(cam, w, h, v);
  }
  // The bind table must be empty as a whole, so this holds only in tests that make no bindings of
  // their own.
  static bool GroupsGone() {
    return !simkit::VpssGroup(4).created && !simkit::VpssGroup(5).created && simkit::BindTable().empty();
  }
  std::unique_ptr<CSystemConfig> m_config;
  std::unique_ptr<MotionDetectModule> m_md;
};

TEST_F(Motion, ResultTableAgainstTheMask) {
  const uint32_t all = (1u << 20) - 1;
  struct Case {
    const char* what;
    uint32_t w, h;
    std::vector<std::pair<int, uint8_t>> cells;
    int maskRow;
    uint32_t maskBits;
    int expect;
  };
  // The last cell of a 40 x 30 result: row 29, column 39, index 1199.
  const int bottomRight = 29 * 40 + 39;
  // One mask bit covers two by two cells: row 29 / 2 = 14 and column 39 / 2 = 19, so bit 19 of row
  // 14 decides for the corner cell, and for row 28, column 38 as well. A value must exceed 10 to
  // count. Column 42 would need mask column 21, which does not exist, and index 3 * 6 + 5 = 23 is
  // the last cell of a 6 x 4 result.
  const Case cases[] = {
      {"11 bottom right, bit clear", 40, 30, {{bottomRight, 11}}, 14, 0, 1},
      {"11 bottom right, bit 19 set", 40, 30, {{bottomRight, 11}}, 14, 1u << 19, 0},
      {"11 on row 28 under the same bit", 40, 30, {{28 * 40 + 38, 11}}, 14, 1u << 19, 0},
      {"exactly 10", 40, 30, {{bottomRight, 10}}, 14, 0, 0},
      {"other bits of row 14 set", 40, 30, {{bottomRight, 11}}, 14, all & ~(1u << 19), 1},
      {"nothing", 40, 30, {}, -1, 0, 0},
      {"a small result is read within its cells", 6, 4, {{3 * 6 + 5, 50}}, -1, 0, 1},
      {"fewer than two columns", 1, 30, {{0, 99}}, -1, 0, 0},
      {"beyond the mask's 20 columns", 44, 30, {{42, 99}}, -1, 0, 0},
  };
  for (const Case& c : cases) {
    // Clears what the previous case left. The mask has to be complete before the start, which
    // takes a copy of it.
    for (int r = 0; r < 15; ++r) Mask(0, r, 0);
    if (c.maskRow >= 0) Mask(0, c.maskRow, c.maskBits);
    ASSERT_EQ(m_md->startMotionDetect(), 0) << c.what;
    Inject(0, c.w, c.h, c.cells);
    EXPECT_EQ(m_md->getMotionResult(0), c.expect) << c.what;
    EXPECT_EQ(m_md->getMotionResult(1), 0) << c.what;  // camera 2 sees nothing
    ASSERT_EQ(m_md->stopMotionDetect(), 0) << c.what;
  }
}

TEST_F(Motion, AllMaskedNeverShowsMotion) {
  for (int r = 0; r < 15; ++r) Mask(1, r, (1u << 20) - 1);
  ASSERT_EQ(m_md->startMotionDetect(), 0);
  // Every cell is far above the threshold of 10, so only the mask can keep the answer at 0.
  std::vector<std::pair<int, uint8_t>> every;
  for (int i = 0; i < 40 * 30; ++i) every.emplace_back(i, 100);
  Inject(1, 40, 30, every);
  EXPECT_EQ(m_md->getMotionResult(1), 0);
  Mask(1, 3, 0);  // the copy was taken at start: edits wait for the next one
  EXPECT_EQ(m_md->getMotionResult(1), 0);
}

TEST_F(Motion, StartAndStopOrder) {
  EXPECT_EQ(m_md->stopMotionDetect(), -1);
  ASSERT_EQ(m_md->startMotionDetect(), 0);
  // A second start is refused, and the checks below show that it leaves the running detection
  // alone.
  EXPECT_EQ(m_md->startMotionDetect(), -1);
  EXPECT_TRUE(simkit::VpssGroup(4).started);
  // Camera 1 is served by group 5, one above the group 4 checked before it.
  EXPECT_EQ(simkit::VdaInfoOf(1).group, 5);
  EXPECT_EQ(m_md->stopMotionDetect(), 0);
  EXPECT_TRUE(GroupsGone());
  EXPECT_EQ(m_md->stopMotionDetect(), -1);
}

TEST_F(Motion, AStartFailingHalfWayLeavesNothingBehind) {
  const char* steps[] = {"FY_MPI_VPSS_CreateGrp", "FY_MPI_VPSS_StartGrp", "FY_MPI_SYS_Bind", "MPI_VDA_MD_Init",
                         "MPI_VDA_MD_SetConfig"};
  for (const char* step : steps) {
    // With skip 1 the first call succeeds and the second fails, so the start has a finished group
    // or camera to undo as well.
    for (int skip : {0, 1}) {  // the first or the second group / camera
      simkit::FailNext(step, FY_ERR_VPSS_NOT_PERM, 1, skip);
      EXPECT_NE(m_md->startMotionDetect(), 0) << step << " " << skip;
      EXPECT_FALSE(m_md->started());
      EXPECT_TRUE(GroupsGone()) << step << " " << skip;
      EXPECT_FALSE(simkit::VdaInfoOf(0).inited || simkit::VdaInfoOf(1).inited) << step << " " << skip;
      simkit::ClearFaults();
      // A full start and stop after each failure shows that no leftover blocks the next attempt.
      ASSERT_EQ(m_md->startMotionDetect(), 0) << step << " " << skip;
      ASSERT_EQ(m_md->stopMotionDetect(), 0) << step << " " << skip;
    }
  }
}

TEST_F(Motion, AStopFailingAtDeInitStillTakesTheGroupsDown) {
  ASSERT_EQ(m_md->startMotionDetect(), 0);
  simkit::FailNext("MPI_VDA_MD_DeInit", FY_ERR_VDA_ILLEGAL_PARAM);
  // The return value is left open here; what counts is that the groups are gone and a new start
  // works.
  m_md->stopMotionDetect();
  EXPECT_TRUE(GroupsGone());
  EXPECT_FALSE(m_md->started());
  ASSERT_EQ(m_md->startMotionDetect(), 0);
  // A lasting failure: reported, and the next stop finishes the job.
  simkit::FailNext("MPI_VDA_MD_DeInit", FY_ERR_VDA_ILLEGAL_PARAM, 4);
  EXPECT_NE(m_md->stopMotionDetect(), 0);
  simkit::ClearFaults();
  EXPECT_EQ(m_md->stopMotionDetect(), 0);
  EXPECT_TRUE(GroupsGone());
  EXPECT_EQ(m_md->startMotionDetect(), 0);
}

TEST_F(Motion, TheCamerasMovingBoxIsMotionUnlessMasked) {
  // Camera 1's picture enters group 1 as the video input would deliver it.
  VPSS_GRP_ATTR_S ga = MotionDetectModule::RecorderGrpAttr();
  ASSERT_EQ(FY_MPI_VPSS_CreateGrp(1, &ga), 0);
  ASSERT_EQ(FY_MPI_VPSS_EnableChn(1, 2), 0);
  ASSERT_EQ(FY_MPI_VPSS_StartGrp(1), 0);
  MPP_CHN_S vi{FY_ID_VI, 0, 0}, grp1{FY_ID_VPSS, 1, 0};
  ASSERT_EQ(FY_MPI_SYS_Bind(&vi, &grp1), 0);
  // Delivers n pictures and asks for the result after each one, so the sum counts the polls that
  // saw motion. Frame numbers begin at 0 on each call, so both runs see the same pictures.
  auto polls = [&](int n) {
    int seen = 0;
    for (int i = 0; i < n; ++i) {
      simkit::Deliver(vi, CamFrame(0, uint32_t(i), 1280, 720));
      seen += m_md->getMotionResult(0);
    }
    return seen;
  };
  // Only the box's rows (0.10 .. 0.35 of the height: mask rows 1..5) are open.
  const uint32_t all = (1u << 20) - 1;
  // With 15 mask rows, 0.10 * 15 = 1.5 and 0.35 * 15 = 5.25, hence rows 1 to 5.
  for (int r = 0; r < 15; ++r) Mask(0, r, (r >= 1 && r <= 5) ? 0 : all);
  ASSERT_EQ(m_md->startMotionDetect(), 0);
  EXPECT_GT(polls(5), 0);
  // Shows that pictures really reached the detector.
  EXPECT_GT(simkit::VdaInfoOf(0).pictures, 0u);
  ASSERT_EQ(m_md->stopMotionDetect(), 0);
  // The box's rows and the counter band masked, the still background open.
  for (int r = 0; r < 15; ++r) Mask(0, r, (r <= 5 || (r >= 6 && r <= 8)) ? all : 0);
  // The new mask takes effect only through this start. Rows 9 to 14 are open now, so a sum of 0
  // means the background itself raises nothing.
  ASSERT_EQ(m_md->startMotionDetect(), 0);
  EXPECT_EQ(polls(5), 0);
  ASSERT_EQ(m_md->stopMotionDetect(), 0);
}

}  // namespace
