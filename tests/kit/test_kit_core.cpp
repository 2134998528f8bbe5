/*
 * Exercises the simulated kit's core: start-up order, buffer pools, binds, frame delivery,
 * injected faults, the call log, the address map and frame conversion. Tests drive the FY_MPI
 * calls as an application would, then look at the result through simkit queries. The kit's state
 * is shared by the whole process, so the fixture resets it around each test. Buffers have to be
 * configured and up before the system starts, and they go down after it; binds and user pools need
 * that start-up done first.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/mpi/mpi_sys.h"
#include "platform/mpi/mpi_vb.h"
#include "platform/mpi/mpi_vpss.h"
#include "platform/sim/kit/frame.h"
#include "platform/sim/kit/kit.h"
#include "platform/sim/kit/sys_sim.h"
#include "platform/sim/kit/vpss_sim.h"
#include "tests/support/kit_up.h"

namespace {

// Resets the shared kit state on both sides of a test, so neither an earlier suite nor this one
// leaks pools, binds or faults into the next.
class Kit : public ::testing::Test {
 protected:
  void SetUp() override { simkit::Reset(); }
  void TearDown() override { simkit::Reset(); }

  static VB_CONF_S TwoPools() { return dvrtest::StartUpPools(); }
  // Tests about the start-up order or injected faults skip this and make the calls one by one.
  static void BringUp() { dvrtest::KitSysUp(TwoPools()); }
};

TEST_F(Kit, InitialisationOrderIsEnforcedLikeHardware) {
  VB_CONF_S c = TwoPools();
  MPP_SYS_CONF_S s{16};
  EXPECT_EQ(FY_MPI_VB_Init(), FY_ERR_VB_NOT_CONFIG);
  // The system's configuration is accepted before any buffers exist, so the refusal on the next
  // line can only come from the missing buffers.
  EXPECT_EQ(FY_MPI_SYS_SetConf(&s), 0);
  EXPECT_EQ(FY_MPI_SYS_Init(), FY_ERR_SYS_NOT_PERM);  // buffers first
  EXPECT_FALSE(simkit::SysReady());
  EXPECT_EQ(FY_MPI_VB_SetConf(&c), 0);
  EXPECT_EQ(FY_MPI_VB_Init(), 0);
  EXPECT_EQ(FY_MPI_VB_SetConf(&c), FY_ERR_VB_NOT_PERM);  // too late
  // No second SetConf is needed: the configuration given before the refused init is still held.
  EXPECT_EQ(FY_MPI_SYS_Init(), 0);
  EXPECT_EQ(FY_MPI_SYS_Init(), FY_ERR_SYS_BUSY);
  EXPECT_EQ(FY_MPI_VB_Exit(), FY_ERR_VB_BUSY);  // the system goes first
  EXPECT_EQ(FY_MPI_SYS_Exit(), 0);
  EXPECT_EQ(FY_MPI_VB_Exit(), 0);
  EXPECT_TRUE(simkit::Pools().empty());

  // Error codes carry 0xA0, the module and the level.
  EXPECT_EQ(uint32_t(FY_ERR_VB_NOT_CONFIG) >> 24, 0xA0u);
  // The module sits in bits 16 to 23 and the level in bits 13 to 15. For example 0xA02A8004 splits
  // into 0xA0, module 0x2A, level 4 and code 4.
  EXPECT_EQ((uint32_t(FY_ERR_SYS_BUSY) >> 16) & 0xFF, uint32_t(FY_ID_SYS));
  EXPECT_EQ((uint32_t(FY_ERR_SYS_BUSY) >> 13) & 7, 4u);
}

TEST_F(Kit, CommonPoolsFollowTheConfiguration) {
  BringUp();
  auto pools = simkit::Pools();
  ASSERT_EQ(pools.size(), 2u);
  EXPECT_EQ(pools[0].blockSize, 0x7E0000u);
  EXPECT_EQ(pools[0].blockCount, 16u);
  EXPECT_EQ(pools[1].blockSize, 0xA80800u);
  EXPECT_EQ(pools[1].blockCount, 4u);

  // The smallest common pool that fits; exhausted pools fall through.
  VB_BLK a = FY_MPI_VB_GetBlock(VB_INVALID_POOLID, 0x800000, nullptr);
  // 0x800000 bytes do not fit the 0x7E0000 blocks of the first pool, so the block comes from the
  // second.
  ASSERT_NE(a, VB_INVALID_HANDLE);
  EXPECT_EQ(FY_MPI_VB_Handle2PoolId(a), pools[1].id);
  uint32_t phys = FY_MPI_VB_Handle2PhysAddr(a);
  ASSERT_NE(phys, 0u);
  uint8_t* p = static_cast<uint8_t*>(simkit::Translate(phys, 0xA80800));
  ASSERT_NE(p, nullptr);
  p[0xA80800 - 1] = 7;  // the whole block is there
  // One byte past the block's end fails the whole lookup; the range is not cut short.
  EXPECT_EQ(simkit::Translate(phys, 0xA80801), nullptr);
  // With the block above, these three use up the second pool's four. The first pool still has 16
  // free, but they are too small, so the next request fails.
  for (int i = 0; i < 3; ++i) EXPECT_NE(FY_MPI_VB_GetBlock(VB_INVALID_POOLID, 0x800000, nullptr), VB_INVALID_HANDLE);
  EXPECT_EQ(FY_MPI_VB_GetBlock(VB_INVALID_POOLID, 0x800000, nullptr), VB_INVALID_HANDLE);
  EXPECT_EQ(FY_MPI_VB_ReleaseBlock(a), 0);
  EXPECT_EQ(FY_MPI_VB_ReleaseBlock(a), FY_ERR_VB_ILLEGAL_PARAM);  // twice
}

TEST_F(Kit, UserAndModulePools) {
  EXPECT_EQ(FY_MPI_VB_CreatePoolEx(4096, 3, nullptr, "viM_0[3]"), VB_INVALID_POOLID);  // not up
  BringUp();
  VB_POOL p = FY_MPI_VB_CreatePoolEx(4096, 3, nullptr, "viM_0[3]");
  ASSERT_NE(p, VB_INVALID_POOLID);
  simkit::PoolInfo info;
  ASSERT_TRUE(simkit::PoolOf(p, &info));
  EXPECT_EQ(info.name, "viM_0[3]");
  VB_BLK b = FY_MPI_VB_GetBlock(p, 4096, nullptr);
  // The refusal leaves the pool intact: the release and the second destroy both succeed.
  EXPECT_EQ(FY_MPI_VB_DestroyPool(p), FY_ERR_VB_BUSY);  // a block is still out
  EXPECT_EQ(FY_MPI_VB_ReleaseBlock(b), 0);
  EXPECT_EQ(FY_MPI_VB_DestroyPool(p), 0);
  EXPECT_EQ(FY_MPI_VB_DestroyPool(p), FY_ERR_VB_UNEXIST);
  EXPECT_EQ(FY_MPI_VB_DestroyPool(simkit::Pools()[0].id), FY_ERR_VB_NOT_PERM);  // common pool

  VB_CONF_S m{};
  m.u32MaxPoolCnt = 2;
  m.astCommPool[0] = {0xC18000, 3, "ddr"};
  m.astCommPool[1] = {0xC18000, 3, "ddr"};
  // A module pool follows the same order as the common ones: configure, then init, and no new
  // configuration after that.
  EXPECT_EQ(FY_MPI_VB_InitModCommPool(VB_UID_VDEC), FY_ERR_VB_NOT_CONFIG);
  EXPECT_EQ(FY_MPI_VB_SetModPoolConf(VB_UID_VDEC, &m), 0);
  EXPECT_EQ(FY_MPI_VB_InitModCommPool(VB_UID_VDEC), 0);
  EXPECT_EQ(FY_MPI_VB_SetModPoolConf(VB_UID_VDEC, &m), FY_ERR_VB_NOT_PERM);
  EXPECT_TRUE(simkit::ModPoolsReady(VB_UID_VDEC));
  // Two common pools plus two module pools; the user pool was destroyed above.
  EXPECT_EQ(simkit::Pools().size(), 4u);
  EXPECT_EQ(FY_MPI_SYS_Exit(), 0);
  EXPECT_EQ(FY_MPI_VB_Exit(), FY_ERR_VB_BUSY);  // module pools still there
  // Module pools have to go before VB_Exit, just as the system does.
  EXPECT_EQ(FY_MPI_VB_ExitModCommPool(VB_UID_VDEC), 0);
  EXPECT_EQ(FY_MPI_VB_Exit(), 0);
}

TEST_F(Kit, BindTableOneSourcePerDestination) {
  // Each end is module, device, channel; for VPSS the device is the group, so vpss3 is channel 3
  // of group 0.
  MPP_CHN_S vi{FY_ID_VI, 0, 0}, vpss0{FY_ID_VPSS, 0, 0}, vpss3{FY_ID_VPSS, 0, 3}, vo{FY_ID_VO, 0, 1};
  EXPECT_EQ(FY_MPI_SYS_Bind(&vi, &vpss0), FY_ERR_SYS_NOTREADY);
  BringUp();
  struct Case {
    MPP_CHN_S src, dst;
    int code;
  } cases[] = {
      {vi, vpss0, 0},
      {vpss3, vo, 0},
      {{FY_ID_VI, 0, 1}, vpss0, FY_ERR_SYS_EXIST},             // second source
      {{MOD_ID_E(99), 0, 0}, vpss0, FY_ERR_SYS_ILLEGAL_PARAM},  // unknown unit
      {vi, {FY_ID_VPSS, 256, 0}, FY_ERR_SYS_INVALID_DEVID},
      {vi, {FY_ID_VPSS, 1, 5}, FY_ERR_SYS_INVALID_CHNID},
      {vi, {FY_ID_VPSS, 1, 0}, 0},                              // one source, two destinations
  };
  // The cases share one bind table and depend on their order: the EXIST case needs the first row
  // to have bound vpss0 already.
  for (const auto& c : cases) EXPECT_EQ(FY_MPI_SYS_Bind(&c.src, &c.dst), c.code);
  // Groups 0 and 1; the refused binds left nothing in the table.
  EXPECT_EQ(simkit::Destinations(vi).size(), 2u);
  MPP_CHN_S got{};
  EXPECT_EQ(FY_MPI_SYS_GetBindbyDest(&vo, &got), 0);
  EXPECT_TRUE(simkit::SameChn(got, vpss3));
  // UnBind checks the pair. The wrong source is refused and the real bind stays, which is why the
  // next call succeeds.
  EXPECT_EQ(FY_MPI_SYS_UnBind(&vi, &vo), FY_ERR_SYS_ILLEGAL_PARAM);  // not its source
  EXPECT_EQ(FY_MPI_SYS_UnBind(&vpss3, &vo), 0);
  EXPECT_EQ(FY_MPI_SYS_UnBind(&vpss3, &vo), FY_ERR_SYS_UNEXIST);
  EXPECT_EQ(FY_MPI_SYS_Bind(nullptr, &vo), FY_ERR_SYS_NULL_PTR);
}

TEST_F(Kit, FramesFollowTheBindsThroughAProcessingGroup) {
  BringUp();
  std::vector<simkit::FramePtr> got;
  // Channel -1 takes frames for any channel of the device. The callback writes to the local
  // vector, so the sink must be removed before the test returns.
  int sink = simkit::RegisterSink(FY_ID_VO, 0, -1, [&](const MPP_CHN_S& dst, const simkit::FramePtr& f) {
    EXPECT_EQ(dst.s32ChnId, 1);
    got.push_back(f);
  });
  MPP_CHN_S vi{FY_ID_VI, 0, 0}, vpss0{FY_ID_VPSS, 2, 0}, vpss3{FY_ID_VPSS, 2, 3}, vo{FY_ID_VO, 0, 1};
  ASSERT_EQ(FY_MPI_SYS_Bind(&vi, &vpss0), 0);
  ASSERT_EQ(FY_MPI_SYS_Bind(&vpss3, &vo), 0);
  VPSS_GRP_ATTR_S a{};
  a.u32MaxW = 1920;
  a.u32MaxH = 1080;
  a.enPixFmt = 23;
  ASSERT_EQ(FY_MPI_VPSS_CreateGrp(2, &a), 0);
  ASSERT_EQ(FY_MPI_VPSS_EnableChn(2, 3), 0);
  simkit::VpssSetChnOutput(2, 3, 640, 360, 23);

  auto frame = simkit::MakeFrame(1280, 720, 23, qRgb(200, 30, 30));
  // The bound destination is counted even though the stopped group passes nothing on.
  EXPECT_EQ(simkit::Deliver(vi, frame), 1);
  EXPECT_TRUE(got.empty());  // group not started
  ASSERT_EQ(FY_MPI_VPSS_StartGrp(2), 0);
  simkit::Deliver(vi, frame);
  // Delivery runs through the group to the sink within the call, so the result can be checked
  // without waiting.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]->width, 640);
  EXPECT_EQ(got[0]->height, 360);
  QRgb c = simkit::FrameToImage(*got[0]).pixel(320, 180);
  // The tolerance of 4 absorbs rounding in colour conversion and scaling.
  EXPECT_NEAR(qRed(c), 200, 4);
  EXPECT_NEAR(qGreen(c), 30, 4);
  // The group is bound as well, yet the answer is NOT_PERM; a group that is stopped but bound
  // gives BUSY instead.
  EXPECT_EQ(FY_MPI_VPSS_DestroyGrp(2), FY_ERR_VPSS_NOT_PERM);  // still started
  simkit::RemoveSink(sink);
}

TEST_F(Kit, FaultInjectionAndCallLog) {
  VB_CONF_S c = TwoPools();
  ASSERT_EQ(FY_MPI_VB_SetConf(&c), 0);
  simkit::FailNext("FY_MPI_VB_Init", 0x12345678);
  EXPECT_EQ(FY_MPI_VB_Init(), 0x12345678);
  EXPECT_FALSE(simkit::VbReady());  // a failed call does nothing
  EXPECT_EQ(FY_MPI_VB_Init(), 0);
  // With 1, 1 the first call passes and the second returns -5.
  simkit::FailNext("FY_MPI_SYS_Init", -5, 1, 1);  // the second call fails
  MPP_SYS_CONF_S s{16};
  FY_MPI_SYS_SetConf(&s);
  EXPECT_EQ(FY_MPI_SYS_Init(), 0);
  // The system goes down and is configured again, so the second init would succeed were it not for
  // the fault.
  FY_MPI_SYS_Exit();
  FY_MPI_SYS_SetConf(&s);
  EXPECT_EQ(FY_MPI_SYS_Init(), -5);

  auto calls = simkit::Calls();
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[0].name, "FY_MPI_VB_SetConf");
  EXPECT_EQ(calls[1].name, "FY_MPI_VB_Init");
  // A faulted call is logged too, with the injected code as its result.
  EXPECT_EQ(calls[1].result, 0x12345678);
  EXPECT_TRUE(calls[1].faulted);
  EXPECT_EQ(simkit::CountCalls("FY_MPI_SYS_Init"), 2);
  EXPECT_EQ(simkit::CallNames("FY_MPI_SYS_").front(), "FY_MPI_SYS_SetConf");
}

// The running board keeps no log (nobody reads it there); the faults still
// come as asked.
TEST_F(Kit, CallLogKeepsTheLastCallsUpToItsLimit) {
  // The log limit outlives a single call, so the destructor puts it back however the test ends.
  struct Restore {
    ~Restore() { simkit::SetCallLogLimit(50000); }
  } restore;
  VB_CONF_S c = TwoPools();
  MPP_SYS_CONF_S s{16};
  FY_MPI_VB_SetConf(&c);
  simkit::SetCallLogLimit(2);
  EXPECT_EQ(simkit::Calls().size(), 1u);
  FY_MPI_SYS_SetConf(&s);
  EXPECT_EQ(FY_MPI_VB_Init(), 0);
  // Three calls were made with room for two, so the oldest, FY_MPI_VB_SetConf, dropped out.
  EXPECT_EQ(simkit::CallNames(), (std::vector<std::string>{"FY_MPI_SYS_SetConf", "FY_MPI_VB_Init"}));
  // Lowering the limit trims the existing log at once and keeps the newest entry.
  simkit::SetCallLogLimit(1);
  EXPECT_EQ(simkit::CallNames(), (std::vector<std::string>{"FY_MPI_VB_Init"}));
  simkit::SetCallLogLimit(0);
  EXPECT_TRUE(simkit::Calls().empty());
  simkit::FailNext("FY_MPI_SYS_Init", -5);
  EXPECT_EQ(FY_MPI_SYS_Init(), -5);
  EXPECT_EQ(FY_MPI_SYS_Init(), 0);
  EXPECT_TRUE(simkit::Calls().empty());
  // The count is taken from the log, so with logging off it stays 0 although two calls were made.
  EXPECT_EQ(simkit::CountCalls("FY_MPI_SYS_Init"), 0);
}

TEST_F(Kit, AddressMapIsBoundsChecked) {
  FY_U32 phys = 0;
  void* virt = nullptr;
  ASSERT_EQ(FY_MPI_SYS_MmzAlloc(&phys, &virt, "UI", nullptr, 0xDC400), 0);
  ASSERT_NE(virt, nullptr);
  EXPECT_EQ(simkit::Translate(phys, 0xDC400), virt);
  // 0xDC3FF is the last valid offset; asking for two bytes from there crosses the end and gives
  // null.
  EXPECT_EQ(simkit::Translate(phys + 0xDC3FF, 1), static_cast<uint8_t*>(virt) + 0xDC3FF);
  EXPECT_EQ(simkit::Translate(phys + 0xDC3FF, 2), nullptr);
  EXPECT_EQ(simkit::Translate(phys - 1, 1), nullptr);
  EXPECT_EQ(simkit::Translate(0, 1), nullptr);
  std::vector<uint8_t> ext(8192);
  // The vector keeps owning this memory and the map just points at it, so the entry must be freed
  // before the vector goes.
  uint32_t e = simkit::MapExternal(ext.data(), ext.size(), "fb");
  EXPECT_EQ(simkit::Translate(e + 4096, 16), ext.data() + 4096);
  EXPECT_EQ(FY_MPI_SYS_MmzFree(phys, virt), 0);
  EXPECT_EQ(simkit::Translate(phys, 1), nullptr);
  simkit::Reset();
  EXPECT_EQ(simkit::Translate(e, 1), ext.data());  // device memory stays
  simkit::MapFree(e);
  EXPECT_EQ(FY_MPI_SYS_MmzAlloc(&phys, &virt, "x", nullptr, 0), FY_ERR_SYS_ILLEGAL_PARAM);
}

TEST(Frame, ConversionsKeepColoursAndSizes) {
  QImage img(64, 32, QImage::Format_ARGB32);
  img.fill(qRgb(20, 180, 40));
  for (int fmt : {22, 23}) {
    auto f = simkit::FrameFromImage(img, fmt);
    ASSERT_TRUE(f && f->Valid());
    // Halving 64x32 turns this 8x8 corner into 4x4, so (1,1) samples blue, while (20,10) comes
    // from around (40,20) in the green.
    simkit::FillRect(f.get(), QRect(0, 0, 8, 8), qRgb(0, 0, 255));
    auto s = simkit::ScaleFrame(*f, 32, 16, 23);
    QImage back = simkit::FrameToImage(*s);
    EXPECT_EQ(back.size(), QSize(32, 16));
    QRgb green = back.pixel(20, 10), blue = back.pixel(1, 1);
    EXPECT_NEAR(qGreen(green), 180, 4);
    EXPECT_NEAR(qRed(green), 20, 4);
    EXPECT_NEAR(qBlue(blue), 255, 4);
    EXPECT_LT(qRed(blue), 6);
  }
  // An unknown pixel format gives a null frame.
  EXPECT_EQ(simkit::MakeFrame(16, 16, 7), nullptr);
}

}  // namespace
