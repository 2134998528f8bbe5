// The system unit and the video-buffer pools of the simulated kit.
#include <cstring>
#include <map>

#include "platform/clock.h"
#include "platform/mpi/mpi_sys.h"
#include "platform/mpi/mpi_vb.h"
#include "platform/sim/kit/kit.h"
#include "platform/sim/kit/kit_internal.h"
#include "platform/sim/kit/sys_sim.h"

namespace simkit {
namespace {

// Holds the state behind the system and video-buffer calls, one structure guarded by the kit lock,
// and hands out fixed-size blocks from pools. Start-up has an order: buffer configuration and init
// come before system init, which also needs its own configuration; shutdown goes the other way,
// system before buffers. A pool carries an owner number that decides how it may be destroyed: -1
// for common pools made at buffer init, -2 for pools a caller created, and a module's id from 0 up
// for module pools. A block handle packs pool id and block index, so later calls find the block
// from the handle alone.
struct Pool {
  PoolInfo info;
  // Runs parallel to taken: entry i of both describes block i. The info's inUse equals the number
  // of true entries in taken and must change together with them.
  std::vector<uint32_t> phys;  // one region per block
  std::vector<bool> taken;
};

// Configured means a configuration was stored, ready means the matching init succeeded. Callers
// hold the kit lock while touching any of this.
struct SysState {
  bool vbConfigured = false, vbReady = false;
  VB_CONF_S vbConf{};
  bool sysConfigured = false, sysReady = false;
  uint32_t align = 0;
  std::map<VB_POOL, Pool> pools;
  std::map<int, VB_CONF_S> modConf;
  std::map<int, bool> modReady;
  std::map<std::string, std::string> memConf;  // "mod/dev/chn" -> zone
};
// Created on first use and not deleted, so start-up and exit code in other units can call in
// regardless of the order of static objects.
SysState& S() {
  static SysState* s = new SysState;
  return *s;
}

std::string Key(const MPP_CHN_S& c) {
  return std::to_string(int(c.enModId)) + "/" + std::to_string(c.s32DevId) + "/" + std::to_string(c.s32ChnId);
}

// Copies at most n characters, for fixed-size name fields that may lack a terminator. Null becomes
// an empty string.
std::string Bounded(const char* s, size_t n) {
  if (!s) return "";
  size_t len = strnlen(s, n);
  return std::string(s, len);
}

// Frees the memory but leaves the addresses in the pool, so the caller must drop the pool
// afterwards or they would be freed twice.
void FreePool(Pool& p) {
  for (uint32_t a : p.phys) MapFree(a);
}

// A pool id not in use, or VB_INVALID_POOLID.
VB_POOL NextPoolId() {
  // Takes the lowest free id, so ids are reused: with pools 0 and 2 present the next one is 1.
  for (VB_POOL id = 0; id < VB_MAX_POOLS; ++id)
    if (!S().pools.count(id)) return id;
  return VB_INVALID_POOLID;
}

// Creates a pool completely or not at all, and returns VB_INVALID_POOLID on failure. The caller
// holds the lock.
VB_POOL MakePool(uint32_t blkSize, uint32_t blkCnt, const std::string& zone, const std::string& name, int owner) {
  // The limit on the count also keeps block indexes within the low 16 bits of a block handle.
  if (blkSize == 0 || blkCnt == 0 || blkCnt > 4096) return VB_INVALID_POOLID;
  VB_POOL id = NextPoolId();
  if (id == VB_INVALID_POOLID) return id;
  Pool p;
  p.info = PoolInfo{id, blkSize, blkCnt, name, zone, owner, 0};
  for (uint32_t i = 0; i < blkCnt; ++i) {
    uint32_t a = MapAlloc(blkSize, name.empty() ? "vb" : name);
    if (!a) {
      // Gives back the blocks obtained so far: if the third allocation fails, the first two are
      // freed. The pool has not been entered in the map yet.
      FreePool(p);
      return VB_INVALID_POOLID;
    }
    p.phys.push_back(a);
  }
  p.taken.assign(blkCnt, false);
  S().pools.emplace(id, std::move(p));
  return id;
}

bool AnyPoolOwnedBy(int owner) {
  for (const auto& e : S().pools)
    if (e.second.info.owner == owner) return true;
  return false;
}

// Does not look at blocks in use; callers either check that first or are undoing pools they have
// just made.
void DestroyOwnedBy(int owner) {
  for (auto it = S().pools.begin(); it != S().pools.end();) {
    if (it->second.info.owner == owner) {
      FreePool(it->second);
      // Erasing invalidates the iterator, so the loop goes on from the one erase returns.
      it = S().pools.erase(it);
    } else {
      ++it;
    }
  }
}

// Expects a non-null pointer; the callers test for null first.
bool ValidConf(const VB_CONF_S* c) {
  // Has to come before the loop, which trusts this count as its bound on the pool array.
  if (c->u32MaxPoolCnt > VB_MAX_COMM_POOLS) return false;
  for (uint32_t i = 0; i < c->u32MaxPoolCnt; ++i) {
    const auto& p = c->astCommPool[i];
    // Size and count must be both zero, meaning an unused slot that init skips, or both set. Size
    // 0 with 4 blocks is refused.
    if ((p.u32BlkSize == 0) != (p.u32BlkCnt == 0)) return false;
    if (p.u32BlkCnt > 4096) return false;
  }
  return true;
}

// Makes the units known to the kit during static initialisation, ahead of the first call from
// main.
struct Boot {
  Boot() {
    RegisterUnit(FY_ID_VI, 8, 16, "VI");
    RegisterUnit(FY_ID_VPSS, 256, 5, "VPSS");
    RegisterUnit(FY_ID_VO, 3, 64, "VO");
    RegisterUnit(FY_ID_VENC, 1, 64, "VENC");
    RegisterUnit(FY_ID_JPEGE, 1, 64, "JPEGE");
    RegisterUnit(FY_ID_VDEC, 1, 32, "VDEC");
    RegisterUnit(FY_ID_VGS, 1, 64, "VGS");
    RegisterUnit(FY_ID_AI, 4, 16, "AI");
    RegisterUnit(FY_ID_AO, 4, 16, "AO");
    RegisterUnit(FY_ID_AENC, 1, 32, "AENC");
    RegisterUnit(FY_ID_ADEC, 1, 32, "ADEC");
    RegisterUnit(FY_ID_VDA, 1, 64, "VDA");
  }
};
const Boot g_boot;
}  // namespace

void ResetSysVb() {
  auto lock = Lock();
  // The blocks are freed first because assigning a fresh state discards just the bookkeeping, and
  // their addresses would be lost with it.
  for (auto& e : S().pools) FreePool(e.second);
  SysState& s = S();
  s = SysState();
}

bool VbReady() {
  auto lock = Lock();
  return S().vbReady;
}
bool SysReady() {
  auto lock = Lock();
  return S().sysReady;
}
uint32_t SysAlign() {
  auto lock = Lock();
  return S().align;
}

std::vector<PoolInfo> Pools() {
  auto lock = Lock();
  std::vector<PoolInfo> out;
  for (const auto& e : S().pools) out.push_back(e.second.info);
  return out;
}

// The output is optional, so passing null simply asks whether the pool exists.
bool PoolOf(VB_POOL id, PoolInfo* out) {
  auto lock = Lock();
  auto it = S().pools.find(id);
  if (it == S().pools.end()) return false;
  if (out) *out = it->second.info;
  return true;
}

VB_CONF_S VbConf() {
  auto lock = Lock();
  return S().vbConf;
}

bool ModPoolsReady(VB_UID_E uid) {
  auto lock = Lock();
  // Indexing adds an entry with false for a module not seen before, which reads as not ready.
  return S().modReady[int(uid)];
}

VB_CONF_S ModPoolConf(VB_UID_E uid) {
  auto lock = Lock();
  auto it = S().modConf.find(int(uid));
  // A module without a configuration yields an all-zero one, that is, no pools.
  return it == S().modConf.end() ? VB_CONF_S{} : it->second;
}

}  // namespace simkit

