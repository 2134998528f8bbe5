/*
 * Finds the time and place of each fragment in a fragmented MP4 and, when the file lacks its
 * closing index, writes the lengths and that index into it. CompleteCutClips walks the day folders
 * and hands each clip to CompleteClip, which reads the moov into a MovieHeader and then steps over
 * moof and mdat pairs. The times from each moof feed two lists: the track ends, which WriteLengths
 * puts into the header, and the index entries, which BuildIndex turns into an mfra. The write
 * order matters: cut, lengths, index, then the final 16 bytes that HasIndex looks for, with a sync
 * between these steps.
 */
#include "media/clipIndex.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "common/log.h"

namespace mp4 {
namespace {

// The moov is read into memory whole, so its size field must not decide the allocation unchecked.
// A larger moov makes ReadMovieHeader fail and the clip is left as it is.
constexpr uint64_t kMaxMoovBytes = 4 << 20;
// A moof above this makes CompleteClip leave the whole clip alone; it does not count as the end of
// the fragments.
constexpr uint64_t kMaxMoofBytes = 1 << 20;
// One read at a fragment holds our moof (under 1 kB) and the mdat header
// after it.
constexpr size_t kChunk = 4096;
// Between the last whole fragment and the end of a cut clip of ours: a
// fragment never finished (its moof hidden as "free", its mdat), a partial
// index, bytes the card never wrote.
constexpr int kMaxTailBoxes = 8;
// Size, type, version with flags, and the size of the whole mfra: four 32-bit fields.
constexpr size_t kMfroBytes = 16;
constexpr size_t kTfraEntryBytes = 19;  // 64-bit time and offset, 1-byte numbers

uint32_t Be32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
uint64_t Be64(const uint8_t* p) { return (uint64_t(Be32(p)) << 32) | Be32(p + 4); }
void Put32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}
void Put64(uint8_t* p, uint64_t v) {
  Put32(p, uint32_t(v >> 32));
  Put32(p + 4, uint32_t(v));
}
bool Is(const char* type, const char* want) { return std::memcmp(type, want, 4) == 0; }
bool Is(const uint8_t* type, const char* want) { return std::memcmp(type, want, 4) == 0; }

// Reads exactly n bytes or fails: short reads are continued, and reaching the end of the file
// early counts as a failure.
bool ReadAt(int fd, void* buf, size_t n, int64_t at) {
  size_t done = 0;
  while (done < n) {
    const ssize_t r = ::pread(fd, static_cast<uint8_t*>(buf) + done, n - done, off_t(at + int64_t(done)));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    done += size_t(r);
  }
  return true;
}

// A box header in p[0, n): its size (0: to the end of its container) and
// header length. False when the header is not all there.
bool Header(const uint8_t* p, size_t n, uint64_t* size, size_t* header) {
  if (n < 8) return false;
  *size = Be32(p);
  *header = 8;
  // A 32-bit size of 1 means that the real size is in the 8 bytes after the type. Whether the size
  // is plausible is left to the callers, which compare it with the header length and the room
  // there is.
  if (*size == 1) {
    if (n < 16) return false;
    *size = Be64(p + 8);
    *header = 16;
  }
  return true;
}

// A whole box inside buf[0, end).
struct Box {
  size_t at = 0;
  size_t size = 0;
  size_t header = 0;
  // type and body point into the buffer that was parsed, so a Box must not outlive it.
  const uint8_t* type = nullptr;
  const uint8_t* body = nullptr;  // after the header
  size_t bodySize = 0;
};

bool BoxAt(const uint8_t* buf, size_t end, size_t at, Box* b) {
  if (at > end) return false;
  uint64_t size;
  size_t header;
  if (!Header(buf + at, end - at, &size, &header)) return false;
  if (size == 0) size = end - at;
  // Besides keeping reads inside the buffer, this guarantees a size of at least 8, so a walk that
  // adds it to its position always moves forward.
  if (size < header || size > end - at) return false;
  b->at = at;
  b->size = size_t(size);
  b->header = header;
  b->type = buf + at + 4;
  b->body = buf + at + header;
  b->bodySize = b->size - header;
  return true;
}

// Calls f on each child of `parent` until f returns false.
template <typename F>
void Children(const uint8_t* buf, const Box& parent, F f) {
  // The walk also ends, without an error, at the first child that does not fit. Callers therefore
  // note which boxes they have seen and decide afterwards whether enough was there.
  const size_t end = parent.at + parent.size;
  Box c;
  for (size_t at = parent.at + parent.header; BoxAt(buf, end, at, &c); at += c.size)
    if (!f(c)) return;
}

// The content of a full box (its version byte), or 0 when it is shorter
// than a version-0 or version-1 body of `v0` or `v1` bytes.
bool FullBox(const Box& b, size_t v0, size_t v1, int* version) {
  // The version byte and flags take 4 bytes, which must be there before the version is read. A
  // version other than 1 is held to the version-0 length.
  if (b.bodySize < 4) return false;
  *version = b.body[0];
  return b.bodySize >= (*version == 1 ? v1 : v0);
}

// Fills t from one trak. base is the file offset of buf[0], so the stored positions are places in
// the file that WriteLengths can write to; they point at the version byte, after the box header.
bool ReadTrak(const uint8_t* buf, int64_t base, const Box& trak, TrackHeader* t) {
  bool tkhd = false, mdhd = false;
  Children(buf, trak, [&](const Box& c) {
    int v;
    if (Is(c.type, "tkhd") && FullBox(c, 24, 36, &v)) {
      t->tkhdAt = base + int64_t(c.at + c.header);
      t->tkhdVersion = v;
      // The track number follows the version word and two times: 4 + 4 + 4 = 12 in version 0, 4 +
      // 8 + 8 = 20 in version 1. The timescale in mdhd and mvhd lies at the same offsets.
      t->id = Be32(c.body + (v == 1 ? 20 : 12));
      tkhd = true;
    } else if (Is(c.type, "mdia")) {
      Children(buf, c, [&](const Box& d) {
        int dv;
        if (Is(d.type, "mdhd") && FullBox(d, 20, 32, &dv)) {
          t->mdhdAt = base + int64_t(d.at + d.header);
          t->mdhdVersion = dv;
          t->timescale = Be32(d.body + (dv == 1 ? 20 : 12));
          mdhd = true;
        }
        return true;
      });
    }
    return true;
  });
  // Both are required because WriteLengths writes at both positions.
  return tkhd && mdhd;
}

// A top-level box as its header describes it. Unlike a Box, it may claim more bytes than the file
// has; Whole tells.
struct FileBox {
  int64_t at = 0;
  uint64_t size = 0;  // 0: to the end of the file
  size_t header = 0;
  uint8_t type[4] = {0, 0, 0, 0};
};

// The header of the top-level box at `at`; false when no whole header lies
// before fileSize.
bool FileBoxAt(int fd, int64_t at, int64_t fileSize, FileBox* b) {
  uint8_t h[16];
  // Near the end of the file fewer than 16 bytes may remain, and 8 are enough for a normal header.
  // The value means nothing when at lies past the end, but the next line tests that before using
  // it.
  const size_t n = size_t(fileSize - at < 16 ? fileSize - at : 16);
  if (fileSize - at < 8 || !ReadAt(fd, h, n, at)) return false;
  if (!Header(h, n, &b->size, &b->header)) return false;
  b->at = at;
  std::memcpy(b->type, h + 4, 4);
  return true;
}

// A size of 0 is not whole here, being smaller than any header, so callers that accept such a box
// test for it themselves.
bool Whole(const FileBox& b, int64_t fileSize) {
  return b.size >= b.header && b.size <= uint64_t(fileSize - b.at);
}

// The last 16 bytes are an mfro that points back at an mfra.
bool HasIndex(int fd, int64_t size) {
  uint8_t t[kMfroBytes], h[8];
  // The smallest index is an 8-byte mfra header and the 16-byte mfro, 24 bytes together.
  if (size < int64_t(kMfroBytes + 8) || !ReadAt(fd, t, sizeof t, size - int64_t(sizeof t))) return false;
  if (Be32(t) != kMfroBytes || !Is(t + 4, "mfro")) return false;
  const uint32_t mfra = Be32(t + 12);
  // The distance is counted back from the end of the file: with 1000 bytes and a value of 100, the
  // mfra header must be at 900 and give 100 as its own size.
  if (mfra < kMfroBytes + 8 || int64_t(mfra) > size || !ReadAt(fd, h, sizeof h, size - mfra)) return false;
  return Be32(h) == mfra && Is(h + 4, "mfra");
}

// What follows the last whole fragment is what a cut clip of ours ends in.
bool TailIsOurs(int fd, int64_t at, int64_t size) {
  // This decides whether CompleteClip may truncate, so an unexpected box type means the clip is
  // kept untouched. The end must show itself within kMaxTailBoxes headers.
  for (int n = 0; n < kMaxTailBoxes; ++n) {
    FileBox b;
    if (!FileBoxAt(fd, at, size, &b)) return true;  // a header cut short, or the end
    static const uint8_t kZero[4] = {0, 0, 0, 0};
    if (std::memcmp(b.type, kZero, 4) == 0 && b.size == 0) return true;  // never written
    if (!Is(b.type, "free") && !Is(b.type, "skip") && !Is(b.type, "moof") && !Is(b.type, "mdat") &&
        !Is(b.type, "mfra"))
      return false;
    // A box that runs to or past the end of the file is the last one, and is accepted as cut
    // short. A size smaller than its own header is not a box and is refused.
    if (b.size == 0 || !Whole(b, size)) return b.size == 0 || b.size >= b.header;
    at += int64_t(b.size);
  }
  return false;
}

// One traf of one fragment: its start time, the file offset of its moof and its number in that
// moof, counted from 1.
struct IndexEntry {
  uint32_t track;
  uint64_t time;
  int64_t moofAt;
  int traf;
};

// The mfra of the entries, tracks in the moov's order, its mfro last.
std::vector<uint8_t> BuildIndex(const MovieHeader& movie, const std::vector<IndexEntry>& entries) {
  // Room for the mfra header, whose size is known only once every table is in.
  std::vector<uint8_t> out(8);
  for (const TrackHeader& t : movie.tracks) {
    std::vector<const IndexEntry*> mine;
    // The table stores the traf number in one byte, so a higher number gets no entry rather than a
    // wrong one.
    for (const IndexEntry& e : entries)
      if (e.track == t.id && e.traf <= 255) mine.push_back(&e);
    if (mine.empty()) continue;
    const size_t at = out.size();
    // The fixed part is six 32-bit fields. Two entries give 24 + 2 * 19 = 62 bytes.
    out.resize(at + 24 + mine.size() * kTfraEntryBytes);
    // Taken after the resize, which may have moved the storage.
    uint8_t* p = out.data() + at;
    Put32(p, uint32_t(24 + mine.size() * kTfraEntryBytes));
    std::memcpy(p + 4, "tfra", 4);
    Put32(p + 8, 0x01000000);  // version 1
    Put32(p + 12, t.id);
    Put32(p + 16, 0);  // 1-byte traf, trun and sample numbers
    Put32(p + 20, uint32_t(mine.size()));
    p += 24;
    for (const IndexEntry* e : mine) {
      Put64(p, e->time);
      Put64(p + 8, uint64_t(e->moofAt));
      p[16] = uint8_t(e->traf);
      // The time is that of the traf's first sample, hence run 1 and sample 1.
      p[17] = 1;
      p[18] = 1;
      p += kTfraEntryBytes;
    }
  }
  // With one track of two entries this is 8 + 62 + 16 = 86. The same number goes into the mfra
  // header and the mfro, and HasIndex compares the two.
  const size_t total = out.size() + kMfroBytes;
  out.resize(total);
  Put32(out.data(), uint32_t(total));
  std::memcpy(out.data() + 4, "mfra", 4);
  uint8_t* mfro = out.data() + total - kMfroBytes;
  Put32(mfro, kMfroBytes);
  std::memcpy(mfro + 4, "mfro", 4);
  Put32(mfro + 8, 0);
  Put32(mfro + 12, uint32_t(total));
  return out;
}

}  // namespace

