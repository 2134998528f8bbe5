// Video output of the simulated kit: devices, layers, channels, attribute
// batches, write-back and the composition of each output.
#include "platform/sim/kit/vo_sim.h"

#include <QPainter>
#include <algorithm>

#include "platform/mpi/mpi_vo.h"
#include "platform/sim/kit/fb_sim.h"
#include "platform/sim/kit/kit.h"

namespace simkit {
namespace {

// Models the display outputs: devices with a timing, layers on them, channels on the layers, and
// the write-back that copies device 0 to device 1. The MPI calls check and change one shared
// VoState under the kit lock, and OnFrame stores the newest picture for each enabled channel.
// Nothing is drawn until ComposeDisplay is called; it collects the visible pictures under the lock
// and paints them afterwards. Set-up runs in order: device attributes, device on, layer
// attributes, layer on, channel attributes, channel on. A device cannot be switched off while one
// of its layers is on.
struct Chn {
  VoChnInfo info;
  bool pending = false;
  VO_CHN_ATTR_S pendingAttr{};
};
struct Layer {
  VoLayerInfo info;
  Chn chn[VO_MAX_CHN_NUM];
};
struct VoState {
  VoDevInfo dev[VO_MAX_DEV_NUM];
  Layer layer[VO_MAX_LAYER_NUM];
  VoWbcInfo wbc;
};
VoState& V() {
  static VoState* v = new VoState;
  return *v;
}

// Layer 1 belongs to device 1, layers 0 and 2 to device 0. The layer lists in ComposeDisplay must
// agree with this.
int DevOf(int layer) { return layer == 1 ? 1 : 0; }

struct SyncSize {
  int code, w, h, rate;
};
// Timing code, width, height and frames per second. The codes have gaps, so the table is searched
// and not indexed; SetPubAttr refuses a code that is not listed.
const SyncSize kSyncs[] = {
    {0, 720, 576, 25},     {1, 720, 480, 30},     {4, 1920, 1080, 24},   {5, 1920, 1080, 25},
    {6, 1920, 1080, 30},   {7, 1280, 720, 50},    {8, 1280, 720, 60},    {9, 1920, 1080, 25},
    {10, 1920, 1080, 30},  {11, 1920, 1080, 50},  {12, 1920, 1080, 60},  {13, 720, 576, 50},
    {14, 720, 480, 60},    {15, 640, 480, 60},    {17, 800, 600, 60},    {18, 1024, 768, 60},
    {20, 1280, 1024, 60},  {21, 1366, 768, 60},   {22, 1440, 900, 60},   {23, 1280, 800, 60},
    {24, 1680, 1050, 60},  {26, 1600, 1200, 60},  {27, 1920, 1200, 60},  {28, 2560, 1440, 30},
    {29, 2560, 1440, 60},  {32, 3840, 2160, 30},  {34, 3840, 2160, 60},  {35, 4096, 2160, 30},
    {36, 800, 1280, 60},   {37, 720, 576, 25},
};

void OnFrame(const MPP_CHN_S& dst, const FramePtr& frame) {
  // On a display destination the device field carries the layer number.
  int l = dst.s32DevId, c = dst.s32ChnId;
  if (l < 0 || l >= VO_MAX_LAYER_NUM || c < 0 || c >= VO_MAX_CHN_NUM || !frame) return;
  auto lock = Lock();
  Layer& layer = V().layer[l];
  VoChnInfo& ch = layer.chn[c].info;
  if (!layer.info.enabled || !ch.enabled) return;
  // A paused channel counts arriving frames but keeps its old picture. A hidden one goes on taking
  // them, so showing it again brings up the latest.
  ++ch.frames;
  if (!ch.paused) ch.frame = frame;
}

struct Boot {
  Boot() {
    // Replaces everything at once: devices, layers, channels with their held frames, and the
    // write-back.
    OnReset([] { V() = VoState(); });
    RegisterSink(FY_ID_VO, -1, -1, OnFrame);
  }
};
const Boot g_boot;

int CheckLayer(int l) {
  if (l < 0 || l >= VO_MAX_LAYER_NUM) return FY_ERR_VO_INVALID_DEVID;
  if (!SysReady()) return FY_ERR_VO_NOTREADY;
  return 0;
}

int CheckChn(int l, int c) {
  if (int e = CheckLayer(l)) return e;
  if (c < 0 || c >= VO_MAX_CHN_NUM) return FY_ERR_VO_INVALID_CHNID;
  return 0;
}

bool Inside(const RECT_S& r, int x0, int y0, int w, int h) {
  if (r.u32Width == 0 || r.u32Height == 0 || r.s32X < x0 || r.s32Y < y0) return false;
  // Added in 64 bits, as a huge width would wrap in 32: x 10 plus width 4294967286 would come out
  // as 0 and pass. A rectangle that ends exactly on the border is inside.
  return int64_t(r.s32X) + r.u32Width <= int64_t(x0) + w && int64_t(r.s32Y) + r.u32Height <= int64_t(y0) + h;
}

// Where a channel lands on its device. The picture-in-picture layer places
// its channels in device coordinates inside its display rectangle; the
// others in the layer's image coordinates, scaled onto the display rectangle.
QRect DeviceRect(int l, const VO_VIDEO_LAYER_ATTR_S& la, const RECT_S& r) {
  if (l == 2) return QRect(r.s32X, r.s32Y, int(r.u32Width), int(r.u32Height));
  const RECT_S& d = la.stDispRect;
  // At least 1, so that a layer without an image size cannot cause a division by zero.
  int64_t sw = std::max<uint32_t>(1, la.stImageSize.u32Width), sh = std::max<uint32_t>(1, la.stImageSize.u32Height);
  int x = d.s32X + int(r.s32X * int64_t(d.u32Width) / sw);
  int y = d.s32Y + int(r.s32Y * int64_t(d.u32Height) / sh);
  // The far corner is scaled, not the size, so neighbours meet without a gap. With an image 1280
  // wide shown on 720, a channel at 854 with width 426 ends at 720; scaling its width alone would
  // give 480 + 239 = 719.
  int x2 = d.s32X + int((r.s32X + int64_t(r.u32Width)) * d.u32Width / sw);
  int y2 = d.s32Y + int((r.s32Y + int64_t(r.u32Height)) * d.u32Height / sh);
  return QRect(x, y, x2 - x, y2 - y);
}

// One picture to draw. It holds its own reference to the frame, which therefore outlives a channel
// that is disabled after the lock is released.
struct Piece {
  QRect rect;
  uint32_t priority;
  int chn;
  FramePtr frame;
};
}  // namespace

bool VoSyncSize(int sync, int* w, int* h, int* rate) {
  // Null outputs are skipped, and on an unknown code none of them is written.
  for (const auto& s : kSyncs) {
    if (s.code != sync) continue;
    if (w) *w = s.w;
    if (h) *h = s.h;
    if (rate) *rate = s.rate;
    return true;
  }
  return false;
}

VoDevInfo VoDevice(int dev) {
  auto lock = Lock();
  return dev >= 0 && dev < VO_MAX_DEV_NUM ? V().dev[dev] : VoDevInfo();
}
VoLayerInfo VoLayer(int layer) {
  auto lock = Lock();
  return layer >= 0 && layer < VO_MAX_LAYER_NUM ? V().layer[layer].info : VoLayerInfo();
}
VoChnInfo VoChannel(int layer, int chn) {
  auto lock = Lock();
  if (layer < 0 || layer >= VO_MAX_LAYER_NUM || chn < 0 || chn >= VO_MAX_CHN_NUM) return VoChnInfo();
  // A position still waiting in an open batch is not part of this copy, so the scaler sees the old
  // window until SetAttrEnd.
  return V().layer[layer].chn[chn].info;
}
VoWbcInfo VoWbc() {
  auto lock = Lock();
  return V().wbc;
}

QImage ComposeDisplay(int dev) {
  if (dev < 0 || dev >= VO_MAX_DEV_NUM) return QImage();
  if (dev == 1) {
    // Write-back first: device 0 is composed, scaled down and sent out as VO(0, 0), so a channel
    // of layer 1 bound to it has the new picture before device 1 is composed below. The inner call
    // is for device 0 and does not come back here. No lock is held, since the sinks take it.
    VoWbcInfo wbc = VoWbc();
    if (wbc.enabled) {
      QImage hd = ComposeDisplay(0);
      // With device 0 off there is nothing to send, and the channels keep what they last received.
      if (!hd.isNull()) {
        QImage small = hd.scaled(int(wbc.attr.stTargetSize.u32Width), int(wbc.attr.stTargetSize.u32Height),
                                 Qt::IgnoreAspectRatio, Qt::FastTransformation);
        if (auto f = FrameFromImage(small, int(wbc.attr.enPixelFormat))) Deliver({FY_ID_VO, 0, 0}, f);
      }
    }
  }
  VoDevInfo d;
  std::vector<Piece> pieces;
  {
    auto lock = Lock();
    d = V().dev[dev];
    if (!d.enabled) return QImage();
    // Layers are listed from bottom to top, so layer 2 covers layer 0 whatever the priorities of
    // their channels.
    const int layers0[] = {0, 2}, layers1[] = {1};
    const int* ls = dev == 0 ? layers0 : layers1;
    int nl = dev == 0 ? 2 : 1;
    for (int i = 0; i < nl; ++i) {
      Layer& layer = V().layer[ls[i]];
      if (!layer.info.enabled) continue;
      std::vector<Piece> mine;
      for (int c = 0; c < VO_MAX_CHN_NUM; ++c) {
        const VoChnInfo& ch = layer.chn[c].info;
        if (!ch.enabled || !ch.shown || !ch.frame) continue;
        mine.push_back(Piece{DeviceRect(ls[i], layer.info.attr, ch.attr.stRect), ch.attr.u32Priority, c, ch.frame});
      }
      // Higher priorities are drawn later and so end up on top. The sort is stable, so equal ones
      // stay in channel order: priorities 1, 0, 1 on channels 0, 1, 2 are drawn as 1, 0, 2.
      std::stable_sort(mine.begin(), mine.end(),
                       [](const Piece& a, const Piece& b) { return a.priority < b.priority; });
      pieces.insert(pieces.end(), mine.begin(), mine.end());
    }
  }
  QImage img(d.width, d.height, QImage::Format_ARGB32);
  // The alpha byte is forced to opaque: a background of 0x102030 becomes 0xFF102030.
  img.fill(QColor(QRgb(0xFF000000u | (d.attr.u32BgColor & 0xFFFFFF))));
  for (const Piece& p : pieces) DrawFrame(*p.frame, &img, p.rect);
  if (dev == 0) {
    QImage fb;
    if (Framebuffer().shown && FbVisiblePage(&fb)) {
      // The framebuffer page is stretched over the whole of device 0 and blended by its alpha, so
      // the video shows through where the page is transparent.
      QPainter painter(&img);
      painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
      painter.drawImage(img.rect(), fb, fb.rect());
    }
  }
  return img;
}

}  // namespace simkit

