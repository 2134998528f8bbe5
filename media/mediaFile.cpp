#include "media/mediaFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include "common/log.h"
#include "platform/clock.h"
#include "platform/paths.h"

namespace {

constexpr int kExtradataWindow = 256;  // parameter sets are looked for here
constexpr int kMaxParamSet = 128;      // a set, start code included, is shorter
constexpr int kIoBufferSize = 64 * 1024;
// Fragments of at most 0.8 s, each forced to the card as soon as the muxer
// has handed it over: the card takes one sync per fragment, and a cut clip
// loses at most its last two (design/recording.md).
constexpr const char* kFragmentDurationUs = "800000";
// Without audio the muxer would otherwise hold up to 10 s of video back
// while it waits to interleave.
constexpr int64_t kMaxInterleaveUs = 200000;
// An audio frame's own time is the kit's stamp (its first sample, in
// microseconds of the monotonic clock) while that lies where the frame can
// have been captured: before it came, and no longer before than an encoder
// holds frames. Else it is the time it came, which lags its samples by up to
// a block of the input and a wake-up of the recording thread: the anchor
// then moves only where the arrivals leave the samples' count by more.
constexpr int64_t kMaxAudioLagUs = 10000000;
constexpr int64_t kArrivalSlackUs = 200000;

// The first picture's time in the clip; no frame goes before it.
constexpr int64_t kFirstFrameUs = 1000;

const AVRational kMs = {1, 1000};
const AVRational kUs = {1, 1000000};

AVCodecID CodecForPayload(int payload) {
  switch (payload) {
    case FY_PT_H264: return AV_CODEC_ID_H264;
    case FY_PT_H265: return AV_CODEC_ID_HEVC;
    case FY_PT_AAC: return AV_CODEC_ID_AAC;
    default: return AV_CODEC_ID_NONE;
  }
}

// ADTS sampling-frequency index of a rate, -1 when it has none.
const int kAacRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};

int AacRateIndex(int rate) {
  for (int i = 0; i < int(sizeof kAacRates / sizeof kAacRates[0]); ++i)
    if (kAacRates[i] == rate) return i;
  return -1;
}

// The samples of one ADTS frame: 1024 per raw data block.
int64_t AdtsSamples(const AUDIO_STREAM_S* frame) {
  const uint8_t* h = frame->pStream;
  if (frame->u32Len < FY_AAC_ADTS_HEADER_LEN || h[0] != 0xFF || (h[1] & 0xF0) != 0xF0) return 1024;
  return 1024 * ((h[6] & 0x03) + 1);
}

// Position of the next 00 00 00 01 in [from, end), or -1.
int FindStartCode(const uint8_t* p, int from, int end) {
  for (int i = from; i + 4 <= end; ++i)
    if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 0 && p[i + 3] == 1) return i;
  return -1;
}

std::string AvError(int err) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {0};
  av_strerror(err, buf, sizeof buf);
  return buf;
}

uint32_t Be32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

bool IsKeyFrame(const VENC_STREAM_S* s, bool isH265) {
  return (isH265 ? s->stH265Info.enRefType : s->stH264Info.enRefType) == BASE_IDRSLICE;
}

}  // namespace

MediaFileWriter::MediaFileWriter() = default;

MediaFileWriter::~MediaFileWriter() { Close(); }

int64_t MediaFileWriter::NowMs() const {
  // Monotonic: the wall clock is set at run time and would make clip times
  // leap or collapse.
  return plat::MonotonicNs() / 1000000;
}