const TrackHeader* MovieHeader::Track(uint32_t id) const {
  for (const TrackHeader& t : tracks)
    if (t.id == id) return &t;
  return nullptr;
}

bool ReadMovieHeader(int fd, int64_t fileSize, MovieHeader* out) {
  *out = MovieHeader{};
  FileBox b;
  if (!FileBoxAt(fd, 0, fileSize, &b) || !Is(b.type, "ftyp") || b.size == 0 || !Whole(b, fileSize)) return false;
  int64_t at = int64_t(b.size);
  for (int n = 0;; ++n) {
    // The moov must be among the first four boxes after ftyp, with only filler before it. A box of
    // size 0 is refused because nothing can follow it.
    if (n == 4 || !FileBoxAt(fd, at, fileSize, &b) || b.size == 0 || !Whole(b, fileSize)) return false;
    if (Is(b.type, "moov")) break;
    if (!Is(b.type, "free") && !Is(b.type, "skip") && !Is(b.type, "wide")) return false;
    at += int64_t(b.size);
  }
  if (b.size > kMaxMoovBytes) return false;
  std::vector<uint8_t> buf(size_t(b.size));
  if (!ReadAt(fd, buf.data(), buf.size(), b.at)) return false;
  Box moov;
  if (!BoxAt(buf.data(), buf.size(), 0, &moov)) return false;
  const int64_t base = b.at;
  out->moovAt = b.at;
  out->moovSize = int64_t(b.size);
  bool mvhd = false, bad = false, afterMvex = false;
  std::vector<std::pair<uint32_t, uint32_t>> trex;  // track, default duration
  Children(buf.data(), moov, [&](const Box& c) {
    int v;
    // Set by the mvex branch below during the previous child's turn, so this records the one box
    // that directly follows mvex.
    if (afterMvex) {
      out->nextAt = base + int64_t(c.at);
      out->nextSize = int64_t(c.size);
      std::memcpy(out->nextType, c.type, 4);
      afterMvex = false;
    }
    if (Is(c.type, "mvhd") && FullBox(c, 20, 32, &v)) {
      out->mvhdAt = base + int64_t(c.at + c.header);
      out->mvhdVersion = v;
      out->timescale = Be32(c.body + (v == 1 ? 20 : 12));
      mvhd = true;
    } else if (Is(c.type, "trak")) {
      TrackHeader t;
      // One unreadable track rejects the whole header, since its lengths could not be written.
      if (!ReadTrak(buf.data(), base, c, &t)) bad = true;
      out->tracks.push_back(t);
    } else if (Is(c.type, "mvex") && c.header == 8 && out->mvexAt < 0) {
      out->mvexAt = base + int64_t(c.at);
      out->mvexSize = int64_t(c.size);
      afterMvex = true;
      Children(buf.data(), c, [&](const Box& d) {
        int dv;
        if (Is(d.type, "mehd") && FullBox(d, 8, 12, &dv)) {
          out->mehdAt = base + int64_t(d.at + d.header);
          out->mehdVersion = dv;
        } else if (Is(d.type, "trex") && d.bodySize >= 16) {
          trex.push_back({Be32(d.body + 4), Be32(d.body + 12)});
        }
        return true;
      });
    }
    return true;
  });
  // Matched after the walk, so the order of trak and mvex inside the moov does not matter.
  for (TrackHeader& t : out->tracks)
    for (const auto& d : trex)
      if (d.first == t.id) t.defaultDuration = d.second;
  return mvhd && !bad && out->mvexAt >= 0 && !out->tracks.empty();
}

