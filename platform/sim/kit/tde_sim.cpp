// The 2D engine of the simulated kit.
#include "platform/sim/kit/tde_sim.h"

#include <map>
#include <vector>

#include "platform/mpi/mpi_tde.h"
#include "platform/sim/kit/kit.h"

namespace simkit {
namespace {
// BeginJob refuses a new job while this many are open, so handles that are never ended or
// cancelled run out.
constexpr int kMaxJobs = 128;

// The caller's structures are copied at queue time and may be reused at once, but the pixels stay
// where they are: Run reads them when the job ends.
struct Op {
  TDE2_SURFACE_S src, dst;
  TDE2_RECT_S srcRect, dstRect;
};
// Guarded by the kit lock. The done counter survives FY_TDE2_Close and goes back to 0 only with a
// kit reset.
struct TdeState {
  int openCount = 0;
  TDE_HANDLE next = 1;
  std::map<TDE_HANDLE, std::vector<Op>> jobs;
  int done = 0;
};
// Built on first use and never deleted, so it works whatever the order in which static objects
// start and end.
TdeState& T() {
  static TdeState* t = new TdeState;
  return *t;
}
struct Boot {
  Boot() {
    // Assigning a fresh state drops open jobs and restarts the handles at 1.
    OnReset([] { T() = TdeState(); });
  }
};
const Boot g_boot;

// 0 marks a format the engine can't handle, which CheckSurface turns into NOT_SUPPORT.
int Bpp(TDE2_COLOR_FMT_E f) { return f == TDE2_COLOR_FMT_ARGB8888 ? 4 : f == TDE2_COLOR_FMT_ARGB1555 ? 2 : 0; }

// Bytes from the first pixel to the last one; the last row counts without its stride padding. A
// 4x3 ARGB1555 surface with stride 16 spans 16 * 2 + 4 * 2 = 40 bytes. The height must be at least
// 1, or the subtraction wraps.
size_t Span(const TDE2_SURFACE_S& s) {
  return size_t(s.u32Stride) * (s.u32Height - 1) + size_t(s.u32Width) * Bpp(s.enColorFmt);
}

int CheckSurface(const TDE2_SURFACE_S& s, const TDE2_RECT_S& r) {
  int bpp = Bpp(s.enColorFmt);
  if (!bpp) return FY_ERR_TDE_NOT_SUPPORT;
  // Has to come before Span, which relies on a height above 0.
  if (s.u32Width == 0 || s.u32Height == 0 || s.u32Stride < s.u32Width * uint32_t(bpp)) return FY_ERR_TDE_INVALID_PARA;
  // The sums are made in 64 bits, so a huge width can't wrap round and pass as inside the surface.
  if (r.s32Xpos < 0 || r.s32Ypos < 0 || r.u32Width == 0 || r.u32Height == 0 ||
      uint64_t(r.s32Xpos) + r.u32Width > s.u32Width || uint64_t(r.s32Ypos) + r.u32Height > s.u32Height)
    return FY_ERR_TDE_INVALID_PARA;
  // The whole surface must be mapped, even if the rectangle touches a small part of it.
  if (!Translate(s.u32PhyAddr, Span(s))) return FY_ERR_TDE_BADADDR;
  return 0;
}

uint32_t ReadPixel(const TDE2_SURFACE_S& s, const uint8_t* line, uint32_t x) {
  if (s.enColorFmt == TDE2_COLOR_FMT_ARGB8888) return reinterpret_cast<const uint32_t*>(line)[x];
  uint16_t p = reinterpret_cast<const uint16_t*>(line)[x];
  // Five-bit channels grow to eight by repeating their top bits below, so both ends of the range
  // are kept: 31 becomes 255, 16 becomes 128 | 4 = 132.
  uint32_t r = (p >> 10) & 31, g = (p >> 5) & 31, b = p & 31;
  // The single alpha bit picks one of the surface's two alpha values when bAlphaExt1555 is set,
  // else it means 255 or 0.
  uint32_t a = (p & 0x8000) ? (s.bAlphaExt1555 ? s.u8Alpha1 : 255) : (s.bAlphaExt1555 ? s.u8Alpha0 : 0);
  return (a << 24) | (((r << 3) | (r >> 2)) << 16) | (((g << 3) | (g >> 2)) << 8) | ((b << 3) | (b >> 2));
}

void WritePixel(const TDE2_SURFACE_S& s, uint8_t* line, uint32_t x, uint32_t argb) {
  if (s.enColorFmt == TDE2_COLOR_FMT_ARGB8888) {
    reinterpret_cast<uint32_t*>(line)[x] = argb;
    return;
  }
  // Alpha shrinks to one bit, set from 128 up, and each colour keeps its top five bits: 132 goes
  // back to 16, so 1555 colours survive a read and a write unchanged.
  uint16_t p = uint16_t(((argb >> 24) >= 128 ? 0x8000 : 0) | (((argb >> 19) & 31) << 10) |
                        (((argb >> 11) & 31) << 5) | ((argb >> 3) & 31));
  reinterpret_cast<uint16_t*>(line)[x] = p;
}

int Run(const Op& op) {
  // Translated again because the mapping may have changed since Queue checked it.
  auto* src = static_cast<const uint8_t*>(Translate(op.src.u32PhyAddr, Span(op.src)));
  auto* dst = static_cast<uint8_t*>(Translate(op.dst.u32PhyAddr, Span(op.dst)));
  if (!src || !dst) return FY_ERR_TDE_BADADDR;
  const TDE2_RECT_S &sr = op.srcRect, &dr = op.dstRect;
  std::vector<uint32_t> xs(dr.u32Width);
  // Nearest source column for each target column, computed once for all rows. Scaling 4 columns to
  // 8 gives 0,0,1,1,2,2,3,3; scaling 8 to 4 gives 0,2,4,6. The product is made in 64 bits to avoid
  // overflow.
  for (uint32_t x = 0; x < dr.u32Width; ++x) xs[x] = uint32_t(sr.s32Xpos) + uint32_t(uint64_t(x) * sr.u32Width / dr.u32Width);
  // A row is read completely before it is written, so source and target may overlap within a line.
  std::vector<uint32_t> row(dr.u32Width);
  for (uint32_t y = 0; y < dr.u32Height; ++y) {
    uint32_t sy = uint32_t(sr.s32Ypos) + uint32_t(uint64_t(y) * sr.u32Height / dr.u32Height);
    const uint8_t* sl = src + size_t(sy) * op.src.u32Stride;
    for (uint32_t x = 0; x < dr.u32Width; ++x) row[x] = ReadPixel(op.src, sl, xs[x]);
    uint8_t* dl = dst + size_t(uint32_t(dr.s32Ypos) + y) * op.dst.u32Stride;
    for (uint32_t x = 0; x < dr.u32Width; ++x) WritePixel(op.dst, dl, uint32_t(dr.s32Xpos) + x, row[x]);
  }
  ++T().done;
  return 0;
}

// Shared body of resize and copy. It only validates and stores; pixels move in FY_TDE2_EndJob. A
// refused operation leaves the job open with what it already holds.
int Queue(const char* name, TDE_HANDLE h, const TDE2_SURFACE_S* src, const TDE2_RECT_S* sr,
          const TDE2_SURFACE_S* dst, const TDE2_RECT_S* dr, bool sameSize) {
  // Logged before the null checks below, hence a substitute for every field of a missing argument.
  Call call(name, "%d src %#x fmt %d %ux%u rect %d,%d %ux%u -> dst %#x fmt %d %ux%u rect %d,%d %ux%u", h,
            src ? src->u32PhyAddr : 0u, src ? int(src->enColorFmt) : -1, src ? src->u32Width : 0u,
            src ? src->u32Height : 0u, sr ? sr->s32Xpos : 0, sr ? sr->s32Ypos : 0, sr ? sr->u32Width : 0u,
            sr ? sr->u32Height : 0u, dst ? dst->u32PhyAddr : 0u, dst ? int(dst->enColorFmt) : -1,
            dst ? dst->u32Width : 0u, dst ? dst->u32Height : 0u, dr ? dr->s32Xpos : 0, dr ? dr->s32Ypos : 0,
            dr ? dr->u32Width : 0u, dr ? dr->u32Height : 0u);
  if (call.Faulted()) return call.Ret(call.FaultCode());
  auto lock = Lock();
  if (!src || !sr || !dst || !dr) return call.Ret(FY_ERR_TDE_NULL_PTR);
  auto it = T().jobs.find(h);
  if (it == T().jobs.end()) return call.Ret(FY_ERR_TDE_INVALID_HANDLE);
  if (int e = CheckSurface(*src, *sr)) return call.Ret(e);
  if (int e = CheckSurface(*dst, *dr)) return call.Ret(e);
  // A copy can't scale, so both rectangles must have the same size.
  if (sameSize && (sr->u32Width != dr->u32Width || sr->u32Height != dr->u32Height))
    return call.Ret(FY_ERR_TDE_INVALID_PARA);
  it->second.push_back(Op{*src, *dst, *sr, *dr});
  return call.Ret(0);
}
}  // namespace

int TdeOpenCount() {
  auto lock = Lock();
  return T().openCount;
}
// Jobs begun and neither ended nor cancelled; a test can use it to find leaks.
int TdeJobsOpen() {
  auto lock = Lock();
  return int(T().jobs.size());
}
int TdeOperationsDone() {
  auto lock = Lock();
  return T().done;
}

}  // namespace simkit

