#pragma once
/* Attributes of the audio input and output devices and the sample frames
 * they carry (our own header). Encoded frames are in fy_comm_aio.h. */
#include "platform/mpi/fy_comm_aio.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef FY_S32 AUDIO_DEV;
typedef FY_S32 AI_CHN;
typedef FY_S32 AO_CHN;
#define AIO_MAX_DEV_NUM 10
#define AIO_MAX_CHN_NUM 16

/* Device attributes: nine words. Words 4 to 8 are the interface's own,
 * passed through. */
typedef struct {
  FY_U32 u32SampleRate;
  FY_U32 u32ChnCnt;
  FY_U32 u32BitWidth;
  FY_U32 au32Intf[5];
  FY_U32 u32FrameBytes; /* bytes of one frame over all channels */
} AIO_ATTR_S;

/* Channel parameters: three words. */
typedef struct {
  FY_U32 u32Mode;
  FY_U32 u32FrameBytes; /* bytes of one frame of the channel */
  FY_U32 u32Reserved;
} AIO_CHN_PARAM_S;
typedef AIO_CHN_PARAM_S AI_CHN_PARAM_S;
typedef AIO_CHN_PARAM_S AO_CHN_PARAM_S;

/* Raw samples handed to an output: 16-bit, interleaved. */
typedef struct {
  FY_S16* ps16Data;
  FY_U32 u32Samples; /* per channel */
  FY_U32 u32SampleRate;
  FY_U32 u32ChnCnt;
  FY_U64 u64TimeStamp;
  FY_U32 u32Seq;
} AUDIO_FRAME_S;

#define FY_ERR_AI_INVALID_DEVID FY_DEF_ERR(FY_ID_AI, FY_ERR_LEVEL_ERROR, FY_EN_ERR_INVALID_DEVID)
#define FY_ERR_AI_INVALID_CHNID FY_DEF_ERR(FY_ID_AI, FY_ERR_LEVEL_ERROR, FY_EN_ERR_INVALID_CHNID)
#define FY_ERR_AI_ILLEGAL_PARAM FY_DEF_ERR(FY_ID_AI, FY_ERR_LEVEL_ERROR, FY_EN_ERR_ILLEGAL_PARAM)
#define FY_ERR_AI_NULL_PTR FY_DEF_ERR(FY_ID_AI, FY_ERR_LEVEL_ERROR, FY_EN_ERR_NULL_PTR)
#define FY_ERR_AI_NOT_CONFIG FY_DEF_ERR(FY_ID_AI, FY_ERR_LEVEL_ERROR, FY_EN_ERR_NOT_CONFIG)
#define FY_ERR_AI_NOT_PERM FY_DEF_ERR(FY_ID_AI, FY_ERR_LEVEL_ERROR, FY_EN_ERR_NOT_PERM)
#define FY_ERR_AO_INVALID_DEVID FY_DEF_ERR(FY_ID_AO, FY_ERR_LEVEL_ERROR, FY_EN_ERR_INVALID_DEVID)
#define FY_ERR_AO_INVALID_CHNID FY_DEF_ERR(FY_ID_AO, FY_ERR_LEVEL_ERROR, FY_EN_ERR_INVALID_CHNID)
#define FY_ERR_AO_ILLEGAL_PARAM FY_DEF_ERR(FY_ID_AO, FY_ERR_LEVEL_ERROR, FY_EN_ERR_ILLEGAL_PARAM)
#define FY_ERR_AO_NULL_PTR FY_DEF_ERR(FY_ID_AO, FY_ERR_LEVEL_ERROR, FY_EN_ERR_NULL_PTR)
#define FY_ERR_AO_NOT_CONFIG FY_DEF_ERR(FY_ID_AO, FY_ERR_LEVEL_ERROR, FY_EN_ERR_NOT_CONFIG)
#define FY_ERR_AO_NOT_PERM FY_DEF_ERR(FY_ID_AO, FY_ERR_LEVEL_ERROR, FY_EN_ERR_NOT_PERM)
#define FY_ERR_AO_BUF_FULL FY_DEF_ERR(FY_ID_AO, FY_ERR_LEVEL_ERROR, FY_EN_ERR_BUF_FULL)

#ifdef __cplusplus
}
#endif