int MediaFileWriter::IoWrite(void* opaque, uint8_t* buf, int size) {
  auto* self = static_cast<MediaFileWriter*>(opaque);
  int done = 0;
  while (done < size) {
    ssize_t n = ::write(self->m_fd, buf + done, size_t(size - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int err = n < 0 ? errno : ENOSPC;
      if (!self->m_ioError) DVR_ERROR("clip write failed: %s", std::strerror(err));
      self->m_ioError = true;
      return AVERROR(err);
    }
    done += int(n);
  }
  self->m_pos += done;
  return done;
}

// The muxer's marker before each fragment flushes the buffer, and its moof
// is far smaller than the buffer: the first write of a fragment holds the
// moof and the header of its mdat. Until the last byte of the fragment is
// in the file that moof goes as a "free" box, which readers skip, and the
// mdat after it is referenced by nothing. A write cut short (the kernel
// stops a write between pages on a fatal signal) or the next of the
// fragment's writes never made thus leaves a tail that players ignore.
bool MediaFileWriter::HideFragment(uint8_t* buf, int size, int64_t pos) {
  if (size < 16 || std::memcmp(buf + 4, "moof", 4) != 0) return false;
  // A fragment that goes out unread leaves the clip's lengths unknown.
  m_lengthsKnown = false;
  const uint32_t moof = Be32(buf);
  if (moof < 8 || int64_t(moof) + 16 > size || std::memcmp(buf + moof + 4, "mdat", 4) != 0) return false;
  uint64_t mdat = Be32(buf + moof);
  if (mdat == 1) mdat = (uint64_t(Be32(buf + moof + 8)) << 32) | Be32(buf + moof + 12);
  if (mdat < 8) return false;
  m_lengthsKnown = true;
  NoteFragmentTimes(buf, moof);
  std::memcpy(buf + 4, "free", 4);
  m_hiddenAt = pos;
  m_hiddenEnd = pos + int64_t(moof) + int64_t(mdat);
  return true;
}

// The header is in the file before the first fragment.
void MediaFileWriter::NoteFragmentTimes(const uint8_t* moof, size_t size) {
  if (!m_movieRead) {
    m_movieRead = true;
    struct stat st;
    if (::fstat(m_fd, &st) != 0 || !mp4::ReadMovieHeader(m_fd, int64_t(st.st_size), &m_movie)) {
      DVR_ERROR("clip header unreadable: its lengths stay unwritten");
      m_movie.tracks.clear();
    }
  }
  std::vector<mp4::TrafTime> trafs;
  if (m_movie.tracks.empty() || !mp4::ReadMoofTimes(moof, size, m_movie, &trafs)) {
    m_lengthsKnown = false;
    return;
  }
  mp4::AddTrafTimes(trafs, &m_trackEnds);
}

// After the last fragment is on the card, before the index.
void MediaFileWriter::WriteHeaderLengths() {
  if (!m_lengthsKnown || m_movie.tracks.empty()) return;
  if (!mp4::WriteLengths(m_fd, m_movie, m_trackEnds, m_created1904))
    DVR_ERROR("clip lengths not written: %s", std::strerror(errno));
}

void MediaFileWriter::StartCommitter() {
  if (::pipe2(m_wake, O_CLOEXEC) != 0) {
    DVR_ERROR("clip committer pipe: %s", std::strerror(errno));
    m_wake[0] = m_wake[1] = -1;
    return;  // commits then run in the writing thread
  }
  // A wake-up that finds the pipe full is one too many anyway.
  ::fcntl(m_wake[1], F_SETFL, O_NONBLOCK);
  m_committer = std::thread(&MediaFileWriter::CommitterLoop, this);
}

void MediaFileWriter::StopCommitter() {
  if (m_wake[1] >= 0) ::close(m_wake[1]);  // the committer reads the end
  m_wake[1] = -1;
  if (m_committer.joinable()) m_committer.join();
  if (m_wake[0] >= 0) ::close(m_wake[0]);
  m_wake[0] = -1;
}

void MediaFileWriter::CommitterLoop() {
  char buf[16];
  for (;;) {
    const ssize_t n = ::read(m_wake[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    std::lock_guard<std::mutex> lock(m_commitMutex);
    if (m_commitQueued) RunCommit();
  }
}

// Under m_commitMutex.
void MediaFileWriter::RunCommit() {
  m_commitQueued = false;
  // After a failure nothing more is labelled: the clip ends before it.
  if (m_commitError.load() != 0) return;
  // The samples first: after a power cut a moof must not be on the card
  // without the data it points to.
  if (::fdatasync(m_fd) != 0 && errno != EINVAL && errno != EROFS) {
    const int err = errno;
    DVR_ERROR("clip sync failed: %s", std::strerror(err));
    m_commitError.store(err);
    return;
  }
  if (m_commitMoofAt < 0) return;
  ssize_t n;
  do {
    n = ::pwrite(m_fd, "moof", 4, off_t(m_commitMoofAt + 4));
  } while (n < 0 && errno == EINTR);
  if (n != 4) {
    const int err = n < 0 ? errno : EIO;
    DVR_ERROR("clip write failed: %s", std::strerror(err));
    m_commitError.store(err);
  }
}

void MediaFileWriter::QueueCommit(int64_t moofAt) {
  {
    std::lock_guard<std::mutex> lock(m_commitMutex);
    // Labels go in file order.
    if (m_commitQueued) RunCommit();
    m_commitQueued = true;
    m_commitMoofAt = moofAt;
    if (m_wake[1] < 0) {
      RunCommit();
      return;
    }
  }
  const char c = 1;
  (void)!::write(m_wake[1], &c, 1);
}

// Waits for the queued commit, or runs it here when the committer has not
// taken it yet. 0, or the failure of a commit.
int MediaFileWriter::FinishCommit() {
  std::lock_guard<std::mutex> lock(m_commitMutex);
  if (m_commitQueued) RunCommit();
  const int err = m_commitError.load();
  return err ? AVERROR(err) : 0;
}

// After a failure: a full or pulled card leaves the clip with whole
// fragments only (or empty, when not even the header got through).
void MediaFileWriter::CutToWholeFragments() {
  std::lock_guard<std::mutex> lock(m_commitMutex);  // no label lands beside the cut
  m_commitQueued = false;
  if (::ftruncate(m_fd, off_t(m_completeEnd)) == 0 && ::lseek(m_fd, off_t(m_completeEnd), SEEK_SET) >= 0)
    m_pos = m_completeEnd;
  m_hiddenAt = -1;
}

int MediaFileWriter::IoWriteTyped(void* opaque, uint8_t* buf, int size, AVIODataMarkerType type,
                                  int64_t time) {
  auto* self = static_cast<MediaFileWriter*>(opaque);
  if (self->m_ioError) return AVERROR(EIO);
  // Each fragment (and the closing index) starts with a marker of its own:
  // the file up to there is complete.
  const bool boundary = type == AVIO_DATA_MARKER_SYNC_POINT || type == AVIO_DATA_MARKER_BOUNDARY_POINT ||
                        type == AVIO_DATA_MARKER_TRAILER;
  int ret = 0;
  const int64_t pos = boundary ? self->m_pos : -1;
  if (boundary && (int(type) != self->m_lastMarker || time != self->m_lastMarkerTime)) {
    // Whatever the previous fragment was, it is all written by now.
    if (self->m_hiddenAt >= 0) {
      self->QueueCommit(self->m_hiddenAt);
      self->m_hiddenAt = -1;
    }
    // Its label is in the file before the first byte of this one, so a cut
    // in this one keeps it.
    ret = self->FinishCommit();
    if (ret >= 0) self->m_completeEnd = pos;
  }
  self->m_lastMarker = int(type);
  self->m_lastMarkerTime = time;
  if (ret >= 0 && pos >= 0 && type != AVIO_DATA_MARKER_TRAILER && self->m_hiddenAt < 0)
    self->HideFragment(buf, size, pos);
  if (ret >= 0) ret = IoWrite(opaque, buf, size);
  if (ret >= 0 && self->m_hiddenAt >= 0 && self->m_pos >= self->m_hiddenEnd) {
    self->QueueCommit(self->m_hiddenAt);
    self->m_hiddenAt = -1;
  }
  if (ret < 0) {
    self->m_ioError = true;
    self->CutToWholeFragments();
  }
  return ret;
}

int64_t MediaFileWriter::IoSeek(void* opaque, int64_t offset, int whence) {
  auto* self = static_cast<MediaFileWriter*>(opaque);
  if (whence == AVSEEK_SIZE) {
    off_t cur = ::lseek(self->m_fd, 0, SEEK_CUR);
    off_t end = ::lseek(self->m_fd, 0, SEEK_END);
    if (cur < 0 || end < 0 || ::lseek(self->m_fd, cur, SEEK_SET) < 0) return AVERROR(errno);
    return end;
  }
  off_t r = ::lseek(self->m_fd, off_t(offset), whence & ~AVSEEK_FORCE);
  if (r < 0) return AVERROR(errno);
  self->m_pos = int64_t(r);
  return int64_t(r);
}

void MediaFileWriter::Release() {
  av_packet_free(&m_heldVideo);
  av_packet_free(&m_heldAudio);
  if (m_bsf) av_bsf_free(&m_bsf);
  if (m_io) {
    av_freep(&m_io->buffer);
    avio_context_free(&m_io);
  }
  if (m_ctx) {
    m_ctx->pb = nullptr;
    avformat_free_context(m_ctx);
    m_ctx = nullptr;
  }
  m_video = m_audio = nullptr;
  StopCommitter();
  m_commitQueued = false;
  m_commitMoofAt = -1;
  m_commitError.store(0);
  if (m_fd >= 0) {
    ::close(m_fd);
    m_fd = -1;
  }
  m_headerWritten = false;
  m_ioError = false;
  m_audioConfigChecked = false;
  m_startUs = m_prevVideoMs = 0;
  m_audioRate = 16000;
  m_audioAnchored = false;
  m_audioAnchorUs = m_audioSkewUs = m_audioSamples = 0;
  m_lastAudioPts = -1;
  m_created1904 = 0;
  m_movie = mp4::MovieHeader{};
  m_movieRead = false;
  m_lengthsKnown = true;
  m_trackEnds.clear();
  m_pos = 0;
  m_completeEnd = 0;
  m_lastMarker = -1;
  m_lastMarkerTime = 0;
  m_hiddenAt = -1;
  m_hiddenEnd = 0;
  m_videoMs.store(0);
}

int MediaFileWriter::Open(const char* path, int width, int height, int frameRate, bool isH265) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_open.load()) {
    // The running clip stays as it is.
    DVR_ERROR("Open '%s' refused: the writer is already open", path ? path : "");
    return -1;
  }
  if (!path || !*path || width <= 0 || height <= 0 || frameRate <= 0) {
    DVR_ERROR("Open refused: bad clip parameters");
    return -1;
  }
  const std::string file = plat::Path(path);
  m_isH265 = isH265;
  // Made when its name says; a clip named otherwise, now.
  int64_t start;
  if (!mp4::ClipStartFromName(file, &start)) start = int64_t(plat::WallSeconds());
  m_created1904 = start > 0 ? uint64_t(start) + mp4::kEpoch1904 : 0;

  if (avformat_alloc_output_context2(&m_ctx, nullptr, nullptr, file.c_str()) < 0 || !m_ctx) {
    DVR_INFO("Could not create output context");
    m_ctx = nullptr;
    return -1;
  }

  m_video = avformat_new_stream(m_ctx, nullptr);
  if (!m_video) {
    DVR_ERROR("Failed allocating output stream");
    Release();
    return -1;
  }
  m_video->id = int(m_ctx->nb_streams) - 1;
  AVCodecParameters* vp = m_video->codecpar;
  vp->codec_type = AVMEDIA_TYPE_VIDEO;
  vp->codec_id = CodecForPayload(isH265 ? FY_PT_H265 : FY_PT_H264);
  vp->width = width;
  vp->height = height;
  vp->format = 0;
  vp->bit_rate = 0;
  vp->codec_tag = 0;
  m_video->time_base = AVRational{1, frameRate};
  m_video->avg_frame_rate = AVRational{frameRate, 1};

  m_audio = avformat_new_stream(m_ctx, nullptr);
  if (!m_audio) {
    DVR_ERROR("Failed allocating output stream");
    Release();
    return -1;
  }
  m_audio->id = int(m_ctx->nb_streams) - 1;
  AVCodecParameters* ap = m_audio->codecpar;
  ap->codec_type = AVMEDIA_TYPE_AUDIO;
  ap->codec_id = CodecForPayload(FY_PT_AAC);
  ap->profile = FF_PROFILE_AAC_LOW;
  ap->sample_rate = 16000;
  av_channel_layout_uninit(&ap->ch_layout);
  av_channel_layout_default(&ap->ch_layout, 1);
  ap->format = AV_SAMPLE_FMT_S16;
  ap->bit_rate = 16000;
  ap->frame_size = 2048;
  ap->block_align = 1;
  m_audio->time_base = kMs;
  // AudioSpecificConfig of the settings above; the first ADTS frame that
  // comes before the header replaces it with the encoder's own.
  const int rateIndex = AacRateIndex(ap->sample_rate);
  const unsigned asc = (unsigned(ap->profile + 1) << 11) | (unsigned(rateIndex) << 7) |
                       (unsigned(ap->ch_layout.nb_channels) << 3);
  m_audioConfig[0] = uint8_t(asc >> 8);
  m_audioConfig[1] = uint8_t(asc);

  // A clip never replaces another recording: O_EXCL.
  // Read and write: the header's lengths are written at the close.
  m_fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (m_fd < 0) {
    const int err = errno;
    DVR_ERROR("Could not open output file '%s'", path);
    DVR_ERROR("%s: %s", path, std::strerror(err));
    Release();
    return -1;
  }
  // The new name must survive a power cut too.
  {
    std::string dir = file.substr(0, file.find_last_of('/') + 1);
    if (dir.empty()) dir = ".";
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
      ::fsync(dfd);
      ::close(dfd);
    }
  }
  auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
  m_io = buffer ? avio_alloc_context(buffer, kIoBufferSize, 1, this, nullptr, &IoWrite, &IoSeek)
                : nullptr;
  if (!m_io) {
    av_free(buffer);
    DVR_ERROR("Could not open output file '%s'", path);
    ::unlink(file.c_str());
    Release();
    return -1;
  }
  m_io->write_data_type = &IoWriteTyped;
  m_ctx->pb = m_io;
  m_ctx->flags |= AVFMT_FLAG_CUSTOM_IO;
  m_ctx->max_interleave_delta = kMaxInterleaveUs;
  // Our times start at the clip's first frame and never go below zero. The
  // muxer's default would move every stream by the first packet it writes,
  // and after a stall that can be the other stream's: the stalled stream's
  // first frames then fall below zero and a fragment ends the process in an
  // assertion.
  m_ctx->avoid_negative_ts = AVFMT_AVOID_NEG_TS_MAKE_NON_NEGATIVE;

  const AVBitStreamFilter* filter = av_bsf_get_by_name("aac_adtstoasc");
  bool filterOk = filter && av_bsf_alloc(filter, &m_bsf) >= 0 &&
                  avcodec_parameters_copy(m_bsf->par_in, ap) >= 0;
  if (filterOk) {
    m_bsf->time_base_in = kMs;
    filterOk = av_bsf_init(m_bsf) >= 0;
  }
  if (!filterOk) {
    DVR_ERROR("av_bitstream_filter_init Failed!");
    ::unlink(file.c_str());
    Release();
    return -1;
  }

  StartCommitter();
  m_open.store(true, std::memory_order_release);
  return 0;
}

