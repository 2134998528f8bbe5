/*
 * Translates between key codes, the codes of two remote controls and key names. All four lookups
 * scan one constant table from the top and return the first match, so a key added there is known
 * to each of them.
 */
#include "common/keycodes.h"

#include <cstring>

namespace keys {
namespace {
struct Entry {
  int key;
  uint32_t remoteA;
  uint32_t remoteB;
  const char* name;
};
const Entry kKeys[] = {
    {KEY_PLAY, 0x00FE04FB, 0xF708FF00, "PLAY"},   {KEY_REC, 0x00FE18E7, 0xBA45FF00, "REC"},
    {KEY_SNAP, 0x00FE0DF2, 0xB847FF00, "SNAP"},   {KEY_UP, 0x00FE46B9, 0xBF40FF00, "UP"},
    {KEY_DOWN, 0x00FE16E9, 0xE619FF00, "DOWN"},   {KEY_LEFT, 0x00FE47B8, 0xF807FF00, "LEFT"},
    {KEY_RIGHT, 0x00FE15EA, 0xF609FF00, "RIGHT"}, {KEY_OK, 0x00FE55AA, 0xEA15FF00, "OK"},
    {KEY_MENU, 0x00FE10EF, 0xF30CFF00, "MENU"},   {KEY_STOP, 0x00FE02FD, 0xE718FF00, "STOP"},
    {KEY_ESC, 0x00FE14EB, 0xA15EFF00, "ESC"},     {KEY_DEL, 0x00FE40BF, 0xA55AFF00, "DEL"},
};
}  // namespace

int FromRemoteCode(uint32_t value) {
  for (const Entry& e : kKeys)
    if (e.remoteA == value || e.remoteB == value) return e.key;
  return 0;
}

uint32_t RemoteCode(int key, int set) {
  for (const Entry& e : kKeys)
    if (e.key == key) return set == 0 ? e.remoteA : e.remoteB;
  return 0;
}

int FromName(const char* name) {
  if (!name) return 0;
  // The comparison is exact and case-sensitive: "UP" matches, "up" gives 0.
  for (const Entry& e : kKeys)
    if (std::strcmp(e.name, name) == 0) return e.key;
  return 0;
}

// The returned string is a literal from the table, so callers must not free it.
const char* Name(int key) {
  for (const Entry& e : kKeys)
    if (e.key == key) return e.name;
  return nullptr;
}
}  // namespace keys
