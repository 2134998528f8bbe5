#pragma once
/* Video output of the media kit (our own header). */
#include "platform/mpi/fy_comm_vo.h"

#ifdef __cplusplus
extern "C" {
#endif

FY_S32 FY_MPI_VO_SetPubAttr(VO_DEV VoDev, const VO_PUB_ATTR_S* pstPubAttr);
FY_S32 FY_MPI_VO_GetPubAttr(VO_DEV VoDev, VO_PUB_ATTR_S* pstPubAttr);
FY_S32 FY_MPI_VO_Enable(VO_DEV VoDev);
FY_S32 FY_MPI_VO_Disable(VO_DEV VoDev);

FY_S32 FY_MPI_VO_SetVideoLayerAttr(VO_LAYER VoLayer, const VO_VIDEO_LAYER_ATTR_S* pstLayerAttr);
FY_S32 FY_MPI_VO_GetVideoLayerAttr(VO_LAYER VoLayer, VO_VIDEO_LAYER_ATTR_S* pstLayerAttr);
FY_S32 FY_MPI_VO_SetVideoLayerCompressAttr(VO_LAYER VoLayer, const VO_COMPRESS_ATTR_S* pstCompressAttr);
FY_S32 FY_MPI_VO_EnableVideoLayer(VO_LAYER VoLayer);
FY_S32 FY_MPI_VO_DisableVideoLayer(VO_LAYER VoLayer);

/* Channel attributes given between Begin and End take effect together;
 * batches do not nest. */
FY_S32 FY_MPI_VO_SetAttrBegin(VO_LAYER VoLayer);
FY_S32 FY_MPI_VO_SetAttrEnd(VO_LAYER VoLayer);

FY_S32 FY_MPI_VO_SetChnAttr(VO_LAYER VoLayer, VO_CHN VoChn, const VO_CHN_ATTR_S* pstChnAttr);
FY_S32 FY_MPI_VO_GetChnAttr(VO_LAYER VoLayer, VO_CHN VoChn, VO_CHN_ATTR_S* pstChnAttr);
FY_S32 FY_MPI_VO_SetChnFrameRate(VO_LAYER VoLayer, VO_CHN VoChn, FY_S32 s32ChnFrmRate);
FY_S32 FY_MPI_VO_EnableChn(VO_LAYER VoLayer, VO_CHN VoChn);
FY_S32 FY_MPI_VO_DisableChn(VO_LAYER VoLayer, VO_CHN VoChn);
FY_S32 FY_MPI_VO_ShowChn(VO_LAYER VoLayer, VO_CHN VoChn);
FY_S32 FY_MPI_VO_HideChn(VO_LAYER VoLayer, VO_CHN VoChn);
FY_S32 FY_MPI_VO_PauseChn(VO_LAYER VoLayer, VO_CHN VoChn);
FY_S32 FY_MPI_VO_ResumeChn(VO_LAYER VoLayer, VO_CHN VoChn);

/* Makes display device VoDev carry sound (u32Setting 1) from the HDMI audio
 * output device, or not (0). */
FY_S32 FY_MPI_VO_SetHdmiAudio(VO_DEV VoDev, FY_U32 u32Setting);

FY_S32 FY_MPI_VO_SetWbcSource(VO_WBC VoWbc, const VO_WBC_SOURCE_S* pstWbcSource);
FY_S32 FY_MPI_VO_SetWbcDepth(VO_WBC VoWbc, FY_U32 u32Depth);
FY_S32 FY_MPI_VO_SetWbcAttr(VO_WBC VoWbc, const VO_WBC_ATTR_S* pstWbcAttr);
FY_S32 FY_MPI_VO_EnableWbc(VO_WBC VoWbc);
FY_S32 FY_MPI_VO_DisableWbc(VO_WBC VoWbc);

#ifdef __cplusplus
}
#endif
