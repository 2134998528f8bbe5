#pragma once
/* Driver interface of the TP2830 video receiver, /dev/tp2830 (our own header). */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Picture adjustment of one camera input: 24 bytes, little-endian. */
typedef struct {
  uint8_t chip;      /* always 0 */
  uint8_t chn;       /* camera 0 or 1 */
  uint8_t pad[2];
  uint32_t hue;
  uint32_t contrast;
  int32_t brightness;
  uint32_t saturation;
  uint32_t sharpness;
} tp2802_image_adjust;

#define TP2802_GET_VIDEO_LOSS 0xC0037605u
#define TP2802_GET_VIDEO_MODE 0xC0047604u
#define TP2802_GET_IMAGE_ADJUST 0xC0187607u
#define TP2802_SET_IMAGE_ADJUST 0x40187606u

#ifdef __cplusplus
}
#endif
