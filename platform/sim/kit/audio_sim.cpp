// Audio input, audio encoder and audio output units of the simulated kit.
#include "platform/sim/kit/audio_sim.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

#include "common/log.h"
#include "platform/clock.h"
#include "platform/mpi/mpi_aenc.h"
#include "platform/mpi/mpi_ai.h"
#include "platform/mpi/mpi_ao.h"
#include "platform/mpi/mpi_vo.h"
#include "platform/paths.h"
#include "platform/sim/codec/audio.h"
#include "platform/sim/commands_sim.h"
#include "platform/sim/kit/kit.h"
#include "platform/sim/kit/playback_sim.h"

namespace simkit {
namespace {

constexpr int64_t kSec = 1000000000;
constexpr uint64_t kAoQueueMs = 500;  // an output holds half a second
// Used in two ways: as the longest single nap of the ticker thread, and as the delay after which
// AencTick looks again at an encoder whose input is not live yet.
constexpr int64_t kIdleTickNs = 20000000;

// One created encoder channel. Nothing is produced in the background by the channel itself:
// AencPull compares the clock with startNs and generated, makes the blocks that have fallen due
// and puts the resulting frames into waiting.
struct AencChn {
  AENC_CHN_ATTR_S attr{};
  sim::codec::AacEncoder aac;
  std::unique_ptr<sim::codec::ToneGenerator> tone;
  bool flowing = false;
  MPP_CHN_S from{};
  int64_t startNs = 0;      // when the input began to flow
  uint64_t generated = 0;   // samples taken since then
  uint64_t firstSample = 0; // sample number of the oldest waiting frame's start
  std::deque<std::vector<uint8_t>> waiting;
  std::vector<uint8_t> held;  // the frame got last (valid until the next get)
  uint32_t seq = 0;
  uint64_t outSamples = 0;    // samples in frames put out so far
  AencStats stats;
  bool taken = false;  // a frame was got since the input last overran
  int64_t createdNs = 0;
  int fd = -1;           // readable while frames wait; made when first asked for
  bool signalled = false;
  // The descriptor belongs to the channel, so destroying the channel or resetting the kit also
  // ends the number handed out by FY_MPI_AENC_GetFd.
  ~AencChn() {
    if (fd >= 0) ::close(fd);
  }
  // Keeps the descriptor readable exactly while frames wait.
  void Mark() {
    // Nothing to do without a descriptor or when its state already matches the queue. So at most
    // one count is added per change from empty to filled, and one read takes it back to zero.
    if (fd < 0 || signalled == !waiting.empty()) return;
    uint64_t v = 1;
    if (waiting.empty()) {
      // On a failed read or write signalled stays as it was, so the next Mark tries the same
      // change again.
      if (::read(fd, &v, sizeof v) < 0) return;
    } else if (::write(fd, &v, sizeof v) < 0) {
      return;
    }
    signalled = !waiting.empty();
  }
};

// All state of the audio units, guarded by the kit lock. The exported functions take Lock()
// themselves; AoDrain, AoQueue and AencPull expect their caller to hold it.
struct AudioState {
  AudioDevInfo ai[AIO_MAX_DEV_NUM];
  AudioDevInfo ao[AIO_MAX_DEV_NUM];
  // The time up to which playback of each output channel has been accounted for. AoDrain moves it
  // on.
  int64_t aoLastNs[AIO_MAX_DEV_NUM][AIO_MAX_CHN_NUM] = {};
  uint64_t aoCarry[AIO_MAX_DEV_NUM][AIO_MAX_CHN_NUM] = {};  // resampling remainder
  std::unique_ptr<AencChn> aenc[AENC_MAX_CHN_NUM];
  std::vector<std::string> codecWrites;
  int hdmiAudio = -1;
  int64_t aiLiveNs[AIO_MAX_DEV_NUM][AIO_MAX_CHN_NUM] = {};  // when channel and device were both enabled
};
// Made at first use and never deleted, so it can be used during static initialisation and still
// exists for a thread that runs while the process exits.
AudioState& A() {
  static AudioState* a = new AudioState;
  return *a;
}

void JoinTicker();

// Registers the reset hooks from a static object's constructor. JoinTicker waits for a thread that
// itself takes the kit lock in AencTick, so it must not run while the resetting thread holds that
// lock.
struct Boot {
  Boot() {
    // After a reset no thread may read the time source: a test replaces it next.
    AfterReset(JoinTicker);
    OnReset([] {
      AudioState& a = A();
      for (auto& d : a.ai) d = AudioDevInfo();
      for (auto& d : a.ao) d = AudioDevInfo();
      std::memset(a.aoLastNs, 0, sizeof a.aoLastNs);
      std::memset(a.aoCarry, 0, sizeof a.aoCarry);
      std::memset(a.aiLiveNs, 0, sizeof a.aiLiveNs);
      // Destroying the encoders also closes their descriptors. AencTick then finds none and
      // returns -1, which is one of the two ways the ticker ends.
      for (auto& c : a.aenc) c.reset();
      a.codecWrites.clear();
      a.hdmiAudio = -1;
    });
  }
};
int PlayDecoded(const MPP_CHN_S& ao, const int16_t* pcm, size_t perChannel, int rate, int channels, bool block);
struct HookDecoders {
  HookDecoders() { AdecSetOutput(PlayDecoded); }  // decoded sound reaches the outputs bound to a decoder
};
const HookDecoders g_hookDecoders;
const Boot g_boot;

bool ValidDev(int d) { return d >= 0 && d < AIO_MAX_DEV_NUM; }
bool ValidChn(int c) { return c >= 0 && c < AIO_MAX_CHN_NUM; }

// Text of the attributes for the call log. It is built before the arguments are checked, so it has
// to accept null. Nine numbers of up to ten digits with commas, braces and the terminator need 101
// bytes, which fits the buffer.
std::string AttrArgs(const AIO_ATTR_S* a) {
  if (!a) return "null";
  char buf[160];
  std::snprintf(buf, sizeof buf, "{%u,%u,%u,%u,%u,%u,%u,%u,%u}", a->u32SampleRate, a->u32ChnCnt, a->u32BitWidth,
                a->au32Intf[0], a->au32Intf[1], a->au32Intf[2], a->au32Intf[3], a->au32Intf[4], a->u32FrameBytes);
  return buf;
}
std::string ParamArgs(const AIO_CHN_PARAM_S* p) {
  if (!p) return "null";
  char buf[64];
  std::snprintf(buf, sizeof buf, "{%u,%u,%u}", p->u32Mode, p->u32FrameBytes, p->u32Reserved);
  return buf;
}

// Returns 0 or an error code of the output or input unit, as the flag says. Since a device must be
// configured before it can be enabled, an enabled device has one of the listed rates, and AoDrain
// can divide by it.
int CheckAttr(const AIO_ATTR_S* a, bool output) {
  if (!a) return output ? FY_ERR_AO_NULL_PTR : FY_ERR_AI_NULL_PTR;
  static const uint32_t rates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
  bool rateOk = false;
  for (uint32_t r : rates) rateOk = rateOk || r == a->u32SampleRate;
  bool ok = rateOk && a->u32ChnCnt >= 1 && a->u32ChnCnt <= AIO_MAX_CHN_NUM &&
            (a->u32BitWidth == 8 || a->u32BitWidth == 16 || a->u32BitWidth == 24 || a->u32BitWidth == 32) &&
            a->u32FrameBytes > 0;
  if (ok) return 0;
  return output ? FY_ERR_AO_ILLEGAL_PARAM : FY_ERR_AI_ILLEGAL_PARAM;
}

// ---- outputs: drain in real time ----
void AoDrain(int dev, int chn) {
  // Playback has no thread: whoever looks at or changes a queue calls this first, and it moves the
  // samples due since the last call from queued to played.
  AudioState& a = A();
  AudioDevInfo& d = a.ao[dev];
  int64_t now = plat::MonotonicNs();
  int64_t& last = a.aoLastNs[dev][chn];
  // While there is nothing to play the account moves along with the clock, so idle time is not
  // later taken for playing time.
  if (d.queued[chn] == 0 || !d.enabled || !d.chnEnabled[chn]) {
    last = now;
    return;
  }
  uint64_t due = uint64_t((now - last) * int64_t(d.attr.u32SampleRate) / kSec);
  // Less than one sample has passed. The account time must stay where it is, or frequent callers
  // would throw away the fraction each time and the queue would never drain.
  if (due == 0) return;
  uint64_t played = due < d.queued[chn] ? due : d.queued[chn];
  d.queued[chn] -= played;
  d.played[chn] += played;
  // Advances only by the time of the samples played, so the fraction carries over. At 48000 Hz,
  // 1010000 ns give 48 samples, the account moves on by 1000000 ns and 10000 ns remain for the
  // next call. An emptied queue starts afresh from now.
  last = d.queued[chn] ? last + int64_t(played) * kSec / d.attr.u32SampleRate : now;
}

// One attempt to queue a frame, without waiting. Only its length counts; the sample values are not
// looked at. The result is 0, or FY_ERR_AO_BUF_FULL, which AoPlay may retry, or an error that ends
// the call.
int AoQueue(int dev, int chn, size_t perChannel, uint32_t rate) {
  AudioState& a = A();
  AudioDevInfo& d = a.ao[dev];
  if (!d.enabled || !d.chnEnabled[chn]) return FY_ERR_AO_NOT_PERM;
  // Makes room for what has been played by now; otherwise the check for a full queue below would
  // judge an outdated count.
  AoDrain(dev, chn);
  uint32_t devRate = d.attr.u32SampleRate;
  uint64_t n;
  if (rate == devRate) {
    n = perChannel;
  } else if (d.resampleFrom[chn] == rate && rate > 0) {
    // Converts the length to device samples and keeps the remainder, so rounding does not add up
    // over many frames. 1024 samples from 44100 to 48000 Hz give 1114 with remainder 24600; the
    // next 1024 give 1115 with remainder 5100.
    uint64_t scaled = uint64_t(perChannel) * devRate + a.aoCarry[dev][chn];
    n = scaled / rate;
    a.aoCarry[dev][chn] = scaled % rate;
  } else {
    return FY_ERR_AO_ILLEGAL_PARAM;  // no resampler for this rate
  }
  // A frame is taken whole or not at all. At 48000 Hz the limit is 24000 samples, so with 23500
  // queued a frame of 1024 is refused.
  if (d.queued[chn] + n > uint64_t(devRate) * kAoQueueMs / 1000) return FY_ERR_AO_BUF_FULL;
  if (d.queued[chn] == 0) a.aoLastNs[dev][chn] = plat::MonotonicNs();
  d.queued[chn] += n;
  ++d.frames[chn];
  return 0;
}

// ---- encoder: pull from the bound input ----
void AencPull(int c, AencChn& e) {
  // Brings one encoder up to the present: finds the bound input, works out from the clock how many
  // blocks have fallen due, generates the tone for them, encodes it and queues the frames.
  // GetStream, GetFd, AencStatsOf and AencTick all rely on it, so frames come out the same whoever
  // asks.
  MPP_CHN_S src{};
  bool bound = SourceOf(MPP_CHN_S{FY_ID_AENC, 0, c}, &src) && src.enModId == FY_ID_AI && ValidDev(src.s32DevId) &&
               ValidChn(src.s32ChnId);
  const AudioDevInfo* in = bound ? &A().ai[src.s32DevId] : nullptr;
  // A device running at another rate than the encoder counts as not live: there is no resampling
  // on the input side, and the encoder simply gets nothing.
  bool live = in && in->enabled && in->chnEnabled[src.s32ChnId] && in->attr.u32SampleRate == e.attr.u32SampleRate;
  int64_t now = plat::MonotonicNs();
  if (!live) {
    // Frames already waiting stay available. Once the input is live again, the sample count and
    // the tone start anew.
    e.flowing = false;
    return;
  }
  // The input has just become live or the encoder was bound to another channel: a new run with its
  // own start time, sample count and tone.
  if (!e.flowing || !SameChn(e.from, src)) {
    e.flowing = true;
    e.from = src;
    // The run starts when both sides existed, not at this first call. With the input live at 1.0
    // s, the encoder created at 1.2 s and the first call at 1.5 s, 0.3 s of sound is due at once.
    int64_t since = A().aiLiveNs[src.s32DevId][src.s32ChnId];
    e.startNs = since > e.createdNs ? since : e.createdNs;
    // Keeps now - startNs from going negative, which the unsigned conversion below would turn into
    // a huge sample count.
    if (e.startNs > now) e.startNs = now;
    e.generated = 0;
    e.tone = std::make_unique<sim::codec::ToneGenerator>(sim::codec::CameraToneHz(src.s32ChnId),
                                                        int(e.attr.u32SampleRate));
  }
  uint32_t rate = e.attr.u32SampleRate;
  uint32_t block = e.attr.u32PtNumPerFrm ? e.attr.u32PtNumPerFrm : rate / 25;
  // Only complete blocks are taken. At 48000 Hz with blocks of 1024, 4800 samples have passed
  // after 100 ms, which makes 4 blocks; after 110 ms it is 5280, so exactly one more is due.
  uint64_t total = uint64_t(now - e.startNs) * rate / kSec;
  uint64_t blocks = total / block - e.generated / block;
  // The buffer size counts blocks while the queue holds AAC frames of 1024 samples, hence the
  // conversion. Size 8 with blocks of 1024 allows 9 waiting frames and at most 10 blocks made in
  // one call; size 2 with blocks of 2048 allows 5 frames and 3 blocks.
  size_t cap = size_t(e.attr.u32BufSize ? e.attr.u32BufSize : 8) * block / 1024 + 1;
  // Nobody asked for a long time: the input overran, keep only the newest.
  uint64_t keep = cap * 1024 / block + 1;
  const uint64_t droppedBefore = e.stats.dropped;
  if (blocks > keep) {
    // Skipped blocks are neither generated nor encoded, which bounds the work after a long pause.
    // After 10 s at 48000 Hz with size 8 and blocks of 1024, 468 blocks are due: 458 are counted
    // as dropped and 10 are made.
    uint64_t skip = blocks - keep;
    e.generated += skip * block;
    e.outSamples += skip * block;
    e.stats.dropped += skip * block / 1024;
    blocks = keep;
  }
  std::vector<int16_t> pcm(block);
  for (uint64_t b = 0; b < blocks; ++b) {
    e.tone->Fill(pcm.data(), pcm.size());
    e.generated += block;
    e.stats.samplesIn += block;
    std::vector<std::vector<uint8_t>> frames;
    // A block need not yield exactly one frame: the encoder gathers 1024 samples for each, so
    // small blocks often give none and large ones several.
    e.aac.Feed(pcm.data(), pcm.size(), &frames);
    for (auto& f : frames) {
      ++e.stats.frames;
      // A full queue refuses the new frame; those already waiting are kept.
      if (e.waiting.size() >= cap) {
        ++e.stats.dropped;
        e.outSamples += 1024;
        continue;
      }
      e.waiting.push_back(std::move(f));
    }
  }
  // Said once for a reader that fell behind (not again while nobody reads):
  // the sound it gets then really has a gap.
  if (e.stats.dropped > droppedBefore && e.taken) {
    e.taken = false;
    DVR_INFO("[sim] aenc chn %d: input overran, %llu frames dropped", c,
             (unsigned long long)(e.stats.dropped - droppedBefore));
  }
  e.Mark();
}

// ---- the descriptors' ticker ----
// Keeps the descriptors that were asked for up to date on a thread of its
// own, so that a frame's descriptor turns readable when its samples are
// complete, whatever else the kit is busy with. Sleeps on the time seam in
// naps of at most kIdleTickNs; ends when no encoder with a descriptor is left.
struct Ticker {
  // TickerLoop holds this mutex while AencTick takes the kit lock. Taking it with the kit lock
  // already held would reverse the order and could deadlock.
  std::mutex m;  // before the kit lock
  std::thread thread;
  // Set and cleared under the mutex. False does not mean that the thread has been joined: one that
  // ended by itself stays joinable until EnsureTicker or StopTicker deals with it.
  bool running = false;
  bool stop = false;
  bool atExit = false;
};
Ticker& T() {
  static Ticker* t = new Ticker;
  return *t;
}

// The ticker's thread: lets AencTick make what is due, then sleeps until the next block is
// complete.
void TickerLoop() {
  Ticker& t = T();
  for (;;) {
    int64_t next;
    {
      // The search for descriptors and the clearing of running are one step under the mutex. GetFd
      // stores its descriptor before calling EnsureTicker, so either this round sees it or
      // EnsureTicker finds running false and starts a new thread.
      std::lock_guard<std::mutex> l(t.m);
      next = t.stop ? -1 : AencTick();
      if (next < 0) {
        t.running = false;
        return;
      }
    }
    const int64_t now = plat::MonotonicNs();
    // Sleeps without the mutex. The cap means that a stop request or a new descriptor with an
    // earlier due time is noticed after one short nap, even if the next block is far off.
    if (next > now) plat::SleepNs(std::min<int64_t>(next - now, kIdleTickNs));
  }
}

// Tells the ticker to end; its thread, for the caller to join.
std::thread StopTicker() {
  // The thread is moved out so that the caller can join it after the mutex is released. Joining
  // under the mutex would deadlock, since the loop needs it to see stop.
  Ticker& t = T();
  std::lock_guard<std::mutex> l(t.m);
  t.stop = true;
  return std::move(t.thread);
}

void JoinTicker() {
  // Between the two steps stop remains set, so EnsureTicker cannot start a second thread
  // meanwhile. Clearing it at the end lets a later GetFd start the ticker again.
  std::thread th = StopTicker();
  if (th.joinable()) th.join();
  Ticker& t = T();
  std::lock_guard<std::mutex> l(t.m);
  t.running = false;
  t.stop = false;
}

// Called without the kit lock.
void EnsureTicker() {
  Ticker& t = T();
  std::lock_guard<std::mutex> l(t.m);
  // After the exit handler has run, stop stays set, so no thread is started any more while the
  // process ends.
  if (t.running || t.stop) return;
  // Joining under the mutex cannot block here: running is false, so the thread has made its last
  // use of the mutex. Without the join, assigning a new thread to a joinable one would terminate
  // the program.
  if (t.thread.joinable()) t.thread.join();  // it has left its loop
  if (!t.atExit) {
    // Registered once, however often the ticker ends and starts again. It makes sure that the
    // thread is gone before the process is torn down.
    std::atexit([] {
      std::thread th = StopTicker();
      if (th.joinable()) th.join();
    });
    t.atExit = true;
  }
  // Set before the thread exists; the new thread's first round has to wait for the mutex held
  // here.
  t.running = true;
  t.thread = std::thread(TickerLoop);
}

// Target for decoded sound: a blocking decoder waits without limit for room in the output, any
// other gets one attempt.
int PlayDecoded(const MPP_CHN_S& ao, const int16_t* pcm, size_t perChannel, int rate, int channels, bool block) {
  if (ao.enModId != FY_ID_AO) return FY_ERR_AO_ILLEGAL_PARAM;
  return AoPlay(ao.s32DevId, ao.s32ChnId, pcm, perChannel, rate, channels, block ? -1 : 0);
}

}  // namespace

AudioDevInfo AiDevInfo(int dev) {
  auto lock = Lock();
  return ValidDev(dev) ? A().ai[dev] : AudioDevInfo();
}

// Drains every channel first so that the copy shows queued and played as of now, not as of the
// last call that touched the output.
AudioDevInfo AoDevInfo(int dev) {
  auto lock = Lock();
  if (!ValidDev(dev)) return AudioDevInfo();
  for (int c = 0; c < AIO_MAX_CHN_NUM; ++c) AoDrain(dev, c);
  return A().ao[dev];
}

// Repeats AoQueue until the frame is accepted, fails for another reason than a full queue, or the
// time is up. A negative timeout waits without limit and 0 tries once. Waiting goes in steps of 10
// ms, so a timeout of 25 ms ends after about 30 ms.
int AoPlay(int dev, int chn, const int16_t* samples, size_t perChannel, int rate, int channels, int timeoutMs) {
  if (!ValidDev(dev)) return FY_ERR_AO_INVALID_DEVID;
  if (!ValidChn(chn)) return FY_ERR_AO_INVALID_CHNID;
  if (!samples || channels < 1 || rate <= 0) return FY_ERR_AO_ILLEGAL_PARAM;
  int64_t deadline = plat::MonotonicNs() + int64_t(timeoutMs) * 1000000;
  for (;;) {
    int rc;
    {
      auto lock = Lock();
      rc = AoQueue(dev, chn, perChannel, uint32_t(rate));
      // A call counts as refused once, however many attempts it made. Calls with invalid arguments
      // return earlier and are not counted.
      if (rc != 0 && rc != FY_ERR_AO_BUF_FULL) ++A().ao[dev].refused[chn];
      if (rc != FY_ERR_AO_BUF_FULL) return rc;
      if (timeoutMs == 0 || (timeoutMs > 0 && plat::MonotonicNs() >= deadline)) {
        ++A().ao[dev].refused[chn];
        return rc;
      }
    }
    // The kit lock is released during the nap, so other calls go on. If the channel is disabled
    // meanwhile, the next attempt ends with FY_ERR_AO_NOT_PERM.
    plat::SleepMs(10);  // an output drains at its own pace
  }
}

AencStats AencStatsOf(int chn) {
  auto lock = Lock();
  if (chn < 0 || chn >= AENC_MAX_CHN_NUM || !A().aenc[chn]) return AencStats();
  AencChn& e = *A().aenc[chn];
  // Asking for the statistics also brings the encoder up to date, so this call can itself make
  // frames or drop them. An unknown or absent channel gives a default result with created false.
  AencPull(chn, e);
  AencStats s = e.stats;
  s.created = true;
  s.attr = e.attr;
  s.waiting = uint32_t(e.waiting.size());
  return s;
}

int64_t AencTick() {
  auto lock = Lock();
  bool any = false;
  int64_t next = -1;
  const int64_t now = plat::MonotonicNs();
  for (int c = 0; c < AENC_MAX_CHN_NUM; ++c) {
    AencChn* e = A().aenc[c].get();
    // Encoders without a descriptor are left alone; they catch up when somebody asks for a frame.
    if (!e || e->fd < 0) continue;
    any = true;
    AencPull(c, *e);
    int64_t due = now + kIdleTickNs;  // an input not live yet is looked at again
    if (e->flowing) {
      uint64_t rate = e->attr.u32SampleRate, block = e->attr.u32PtNumPerFrm ? e->attr.u32PtNumPerFrm : rate / 25;
      // The next block of samples is complete (the encoder may need one more
      // before its first frame).
      uint64_t need = (e->generated / block + 1) * block;
      // Rounded up so that the block really is complete at the wake-up. With 4096 samples made,
      // blocks of 1024 and 48000 Hz, sample 5120 falls due 106666667 ns after the start; one
      // nanosecond earlier AencPull would count only 5119 and make nothing.
      due = e->startNs + int64_t((need * uint64_t(kSec) + rate - 1) / rate);
    }
    if (next < 0 || due < next) next = due;
  }
  return any ? next : -1;
}

bool AencTickerRunning() {
  Ticker& t = T();
  std::lock_guard<std::mutex> l(t.m);
  return t.running;
}

int HdmiAudioSetting() {
  auto lock = Lock();
  return A().hdmiAudio;
}

std::vector<std::string> AudioCodecWrites() {
  auto lock = Lock();
  return A().codecWrites;
}

void RegisterAudioCodecCommand() {
  sim::RegisterShellCommand(R"(echo (p=\d+,r=0x[0-9a-fA-F]+,v=0x[0-9a-fA-F]+) ?>/proc/umap/ad)",
                            [](const std::smatch& m, std::string*) {
                              std::string file = plat::Path("/proc/umap/ad");
                              // Opening for append would create a missing file, so a read probe
                              // comes first. If the file is absent the command fails and nothing
                              // is recorded.
                              std::ifstream probe(file);
                              if (!probe) return 1;  // sh: cannot create
                              {
                                // The lock covers only the record in memory, not the file access.
                                auto lock = Lock();
                                A().codecWrites.push_back(m[1].str());
                              }
                              std::ofstream out(file, std::ios::app);
                              out << m[1].str() << "\n";
                              return out ? 0 : 1;
                            });
}

}  // namespace simkit

