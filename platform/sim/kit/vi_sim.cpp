// The video input of the simulated kit: capture devices and channels that
// make the cameras' pictures on the time seam.
#include "platform/sim/kit/vi_sim.h"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/mpi/mpi_vi.h"
#include "platform/sim/camera_pattern.h"
#include "platform/sim/cameras_sim.h"
#include "platform/sim/kit/kit.h"
#include "platform/sim/kit/sys_sim.h"
#include "platform/sim/kit/tp2830_sim.h"

namespace simkit {
namespace {

// Keeps the simulated capture devices and channels and turns the cameras' state into frames sent
// down the channels' binds. The MPI calls check their arguments and edit one shared ViState under
// the kit lock; enabling a device or channel also starts the pump thread if it is not running. The
// pump waits for the earliest due channel, moves its due time on and has MakeOne paint and deliver
// the picture, with a helper thread when several are due together. ViProduce calls MakeOne
// directly, without the pump. Where both locks are needed, the pump's mutex is taken before the
// kit lock, so EnsurePump must be called with the kit lock released.
struct Dev {
  bool attrSet = false;
  bool enabled = false;
  VI_DEV_ATTR_S attr{};
};

struct Chn {
  ViChnInfo info;
  FramePtr last;
  // Time on the plat::MonotonicNs clock at which the pump owes the next picture; Restart sets it
  // when the channel or its device is enabled.
  int64_t nextDue = 0;
};

struct ViState {
  Dev devs[VI_MAX_DEV_NUM];
  Chn chns[VI_MAX_CHN_NUM];
};
ViState& V() {
  static ViState* v = new ViState;
  return *v;
}

void DefaultBinds() {
  for (int c = 0; c < VI_MAX_CHN_NUM; ++c) {
    // Two channels share a device: channels 0 and 1 get device 0, ways 0 and 1, and channel 3 gets
    // device 1, way 1.
    V().chns[c].info.bind.ViDev = c / 2;
    V().chns[c].info.bind.ViWay = c % 2;
  }
}

// Under the kit lock.
bool Producing(int c) {
  const ViChnInfo& i = V().chns[c].info;
  int d = i.bind.ViDev;
  // An unbound channel has device -1, so the range test must come before devs is indexed.
  if (!SysReady() || d < 0 || d >= VI_MAX_DEV_NUM) return false;
  return V().devs[d].attrSet && V().devs[d].enabled && i.attrSet && i.enabled;
}

int CameraOf(const ViChnInfo& i) {
  // Anything but a camera's way on device 0 gives -1, which MakeOne paints as a missing signal.
  return i.bind.ViDev == 0 && i.bind.ViWay >= 0 && i.bind.ViWay < sim::kCameraCount ? i.bind.ViWay : -1;
}

// Whether a channel set up with `attr` takes the camera's current picture.
bool Matches(const VI_CHN_ATTR_S& a, unsigned skipMode, const sim::CameraState& cam) {
  sim::CameraSignal s;
  if (!sim::ModeSignal(cam.mode, &s)) return false;
  // Source heights of 576 and 480 count as interlaced. A skip mode is accepted for these alone;
  // with any other height it makes the channel mismatch, and the picture comes out garbled.
  bool interlaced = s.srcHeight == 576 || s.srcHeight == 480;
  if (skipMode != 0 && !interlaced) return false;
  // Source size, capture height and source rate must agree exactly, while the capture width may be
  // either the normal or the double one.
  return int(a.stSrcSize.u32Width) == s.srcWidth && int(a.stSrcSize.u32Height) == s.srcHeight &&
         int(a.stCapRect.u32Height) == s.capHeight &&
         (int(a.stCapRect.u32Width) == s.capWidth || int(a.stCapRect.u32Width) == s.capWidthDouble) &&
         a.s32SrcFrameRate == s.rate;
}

int64_t PeriodNs(const VI_CHN_ATTR_S& a) {
  // A destination rate of zero or less falls back to the source rate, and then to 25. 25 gives
  // 40000000 ns and 30 gives 33333333, rounded down. SetChnAttr caps both rates at 120, so the
  // period cannot reach zero.
  int rate = a.s32DstFrameRate > 0 ? a.s32DstFrameRate : (a.s32SrcFrameRate > 0 ? a.s32SrcFrameRate : 25);
  return 1000000000LL / rate;
}

// The receiver's contrast and brightness act on the camera's luma, its
// saturation on the chroma, as the chip's do: contrast 64, brightness 0 and
// saturation 64 leave the picture as the camera sends it.
void ApplyReceiverAdjust(int camera, Frame* f) {
  const tp2802_image_adjust a = ReceiverAdjust(camera);
  const int contrast = int(a.contrast), brightness = a.brightness, saturation = int(a.saturation);
  // Neutral settings skip the pass altogether, so luma outside 16 to 235 is then left as painted
  // rather than clamped.
  if (contrast != 64 || brightness != 0) {
    uint8_t lut[256];
    for (int v = 0; v < 256; ++v) {
      // Contrast turns about mid-grey 128, and brightness is added after it: v 200 with contrast
      // 32 and brightness 10 gives 72 * 32 / 64 + 128 + 10 = 174.
      int out = (v - 128) * contrast / 64 + 128 + brightness;
      lut[v] = uint8_t(out < 16 ? 16 : out > 235 ? 235 : out);
    }
    uint8_t* y = f->Y();
    for (size_t i = 0, n = size_t(f->width) * f->height; i < n; ++i) y[i] = lut[y[i]];
  }
  if (saturation != 64) {
    uint8_t lut[256];
    for (int v = 0; v < 256; ++v) {
      // Saturation scales the distance from neutral 128. At 0 every value becomes 128 and the
      // picture turns grey; at 128 a value of 200 reaches 272 and is clamped to 240.
      int out = (v - 128) * saturation / 64 + 128;
      lut[v] = uint8_t(out < 16 ? 16 : out > 240 ? 240 : out);
    }
    uint8_t* uv = f->UV();
    // U and V are interleaved at half the width each, so a chroma row has as many bytes as a luma
    // row.
    for (size_t i = 0, n = size_t(f->width) * f->ChromaRows(); i < n; ++i) uv[i] = lut[uv[i]];
  }
}

// Paints and sends one frame of channel c, taken at board time `atNs` (-1:
// now). Called without the kit lock.
bool MakeOne(int c, int64_t atNs = -1) {
  VI_CHN_ATTR_S attr;
  unsigned skip;
  uint32_t index;
  int camera;
  {
    // The settings are copied in one go, so the slow painting runs without the lock and a change
    // made meanwhile shows from the next picture on.
    auto lock = Lock();
    if (!Producing(c)) return false;
    attr = V().chns[c].info.attr;
    skip = V().chns[c].info.skipMode;
    index = V().chns[c].info.frames;
    camera = CameraOf(V().chns[c].info);
  }
  int w = int(attr.stDestSize.u32Width), h = int(attr.stDestSize.u32Height);
  int fmt = int(attr.enPixFormat);
  std::shared_ptr<Frame> f = MakeBlankFrame(w, h, fmt);  // painted whole below
  if (!f) return false;
  w = f->width;
  h = f->height;
  // 4:2:2 chroma has a row per picture row: paint every other row, then
  // copy it down.
  bool yuv422 = fmt == FY_PIXEL_FORMAT_YUV_SEMIPLANAR_422;
  // The painters write chroma for every other picture row. With w 1920 in 4:2:2 the stride is
  // 3840, so their second chroma row lands on row 2 of the frame and row 1 stays open for the copy
  // below.
  int uvStride = yuv422 ? 2 * w : w;
  sim::CameraState cam = camera >= 0 ? sim::GetCamera(camera) : sim::CameraState{false, 0, 0};
  bool match = cam.signal && Matches(attr, skip, cam);
  if (!cam.signal)
    sim::PaintNoSignal(w, h, f->Y(), w, f->UV(), w, f->ChromaRows());
  else if (match)
    sim::PaintCameraFrame(camera, index, w, h, f->Y(), w, f->UV(), uvStride, attr.bMirror != 0, attr.bFlip != 0);
  else
    sim::PaintWrongFormat(index, w, h, f->Y(), w, f->UV(), uvStride);
  // The no-signal painter is told the real number of chroma rows and fills them itself, so its
  // picture needs no copying.
  if (yuv422 && cam.signal) {
    for (int r = 0; r + 1 < h; r += 2) std::memcpy(f->UV() + size_t(r + 1) * w, f->UV() + size_t(r) * w, size_t(w));
  }
  // Garbled and black pictures are not adjusted; a match also implies that the camera number is
  // valid.
  if (match) ApplyReceiverAdjust(camera, f.get());
  f->seq = index;
  // The frame's time is in microseconds, the clock's in nanoseconds.
  f->pts = uint64_t((atNs >= 0 ? atNs : plat::MonotonicNs()) / 1000);
  FramePtr frame = f;
  {
    auto lock = Lock();
    Chn& ch = V().chns[c];
    if (!Producing(c)) return false;  // stopped while painting
    ch.last = frame;
    ch.info.frames = index + 1;
    ch.info.matchesCamera = match;
  }
  MPP_CHN_S src{FY_ID_VI, 0, c};
  // Delivered with the lock released, because sinks such as the scaler's and the display's take it
  // themselves.
  Deliver(src, frame);
  return true;
}

// ---- pump ----
constexpr int kCatchUpFrames = 12;  // about half a second at 25 frames/s

// mutex guards thread, running and atExit. stop and autoOn are atomic because they are also
// touched without it, as in StopPumpAtExit and ViSetAutoPump.
struct Pump {
  std::mutex mutex;
  std::thread thread;
  bool running = false;
  std::atomic<bool> stop{false};
  std::atomic<bool> autoOn{true};
  bool atExit = false;
};
Pump& P() {
  static Pump* p = new Pump;
  return *p;
}

void StopPumpAtExit() {
  Pump& p = P();
  // Left set for good, so EnsurePump starts no new thread during exit.
  p.stop = true;
  std::thread t;
  {
    std::lock_guard<std::mutex> lock(p.mutex);
    // The handle is moved out and joined after the mutex is released: the loop takes that mutex on
    // every round, so joining while holding it would deadlock.
    t = std::move(p.thread);
  }
  if (t.joinable()) t.join();
}

// Makes the pictures of the pump's other channels beside the pump thread, so
// that each camera's picture goes down its binds (scaling, encoding) on a
// thread of its own: on a busy machine two cameras then need no more than a
// share of a core each, not one shared between them. Lives inside the pump
// thread's loop and is joined before it ends.
class Helper {
 public:
  Helper() : m_thread([this] { Loop(); }) {}
  ~Helper() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_quit = true;
    }
    m_cv.notify_all();
    m_thread.join();
  }
  // Each Start needs its Wait before the next one, as a second Start would replace a batch that
  // may not have been picked up yet.
  void Start(std::vector<std::pair<int, int64_t>> channels) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_channels = std::move(channels);
      m_busy = true;
    }
    m_cv.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cv.wait(lock, [this] { return !m_busy; });
  }

 private:
  void Loop() {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (true) {
      m_cv.wait(lock, [this] { return m_busy || m_quit; });
      if (m_quit) return;
      // Worked from a copy with the mutex released. m_busy stays true until the whole batch is
      // done, which is what Wait watches.
      std::vector<std::pair<int, int64_t>> channels = m_channels;
      lock.unlock();
      for (const auto& [c, at] : channels) MakeOne(c, at);
      lock.lock();
      m_busy = false;
      m_cv.notify_all();
    }
  }
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::vector<std::pair<int, int64_t>> m_channels;
  bool m_busy = false;
  bool m_quit = false;
  // Declared last, so that the mutex, the condition and the flags exist before the constructor
  // starts the thread that uses them.
  std::thread m_thread;
};

