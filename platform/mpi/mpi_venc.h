#pragma once
/* Video and JPEG encoder channels of the media kit (our own header).
 * A channel is fed along its bind; it encodes only between StartRecvPic and
 * StopRecvPic. Encoded frames wait in the channel's stream buffer until they
 * are got and released. */
#include "platform/mpi/fy_comm_venc_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

FY_S32 FY_MPI_VENC_CreateChn(VENC_CHN VeChn, const VENC_CHN_ATTR_S* pstAttr);
FY_S32 FY_MPI_VENC_DestroyChn(VENC_CHN VeChn);
FY_S32 FY_MPI_VENC_GetChnAttr(VENC_CHN VeChn, VENC_CHN_ATTR_S* pstAttr);
FY_S32 FY_MPI_VENC_SetChnAttr(VENC_CHN VeChn, const VENC_CHN_ATTR_S* pstAttr);
FY_S32 FY_MPI_VENC_StartRecvPic(VENC_CHN VeChn);
FY_S32 FY_MPI_VENC_StopRecvPic(VENC_CHN VeChn);
FY_S32 FY_MPI_VENC_Query(VENC_CHN VeChn, VENC_CHN_STAT_S* pstStat);
/* Takes the oldest waiting frame. u32PackCount is the room of pstPack on
 * entry and the packs written on return; a frame with more packs than the
 * room is refused and stays. milliSec: 0 no wait, -1 wait for ever. */
FY_S32 FY_MPI_VENC_GetStream(VENC_CHN VeChn, VENC_STREAM_S* pstStream, FY_S32 milliSec);
FY_S32 FY_MPI_VENC_ReleaseStream(VENC_CHN VeChn, VENC_STREAM_S* pstStream);
/* A descriptor that is readable while a frame waits. */
FY_S32 FY_MPI_VENC_GetFd(VENC_CHN VeChn);
FY_S32 FY_MPI_VENC_RequestIDR(VENC_CHN VeChn, FY_BOOL bInstant);

#ifdef __cplusplus
}
#endif