using namespace simkit;

// ---- the display's side of HDMI sound ----
FY_S32 FY_MPI_VO_SetHdmiAudio(VO_DEV dev, FY_U32 setting) {
  KIT_CALL("FY_MPI_VO_SetHdmiAudio", "%d, %u", dev, setting);
  auto lock = Lock();
  if (dev != 0) return call.Ret(FY_DEF_ERR(FY_ID_VO, FY_ERR_LEVEL_ERROR, FY_EN_ERR_NOT_SUPPORT));  // HD device only
  if (setting > 1) return call.Ret(FY_DEF_ERR(FY_ID_VO, FY_ERR_LEVEL_ERROR, FY_EN_ERR_ILLEGAL_PARAM));
  A().hdmiAudio = int(setting);
  return call.Ret(0);
}

// ---- audio input ----
FY_S32 FY_MPI_AI_SetPubAttr(AUDIO_DEV dev, FY_U32 type, const AIO_ATTR_S* attr) {
  // Refused while the device is enabled, so the rate that AencPull compares with the encoder's
  // cannot change under a running input.
  KIT_CALL("FY_MPI_AI_SetPubAttr", "%d, %u, %s", dev, type, AttrArgs(attr).c_str());
  auto lock = Lock();
  if (!ValidDev(dev)) return call.Ret(FY_ERR_AI_INVALID_DEVID);
  if (int rc = CheckAttr(attr, false)) return call.Ret(rc);
  AudioDevInfo& d = A().ai[dev];
  if (d.enabled) return call.Ret(FY_ERR_AI_NOT_PERM);
  d.configured = true;
  d.type = type;
  d.attr = *attr;
  return call.Ret(0);
}