bool MediaFileWriter::SetVideoExtradata(const uint8_t* frame, int size) {
  const int window = size < kExtradataWindow ? size : kExtradataWindow;
  const int wanted = m_isH265 ? 3 : 2;
  int begin[3], end[3];
  int from = 0;
  for (int i = 0; i < wanted; ++i) {
    begin[i] = FindStartCode(frame, from, window);
    if (begin[i] < 0 || begin[i] + 4 >= window) return false;
    end[i] = FindStartCode(frame, begin[i] + 4, window);
    // A set must end at another start code inside the window.
    if (end[i] < 0) return false;
    if (end[i] - begin[i] >= kMaxParamSet) return false;
    from = end[i];
  }
  if (!m_isH265) {
    if ((frame[begin[0] + 4] & 0x1F) != H264E_NALU_SPS) return false;
    if ((frame[begin[1] + 4] & 0x1F) != H264E_NALU_PPS) return false;
  }
  int total = 0;
  for (int i = 0; i < wanted; ++i) total += end[i] - begin[i];
  auto* extra = static_cast<uint8_t*>(av_mallocz(size_t(total) + AV_INPUT_BUFFER_PADDING_SIZE));
  if (!extra) return false;
  int pos = 0;
  for (int i = 0; i < wanted; ++i) {
    std::memcpy(extra + pos, frame + begin[i], size_t(end[i] - begin[i]));
    pos += end[i] - begin[i];
  }
  AVCodecParameters* vp = m_video->codecpar;
  av_freep(&vp->extradata);
  vp->extradata = extra;
  vp->extradata_size = total;
  return true;
}