using namespace simkit;

// ---- system ----
FY_S32 FY_MPI_SYS_SetConf(const MPP_SYS_CONF_S* conf) {
  KIT_CALL("FY_MPI_SYS_SetConf", "%u", conf ? conf->u32AlignWidth : 0u);
  auto lock = Lock();
  if (!conf) return call.Ret(FY_ERR_SYS_NULL_PTR);
  // The alignment is fixed while the system is up; it can be changed after an exit.
  if (S().sysReady) return call.Ret(FY_ERR_SYS_NOT_PERM);
  uint32_t a = conf->u32AlignWidth;
  // Accepts powers of two up to 1024. A power of two shares no bit with its predecessor: 16 & 15
  // is 0, while 24 & 23 is 16 and is refused.
  if (a == 0 || a > 1024 || (a & (a - 1)) != 0) return call.Ret(FY_ERR_SYS_ILLEGAL_PARAM);
  S().align = a;
  S().sysConfigured = true;
  return call.Ret(0);
}

FY_S32 FY_MPI_SYS_GetConf(MPP_SYS_CONF_S* conf) {
  KIT_CALL("FY_MPI_SYS_GetConf", "%s", "");
  auto lock = Lock();
  if (!conf) return call.Ret(FY_ERR_SYS_NULL_PTR);
  if (!S().sysConfigured) return call.Ret(FY_ERR_SYS_NOTREADY);
  conf->u32AlignWidth = S().align;
  return call.Ret(0);
}

