#pragma once
// Helpers the media units share: kernel-module parameters and video-buffer
// pools. They depend on no media unit, so any unit may use them.

// An integer kernel-module parameter from /sys/module/MODULE/parameters/PARAM.
int Mpp_COMM_Get_Mod_Param(const char* module, const char* param, int defaultValue, int* out);
// Bytes of one video buffer (pixel formats 22 and 23 only; else -1).
int Mpp_COMM_GetVbBlkSize(int width, int height, int pixelFormat, int align);
// A pool "viM_<chn>[<count>]" for a video-input channel; the pool id or -1.
int Mpp_COMM_CreateViChnPool(int chn, int blkCnt, int width, int height, int pixelFormat, int align = 128);
