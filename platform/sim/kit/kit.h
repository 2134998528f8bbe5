#pragma once
// The simulated media kit's core, shared by every unit of platform/sim/kit.
//
// How a unit is written on it (see vo_sim.cpp, vpss_sim.cpp for examples):
//
//   FY_S32 FY_MPI_XX_DoIt(FY_S32 dev, const XX_ATTR_S* attr) {
//     KIT_CALL("FY_MPI_XX_DoIt", "%d", dev);     // call log + fault injection
//     auto lock = simkit::Lock();                // one kit-wide (recursive) lock
//     if (!simkit::SysReady()) return call.Ret(FY_DEF_ERR(MOD, 4, FY_EN_ERR_SYS_NOTREADY));
//     ...
//     return call.Ret(0);                        // every exit goes through Ret
//   }
//
// - Call log: every kit function records {name, arguments, result}; tests read
//   Calls() / CallNames() and clear them with ClearCalls().
// - Fault injection: FailNext("FY_MPI_VO_Enable", code) makes the next call of
//   that function return `code` without doing anything (count / skip widen it).
// - Units: RegisterUnit(module, devices, channels, name) declares the address
//   ranges a bind may use; a bind to an undeclared module or out-of-range
//   device/channel fails like hardware.
// - Bind table: source then destination, one source per destination.
//   Destinations(src), SourceOf(dst) read it.
// - Frame routing: a unit registers a sink for its {module, device, channel}
//   (device/channel -1 = any) with RegisterSink; a source hands a frame to
//   Deliver(src, frame), which calls the sink of every destination bound to
//   src (outside the kit lock). Frames are simkit::Frame (frame.h).
// - Physical address map: MapAlloc/MapExternal give 32-bit physical
//   addresses; Translate(phys, len) gives the CPU pointer or null when the
//   whole range does not lie inside one region (every unit that takes an
//   address from the application checks it there).
// - Reset(): back to power-on (tests); units add their own state with
//   OnReset. Regions mapped by devices (the framebuffer) survive it.
#include <sys/types.h>

#include <cstdarg>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/mpi/fy_common.h"

namespace simkit {

struct Frame;
using FramePtr = std::shared_ptr<const Frame>;

// ---- lock and power-on state ----
std::unique_lock<std::recursive_mutex> Lock();
void Reset();
void OnReset(std::function<void()> fn);  // runs under the lock, in registration order
// Runs after the reset, outside the lock: for joining a unit's threads, which
// may be waiting for the lock.
void AfterReset(std::function<void()> fn);

bool VbReady();   // FY_MPI_VB_Init done
bool SysReady();  // FY_MPI_SYS_Init done
uint32_t SysAlign();

// ---- call log and fault injection ----
struct CallRecord {
  std::string name;
  std::string args;
  int result = 0;
  bool faulted = false;
};
std::vector<CallRecord> Calls();
std::vector<std::string> CallNames();  // names only, in order
// Calls whose name starts with prefix (e.g. "FY_TDE2_").
std::vector<std::string> CallNames(const std::string& prefix);
int CountCalls(const std::string& name);
void ClearCalls();
// Keeps at most the last `records` calls (50000 unless told; 0 keeps none).
// Only the tests read the log: the running board keeps none.
void SetCallLogLimit(size_t records);

// The next `count` calls of `name` (after `skip` successful ones) return code.
void FailNext(const std::string& name, int code, int count = 1, int skip = 0);
void ClearFaults();

class Call {
 public:
  Call(const char* name, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;
  ~Call();
  bool Faulted() const { return m_faulted; }
  int FaultCode() const { return m_code; }
  // Records the result; returns it.
  int Ret(int code);
  template <class T>
  T RetAs(T value, int code) {
    Ret(code);
    return value;
  }

 private:
  std::string m_name, m_args;
  bool m_faulted = false;
  bool m_done = false;
  int m_code = 0;
};

#define KIT_CALL(name, ...)                       \
  ::simkit::Call call(name, __VA_ARGS__);         \
  if (call.Faulted()) return call.Ret(call.FaultCode())

// ---- units, binds, frame routing ----
void RegisterUnit(MOD_ID_E mod, int devices, int channels, const char* name);
bool UnitKnown(MOD_ID_E mod);
const char* UnitName(MOD_ID_E mod);

int Bind(const MPP_CHN_S& src, const MPP_CHN_S& dst);    // 0 or the SYS error code
int UnBind(const MPP_CHN_S& src, const MPP_CHN_S& dst);
bool SourceOf(const MPP_CHN_S& dst, MPP_CHN_S* src);
std::vector<MPP_CHN_S> Destinations(const MPP_CHN_S& src);
std::vector<std::pair<MPP_CHN_S, MPP_CHN_S>> BindTable();
bool SameChn(const MPP_CHN_S& a, const MPP_CHN_S& b);

using Sink = std::function<void(const MPP_CHN_S& dst, const FramePtr& frame)>;
// Returns an id for RemoveSink. A later registration for the same address
// replaces the earlier one.
int RegisterSink(MOD_ID_E mod, int dev, int chn, Sink sink);
void RemoveSink(int id);
// Calls the sinks of every destination bound to src; returns how many got it.
int Deliver(const MPP_CHN_S& src, const FramePtr& frame);

// ---- physical address map ----
// Kit-owned memory (zeroed on first touch); 0 when the map is full.
uint32_t MapAlloc(size_t len, const std::string& name);
// Memory owned by someone else (a device), kept across Reset.
uint32_t MapExternal(void* ptr, size_t len, const std::string& name);
bool MapFree(uint32_t phys);
void* Translate(uint32_t phys, size_t len);
size_t MappedRegions();

}  // namespace simkit