FY_S32 FY_MPI_SYS_Init(void) {
  KIT_CALL("FY_MPI_SYS_Init", "%s", "");
  auto lock = Lock();
  // This test comes first, so without buffers the caller gets NOT_PERM even if the system
  // configuration is missing too.
  if (!S().vbReady) return call.Ret(FY_ERR_SYS_NOT_PERM);  // video buffers first
  if (!S().sysConfigured) return call.Ret(FY_ERR_SYS_NOTREADY);
  if (S().sysReady) return call.Ret(FY_ERR_SYS_BUSY);
  S().sysReady = true;
  return call.Ret(0);
}

// Succeeds whether or not the system was initialised, so a new user can call it to clear up before
// starting.
FY_S32 FY_MPI_SYS_Exit(void) {
  KIT_CALL("FY_MPI_SYS_Exit", "%s", "");
  auto lock = Lock();
  // Everything a previous user left running goes with the system.
  RunUnitResets();
  for (const auto& b : BindTable()) UnBind(b.first, b.second);
  // Forgetting the configuration as well means the next init needs a new FY_MPI_SYS_SetConf. Pools
  // and buffer state stay until FY_MPI_VB_Exit.
  S().sysReady = false;
  S().sysConfigured = false;
  return call.Ret(0);
}

FY_S32 FY_MPI_SYS_Bind(const MPP_CHN_S* src, const MPP_CHN_S* dst) {
  KIT_CALL("FY_MPI_SYS_Bind", "%d/%d/%d -> %d/%d/%d", src ? int(src->enModId) : -1, src ? src->s32DevId : -1,
           src ? src->s32ChnId : -1, dst ? int(dst->enModId) : -1, dst ? dst->s32DevId : -1,
           dst ? dst->s32ChnId : -1);
  if (!src || !dst) return call.Ret(FY_ERR_SYS_NULL_PTR);
  return call.Ret(Bind(*src, *dst));
}