FY_S32 FY_MPI_AI_GetPubAttr(AUDIO_DEV dev, AIO_ATTR_S* attr) {
  KIT_CALL("FY_MPI_AI_GetPubAttr", "%d", dev);
  auto lock = Lock();
  if (!ValidDev(dev)) return call.Ret(FY_ERR_AI_INVALID_DEVID);
  if (!attr) return call.Ret(FY_ERR_AI_NULL_PTR);
  if (!A().ai[dev].configured) return call.Ret(FY_ERR_AI_NOT_CONFIG);
  *attr = A().ai[dev].attr;
  return call.Ret(0);
}

FY_S32 FY_MPI_AI_SetChnParam(AUDIO_DEV dev, AI_CHN chn, const AI_CHN_PARAM_S* p) {
  KIT_CALL("FY_MPI_AI_SetChnParam", "%d, %d, %s", dev, chn, ParamArgs(p).c_str());
  auto lock = Lock();
  if (!ValidDev(dev)) return call.Ret(FY_ERR_AI_INVALID_DEVID);
  if (!ValidChn(chn)) return call.Ret(FY_ERR_AI_INVALID_CHNID);
  if (!p) return call.Ret(FY_ERR_AI_NULL_PTR);
  AudioDevInfo& d = A().ai[dev];
  if (!d.configured) return call.Ret(FY_ERR_AI_NOT_CONFIG);
  // The channel must also lie within the configured channel count: with u32ChnCnt 4, channel 4 is
  // refused even where the arrays have room for it.
  if (uint32_t(chn) >= d.attr.u32ChnCnt) return call.Ret(FY_ERR_AI_INVALID_CHNID);
  d.param[chn] = *p;
  d.chnConfigured[chn] = true;
  return call.Ret(0);
}

