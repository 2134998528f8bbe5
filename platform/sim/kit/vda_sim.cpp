// Motion detection of the simulated kit: luma differences of consecutive
// pictures per block.
#include "platform/sim/kit/vda_sim.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/mpi/mpi_vda.h"
#include "platform/sim/kit/frame.h"
#include "platform/sim/kit/kit.h"

namespace simkit {
namespace {

// One motion detection channel. It exists from Init to DeInit or a kit reset and is touched under
// the kit lock.
struct VdaChn {
  VDA_MD_INIT_S init{};
  VDA_MD_CONFIG_S config{};
  VdaInfo info;
  // Empty means there is nothing to compare with yet.
  std::vector<uint8_t> prev;    // luma of the last picture
  std::vector<uint8_t> cells;   // measured result
  bool haveInjected = false;
  uint32_t injW = 0, injH = 0;
  std::vector<uint8_t> injected;
  std::vector<uint8_t> handedOut;  // what the last GetResult pointed to
};

struct VdaState {
  // A null entry is a channel that is not initialised.
  std::unique_ptr<VdaChn> chn[VDA_MAX_CHN_NUM];
};
VdaState& V() {
  static VdaState* v = new VdaState;
  return *v;
}

bool ValidChn(int c) { return c >= 0 && c < VDA_MAX_CHN_NUM; }
// Init and DeInit both build the bind's ends with these two helpers, so the bind removed is the
// one that was made.
MPP_CHN_S SrcOf(const VdaChn& v) { return MPP_CHN_S{FY_ID_VPSS, v.init.s32VpssGrp, 0}; }
MPP_CHN_S DstOf(int c) { return MPP_CHN_S{FY_ID_VDA, 0, c}; }

// Takes a picture from the bind, compares it with the previous one and then keeps it for the next
// comparison. Channels that are missing or disabled ignore it.
void OnPicture(int c, const FramePtr& f) {
  if (!ValidChn(c) || !f) return;
  auto lock = Lock();
  VdaChn* v = V().chn[c].get();
  if (!v || !v->info.enabled) return;
  uint32_t w = v->info.width, h = v->info.height, b = v->info.block;
  // The kept picture stays untouched, so the next one of the right size is compared across the
  // gap.
  if (uint32_t(f->width) != w || uint32_t(f->height) != h) {
    ++v->info.wrongSize;
    return;
  }
  const uint8_t* y = f->Y();
  uint32_t cw = w / b, ch = h / b;
  // False for the first picture after enabling, which only becomes the reference. Two pictures
  // therefore give one comparison.
  if (v->prev.size() == size_t(w) * h) {
    int thr = int(v->info.threshold);
    v->cells.assign(size_t(cw) * ch, 0);
    for (uint32_t cy = 0; cy < ch; ++cy)
      for (uint32_t cx = 0; cx < cw; ++cx) {
        uint32_t changed = 0;
        for (uint32_t r = cy * b; r < (cy + 1) * b; ++r) {
          const uint8_t* a = y + size_t(r) * w + cx * b;
          const uint8_t* p = v->prev.data() + size_t(r) * w + cx * b;
          // Only a difference above the threshold counts: with threshold 10, a step from 50 to 60
          // is no change and one to 61 is.
          for (uint32_t x = 0; x < b; ++x) changed += std::abs(int(a[x]) - int(p[x])) > thr;
        }
        // Share in whole percent, rounded down. In an 8x8 block 16 changed pixels give 1600 / 64 =
        // 25, and 15 give 23. The most is 100, which fits the byte.
        v->cells[size_t(cy) * cw + cx] = uint8_t(changed * 100 / (b * b));
      }
    ++v->info.pictures;
  }
  // The reference moves on with every compared picture, so a slow drift below the threshold never
  // adds up to motion.
  v->prev.assign(y, y + size_t(w) * h);
}

struct Boot {
  Boot() {
    OnReset([] {
      for (auto& c : V().chn) c.reset();
    });
    // The channel number in the bind's target picks the detector.
    RegisterSink(FY_ID_VDA, -1, -1, [](const MPP_CHN_S& dst, const FramePtr& f) { OnPicture(dst.s32ChnId, f); });
  }
};
const Boot g_boot;

}  // namespace

VdaInfo VdaInfoOf(int chn) {
  auto lock = Lock();
  // A channel that doesn't exist answers the defaults, with inited false.
  if (!ValidChn(chn) || !V().chn[chn]) return VdaInfo();
  return V().chn[chn]->info;
}

void VdaInjectResult(int chn, uint32_t w, uint32_t h, const std::vector<uint8_t>& cells) {
  auto lock = Lock();
  if (!ValidChn(chn) || !V().chn[chn]) return;
  VdaChn& v = *V().chn[chn];
  v.haveInjected = true;
  v.injW = w;
  v.injH = h;
  v.injected = cells;
  // Makes the data match w x h: missing cells become 0 and surplus ones are cut, so GetResult
  // never points to fewer cells than it announces.
  v.injected.resize(size_t(w) * h, 0);
}

void VdaClearInjection(int chn) {
  auto lock = Lock();
  // Measuring goes on during an injection, so GetResult returns to up-to-date cells.
  if (ValidChn(chn) && V().chn[chn]) V().chn[chn]->haveInjected = false;
}

}  // namespace simkit

using namespace simkit;