FY_S32 FY_MPI_SYS_UnBind(const MPP_CHN_S* src, const MPP_CHN_S* dst) {
  KIT_CALL("FY_MPI_SYS_UnBind", "%d/%d/%d -> %d/%d/%d", src ? int(src->enModId) : -1, src ? src->s32DevId : -1,
           src ? src->s32ChnId : -1, dst ? int(dst->enModId) : -1, dst ? dst->s32DevId : -1,
           dst ? dst->s32ChnId : -1);
  if (!src || !dst) return call.Ret(FY_ERR_SYS_NULL_PTR);
  return call.Ret(UnBind(*src, *dst));
}

FY_S32 FY_MPI_SYS_GetBindbyDest(const MPP_CHN_S* dst, MPP_CHN_S* src) {
  KIT_CALL("FY_MPI_SYS_GetBindbyDest", "%d/%d/%d", dst ? int(dst->enModId) : -1, dst ? dst->s32DevId : -1,
           dst ? dst->s32ChnId : -1);
  if (!src || !dst) return call.Ret(FY_ERR_SYS_NULL_PTR);
  if (!SysReady()) return call.Ret(FY_ERR_SYS_NOTREADY);
  // A destination with nothing bound to it is reported as UNEXIST.
  return call.Ret(SourceOf(*dst, src) ? 0 : FY_ERR_SYS_UNEXIST);
}

FY_S32 FY_MPI_SYS_GetMemConf(const MPP_CHN_S* chn, FY_CHAR* name) {
  KIT_CALL("FY_MPI_SYS_GetMemConf", "%d/%d/%d", chn ? int(chn->enModId) : -1, chn ? chn->s32DevId : -1,
           chn ? chn->s32ChnId : -1);
  auto lock = Lock();
  if (!chn || !name) return call.Ret(FY_ERR_SYS_NULL_PTR);
  if (!UnitKnown(chn->enModId)) return call.Ret(FY_ERR_SYS_ILLEGAL_PARAM);
  auto it = S().memConf.find(Key(*chn));
  std::string zone = it == S().memConf.end() ? "" : it->second;
  // Clears the full field and copies one byte less than its length, so the result is terminated.
  // The caller's buffer must hold MAX_MMZ_NAME_LEN bytes. A channel without a setting gives an
  // empty name, not an error.
  std::memset(name, 0, MAX_MMZ_NAME_LEN);
  std::memcpy(name, zone.data(), std::min<size_t>(zone.size(), MAX_MMZ_NAME_LEN - 1));
  return call.Ret(0);
}

FY_S32 FY_MPI_SYS_SetMemConf(const MPP_CHN_S* chn, const FY_CHAR* name) {
  KIT_CALL("FY_MPI_SYS_SetMemConf", "%d/%d/%d %s", chn ? int(chn->enModId) : -1, chn ? chn->s32DevId : -1,
           chn ? chn->s32ChnId : -1, name ? Bounded(name, MAX_MMZ_NAME_LEN).c_str() : "(null)");
  auto lock = Lock();
  if (!chn) return call.Ret(FY_ERR_SYS_NULL_PTR);
  if (!UnitKnown(chn->enModId)) return call.Ret(FY_ERR_SYS_ILLEGAL_PARAM);
  // A null name is stored as an empty one, which reads back just like a channel that was not set.
  S().memConf[Key(*chn)] = Bounded(name, MAX_MMZ_NAME_LEN);
  return call.Ret(0);
}

FY_S32 FY_MPI_SYS_MmzAlloc(FY_U32* phys, FY_VOID** virt, const FY_CHAR* mmb, const FY_CHAR* zone, FY_U32 len) {
  KIT_CALL("FY_MPI_SYS_MmzAlloc", "%s %u", mmb ? Bounded(mmb, 32).c_str() : "", len);
  (void)zone;
  if (!phys || !virt) return call.Ret(FY_ERR_SYS_NULL_PTR);
  if (len == 0) return call.Ret(FY_ERR_SYS_ILLEGAL_PARAM);
  auto lock = Lock();
  // The outputs are written after this succeeds; on failure the caller's variables keep their
  // values.
  uint32_t a = MapAlloc(len, mmb ? Bounded(mmb, 32) : "mmz");
  if (!a) return call.Ret(FY_ERR_SYS_NOMEM);
  *phys = a;
  *virt = Translate(a, len);
  return call.Ret(0);
}