FY_S32 FY_MPI_AI_EnableChn(AUDIO_DEV dev, AI_CHN chn) {
  KIT_CALL("FY_MPI_AI_EnableChn", "%d, %d", dev, chn);
  auto lock = Lock();
  if (!ValidDev(dev)) return call.Ret(FY_ERR_AI_INVALID_DEVID);
  if (!ValidChn(chn)) return call.Ret(FY_ERR_AI_INVALID_CHNID);
  AudioDevInfo& d = A().ai[dev];
  if (!d.configured) return call.Ret(FY_ERR_AI_NOT_CONFIG);
  if (uint32_t(chn) >= d.attr.u32ChnCnt) return call.Ret(FY_ERR_AI_INVALID_CHNID);
  // Only the change to enabled sets the time; enabling a live channel again does not restart its
  // sound.
  if (!d.chnEnabled[chn]) A().aiLiveNs[dev][chn] = plat::MonotonicNs();
  d.chnEnabled[chn] = true;
  return call.Ret(0);
}

FY_S32 FY_MPI_AI_DisableChn(AUDIO_DEV dev, AI_CHN chn) {
  KIT_CALL("FY_MPI_AI_DisableChn", "%d, %d", dev, chn);
  auto lock = Lock();
  if (!ValidDev(dev)) return call.Ret(FY_ERR_AI_INVALID_DEVID);
  if (!ValidChn(chn)) return call.Ret(FY_ERR_AI_INVALID_CHNID);
  // The encoder bound to this channel notices at its next AencPull, which then ends the run.
  A().ai[dev].chnEnabled[chn] = false;
  return call.Ret(0);
}