using namespace simkit;

FY_S32 FY_TDE2_Open(void) {
  KIT_CALL("FY_TDE2_Open", "%s", "");
  auto lock = Lock();
  ++T().openCount;
  return call.Ret(0);
}

FY_VOID FY_TDE2_Close(void) {
  Call call("FY_TDE2_Close", "%s", "");
  auto lock = Lock();
  // Opens are counted. Only the last close drops the jobs still waiting, without running them; a
  // close with nothing open changes nothing.
  if (T().openCount > 0 && --T().openCount == 0) T().jobs.clear();
  call.Ret(0);
}

TDE_HANDLE FY_TDE2_BeginJob(void) {
  KIT_CALL("FY_TDE2_BeginJob", "%s", "");
  auto lock = Lock();
  if (T().openCount == 0 || T().jobs.size() >= size_t(kMaxJobs)) return call.Ret(FY_ERR_TDE_DEV_NOT_OPEN);
  TDE_HANDLE h = T().next;
  // Wraps to 1 before the sign bit, so handles stay positive.
  T().next = T().next >= 0x7FFFFFFF ? 1 : T().next + 1;
  // The lookup itself creates the empty job.
  T().jobs[h];
  return call.Ret(h);
}

FY_S32 FY_TDE2_QuickResize(TDE_HANDLE h, const TDE2_SURFACE_S* src, const TDE2_RECT_S* sr, const TDE2_SURFACE_S* dst,
                           const TDE2_RECT_S* dr) {
  return Queue("FY_TDE2_QuickResize", h, src, sr, dst, dr, false);
}

