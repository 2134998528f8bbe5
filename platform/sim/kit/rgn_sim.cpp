// OSD regions of the simulated kit: canvases in kit memory, burnt into the
// pictures of the processing-group channels they are attached to.
#include "platform/sim/kit/rgn_sim.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "platform/mpi/mpi_region.h"
#include "platform/sim/kit/kit.h"
#include "platform/sim/kit/vpss_sim.h"

namespace simkit {
namespace {

// Keeps the OSD regions in one map under the kit lock and burns them into pictures. A caller
// creates a region, draws into its canvas through the address it is given, publishes the drawing
// with an update and attaches the region to channels; attaching and updating may come in either
// order. The picture path enters through the filter installed at start-up, which gathers what it
// needs under the lock and blends after letting go of it. Published pixels are kept apart from the
// canvas, so a half-finished drawing does not reach a picture.
struct Region {
  RgnInfo info;
  uint32_t phys = 0;
  // Null until the first canvas update and again after a change of attributes. The vector is const
  // and shared, so a burn in progress keeps its pixels even if the region is updated or destroyed
  // meanwhile.
  std::shared_ptr<const std::vector<uint32_t>> shown;  // ARGB, width x height
};

struct RgnState {
  std::map<RGN_HANDLE, Region> regions;
};
// Allocated on first use and not deleted, so it works during static initialisation and stays valid
// while the process exits.
RgnState& R() {
  static RgnState* r = new RgnState;
  return *r;
}

// Canvas memory is not released by the map's destructors, so it has to be freed before the entries
// go.
void FreeAll() {
  for (auto& e : R().regions)
    if (e.second.phys) MapFree(e.second.phys);
  R().regions.clear();
}

// Runs during static initialisation: hooks the regions into the kit's reset and into the picture
// path of the processing groups.
struct Boot {
  Boot() {
    OnReset([] { FreeAll(); });
    VpssSetFilter([](int grp, int chn, const FramePtr& in) {
      MPP_CHN_S c{FY_ID_VPSS, grp, chn};
      return RgnBurn(c, in);
    });
  }
};
const Boot g_boot;

// A null pointer counts as invalid. The upper limit keeps a canvas at 4096 * 4096 * 4 = 67108864
// bytes or less, well within 32 bits.
bool ValidAttr(const RGN_ATTR_S* a) {
  return a && a->enType == OVERLAY_RGN && a->enPixelFmt == RGN_PIXEL_FORMAT_ARGB_8888 && a->u32Width >= 2 &&
         a->u32Height >= 2 && a->u32Width <= 4096 && a->u32Height <= 4096;
}

Region* Find(RGN_HANDLE h) {
  auto it = R().regions.find(h);
  return it == R().regions.end() ? nullptr : &it->second;
}

// The region of a call's handle, or the error the kit gives: a handle out of
// range first, then a missing argument, then no such region.
FY_S32 Lookup(RGN_HANDLE h, bool argsGiven, Region** r) {
  if (h >= RGN_HANDLE_MAX) return FY_ERR_RGN_ILLEGAL_PARAM;
  if (!argsGiven) return FY_ERR_RGN_NULL_PTR;
  *r = Find(h);
  return *r ? 0 : FY_ERR_RGN_UNEXIST;
}

// Index into the attachment list, or -1. Attaching refuses a channel already listed, so the first
// match is the sole one.
int AttachedAt(const Region& r, const MPP_CHN_S& chn) {
  for (size_t i = 0; i < r.info.attached.size(); ++i)
    if (SameChn(r.info.attached[i].first, chn)) return int(i);
  return -1;
}

// Blends rw x rh ARGB pixels into a semiplanar picture with the region's corner at x0,y0. The
// frame is changed in place, so the caller must own it alone; px must hold rw * rh entries.
void Blend(Frame* f, const std::vector<uint32_t>& px, int rw, int rh, int x0, int y0, unsigned fgAlpha) {
  bool yuv422 = f->pixelFormat == FY_PIXEL_FORMAT_YUV_SEMIPLANAR_422;
  int w = f->width, h = f->height;
  for (int ry = 0; ry < rh; ++ry) {
    int y = y0 + ry;
    // Rows and columns outside the picture are dropped, so a region may hang over the right or
    // bottom edge.
    if (y < 0 || y >= h) continue;
    for (int rx = 0; rx < rw; ++rx) {
      int x = x0 + rx;
      if (x < 0 || x >= w) continue;
      uint32_t p = px[size_t(ry) * rw + rx];
      // Pixel alpha scaled by the region's alpha, with +127 to round to nearest: 128 and 128 give
      // (16384 + 127) / 255 = 64.
      unsigned a = ((p >> 24) * std::min(fgAlpha, 255u) + 127) / 255;
      if (a == 0) continue;
      uint8_t Y, U, V;
      // The alpha is already accounted for in a, so the colour is converted as an opaque one.
      RgbToYuv(QRgb(p | 0xFF000000u), &Y, &U, &V);
      // Rows are addressed as f->width bytes apart. With a = 64, a luma of 100 under a region luma
      // of 200 becomes (19100 + 12800 + 127) / 255 = 125.
      uint8_t* py = f->Y() + size_t(y) * w + x;
      *py = uint8_t((*py * (255 - a) + Y * a + 127) / 255);
      // Chroma is shared by two columns, and in 4:2:0 by two rows as well, so it is blended once,
      // from the region pixel landing on the even position. The test uses picture coordinates, not
      // region ones.
      if ((x & 1) == 0 && (yuv422 || (y & 1) == 0)) {
        // An even x is also the byte offset of its chroma pair. In 4:2:0, picture row 6 uses
        // chroma row 3.
        uint8_t* puv = f->UV() + size_t(yuv422 ? y : y / 2) * w + x;
        puv[0] = uint8_t((puv[0] * (255 - a) + U * a + 127) / 255);
        puv[1] = uint8_t((puv[1] * (255 - a) + V * a + 127) / 255);
      }
    }
  }
}

}  // namespace

// Returns a copy taken under the lock; an unknown handle gives a default record with created
// false.
RgnInfo Rgn(RGN_HANDLE h) {
  auto lock = Lock();
  Region* r = Find(h);
  return r ? r->info : RgnInfo();
}

std::vector<RGN_HANDLE> RgnHandles() {
  auto lock = Lock();
  std::vector<RGN_HANDLE> out;
  for (const auto& e : R().regions) out.push_back(e.first);
  return out;
}

QImage RgnContent(RGN_HANDLE h) {
  auto lock = Lock();
  Region* r = Find(h);
  if (!r || !r->shown) return QImage();
  // The current attributes fit the shown pixels because a change of attributes drops the old
  // content.
  int w = int(r->info.attr.u32Width), hh = int(r->info.attr.u32Height);
  QImage img(w, hh, QImage::Format_ARGB32);
  for (int y = 0; y < hh; ++y) std::memcpy(img.scanLine(y), r->shown->data() + size_t(y) * w, size_t(w) * 4);
  return img;
}

// Works in two phases: collect the visible regions under the lock, then blend without it, so that
// slow pixel work does not hold up other kit calls. Regions are drawn in ascending handle order,
// so where two overlap the higher handle ends on top.
FramePtr RgnBurn(const MPP_CHN_S& chn, const FramePtr& frame) {
  if (!frame) return frame;
  struct Job {
    // Holding a reference here keeps the pixels alive after the lock is released.
    std::shared_ptr<const std::vector<uint32_t>> px;
    int w, h, x, y;
    unsigned alpha;
  };
  std::vector<Job> jobs;
  {
    auto lock = Lock();
    for (auto& e : R().regions) {
      Region& r = e.second;
      if (!r.shown) continue;
      int i = AttachedAt(r, chn);
      if (i < 0) continue;
      const RGN_CHN_ATTR_S& d = r.info.attached[size_t(i)].second;
      if (!d.bShow) continue;
      jobs.push_back(Job{r.shown, int(r.info.attr.u32Width), int(r.info.attr.u32Height), d.s32X, d.s32Y,
                         d.u32FgAlpha});
    }
  }
  if (jobs.empty()) return frame;
  auto copy = std::make_shared<Frame>(*frame);
  for (const Job& j : jobs) Blend(copy.get(), *j.px, j.w, j.h, j.x, j.y, j.alpha);
  return copy;
}

}  // namespace simkit