FY_S32 MPI_VDA_MD_Init(const VDA_MD_INIT_S* p) {
  KIT_CALL("MPI_VDA_MD_Init", "{%d,%u,%d,%u,%u,%u,%u,%u,%u}", p ? p->VdaChn : -1, p ? p->u32MaxChnNum : 0,
           p ? p->s32VpssGrp : -1, p ? p->au32Word3[0] : 0, p ? p->au32Word3[1] : 0, p ? p->u32BlockSize : 0,
           p ? p->u32Width : 0, p ? p->u32Height : 0, p ? p->u32Word8 : 0);
  auto lock = Lock();
  if (!p) return call.Ret(FY_ERR_VDA_NULL_PTR);
  int c = p->VdaChn;
  // A u32MaxChnNum of 0 sets no limit; otherwise the channel must lie below it.
  if (!ValidChn(c) || (p->u32MaxChnNum && uint32_t(c) >= p->u32MaxChnNum)) return call.Ret(FY_ERR_VDA_INVALID_CHNID);
  if (V().chn[c]) return call.Ret(FY_ERR_VDA_EXIST);
  uint32_t b = p->u32BlockSize;
  // The picture must divide into whole blocks: 1920x1080 works with blocks of 8 but not of 16, as
  // 1080 / 16 leaves 8.
  if ((b != 8 && b != 16) || p->u32Width < b || p->u32Height < b || p->u32Width > 1920 || p->u32Height > 1080 ||
      p->u32Width % b || p->u32Height % b || p->s32VpssGrp < 0)
    return call.Ret(FY_ERR_VDA_ILLEGAL_PARAM);
  auto v = std::make_unique<VdaChn>();
  v->init = *p;
  v->info.inited = true;
  v->info.group = p->s32VpssGrp;
  v->info.width = p->u32Width;
  v->info.height = p->u32Height;
  v->info.block = b;
  v->config.VdaChn = c;
  // Bound before it is stored, so a refused bind leaves the channel uninitialised and Init can be
  // tried again.
  if (int rc = Bind(SrcOf(*v), DstOf(c))) return call.Ret(rc);
  V().chn[c] = std::move(v);
  return call.Ret(0);
}

FY_S32 MPI_VDA_MD_DeInit(VDA_CHN c) {
  KIT_CALL("MPI_VDA_MD_DeInit", "%d", c);
  auto lock = Lock();
  if (!ValidChn(c)) return call.Ret(FY_ERR_VDA_INVALID_CHNID);
  if (!V().chn[c]) return call.Ret(FY_ERR_VDA_UNEXIST);
  // Must come before the reset, because the source of the bind is read from the channel.
  UnBind(SrcOf(*V().chn[c]), DstOf(c));
  V().chn[c].reset();
  return call.Ret(0);
}

FY_S32 MPI_VDA_MD_SetConfig(const VDA_MD_CONFIG_S* p) {
  KIT_CALL("MPI_VDA_MD_SetConfig", "{%d,%u,%u,%u,%u}", p ? p->VdaChn : -1, p ? p->bEnable : 0, p ? p->u32Threshold : 0,
           p ? p->au32Word3[0] : 0, p ? p->au32Word3[1] : 0);
  auto lock = Lock();
  if (!p) return call.Ret(FY_ERR_VDA_NULL_PTR);
  if (!ValidChn(p->VdaChn)) return call.Ret(FY_ERR_VDA_INVALID_CHNID);
  VdaChn* v = V().chn[p->VdaChn].get();
  if (!v) return call.Ret(FY_ERR_VDA_UNEXIST);
  // Luma differences end at 255, so larger thresholds make no sense; 255 itself already reports no
  // motion.
  if (p->u32Threshold > 255) return call.Ret(FY_ERR_VDA_ILLEGAL_PARAM);
  v->config = *p;
  v->info.threshold = p->u32Threshold;
  bool was = v->info.enabled;
  v->info.enabled = p->bEnable != 0;
  // Changing the threshold of a running channel keeps the reference picture; switching off, or on
  // again, discards it.
  if (!v->info.enabled || !was) {
    v->prev.clear();  // compare only pictures of one enabled run
    v->cells.clear();
  }
  return call.Ret(0);
}

FY_S32 MPI_VDA_MD_GetConfig(VDA_MD_CONFIG_S* p) {
  KIT_CALL("MPI_VDA_MD_GetConfig", "%d", p ? p->VdaChn : -1);
  auto lock = Lock();
  if (!p) return call.Ret(FY_ERR_VDA_NULL_PTR);
  if (!ValidChn(p->VdaChn)) return call.Ret(FY_ERR_VDA_INVALID_CHNID);
  VdaChn* v = V().chn[p->VdaChn].get();
  if (!v) return call.Ret(FY_ERR_VDA_UNEXIST);
  *p = v->config;
  return call.Ret(0);
}

FY_S32 MPI_VDA_MD_GetResult(VDA_CHN c, VDA_MD_RESULT_S* r) {
  KIT_CALL("MPI_VDA_MD_GetResult", "%d", c);
  auto lock = Lock();
  if (!ValidChn(c)) return call.Ret(FY_ERR_VDA_INVALID_CHNID);
  if (!r) return call.Ret(FY_ERR_VDA_NULL_PTR);
  VdaChn* v = V().chn[c].get();
  if (!v) return call.Ret(FY_ERR_VDA_UNEXIST);
  std::memset(r, 0, sizeof *r);
  // An injected result is answered even while the channel is disabled.
  if (v->haveInjected) {
    r->u32Width = v->injW;
    r->u32Height = v->injH;
    v->handedOut = v->injected;
  } else {
    r->u32Width = v->info.width / v->info.block;
    r->u32Height = v->info.height / v->info.block;
    // The caller gets a pointer into this copy, so pictures arriving later don't alter the result
    // being read. The next GetResult on the channel or its DeInit ends the pointer's life.
    v->handedOut = v->cells;  // no motion until two pictures were compared
    v->handedOut.resize(size_t(r->u32Width) * r->u32Height, 0);
  }
  r->pu8Cells = v->handedOut.data();
  return call.Ret(0);
}