using namespace simkit;

// ---- devices ----
FY_S32 FY_MPI_VO_SetPubAttr(VO_DEV dev, const VO_PUB_ATTR_S* a) {
  KIT_CALL("FY_MPI_VO_SetPubAttr", "%d bg %#x intf %#x sync %d", dev, a ? a->u32BgColor : 0u,
           a ? a->enIntfType : 0u, a ? int(a->enIntfSync) : -1);
  auto lock = Lock();
  if (dev < 0 || dev >= VO_MAX_DEV_NUM) return call.Ret(FY_ERR_VO_INVALID_DEVID);
  if (!SysReady()) return call.Ret(FY_ERR_VO_NOTREADY);
  if (!a) return call.Ret(FY_ERR_VO_NULL_PTR);
  // The timing is fixed while the device is on, because layer rectangles were checked against its
  // size.
  if (V().dev[dev].enabled) return call.Ret(FY_ERR_VO_NOT_PERM);
  int w, h, r;
  if (!VoSyncSize(int(a->enIntfSync), &w, &h, &r)) return call.Ret(FY_ERR_VO_NOT_SUPPORT);
  bool sd = dev == 1;
  // Device 1 takes CVBS with code 0 or 1 and nothing else, which means 720x576 or 720x480.
  if (sd && (a->enIntfType != VO_INTF_CVBS || (a->enIntfSync != 0 && a->enIntfSync != 1)))
    return call.Ret(FY_ERR_VO_NOT_SUPPORT);
  // The interface type is a set of bits; one of these three is enough for device 0.
  if (!sd && (a->enIntfType & (VO_INTF_HDMI | VO_INTF_VGA | VO_INTF_BT1120)) == 0)
    return call.Ret(FY_ERR_VO_NOT_SUPPORT);
  VoDevInfo& d = V().dev[dev];
  d.attr = *a;
  d.configured = true;
  // The size is kept beside the attributes, as the layer checks and ComposeDisplay work from it
  // and not from the code.
  d.width = w;
  d.height = h;
  d.rate = r;
  return call.Ret(0);
}

