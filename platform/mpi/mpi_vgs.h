#pragma once
/* Scaler (VGS) channels of the media kit (our own header): pictures bound
 * into a channel come out scaled through the bind table. */
#include "platform/mpi/fy_comm_vgs.h"

#ifdef __cplusplus
extern "C" {
#endif

FY_S32 FY_MPI_VGS_CreateChn(VGS_CHN VgsChn);
FY_S32 FY_MPI_VGS_DestroyChn(VGS_CHN VgsChn);
FY_S32 FY_MPI_VGS_SetChnMode(VGS_CHN VgsChn, FY_U32 u32Mode, const VGS_CHN_MODE_S* pstMode);
FY_S32 FY_MPI_VGS_GetChnMode(VGS_CHN VgsChn, FY_U32* pu32Mode, VGS_CHN_MODE_S* pstMode);

#ifdef __cplusplus
}
#endif
