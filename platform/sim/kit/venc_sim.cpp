// Video and JPEG encoder channels of the simulated kit.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "common/log.h"
#include "platform/mpi/mpi_venc.h"
#include "platform/sim/codec/jpeg_encoder.h"
#include "platform/sim/codec/video_encoder.h"
#include "platform/sim/kit/encoders_sim.h"
#include "platform/sim/kit/frame.h"
#include "platform/sim/kit/kit.h"

namespace simkit {
namespace {

// One encoded picture on its way to the caller. OnPicture builds it through Store and queues it in
// waiting, GetStream moves it to taken and hands out pointers into packs, and ReleaseStream drops
// it. The packs must not be resized or moved once stored, because the caller reads them in place.
// Each entry of types belongs to the pack of the same index.
struct StoredFrame {
  uint32_t seq = 0;
  bool idr = false;
  uint64_t pts = 0;
  uint32_t payloadBytes = 0;
  uint32_t junk = 0;  // bytes before each pack's payload
  size_t bytes = 0;  // buffer space taken, junk included
  std::vector<std::vector<uint8_t>> packs;
  std::vector<int> types;
};
using FrameRef = std::shared_ptr<StoredFrame>;

// Declared ahead because the destructor of Chn parks its engine, while the slots live in
// VencState, which itself needs Chn.
void ParkEngine(int n, std::unique_ptr<sim::codec::VideoEncoder> engine);

// One encoder channel, shared between the table and any call still working on it. Two locks split
// its fields. Code holding encMutex may take the kit lock, as OpenEngineLocked does, so taking
// encMutex while holding the kit lock can deadlock.
struct Chn {
  // Under the kit lock.
  int number = -1;
  bool destroyed = false;  // by FY_MPI_VENC_DestroyChn, not by a reset
  VENC_CHN_ATTR_S attr{};
  bool receiving = false;
  bool idrRequest = false;
  // OnPicture notes the value before encoding and compares it afterwards, so a frame whose run
  // ended meanwhile is thrown away.
  int generation = 0;  // a new one at every start and stop of reception
  int setting = 0;     // a new one at every change of the attributes
  int fd = -1;  // readable while frames wait
  std::deque<FrameRef> waiting;
  // Frames handed out by GetStream and not yet released. This reference keeps the caller's pack
  // addresses valid.
  std::vector<FrameRef> taken;
  // Sum of bytes over waiting and taken, so a frame the caller holds still takes up buffer room
  // until ReleaseStream.
  size_t used = 0;
  // Runs on across stops and starts; a new channel begins at 0 again.
  uint32_t nextSeq = 0;
  VencStats stats;
  // Under encMutex only. Like a hardware channel the engine stays open from
  // creation on: a start of reception only restarts its stream with an IDR.
  std::mutex encMutex;
  std::unique_ptr<sim::codec::VideoEncoder> video;
  sim::codec::JpegEncoder jpeg;
  // No setting is ever negative, so -1 forces the first OpenEngineLocked to open the engine.
  int openedSetting = -1;
  int openedSlices = 1;
  int runGeneration = -1;  // the reception run the engine was last restarted for
  // Serves as the size estimate for the next JPEG picture; 0 until one has been encoded.
  size_t lastJpegBytes = 0;
  int jpegGeneration = -1;  // the reception run of the last JPEG picture taken
  uint64_t lastJpegPts = 0;