FY_S32 FY_MPI_VO_GetPubAttr(VO_DEV dev, VO_PUB_ATTR_S* a) {
  KIT_CALL("FY_MPI_VO_GetPubAttr", "%d", dev);
  auto lock = Lock();
  if (dev < 0 || dev >= VO_MAX_DEV_NUM) return call.Ret(FY_ERR_VO_INVALID_DEVID);
  if (!a) return call.Ret(FY_ERR_VO_NULL_PTR);
  // Unlike the other device calls, this one does not ask for the system to be up.
  if (!V().dev[dev].configured) return call.Ret(FY_ERR_VO_NOT_CONFIG);
  *a = V().dev[dev].attr;
  return call.Ret(0);
}

FY_S32 FY_MPI_VO_Enable(VO_DEV dev) {
  KIT_CALL("FY_MPI_VO_Enable", "%d", dev);
  auto lock = Lock();
  if (dev < 0 || dev >= VO_MAX_DEV_NUM) return call.Ret(FY_ERR_VO_INVALID_DEVID);
  if (!SysReady()) return call.Ret(FY_ERR_VO_NOTREADY);
  if (!V().dev[dev].configured) return call.Ret(FY_ERR_VO_NOT_CONFIG);
  // Enabling twice is an error here, whereas layers and channels accept a second enable.
  if (V().dev[dev].enabled) return call.Ret(FY_ERR_VO_BUSY);
  V().dev[dev].enabled = true;
  return call.Ret(0);
}