FY_S32 FY_TDE2_QuickCopy(TDE_HANDLE h, const TDE2_SURFACE_S* src, const TDE2_RECT_S* sr, const TDE2_SURFACE_S* dst,
                         const TDE2_RECT_S* dr) {
  return Queue("FY_TDE2_QuickCopy", h, src, sr, dst, dr, true);
}

// The operations run here, in queue order and before the call returns, so sync, block and timeout
// are logged but change nothing.
FY_S32 FY_TDE2_EndJob(TDE_HANDLE h, FY_BOOL sync, FY_BOOL block, FY_U32 timeout) {
  KIT_CALL("FY_TDE2_EndJob", "%d %d %d %u", h, int(sync), int(block), timeout);
  auto lock = Lock();
  auto it = T().jobs.find(h);
  if (it == T().jobs.end()) return call.Ret(FY_ERR_TDE_INVALID_HANDLE);
  // The job leaves the table before it runs, so its handle is spent even when an operation fails.
  // The first failure ends the run: earlier operations stay done, later ones are dropped.
  std::vector<Op> ops = std::move(it->second);
  T().jobs.erase(it);
  for (const Op& op : ops)
    if (int e = Run(op)) return call.Ret(e);
  return call.Ret(0);
}

FY_S32 FY_TDE2_CancelJob(TDE_HANDLE h) {
  KIT_CALL("FY_TDE2_CancelJob", "%d", h);
  auto lock = Lock();
  return call.Ret(T().jobs.erase(h) ? 0 : FY_ERR_TDE_INVALID_HANDLE);
}

FY_S32 FY_TDE2_WaitAllDone(void) {
  KIT_CALL("FY_TDE2_WaitAllDone", "%s", "");
  auto lock = Lock();
  return call.Ret(T().openCount ? 0 : FY_ERR_TDE_NOT_OPEN);
}