void PumpLoop() {
  Pump& p = P();
  std::unique_ptr<Helper> helper;
  while (true) {
    int64_t due = -1;
    bool idle = false;
    {
      // Finding nothing to do and clearing running happen in one section under the pump's mutex. A
      // caller that enables a channel and then calls EnsurePump therefore either has the channel
      // seen here or finds running false and starts a new thread.
      std::lock_guard<std::mutex> plock(p.mutex);
      auto lock = Lock();
      for (int c = 0; c < VI_MAX_CHN_NUM; ++c)
        if (Producing(c) && (due < 0 || V().chns[c].nextDue < due)) due = V().chns[c].nextDue;
      if (due < 0 || p.stop || !p.autoOn) {
        p.running = false;
        idle = true;
      }
    }
    if (idle) {
      // No camera makes pictures: a menu or the player holds the screen
      // for a while, and the pictures' pool gives its memory back.
      FrameBufferTrim();
      return;
    }
    int64_t now = plat::MonotonicNs();
    if (due > now) {
      // Short naps so that a stop or a switch-off is seen soon.
      int64_t nap = std::min<int64_t>(due - now, 20000000);
      plat::SleepNs(nap);
      continue;
    }
    // Each picture carries the time it was due, as a camera's frames do:
    // a pump that ran late for a moment (a busy machine) catches up on the
    // pictures it owes; one that ran late for longer (a test's clock jumping
    // on) starts again from now, so that such a stall does not bunch frames.
    std::vector<std::pair<int, int64_t>> ready;
    for (int c = 0; c < VI_MAX_CHN_NUM; ++c) {
      auto lock = Lock();
      // Checked again per channel, since it may have been stopped after the first look; a channel
      // not yet due waits for a later round.
      if (!Producing(c) || V().chns[c].nextDue > now) continue;
      int64_t period = PeriodNs(V().chns[c].info.attr);
      int64_t at = V().chns[c].nextDue, next = at + period;
      // At 25 frames/s the limit is 480 ms. A picture due 500 ms ago has its next one 460 ms back,
      // so it keeps its time; one due 530 ms ago has its next 490 ms back, so the clock restarts
      // from now.
      if (next < now - kCatchUpFrames * period) {
        at = now;
        next = now + period;
      }
      // Moved on by one picture per round, so a backlog is worked off over several rounds.
      V().chns[c].nextDue = next;
      ready.emplace_back(c, at);
    }
    if (ready.size() > 1) {
      if (!helper) helper = std::make_unique<Helper>();
      helper->Start(std::vector<std::pair<int, int64_t>>(ready.begin() + 1, ready.end()));
      MakeOne(ready[0].first, ready[0].second);
      // Waiting here keeps each channel's pictures in order, since no channel can be in work on
      // both threads.
      helper->Wait();
    } else if (!ready.empty()) {
      MakeOne(ready[0].first, ready[0].second);
    }
  }
}

