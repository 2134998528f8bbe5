#pragma once
/* Records and constants of the audio units' streams (our own header).
 * The audio encoder functions live in mpi_aenc.h. */
#include "platform/mpi/fy_common.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One encoded audio frame; for AAC a whole ADTS frame, 7-byte header
 * included. */
typedef struct {
  FY_U8* pStream;
  FY_U32 u32PhyAddr;
  FY_U32 u32Len; /* the third word: 0 means no frame */
  FY_U64 u64TimeStamp; /* microseconds */
  FY_U32 u32Seq;
} AUDIO_STREAM_S;

#define FY_AAC_ADTS_HEADER_LEN 7

#ifdef __cplusplus
}
#endif
