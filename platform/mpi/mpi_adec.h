#pragma once
/* Audio decoders of the media kit (our own header). Decoded samples go to
 * the audio output channels bound to the decoder. */
#include "platform/mpi/fy_comm_adec.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Samples per decoded frame of the decoders created after this call. */
FY_S32 FY_MPI_ADEC_SetFrameSize(ADEC_CHN AdChn, FY_U32 u32FrameSize);
FY_S32 FY_MPI_ADEC_CreateChn(ADEC_CHN AdChn, const ADEC_CHN_ATTR_S* pstAttr);
FY_S32 FY_MPI_ADEC_DestroyChn(ADEC_CHN AdChn);
/* bBlock: wait while the bound outputs are full (they drain in real time). */
FY_S32 FY_MPI_ADEC_SendStream(ADEC_CHN AdChn, const AUDIO_STREAM_S* pstStream, FY_BOOL bBlock);
FY_S32 FY_MPI_ADEC_ClearChnBuf(ADEC_CHN AdChn);

#ifdef __cplusplus
}
#endif