// Called without the kit lock.
void EnsurePump() {
  Pump& p = P();
  if (!p.autoOn) return;
  std::lock_guard<std::mutex> lock(p.mutex);
  // stop is set while JoinPump is at work or after exit has begun. JoinPump looks for producing
  // channels again once it is done, so a start refused here is made up for.
  if (p.running || p.stop) return;
  // Joining under the mutex is possible because running was false: the loop no longer takes the
  // mutex after clearing it.
  if (p.thread.joinable()) p.thread.join();  // it has left its loop
  if (!p.atExit) {
    std::atexit(StopPumpAtExit);
    p.atExit = true;
  }
  p.running = true;
  p.thread = std::thread(PumpLoop);
}

// After a reset no camera thread may read the time source any more: a test
// replaces or destroys its clock next.
void JoinPump() {
  Pump& p = P();
  std::thread t;
  {
    std::lock_guard<std::mutex> lock(p.mutex);
    // Set under the mutex, so an EnsurePump that gets in afterwards starts no thread until the old
    // one has been joined.
    p.stop = true;
    t = std::move(p.thread);
  }
  if (t.joinable()) t.join();
  {
    std::lock_guard<std::mutex> lock(p.mutex);
    p.running = false;
    p.stop = false;
  }
  // A channel enabled meanwhile gets its pump back.
  bool any = false;
  {
    auto lock = Lock();
    for (int c = 0; c < VI_MAX_CHN_NUM; ++c) any = any || Producing(c);
  }
  if (any) EnsurePump();
}

