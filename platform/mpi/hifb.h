#pragma once
/* The platform's own framebuffer ioctls (our own header). */

/* Shows (1) or hides (0) the framebuffer's graphics layer; argument: int*. */
#define FBIOPUT_SHOW_HIFB 0x40044665u
