#pragma once
/* Motion detection (VDA) records (our own header). */
#include "platform/mpi/fy_common.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef FY_S32 VDA_CHN;
#define VDA_MAX_CHN_NUM 32

/* Initialisation: nine words. The channel watches channel 0 of processing
 * group s32VpssGrp. */
typedef struct {
  VDA_CHN VdaChn;
  FY_U32 u32MaxChnNum;
  FY_S32 s32VpssGrp;
  FY_U32 au32Word3[2];
  FY_U32 u32BlockSize; /* cell edge in pixels */
  FY_U32 u32Width;
  FY_U32 u32Height;
  FY_U32 u32Word8;
} VDA_MD_INIT_S;

typedef void (*VDA_MD_CALLBACK)(VDA_CHN VdaChn, FY_VOID* pData);

typedef struct {
  VDA_CHN VdaChn;
  FY_U32 bEnable;
  FY_U32 u32Threshold; /* luma change of a pixel that counts */
  FY_U32 au32Word3[2];
  VDA_MD_CALLBACK pfnCallback;
} VDA_MD_CONFIG_S;

/* Result: W x H cells, one byte per cell row by row (W bytes a row); a
 * cell's value is the share (0..100) of its pixels that changed. The cell
 * bytes stay valid until the channel's next result. */
typedef struct {
  FY_U32 u32Width;
  FY_U32 u32Height;
  FY_U32 au32Word2[7];
  FY_U8* pu8Cells;
} VDA_MD_RESULT_S;

#define FY_ERR_VDA_INVALID_CHNID FY_DEF_ERR(FY_ID_VDA, FY_ERR_LEVEL_ERROR, FY_EN_ERR_INVALID_CHNID)
#define FY_ERR_VDA_ILLEGAL_PARAM FY_DEF_ERR(FY_ID_VDA, FY_ERR_LEVEL_ERROR, FY_EN_ERR_ILLEGAL_PARAM)
#define FY_ERR_VDA_EXIST FY_DEF_ERR(FY_ID_VDA, FY_ERR_LEVEL_ERROR, FY_EN_ERR_EXIST)
#define FY_ERR_VDA_UNEXIST FY_DEF_ERR(FY_ID_VDA, FY_ERR_LEVEL_ERROR, FY_EN_ERR_UNEXIST)
#define FY_ERR_VDA_NULL_PTR FY_DEF_ERR(FY_ID_VDA, FY_ERR_LEVEL_ERROR, FY_EN_ERR_NULL_PTR)
#define FY_ERR_VDA_BUF_EMPTY FY_DEF_ERR(FY_ID_VDA, FY_ERR_LEVEL_ERROR, FY_EN_ERR_BUF_EMPTY)

#ifdef __cplusplus
}
#endif