// Appends one TrafTime per traf to out. On false, out may already hold the trafs before the bad
// one, so the caller must discard it.
bool ReadMoofTimes(const uint8_t* buf, size_t size, const MovieHeader& movie, std::vector<TrafTime>* out) {
  Box moof;
  if (!BoxAt(buf, size, 0, &moof) || !Is(moof.type, "moof")) return false;
  bool ok = true;
  int index = 0;
  Children(buf, moof, [&](const Box& traf) {
    if (!Is(traf.type, "traf")) return true;
    TrafTime t;
    t.index = ++index;
    bool tfhd = false, tfdt = false, haveDefault = false;
    uint32_t defaultDuration = 0;
    Children(buf, traf, [&](const Box& c) {
      const uint8_t* p = c.body;
      const size_t n = c.bodySize;
      if (Is(c.type, "tfhd")) {
        // The assignment is also the return value: it records the failure and stops the walk over
        // the children in one go.
        if (n < 8) return ok = false;
        const uint32_t flags = Be32(p) & 0xFFFFFF;
        t.track = Be32(p + 4);
        // Optional fields come in flag order: an 8-byte data offset, then a 4-byte description
        // index, then the default duration. With flags 0x0A the duration is at 8 + 4 = 12.
        size_t o = 8 + ((flags & 0x01) ? 8 : 0) + ((flags & 0x02) ? 4 : 0);
        if (flags & 0x08) {
          if (n < o + 4) return ok = false;
          defaultDuration = Be32(p + o);
          haveDefault = true;
        }
        tfhd = true;
      } else if (Is(c.type, "tfdt")) {
        if (n < 8 || (p[0] == 1 && n < 12)) return ok = false;
        t.start = p[0] == 1 ? Be64(p + 4) : Be32(p + 4);
        tfdt = true;
      } else if (Is(c.type, "trun")) {
        // The track and the default duration come from the tfhd, so a run before it cannot be
        // measured.
        if (!tfhd || n < 8) return ok = false;
        const uint32_t flags = Be32(p) & 0xFFFFFF;
        const uint64_t count = Be32(p + 4);
        const size_t o = 8 + ((flags & 0x01) ? 4 : 0) + ((flags & 0x04) ? 4 : 0);
        // Each of the four flags from 0x100 to 0x800 adds a 4-byte value per sample. The duration
        // is the first of them, so it sits at the start of each record.
        size_t each = 0;
        for (uint32_t bit = 0x100; bit <= 0x800; bit <<= 1)
          if (flags & bit) each += 4;
        // n < o is tested first so that n - o cannot wrap. count is 64-bit, so multiplying it by
        // at most 16 cannot overflow.
        if (n < o || count * each > uint64_t(n - o)) return ok = false;
        if (flags & 0x100) {
          for (uint64_t i = 0; i < count; ++i) t.length += Be32(p + o + i * each);
        } else {
          const TrackHeader* track = movie.Track(t.track);
          // Without durations per sample, the fragment's default goes before the track's default
          // from trex; with neither, the run adds nothing.
          const uint32_t d = haveDefault ? defaultDuration : track ? track->defaultDuration : 0;
          t.length += count * d;
        }
      }
      return true;
    });
    // Without a tfdt the start is unknown, and a guessed one would put wrong times into the index.
    if (!ok || !tfhd || !tfdt) return ok = false;
    out->push_back(t);
    return true;
  });
  return ok;
}