  // Runs when the last reference goes, which may be in OnPicture after DestroyChn has returned, so
  // nobody else can be using the engine and encMutex is not needed. After a reset destroyed is
  // false and the engine closes here instead of being parked.
  ~Chn() {
    if (fd >= 0) ::close(fd);
    if (destroyed && video && video->IsOpen()) ParkEngine(number, std::move(video));
  }
  bool IsJpeg() const { return attr.stVeAttr.enType == FY_PT_JPEG; }
  uint32_t Width() const { return IsJpeg() ? attr.stVeAttr.stAttrJpege.u32PicWidth : attr.stVeAttr.stAttrH264e.u32PicWidth; }
  uint32_t Height() const {
    return IsJpeg() ? attr.stVeAttr.stAttrJpege.u32PicHeight : attr.stVeAttr.stAttrH264e.u32PicHeight;
  }
  uint32_t BufSize() const { return IsJpeg() ? attr.stVeAttr.stAttrJpege.u32BufSize : attr.stVeAttr.stAttrH264e.u32BufSize; }
  // Adds one to the eventfd counter, and poll reports the descriptor readable while that counter
  // is above zero. Called only when waiting goes from empty to filled.
  void Signal() {
    uint64_t one = 1;
    if (fd >= 0) (void)!::write(fd, &one, sizeof one);
  }
  // A single read sets the eventfd counter back to zero, whatever it had reached. The descriptor
  // is non-blocking, so this cannot hang under the kit lock.
  void Unsignal() {
    uint64_t v;
    if (fd >= 0) (void)!::read(fd, &v, sizeof v);
  }
};

struct VencState {
  std::shared_ptr<Chn> chn[VENC_MAX_CHN_NUM];
  // Kept apart from the channels, so options can be set before a channel exists and outlive its
  // destruction; only a reset restores the defaults.
  VencOptions options[VENC_MAX_CHN_NUM];
  // The open engine of the last destroyed channel of each number, for the
  // next channel of that number. libx265 keeps some 100 kB of every 720p
  // engine that encoded and closed, and each stop of the live picture
  // destroys the channels that its start creates again. Taken inside the
  // kit lock or alone, never the other way round.
  std::mutex spareMutex;
  std::unique_ptr<sim::codec::VideoEncoder> spare[VENC_MAX_CHN_NUM];
};
// Built on first use, since g_boot registers callbacks during static initialisation, and never
// deleted, so threads still running at exit find it intact.
VencState& S() {
  static VencState* s = new VencState;
  return *s;
}

bool ValidChn(int c) { return c >= 0 && c < VENC_MAX_CHN_NUM; }

void ParkEngine(int n, std::unique_ptr<sim::codec::VideoEncoder> engine) {
  // A channel that never got its number still has -1 here; its engine just closes.
  if (!ValidChn(n)) return;
  std::lock_guard<std::mutex> lock(S().spareMutex);
  S().spare[n] = std::move(engine);  // one the slot held closes
}

// The engine parked for channel n, else a closed one.
std::unique_ptr<sim::codec::VideoEncoder> TakeEngine(int n) {
  std::lock_guard<std::mutex> lock(S().spareMutex);
  std::unique_ptr<sim::codec::VideoEncoder> e = std::move(S().spare[n]);
  // The result is never null, so OpenEngineLocked can use ch.video without a check.
  return e ? std::move(e) : std::make_unique<sim::codec::VideoEncoder>();
}

// Decides whether an open engine may go on unchanged. A field added to the configuration must be
// compared here too, or a change to it would leave the old engine running.
bool SameConfig(const sim::codec::VideoEncoderConfig& a, const sim::codec::VideoEncoderConfig& b) {
  return a.h265 == b.h265 && a.width == b.width && a.height == b.height && a.bitrateKbps == b.bitrateKbps &&
         a.gop == b.gop && a.srcFps == b.srcFps && a.dstFps == b.dstFps && a.slices == b.slices &&
         a.fillToRate == b.fillToRate;
}

// Encoder settings from the rate-control record.
bool RcConfig(const VENC_CHN_ATTR_S& a, sim::codec::VideoEncoderConfig* cfg) {
  const VENC_RC_ATTR_S& rc = a.stRcAttr;
  bool h265 = a.stVeAttr.enType == FY_PT_H265;
  uint32_t mode = rc.enRcMode;
  uint32_t base = h265 ? VENC_RC_MODE_H265CBR : VENC_RC_MODE_H264CBR;
  cfg->h265 = h265;
  // The size is read through the H.264 record for H.265 as well, which relies on both records
  // placing these fields alike.
  cfg->width = int(a.stVeAttr.stAttrH264e.u32PicWidth);
  cfg->height = int(a.stVeAttr.stAttrH264e.u32PicHeight);
  if (mode == base) {  // constant bit rate
    cfg->gop = int(rc.stAttrCbr.u32Gop);
    cfg->srcFps = int(rc.stAttrCbr.u32SrcFrmRate);
    cfg->dstFps = int(rc.stAttrCbr.fr32DstFrmRate);
    cfg->bitrateKbps = int(rc.stAttrCbr.u32BitRate);
    cfg->fillToRate = true;
  } else if (mode == base + 1 || mode == base + 2) {  // variable: the ceiling
    cfg->gop = int(rc.stAttrVbr.u32Gop);
    cfg->srcFps = int(rc.stAttrVbr.u32SrcFrmRate);
    cfg->dstFps = int(rc.stAttrVbr.fr32DstFrmRate);
    cfg->bitrateKbps = int(rc.stAttrVbr.u32MaxBitRate);
  } else if (mode == base + 4) {  // fixed quantiser: a rate of its size
    cfg->gop = int(rc.stAttrFixQp.u32Gop);
    cfg->srcFps = int(rc.stAttrFixQp.u32SrcFrmRate);
    cfg->dstFps = int(rc.stAttrFixQp.fr32DstFrmRate);
    // Three bits per pixel each second, whatever the frame rate: 1280x720 gives 921600 * 3 / 1000
    // = 2764 kbit/s.
    cfg->bitrateKbps = int(uint64_t(cfg->width) * cfg->height * 3 / 1000);
  } else {
    return false;
  }
  // Also catches unsigned values too large for int, which the casts above turn negative.
  return cfg->gop > 0 && cfg->srcFps > 0 && cfg->srcFps <= 60 && cfg->dstFps > 0 && cfg->dstFps <= cfg->srcFps &&
         cfg->bitrateKbps > 0;
}

// Returns 0 or the error for the caller to pass on. Since it accepts only what RcConfig accepts,
// OpenEngineLocked can later ignore the result of RcConfig.
int CheckAttr(const VENC_CHN_ATTR_S* a) {
  if (!a) return FY_ERR_VENC_NULL_PTR;
  uint32_t type = a->stVeAttr.enType;
  if (type != FY_PT_H264 && type != FY_PT_H265 && type != FY_PT_JPEG) return FY_ERR_VENC_NOT_SUPPORT;
  uint32_t w, h, mw, mh, buf;
  if (type == FY_PT_JPEG) {
    const VENC_ATTR_JPEG_S& j = a->stVeAttr.stAttrJpege;
    w = j.u32PicWidth, h = j.u32PicHeight, mw = j.u32MaxPicWidth, mh = j.u32MaxPicHeight, buf = j.u32BufSize;
  } else {
    const VENC_ATTR_H264_S& v = a->stVeAttr.stAttrH264e;
    w = v.u32PicWidth, h = v.u32PicHeight, mw = v.u32MaxPicWidth, mh = v.u32MaxPicHeight, buf = v.u32BufSize;
  }
  // Sides must be even, from 64 to 4096, and within the maximum the caller declared: 1920x1080
  // passes with a maximum of 1920x1080, 1921x1080 does not.
  if (w < 64 || h < 64 || w > 4096 || h > 4096 || (w & 1) || (h & 1) || w > mw || h > mh) return FY_ERR_VENC_ILLEGAL_PARAM;
  if (buf < 4096) return FY_ERR_VENC_ILLEGAL_PARAM;
  // JPEG channels have no rate control to check.
  if (type != FY_PT_JPEG) {
    sim::codec::VideoEncoderConfig cfg;
    if (!RcConfig(*a, &cfg)) return FY_ERR_VENC_ILLEGAL_PARAM;
  }
  return 0;
}

// Copies each unit into a pack of its own behind junk filler bytes. With junk 16 and units of 30
// and 1000 bytes, payloadBytes is 1030 and bytes is 1062. The two lists must be equally long.
FrameRef Store(const std::vector<std::vector<uint8_t>>& units, const std::vector<int>& types, uint32_t junk) {
  auto f = std::make_shared<StoredFrame>();
  f->junk = junk;
  for (size_t i = 0; i < units.size(); ++i) {
    std::vector<uint8_t> p(junk + units[i].size());
    // The value is zero only where k modulo 256 is 165, and its neighbours are 1 and 3, so two
    // zero bytes never follow each other and no 00 00 01 can arise.
    for (uint32_t k = 0; k < junk; ++k) p[k] = uint8_t(0xA5 ^ k);  // never a start code
    std::memcpy(p.data() + junk, units[i].data(), units[i].size());
    f->payloadBytes += uint32_t(units[i].size());
    f->bytes += p.size();
    f->packs.push_back(std::move(p));
    f->types.push_back(types[i]);
  }
  return f;
}

// Opens the channel's engine for its current attributes unless it is open
// for them already. Called under encMutex, without the kit lock.
bool OpenEngineLocked(Chn& ch, int slices) {
  VENC_CHN_ATTR_S attr;
  int setting;
  {
    // Attributes and setting are copied together, so the setting recorded below matches what the
    // engine was opened with even if SetChnAttr comes in between.
    auto lock = Lock();
    attr = ch.attr;
    setting = ch.setting;
  }
  const bool jpeg = attr.stVeAttr.enType == FY_PT_JPEG;
  // Slices mean nothing to JPEG; pinning them keeps a changed option from reopening the encoder.
  if (jpeg) slices = 1;
  if (ch.openedSetting == setting && ch.openedSlices == slices) return true;
  bool ok;
  if (jpeg) {
    ok = ch.jpeg.Open(int(attr.stVeAttr.stAttrJpege.u32PicWidth), int(attr.stVeAttr.stAttrJpege.u32PicHeight));
  } else {
    sim::codec::VideoEncoderConfig cfg;
    RcConfig(attr, &cfg);
    cfg.slices = slices;
    // An engine open for the same settings (parked, or attributes set again
    // unchanged) goes on: the next run restarts its stream.
    if (ch.video->IsOpen() && SameConfig(ch.video->Config(), cfg)) {
      ch.openedSetting = setting;
      ch.openedSlices = slices;
      return true;
    }
    ok = ch.video->Open(cfg) && ch.video->WarmUp();
  }
  // openedSetting stays as it was, so the next picture tries to open the engine again.
  if (!ok) return false;
  {
    auto lock = Lock();
    ++ch.stats.engineOpens;
  }
  ch.openedSetting = setting;
  ch.openedSlices = slices;
  // No run has this number, so the next picture restarts the stream on the new engine.
  ch.runGeneration = -1;
  return true;
}

// Opens a channel's engine outside the kit lock, as creating or setting up
// a hardware channel readies it.
void ReadyEngine(const std::shared_ptr<Chn>& ch, int n) {
  int slices;
  {
    auto lock = Lock();
    slices = S().options[n].slices;
  }
  std::lock_guard<std::mutex> enc(ch->encMutex);
  OpenEngineLocked(*ch, slices);
}

// Takes one picture in three steps: check and snapshot under the kit lock, encode under encMutex
// alone so other calls are not held up, then store under the kit lock after checking that the run
// is still the same.
void OnPicture(int n, const FramePtr& frame) {
  if (!ValidChn(n) || !frame) return;
  std::shared_ptr<Chn> ch;
  int gen;
  bool idr;
  VencOptions opts;
  size_t room;
  {
    auto lock = Lock();
    ch = S().chn[n];
    if (!ch || !ch->receiving) return;
    ++ch->stats.picturesIn;
    if (uint32_t(frame->width) != ch->Width() || uint32_t(frame->height) != ch->Height() || frame->pixelFormat != 23) {
      // Only the first mismatch is logged, so a wrongly bound source does not flood the log at
      // frame rate.
      if (ch->stats.wrongSize++ == 0)
        DVR_ERROR("[sim] venc chn %d: picture %dx%d fmt %d, channel is %ux%u", n, frame->width, frame->height,
                  frame->pixelFormat, ch->Width(), ch->Height());
      return;
    }
    gen = ch->generation;
    opts = S().options[n];
    if (ch->IsJpeg()) {
      // Time stamps count microseconds. With an interval of 500 ms and a picture taken at 1000000,
      // one at 1400000 is skipped and one at 1500000 is taken. A time stamp that jumps back is
      // taken too, which also keeps the unsigned subtraction from wrapping.
      const uint64_t interval = uint64_t(std::max(0, opts.jpegIntervalMs)) * 1000;
      if (ch->jpegGeneration == gen && frame->pts >= ch->lastJpegPts && frame->pts - ch->lastJpegPts < interval) {
        ++ch->stats.skipped;
        return;
      }
      ch->jpegGeneration = gen;
      ch->lastJpegPts = frame->pts;
    }
    // The request is consumed here, so several made between two pictures yield one IDR.
    idr = ch->idrRequest;
    ch->idrRequest = false;
    room = ch->BufSize() > ch->used ? ch->BufSize() - ch->used : 0;
  }
  sim::codec::Nv12View view{frame->width, frame->height, frame->Y(), frame->width, frame->UV(), frame->width};
  std::vector<std::vector<uint8_t>> units;
  std::vector<int> types;
  bool isIdr = false;
  {
    std::lock_guard<std::mutex> enc(ch->encMutex);
    // Slices set meanwhile take effect with a new run.
    if (!OpenEngineLocked(*ch, ch->runGeneration != gen ? opts.slices : ch->openedSlices)) return;
    if (ch->IsJpeg()) {
      // A full buffer takes no picture: skip the work.
      if (ch->lastJpegBytes + opts.junkBytes > room) {
        auto lock = Lock();
        if (S().chn[n] == ch) ++ch->stats.dropped;
        return;
      }
      std::vector<uint8_t> jpg;
      if (!ch->jpeg.Encode(view, &jpg)) return;
      ch->lastJpegBytes = jpg.size();
      units.push_back(std::move(jpg));
      types.push_back(JPEGE_PACK_PIC);
    } else {
      if (ch->runGeneration != gen) {
        ch->video->Restart();  // a new run: decimation from its first picture, an IDR first
        ch->runGeneration = gen;
      }
      if (idr) ch->video->RequestIdr();
      sim::codec::EncodedFrame ef;
      // Any result other than 1 leaves no frame to store.
      if (ch->video->Encode(view, &ef) != 1) return;
      units = std::move(ef.nals);
      types = std::move(ef.nalTypes);
      isIdr = ef.idr;
    }
  }
  FrameRef f = Store(units, types, opts.junkBytes);
  f->idr = isIdr;
  f->pts = frame->pts;
  auto lock = Lock();
  // The channel may have been destroyed, recreated, stopped or given new attributes during the
  // encode. Holding ch keeps its address from being reused, so comparing pointers is enough to
  // spot a new channel.
  if (S().chn[n] != ch || ch->generation != gen) return;
  // With a buffer of 100000 bytes and 90000 used, a frame of 12000 is dropped whole.
  if (ch->used + f->bytes > ch->BufSize()) {
    ++ch->stats.dropped;
    if (!ch->IsJpeg()) ch->idrRequest = true;  // the stream lost a reference
    return;
  }
  // Numbered only once stored, so dropped pictures leave no gap in the sequence.
  f->seq = ch->nextSeq++;
  ch->used += f->bytes;
  ++ch->stats.encoded;
  ch->stats.bytes += f->payloadBytes;
  if (f->idr) ++ch->stats.idrs;
  if (ch->waiting.empty()) ch->Signal();
  ch->waiting.push_back(std::move(f));
}

// Its constructor hooks the channels into the kit: a reset handler, and a sink for each of the two
// module ids that can deliver pictures.
struct Boot {
  Boot() {
    OnReset([] {
      // These channels are not marked destroyed, so their engines are not parked.
      for (auto& c : S().chn) c.reset();
      for (auto& o : S().options) o = VencOptions();
      std::lock_guard<std::mutex> lock(S().spareMutex);
      for (auto& e : S().spare) e.reset();
    });
    RegisterSink(FY_ID_VENC, -1, -1, [](const MPP_CHN_S& dst, const FramePtr& f) { OnPicture(dst.s32ChnId, f); });
    RegisterSink(FY_ID_JPEGE, -1, -1, [](const MPP_CHN_S& dst, const FramePtr& f) {
      // JPEG channel 0 of this module is encoder channel VENC_JPEG_CHN_BASE. The range is checked
      // before adding, so no number can spill past the table.
      if (dst.s32ChnId >= 0 && dst.s32ChnId < VENC_MAX_CHN_NUM - VENC_JPEG_CHN_BASE)
        OnPicture(VENC_JPEG_CHN_BASE + dst.s32ChnId, f);
    });
  }
};
const Boot g_boot;

// Needs the kit lock, as does Lookup; the returned reference stays usable after the lock is
// released.
std::shared_ptr<Chn> Find(int c) { return ValidChn(c) ? S().chn[c] : nullptr; }

// The channel of a call, or the error the kit gives: a channel number out of
// range first, then a missing argument, then no such channel.
FY_S32 Lookup(int c, bool argsGiven, std::shared_ptr<Chn>* ch) {
  if (!ValidChn(c)) return FY_ERR_VENC_INVALID_CHNID;
  if (!argsGiven) return FY_ERR_VENC_NULL_PTR;
  *ch = S().chn[c];
  return *ch ? 0 : FY_ERR_VENC_UNEXIST;
}

}  // namespace

// Filler bytes and the JPEG interval apply from the next picture, slices from the next run or
// engine opening. A number out of range is ignored.
void VencSetOptions(int chn, const VencOptions& options) {
  auto lock = Lock();
  if (ValidChn(chn)) S().options[chn] = options;
}

// Adds the live state to a copy of the counters. Without a channel it returns defaults, and the
// counters start afresh with each new channel.
VencStats VencStatsOf(int chn) {
  auto lock = Lock();
  auto ch = Find(chn);
  if (!ch) return VencStats();
  VencStats s = ch->stats;
  s.created = true;
  s.receiving = ch->receiving;
  s.payload = ch->attr.stVeAttr.enType;
  s.bufSize = ch->BufSize();
  s.bufUsed = uint32_t(ch->used);
  s.waiting = uint32_t(ch->waiting.size());
  s.taken = uint32_t(ch->taken.size());
  return s;
}

}  // namespace simkit