struct Boot {
  Boot() {
    DefaultBinds();
    OnReset([] {
      for (auto& d : V().devs) d = Dev();
      // A fresh Chn loses its bind as well, so the default binds have to be set again afterwards.
      for (auto& c : V().chns) c = Chn();
      DefaultBinds();
    });
    AfterReset(JoinPump);
  }
};
const Boot g_boot;

int CheckChn(int c) {
  if (c < 0 || c >= VI_MAX_CHN_NUM) return FY_ERR_VI_INVALID_CHNID;
  if (!SysReady()) return FY_ERR_VI_SYS_NOTREADY;
  return 0;
}
int CheckDev(int d) {
  if (d < 0 || d >= VI_MAX_DEV_NUM) return FY_ERR_VI_INVALID_DEVID;
  if (!SysReady()) return FY_ERR_VI_SYS_NOTREADY;
  return 0;
}

// Channels start their frame clock when they start producing.
void Restart(int c) {
  // Due at once, so the pump makes the first picture without waiting a period. The caller holds
  // the kit lock.
  V().chns[c].nextDue = plat::MonotonicNs();
  V().chns[c].info.frames = 0;
}
}  // namespace

ViChnInfo ViChn(int chn) {
  auto lock = Lock();
  if (chn < 0 || chn >= VI_MAX_CHN_NUM) return ViChnInfo();
  ViChnInfo i = V().chns[chn].info;
  // Worked out on the copy at the time of asking; the stored record does not keep these two up to
  // date.
  i.producing = Producing(chn);
  i.camera = CameraOf(i);
  return i;
}