FY_S32 FY_MPI_AI_SetTrackMode(AUDIO_DEV dev, FY_U32 mode) {
  KIT_CALL("FY_MPI_AI_SetTrackMode", "%d, %u", dev, mode);
  auto lock = Lock();
  if (!ValidDev(dev)) return call.Ret(FY_ERR_AI_INVALID_DEVID);
  if (mode > 7) return call.Ret(FY_ERR_AI_ILLEGAL_PARAM);
  A().ai[dev].trackMode = mode;
  return call.Ret(0);
}

FY_S32 FY_MPI_AI_Enable(AUDIO_DEV dev) {
  KIT_CALL("FY_MPI_AI_Enable", "%d", dev);
  auto lock = Lock();
  if (!ValidDev(dev)) return call.Ret(FY_ERR_AI_INVALID_DEVID);
  if (!A().ai[dev].configured) return call.Ret(FY_ERR_AI_NOT_CONFIG);
  if (!A().ai[dev].enabled) {
    int64_t now = plat::MonotonicNs();
    // Sound flows only once device and channel are both on, so the later time counts: a channel
    // enabled at 1.0 s on a device enabled at 1.5 s is live from 1.5 s.
    for (auto& t : A().aiLiveNs[dev]) t = t > now ? t : now;
  }
  A().ai[dev].enabled = true;
  return call.Ret(0);
}