bool MediaFileWriter::SetVideoExtradataFromFrame(const uint8_t* frame, int size) {
  const int wanted = m_isH265 ? 3 : 2;
  std::vector<std::pair<int, int>> sets;  // begin, end
  int seen = 0;                           // bit per kind of set
  for (int at = FindStartCode(frame, 0, size); at >= 0 && at + 4 < size;) {
    int next = FindStartCode(frame, at + 4, size);
    int end = next < 0 ? size : next;
    const uint8_t h = frame[at + 4];
    const int type = m_isH265 ? (h >> 1) & 0x3F : h & 0x1F;
    int kind = -1;
    if (m_isH265) {
      if (type == H265E_NALU_VPS) kind = 0;
      if (type == H265E_NALU_SPS) kind = 1;
      if (type == H265E_NALU_PPS) kind = 2;
      if (type < 32) break;  // picture data: the sets come before it
    } else {
      if (type == H264E_NALU_SPS) kind = 0;
      if (type == H264E_NALU_PPS) kind = 1;
      if (type >= 1 && type <= 5) break;
    }
    if (kind >= 0) {
      sets.push_back({at, end});
      seen |= 1 << kind;
    }
    if (next < 0) break;
    at = next;
  }
  if (seen != (1 << wanted) - 1) return false;
  size_t total = 0;
  for (const auto& s : sets) total += size_t(s.second - s.first);
  if (total > 16384) return false;
  auto* extra = static_cast<uint8_t*>(av_mallocz(total + AV_INPUT_BUFFER_PADDING_SIZE));
  if (!extra) return false;
  size_t pos = 0;
  for (const auto& s : sets) {
    std::memcpy(extra + pos, frame + s.first, size_t(s.second - s.first));
    pos += size_t(s.second - s.first);
  }
  AVCodecParameters* vp = m_video->codecpar;
  av_freep(&vp->extradata);
  vp->extradata = extra;
  vp->extradata_size = int(total);
  return true;
}

