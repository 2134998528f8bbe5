/*
 * Declares the channel type, attribute record and error codes for audio encoding, usable from C
 * and C++.
 */
#pragma once
/* Audio encoder channel attributes (our own header). */
#include "platform/mpi/fy_comm_aio.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef FY_S32 AENC_CHN;
#define AENC_MAX_CHN_NUM 32

/* Six words. */
typedef struct {
  FY_U32 enType;         /* payload type, FY_PT_AAC, ... */
  FY_U32 u32BufSize;     /* frames the channel holds */
  /* With the sample rate this fixes how much time a frame covers: 1024 samples at 48000 Hz last
     about 21.3 ms. */
  FY_U32 u32PtNumPerFrm; /* samples per input frame */
  FY_U32 u32SampleRate;
  FY_U32 u32BitWidth;
  FY_U32 u32Reserved;
} AENC_CHN_ATTR_S;

/* Each code is built from the encoder's module id, a level and a reason; the reasons are shared
   with the other units, and the module id tells whose error it is. */
#define FY_ERR_AENC_INVALID_CHNID FY_DEF_ERR(FY_ID_AENC, FY_ERR_LEVEL_ERROR, FY_EN_ERR_INVALID_CHNID)
#define FY_ERR_AENC_ILLEGAL_PARAM FY_DEF_ERR(FY_ID_AENC, FY_ERR_LEVEL_ERROR, FY_EN_ERR_ILLEGAL_PARAM)
#define FY_ERR_AENC_EXIST FY_DEF_ERR(FY_ID_AENC, FY_ERR_LEVEL_ERROR, FY_EN_ERR_EXIST)
#define FY_ERR_AENC_UNEXIST FY_DEF_ERR(FY_ID_AENC, FY_ERR_LEVEL_ERROR, FY_EN_ERR_UNEXIST)
#define FY_ERR_AENC_NULL_PTR FY_DEF_ERR(FY_ID_AENC, FY_ERR_LEVEL_ERROR, FY_EN_ERR_NULL_PTR)
#define FY_ERR_AENC_NOT_SUPPORT FY_DEF_ERR(FY_ID_AENC, FY_ERR_LEVEL_ERROR, FY_EN_ERR_NOT_SUPPORT)
#define FY_ERR_AENC_BUF_EMPTY FY_DEF_ERR(FY_ID_AENC, FY_ERR_LEVEL_ERROR, FY_EN_ERR_BUF_EMPTY)
#define FY_ERR_AENC_NOMEM FY_DEF_ERR(FY_ID_AENC, FY_ERR_LEVEL_ERROR, FY_EN_ERR_NOMEM)

#ifdef __cplusplus
}
#endif