FY_S32 FY_MPI_AI_Disable(AUDIO_DEV dev) {
  KIT_CALL("FY_MPI_AI_Disable", "%d", dev);
  auto lock = Lock();
  if (!ValidDev(dev)) return call.Ret(FY_ERR_AI_INVALID_DEVID);
  // The channels keep their own enabled flags and are live again as soon as the device is enabled.
  A().ai[dev].enabled = false;
  return call.Ret(0);
}

// ---- audio output ----
FY_S32 FY_MPI_AO_SetPubAttr(AUDIO_DEV dev, FY_U32 type, const AIO_ATTR_S* attr) {
  KIT_CALL("FY_MPI_AO_SetPubAttr", "%d, %u, %s", dev, type, AttrArgs(attr).c_str());
  auto lock = Lock();
  if (!ValidDev(dev)) return call.Ret(FY_ERR_AO_INVALID_DEVID);
  if (int rc = CheckAttr(attr, true)) return call.Ret(rc);
  AudioDevInfo& d = A().ao[dev];
  // Queue lengths are counted in samples at the device rate, so the rate has to stay fixed while
  // the device plays.
  if (d.enabled) return call.Ret(FY_ERR_AO_NOT_PERM);
  d.configured = true;
  d.type = type;
  d.attr = *attr;
  return call.Ret(0);
}

FY_S32 FY_MPI_AO_GetPubAttr(AUDIO_DEV dev, AIO_ATTR_S* attr) {
  KIT_CALL("FY_MPI_AO_GetPubAttr", "%d", dev);
  auto lock = Lock();
  if (!ValidDev(dev)) return call.Ret(FY_ERR_AO_INVALID_DEVID);
  if (!attr) return call.Ret(FY_ERR_AO_NULL_PTR);
  if (!A().ao[dev].configured) return call.Ret(FY_ERR_AO_NOT_CONFIG);
  *attr = A().ao[dev].attr;
  return call.Ret(0);
}

FY_S32 FY_MPI_AO_SetChnParam(AUDIO_DEV dev, AO_CHN chn, const AO_CHN_PARAM_S* p) {
  KIT_CALL("FY_MPI_AO_SetChnParam", "%d, %d, %s", dev, chn, ParamArgs(p).c_str());
  auto lock = Lock();
  if (!ValidDev(dev)) return call.Ret(FY_ERR_AO_INVALID_DEVID);
  if (!ValidChn(chn)) return call.Ret(FY_ERR_AO_INVALID_CHNID);
  if (!p) return call.Ret(FY_ERR_AO_NULL_PTR);
  AudioDevInfo& d = A().ao[dev];
  if (!d.configured) return call.Ret(FY_ERR_AO_NOT_CONFIG);
  d.param[chn] = *p;
  d.chnConfigured[chn] = true;
  return call.Ret(0);
}