FY_S32 FY_MPI_VO_Disable(VO_DEV dev) {
  KIT_CALL("FY_MPI_VO_Disable", "%d", dev);
  auto lock = Lock();
  if (dev < 0 || dev >= VO_MAX_DEV_NUM) return call.Ret(FY_ERR_VO_INVALID_DEVID);
  if (!SysReady()) return call.Ret(FY_ERR_VO_NOTREADY);
  // Layers go off before their device: device 0 stays on while layer 0 or 2 is enabled, and also
  // while write-back runs.
  for (int l = 0; l < VO_MAX_LAYER_NUM; ++l)
    if (DevOf(l) == dev && V().layer[l].info.enabled) return call.Ret(FY_ERR_VO_NOT_PERM);
  if (dev == 0 && V().wbc.enabled) return call.Ret(FY_ERR_VO_NOT_PERM);
  V().dev[dev].enabled = false;
  return call.Ret(0);
}

// ---- layers ----
FY_S32 FY_MPI_VO_SetVideoLayerAttr(VO_LAYER l, const VO_VIDEO_LAYER_ATTR_S* a) {
  KIT_CALL("FY_MPI_VO_SetVideoLayerAttr", "%d disp %d,%d %ux%u img %ux%u rate %u fmt %u", l,
           a ? a->stDispRect.s32X : 0, a ? a->stDispRect.s32Y : 0, a ? a->stDispRect.u32Width : 0u,
           a ? a->stDispRect.u32Height : 0u, a ? a->stImageSize.u32Width : 0u, a ? a->stImageSize.u32Height : 0u,
           a ? a->u32DispFrmRt : 0u, a ? a->enPixFormat : 0u);
  auto lock = Lock();
  if (int e = CheckLayer(l)) return call.Ret(e);
  if (!a) return call.Ret(FY_ERR_VO_NULL_PTR);
  const VoDevInfo& d = V().dev[DevOf(l)];
  // The device must be on already, because the display rectangle is checked against its size.
  if (!d.enabled) return call.Ret(FY_ERR_VO_NOT_PERM);
  if (!Inside(a->stDispRect, 0, 0, d.width, d.height) || a->stImageSize.u32Width == 0 ||
      a->stImageSize.u32Height == 0 || a->stImageSize.u32Width > 4096 || a->stImageSize.u32Height > 4096 ||
      (a->enPixFormat != 22 && a->enPixFormat != 23) || a->u32DispFrmRt > 240)
    return call.Ret(FY_ERR_VO_ILLEGAL_PARAM);
  V().layer[l].info.attr = *a;
  V().layer[l].info.configured = true;
  return call.Ret(0);
}