bool ViDevEnabled(int dev) {
  auto lock = Lock();
  return dev >= 0 && dev < VI_MAX_DEV_NUM && V().devs[dev].enabled;
}

FramePtr ViLastFrame(int chn) {
  auto lock = Lock();
  if (chn < 0 || chn >= VI_MAX_CHN_NUM) return nullptr;
  return V().chns[chn].last;
}

void ViSetAutoPump(bool on) {
  // Set before EnsurePump, which does nothing while it is off. Switching off does not wait for the
  // thread: the loop sees it on its next round, so a picture in work still goes out.
  P().autoOn = on;
  if (on) {
    bool any = false;
    {
      auto lock = Lock();
      for (int c = 0; c < VI_MAX_CHN_NUM; ++c) any = any || Producing(c);
    }
    if (any) EnsurePump();
  }
}

int ViProduce() {
  int n = 0;
  // Runs on the caller's thread and ignores due times, so the frames have been delivered when this
  // returns.
  for (int c = 0; c < VI_MAX_CHN_NUM; ++c) n += MakeOne(c) ? 1 : 0;
  return n;
}

}  // namespace simkit

using namespace simkit;

FY_S32 FY_MPI_VI_SetDevAttr(VI_DEV d, const VI_DEV_ATTR_S* attr) {
  KIT_CALL("FY_MPI_VI_SetDevAttr", "%d work %u scan %u", d, attr ? attr->enWorkMode : 0u,
           attr ? attr->enScanMode : 0u);
  auto lock = Lock();
  if (int e = CheckDev(d)) return call.Ret(e);
  if (!attr) return call.Ret(FY_ERR_VI_INVALID_NULL_PTR);
  if (V().devs[d].enabled) return call.Ret(FY_ERR_VI_NOT_PERM);  // disable first
  V().devs[d].attr = *attr;
  V().devs[d].attrSet = true;
  return call.Ret(0);
}

FY_S32 FY_MPI_VI_GetDevAttr(VI_DEV d, VI_DEV_ATTR_S* attr) {
  KIT_CALL("FY_MPI_VI_GetDevAttr", "%d", d);
  auto lock = Lock();
  if (int e = CheckDev(d)) return call.Ret(e);
  if (!attr) return call.Ret(FY_ERR_VI_INVALID_NULL_PTR);
  if (!V().devs[d].attrSet) return call.Ret(FY_ERR_VI_FAILED_NOTCONFIG);
  *attr = V().devs[d].attr;
  return call.Ret(0);
}

FY_S32 FY_MPI_VI_EnableDev(VI_DEV d) {
  KIT_CALL("FY_MPI_VI_EnableDev", "%d", d);
  auto lock = Lock();
  if (int e = CheckDev(d)) return call.Ret(e);
  if (!V().devs[d].attrSet) return call.Ret(FY_ERR_VI_FAILED_NOTCONFIG);
  // Enabling an enabled device leaves the frame clocks and counters of its channels alone.
  if (!V().devs[d].enabled) {
    V().devs[d].enabled = true;
    for (int c = 0; c < VI_MAX_CHN_NUM; ++c)
      if (V().chns[c].info.bind.ViDev == d) Restart(c);
  }
  // EnsurePump takes the pump's mutex, which the loop holds while it asks for the kit lock;
  // keeping the kit lock here could deadlock.
  lock.unlock();
  EnsurePump();
  return call.Ret(0);
}

FY_S32 FY_MPI_VI_DisableDev(VI_DEV d) {
  KIT_CALL("FY_MPI_VI_DisableDev", "%d", d);
  auto lock = Lock();
  if (int e = CheckDev(d)) return call.Ret(e);
  // The pump is not told: its next round finds nothing producing on this device and ends if no
  // other channel is left.
  V().devs[d].enabled = false;
  return call.Ret(0);
}

