/*
 * Holds the shared state of the simulated kit: the call log with its injected faults, the units
 * and binds, the frame sinks and the physical address map. A Call object looks up faults when it
 * is built and logs its result when Ret runs. Frames travel from a source through the bind table
 * to the best matching sink of each destination. The recursive kit lock guards everything except
 * the log and the faults, which have their own mutex. That mutex may be taken while the kit lock
 * is held, as Reset does, so taking the kit lock under it would risk a deadlock.
 */
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>

#include "platform/mpi/fy_comm_sys.h"
#include "platform/sim/kit/frame.h"
#include "platform/sim/kit/kit.h"
#include "platform/sim/kit/kit_internal.h"

namespace simkit {
namespace {

constexpr size_t kMaxLog = 50000;
// Addresses start above 0, which leaves 0 free to mean failure, and end low enough to fit in 32
// bits.
constexpr uint64_t kMapBase = 0x40000000ull;
constexpr uint64_t kMapEnd = 0xF0000000ull;

// A pending order from FailNext; the Call constructor counts skip and then count down and erases
// the entry when it is used up.
struct Fault {
  std::string name;
  int code;
  int count;
  int skip;
};

// Uses ext when external is set and own otherwise. len is the requested length, not the
// page-rounded space that Place reserves.
struct Region {
  uint32_t len = 0;
  std::string name;
  bool external = false;
  uint8_t* ext = nullptr;
  std::unique_ptr<uint8_t[]> own;  // allocated on first touch
};

struct SinkEntry {
  int id;
  MOD_ID_E mod;
  int dev, chn;
  Sink sink;
};

struct Unit {
  int devices, channels;
  std::string name;
};

struct Core {
  std::recursive_mutex mutex;
  std::mutex logMutex;  // the log and faults are touched without the kit lock
  std::deque<CallRecord> log;
  size_t logLimit = kMaxLog;
  std::vector<Fault> faults;
  std::vector<std::function<void()>> resetHooks;
  std::vector<std::function<void()>> afterResetHooks;
  std::map<int, Unit> units;
  std::vector<std::pair<MPP_CHN_S, MPP_CHN_S>> binds;
  std::vector<SinkEntry> sinks;
  int nextSink = 1;
  std::map<uint64_t, Region> regions;  // by physical start
};

Core& C() {
  static Core* c = new Core;  // outlives every thread of the process
  return *c;
}

std::string Vformat(const char* fmt, va_list ap) {
  // Longer argument texts are cut to 511 characters in the log.
  char buf[512];
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  return buf;
}

bool Matches(const SinkEntry& s, const MPP_CHN_S& dst) {
  // A negative device or channel in the sink matches any value.
  return s.mod == dst.enModId && (s.dev < 0 || s.dev == dst.s32DevId) && (s.chn < 0 || s.chn == dst.s32ChnId);
}
}  // namespace

// Recursive, so a function holding the lock can call others that take it. An inner release does
// not free the mutex while an outer holder on the same thread remains.
std::unique_lock<std::recursive_mutex> Lock() { return std::unique_lock<std::recursive_mutex>(C().mutex); }

void OnReset(std::function<void()> fn) {
  auto lock = Lock();
  C().resetHooks.push_back(std::move(fn));
}

void AfterReset(std::function<void()> fn) {
  auto lock = Lock();
  C().afterResetHooks.push_back(std::move(fn));
}

void RunUnitResets() {
  auto lock = Lock();
  // A hook must not call OnReset, because growing the vector would break this loop.
  for (auto& hook : C().resetHooks) hook();
}

// Units, sinks and hooks stay registered here, so the kit can be used again at once. The caller
// must not hold the kit lock, or the AfterReset hooks would run with it held and a thread join
// could hang.
void Reset() {
  std::vector<std::function<void()>> after;
  {
    auto lock = Lock();
    Core& c = C();
    RunUnitResets();
    c.binds.clear();
    ResetSysVb();
    for (auto it = c.regions.begin(); it != c.regions.end();) {
      if (it->second.external)
        ++it;
      else
        it = c.regions.erase(it);
    }
    // Cleared after the unit hooks, so kit calls made by those leave nothing in the log.
    ClearFaults();
    ClearCalls();
    // Copied because the lock is gone when the hooks run, and another thread may then register
    // one.
    after = c.afterResetHooks;
  }
  for (auto& hook : after) hook();
}

// ---- call log ----
Call::Call(const char* name, const char* fmt, ...) : m_name(name) {
  va_list ap;
  va_start(ap, fmt);
  m_args = Vformat(fmt, ap);
  va_end(ap);
  Core& c = C();
  std::lock_guard<std::mutex> lock(c.logMutex);
  for (auto it = c.faults.begin(); it != c.faults.end(); ++it) {
    // The first entry for this name decides alone; later entries for the same name wait until it
    // is used up.
    if (it->name != m_name) continue;
    // FailNext with count 2 and skip 1 lets the first call through, fails the second and third,
    // and then the entry is erased.
    if (it->skip > 0) {
      --it->skip;
      break;
    }
    m_faulted = true;
    m_code = it->code;
    if (--it->count <= 0) c.faults.erase(it);
    break;
  }
}

Call::~Call() {
  // An exit that never called Ret is logged as 0.
  if (!m_done) Ret(0);
}

int Call::Ret(int code) {
  // The first result is the one recorded. Without this test the destructor would log each call a
  // second time.
  if (m_done) return code;
  m_done = true;
  Core& c = C();
  std::lock_guard<std::mutex> lock(c.logMutex);
  // Must come before the size test: with limit 0 that test holds for an empty log too, and
  // pop_front on an empty deque is undefined.
  if (c.logLimit == 0) return code;
  if (c.log.size() >= c.logLimit) c.log.pop_front();
  // Records are added when a call finishes, so a kit call nested in another stands before the
  // outer one.
  c.log.push_back(CallRecord{m_name, m_args, code, m_faulted});
  return code;
}

void SetCallLogLimit(size_t records) {
  std::lock_guard<std::mutex> lock(C().logMutex);
  Core& c = C();
  c.logLimit = records;
  while (c.log.size() > records) c.log.pop_front();
}

std::vector<CallRecord> Calls() {
  std::lock_guard<std::mutex> lock(C().logMutex);
  return std::vector<CallRecord>(C().log.begin(), C().log.end());
}

// The empty prefix matches each name.
std::vector<std::string> CallNames() { return CallNames(""); }

std::vector<std::string> CallNames(const std::string& prefix) {
  std::lock_guard<std::mutex> lock(C().logMutex);
  std::vector<std::string> out;
  for (const auto& r : C().log)
    if (r.name.compare(0, prefix.size(), prefix) == 0) out.push_back(r.name);
  return out;
}

int CountCalls(const std::string& name) {
  std::lock_guard<std::mutex> lock(C().logMutex);
  int n = 0;
  // Counts whole names, unlike the prefix search, and includes calls that were made to fail.
  for (const auto& r : C().log) n += r.name == name;
  return n;
}

void ClearCalls() {
  std::lock_guard<std::mutex> lock(C().logMutex);
  C().log.clear();
}

void FailNext(const std::string& name, int code, int count, int skip) {
  std::lock_guard<std::mutex> lock(C().logMutex);
  C().faults.push_back(Fault{name, code, count, skip});
}

void ClearFaults() {
  std::lock_guard<std::mutex> lock(C().logMutex);
  C().faults.clear();
}

// ---- units and binds ----
void RegisterUnit(MOD_ID_E mod, int devices, int channels, const char* name) {
  auto lock = Lock();
  C().units[int(mod)] = Unit{devices, channels, name};
}

bool UnitKnown(MOD_ID_E mod) {
  auto lock = Lock();
  return C().units.count(int(mod)) != 0;
}

const char* UnitName(MOD_ID_E mod) {
  auto lock = Lock();
  auto it = C().units.find(int(mod));
  // The pointer refers to the stored string and stays good until the same module is registered
  // again.
  return it == C().units.end() ? "?" : it->second.name.c_str();
}

bool SameChn(const MPP_CHN_S& a, const MPP_CHN_S& b) {
  return a.enModId == b.enModId && a.s32DevId == b.s32DevId && a.s32ChnId == b.s32ChnId;
}

namespace {
// The caller holds the kit lock. The -1 wildcards of sinks are refused here, since a bind names
// one exact channel.
int CheckAddress(const MPP_CHN_S& a) {
  auto it = C().units.find(int(a.enModId));
  if (it == C().units.end()) return FY_ERR_SYS_ILLEGAL_PARAM;
  if (a.s32DevId < 0 || a.s32DevId >= it->second.devices) return FY_ERR_SYS_INVALID_DEVID;
  if (a.s32ChnId < 0 || a.s32ChnId >= it->second.channels) return FY_ERR_SYS_INVALID_CHNID;
  return 0;
}
}  // namespace

int Bind(const MPP_CHN_S& src, const MPP_CHN_S& dst) {
  auto lock = Lock();
  if (!SysReady()) return FY_ERR_SYS_NOTREADY;
  if (int e = CheckAddress(src)) return e;
  if (int e = CheckAddress(dst)) return e;
  if (SameChn(src, dst)) return FY_ERR_SYS_ILLEGAL_PARAM;
  // A destination that already has a source is refused, even when it is the same pair again. One
  // source may feed several destinations.
  for (const auto& b : C().binds)
    if (SameChn(b.second, dst)) return FY_ERR_SYS_EXIST;
  C().binds.emplace_back(src, dst);
  return 0;
}

int UnBind(const MPP_CHN_S& src, const MPP_CHN_S& dst) {
  auto lock = Lock();
  if (!SysReady()) return FY_ERR_SYS_NOTREADY;
  if (int e = CheckAddress(src)) return e;
  if (int e = CheckAddress(dst)) return e;
  auto& binds = C().binds;
  for (auto it = binds.begin(); it != binds.end(); ++it) {
    if (SameChn(it->second, dst)) {
      // A destination appears once in the table, so the first match settles it: a different source
      // is a bad parameter, while no match at all ends in FY_ERR_SYS_UNEXIST.
      if (!SameChn(it->first, src)) return FY_ERR_SYS_ILLEGAL_PARAM;
      binds.erase(it);
      return 0;
    }
  }
  return FY_ERR_SYS_UNEXIST;
}

bool SourceOf(const MPP_CHN_S& dst, MPP_CHN_S* src) {
  auto lock = Lock();
  for (const auto& b : C().binds) {
    if (SameChn(b.second, dst)) {
      // src may be null when only the existence of a bind matters.
      if (src) *src = b.first;
      return true;
    }
  }
  return false;
}

std::vector<MPP_CHN_S> Destinations(const MPP_CHN_S& src) {
  auto lock = Lock();
  std::vector<MPP_CHN_S> out;
  for (const auto& b : C().binds)
    if (SameChn(b.first, src)) out.push_back(b.second);
  return out;
}

std::vector<std::pair<MPP_CHN_S, MPP_CHN_S>> BindTable() {
  auto lock = Lock();
  return C().binds;
}

int RegisterSink(MOD_ID_E mod, int dev, int chn, Sink sink) {
  auto lock = Lock();
  auto& sinks = C().sinks;
  for (auto it = sinks.begin(); it != sinks.end(); ++it) {
    if (it->mod == mod && it->dev == dev && it->chn == chn) {
      sinks.erase(it);
      break;
    }
  }
  // Ids are not handed out again, so RemoveSink with the id of a replaced sink does nothing and
  // cannot hit its successor.
  int id = C().nextSink++;
  sinks.push_back(SinkEntry{id, mod, dev, chn, std::move(sink)});
  return id;
}

void RemoveSink(int id) {
  auto lock = Lock();
  auto& sinks = C().sinks;
  for (auto it = sinks.begin(); it != sinks.end(); ++it) {
    if (it->id == id) {
      sinks.erase(it);
      return;
    }
  }
}

// Targets are collected under the lock and called after its release, on the caller's thread. A
// caller that holds the kit lock itself would keep it held during the sinks.
int Deliver(const MPP_CHN_S& src, const FramePtr& frame) {
  std::vector<std::pair<MPP_CHN_S, Sink>> targets;
  {
    auto lock = Lock();
    for (const auto& b : C().binds) {
      if (!SameChn(b.first, src)) continue;
      // The most specific sink wins: exact address, then device, then module.
      const SinkEntry* best = nullptr;
      int bestScore = -1;
      for (const auto& s : C().sinks) {
        if (!Matches(s, b.second)) continue;
        // Device counts 1 and channel 2, so an exact address scores 3 and a sink for the whole
        // module 0. Starting from -1 lets that 0 still win.
        int score = (s.dev >= 0) + (s.chn >= 0) * 2;
        if (score > bestScore) {
          best = &s;
          bestScore = score;
        }
      }
      // The sink is copied, so removing it during delivery does not pull it away, though it may
      // still be called once more.
      if (best) targets.emplace_back(b.second, best->sink);
    }
  }
  for (auto& t : targets) t.second(t.first, frame);
  return int(targets.size());
}

// ---- physical address map ----
namespace {
// First fit over regions sorted by address, in 4096 byte steps. On an empty map a length of 5000
// takes 8192 bytes at 0x40000000, and the next region starts at 0x40002000.
uint32_t Place(size_t len, Region&& r) {
  if (len == 0 || len > 0x40000000u) return 0;
  uint64_t size = (uint64_t(len) + 4095) & ~uint64_t(4095);
  uint64_t at = kMapBase;
  for (const auto& e : C().regions) {
    // The gap before this region is large enough; otherwise the search moves to the page after its
    // end.
    if (e.first >= at + size) break;
    at = e.first + ((uint64_t(e.second.len) + 4095) & ~uint64_t(4095));
  }
  if (at + size > kMapEnd) return 0;
  r.len = uint32_t(len);
  C().regions.emplace(at, std::move(r));
  return uint32_t(at);
}
}  // namespace

uint32_t MapAlloc(size_t len, const std::string& name) {
  auto lock = Lock();
  Region r;
  r.name = name;
  return Place(len, std::move(r));
}

uint32_t MapExternal(void* ptr, size_t len, const std::string& name) {
  auto lock = Lock();
  Region r;
  r.name = name;
  r.external = true;
  r.ext = static_cast<uint8_t*>(ptr);
  return Place(len, std::move(r));
}

// Takes only the exact start address. Kit-owned memory is freed with its region, so pointers from
// Translate die too; external memory is left to its owner.
bool MapFree(uint32_t phys) {
  auto lock = Lock();
  return C().regions.erase(phys) != 0;
}

void* Translate(uint32_t phys, size_t len) {
  auto lock = Lock();
  auto& regions = C().regions;
  // upper_bound finds the first region starting beyond phys, so the one before it is the only
  // candidate.
  auto it = regions.upper_bound(phys);
  if (it == regions.begin()) return nullptr;
  --it;
  uint64_t off = uint64_t(phys) - it->first;
  Region& r = it->second;
  // Checks against the unrounded length: in a region of 5000 bytes, offset 4000 allows 1000 bytes
  // but not 1001.
  if (off + len > r.len) return nullptr;
  if (r.external) return r.ext + off;
  // The memory is created zeroed on first use, so a region that is reserved but never touched
  // costs nothing.
  if (!r.own) r.own.reset(new uint8_t[r.len]());
  return r.own.get() + off;
}

size_t MappedRegions() {
  auto lock = Lock();
  return C().regions.size();
}

}  // namespace simkit