FY_S32 FY_MPI_VO_GetVideoLayerAttr(VO_LAYER l, VO_VIDEO_LAYER_ATTR_S* a) {
  KIT_CALL("FY_MPI_VO_GetVideoLayerAttr", "%d", l);
  auto lock = Lock();
  if (int e = CheckLayer(l)) return call.Ret(e);
  if (!a) return call.Ret(FY_ERR_VO_NULL_PTR);
  if (!V().layer[l].info.configured) return call.Ret(FY_ERR_VO_NOT_CONFIG);
  *a = V().layer[l].info.attr;
  return call.Ret(0);
}

FY_S32 FY_MPI_VO_SetVideoLayerCompressAttr(VO_LAYER l, const VO_COMPRESS_ATTR_S* a) {
  KIT_CALL("FY_MPI_VO_SetVideoLayerCompressAttr", "%d %u", l, a ? a->bSupportCompress : 0u);
  auto lock = Lock();
  if (int e = CheckLayer(l)) return call.Ret(e);
  if (!a) return call.Ret(FY_ERR_VO_NULL_PTR);
  // Compression is offered on layer 0 alone, and can be changed only while that layer is off.
  if (l != 0) return call.Ret(FY_ERR_VO_NOT_SUPPORT);
  if (V().layer[l].info.enabled) return call.Ret(FY_ERR_VO_NOT_PERM);
  V().layer[l].info.compressed = a->bSupportCompress != 0;
  return call.Ret(0);
}

FY_S32 FY_MPI_VO_EnableVideoLayer(VO_LAYER l) {
  KIT_CALL("FY_MPI_VO_EnableVideoLayer", "%d", l);
  auto lock = Lock();
  if (int e = CheckLayer(l)) return call.Ret(e);
  if (!V().layer[l].info.configured) return call.Ret(FY_ERR_VO_NOT_CONFIG);
  // A layer stays configured when its device is switched off later, so the device has to be
  // checked again.
  if (!V().dev[DevOf(l)].enabled) return call.Ret(FY_ERR_VO_NOT_PERM);
  V().layer[l].info.enabled = true;
  return call.Ret(0);
}

FY_S32 FY_MPI_VO_DisableVideoLayer(VO_LAYER l) {
  KIT_CALL("FY_MPI_VO_DisableVideoLayer", "%d", l);
  auto lock = Lock();
  if (int e = CheckLayer(l)) return call.Ret(e);
  Layer& layer = V().layer[l];
  for (auto& c : layer.chn) c = Chn();  // the layer takes its channels with it
  // The layer's own attributes are kept, so it can be enabled again without setting them, but its
  // channels must be set up anew. An open batch is dropped with its waiting positions.
  layer.info.enabled = false;
  layer.info.batchOpen = false;
  return call.Ret(0);
}

FY_S32 FY_MPI_VO_SetAttrBegin(VO_LAYER l) {
  KIT_CALL("FY_MPI_VO_SetAttrBegin", "%d", l);
  auto lock = Lock();
  if (int e = CheckLayer(l)) return call.Ret(e);
  Layer& layer = V().layer[l];
  if (!layer.info.enabled) return call.Ret(FY_ERR_VO_NOT_PERM);
  if (layer.info.batchOpen) return call.Ret(FY_ERR_VO_BUSY);  // batches do not nest
  // From now until SetAttrEnd, SetChnAttr stores positions without applying them.
  layer.info.batchOpen = true;
  return call.Ret(0);
}

