/*
 * Holds the engine's open state together with the two surfaces and rectangles in g_tde. The screen
 * opens the engine and configures it once, then calls tde_scale after each redraw that copied
 * something; without an open engine that call does nothing.
 */
#include "fbscreen/tde_scale.h"

#include "common/log.h"
#include "platform/mpi/mpi_tde.h"

namespace {
TdeScaleState g_tde;  // the GUI thread's only
}

int tde_open() {
  int ret = FY_TDE2_Open();
  if (ret != 0) {
    DVR_ERROR("HI_TDE2_Open failed:0x%x\n", ret);
    g_tde.open = false;
    return ret;
  }
  g_tde.open = true;
  return 0;
}

void tde_close() {
  // The screen's destructor calls this even when scaling was never in use, so only an opened
  // engine is closed.
  if (g_tde.open) FY_TDE2_Close();
  g_tde.open = false;
}

void tde_configure(uint32_t smemStart, uint32_t xres, uint32_t yres, uint32_t lineLength, uint32_t srcWidth,
                   uint32_t srcHeight, bool argb8888) {
  uint32_t bpp = argb8888 ? 4 : 2;
  TDE2_SURFACE_S s{};
  s.u32PhyAddr = smemStart + xres * yres * bpp;
  s.enColorFmt = argb8888 ? TDE2_COLOR_FMT_ARGB8888 : TDE2_COLOR_FMT_ARGB1555;
  s.u32Height = yres;
  s.u32Width = xres;
  s.u32Stride = lineLength;
  s.bAlphaMax255 = argb8888 ? 1 : 0;
  s.bAlphaExt1555 = 0;
  s.u8Alpha0 = argb8888 ? 255 : 0;
  s.u8Alpha1 = 255;
  g_tde.src = s;
  // Centres the source: 1024 of 1280 pixels start at (1280 - 1024) >> 1 = 128. The subtraction is
  // unsigned, so the source must not exceed the page.
  g_tde.srcRect = TDE2_RECT_S{int32_t((xres - srcWidth) >> 1), int32_t((yres - srcHeight) >> 1), srcWidth, srcHeight};
  s.u32PhyAddr = smemStart;
  g_tde.dst = s;
  g_tde.dstRect = TDE2_RECT_S{0, 0, xres, yres};
}

const TdeScaleState& tde_state() { return g_tde; }

void tde_scale() {
  if (!g_tde.open) return;
  FY_TDE2_WaitAllDone();
  TDE_HANDLE h = FY_TDE2_BeginJob();
  if (uint32_t(h) == 0xA02A8004u) {
    DVR_ERROR("start job failed!");
    return;
  }
  if (FY_TDE2_QuickResize(h, &g_tde.src, &g_tde.srcRect, &g_tde.dst, &g_tde.dstRect) != 0) DVR_ERROR("tde failed!");
  int ret = FY_TDE2_EndJob(h, FY_TRUE, FY_TRUE, 100);
  if (ret < 0) {
    DVR_ERROR("Line:%d,FY_TDE2_EndJob failed,ret=0x%x!\n", 126, ret);
    FY_TDE2_CancelJob(h);
  }
}
