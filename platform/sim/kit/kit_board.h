#pragma once
namespace simkit {
// Registers the kit's emulated devices (/dev/fb0, /dev/tp2830) and its
// control verbs (screenshot). Idempotent; called by the board's start-up.
void BoardBoot();
}  // namespace simkit