FY_S32 FY_MPI_SYS_MmzFree(FY_U32 phys, FY_VOID* virt) {
  KIT_CALL("FY_MPI_SYS_MmzFree", "%#x", phys);
  auto lock = Lock();
  // Both addresses must belong together. A physical address paired with the wrong pointer is
  // refused before anything is freed.
  if (Translate(phys, 1) != virt) return call.Ret(FY_ERR_SYS_ILLEGAL_PARAM);
  return call.Ret(MapFree(phys) ? 0 : FY_ERR_SYS_ILLEGAL_PARAM);
}

FY_S32 FY_MPI_SYS_GetCurPts(FY_U64* pts) {
  KIT_CALL("FY_MPI_SYS_GetCurPts", "%s", "");
  if (!pts) return call.Ret(FY_ERR_SYS_NULL_PTR);
  *pts = FY_U64(plat::MonotonicNs() / 1000);
  return call.Ret(0);
}

// ---- video buffers ----
FY_S32 FY_MPI_VB_SetConf(const VB_CONF_S* conf) {
  KIT_CALL("FY_MPI_VB_SetConf", "%u pools", conf ? conf->u32MaxPoolCnt : 0u);
  auto lock = Lock();
  if (!conf) return call.Ret(FY_ERR_VB_NULL_PTR);
  // The pools were built from the stored configuration, so it may not change until they are gone.
  if (S().vbReady) return call.Ret(FY_ERR_VB_NOT_PERM);
  if (!ValidConf(conf)) return call.Ret(FY_ERR_VB_ILLEGAL_PARAM);
  S().vbConf = *conf;
  S().vbConfigured = true;
  return call.Ret(0);
}

FY_S32 FY_MPI_VB_GetConf(VB_CONF_S* conf) {
  KIT_CALL("FY_MPI_VB_GetConf", "%s", "");
  auto lock = Lock();
  if (!conf) return call.Ret(FY_ERR_VB_NULL_PTR);
  if (!S().vbConfigured) return call.Ret(FY_ERR_VB_NOT_CONFIG);
  *conf = S().vbConf;
  return call.Ret(0);
}

FY_S32 FY_MPI_VB_Init(void) {
  KIT_CALL("FY_MPI_VB_Init", "%s", "");
  auto lock = Lock();
  if (!S().vbConfigured) return call.Ret(FY_ERR_VB_NOT_CONFIG);
  if (S().vbReady) return call.Ret(FY_ERR_VB_BUSY);
  const VB_CONF_S& c = S().vbConf;
  for (uint32_t i = 0; i < c.u32MaxPoolCnt; ++i) {
    const auto& p = c.astCommPool[i];
    if (p.u32BlkCnt == 0) continue;
    // Common pools carry owner -1, which is how FY_MPI_VB_GetBlock recognises them when no pool is
    // named.
    if (MakePool(p.u32BlkSize, p.u32BlkCnt, Bounded(p.acMmzName, MAX_MMZ_NAME_LEN), "", -1) == VB_INVALID_POOLID) {
      // Removes the common pools already made. The configuration is kept and ready stays false, so
      // init can be tried again.
      DestroyOwnedBy(-1);
      return call.Ret(FY_ERR_VB_NOMEM);
    }
  }
  S().vbReady = true;
  return call.Ret(0);
}

