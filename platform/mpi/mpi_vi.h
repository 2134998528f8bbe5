/*
 * Declares C-linkage calls on two levels: devices addressed by VI_DEV, and channels addressed by
 * VI_CHN with their own binding, attributes, skip mode and buffer settings. Setters take const
 * structures or plain numbers, and getters write through a pointer the caller supplies.
 */
#pragma once
/* Video input functions (our own header). */
#include "platform/mpi/fy_comm_vi.h"

#ifdef __cplusplus
extern "C" {
#endif

FY_S32 FY_MPI_VI_SetDevAttr(VI_DEV ViDev, const VI_DEV_ATTR_S* pstDevAttr);
FY_S32 FY_MPI_VI_GetDevAttr(VI_DEV ViDev, VI_DEV_ATTR_S* pstDevAttr);
FY_S32 FY_MPI_VI_EnableDev(VI_DEV ViDev);
FY_S32 FY_MPI_VI_DisableDev(VI_DEV ViDev);

/* The binding is described by a structure here, but undone by channel number alone. */
FY_S32 FY_MPI_VI_BindChn(VI_CHN ViChn, const VI_CHN_BIND_ATTR_S* pstChnBindAttr);
FY_S32 FY_MPI_VI_UnBindChn(VI_CHN ViChn);
FY_S32 FY_MPI_VI_GetChnBind(VI_CHN ViChn, VI_CHN_BIND_ATTR_S* pstChnBindAttr);

FY_S32 FY_MPI_VI_SetChnAttr(VI_CHN ViChn, const VI_CHN_ATTR_S* pstAttr);
FY_S32 FY_MPI_VI_GetChnAttr(VI_CHN ViChn, VI_CHN_ATTR_S* pstAttr);
FY_S32 FY_MPI_VI_EnableChn(VI_CHN ViChn);
FY_S32 FY_MPI_VI_DisableChn(VI_CHN ViChn);

/* Skip mode 1 keeps one field of two (interlaced inputs); 0 keeps all. */
FY_S32 FY_MPI_VI_SetSkipMode(VI_CHN ViChn, FY_U32 u32SkipMode);
FY_S32 FY_MPI_VI_GetSkipMode(VI_CHN ViChn, FY_U32* pu32SkipMode);

FY_S32 FY_MPI_VI_SetChnVBCnt(VI_CHN ViChn, FY_U32 u32Cnt);
FY_S32 FY_MPI_VI_GetChnVBCnt(VI_CHN ViChn, FY_U32* pu32Cnt);
FY_S32 FY_MPI_VI_AttachVbPool(VI_CHN ViChn, FY_U32 u32PoolId);
FY_S32 FY_MPI_VI_DetachVbPool(VI_CHN ViChn);

#ifdef __cplusplus
}
#endif