void AddTrafTimes(const std::vector<TrafTime>& trafs, std::vector<TrackEnd>* ends) {
  for (const TrafTime& t : trafs) {
    const uint64_t end = t.start + t.length;
    bool found = false;
    for (TrackEnd& e : *ends) {
      if (e.track != t.track) continue;
      // The furthest end wins, not the latest seen. A traf starting at 90000 and lasting 45000
      // moves its track's end to 135000 unless it is already later.
      if (end > e.end) e.end = end;
      found = true;
    }
    if (!found) ends->push_back({t.track, end});
  }
}

bool ClipWrites::Write(int fd, const void* data, size_t size, int64_t at) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pwrite(fd, static_cast<const uint8_t*>(data) + done, size - done, off_t(at + int64_t(done)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of 0 bytes sets no errno, but callers report errno after a failure.
      if (n == 0) errno = ENOSPC;
      return false;
    }
    done += size_t(n);
  }
  return true;
}

bool ClipWrites::Truncate(int fd, int64_t size) { return ::ftruncate(fd, off_t(size)) == 0; }

// EINVAL means that the file does not support syncing, which is not treated as a failed write.
bool ClipWrites::Sync(int fd) { return ::fdatasync(fd) == 0 || errno == EINVAL; }

ClipWrites& CardWrites() {
  // Never deleted, so it stays usable while static objects are being destroyed at exit.
  static ClipWrites* writes = new ClipWrites;
  return *writes;
}