FY_S32 FY_MPI_VO_SetAttrEnd(VO_LAYER l) {
  KIT_CALL("FY_MPI_VO_SetAttrEnd", "%d", l);
  auto lock = Lock();
  if (int e = CheckLayer(l)) return call.Ret(e);
  Layer& layer = V().layer[l];
  if (!layer.info.batchOpen) return call.Ret(FY_ERR_VO_NOT_PERM);
  // The waiting positions are applied under a single hold of the lock, so ComposeDisplay sees all
  // of them or none.
  for (auto& c : layer.chn) {
    if (!c.pending) continue;
    c.info.attr = c.pendingAttr;
    c.info.configured = true;
    c.pending = false;
  }
  layer.info.batchOpen = false;
  return call.Ret(0);
}

// ---- channels ----
FY_S32 FY_MPI_VO_SetChnAttr(VO_LAYER l, VO_CHN c, const VO_CHN_ATTR_S* a) {
  KIT_CALL("FY_MPI_VO_SetChnAttr", "%d %d prio %u rect %d,%d %ux%u", l, c, a ? a->u32Priority : 0u,
           a ? a->stRect.s32X : 0, a ? a->stRect.s32Y : 0, a ? a->stRect.u32Width : 0u,
           a ? a->stRect.u32Height : 0u);
  auto lock = Lock();
  if (int e = CheckChn(l, c)) return call.Ret(e);
  if (!a) return call.Ret(FY_ERR_VO_NULL_PTR);
  Layer& layer = V().layer[l];
  if (!layer.info.enabled) return call.Ret(FY_ERR_VO_NOT_PERM);
  const VO_VIDEO_LAYER_ATTR_S& la = layer.info.attr;
  // The rectangle is checked in the coordinates DeviceRect uses. If layer 2 is displayed at
  // 100,100 with 400x300, a channel at 0,0 is refused and one at 100,100 fits; the other layers
  // count from the corner of their image.
  bool ok = l == 2 ? Inside(a->stRect, la.stDispRect.s32X, la.stDispRect.s32Y, int(la.stDispRect.u32Width),
                            int(la.stDispRect.u32Height))
                   : Inside(a->stRect, 0, 0, int(la.stImageSize.u32Width), int(la.stImageSize.u32Height));
  if (!ok) return call.Ret(FY_ERR_VO_ILLEGAL_PARAM);
  Chn& ch = layer.chn[c];
  if (layer.info.batchOpen) {
    // A second call in the same batch replaces the first. The range check has already run, so
    // SetAttrEnd applies the position without checking again.
    ch.pending = true;
    ch.pendingAttr = *a;
  } else {
    ch.info.attr = *a;
    ch.info.configured = true;
  }
  return call.Ret(0);
}

FY_S32 FY_MPI_VO_GetChnAttr(VO_LAYER l, VO_CHN c, VO_CHN_ATTR_S* a) {
  KIT_CALL("FY_MPI_VO_GetChnAttr", "%d %d", l, c);
  auto lock = Lock();
  if (int e = CheckChn(l, c)) return call.Ret(e);
  if (!a) return call.Ret(FY_ERR_VO_NULL_PTR);
  const Chn& ch = V().layer[l].chn[c];
  // A caller inside a batch reads back the position it has just set, even though it is not on the
  // screen yet.
  if (!ch.info.configured && !ch.pending) return call.Ret(FY_ERR_VO_NOT_CONFIG);
  *a = ch.pending ? ch.pendingAttr : ch.info.attr;
  return call.Ret(0);
}