FY_S32 FY_MPI_AO_EnableChn(AUDIO_DEV dev, AO_CHN chn) {
  KIT_CALL("FY_MPI_AO_EnableChn", "%d, %d", dev, chn);
  auto lock = Lock();
  if (!ValidDev(dev)) return call.Ret(FY_ERR_AO_INVALID_DEVID);
  if (!ValidChn(chn)) return call.Ret(FY_ERR_AO_INVALID_CHNID);
  AudioDevInfo& d = A().ao[dev];
  if (!d.configured) return call.Ret(FY_ERR_AO_NOT_CONFIG);
  d.chnEnabled[chn] = true;
  A().aoLastNs[dev][chn] = plat::MonotonicNs();
  return call.Ret(0);
}

FY_S32 FY_MPI_AO_DisableChn(AUDIO_DEV dev, AO_CHN chn) {
  KIT_CALL("FY_MPI_AO_DisableChn", "%d, %d", dev, chn);
  auto lock = Lock();
  if (!ValidDev(dev)) return call.Ret(FY_ERR_AO_INVALID_DEVID);
  if (!ValidChn(chn)) return call.Ret(FY_ERR_AO_INVALID_CHNID);
  AudioDevInfo& d = A().ao[dev];
  // Must come before the flag is cleared: AoDrain plays nothing on a disabled channel, and samples
  // already due would be missing from played.
  AoDrain(dev, chn);
  d.chnEnabled[chn] = false;
  d.queued[chn] = 0;  // what had not been played is lost
  return call.Ret(0);
}

FY_S32 FY_MPI_AO_SetTrackMode(AUDIO_DEV dev, FY_U32 mode) {
  KIT_CALL("FY_MPI_AO_SetTrackMode", "%d, %u", dev, mode);
  auto lock = Lock();
  if (!ValidDev(dev)) return call.Ret(FY_ERR_AO_INVALID_DEVID);
  if (mode > 7) return call.Ret(FY_ERR_AO_ILLEGAL_PARAM);
  A().ao[dev].trackMode = mode;
  return call.Ret(0);
}

FY_S32 FY_MPI_AO_Enable(AUDIO_DEV dev) {
  KIT_CALL("FY_MPI_AO_Enable", "%d", dev);
  auto lock = Lock();
  if (!ValidDev(dev)) return call.Ret(FY_ERR_AO_INVALID_DEVID);
  if (!A().ao[dev].configured) return call.Ret(FY_ERR_AO_NOT_CONFIG);
  A().ao[dev].enabled = true;
  return call.Ret(0);
}

FY_S32 FY_MPI_AO_Disable(AUDIO_DEV dev) {
  KIT_CALL("FY_MPI_AO_Disable", "%d", dev);
  auto lock = Lock();
  if (!ValidDev(dev)) return call.Ret(FY_ERR_AO_INVALID_DEVID);
  // Settles the account while the device still counts as enabled. Unlike disabling a channel, this
  // leaves the unplayed samples in the queue.
  for (int c = 0; c < AIO_MAX_CHN_NUM; ++c) AoDrain(dev, c);
  A().ao[dev].enabled = false;
  return call.Ret(0);
}

FY_S32 FY_MPI_AO_EnableReSmp(AUDIO_DEV dev, AO_CHN chn, FY_U32 inRate, FY_U32 bitWidth) {
  KIT_CALL("FY_MPI_AO_EnableReSmp", "%d, %d, %u, %u", dev, chn, inRate, bitWidth);
  auto lock = Lock();
  if (!ValidDev(dev)) return call.Ret(FY_ERR_AO_INVALID_DEVID);
  if (!ValidChn(chn)) return call.Ret(FY_ERR_AO_INVALID_CHNID);
  if (inRate < 8000 || inRate > 48000 || bitWidth != 16) return call.Ret(FY_ERR_AO_ILLEGAL_PARAM);
  // Takes effect in AoQueue: from now on the channel accepts frames of this rate besides those at
  // the device rate.
  A().ao[dev].resampleFrom[chn] = inRate;
  return call.Ret(0);
}

FY_S32 FY_MPI_AO_DisableReSmp(AUDIO_DEV dev, AO_CHN chn) {
  KIT_CALL("FY_MPI_AO_DisableReSmp", "%d, %d", dev, chn);
  auto lock = Lock();
  if (!ValidDev(dev)) return call.Ret(FY_ERR_AO_INVALID_DEVID);
  if (!ValidChn(chn)) return call.Ret(FY_ERR_AO_INVALID_CHNID);
  // From here on a frame at another rate than the device's is refused as an illegal parameter.
  A().ao[dev].resampleFrom[chn] = 0;
  return call.Ret(0);
}

FY_S32 FY_MPI_AO_SendFrame(AUDIO_DEV dev, AO_CHN chn, const AUDIO_FRAME_S* f, FY_S32 milliSec) {
  KIT_CALL("FY_MPI_AO_SendFrame", "%d, %d, %u, %d", dev, chn, f ? f->u32Samples : 0u, milliSec);
  // No lock is taken here, because AoPlay may wait for a long time and takes the lock anew for
  // each attempt.
  if (!f || !f->ps16Data) return call.Ret(FY_ERR_AO_NULL_PTR);
  return call.Ret(AoPlay(dev, chn, f->ps16Data, f->u32Samples, int(f->u32SampleRate), int(f->u32ChnCnt), milliSec));
}

