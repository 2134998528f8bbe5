#pragma once
/* Audio decoder records and error codes of the media kit (our own header). */
#include "platform/mpi/fy_comm_aio.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef FY_S32 ADEC_CHN;
#define ADEC_MAX_CHN_NUM 8

/* Channel attributes, in the order the application fills them. */
typedef struct {
  FY_U32 enType;        /* payload: 37 AAC */
  FY_U32 u32BufSize;    /* stream buffer, in frames */
  FY_U32 u32FrameLen;   /* samples of one decoded frame */
  FY_U32 u32SampleRate;
  FY_U32 u32BitWidth;   /* 16 */
  FY_U32 u32Mode;       /* 0: whole frames are sent */
} ADEC_CHN_ATTR_S;

#define FY_ERR_ADEC_INVALID_CHNID FY_DEF_ERR(FY_ID_ADEC, FY_ERR_LEVEL_ERROR, FY_EN_ERR_INVALID_CHNID)
#define FY_ERR_ADEC_ILLEGAL_PARAM FY_DEF_ERR(FY_ID_ADEC, FY_ERR_LEVEL_ERROR, FY_EN_ERR_ILLEGAL_PARAM)
#define FY_ERR_ADEC_EXIST FY_DEF_ERR(FY_ID_ADEC, FY_ERR_LEVEL_ERROR, FY_EN_ERR_EXIST)
#define FY_ERR_ADEC_UNEXIST FY_DEF_ERR(FY_ID_ADEC, FY_ERR_LEVEL_ERROR, FY_EN_ERR_UNEXIST)
#define FY_ERR_ADEC_NULL_PTR FY_DEF_ERR(FY_ID_ADEC, FY_ERR_LEVEL_ERROR, FY_EN_ERR_NULL_PTR)
#define FY_ERR_ADEC_NOT_SUPPORT FY_DEF_ERR(FY_ID_ADEC, FY_ERR_LEVEL_ERROR, FY_EN_ERR_NOT_SUPPORT)
#define FY_ERR_ADEC_NOT_PERM FY_DEF_ERR(FY_ID_ADEC, FY_ERR_LEVEL_ERROR, FY_EN_ERR_NOT_PERM)
#define FY_ERR_ADEC_BUF_FULL FY_DEF_ERR(FY_ID_ADEC, FY_ERR_LEVEL_ERROR, FY_EN_ERR_BUF_FULL)
#define FY_ERR_ADEC_SYS_NOTREADY FY_DEF_ERR(FY_ID_ADEC, FY_ERR_LEVEL_ERROR, FY_EN_ERR_SYS_NOTREADY)

#ifdef __cplusplus
}
#endif