// The positions in movie must match the file as it is now: after a mehd has been made, the header
// has to be read again before another call.
bool WriteLengths(int fd, const MovieHeader& movie, const std::vector<TrackEnd>& ends, uint64_t created1904,
                  ClipWrites& writes) {
  struct Field {
    int64_t at;
    uint8_t bytes[8];
    size_t size;
  };
  std::vector<Field> fields;
  // A 32-bit field (version 0) keeps a value it cannot hold.
  auto field = [&](int64_t at, int version, uint64_t value) {
    Field f{at, {}, version == 1 ? 8u : 4u};
    if (version == 1) Put64(f.bytes, value);
    else if (value <= 0xFFFFFFFFu) Put32(f.bytes, uint32_t(value));
    else return;
    fields.push_back(f);
  };
  // Creation and modification time, then what follows them.
  auto times = [&](int64_t at, int version) {
    // 0 stands for an unknown start and leaves the times in the file alone.
    if (created1904 == 0) return;
    field(at + 4, version, created1904);
    field(at + (version == 1 ? 12 : 8), version, created1904);
  };
  uint64_t length = 0;  // the movie's, in its timescale
  for (const TrackHeader& t : movie.tracks) {
    uint64_t end = 0;
    for (const TrackEnd& e : ends)
      if (e.track == t.id) end = e.end;
    const int s = t.mdhdVersion == 1 ? 8 : 4;
    times(t.mdhdAt, t.mdhdVersion);
    // The duration follows the version word, two times and the timescale: offset 16 in version 0
    // and 24 in version 1.
    field(t.mdhdAt + 8 + 2 * s, t.mdhdVersion, end);
    uint64_t inMovie = 0;
    // A timescale of 0 or a product too large for 64 bits leaves the length at 0. Otherwise it is
    // rounded up so that the last sample is not cut: 135001 units at 90000 per second become 1501
    // in a movie timescale of 1000.
    if (t.timescale > 0 && movie.timescale > 0 && end <= UINT64_MAX / movie.timescale)
      inMovie = (end * movie.timescale + t.timescale - 1) / t.timescale;
    const int ts = t.tkhdVersion == 1 ? 8 : 4;
    times(t.tkhdAt, t.tkhdVersion);
    // tkhd has the track number and a reserved word before its duration, which puts it at 20 or
    // 28. This one is in the movie's timescale, unlike the mdhd's.
    field(t.tkhdAt + 12 + 2 * ts, t.tkhdVersion, inMovie);
    if (inMovie > length) length = inMovie;
  }
  const int ms = movie.mvhdVersion == 1 ? 8 : 4;
  times(movie.mvhdAt, movie.mvhdVersion);
  field(movie.mvhdAt + 8 + 2 * ms, movie.mvhdVersion, length);
  // These fields do not depend on each other, so one sync after all of them is enough.
  for (const Field& f : fields)
    if (!writes.Write(fd, f.bytes, f.size, f.at)) return false;
  if (!writes.Sync(fd)) return false;

  if (movie.mehdAt >= 0) {
    fields.clear();
    field(movie.mehdAt + 4, movie.mehdVersion, length);
    for (const Field& f : fields)
      if (!writes.Write(fd, f.bytes, f.size, f.at) || !writes.Sync(fd)) return false;
    return true;
  }
  // A mehd at the end of mvex, made of the box after it (the muxer's
  // "udta", a "free"): that box becomes "free"; the mehd's body and a free
  // header for the rest go inside it; its first 20 bytes get the mehd's
  // header; then mvex takes them in. Each step is a header readers take.
  const int64_t at = movie.nextAt;
  const int64_t size = movie.nextSize;
  const char* type = movie.nextType;
  // A mehd with a 64-bit length takes 20 bytes, and what is left must be nothing or at least an
  // 8-byte box header. 21 to 27 bytes would leave a gap that no box can fill. Going without a mehd
  // is not a failure.
  if (at < 0 || at != movie.mvexAt + movie.mvexSize || !(size == 20 || size >= 28)) return true;
  uint8_t b[20];
  if (Is(type, "mehd")) {
    // Made by a run that was cut before mvex took it in.
    if (size != 20) return true;
    Put32(b, 0x01000000);
    Put64(b + 4, length);
    if (!writes.Write(fd, b, 12, at + 8) || !writes.Sync(fd)) return false;
  } else {
    if (!Is(type, "udta") && !Is(type, "free") && !Is(type, "skip")) return true;
    // Only the type changes, so the box keeps its extent and readers skip its content from here
    // on.
    if (!Is(type, "free") && (!writes.Write(fd, "free", 4, at + 4) || !writes.Sync(fd))) return false;
    Put32(b, 0x01000000);
    Put64(b + 4, length);
    size_t n = 12;
    if (size > 20) {
      // Lands 20 bytes into the old box, right behind the future mehd. A box of 100 bytes gets a
      // free header of 80 there, still hidden as content of the outer free.
      Put32(b + 12, uint32_t(size - 20));
      std::memcpy(b + 16, "free", 4);
      n = 20;
    }
    if (!writes.Write(fd, b, n, at + 8) || !writes.Sync(fd)) return false;
    // Shrinking the box to 20 bytes reveals the free header behind it. Its body must already be on
    // the card, or a cut here could show a mehd with a wrong length.
    Put32(b, 20);
    std::memcpy(b + 4, "mehd", 4);
    if (!writes.Write(fd, b, 8, at) || !writes.Sync(fd)) return false;
  }
  // The mehd lies directly behind mvex, so 20 more bytes turn it from the next box into the last
  // child. The moov's own size does not change.
  Put32(b, uint32_t(movie.mvexSize + 20));
  return writes.Write(fd, b, 4, movie.mvexAt) && writes.Sync(fd);
}