FY_S32 FY_MPI_VO_SetChnFrameRate(VO_LAYER l, VO_CHN c, FY_S32 rate) {
  KIT_CALL("FY_MPI_VO_SetChnFrameRate", "%d %d %d", l, c, rate);
  auto lock = Lock();
  if (int e = CheckChn(l, c)) return call.Ret(e);
  Chn& ch = V().layer[l].chn[c];
  if (!ch.info.configured && !ch.pending) return call.Ret(FY_ERR_VO_NOT_CONFIG);
  if (rate <= 0 || rate > 240) return call.Ret(FY_ERR_VO_ILLEGAL_PARAM);
  ch.info.frameRate = rate;
  return call.Ret(0);
}

FY_S32 FY_MPI_VO_EnableChn(VO_LAYER l, VO_CHN c) {
  KIT_CALL("FY_MPI_VO_EnableChn", "%d %d", l, c);
  auto lock = Lock();
  if (int e = CheckChn(l, c)) return call.Ret(e);
  Layer& layer = V().layer[l];
  if (!layer.info.enabled) return call.Ret(FY_ERR_VO_NOT_PERM);
  Chn& ch = layer.chn[c];
  // A position waiting in a batch is enough, so a channel can be enabled before SetAttrEnd.
  if (!ch.info.configured && !ch.pending) return call.Ret(FY_ERR_VO_NOT_CONFIG);
  // Enabling again leaves a hidden or paused channel as it is; a first enable starts it shown and
  // running.
  if (!ch.info.enabled) {
    ch.info.enabled = true;
    ch.info.shown = true;
    ch.info.paused = false;
  }
  return call.Ret(0);
}

FY_S32 FY_MPI_VO_DisableChn(VO_LAYER l, VO_CHN c) {
  KIT_CALL("FY_MPI_VO_DisableChn", "%d %d", l, c);
  auto lock = Lock();
  if (int e = CheckChn(l, c)) return call.Ret(e);
  VoChnInfo& ch = V().layer[l].chn[c].info;
  ch.enabled = ch.shown = ch.paused = false;
  // The held picture is dropped, so enabling the channel later shows nothing until a new frame
  // arrives. Its position stays configured.
  ch.frame.reset();
  return call.Ret(0);
}

namespace {
// Show, hide, pause and resume differ just in which flag they set and to what, so the flag comes
// in as a member pointer. The call name is a parameter too, and a fault set for it is returned
// before any state is touched.
int ChnState(const char* name, int l, int c, bool VoChnInfo::*field, bool value) {
  Call call(name, "%d %d", l, c);
  if (call.Faulted()) return call.Ret(call.FaultCode());
  auto lock = Lock();
  if (int e = CheckChn(l, c)) return call.Ret(e);
  VoChnInfo& ch = V().layer[l].chn[c].info;
  // DisableChn clears these flags and a first EnableChn sets them, so they can be changed only in
  // between.
  if (!ch.enabled) return call.Ret(FY_ERR_VO_NOT_PERM);
  ch.*field = value;
  return call.Ret(0);
}
}  // namespace

FY_S32 FY_MPI_VO_ShowChn(VO_LAYER l, VO_CHN c) { return ChnState("FY_MPI_VO_ShowChn", l, c, &VoChnInfo::shown, true); }
FY_S32 FY_MPI_VO_HideChn(VO_LAYER l, VO_CHN c) { return ChnState("FY_MPI_VO_HideChn", l, c, &VoChnInfo::shown, false); }
FY_S32 FY_MPI_VO_PauseChn(VO_LAYER l, VO_CHN c) {
  return ChnState("FY_MPI_VO_PauseChn", l, c, &VoChnInfo::paused, true);
}
// The old picture stays up until the next frame arrives; frames that came during the pause were
// counted but not kept.
FY_S32 FY_MPI_VO_ResumeChn(VO_LAYER l, VO_CHN c) {
  return ChnState("FY_MPI_VO_ResumeChn", l, c, &VoChnInfo::paused, false);
}