bool MediaFileWriter::PrimeAudioConfig(const AUDIO_STREAM_S* frame) {
  // Audio before the header is dropped, but its ADTS header tells the
  // encoder's configuration, which the index needs before any audio.
  if (!frame->pStream || frame->u32Len < FY_AAC_ADTS_HEADER_LEN) return false;
  const uint8_t* h = frame->pStream;
  if (h[0] != 0xFF || (h[1] & 0xF0) != 0xF0) return false;
  const unsigned object = unsigned(h[2] >> 6) + 1;
  const unsigned rateIndex = (h[2] >> 2) & 0x0F;
  const unsigned channels = ((h[2] & 0x01) << 2) | (h[3] >> 6);
  if (rateIndex > 12 || channels == 0) return false;
  const unsigned asc = (object << 11) | (rateIndex << 7) | (channels << 3);
  m_audioConfig[0] = uint8_t(asc >> 8);
  m_audioConfig[1] = uint8_t(asc);
  return true;
}

int MediaFileWriter::WriteHeader() {
  AVCodecParameters* ap = m_audio->codecpar;
  av_freep(&ap->extradata);
  ap->extradata = static_cast<uint8_t*>(av_mallocz(2 + AV_INPUT_BUFFER_PADDING_SIZE));
  if (ap->extradata) {
    std::memcpy(ap->extradata, m_audioConfig, 2);
    ap->extradata_size = 2;
  }
  AVDictionary* opts = nullptr;
  av_dict_set(&opts, "movflags", "empty_moov+default_base_moof", 0);
  av_dict_set(&opts, "frag_duration", kFragmentDurationUs, 0);
  av_dict_set(&opts, "use_editlist", "0", 0);  // what the default would choose here
  int ret = avformat_write_header(m_ctx, &opts);
  av_dict_free(&opts);
  return ret;
}

