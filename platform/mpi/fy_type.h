#pragma once
/* Basic types of the media kit's C interface (our own header). */
#include <stdint.h>

typedef uint8_t FY_U8;
typedef uint16_t FY_U16;
typedef uint32_t FY_U32;
typedef uint64_t FY_U64;
typedef int8_t FY_S8;
typedef int16_t FY_S16;
typedef int32_t FY_S32;
typedef int64_t FY_S64;
typedef char FY_CHAR;
typedef float FY_FLOAT;
typedef void FY_VOID;
typedef FY_U32 FY_HANDLE;

typedef enum { FY_FALSE = 0, FY_TRUE = 1 } FY_BOOL;

#define FY_SUCCESS 0
#define FY_FAILURE (-1)
#define FY_NULL 0L
