#pragma once
/* Audio output devices of the media kit (our own header): device 1 analog,
 * device 3 HDMI. An output plays what it gets in real time. */
#include "platform/mpi/fy_comm_aio_dev.h"

#ifdef __cplusplus
extern "C" {
#endif

FY_S32 FY_MPI_AO_SetPubAttr(AUDIO_DEV AudioDevId, FY_U32 u32Type, const AIO_ATTR_S* pstAttr);
FY_S32 FY_MPI_AO_GetPubAttr(AUDIO_DEV AudioDevId, AIO_ATTR_S* pstAttr);
FY_S32 FY_MPI_AO_SetChnParam(AUDIO_DEV AudioDevId, AO_CHN AoChn, const AO_CHN_PARAM_S* pstParam);
FY_S32 FY_MPI_AO_EnableChn(AUDIO_DEV AudioDevId, AO_CHN AoChn);
FY_S32 FY_MPI_AO_DisableChn(AUDIO_DEV AudioDevId, AO_CHN AoChn);
FY_S32 FY_MPI_AO_SetTrackMode(AUDIO_DEV AudioDevId, FY_U32 u32TrackMode);
FY_S32 FY_MPI_AO_Enable(AUDIO_DEV AudioDevId);
FY_S32 FY_MPI_AO_Disable(AUDIO_DEV AudioDevId);
/* Samples sent at u32InSampleRate are resampled to the device's rate. */
FY_S32 FY_MPI_AO_EnableReSmp(AUDIO_DEV AudioDevId, AO_CHN AoChn, FY_U32 u32InSampleRate, FY_U32 u32BitWidth);
FY_S32 FY_MPI_AO_DisableReSmp(AUDIO_DEV AudioDevId, AO_CHN AoChn);
/* Queues one frame; milliSec: 0 no wait, -1 wait for room. */
FY_S32 FY_MPI_AO_SendFrame(AUDIO_DEV AudioDevId, AO_CHN AoChn, const AUDIO_FRAME_S* pstFrame, FY_S32 milliSec);

#ifdef __cplusplus
}
#endif