using namespace simkit;

namespace {
// Lists the record as 32-bit words for the call log, 30 numbers for its 120 bytes. It runs before
// any check of the arguments, hence the null case.
std::string AttrArgs(const VENC_CHN_ATTR_S* a) {
  if (!a) return "null";
  const FY_U32* w = reinterpret_cast<const FY_U32*>(a);
  std::string s = "{";
  for (size_t i = 0; i < sizeof(VENC_CHN_ATTR_S) / 4; ++i) {
    if (i) s += ",";
    s += std::to_string(w[i]);
  }
  return s + "}";
}
}  // namespace

static_assert(sizeof(VENC_CHN_ATTR_S) == 120, "channel attributes are 120 bytes");
static_assert(sizeof(VENC_ATTR_CBR_S) == 48 && sizeof(VENC_ATTR_VBR_S) == 64 && sizeof(VENC_ATTR_AVBR_S) == 72 &&
                  sizeof(VENC_ATTR_FIXQP_S) == 24,
              "rate-control records");

FY_S32 FY_MPI_VENC_CreateChn(VENC_CHN c, const VENC_CHN_ATTR_S* pstAttr) {
  KIT_CALL("FY_MPI_VENC_CreateChn", "%d, %s", c, AttrArgs(pstAttr).c_str());
  std::shared_ptr<Chn> ch;
  {
    auto lock = Lock();
    if (!ValidChn(c)) return call.Ret(FY_ERR_VENC_INVALID_CHNID);
    if (!SysReady()) return call.Ret(FY_ERR_VENC_NOTREADY);
    if (S().chn[c]) return call.Ret(FY_ERR_VENC_EXIST);
    if (int rc = CheckAttr(pstAttr)) return call.Ret(rc);
    bool jpeg = pstAttr->stVeAttr.enType == FY_PT_JPEG;
    // Numbers from VENC_JPEG_CHN_BASE up take only JPEG, those below only video.
    if (jpeg != (c >= VENC_JPEG_CHN_BASE)) return call.Ret(FY_ERR_VENC_ILLEGAL_PARAM);
    ch = std::make_shared<Chn>();
    ch->number = c;
    ch->video = TakeEngine(c);
    ch->attr = *pstAttr;
    ch->fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (ch->fd < 0) return call.Ret(FY_ERR_VENC_NOMEM);
    // Entered in the table before the engine is open; a picture arriving early waits on encMutex
    // or opens the engine itself.
    S().chn[c] = ch;
  }
  ReadyEngine(ch, c);
  return call.Ret(0);
}

