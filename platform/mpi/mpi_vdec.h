#pragma once
/* Video decoders of the media kit (our own header). A channel is created,
 * started, fed with stream pieces and bound to a scaler or display channel;
 * its pictures go out through the bind table. */
#include "platform/mpi/fy_comm_vdec.h"

#ifdef __cplusplus
extern "C" {
#endif

FY_S32 FY_MPI_VDEC_CreateChn(VDEC_CHN VdChn, const VDEC_CHN_ATTR_S* pstAttr);
FY_S32 FY_MPI_VDEC_DestroyChn(VDEC_CHN VdChn);
FY_S32 FY_MPI_VDEC_GetChnAttr(VDEC_CHN VdChn, VDEC_CHN_ATTR_S* pstAttr);
FY_S32 FY_MPI_VDEC_StartRecvStream(VDEC_CHN VdChn);
FY_S32 FY_MPI_VDEC_StopRecvStream(VDEC_CHN VdChn);
/* s32MilliSec: -1 blocks until the stream buffer has room, 0 never waits,
 * otherwise waits up to that many milliseconds (then a buffer-full code). */
FY_S32 FY_MPI_VDEC_SendStream(VDEC_CHN VdChn, const VDEC_STREAM_S* pstStream, FY_S32 s32MilliSec);
FY_S32 FY_MPI_VDEC_SetDisplayMode(VDEC_CHN VdChn, VIDEO_DISPLAY_MODE_E enDisplayMode);
FY_S32 FY_MPI_VDEC_GetDisplayMode(VDEC_CHN VdChn, VIDEO_DISPLAY_MODE_E* penDisplayMode);
FY_S32 FY_MPI_VDEC_Query(VDEC_CHN VdChn, VDEC_CHN_STAT_S* pstStat);
/* Drops the stream waiting in the buffer and the decoder's references. */
FY_S32 FY_MPI_VDEC_ResetChn(VDEC_CHN VdChn);

/* Module parameters; set before FY_MPI_SYS_Init. */
FY_S32 FY_MPI_VDEC_GetModParam(VDEC_MOD_PARAM_S* pstModParam);
FY_S32 FY_MPI_VDEC_SetModParam(const VDEC_MOD_PARAM_S* pstModParam);

#ifdef __cplusplus
}
#endif