int MediaFileWriter::WritePacket(AVPacket* pkt, const char* what) {
  int ret = av_interleaved_write_frame(m_ctx, pkt);
  if (ret < 0) DVR_ERROR("%s", what);
  if (m_ioError || m_io->error < 0) return kWriteFailed;
  return ret < 0 ? kFrameLost : kWritten;
}

// The muxer takes a packet's duration for the distance to the next packet
// of its stream: when a fragment closes before that one is queued, it
// expects the next no earlier than there. A duration measured backwards
// (the time since the previous frame) overshoots after a stall, the muxer
// then pushes the following packets later, and a fragment closed while one
// of them waits ends the process in an assertion. So each packet goes to the
// muxer only when the next one of its stream has come, lasting exactly up to
// it; the last one of the clip keeps its measured duration.
int MediaFileWriter::Pass(AVPacket*& held, AVPacket* next, const char* what) {
  int ret = kWritten;
  if (held) {
    if (next) held->duration = next->dts - held->dts;
    ret = WritePacket(held, what);
    av_packet_free(&held);
  }
  held = next;
  return ret;
}

// A commit that failed since the last write ends the clip here.
bool MediaFileWriter::CommitFailed() {
  if (m_ioError || m_commitError.load() == 0) return m_ioError;
  m_ioError = true;
  CutToWholeFragments();
  return true;
}