FY_S32 FY_MPI_VI_BindChn(VI_CHN c, const VI_CHN_BIND_ATTR_S* bind) {
  KIT_CALL("FY_MPI_VI_BindChn", "%d dev %d way %d", c, bind ? bind->ViDev : -1, bind ? bind->ViWay : -1);
  auto lock = Lock();
  if (int e = CheckChn(c)) return call.Ret(e);
  if (!bind) return call.Ret(FY_ERR_VI_INVALID_NULL_PTR);
  if (bind->ViDev < 0 || bind->ViDev >= VI_MAX_DEV_NUM || bind->ViWay < 0 || bind->ViWay > 3)
    return call.Ret(FY_ERR_VI_INVALID_PARA);
  if (V().chns[c].info.enabled) return call.Ret(FY_ERR_VI_NOT_PERM);
  V().chns[c].info.bind = *bind;
  return call.Ret(0);
}

FY_S32 FY_MPI_VI_UnBindChn(VI_CHN c) {
  KIT_CALL("FY_MPI_VI_UnBindChn", "%d", c);
  auto lock = Lock();
  if (int e = CheckChn(c)) return call.Ret(e);
  if (V().chns[c].info.enabled) return call.Ret(FY_ERR_VI_NOT_PERM);
  // Device -1 stops Producing and makes GetChnBind answer that there is no bind.
  V().chns[c].info.bind.ViDev = -1;
  V().chns[c].info.bind.ViWay = -1;
  return call.Ret(0);
}

FY_S32 FY_MPI_VI_GetChnBind(VI_CHN c, VI_CHN_BIND_ATTR_S* bind) {
  KIT_CALL("FY_MPI_VI_GetChnBind", "%d", c);
  auto lock = Lock();
  if (int e = CheckChn(c)) return call.Ret(e);
  if (!bind) return call.Ret(FY_ERR_VI_INVALID_NULL_PTR);
  if (V().chns[c].info.bind.ViDev < 0) return call.Ret(FY_ERR_VI_UNEXIST);
  *bind = V().chns[c].info.bind;
  return call.Ret(0);
}

FY_S32 FY_MPI_VI_SetChnAttr(VI_CHN c, const VI_CHN_ATTR_S* a) {
  KIT_CALL("FY_MPI_VI_SetChnAttr", "%d cap %d,%d %ux%u dst %ux%u src %ux%u fmt %u rate %d/%d mirror %u flip %u",
           c, a ? a->stCapRect.s32X : 0, a ? a->stCapRect.s32Y : 0, a ? a->stCapRect.u32Width : 0u,
           a ? a->stCapRect.u32Height : 0u, a ? a->stDestSize.u32Width : 0u, a ? a->stDestSize.u32Height : 0u,
           a ? a->stSrcSize.u32Width : 0u, a ? a->stSrcSize.u32Height : 0u, a ? a->enPixFormat : 0u,
           a ? a->s32SrcFrameRate : 0, a ? a->s32DstFrameRate : 0, a ? a->bMirror : 0u, a ? a->bFlip : 0u);
  auto lock = Lock();
  if (int e = CheckChn(c)) return call.Ret(e);
  if (!a) return call.Ret(FY_ERR_VI_INVALID_NULL_PTR);
  // Both destination sides must be 1 to 4096. Zero or negative rates pass, because PeriodNs has
  // fallbacks for them.
  if (a->stDestSize.u32Width == 0 || a->stDestSize.u32Height == 0 || a->stDestSize.u32Width > 4096 ||
      a->stDestSize.u32Height > 4096 || a->stCapRect.u32Width == 0 || a->stCapRect.u32Height == 0 ||
      (a->enPixFormat != FY_PIXEL_FORMAT_YUV_SEMIPLANAR_422 && a->enPixFormat != FY_PIXEL_FORMAT_YUV_SEMIPLANAR_420) ||
      a->s32DstFrameRate > 120 || a->s32SrcFrameRate > 120)
    return call.Ret(FY_ERR_VI_INVALID_PARA);
  V().chns[c].info.attr = *a;
  V().chns[c].info.attrSet = true;
  return call.Ret(0);
}