using namespace simkit;

FY_S32 FY_MPI_RGN_Create(RGN_HANDLE h, const RGN_ATTR_S* a) {
  KIT_CALL("FY_MPI_RGN_Create", "%u %ux%u fmt %u", h, a ? a->u32Width : 0u, a ? a->u32Height : 0u,
           a ? a->enPixelFmt : 0u);
  auto lock = Lock();
  // SysReady() takes the kit lock again while this call holds it, so the lock must stay
  // re-entrant.
  if (!SysReady()) return call.Ret(FY_ERR_RGN_NOTREADY);
  if (h >= RGN_HANDLE_MAX) return call.Ret(FY_ERR_RGN_ILLEGAL_PARAM);
  if (!a) return call.Ret(FY_ERR_RGN_NULL_PTR);
  if (!ValidAttr(a)) return call.Ret(FY_ERR_RGN_ILLEGAL_PARAM);
  if (Find(h)) return call.Ret(FY_ERR_RGN_EXIST);
  uint32_t phys = MapAlloc(size_t(a->u32Width) * a->u32Height * 4, "rgn");
  if (!phys) return call.Ret(FY_ERR_RGN_NOMEM);
  // The entry is built after the canvas is allocated, so a failed create leaves no region behind.
  Region r;
  r.info.created = true;
  r.info.attr = *a;
  r.phys = phys;
  R().regions.emplace(h, std::move(r));
  return call.Ret(0);
}