FY_S32 FY_MPI_VB_Exit(void) {
  KIT_CALL("FY_MPI_VB_Exit", "%s", "");
  auto lock = Lock();
  // Leaving when not initialised counts as success, so the call can be repeated.
  if (!S().vbReady) return call.Ret(0);
  if (S().sysReady) return call.Ret(FY_ERR_VB_BUSY);  // the system goes first
  // A caller's or module's pool blocks the exit even when idle; a common pool blocks it while one
  // of its blocks is out. The check finishes before anything is destroyed.
  for (const auto& e : S().pools)
    if (e.second.info.owner != -1 || e.second.info.inUse) return call.Ret(FY_ERR_VB_BUSY);
  DestroyOwnedBy(-1);
  S().vbReady = false;
  S().vbConfigured = false;
  return call.Ret(0);
}

VB_POOL FY_MPI_VB_CreatePoolEx(FY_U32 blkSize, FY_U32 blkCnt, const FY_CHAR* zone, const FY_CHAR* name) {
  Call call("FY_MPI_VB_CreatePoolEx", "%u %u %s", blkSize, blkCnt, name ? Bounded(name, 32).c_str() : "");
  // The result is a pool id and not an error code, so an injected fault is turned into
  // VB_INVALID_POOLID here, with the error passed alongside.
  if (call.Faulted()) return call.RetAs<VB_POOL>(VB_INVALID_POOLID, call.FaultCode());
  auto lock = Lock();
  if (!S().vbReady) return call.RetAs<VB_POOL>(VB_INVALID_POOLID, FY_ERR_VB_NOTREADY);
  // Owner -2 marks the pool as the caller's own, the one kind FY_MPI_VB_DestroyPool accepts.
  VB_POOL id = MakePool(blkSize, blkCnt, Bounded(zone, MAX_MMZ_NAME_LEN), Bounded(name, 32), -2);
  return call.RetAs<VB_POOL>(id, id == VB_INVALID_POOLID ? FY_ERR_VB_NOMEM : int(id));
}

VB_POOL FY_MPI_VB_CreatePool(FY_U32 blkSize, FY_U32 blkCnt, const FY_CHAR* zone) {
  // The null name ends up empty, and the blocks are then allocated under the label "vb".
  return FY_MPI_VB_CreatePoolEx(blkSize, blkCnt, zone, nullptr);
}

FY_S32 FY_MPI_VB_DestroyPool(VB_POOL pool) {
  KIT_CALL("FY_MPI_VB_DestroyPool", "%u", pool);
  auto lock = Lock();
  auto it = S().pools.find(pool);
  if (it == S().pools.end()) return call.Ret(FY_ERR_VB_UNEXIST);
  if (it->second.info.owner != -2) return call.Ret(FY_ERR_VB_NOT_PERM);  // common and module pools
  if (it->second.info.inUse) return call.Ret(FY_ERR_VB_BUSY);
  FreePool(it->second);
  S().pools.erase(it);
  return call.Ret(0);
}

