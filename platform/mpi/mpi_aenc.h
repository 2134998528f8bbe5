#pragma once
/* Audio encoder channels of the media kit (our own header). A channel
 * encodes what the audio input bound to it delivers; for AAC each frame is
 * a whole ADTS frame. A frame got stays valid until the channel's next
 * GetStream or its release. */
#include "platform/mpi/fy_comm_aenc.h"

#ifdef __cplusplus
extern "C" {
#endif

FY_S32 FY_MPI_AENC_CreateChn(AENC_CHN AeChn, const AENC_CHN_ATTR_S* pstAttr);
FY_S32 FY_MPI_AENC_DestroyChn(AENC_CHN AeChn);
/* milliSec: 0 no wait, -1 wait for a frame. */
FY_S32 FY_MPI_AENC_GetStream(AENC_CHN AeChn, AUDIO_STREAM_S* pstStream, FY_S32 milliSec);
FY_S32 FY_MPI_AENC_ReleaseStream(AENC_CHN AeChn, const AUDIO_STREAM_S* pstStream);
/* A descriptor that is readable while frames wait (for select/poll). */
FY_S32 FY_MPI_AENC_GetFd(AENC_CHN AeChn);

#ifdef __cplusplus
}
#endif