// Frames the caller has not released go with the channel, so pack addresses from GetStream must
// not be used after this call.
FY_S32 FY_MPI_VENC_DestroyChn(VENC_CHN c) {
  KIT_CALL("FY_MPI_VENC_DestroyChn", "%d", c);
  auto lock = Lock();
  if (!ValidChn(c)) return call.Ret(FY_ERR_VENC_INVALID_CHNID);
  if (!S().chn[c]) return call.Ret(FY_ERR_VENC_UNEXIST);
  ++S().chn[c]->generation;
  S().chn[c]->destroyed = true;
  S().chn[c].reset();  // an encode in flight finds the channel gone
  return call.Ret(0);
}

FY_S32 FY_MPI_VENC_GetChnAttr(VENC_CHN c, VENC_CHN_ATTR_S* pstAttr) {
  KIT_CALL("FY_MPI_VENC_GetChnAttr", "%d", c);
  auto lock = Lock();
  std::shared_ptr<Chn> ch;
  if (FY_S32 e = Lookup(c, pstAttr != nullptr, &ch)) return call.Ret(e);
  *pstAttr = ch->attr;
  return call.Ret(0);
}

FY_S32 FY_MPI_VENC_SetChnAttr(VENC_CHN c, const VENC_CHN_ATTR_S* pstAttr) {
  KIT_CALL("FY_MPI_VENC_SetChnAttr", "%d, %s", c, AttrArgs(pstAttr).c_str());
  std::shared_ptr<Chn> ch;
  {
    auto lock = Lock();
    // Passes true so that a null record is reported by CheckAttr, after a missing channel.
    if (FY_S32 e = Lookup(c, true, &ch)) return call.Ret(e);
    if (int rc = CheckAttr(pstAttr)) return call.Ret(rc);
    // Codec, size and buffer are fixed at creation; the rate control may change.
    if (std::memcmp(&pstAttr->stVeAttr, &ch->attr.stVeAttr, sizeof(VENC_ATTR_S)) != 0)
      return call.Ret(FY_ERR_VENC_NOT_PERM);
    ch->attr = *pstAttr;
    ++ch->setting;     // the engine restarts with the new rate
    ++ch->generation;  // and nothing encoded at the old one is kept
  }
  ReadyEngine(ch, c);
  return call.Ret(0);
}