int MediaFileWriter::WriteVideo(const VENC_STREAM_S* stream) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_open.load()) return kWritten;
  if (CommitFailed()) return kWriteFailed;
  if (!stream || (stream->u32PackCount > 0 && !stream->pstPack)) {
    DVR_ERROR("video frame without packs rejected");
    return kFrameLost;
  }
  uint64_t total = 0;
  for (FY_U32 i = 0; i < stream->u32PackCount; ++i) {
    const VENC_PACK_S& p = stream->pstPack[i];
    if (p.u32Offset > p.u32Len || (p.u32Len > p.u32Offset && !p.pu8Addr)) {
      DVR_ERROR("video pack %u rejected: offset %u, length %u", i, p.u32Offset, p.u32Len);
      return kFrameLost;
    }
    total += p.u32Len - p.u32Offset;
  }
  if (total == 0 || total > uint64_t(INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE)) {
    DVR_ERROR("video frame of %llu bytes rejected", (unsigned long long)total);
    return kFrameLost;
  }

  AVPacket* pkt = av_packet_alloc();
  if (!pkt || av_new_packet(pkt, int(total)) < 0) {
    DVR_ERROR("memory allocation error!");
    av_packet_free(&pkt);
    return kFrameLost;
  }
  uint8_t* dst = pkt->data;
  for (FY_U32 i = 0; i < stream->u32PackCount; ++i) {
    const VENC_PACK_S& p = stream->pstPack[i];
    const FY_U32 n = p.u32Len - p.u32Offset;
    if (n) std::memcpy(dst, p.pu8Addr + p.u32Offset, n);
    dst += n;
  }
  const bool key = IsKeyFrame(stream, m_isH265);

  if (!m_headerWritten) {
    if (!key) {
      av_packet_free(&pkt);
      return kWritten;
    }
    if (!m_video->codecpar->extradata && !SetVideoExtradata(pkt->data, pkt->size)) {
      // Without them in the index FFmpeg's muxer writes the first frame
      // unlike the others and no player decodes the clip: take the sets
      // from the whole key frame instead.
      if (SetVideoExtradataFromFrame(pkt->data, pkt->size))
        DVR_INFO("parameter sets of the first key frame taken from the whole frame");
      else
        DVR_ERROR("no parameter sets in the first key frame");
    }
    int ret = WriteHeader();
    if (ret < 0) {
      DVR_ERROR("Error occurred when opening output file");
      DVR_ERROR("%s", AvError(ret).c_str());
      av_packet_free(&pkt);
      return m_ioError ? kWriteFailed : kFrameLost;
    }
    m_startUs = plat::MonotonicNs() / 1000;
    m_prevVideoMs = NowMs();
    m_videoMs.store(0);
    {
      const int index = ((m_audioConfig[0] & 0x07) << 1) | (m_audioConfig[1] >> 7);
      m_audioRate = index < int(sizeof kAacRates / sizeof kAacRates[0]) ? kAacRates[index] : 16000;
    }
    m_headerWritten = true;
    avio_flush(m_io);
    if (m_ioError || m_io->error < 0) {
      av_packet_free(&pkt);
      return kWriteFailed;
    }
    QueueCommit(-1);
  }

  const int64_t now = NowMs();
  int64_t delta = now - m_prevVideoMs;
  if (delta <= 0) delta = 1;
  m_prevVideoMs = now;
  const int64_t before = m_videoMs.load();
  const int64_t at = before + delta;
  m_videoMs.store(at);

  const AVRational tb = m_video->time_base;  // as the muxer set it
  pkt->pts = pkt->dts = av_rescale_q(at, kMs, tb);
  pkt->duration = pkt->pts - av_rescale_q(before, kMs, tb);
  if (pkt->duration <= 0) pkt->duration = 1;
  if (key) pkt->flags |= AV_PKT_FLAG_KEY;
  pkt->stream_index = m_video->index;
  pkt->pos = -1;
  return Pass(m_heldVideo, pkt, "Error Video Write packet!");
}

int MediaFileWriter::WriteAudio(const AUDIO_STREAM_S* frame) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_open.load()) return kWritten;
  if (CommitFailed()) return kWriteFailed;
  if (!frame || !frame->pStream || frame->u32Len == 0 || frame->u32Len > (1u << 16)) {
    DVR_ERROR("audio frame rejected");
    return kFrameLost;
  }
  if (!m_headerWritten) {
    PrimeAudioConfig(frame);
    return kWritten;
  }

  const int64_t samples = AdtsSamples(frame);
  int64_t atUs;
  if (!PlaceAudio(frame->u64TimeStamp, samples, &atUs)) return kWritten;

  AVPacket* pkt = av_packet_alloc();
  if (!pkt) {
    DVR_ERROR("memory allocation error!");
    return kFrameLost;
  }
  // Not ref-counted: the filter takes its own copy, so the kit's frame may be
  // released as soon as this returns.
  pkt->data = frame->pStream;
  pkt->size = int(frame->u32Len);
  pkt->pts = pkt->dts = atUs / 1000;
  pkt->duration = samples * 1000 / m_audioRate;
  pkt->stream_index = m_audio->index;
  int ret = av_bsf_send_packet(m_bsf, pkt);
  if (ret >= 0) ret = av_bsf_receive_packet(m_bsf, pkt);
  if (ret < 0) {
    DVR_ERROR("Error audio Write packet!");
    av_packet_free(&pkt);
    return kFrameLost;
  }
  if (!m_audioConfigChecked) {
    m_audioConfigChecked = true;
    const AVCodecParameters* out = m_bsf->par_out;
    if (out->extradata_size >= 2 && std::memcmp(out->extradata, m_audioConfig, 2) != 0)
      DVR_ERROR("audio configuration changed after the clip's header");
  }
  const AVRational tb = m_audio->time_base;  // as the muxer set it
  pkt->pts = pkt->dts = std::max(av_rescale_q(atUs, kUs, tb), m_lastAudioPts + 1);
  m_lastAudioPts = pkt->pts;
  pkt->duration = std::max<int64_t>(1, av_rescale_q(samples * 1000000 / m_audioRate, kUs, tb));
  pkt->flags &= ~AV_PKT_FLAG_KEY;
  pkt->stream_index = m_audio->index;
  pkt->pos = -1;
  return Pass(m_heldAudio, pkt, "Error audio Write packet!");
}