// Returns a block handle, or VB_INVALID_HANDLE. It does not wait for a block to come free: an
// exhausted pool gives NOBUF at once.
VB_BLK FY_MPI_VB_GetBlock(VB_POOL pool, FY_U32 size, const FY_CHAR* zone) {
  Call call("FY_MPI_VB_GetBlock", "%d %u", int(pool), size);
  if (call.Faulted()) return call.RetAs<VB_BLK>(VB_INVALID_HANDLE, call.FaultCode());
  (void)zone;
  auto lock = Lock();
  if (!S().vbReady) return call.RetAs<VB_BLK>(VB_INVALID_HANDLE, FY_ERR_VB_NOTREADY);
  Pool* chosen = nullptr;
  // Without a named pool, picks the smallest common pool that is large enough and has a free
  // block. With pools of 1000, 3000 and 5000 bytes, a request for 2000 takes the 3000 one, or the
  // 5000 one once that is used up. On equal sizes the lower id wins.
  if (pool == VB_INVALID_POOLID) {
    for (auto& e : S().pools) {
      Pool& p = e.second;
      if (p.info.owner != -1 || p.info.blockSize < size || p.info.inUse == p.info.blockCount) continue;
      if (!chosen || p.info.blockSize < chosen->info.blockSize) chosen = &p;
    }
  } else {
    // A named pool may have any owner, but it must exist and its blocks must be large enough;
    // there is no fallback to another pool.
    auto it = S().pools.find(pool);
    if (it == S().pools.end()) return call.RetAs<VB_BLK>(VB_INVALID_HANDLE, FY_ERR_VB_UNEXIST);
    if (it->second.info.blockSize < size) return call.RetAs<VB_BLK>(VB_INVALID_HANDLE, FY_ERR_VB_ILLEGAL_PARAM);
    chosen = &it->second;
  }
  if (!chosen) return call.RetAs<VB_BLK>(VB_INVALID_HANDLE, FY_ERR_VB_NOBUF);
  for (uint32_t i = 0; i < chosen->info.blockCount; ++i) {
    if (chosen->taken[i]) continue;
    chosen->taken[i] = true;
    ++chosen->info.inUse;
    // Pool id in the upper 16 bits, block index in the lower: block 5 of pool 3 is 0x30005.
    // BlockPool takes it apart again.
    return call.RetAs<VB_BLK>((chosen->info.id << 16) | i, 0);
  }
  // Reached when a named pool has no free block; the search above already skips full pools.
  return call.RetAs<VB_BLK>(VB_INVALID_HANDLE, FY_ERR_VB_NOBUF);
}

namespace {
// Splits a handle into pool and index, or returns null if no such block exists. It does not say
// whether the block is taken, which callers test where it matters. The pointer is good while the
// lock is held and the pool exists.
Pool* BlockPool(VB_BLK blk, uint32_t* index) {
  if (blk == VB_INVALID_HANDLE) return nullptr;
  auto it = S().pools.find(blk >> 16);
  if (it == S().pools.end()) return nullptr;
  uint32_t i = blk & 0xFFFF;
  if (i >= it->second.info.blockCount) return nullptr;
  *index = i;
  return &it->second;
}
}  // namespace

FY_S32 FY_MPI_VB_ReleaseBlock(VB_BLK blk) {
  KIT_CALL("FY_MPI_VB_ReleaseBlock", "%#x", blk);
  auto lock = Lock();
  uint32_t i = 0;
  Pool* p = BlockPool(blk, &i);
  // Releasing a block twice is refused; otherwise inUse would be lowered twice for one block and
  // no longer match taken.
  if (!p || !p->taken[i]) return call.Ret(FY_ERR_VB_ILLEGAL_PARAM);
  p->taken[i] = false;
  --p->info.inUse;
  return call.Ret(0);
}

FY_U32 FY_MPI_VB_Handle2PhysAddr(VB_BLK blk) {
  Call call("FY_MPI_VB_Handle2PhysAddr", "%#x", blk);
  auto lock = Lock();
  uint32_t i = 0;
  Pool* p = BlockPool(blk, &i);
  // A free block has no address to give: the result is then 0, with the error recorded in the
  // call.
  if (!p || !p->taken[i]) return call.RetAs<FY_U32>(0, FY_ERR_VB_ILLEGAL_PARAM);
  return call.RetAs<FY_U32>(p->phys[i], 0);
}

VB_POOL FY_MPI_VB_Handle2PoolId(VB_BLK blk) {
  Call call("FY_MPI_VB_Handle2PoolId", "%#x", blk);
  auto lock = Lock();
  uint32_t i = 0;
  Pool* p = BlockPool(blk, &i);
  // Unlike the address lookup, this accepts the handle of a block that is not taken, since its
  // pool is known either way.
  if (!p) return call.RetAs<VB_POOL>(VB_INVALID_POOLID, FY_ERR_VB_ILLEGAL_PARAM);
  return call.RetAs<VB_POOL>(p->info.id, 0);
}

