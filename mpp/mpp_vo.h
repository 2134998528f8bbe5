#pragma once
// The video output: the HD device with its main and picture-in-picture
// layers, the SD device fed by the write-back of the HD picture, and the
// display channels laid out in the kit's window modes.
#include "platform/mpi/fy_comm_vo.h"

// Output size and frame rate of an interface-sync code; 0 or -1.
int vo_getWH(int sync, int* width, int* height, int* rate);
// Rectangle of window `index` in window mode `mode` for a layer image of
// `size`: 0 (nothing written when the mode has no such window), or
// FY_ERR_VO_NULL_PTR when a pointer is missing.
int vo_getWndRect(int index, int mode, const SIZE_S* size, RECT_S* rect);
// Windows of a mode (0 for modes without a table entry).
int vo_windowCount(int mode);

class VoModule {
 public:
  VoModule() = default;
  virtual ~VoModule() = default;

  // Device start: hd 1 starts the HD device with `sync` and its layers, hd 0
  // the SD device with sync 0 (PAL) or 1 (NTSC). 0 or the failing code.
  int vo_startDev(int hd, int sync);
  int vo_startChn(int layer, int mode, int chn);
  int vo_startAllChn(int hd, int mode, int chn);
  int vo_stopAllChn(int hd, int mode);
  int vo_wbcVpuStart(int ntsc);
  void vo_wbcVpuStop();
  // Full teardown, never run by the recorder itself.
  void vo_teardown();
  int vo_disableDev(int dev);
  int vo_disableLayer(int layer);

  int HdIntfSync() const { return m_IntfSync; }
  int PipWidth() const { return m_PipWidth; }
  int PipHeight() const { return m_PipHeight; }
  int PipX() const { return m_PipX; }
  int PipY() const { return m_PipY; }

  int m_SingleLayer = 0;
  int m_CompressedLayer = 1;
  // Channels 0 and 1 of layer 0 shown by the media player (-1 none).
  int m_ShownChn[2] = {-1, -1};

 private:
  int StartHd(int sync);
  int StartSd(int ntsc);
  int StartChannels(int layer, int n, int mode, int chn);
  int StartPipChannel();

  int m_IntfSync = 0;
  int m_PipWidth = 0, m_PipHeight = 0, m_PipX = 0, m_PipY = 0;
};