int64_t MediaFileWriter::AudioTimeUs() const {
  return m_audioAnchorUs + m_audioSamples * 1000000 / m_audioRate;
}

// Where a frame's first sample lies on the clip's timeline (microseconds
// from its first picture): the anchor's time and the samples since. False
// for a frame whose sound the clip does not take: one that began mostly
// before the first picture, or one the count has already run past.
bool MediaFileWriter::PlaceAudio(uint64_t stampUs, int64_t samples, int64_t* atUs) {
  const int64_t nowUs = plat::MonotonicNs() / 1000;
  const int64_t frameUs = samples * 1000000 / m_audioRate;
  const bool stamped = stampUs > 0 && stampUs <= uint64_t(nowUs + frameUs) && int64_t(stampUs) >= nowUs - kMaxAudioLagUs;
  const int64_t t = (stamped ? int64_t(stampUs) : nowUs) - m_startUs;
  const int64_t slack = stamped ? frameUs : kArrivalSlackUs;
  if (!m_audioAnchored) {
    if (t < -frameUs / 2) return false;
    // An MP4 track begins with its first sample, as the picture's does: a
    // sound that began within the slack of the first picture starts with
    // it, off by that much for the clip; one that began later keeps its
    // time, its first frame stretched back to the first picture.
    m_audioAnchored = true;
    m_audioAnchorUs = t <= slack ? kFirstFrameUs : t;
    m_audioSkewUs = t - m_audioAnchorUs;
    m_audioSamples = 0;
  } else {
    const int64_t drift = t - (AudioTimeUs() + m_audioSkewUs);
    // More samples than time went by: the sound would trail its picture.
    if (drift < -slack) return false;
    // The input stopped or jumped ahead: its samples start again here.
    if (drift > slack) {
      m_audioAnchorUs = t;
      m_audioSkewUs = 0;
      m_audioSamples = 0;
    }
  }
  *atUs = m_lastAudioPts < 0 ? kFirstFrameUs : AudioTimeUs();
  m_audioSamples += samples;
  return true;
}

int MediaFileWriter::Close() {
  std::lock_guard<std::mutex> lock(m_mutex);
  int result = 0;
  const bool wasOpen = m_open.exchange(false);
  if (wasOpen && m_headerWritten) {
    m_headerWritten = false;
    CommitFailed();
    if (!m_ioError) Pass(m_heldVideo, nullptr, "Error Video Write packet!");
    if (!m_ioError) Pass(m_heldAudio, nullptr, "Error audio Write packet!");
    // The last fragment on the card, then the lengths in the header, then
    // the index: a clip cut between them is one the next mount completes.
    if (!m_ioError) {
      av_interleaved_write_frame(m_ctx, nullptr);
      av_write_frame(m_ctx, nullptr);
      avio_flush(m_io);
      if (!m_ioError && m_io->error >= 0 && FinishCommit() >= 0) WriteHeaderLengths();
    }
    int ret = av_write_trailer(m_ctx);
    if (ret < 0) {
      DVR_ERROR("av_write_trailer failed: %s", AvError(ret).c_str());
      result = -1;
    }
    avio_flush(m_io);
    // A commit still queued, then the index after the last fragment.
    if (!m_ioError && FinishCommit() < 0) {
      m_ioError = true;
      CutToWholeFragments();
    }
    if (m_io->error < 0 || m_ioError) {
      result = -1;
    } else if (::fdatasync(m_fd) != 0 && errno != EINVAL && errno != EROFS) {
      DVR_ERROR("clip sync failed: %s", std::strerror(errno));
      result = -1;
    }
  }
  StopCommitter();
  if (m_fd >= 0 && ::close(m_fd) != 0) {
    DVR_ERROR("clip close failed: %s", std::strerror(errno));
    result = -1;
  }
  m_fd = -1;
  Release();
  return result;
}

int MediaFileWriter::GetRecordedSeconds() const {
  if (!m_open.load(std::memory_order_acquire)) return 0;
  return int(m_videoMs.load() / 1000);
}