// ---- write-back ----
FY_S32 FY_MPI_VO_SetWbcSource(VO_WBC w, const VO_WBC_SOURCE_S* s) {
  KIT_CALL("FY_MPI_VO_SetWbcSource", "%d %u %u", w, s ? s->enSourceType : 0u, s ? s->u32SourceId : 0u);
  auto lock = Lock();
  if (w != 0) return call.Ret(FY_ERR_VO_INVALID_DEVID);
  if (!SysReady()) return call.Ret(FY_ERR_VO_NOTREADY);
  if (!s) return call.Ret(FY_ERR_VO_NULL_PTR);
  // Device 0 is the one source, which matches ComposeDisplay: it takes the picture from there
  // without reading the stored source.
  if (s->enSourceType != 0 || s->u32SourceId != 0) return call.Ret(FY_ERR_VO_NOT_SUPPORT);
  if (V().wbc.enabled) return call.Ret(FY_ERR_VO_NOT_PERM);
  V().wbc.source = *s;
  V().wbc.sourceSet = true;
  return call.Ret(0);
}

FY_S32 FY_MPI_VO_SetWbcDepth(VO_WBC w, FY_U32 depth) {
  KIT_CALL("FY_MPI_VO_SetWbcDepth", "%d %u", w, depth);
  auto lock = Lock();
  if (w != 0) return call.Ret(FY_ERR_VO_INVALID_DEVID);
  if (!SysReady()) return call.Ret(FY_ERR_VO_NOTREADY);
  // The depth may change while write-back runs, unlike the source and the attributes.
  if (depth > 8) return call.Ret(FY_ERR_VO_ILLEGAL_PARAM);
  V().wbc.depth = depth;
  return call.Ret(0);
}

FY_S32 FY_MPI_VO_SetWbcAttr(VO_WBC w, const VO_WBC_ATTR_S* a) {
  KIT_CALL("FY_MPI_VO_SetWbcAttr", "%d %ux%u fmt %u rate %u", w, a ? a->stTargetSize.u32Width : 0u,
           a ? a->stTargetSize.u32Height : 0u, a ? a->enPixelFormat : 0u, a ? a->u32FrameRate : 0u);
  auto lock = Lock();
  if (w != 0) return call.Ret(FY_ERR_VO_INVALID_DEVID);
  if (!SysReady()) return call.Ret(FY_ERR_VO_NOTREADY);
  if (!a) return call.Ret(FY_ERR_VO_NULL_PTR);
  // Zero sides are refused, so ComposeDisplay has a real size to scale to; the largest target is
  // 1920x1080.
  if (a->stTargetSize.u32Width == 0 || a->stTargetSize.u32Height == 0 || a->stTargetSize.u32Width > 1920 ||
      a->stTargetSize.u32Height > 1080 || (a->enPixelFormat != 22 && a->enPixelFormat != 23) ||
      a->u32FrameRate == 0 || a->u32FrameRate > 60)
    return call.Ret(FY_ERR_VO_ILLEGAL_PARAM);
  if (V().wbc.enabled) return call.Ret(FY_ERR_VO_NOT_PERM);
  V().wbc.attr = *a;
  V().wbc.attrSet = true;
  return call.Ret(0);
}

FY_S32 FY_MPI_VO_EnableWbc(VO_WBC w) {
  KIT_CALL("FY_MPI_VO_EnableWbc", "%d", w);
  auto lock = Lock();
  if (w != 0) return call.Ret(FY_ERR_VO_INVALID_DEVID);
  if (!SysReady()) return call.Ret(FY_ERR_VO_NOTREADY);
  // Source and attributes may be set in either order, but both must be there, and device 0 must be
  // on.
  if (!V().wbc.sourceSet || !V().wbc.attrSet) return call.Ret(FY_ERR_VO_NOT_CONFIG);
  if (!V().dev[0].enabled) return call.Ret(FY_ERR_VO_NOT_PERM);
  V().wbc.enabled = true;
  return call.Ret(0);
}

FY_S32 FY_MPI_VO_DisableWbc(VO_WBC w) {
  KIT_CALL("FY_MPI_VO_DisableWbc", "%d", w);
  auto lock = Lock();
  if (w != 0) return call.Ret(FY_ERR_VO_INVALID_DEVID);
  if (!SysReady()) return call.Ret(FY_ERR_VO_NOTREADY);
  // Source and attributes are kept, so it can be enabled again directly. Channels that were fed by
  // it hold their last picture.
  V().wbc.enabled = false;
  return call.Ret(0);
}