FY_S32 FY_MPI_VI_GetChnAttr(VI_CHN c, VI_CHN_ATTR_S* a) {
  KIT_CALL("FY_MPI_VI_GetChnAttr", "%d", c);
  auto lock = Lock();
  if (int e = CheckChn(c)) return call.Ret(e);
  if (!a) return call.Ret(FY_ERR_VI_INVALID_NULL_PTR);
  if (!V().chns[c].info.attrSet) return call.Ret(FY_ERR_VI_FAILED_NOTCONFIG);
  *a = V().chns[c].info.attr;
  return call.Ret(0);
}

FY_S32 FY_MPI_VI_EnableChn(VI_CHN c) {
  KIT_CALL("FY_MPI_VI_EnableChn", "%d", c);
  auto lock = Lock();
  if (int e = CheckChn(c)) return call.Ret(e);
  if (!V().chns[c].info.attrSet) return call.Ret(FY_ERR_VI_FAILED_NOTCONFIG);
  if (!V().chns[c].info.enabled) {
    V().chns[c].info.enabled = true;
    Restart(c);
  }
  lock.unlock();
  EnsurePump();
  return call.Ret(0);
}

FY_S32 FY_MPI_VI_DisableChn(VI_CHN c) {
  KIT_CALL("FY_MPI_VI_DisableChn", "%d", c);
  auto lock = Lock();
  if (int e = CheckChn(c)) return call.Ret(e);
  // The last picture and the frame count stay readable after this.
  V().chns[c].info.enabled = false;
  return call.Ret(0);
}

FY_S32 FY_MPI_VI_SetSkipMode(VI_CHN c, FY_U32 mode) {
  KIT_CALL("FY_MPI_VI_SetSkipMode", "%d %u", c, mode);
  auto lock = Lock();
  if (int e = CheckChn(c)) return call.Ret(e);
  if (mode > 1) return call.Ret(FY_ERR_VI_INVALID_PARA);
  V().chns[c].info.skipMode = mode;
  return call.Ret(0);
}

FY_S32 FY_MPI_VI_GetSkipMode(VI_CHN c, FY_U32* mode) {
  KIT_CALL("FY_MPI_VI_GetSkipMode", "%d", c);
  auto lock = Lock();
  if (int e = CheckChn(c)) return call.Ret(e);
  if (!mode) return call.Ret(FY_ERR_VI_INVALID_NULL_PTR);
  *mode = V().chns[c].info.skipMode;
  return call.Ret(0);
}

FY_S32 FY_MPI_VI_SetChnVBCnt(VI_CHN c, FY_U32 cnt) {
  KIT_CALL("FY_MPI_VI_SetChnVBCnt", "%d %u", c, cnt);
  auto lock = Lock();
  if (int e = CheckChn(c)) return call.Ret(e);
  if (cnt > 16) return call.Ret(FY_ERR_VI_INVALID_PARA);
  V().chns[c].info.vbCount = cnt;
  return call.Ret(0);
}

FY_S32 FY_MPI_VI_GetChnVBCnt(VI_CHN c, FY_U32* cnt) {
  KIT_CALL("FY_MPI_VI_GetChnVBCnt", "%d", c);
  auto lock = Lock();
  if (int e = CheckChn(c)) return call.Ret(e);
  if (!cnt) return call.Ret(FY_ERR_VI_INVALID_NULL_PTR);
  *cnt = V().chns[c].info.vbCount;
  return call.Ret(0);
}

FY_S32 FY_MPI_VI_AttachVbPool(VI_CHN c, FY_U32 pool) {
  KIT_CALL("FY_MPI_VI_AttachVbPool", "%d %u", c, pool);
  auto lock = Lock();
  if (int e = CheckChn(c)) return call.Ret(e);
  if (!PoolOf(VB_POOL(pool), nullptr)) return call.Ret(FY_ERR_VI_INVALID_PARA);
  // Pools add up over repeated calls; DetachVbPool drops them all together.
  V().chns[c].info.pools.push_back(pool);
  return call.Ret(0);
}

FY_S32 FY_MPI_VI_DetachVbPool(VI_CHN c) {
  KIT_CALL("FY_MPI_VI_DetachVbPool", "%d", c);
  auto lock = Lock();
  if (int e = CheckChn(c)) return call.Ret(e);
  if (V().chns[c].info.enabled) return call.Ret(FY_ERR_VI_NOT_PERM);
  if (V().chns[c].info.pools.empty()) return call.Ret(FY_ERR_VI_NOT_PERM);
  V().chns[c].info.pools.clear();
  return call.Ret(0);
}