// An attached region can be destroyed directly; its attachments are part of the entry and go with
// it.
FY_S32 FY_MPI_RGN_Destroy(RGN_HANDLE h) {
  KIT_CALL("FY_MPI_RGN_Destroy", "%u", h);
  auto lock = Lock();
  Region* r = nullptr;
  if (FY_S32 e = Lookup(h, true, &r)) return call.Ret(e);
  MapFree(r->phys);
  R().regions.erase(h);
  return call.Ret(0);
}

FY_S32 FY_MPI_RGN_GetAttr(RGN_HANDLE h, RGN_ATTR_S* a) {
  KIT_CALL("FY_MPI_RGN_GetAttr", "%u", h);
  auto lock = Lock();
  Region* r = nullptr;
  if (FY_S32 e = Lookup(h, a != nullptr, &r)) return call.Ret(e);
  *a = r->info.attr;
  return call.Ret(0);
}

FY_S32 FY_MPI_RGN_SetAttr(RGN_HANDLE h, const RGN_ATTR_S* a) {
  KIT_CALL("FY_MPI_RGN_SetAttr", "%u", h);
  auto lock = Lock();
  Region* r = nullptr;
  if (FY_S32 e = Lookup(h, a != nullptr, &r)) return call.Ret(e);
  if (!ValidAttr(a)) return call.Ret(FY_ERR_RGN_ILLEGAL_PARAM);
  if (!r->info.attached.empty()) return call.Ret(FY_ERR_RGN_NOT_PERM);  // detach first
  // The new canvas is obtained before the old one is freed, so running out of memory leaves the
  // region as it was. Both exist for a moment.
  uint32_t phys = MapAlloc(size_t(a->u32Width) * a->u32Height * 4, "rgn");
  if (!phys) return call.Ret(FY_ERR_RGN_NOMEM);
  MapFree(r->phys);
  r->phys = phys;
  r->info.attr = *a;
  // The old pixels have the old size; reading them with the new width and height would run past
  // the vector or skew the rows.
  r->shown.reset();
  return call.Ret(0);
}

FY_S32 FY_MPI_RGN_AttachToChn(RGN_HANDLE h, const MPP_CHN_S* chn, const RGN_CHN_ATTR_S* d) {
  KIT_CALL("FY_MPI_RGN_AttachToChn", "%u -> %d(%d,%d) at %d,%d show %u", h, chn ? int(chn->enModId) : -1,
           chn ? chn->s32DevId : -1, chn ? chn->s32ChnId : -1, d ? d->s32X : 0, d ? d->s32Y : 0, d ? d->bShow : 0u);
  auto lock = Lock();
  Region* r = nullptr;
  if (FY_S32 e = Lookup(h, chn && d, &r)) return call.Ret(e);
  // Regions attach to processing-group channels alone, since that is where the filter burns them
  // in.
  if (chn->enModId != FY_ID_VPSS || chn->s32DevId < 0 || chn->s32DevId >= VPSS_MAX_GRP_NUM || chn->s32ChnId < 0 ||
      chn->s32ChnId >= VPSS_MAX_CHN_NUM)
    return call.Ret(FY_ERR_RGN_INVALID_CHNID);
  // Negative positions are refused here, whereas positions beyond the picture are accepted and
  // clipped when blending.
  if (d->u32FgAlpha > 255 || d->u32BgAlpha > 255 || d->s32X < 0 || d->s32Y < 0)
    return call.Ret(FY_ERR_RGN_ILLEGAL_PARAM);
  if (AttachedAt(*r, *chn) >= 0) return call.Ret(FY_ERR_RGN_EXIST);
  r->info.attached.emplace_back(*chn, *d);
  return call.Ret(0);
}