bool ClipStartFromName(const std::string& path, int64_t* unixSeconds) {
  const size_t slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // YYYYMMDD_HHMMSS_N.mp4
  if (name.size() < 21 || name[8] != '_' || name[15] != '_') return false;
  for (size_t i : {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14})
    if (name[i] < '0' || name[i] > '9') return false;
  auto num = [&](size_t at, size_t n) { return std::atoi(name.substr(at, n).c_str()); };
  struct tm tm = {};
  tm.tm_year = num(0, 4) - 1900;
  tm.tm_mon = num(4, 2) - 1;
  tm.tm_mday = num(6, 2);
  tm.tm_hour = num(9, 2);
  tm.tm_min = num(11, 2);
  tm.tm_sec = num(13, 2);
  tm.tm_isdst = -1;
  // mktime would quietly carry such values over, turning month 13 into January of the next year,
  // so they are refused first.
  if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 || tm.tm_min > 59 ||
      tm.tm_sec > 60)
    return false;
  const time_t t = ::mktime(&tm);
  if (t == time_t(-1) || t < 0) return false;
  *unixSeconds = int64_t(t);
  return true;
}

Completion CompleteClip(const std::string& realPath, ClipWrites& writes) {
  // Non-blocking so that a FIFO cannot hang the caller, and a symbolic link as the last part of
  // the path is refused. A file that cannot be opened for writing is left.
  const int fd = ::open(realPath.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) return Completion::kLeft;
  struct stat st;
  Completion result = Completion::kLeft;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return result;
  }
  const int64_t size = int64_t(st.st_size);
  MovieHeader movie;
  std::vector<TrackEnd> ends;
  std::vector<IndexEntry> entries;
  int64_t end = 0;  // of the last whole fragment
  bool readable = false;
  if (HasIndex(fd, size)) {
    result = Completion::kComplete;
  } else if (ReadMovieHeader(fd, size, &movie)) {
    readable = true;
    int64_t at = movie.moovAt + movie.moovSize;
    std::vector<uint8_t> chunk(kChunk), moofBytes;
    std::vector<TrafTime> trafs;
    // Two ways out: break ends the scan at the last whole fragment and lets TailIsOurs judge the
    // rest, while readable = false gives up on the clip without changing it.
    while (readable && size - at >= 8) {
      const size_t n = size_t(size - at < int64_t(kChunk) ? size - at : int64_t(kChunk));
      uint64_t moofSize, mdatSize;
      size_t header;
      if (!ReadAt(fd, chunk.data(), n, at) || !Header(chunk.data(), n, &moofSize, &header)) break;
      if (!Is(chunk.data() + 4, "moof") || moofSize < header || moofSize > uint64_t(size - at)) break;
      if (moofSize > kMaxMoofBytes) {
        readable = false;
        break;
      }
      // The mdat header after it, in this read or the next.
      uint8_t mdat[16];
      const int64_t mdatAt = at + int64_t(moofSize);
      const size_t m = size_t(size - mdatAt < 16 ? size - mdatAt : 16);
      if (m < 8) break;
      // A small moof and the header after it arrive in one read: 600 + 16 bytes fit in 4096. Only
      // a moof near or above the chunk size needs the second read.
      if (moofSize + m <= n) std::memcpy(mdat, chunk.data() + moofSize, m);
      else if (!ReadAt(fd, mdat, m, mdatAt)) break;
      if (!Header(mdat, m, &mdatSize, &header) || !Is(mdat + 4, "mdat") || mdatSize < header ||
          mdatSize > uint64_t(size - mdatAt))
        break;
      const uint8_t* moof = chunk.data();
      // The chunk holds only the beginning of a large moof, so it is read again in full.
      if (moofSize > n) {
        moofBytes.resize(size_t(moofSize));
        if (!ReadAt(fd, moofBytes.data(), moofBytes.size(), at)) break;
        moof = moofBytes.data();
      }
      trafs.clear();
      if (!ReadMoofTimes(moof, size_t(moofSize), movie, &trafs)) {
        // The fragment is whole, only not understood. Stopping with break could get it truncated
        // as a tail.
        readable = false;
        break;
      }
      AddTrafTimes(trafs, &ends);
      for (const TrafTime& t : trafs) entries.push_back({t.track, t.start, at, t.index});
      at = mdatAt + int64_t(mdatSize);
      // Moves only once the moof, the mdat and the times have all been accepted, so everything
      // before it is kept.
      end = at;
    }
    if (end == 0 || (end < size && !TailIsOurs(fd, end, size))) readable = false;
  }
  if (readable) {
    uint64_t created = 0;
    int64_t start;
    if (ClipStartFromName(realPath, &start)) created = uint64_t(start) + kEpoch1904;
    const std::vector<uint8_t> index = BuildIndex(movie, entries);
    const size_t body = index.size() - kMfroBytes;
    // The chain stops at the first failure. Until the mfro is written HasIndex stays false, and a
    // later run finds the partial mfra as a tail, cuts it and starts over.
    const bool done = (end == size || (writes.Truncate(fd, end) && writes.Sync(fd))) &&
                      WriteLengths(fd, movie, ends, created, writes) && writes.Write(fd, index.data(), body, end) &&
                      writes.Sync(fd) && writes.Write(fd, index.data() + body, kMfroBytes, end + int64_t(body)) &&
                      writes.Sync(fd);
    result = done ? Completion::kCompleted : Completion::kFailed;
    // The clip keeps its place among the card's clips, oldest first.
    const int err = errno;
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(fd, times);
    // Restoring the file times, like the close below, may change errno, which CompleteCutClips
    // prints for a failed clip.
    errno = err;
  }
  const int err = errno;
  ::close(fd);
  errno = err;
  return result;
}

