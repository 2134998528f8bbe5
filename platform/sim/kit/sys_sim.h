#pragma once
// Introspection of the simulated system unit and video buffers (tests).
#include <string>
#include <vector>

#include "platform/mpi/fy_comm_vb.h"

namespace simkit {

struct PoolInfo {
  VB_POOL id = VB_INVALID_POOLID;
  uint32_t blockSize = 0;
  uint32_t blockCount = 0;
  std::string name;   // pool name (CreatePoolEx) or ""
  std::string zone;   // memory zone name or ""
  int owner = -1;     // -1 common pool, -2 user pool, else the module id (VB_UID_E)
  uint32_t inUse = 0; // blocks taken and not released
};
std::vector<PoolInfo> Pools();
bool PoolOf(VB_POOL id, PoolInfo* out);
VB_CONF_S VbConf();
bool ModPoolsReady(VB_UID_E uid);
VB_CONF_S ModPoolConf(VB_UID_E uid);

}  // namespace simkit
