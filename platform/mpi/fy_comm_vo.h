/*
 * Describes the route of a picture to a screen. A channel holds a rectangle inside a layer, the
 * layer covers a rectangle on a device, and the device drives its interfaces with one sync timing.
 * A write-back record takes a device's picture as its source, and another gives the size, format
 * and rate of the copy. Failures use the shared error numbers under the display's module id.
 */
#pragma once
/* Video output of the media kit (our own header). Devices: 0 HD, 1 SD.
 * Layers: 0 HD main, 1 SD, 2 HD picture-in-picture. Write-back unit 0
 * copies the HD device's picture. */
#include "platform/mpi/fy_comm_video.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef FY_S32 VO_DEV;
typedef FY_S32 VO_LAYER;
typedef FY_S32 VO_CHN;
typedef FY_S32 VO_WBC;

#define VO_MAX_DEV_NUM 2
#define VO_MAX_LAYER_NUM 3
#define VO_MAX_CHN_NUM 64

/* Interface types (a bit set). */
#define VO_INTF_CVBS 0x01
/* Each type has its own bit, so one attribute record can name several at once: HDMI with VGA is
   0x20 | 0x04 = 0x24. */
#define VO_INTF_YPBPR 0x02
#define VO_INTF_VGA 0x04
#define VO_INTF_BT656 0x08
#define VO_INTF_BT1120 0x10
#define VO_INTF_HDMI 0x20
typedef FY_U32 VO_INTF_TYPE_E;

/* Interface sync codes. */
typedef enum {
  /* The codes have gaps (2, 3, 16 and 19 among others), so a table indexed by them needs entries
     for the unused values. */
  VO_OUTPUT_PAL = 0,
  VO_OUTPUT_NTSC = 1,
  VO_OUTPUT_1080P24 = 4,
  VO_OUTPUT_1080P25 = 5,
  VO_OUTPUT_1080P30 = 6,
  VO_OUTPUT_720P50 = 7,
  VO_OUTPUT_720P60 = 8,
  VO_OUTPUT_1080I50 = 9,
  VO_OUTPUT_1080I60 = 10,
  VO_OUTPUT_1080P50 = 11,
  VO_OUTPUT_1080P60 = 12,
  VO_OUTPUT_576P50 = 13,
  VO_OUTPUT_480P60 = 14,
  VO_OUTPUT_640x480_60 = 15,
  VO_OUTPUT_800x600_60 = 17,
  VO_OUTPUT_1024x768_60 = 18,
  VO_OUTPUT_1280x1024_60 = 20,
  VO_OUTPUT_1366x768_60 = 21,
  VO_OUTPUT_1440x900_60 = 22,
  VO_OUTPUT_1280x800_60 = 23,
  VO_OUTPUT_1680x1050_60 = 24,
  VO_OUTPUT_1600x1200_60 = 26,
  VO_OUTPUT_1920x1200_60 = 27,
  VO_OUTPUT_2560x1440_30 = 28,
  VO_OUTPUT_2560x1440_60 = 29,
  VO_OUTPUT_3840x2160_30 = 32,
  VO_OUTPUT_3840x2160_60 = 34,
  VO_OUTPUT_4096x2160_30 = 35,
  VO_OUTPUT_800x1280_60 = 36,
  VO_OUTPUT_960H_PAL = 37,
  VO_OUTPUT_BUTT = 38,
} VO_INTF_SYNC_E;

typedef struct {
  FY_U32 u32BgColor; /* 0xRRGGBB */
  VO_INTF_TYPE_E enIntfType;
  VO_INTF_SYNC_E enIntfSync;
} VO_PUB_ATTR_S;

typedef struct {
  RECT_S stDispRect;   /* on the device */
  SIZE_S stImageSize;  /* the layer's own coordinates */
  FY_U32 u32DispFrmRt;
  PIXEL_FORMAT_E enPixFormat;
  FY_U32 bDoubleFrame;
  FY_U32 bClusterMode;
} VO_VIDEO_LAYER_ATTR_S;

typedef struct {
  FY_U32 bSupportCompress;
} VO_COMPRESS_ATTR_S;

typedef struct {
  FY_U32 u32Priority;
  /* Independent of stDispRect: the quarters of a 1920x1080 stImageSize are 960x540 each, even if
     the layer covers only 1280x720 on the device. */
  RECT_S stRect;       /* in the layer's image coordinates */
  FY_U32 bDeflicker;
} VO_CHN_ATTR_S;

typedef struct {
  FY_U32 enSourceType; /* 0: a device */
  FY_U32 u32SourceId;
} VO_WBC_SOURCE_S;

typedef struct {
  SIZE_S stTargetSize;
  PIXEL_FORMAT_E enPixelFormat;
  FY_U32 u32FrameRate;
} VO_WBC_ATTR_S;

/* Works out as 0xA00F8006: 0xA0000000, module id 15 << 16, level 4 << 13 and error number 6. */
#define FY_ERR_VO_NULL_PTR FY_DEF_ERR(FY_ID_VO, FY_ERR_LEVEL_ERROR, FY_EN_ERR_NULL_PTR)
#define FY_ERR_VO_INVALID_DEVID FY_DEF_ERR(FY_ID_VO, FY_ERR_LEVEL_ERROR, FY_EN_ERR_INVALID_DEVID)
#define FY_ERR_VO_INVALID_CHNID FY_DEF_ERR(FY_ID_VO, FY_ERR_LEVEL_ERROR, FY_EN_ERR_INVALID_CHNID)
#define FY_ERR_VO_ILLEGAL_PARAM FY_DEF_ERR(FY_ID_VO, FY_ERR_LEVEL_ERROR, FY_EN_ERR_ILLEGAL_PARAM)
#define FY_ERR_VO_NOT_CONFIG FY_DEF_ERR(FY_ID_VO, FY_ERR_LEVEL_ERROR, FY_EN_ERR_NOT_CONFIG)
#define FY_ERR_VO_NOT_SUPPORT FY_DEF_ERR(FY_ID_VO, FY_ERR_LEVEL_ERROR, FY_EN_ERR_NOT_SUPPORT)
#define FY_ERR_VO_NOT_PERM FY_DEF_ERR(FY_ID_VO, FY_ERR_LEVEL_ERROR, FY_EN_ERR_NOT_PERM)
#define FY_ERR_VO_BUSY FY_DEF_ERR(FY_ID_VO, FY_ERR_LEVEL_ERROR, FY_EN_ERR_BUSY)
#define FY_ERR_VO_NOTREADY FY_DEF_ERR(FY_ID_VO, FY_ERR_LEVEL_ERROR, FY_EN_ERR_SYS_NOTREADY)

#ifdef __cplusplus
}
#endif