FY_S32 FY_MPI_VB_SetModPoolConf(VB_UID_E uid, const VB_CONF_S* conf) {
  KIT_CALL("FY_MPI_VB_SetModPoolConf", "%d %u pools", int(uid), conf ? conf->u32MaxPoolCnt : 0u);
  auto lock = Lock();
  if (!conf) return call.Ret(FY_ERR_VB_NULL_PTR);
  // The id is checked before it serves as a map key and later as an owner number, where a negative
  // value could collide with -1 or -2.
  if (int(uid) < 0 || uid >= VB_UID_BUTT || !ValidConf(conf)) return call.Ret(FY_ERR_VB_ILLEGAL_PARAM);
  // While the module's pools exist, their configuration stays as it was when they were built.
  if (S().modReady[int(uid)]) return call.Ret(FY_ERR_VB_NOT_PERM);
  S().modConf[int(uid)] = *conf;
  return call.Ret(0);
}

FY_S32 FY_MPI_VB_GetModPoolConf(VB_UID_E uid, VB_CONF_S* conf) {
  KIT_CALL("FY_MPI_VB_GetModPoolConf", "%d", int(uid));
  auto lock = Lock();
  if (!conf) return call.Ret(FY_ERR_VB_NULL_PTR);
  auto it = S().modConf.find(int(uid));
  if (it == S().modConf.end()) return call.Ret(FY_ERR_VB_NOT_CONFIG);
  *conf = it->second;
  return call.Ret(0);
}

FY_S32 FY_MPI_VB_InitModCommPool(VB_UID_E uid) {
  KIT_CALL("FY_MPI_VB_InitModCommPool", "%d", int(uid));
  auto lock = Lock();
  if (int(uid) < 0 || uid >= VB_UID_BUTT) return call.Ret(FY_ERR_VB_ILLEGAL_PARAM);
  // Module pools need the video buffers initialised, and in turn keep FY_MPI_VB_Exit busy until
  // they are removed.
  if (!S().vbReady) return call.Ret(FY_ERR_VB_NOTREADY);
  auto it = S().modConf.find(int(uid));
  if (it == S().modConf.end()) return call.Ret(FY_ERR_VB_NOT_CONFIG);
  if (S().modReady[int(uid)]) return call.Ret(FY_ERR_VB_BUSY);
  const VB_CONF_S& c = it->second;
  for (uint32_t i = 0; i < c.u32MaxPoolCnt; ++i) {
    const auto& p = c.astCommPool[i];
    if (p.u32BlkCnt == 0) continue;
    if (MakePool(p.u32BlkSize, p.u32BlkCnt, Bounded(p.acMmzName, MAX_MMZ_NAME_LEN), "", int(uid)) ==
        VB_INVALID_POOLID) {
      // Undoes this module's pools alone; common pools and those of other modules are untouched.
      DestroyOwnedBy(int(uid));
      return call.Ret(FY_ERR_VB_NOMEM);
    }
  }
  S().modReady[int(uid)] = true;
  return call.Ret(0);
}

FY_S32 FY_MPI_VB_ExitModCommPool(VB_UID_E uid) {
  KIT_CALL("FY_MPI_VB_ExitModCommPool", "%d", int(uid));
  auto lock = Lock();
  if (int(uid) < 0 || uid >= VB_UID_BUTT) return call.Ret(FY_ERR_VB_ILLEGAL_PARAM);
  // Nothing to remove counts as success, so repeating the exit does no harm.
  if (!AnyPoolOwnedBy(int(uid)) && !S().modReady[int(uid)]) return call.Ret(0);
  // All of the module's pools are checked before the first is destroyed, so a busy answer leaves
  // the whole set intact.
  for (const auto& e : S().pools)
    if (e.second.info.owner == int(uid) && e.second.info.inUse) return call.Ret(FY_ERR_VB_BUSY);
  DestroyOwnedBy(int(uid));
  // The stored configuration remains, so the module's pools can be initialised again without
  // setting it anew.
  S().modReady[int(uid)] = false;
  return call.Ret(0);
}