FY_S32 FY_MPI_VENC_StartRecvPic(VENC_CHN c) {
  KIT_CALL("FY_MPI_VENC_StartRecvPic", "%d", c);
  auto lock = Lock();
  std::shared_ptr<Chn> ch;
  if (FY_S32 e = Lookup(c, true, &ch)) return call.Ret(e);
  if (!ch->receiving) {
    ch->receiving = true;
    ++ch->generation;  // a new run of the stream: its first frame is an IDR
  }
  return call.Ret(0);
}

// Frames already waiting stay and can still be fetched; only an encode in flight is discarded,
// through the new generation.
FY_S32 FY_MPI_VENC_StopRecvPic(VENC_CHN c) {
  KIT_CALL("FY_MPI_VENC_StopRecvPic", "%d", c);
  auto lock = Lock();
  std::shared_ptr<Chn> ch;
  if (FY_S32 e = Lookup(c, true, &ch)) return call.Ret(e);
  if (ch->receiving) {
    ch->receiving = false;
    ++ch->generation;
  }
  return call.Ret(0);
}

// Counts waiting frames only, not those taken, and the bytes include filler. u32CurPacks is the
// pack room the next GetStream needs.
FY_S32 FY_MPI_VENC_Query(VENC_CHN c, VENC_CHN_STAT_S* pstStat) {
  KIT_CALL("FY_MPI_VENC_Query", "%d", c);
  auto lock = Lock();
  std::shared_ptr<Chn> ch;
  if (FY_S32 e = Lookup(c, pstStat != nullptr, &ch)) return call.Ret(e);
  std::memset(pstStat, 0, sizeof *pstStat);
  size_t bytes = 0;
  for (const auto& f : ch->waiting) bytes += f->bytes;
  pstStat->u32LeftStreamBytes = uint32_t(bytes);
  pstStat->u32LeftStreamFrames = uint32_t(ch->waiting.size());
  pstStat->u32CurPacks = ch->waiting.empty() ? 0 : uint32_t(ch->waiting.front()->packs.size());
  return call.Ret(0);
}

