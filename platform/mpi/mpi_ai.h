#pragma once
/* Audio input devices of the media kit (our own header). Channel c of a
 * device carries camera c's microphone; it feeds the audio encoder bound to
 * it while the channel and the device are enabled. */
#include "platform/mpi/fy_comm_aio_dev.h"

#ifdef __cplusplus
extern "C" {
#endif

FY_S32 FY_MPI_AI_SetPubAttr(AUDIO_DEV AudioDevId, FY_U32 u32Type, const AIO_ATTR_S* pstAttr);
FY_S32 FY_MPI_AI_GetPubAttr(AUDIO_DEV AudioDevId, AIO_ATTR_S* pstAttr);
FY_S32 FY_MPI_AI_SetChnParam(AUDIO_DEV AudioDevId, AI_CHN AiChn, const AI_CHN_PARAM_S* pstParam);
FY_S32 FY_MPI_AI_EnableChn(AUDIO_DEV AudioDevId, AI_CHN AiChn);
FY_S32 FY_MPI_AI_DisableChn(AUDIO_DEV AudioDevId, AI_CHN AiChn);
FY_S32 FY_MPI_AI_SetTrackMode(AUDIO_DEV AudioDevId, FY_U32 u32TrackMode);
FY_S32 FY_MPI_AI_Enable(AUDIO_DEV AudioDevId);
FY_S32 FY_MPI_AI_Disable(AUDIO_DEV AudioDevId);

#ifdef __cplusplus
}
#endif
