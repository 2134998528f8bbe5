#pragma once
// Whether a clip on a card holds any picture, read from its top-level MP4
// boxes (a few headers, never the samples).
#include <cstdint>
#include <string>

namespace mp4 {

// An empty clip is its index and at most a first fragment that never
// became one: about a second of video, some 3.4 MB at the highest bit rate
// the recorder sets (27 Mbit/s). Larger files need not be read.
constexpr int64_t kMaxEmptyClipBytes = 8 << 20;

// True for a clip that no player can show a picture of: 0 bytes, or a
// fragmented MP4 without a whole "moof" box (its index alone, or a first
// fragment still hidden as "free" when the clip was cut). False for a clip
// with a fragment, an MP4 that is not fragmented (its index holds its
// samples), a file that does not begin with an "ftyp" box, and a file that
// cannot be read.
bool IsEmptyClip(const std::string& realPath);

}  // namespace mp4
