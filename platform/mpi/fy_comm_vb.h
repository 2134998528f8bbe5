/*
 * Sets out how video memory is divided into pools of equal-sized blocks, with the ids and errors
 * that go with them. One configuration record lists the common pools; the module ids name the
 * users that have pools of their own.
 */
#pragma once
/* Video-buffer pools of the media kit (our own header). */
#include "platform/mpi/fy_common.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VB_MAX_COMM_POOLS 16
#define VB_MAX_POOLS 256
#define MAX_MMZ_NAME_LEN 16

typedef FY_U32 VB_POOL;
typedef FY_U32 VB_BLK;
/* All bits set (0xFFFFFFFF). Pool and block ids are unsigned, so compare with this value; a test
   for below zero is never true. */
#define VB_INVALID_POOLID (-1U)
#define VB_INVALID_HANDLE (-1U)

typedef struct {
  FY_U32 u32MaxPoolCnt;
  struct {
    FY_U32 u32BlkSize;
    FY_U32 u32BlkCnt;
    FY_CHAR acMmzName[MAX_MMZ_NAME_LEN];
  } astCommPool[VB_MAX_COMM_POOLS];
} VB_CONF_S;

/* Module pools: one set per user module (ids 0..25). */
typedef enum {
  /* Id 8 has no name here, so the named ids are not contiguous. */
  VB_UID_VIU = 0,
  VB_UID_VOU = 1,
  VB_UID_VGS = 2,
  VB_UID_VENC = 3,
  VB_UID_VDEC = 4,
  VB_UID_VDA = 5,
  VB_UID_H264E = 6,
  VB_UID_JPEGE = 7,
  VB_UID_H264D = 9,
  VB_UID_JPEGD = 10,
  VB_UID_VPSS = 11,
  VB_UID_BUTT = 26,
} VB_UID_E;

#define FY_ERR_VB_NULL_PTR FY_DEF_ERR(FY_ID_VB, FY_ERR_LEVEL_ERROR, FY_EN_ERR_NULL_PTR)
#define FY_ERR_VB_NOMEM FY_DEF_ERR(FY_ID_VB, FY_ERR_LEVEL_ERROR, FY_EN_ERR_NOMEM)
#define FY_ERR_VB_NOBUF FY_DEF_ERR(FY_ID_VB, FY_ERR_LEVEL_ERROR, FY_EN_ERR_NOBUF)
#define FY_ERR_VB_UNEXIST FY_DEF_ERR(FY_ID_VB, FY_ERR_LEVEL_ERROR, FY_EN_ERR_UNEXIST)
#define FY_ERR_VB_ILLEGAL_PARAM FY_DEF_ERR(FY_ID_VB, FY_ERR_LEVEL_ERROR, FY_EN_ERR_ILLEGAL_PARAM)
#define FY_ERR_VB_NOTREADY FY_DEF_ERR(FY_ID_VB, FY_ERR_LEVEL_ERROR, FY_EN_ERR_SYS_NOTREADY)
#define FY_ERR_VB_BUSY FY_DEF_ERR(FY_ID_VB, FY_ERR_LEVEL_ERROR, FY_EN_ERR_BUSY)
#define FY_ERR_VB_NOT_PERM FY_DEF_ERR(FY_ID_VB, FY_ERR_LEVEL_ERROR, FY_EN_ERR_NOT_PERM)
#define FY_ERR_VB_NOT_CONFIG FY_DEF_ERR(FY_ID_VB, FY_ERR_LEVEL_ERROR, FY_EN_ERR_NOT_CONFIG)

#ifdef __cplusplus
}
#endif
