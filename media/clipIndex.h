#pragma once
// What a fragmented clip says about its own length: the durations and the
// creation time in its moov, and its index ("mfra") after the last fragment.
// The writer fills the header when it closes a clip; a clip cut before its
// index (a power cut, a pulled card) is completed from its fragments when
// its card is next mounted.
//
// Everything here reads box headers and the small boxes that describe the
// fragments (moov, moof), never the samples, and writes only into the
// header's fields, the box that follows "mvex" and after the last whole
// fragment: no fragment moves and no sample is rewritten.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace mp4 {

// Seconds from 1904-01-01 (the MP4 epoch) to 1970-01-01.
constexpr uint64_t kEpoch1904 = 2082844800;

// Where one track's header fields lie in the file.
struct TrackHeader {
  uint32_t id = 0;
  uint32_t timescale = 0;        // mdhd
  uint32_t defaultDuration = 0;  // trex
  int64_t tkhdAt = -1;
  int tkhdVersion = 0;
  int64_t mdhdAt = -1;
  int mdhdVersion = 0;
};

// A fragmented clip's moov, as file offsets.
struct MovieHeader {
  int64_t moovAt = -1;
  int64_t moovSize = 0;
  int64_t mvhdAt = -1;
  int mvhdVersion = 0;
  uint32_t timescale = 0;
  int64_t mvexAt = -1;  // a box with a 32-bit size
  int64_t mvexSize = 0;
  int64_t mehdAt = -1;  // inside mvex; -1 when it has none
  int mehdVersion = 0;
  // The moov's child right after mvex, where a mehd can be made: -1 when
  // mvex is the last child.
  int64_t nextAt = -1;
  int64_t nextSize = 0;
  char nextType[4] = {0, 0, 0, 0};
  std::vector<TrackHeader> tracks;

  const TrackHeader* Track(uint32_t id) const;
};

// ftyp then moov at the start of the file. False for a file that is not a
// fragmented MP4 (no mvex) or that cannot be read.
bool ReadMovieHeader(int fd, int64_t fileSize, MovieHeader* out);

// One "traf" of a moof: its track, the decode time of its first sample
// (tfdt) and how long its samples last, in the track's timescale.
struct TrafTime {
  uint32_t track = 0;
  int index = 0;  // 1 for the moof's first traf
  uint64_t start = 0;
  uint64_t length = 0;
};

// The times of a whole moof held in memory. False when it is no moof that
// can be read (a traf without tfdt among them).
bool ReadMoofTimes(const uint8_t* moof, size_t size, const MovieHeader& movie, std::vector<TrafTime>* out);

// Where a track's samples end, in its timescale.
struct TrackEnd {
  uint32_t track = 0;
  uint64_t end = 0;
};
void AddTrafTimes(const std::vector<TrafTime>& trafs, std::vector<TrackEnd>* ends);

// The writes of a completion and of a clip's close, in order; a test stands
// in for them to stop where a power cut would. Each returns false on a
// failure, with errno set.
class ClipWrites {
 public:
  virtual ~ClipWrites() = default;
  virtual bool Write(int fd, const void* data, size_t size, int64_t at);
  virtual bool Truncate(int fd, int64_t size);
  virtual bool Sync(int fd);
};
ClipWrites& CardWrites();

// Writes the tracks' lengths (mdhd, tkhd), the movie's (mvhd, and a mehd
// in mvex where the box after it leaves room) and the creation time
// (seconds since 1904) into the moov, field by field. Each step leaves a
// header that every reader still takes: a field that is written or not, the
// mehd made out of the box after mvex in four synced steps. A field too small
// for its value keeps it. False when a write failed.
bool WriteLengths(int fd, const MovieHeader& movie, const std::vector<TrackEnd>& ends, uint64_t created1904,
                  ClipWrites& writes = CardWrites());

// The start of a clip named "YYYYMMDD_HHMMSS_N.mp4" (any folder), in seconds
// since 1970 of that local time; false for another name.
bool ClipStartFromName(const std::string& path, int64_t* unixSeconds);

enum class Completion {
  kComplete,   // it has its index: nothing to do
  kCompleted,  // index and lengths written
  kLeft,       // not a clip this can read (or not one fragment in it): left as it is
  kFailed,     // a write failed: the clip is as playable as before, and a later run goes on
};

// Completes a clip left without its index: cuts what follows its last whole
// fragment (a fragment never finished, a partial index), writes the lengths
// into its header, then its index, the last 16 bytes ("mfro") last. A cut at
// any moment leaves a clip that plays as far as before; run again, it
// completes it.
Completion CompleteClip(const std::string& realPath, ClipWrites& writes = CardWrites());

// Completes every clip of a card's video folder (its day folders) that
// lacks its index, but none for which isOpen("YYYYMMDD/NAME.mp4") is true.
// The number completed.
int CompleteCutClips(const std::string& realVideoDir, const std::function<bool(const std::string&)>& isOpen);

}  // namespace mp4
