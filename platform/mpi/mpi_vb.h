#pragma once
/* Video-buffer pools of the media kit (our own header). */
#include "platform/mpi/fy_comm_vb.h"

#ifdef __cplusplus
extern "C" {
#endif

FY_S32 FY_MPI_VB_SetConf(const VB_CONF_S* pstVbConf);
FY_S32 FY_MPI_VB_GetConf(VB_CONF_S* pstVbConf);
FY_S32 FY_MPI_VB_Init(void);
FY_S32 FY_MPI_VB_Exit(void);

/* Named pools outside the common ones; VB_INVALID_POOLID on failure. */
VB_POOL FY_MPI_VB_CreatePool(FY_U32 u32BlkSize, FY_U32 u32BlkCnt, const FY_CHAR* pcMmzName);
VB_POOL FY_MPI_VB_CreatePoolEx(FY_U32 u32BlkSize, FY_U32 u32BlkCnt, const FY_CHAR* pcMmzName,
                               const FY_CHAR* pcPoolName);
FY_S32 FY_MPI_VB_DestroyPool(VB_POOL Pool);

/* Pool VB_INVALID_POOLID takes a block from the smallest fitting common pool. */
VB_BLK FY_MPI_VB_GetBlock(VB_POOL Pool, FY_U32 u32BlkSize, const FY_CHAR* pcMmzName);
FY_S32 FY_MPI_VB_ReleaseBlock(VB_BLK Block);
FY_U32 FY_MPI_VB_Handle2PhysAddr(VB_BLK Block);
VB_POOL FY_MPI_VB_Handle2PoolId(VB_BLK Block);

FY_S32 FY_MPI_VB_SetModPoolConf(VB_UID_E enVbUid, const VB_CONF_S* pstVbConf);
FY_S32 FY_MPI_VB_GetModPoolConf(VB_UID_E enVbUid, VB_CONF_S* pstVbConf);
FY_S32 FY_MPI_VB_InitModCommPool(VB_UID_E enVbUid);
FY_S32 FY_MPI_VB_ExitModCommPool(VB_UID_E enVbUid);

#ifdef __cplusplus
}
#endif