// A milliSec of 0 returns at once, a negative one waits without limit, and a positive one is the
// longest wait.
FY_S32 FY_MPI_VENC_GetStream(VENC_CHN c, VENC_STREAM_S* pstStream, FY_S32 milliSec) {
  KIT_CALL("FY_MPI_VENC_GetStream", "%d, %u, %d", c, pstStream ? pstStream->u32PackCount : 0u, milliSec);
  if (!ValidChn(c)) return call.Ret(FY_ERR_VENC_INVALID_CHNID);
  if (!pstStream || !pstStream->pstPack) return call.Ret(FY_ERR_VENC_NULL_PTR);
  if (milliSec != 0) {
    int fd = -1;
    {
      auto lock = Lock();
      auto ch = Find(c);
      if (!ch) return call.Ret(FY_ERR_VENC_UNEXIST);
      // Polls a duplicate because DestroyChn may close the channel's own descriptor meanwhile and
      // its number could be reused. The wait runs without the kit lock, which OnPicture needs to
      // deliver a frame.
      if (ch->waiting.empty()) fd = ::dup(ch->fd);
    }
    if (fd >= 0) {
      struct pollfd p = {fd, POLLIN, 0};
      (void)::poll(&p, 1, milliSec < 0 ? -1 : milliSec);
      ::close(fd);
    }
  }
  auto lock = Lock();
  // Looked up afresh: during the wait the channel may have gone, or another caller may have taken
  // the frame.
  auto ch = Find(c);
  if (!ch) return call.Ret(FY_ERR_VENC_UNEXIST);
  if (ch->waiting.empty()) return call.Ret(FY_ERR_VENC_BUF_EMPTY);
  FrameRef f = ch->waiting.front();
  // The frame stays when the caller's pack room is too small.
  if (f->packs.size() > pstStream->u32PackCount) return call.Ret(FY_ERR_VENC_ILLEGAL_PARAM);
  bool jpeg = ch->IsJpeg();
  bool h265 = ch->attr.stVeAttr.enType == FY_PT_H265;
  for (size_t i = 0; i < f->packs.size(); ++i) {
    VENC_PACK_S& p = pstStream->pstPack[i];
    std::memset(&p, 0, sizeof p);
    p.pu8Addr = f->packs[i].data();
    // The length includes the filler, so the payload starts at u32Offset and is u32Len minus
    // u32Offset bytes long.
    p.u32Len = uint32_t(f->packs[i].size());
    p.u32Offset = f->junk;
    p.u64PTS = f->pts;
    p.bFrameEnd = i + 1 == f->packs.size() ? FY_TRUE : FY_FALSE;
    if (jpeg) p.DataType.enJPEGEType = JPEGE_PACK_TYPE_E(f->types[i]);
    else if (h265) p.DataType.enH265EType = H265E_NALU_TYPE_E(f->types[i]);
    else p.DataType.enH264EType = H264E_NALU_TYPE_E(f->types[i]);
  }
  // The field is room on entry and count on return, so callers must set it again before each call.
  // With room for 8 and a frame of 3 packs it becomes 3, and a following frame of 4 would be
  // refused.
  pstStream->u32PackCount = uint32_t(f->packs.size());
  pstStream->u32Seq = f->seq;
  if (jpeg) {
    std::memset(&pstStream->stJpegInfo, 0, sizeof pstStream->stJpegInfo);
    pstStream->stJpegInfo.u32PicBytesNum = f->payloadBytes;
    pstStream->stJpegInfo.u32Qfactor = 90;
  } else if (h265) {
    std::memset(&pstStream->stH265Info, 0, sizeof pstStream->stH265Info);
    pstStream->stH265Info.u32PicBytesNum = f->payloadBytes;
    pstStream->stH265Info.enRefType = f->idr ? BASE_IDRSLICE : BASE_PSLICE_REFTOIDR;
  } else {
    std::memset(&pstStream->stH264Info, 0, sizeof pstStream->stH264Info);
    pstStream->stH264Info.u32PicBytesNum = f->payloadBytes;
    pstStream->stH264Info.enRefType = f->idr ? BASE_IDRSLICE : BASE_PSLICE_REFTOIDR;
  }
  ch->waiting.pop_front();
  ch->taken.push_back(f);
  // The descriptor stays readable until the last waiting frame is fetched, so a caller may take
  // one frame per wakeup.
  if (ch->waiting.empty()) ch->Unsignal();
  return call.Ret(0);
}

