#pragma once
// The 2D-engine scaling of the interface: Qt draws into the framebuffer's
// second page; after every flush the engine scales the centred source
// rectangle (reserved[1] x reserved[2]) of that page onto the whole visible
// page.
#include <cstdint>

#include "platform/mpi/fy_comm_tde.h"

struct TdeScaleState {
  bool open = false;
  TDE2_SURFACE_S src{}, dst{};
  TDE2_RECT_S srcRect{}, dstRect{};
};

int tde_open();
void tde_close();
void tde_scale();
// Surfaces and rectangles from the framebuffer: both pages of xres x yres at
// smemStart (visible) and after it (drawing); 32-bit when argb8888.
void tde_configure(uint32_t smemStart, uint32_t xres, uint32_t yres, uint32_t lineLength, uint32_t srcWidth,
                   uint32_t srcHeight, bool argb8888);
const TdeScaleState& tde_state();