FY_S32 FY_MPI_RGN_DetachFromChn(RGN_HANDLE h, const MPP_CHN_S* chn) {
  KIT_CALL("FY_MPI_RGN_DetachFromChn", "%u", h);
  auto lock = Lock();
  Region* r = nullptr;
  if (FY_S32 e = Lookup(h, chn != nullptr, &r)) return call.Ret(e);
  int i = AttachedAt(*r, *chn);
  if (i < 0) return call.Ret(FY_ERR_RGN_UNEXIST);
  r->info.attached.erase(r->info.attached.begin() + i);
  return call.Ret(0);
}

// Replaces position, alpha and visibility of an existing attachment; the next burn picks them up
// without a canvas update.
FY_S32 FY_MPI_RGN_SetDisplayAttr(RGN_HANDLE h, const MPP_CHN_S* chn, const RGN_CHN_ATTR_S* d) {
  KIT_CALL("FY_MPI_RGN_SetDisplayAttr", "%u", h);
  auto lock = Lock();
  Region* r = nullptr;
  if (FY_S32 e = Lookup(h, chn && d, &r)) return call.Ret(e);
  int i = AttachedAt(*r, *chn);
  if (i < 0) return call.Ret(FY_ERR_RGN_UNEXIST);
  if (d->u32FgAlpha > 255 || d->u32BgAlpha > 255 || d->s32X < 0 || d->s32Y < 0)
    return call.Ret(FY_ERR_RGN_ILLEGAL_PARAM);
  r->info.attached[size_t(i)].second = *d;
  return call.Ret(0);
}

FY_S32 FY_MPI_RGN_GetDisplayAttr(RGN_HANDLE h, const MPP_CHN_S* chn, RGN_CHN_ATTR_S* d) {
  KIT_CALL("FY_MPI_RGN_GetDisplayAttr", "%u", h);
  auto lock = Lock();
  Region* r = nullptr;
  if (FY_S32 e = Lookup(h, chn && d, &r)) return call.Ret(e);
  int i = AttachedAt(*r, *chn);
  // Not yet attached there: the attributes an attach would start from.
  if (i < 0)
    std::memset(d, 0, sizeof *d);
  else
    *d = r->info.attached[size_t(i)].second;
  return call.Ret(0);
}

// Gives the caller direct access to the canvas. The addresses hold until the region is destroyed
// or its attributes are set, as both free this memory.
FY_S32 FY_MPI_RGN_GetCanvasInfo(RGN_HANDLE h, RGN_CANVAS_INFO_S* info) {
  KIT_CALL("FY_MPI_RGN_GetCanvasInfo", "%u", h);
  auto lock = Lock();
  Region* r = nullptr;
  if (FY_S32 e = Lookup(h, info != nullptr, &r)) return call.Ret(e);
  size_t len = size_t(r->info.attr.u32Width) * r->info.attr.u32Height * 4;
  info->u32PhyAddr = r->phys;
  info->pVirtAddr = Translate(r->phys, len);
  info->u32Width = r->info.attr.u32Width;
  info->u32Height = r->info.attr.u32Height;
  // The stride is in bytes: a region 320 pixels wide has 1280.
  info->u32Stride = r->info.attr.u32Width * 4;
  info->enPixelFmt = r->info.attr.enPixelFmt;
  return call.Ret(0);
}

FY_S32 FY_MPI_RGN_UpdateCanvas(RGN_HANDLE h) {
  KIT_CALL("FY_MPI_RGN_UpdateCanvas", "%u", h);
  auto lock = Lock();
  Region* r = nullptr;
  if (FY_S32 e = Lookup(h, true, &r)) return call.Ret(e);
  size_t n = size_t(r->info.attr.u32Width) * r->info.attr.u32Height;
  const uint32_t* canvas = static_cast<const uint32_t*>(Translate(r->phys, n * 4));
  if (!canvas) return call.Ret(FY_ERR_RGN_NOMEM);
  // A new vector is made instead of overwriting the old one, which a burn may be reading without
  // the lock.
  r->shown = std::make_shared<const std::vector<uint32_t>>(canvas, canvas + n);
  ++r->info.updates;
  return call.Ret(0);
}
