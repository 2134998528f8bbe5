#pragma once
/* Records and constants of the video encoder's streams (our own header).
 * The encoder functions live in mpi_venc.h. */
#include "platform/mpi/fy_common.h"

#ifdef __cplusplus
extern "C" {
#endif

/* NAL unit types carried by a pack (the codecs' own numbers). */
typedef enum {
  H264E_NALU_PSLICE = 1,
  H264E_NALU_ISLICE = 5, /* IDR slice */
  H264E_NALU_SEI = 6,
  H264E_NALU_SPS = 7,
  H264E_NALU_PPS = 8,
} H264E_NALU_TYPE_E;

typedef enum {
  H265E_NALU_PSLICE = 1,
  H265E_NALU_ISLICE = 19, /* IDR_W_RADL */
  H265E_NALU_VPS = 32,
  H265E_NALU_SPS = 33,
  H265E_NALU_PPS = 34,
  H265E_NALU_SEI = 39,
} H265E_NALU_TYPE_E;

typedef enum {
  JPEGE_PACK_ECS = 5,
  JPEGE_PACK_APP = 6,
  JPEGE_PACK_VDO = 7,
  JPEGE_PACK_PIC = 8,
} JPEGE_PACK_TYPE_E;

typedef union {
  H264E_NALU_TYPE_E enH264EType;
  H265E_NALU_TYPE_E enH265EType;
  JPEGE_PACK_TYPE_E enJPEGEType;
} VENC_DATA_TYPE_U;

/* Reference type of a frame: 0 is an IDR (key) frame. */
typedef enum {
  BASE_IDRSLICE = 0,
  BASE_PSLICE_REFTOIDR = 1,
  BASE_PSLICE_REFBYBASE = 2,
  BASE_PSLICE_REFBYENHANCE = 3,
  ENHANCE_PSLICE_REFBYENHANCE = 4,
  ENHANCE_PSLICE_NOTFORREF = 5,
} H264E_REF_TYPE_E;
typedef H264E_REF_TYPE_E H265E_REF_TYPE_E;

/* Further units inside one pack (offsets relative to the pack's payload). */
typedef struct {
  VENC_DATA_TYPE_U u32PackType;
  FY_U32 u32PackOffset;
  FY_U32 u32PackLength;
} VENC_PACK_INFO_S;

/* One pack of an encoded frame: its payload is u32Len - u32Offset bytes
 * from pu8Addr + u32Offset. Video packs begin with 00 00 00 01. */
typedef struct {
  FY_U64 u64PhyAddr;
  FY_U8* pu8Addr;
  FY_U32 u32Len;
  FY_U64 u64PTS; /* microseconds, the encoder's own clock */
  FY_BOOL bFrameEnd;
  VENC_DATA_TYPE_U DataType;
  FY_U32 u32Offset;
  FY_U32 u32DataNum;
  VENC_PACK_INFO_S stPackInfo[8];
} VENC_PACK_S;

/* Per-frame information. The reference-type word sits at a different
 * place for H.264 and H.265 frames. */
typedef struct {
  FY_U32 u32PicBytesNum;
  FY_U32 u32PSkipMbNum;
  FY_U32 u32IpropNum;
  H264E_REF_TYPE_E enRefType;
  FY_U32 u32UpdateAttrCnt;
  FY_U32 u32StartQp;
} VENC_STREAM_INFO_H264_S;

typedef struct {
  FY_U32 u32PicBytesNum;
  FY_U32 u32PSkipCuNum;
  FY_U32 u32IpropNum;
  FY_U32 u32Inter64x64CuNum;
  FY_U32 u32Inter32x32CuNum;
  FY_U32 u32Inter16x16CuNum;
  FY_U32 u32Inter8x8CuNum;
  FY_U32 u32Intra32x32CuNum;
  FY_U32 u32Intra16x16CuNum;
  FY_U32 u32Intra8x8CuNum;
  FY_U32 u32Intra4x4CuNum;
  H265E_REF_TYPE_E enRefType;
  FY_U32 u32UpdateAttrCnt;
  FY_U32 u32StartQp;
} VENC_STREAM_INFO_H265_S;

typedef struct {
  FY_U32 u32PicBytesNum;
  FY_U32 u32UpdateAttrCnt;
  FY_U32 u32Qfactor;
} VENC_STREAM_INFO_JPEG_S;

/* One encoded frame: the pack array belongs to the caller, who sets
 * u32PackCount to its room before asking for a frame. */
typedef struct {
  VENC_PACK_S* pstPack;
  FY_U32 u32PackCount;
  FY_U32 u32Seq;
  union {
    VENC_STREAM_INFO_H264_S stH264Info;
    VENC_STREAM_INFO_H265_S stH265Info;
    VENC_STREAM_INFO_JPEG_S stJpegInfo;
  };
} VENC_STREAM_S;

/* Channel status: the third word counts complete frames waiting, the fourth
 * the packs of the next waiting frame. */
typedef struct {
  FY_U32 u32LeftPics;
  FY_U32 u32LeftStreamBytes;
  FY_U32 u32LeftStreamFrames;
  FY_U32 u32CurPacks;
  FY_U32 u32LeftRecvPics;
  FY_U32 u32LeftEncPics;
} VENC_CHN_STAT_S;

#ifdef __cplusplus
}
#endif
