// Simulated scaler (VGS) channels: a picture bound into VGS(0, s) leaves
// along the channel's binds, scaled to the size its mode gives (or, with a
// zero record, to the size of the display channel it feeds).
#include <array>
#include <functional>
#include <mutex>

#include "platform/mpi/mpi_vgs.h"
#include "platform/sim/kit/kit.h"
#include "platform/sim/kit/playback_sim.h"
#include "platform/sim/kit/vo_sim.h"

namespace simkit {
namespace {

// Takes pictures sent to a scaler channel, resizes or converts them to what the channel's record
// asks for, and passes them on along the channel's own binds. The MPI calls at the end create a
// channel and set its record; OnFrame, registered as the sink at start-up, reads that record for
// each arriving picture. Both sides share one State under the kit lock, which OnFrame holds just
// to copy settings or to count, not while it scales or delivers. A channel must be created before
// it passes anything on.
struct Chn {
  bool created = false;
  uint32_t mode = 0;
  VGS_CHN_MODE_S rec{};
  VgsStats stats;
};

struct State {
  std::array<Chn, VGS_MAX_CHN_NUM> chn;
  std::function<bool(const MPP_CHN_S&, int*, int*)> destSize;
};

State& St() {
  // Made on first use, so the start-up code below can rely on it, and not freed, so a frame still
  // on its way at exit finds it alive.
  static State* s = new State;
  return *s;
}

void OnFrame(const MPP_CHN_S& dst, const FramePtr& frame) {
  int s = dst.s32ChnId;
  if (s < 0 || s >= VGS_MAX_CHN_NUM || !frame) return;
  // The output has format 23 unless the record names 22, so an untouched record turns a 22 picture
  // into 23 even when the size stays the same.
  int w = 0, h = 0, fmt = 23;
  std::function<bool(const MPP_CHN_S&, int*, int*)> destSize;
  MPP_CHN_S src{FY_ID_VGS, 0, s};
  {
    auto lock = Lock();
    Chn& c = St().chn[size_t(s)];
    if (!c.created) return;
    w = int(c.rec.u32Width);
    h = int(c.rec.u32Height);
    if (c.rec.enPixelFormat == 22 || c.rec.enPixelFormat == 23) fmt = int(c.rec.enPixelFormat);
    // Copied out because the function set up in Boot takes the kit lock itself, through VoChannel;
    // it is called after this block has let go.
    destSize = St().destSize;
  }
  // One zero side is enough to drop the record's size: 640x0 feeding a 960x540 window gives
  // 960x540. The first destination with an answer wins.
  if ((w == 0 || h == 0) && destSize) {
    for (const MPP_CHN_S& d : Destinations(src)) {
      int dw = 0, dh = 0;
      if (destSize(d, &dw, &dh) && dw > 0 && dh > 0) {
        w = dw;
        h = dh;
        break;
      }
    }
  }
  // No destination gave a size either, so the picture keeps its own.
  if (w <= 0 || h <= 0) {
    w = frame->width;
    h = frame->height;
  }
  FramePtr out = frame;
  if (w != frame->width || h != frame->height || fmt != frame->pixelFormat) out = ScaleFrame(*frame, w, h, fmt);
  if (!out) return;
  {
    auto lock = Lock();
    Chn& c = St().chn[size_t(s)];
    ++c.stats.frames;
    c.stats.lastWidth = out->width;
    c.stats.lastHeight = out->height;
  }
  Deliver(src, out);
}

struct Boot {
  Boot() {
    OnReset([] {
      // A reset returns the channels to uncreated but leaves destSize in place.
      for (auto& c : St().chn) c = Chn();
    });
    RegisterSink(FY_ID_VGS, -1, -1, OnFrame);
    // A display channel's size is its window on the layer.
    St().destSize = [](const MPP_CHN_S& d, int* w, int* h) {
      if (d.enModId != FY_ID_VO) return false;
      VoChnInfo ch = VoChannel(d.s32DevId, d.s32ChnId);
      if (!ch.configured) return false;
      *w = int(ch.attr.stRect.u32Width);
      *h = int(ch.attr.stRect.u32Height);
      return true;
    };
  }
};
const Boot g_boot;

int CheckChn(VGS_CHN s) {
  if (s < 0 || s >= VGS_MAX_CHN_NUM) return FY_ERR_VGS_INVALID_CHNID;
  if (!SysReady()) return FY_ERR_VGS_SYS_NOTREADY;
  return 0;
}

}  // namespace

VgsStats VgsStatsOf(int chn) {
  auto lock = Lock();
  if (chn < 0 || chn >= VGS_MAX_CHN_NUM) return VgsStats();
  const Chn& c = St().chn[size_t(chn)];
  VgsStats s = c.stats;
  s.created = c.created;
  s.mode = c.mode;
  return s;
}

void VgsSetDestinationSize(std::function<bool(const MPP_CHN_S&, int*, int*)> fn) {
  auto lock = Lock();
  St().destSize = std::move(fn);
}

}  // namespace simkit

using namespace simkit;

FY_S32 FY_MPI_VGS_CreateChn(VGS_CHN s) {
  KIT_CALL("FY_MPI_VGS_CreateChn", "%d", s);
  auto lock = Lock();
  if (int e = CheckChn(s)) return call.Ret(e);
  Chn& c = St().chn[size_t(s)];
  if (c.created) return call.Ret(FY_ERR_VGS_EXIST);
  c = Chn();
  c.created = true;
  return call.Ret(0);
}

FY_S32 FY_MPI_VGS_DestroyChn(VGS_CHN s) {
  KIT_CALL("FY_MPI_VGS_DestroyChn", "%d", s);
  auto lock = Lock();
  if (int e = CheckChn(s)) return call.Ret(e);
  Chn& c = St().chn[size_t(s)];
  if (!c.created) return call.Ret(FY_ERR_VGS_UNEXIST);
  c = Chn();
  return call.Ret(0);
}

FY_S32 FY_MPI_VGS_SetChnMode(VGS_CHN s, FY_U32 mode, const VGS_CHN_MODE_S* rec) {
  KIT_CALL("FY_MPI_VGS_SetChnMode", "%d %u %ux%u", s, mode, rec ? rec->u32Width : 0, rec ? rec->u32Height : 0);
  auto lock = Lock();
  if (int e = CheckChn(s)) return call.Ret(e);
  if (!rec) return call.Ret(FY_ERR_VGS_NULL_PTR);
  Chn& c = St().chn[size_t(s)];
  if (!c.created) return call.Ret(FY_ERR_VGS_UNEXIST);
  // Zero sides are accepted here, since OnFrame reads them as a request to follow the destination.
  if (mode > 2 || rec->u32Width > 8192 || rec->u32Height > 8192) return call.Ret(FY_ERR_VGS_ILLEGAL_PARAM);
  c.mode = mode;
  c.rec = *rec;
  return call.Ret(0);
}

FY_S32 FY_MPI_VGS_GetChnMode(VGS_CHN s, FY_U32* mode, VGS_CHN_MODE_S* rec) {
  KIT_CALL("FY_MPI_VGS_GetChnMode", "%d", s);
  auto lock = Lock();
  if (int e = CheckChn(s)) return call.Ret(e);
  if (!mode || !rec) return call.Ret(FY_ERR_VGS_NULL_PTR);
  const Chn& c = St().chn[size_t(s)];
  if (!c.created) return call.Ret(FY_ERR_VGS_UNEXIST);
  *mode = c.mode;
  *rec = c.rec;
  return call.Ret(0);
}