// Gives the frame's room back to the buffer and frees its packs. Frames may be released in any
// order.
FY_S32 FY_MPI_VENC_ReleaseStream(VENC_CHN c, VENC_STREAM_S* pstStream) {
  KIT_CALL("FY_MPI_VENC_ReleaseStream", "%d, %u", c, pstStream ? pstStream->u32Seq : 0u);
  auto lock = Lock();
  std::shared_ptr<Chn> ch;
  if (FY_S32 e = Lookup(c, pstStream && pstStream->pstPack, &ch)) return call.Ret(e);
  for (auto it = ch->taken.begin(); it != ch->taken.end(); ++it) {
    const FrameRef& f = *it;
    // The address is compared as well because each new channel numbers from 0, so a stream left
    // over from an earlier channel could match by number alone.
    if (f->seq != pstStream->u32Seq || f->packs.empty() || pstStream->pstPack[0].pu8Addr != f->packs[0].data())
      continue;
    ch->used -= f->bytes;
    ch->taken.erase(it);
    return call.Ret(0);
  }
  return call.Ret(FY_ERR_VENC_ILLEGAL_PARAM);
}

// The descriptor stays the channel's own: callers may poll it but must not close or read it, and
// it ends with the channel.
FY_S32 FY_MPI_VENC_GetFd(VENC_CHN c) {
  KIT_CALL("FY_MPI_VENC_GetFd", "%d", c);
  auto lock = Lock();
  std::shared_ptr<Chn> ch;
  if (FY_S32 e = Lookup(c, true, &ch)) return call.Ret(e);
  return call.Ret(ch->fd);
}

// Takes effect at the next picture OnPicture accepts; bInstant is only logged.
FY_S32 FY_MPI_VENC_RequestIDR(VENC_CHN c, FY_BOOL bInstant) {
  KIT_CALL("FY_MPI_VENC_RequestIDR", "%d, %d", c, int(bInstant));
  auto lock = Lock();
  std::shared_ptr<Chn> ch;
  if (FY_S32 e = Lookup(c, true, &ch)) return call.Ret(e);
  if (ch->IsJpeg()) return call.Ret(FY_ERR_VENC_NOT_SUPPORT);
  ch->idrRequest = true;
  return call.Ret(0);
}