// ---- audio encoder ----
FY_S32 FY_MPI_AENC_CreateChn(AENC_CHN c, const AENC_CHN_ATTR_S* attr) {
  KIT_CALL("FY_MPI_AENC_CreateChn", "%d, {%u,%u,%u,%u,%u,%u}", c, attr ? attr->enType : 0, attr ? attr->u32BufSize : 0,
           attr ? attr->u32PtNumPerFrm : 0, attr ? attr->u32SampleRate : 0, attr ? attr->u32BitWidth : 0,
           attr ? attr->u32Reserved : 0);
  auto lock = Lock();
  if (c < 0 || c >= AENC_MAX_CHN_NUM) return call.Ret(FY_ERR_AENC_INVALID_CHNID);
  if (!attr) return call.Ret(FY_ERR_AENC_NULL_PTR);
  if (A().aenc[c]) return call.Ret(FY_ERR_AENC_EXIST);
  if (attr->enType != FY_PT_AAC) return call.Ret(FY_ERR_AENC_NOT_SUPPORT);  // the only encoder here
  // A block size of at least 1 matters beyond this check: AencPull and AencTick divide by it.
  if (attr->u32BitWidth != 16 || attr->u32PtNumPerFrm == 0 || attr->u32PtNumPerFrm > 4096 ||
      attr->u32BufSize == 0 || attr->u32BufSize > 64)
    return call.Ret(FY_ERR_AENC_ILLEGAL_PARAM);
  auto e = std::make_unique<AencChn>();
  e->attr = *attr;
  e->createdNs = plat::MonotonicNs();
  // The channel is stored only after the encoder has opened, so a failure leaves the slot empty
  // and creation can be tried again. One channel means mono input.
  if (!e->aac.Open(int(attr->u32SampleRate), 1)) return call.Ret(FY_ERR_AENC_ILLEGAL_PARAM);
  A().aenc[c] = std::move(e);
  return call.Ret(0);
}

FY_S32 FY_MPI_AENC_DestroyChn(AENC_CHN c) {
  KIT_CALL("FY_MPI_AENC_DestroyChn", "%d", c);
  auto lock = Lock();
  if (c < 0 || c >= AENC_MAX_CHN_NUM) return call.Ret(FY_ERR_AENC_INVALID_CHNID);
  if (!A().aenc[c]) return call.Ret(FY_ERR_AENC_UNEXIST);
  // Also frees the frame that the last GetStream handed out, so its data pointer must not be used
  // afterwards.
  A().aenc[c].reset();
  return call.Ret(0);
}

// Takes the oldest frame, waiting in steps of 10 ms if there is none; milliSec works like the
// timeout of AoPlay.
FY_S32 FY_MPI_AENC_GetStream(AENC_CHN c, AUDIO_STREAM_S* s, FY_S32 milliSec) {
  KIT_CALL("FY_MPI_AENC_GetStream", "%d, %d", c, milliSec);
  if (c < 0 || c >= AENC_MAX_CHN_NUM) return call.Ret(FY_ERR_AENC_INVALID_CHNID);
  if (!s) return call.Ret(FY_ERR_AENC_NULL_PTR);
  int64_t deadline = plat::MonotonicNs() + int64_t(milliSec) * 1000000;
  for (;;) {
    {
      auto lock = Lock();
      // Looked up again on every round, because the channel may have been destroyed while the lock
      // was released for the nap.
      AencChn* e = A().aenc[c].get();
      if (!e) return call.Ret(FY_ERR_AENC_UNEXIST);
      AencPull(c, *e);
      if (!e->waiting.empty()) {
        // The caller gets a pointer into held, not a copy. The data stay valid until the next
        // successful get on this channel, which replaces them.
        e->held = std::move(e->waiting.front());
        e->waiting.pop_front();
        e->taken = true;
        std::memset(s, 0, sizeof *s);
        s->pStream = e->held.data();
        s->u32Len = uint32_t(e->held.size());
        // In microseconds, computed from the whole sample count so that rounding does not
        // accumulate. A start at 2 s with 2048 samples before this frame at 48000 Hz gives 2000000
        // + 42666.
        s->u64TimeStamp = uint64_t(e->startNs / 1000) + e->outSamples * 1000000 / e->attr.u32SampleRate;
        s->u32Seq = e->seq++;
        e->outSamples += 1024;
        e->Mark();
        return call.Ret(0);
      }
      if (milliSec == 0 || (milliSec > 0 && plat::MonotonicNs() >= deadline))
        return call.Ret(FY_ERR_AENC_BUF_EMPTY);
    }
    plat::SleepMs(10);
  }
}

FY_S32 FY_MPI_AENC_GetFd(AENC_CHN c) {
  KIT_CALL("FY_MPI_AENC_GetFd", "%d", c);
  if (c < 0 || c >= AENC_MAX_CHN_NUM) return call.Ret(FY_ERR_AENC_INVALID_CHNID);
  int fd;
  {
    auto lock = Lock();
    AencChn* e = A().aenc[c].get();
    if (!e) return call.Ret(FY_ERR_AENC_UNEXIST);
    // Made once per channel; further calls return the same descriptor.
    if (e->fd < 0) {
      e->fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
      if (e->fd < 0) return call.Ret(FY_ERR_AENC_NOMEM);
      // With a live input, frames already due are made and signalled right away instead of at the
      // ticker's first round.
      AencPull(c, *e);
    }
    fd = e->fd;
  }
  // Must stay outside the block above: it takes the ticker's mutex, which comes before the kit
  // lock. The descriptor was copied because the channel may be gone by now.
  EnsureTicker();
  return call.Ret(fd);
}

// Only checks its arguments. The frame's memory stays in held until the next get replaces it, so a
// missing release does not block the channel.
FY_S32 FY_MPI_AENC_ReleaseStream(AENC_CHN c, const AUDIO_STREAM_S* s) {
  KIT_CALL("FY_MPI_AENC_ReleaseStream", "%d", c);
  auto lock = Lock();
  if (c < 0 || c >= AENC_MAX_CHN_NUM) return call.Ret(FY_ERR_AENC_INVALID_CHNID);
  if (!s) return call.Ret(FY_ERR_AENC_NULL_PTR);
  if (!A().aenc[c]) return call.Ret(FY_ERR_AENC_UNEXIST);
  return call.Ret(0);
}
