#pragma once
/* System unit of the media kit: set-up, binds, memory zones (our own header).
 * Order like the hardware: VB_SetConf, VB_Init, SYS_SetConf, SYS_Init; exit in
 * the reverse order. */
#include "platform/mpi/fy_comm_sys.h"

#ifdef __cplusplus
extern "C" {
#endif

FY_S32 FY_MPI_SYS_SetConf(const MPP_SYS_CONF_S* pstSysConf);
FY_S32 FY_MPI_SYS_GetConf(MPP_SYS_CONF_S* pstSysConf);
FY_S32 FY_MPI_SYS_Init(void);
FY_S32 FY_MPI_SYS_Exit(void);

/* Source then destination; a destination has at most one source. */
FY_S32 FY_MPI_SYS_Bind(const MPP_CHN_S* pstSrcChn, const MPP_CHN_S* pstDestChn);
FY_S32 FY_MPI_SYS_UnBind(const MPP_CHN_S* pstSrcChn, const MPP_CHN_S* pstDestChn);
FY_S32 FY_MPI_SYS_GetBindbyDest(const MPP_CHN_S* pstDestChn, MPP_CHN_S* pstSrcChn);

/* Name of the memory zone a unit takes its buffers from ("" = anonymous). */
FY_S32 FY_MPI_SYS_GetMemConf(const MPP_CHN_S* pstMppChn, FY_CHAR* pcMmzName);
FY_S32 FY_MPI_SYS_SetMemConf(const MPP_CHN_S* pstMppChn, const FY_CHAR* pcMmzName);

/* Physically contiguous memory: a physical address the other units accept
 * and the CPU's view of it. */
FY_S32 FY_MPI_SYS_MmzAlloc(FY_U32* pu32PhyAddr, FY_VOID** ppVirtAddr, const FY_CHAR* strMmb,
                           const FY_CHAR* strZone, FY_U32 u32Len);
FY_S32 FY_MPI_SYS_MmzFree(FY_U32 u32PhyAddr, FY_VOID* pVirtAddr);
FY_S32 FY_MPI_SYS_GetCurPts(FY_U64* pu64CurPts);

#ifdef __cplusplus
}
#endif