int CompleteCutClips(const std::string& realVideoDir, const std::function<bool(const std::string&)>& isOpen) {
  DIR* d = ::opendir(realVideoDir.c_str());
  if (!d) return 0;
  std::vector<std::string> days;
  while (dirent* e = ::readdir(d)) {
    if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
    struct stat st;
    // Symbolic links are not followed, so the walk stays inside the video folder. Only direct
    // subfolders are visited.
    if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
      days.push_back(e->d_name);
  }
  ::closedir(d);
  int completed = 0;
  for (const std::string& day : days) {
    const std::string dir = realVideoDir + "/" + day;
    std::unique_ptr<DIR, int (*)(DIR*)> dd(::opendir(dir.c_str()), ::closedir);
    if (!dd) continue;
    std::vector<std::string> names;
    while (dirent* e = ::readdir(dd.get())) {
      const char* dot = std::strrchr(e->d_name, '.');
      // A name that is nothing but the extension is skipped, and only these two spellings are
      // matched.
      if (dot && dot != e->d_name && (!std::strcmp(dot, ".mp4") || !std::strcmp(dot, ".MP4")))
        names.push_back(e->d_name);
    }
    for (const std::string& name : names) {
      // A clip still being recorded has no index either and would be truncated under its writer.
      // With an empty isOpen no clip is skipped.
      if (isOpen && isOpen(day + "/" + name)) continue;
      const std::string path = dir + "/" + name;
      switch (CompleteClip(path)) {
        case Completion::kCompleted:
          DVR_INFO("completed cut clip %s/%s", day.c_str(), name.c_str());
          ++completed;
          break;
        case Completion::kFailed:
          DVR_ERROR("cut clip %s/%s could not be completed: %s", day.c_str(), name.c_str(), std::strerror(errno));
          break;
        // Clips already complete or left alone are neither logged nor counted.
        default:
          break;
      }
    }
  }
  return completed;
}

}  // namespace mp4
