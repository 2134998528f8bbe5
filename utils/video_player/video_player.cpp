/*
 * Turns stored clips or photos into decoder input. OpenFiles opens the new inputs aside, lets
 * Close join the old threads, then starts PlayerThread or the FIFO threads. Play, Stop and Seek
 * merely set atomic flags, which PlayerThread acts on between packets. Video packets pass through
 * ToStartCodes and a ring (or FIFO) to decoder k; the selected file's sound goes to decoder 0 and
 * moves m_CurTime, the clock that seeks and the FIFO feeder use. Photos need no thread. Inputs,
 * rings and decoders have no lock, so threads must be joined before these are replaced or freed.
 */
#include "utils/video_player/video_player.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/log.h"
#include "utils/media_fifo/media_fifo.h"
#include "platform/clock.h"
#include "platform/mpi/mpi_vo.h"
#include "platform/paths.h"

namespace {
constexpr int kVoLayer = 0;
// kMarkNone equals neither of the other marks, so the first ShowChn or HideChn on a channel always
// reaches the video output.
enum { kMarkNone = -1, kMarkHidden = 0, kMarkShown = 1 };

// The array is static, so the marks outlive a player and the next one still knows what the last
// one left on the display.
int* DefaultShowMarks() {
  static int marks[MediaPlayer::kMaxFiles] = {kMarkNone, kMarkNone};
  return marks;
}

bool IsAnnexB3(const uint8_t* d, int n) { return n >= 3 && d[0] == 0 && d[1] == 0 && d[2] == 1; }
}  // namespace

// The atomic arrays have no initialiser in the class, so they get their values here; a duration of
// -1 means unknown.
MediaPlayer::MediaPlayer() : m_pShowMarks(DefaultShowMarks()) {
  for (int k = 0; k < kMaxFiles; ++k) {
    m_CurTime[k] = 0;
    m_DurationSec[k] = -1;
  }
}

// Threads end before the inputs and decoders go, because they use both until they are joined.
MediaPlayer::~MediaPlayer() {
  FlushFifos();
  // The window closes the player first; this only makes sure nothing runs.
  if (m_Thread.joinable()) {
    m_bEndRequest = true;
    m_Thread.join();
  }
  CloseInputs(m_In, kMaxFiles);
  DestroyDecoders();
}

// The mark filters repeats, so the reader can call this freely without a driver call each time.
// The marks are plain ints: other threads touch them only while the reader is not running.
void MediaPlayer::ShowChn(int k) {
  if (m_pShowMarks[k] != kMarkShown) {
    m_pShowMarks[k] = kMarkShown;
    FY_MPI_VO_ShowChn(kVoLayer, k);
  }
}

void MediaPlayer::HideChn(int k) {
  if (m_pShowMarks[k] != kMarkHidden) {
    m_pShowMarks[k] = kMarkHidden;
    FY_MPI_VO_HideChn(kVoLayer, k);
  }
}

// Entries without a context are skipped, so a pair that was only partly opened can be passed
// whole.
void MediaPlayer::CloseInputs(Input* ins, int n) {
  for (int k = 0; k < n; ++k) {
    if (ins[k].ctx) avformat_close_input(&ins[k].ctx);
    ins[k].ctx = nullptr;
  }
}

// Overwrites the pointers, so callers check m_bDecodersCreated first. Slots from count upwards
// stay null, and the senders test for that.
void MediaPlayer::CreateDecoders(int count, const AVdecChannel::Para* paras) {
  for (int k = 0; k < count; ++k) {
    m_pDecoder[k] = new AVdecChannel(&paras[k]);
    m_pDecoder[k]->init();
    m_pDecoder[k]->startAVdec();
  }
  m_bDecodersCreated = true;
}

// Clears each pointer after deleting it, so a second run, such as the destructor after
// Close(true), finds nothing to do.
void MediaPlayer::DestroyDecoders() {
  for (auto& d : m_pDecoder) {
    if (!d) continue;
    d->stopAVdec();
    d->unInit();
    delete d;
    d = nullptr;
  }
  m_bDecodersCreated = false;
}

int MediaPlayer::Open(const std::vector<std::string>& files) { return OpenFiles(files, false); }

int MediaPlayer::OpenWithFifos(const std::vector<std::string>& files) { return OpenFiles(files, true); }

// Every failure return here comes before Close, so a bad name or an unreadable clip leaves the
// current playback running.
int MediaPlayer::OpenFiles(const std::vector<std::string>& files, bool fifos) {
  std::vector<std::string> used;
  if (files.empty()) {
    DVR_ERROR("Does not support current media format!");
    return -1;
  }
  // ClassifyFiles drops empty names and refuses more than two, so the count fits the kMaxFiles
  // arrays below.
  int type = player::ClassifyFiles(files, &used);
  if (type < 0) return -1;
  if (type == player::kMediaPhoto) return OpenPhotos(used);

  // Build the new pair aside: the running reader thread keeps its own until
  // it has been joined.
  const int count = int(used.size());
  Input in[kMaxFiles];
  for (int k = 0; k < count; ++k) {
    if (OpenInput(k, used[size_t(k)], &in[k]) != 0) {
      CloseInputs(in, kMaxFiles);
      return -1;
    }
  }
  // Decoders are kept when count, picture size and codecs all match the last open. The frame rate
  // is not compared: going from a 25 to a 30 fps clip of the same size keeps them. After photos
  // the saved type is JPEG, so a video always rebuilds.
  bool rebuild = count != m_PrevFileCount;
  for (int k = 0; k < count; ++k) {
    const AVdecChannel::Para& a = in[k].para;
    const AVdecChannel::Para& b = m_SavedPara[k];
    if (a.s32Width != b.s32Width || a.s32Height != b.s32Height || a.s32VideoType != b.s32VideoType ||
        a.s32AudioType != b.s32AudioType)
      rebuild = true;
  }
  Close(rebuild);

  m_State = kClosed;
  m_Type = player::kMediaVideo;
  for (int k = 0; k < kMaxFiles; ++k) {
    m_Ring[k].reset();
    m_In[k] = Input();
    m_DurationSec[k] = -1;
    m_CurTime[k] = 0;
    // Makes the first video packet wait for the parameter sets; the closed state below makes the
    // reader show and resume the channel on its first pass.
    m_NeedParamSets[k] = true;
    m_LastState[k] = kClosed;
  }
  for (int k = 0; k < count; ++k) {
    // The ring is sized by the frame rate, about one second of pictures: 25 fps asks for 25 slots.
    m_Ring[k].reset(new player::PacketRing(in[k].para.s32FrameRate));
    m_In[k] = in[k];
    in[k].ctx = nullptr;  // owned by m_In now
    m_DurationSec[k] = m_In[k].durationSec;
    m_SavedPara[k] = m_In[k].para;
  }
  for (int k = count; k < kMaxFiles; ++k) m_SavedPara[k] = AVdecChannel::Para{};
  m_FileCount = count;
  m_PrevFileCount = count;
  // Forgets the previous clip's last frame; otherwise SendAudio could repeat it when the new clip
  // starts with a frame outside the size range.
  m_AudioLen = 0;
  m_bStop = false;
  // Tests the flag and not rebuild, since a caller may have destroyed the decoders through
  // Close(true) before reopening an identical clip.
  if (!m_bDecodersCreated) CreateDecoders(count, m_SavedPara);
  m_bEndRequest = false;
  if (fifos)
    StartFifoThreads();
  else
    m_Thread = std::thread(&MediaPlayer::PlayerThread, this);
  m_State = kOpened;
  return 0;
}

// File k is bound to decoder channel k. If a file has several streams of one type, the last one
// found wins.
int MediaPlayer::OpenInput(int k, const std::string& path, Input* in) {
  DVR_INFO("file = %s\r\n", path.c_str());
  in->path = path;
  std::string real = plat::Path(path);
  if (avformat_open_input(&in->ctx, real.c_str(), nullptr, nullptr) < 0) {
    DVR_ERROR("avformat_open_input error!");
    in->ctx = nullptr;
    return -1;
  }
  // Fragmented clips and clips cut by a power loss may carry no rates or
  // length in their header: look at the first packets for them.
  if (avformat_find_stream_info(in->ctx, nullptr) < 0) DVR_INFO("no stream information in %s", path.c_str());
  AVFormatContext* ctx = in->ctx;
  in->para.s32Chn = k;
  for (unsigned i = 0; i < ctx->nb_streams; ++i) {
    AVStream* st = ctx->streams[i];
    AVCodecParameters* par = st->codecpar;
    if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
      in->videoIndex = int(i);
      in->videoTimeBase = av_q2d(st->time_base);
      in->para.s32Width = par->width;
      in->para.s32Height = par->height;
      in->para.s32FrameRate = player::SaneFrameRate(st->avg_frame_rate.num, st->avg_frame_rate.den,
                                                    st->r_frame_rate.num, st->r_frame_rate.den);
      // Anything other than HEVC is handled as H.264.
      in->para.s32VideoType = par->codec_id == AV_CODEC_ID_HEVC ? FY_PT_H265 : FY_PT_H264;
      int lenSize = 0;
      in->paramSets.clear();
      if (par->extradata && par->extradata_size > 0 &&
          player::ExtradataToStartCodes(par->extradata, size_t(par->extradata_size),
                                        par->codec_id == AV_CODEC_ID_HEVC, &in->paramSets, &lenSize))
        in->nalLengthSize = lenSize;
      else
        in->nalLengthSize = -1;  // no record: each packet tells
    } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
      in->audioIndex = int(i);
      // SendAudio passes on only sound marked FY_PT_AAC, so other codecs play silently while their
      // time stamps still move the clock.
      in->para.s32AudioType = par->codec_id == AV_CODEC_ID_AAC ? FY_PT_AAC : 0;
    }
  }
  // The container's length is in AV_TIME_BASE units (microseconds). When it is missing, the video
  // stream's own length is rescaled to the same unit.
  int64_t dur = ctx->duration;
  if ((dur == AV_NOPTS_VALUE || dur <= 0) && in->videoIndex >= 0) {
    AVStream* st = ctx->streams[in->videoIndex];
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
      dur = av_rescale_q(st->duration, st->time_base, AVRational{1, AV_TIME_BASE});
  }
  // Whole seconds, rounded down: 59900000 gives 59, and a clip shorter than a second gives 0,
  // which differs from -1 for unknown.
  in->durationSec = (dur == AV_NOPTS_VALUE || dur <= 0) ? -1 : int(dur / AV_TIME_BASE);
  return 0;
}

// Returns -1 when no decoders existed, but by then the threads, inputs and flags have been dealt
// with all the same. With destroyDecoders false the channels stay up for the next clip.
int MediaPlayer::Close(bool destroyDecoders) {
  FlushFifos();
  // The reader thread goes first: it shows, hides and feeds the channels.
  if (m_Thread.joinable()) {
    m_bEndRequest = true;
    m_Thread.join();
  }
  m_bEndRequest = false;
  m_State = kClosed;
  // A stop hides the channels and a pause freezes them; both are undone here so that the next clip
  // or photo does not inherit that state.
  for (int k = 0; k < kMaxFiles; ++k) {
    ShowChn(k);
    FY_MPI_VO_ResumeChn(kVoLayer, k);
  }
  if (m_Type == player::kMediaVideo) {
    CloseInputs(m_In, kMaxFiles);
    for (int k = 0; k < kMaxFiles; ++k) {
      if (m_pDecoder[k]) {
        // An empty stream with the end flag set tells a decoder that may be kept that this clip is
        // over.
        VDEC_STREAM_S eos{nullptr, 0, 0, FY_TRUE, FY_TRUE};
        m_pDecoder[k]->sendVdecStream(&eos);
      }
      m_CurTime[k] = 0;
      m_DurationSec[k] = -1;
      if (m_Ring[k]) m_Ring[k]->Flush();
    }
  }
  m_FileCount = 0;
  m_bPause = false;
  m_bSeek = false;
  m_SeekTargetUs = 0;
  if (!m_bDecodersCreated) return -1;
  if (!destroyDecoders) return 0;
  DestroyDecoders();
  return 0;
}

// The reader picks this up at its next step. After a stop, playback begins at the start of the
// file, because the reader rewinds while stopped.
void MediaPlayer::Play() {
  m_bPause = false;
  m_bStop = false;
}

void MediaPlayer::Stop() { m_bStop = true; }

// Plans from the selected file's time and only posts the request; the reader moves both files. A
// result of -1 reports that the target reached an end of the clip, yet the seek is still
// requested.
int MediaPlayer::Seek(bool forward, int speed) {
  int sel = m_SelectFile.load();
  if (sel < 0 || sel >= kMaxFiles) sel = 0;
  player::SeekPlan p = player::PlanSeek(forward, speed, m_CurTime[sel].load(), m_DurationSec[sel].load());
  // Seconds to microseconds: from 12.5 s forward at speed 3 the target is 20.5 s, stored as
  // 20500000. It is stored before the flag is raised, so a reader that sees the flag also sees
  // this target.
  m_SeekTargetUs = int64_t(p.targetSec * 1000000.0);
  m_bSeek = true;
  return p.result;
}

// -1 means there is no such video; an open video of unknown length gives 0.
int MediaPlayer::GetDuration(int file) const {
  if (file < 0 || file >= m_FileCount || m_Type != player::kMediaVideo) return -1;
  int d = m_DurationSec[file].load();
  return d < 0 ? 0 : d;
}

// Whole seconds, rounded down. The value follows the sound packets, so it advances only for the
// file selected by m_SelectFile.
int MediaPlayer::GetCurrentTime(int file) const {
  if (file < 0 || file >= m_FileCount || m_Type != player::kMediaVideo) return -1;
  return int(m_CurTime[file].load());
}

// ---- photos ----

int MediaPlayer::OpenPhotos(const std::vector<std::string>& files) {
  const int count = int(files.size());
  // Photo decoders are reused only if they exist, the number of photos is unchanged and the last
  // open was photos too.
  bool rebuild = !m_bDecodersCreated || count != m_PrevFileCount;
  for (int k = 0; k < count; ++k)
    if (m_SavedPara[k].s32VideoType != FY_PT_JPEG) rebuild = true;
  // A video pair may still run: end it, and make room for the photo decoders.
  Close(rebuild);
  m_Type = player::kMediaPhoto;
  m_State = kClosed;
  for (int k = 0; k < kMaxFiles; ++k) {
    m_Ring[k].reset();
    m_In[k] = Input();
    m_DurationSec[k] = -1;
  }
  AVdecChannel::Para para[kMaxFiles]{};
  for (int k = 0; k < count; ++k) {
    m_In[k].path = files[size_t(k)];
    // Apart from k the parameters are the same for every photo, which is why the check above needs
    // only type and count.
    para[k] = AVdecChannel::Para{FY_PT_JPEG, k, 3840, 2044, 0, 0};
  }
  if (!m_bDecodersCreated) CreateDecoders(count, para);
  m_FileCount = count;
  m_PrevFileCount = count;
  // A photo that cannot be sent is logged by SendJpeg and does not hold up the other one; the open
  // still succeeds.
  for (int k = 0; k < count; ++k) SendJpeg(k);
  for (int k = 0; k < kMaxFiles; ++k) m_SavedPara[k] = para[k];
  m_State = kOpened;
  return 0;
}

// Sends straight to channel k, not through m_pDecoder, so the decoders must have been created
// before. An empty range sends nothing and returns 0.
int MediaPlayer::SendJpeg(int k) {
  const std::string& path = m_In[k].path;
  std::string real = plat::Path(path);
  struct stat sb;
  if (::stat(real.c_str(), &sb) != 0) {
    DVR_ERROR("file %s is not exist", path.c_str());
    return -1;
  }
  FILE* fp = std::fopen(real.c_str(), "r");
  if (!fp) {
    DVR_ERROR("fopen ERROR!");
    return -1;
  }
  uint8_t* buf = static_cast<uint8_t*>(std::malloc(kPhotoBufSize));
  if (!buf) {
    DVR_ERROR("pu8Buf malloc failed!");
    std::fclose(fp);
    return -1;
  }
  // Reads at most kPhotoBufSize bytes; whatever a larger file holds beyond that is not looked at.
  size_t n = std::fread(buf, 1, kPhotoBufSize, fp);
  player::JpegRange r = player::ScanJpeg(buf, n);
  int ret = 0;
  if (r.length > 0) {
    VDEC_STREAM_S s{buf + r.start, FY_U32(r.length), 0, FY_TRUE, FY_FALSE};
    ret = FY_MPI_VDEC_SendStream(k, &s, 1000);
    if (ret != 0) {
      plat::SleepMs(100);
      DVR_ERROR("FY_MPI_VDEC_SendStream err 0x%x", ret);
    }
  }
  std::free(buf);
  std::fclose(fp);
  return ret == 0 ? 0 : -1;
}

// ---- reader thread ----

void MediaPlayer::SendVideo(int k, uint8_t* data, int size) {
  // The data stays the caller's; those who send packets free them as soon as this returns.
  if (!m_pDecoder[k] || size <= 0) return;
  VDEC_STREAM_S s{data, FY_U32(size), 0, FY_TRUE, FY_FALSE};
  m_pDecoder[k]->sendVdecStream(&s);
}

// The flag is cleared even if there are no sets, so an input without them is not asked again at
// every packet.
void MediaPlayer::SendParamSets(int k) {
  m_NeedParamSets[k] = false;
  if (m_In[k].paramSets.empty()) return;
  SendVideo(k, m_In[k].paramSets.data(), int(m_In[k].paramSets.size()));
}

// Uses Drain, not Get, so that a clip with fewer pictures than the ring has slots, say 10 in 25,
// is shown at all.
void MediaPlayer::DrainRing(int k) {
  if (!m_Ring[k]) return;
  while (AVPacket* p = m_Ring[k]->Drain()) {
    SendVideo(k, p->data, p->size);
    av_packet_free(&p);
  }
}

// Each pass takes one step per file, which keeps two clips advancing together. Seeks are carried
// out here, between packets, because the demultiplexer contexts belong to this thread while it
// runs.
void MediaPlayer::PlayerThread() {
  while (!m_bEndRequest) {
    if (m_bSeek) {
      int64_t target = m_SeekTargetUs.load();
      for (int k = 0; k < kMaxFiles; ++k) {
        AVFormatContext* ctx = m_In[k].ctx;
        if (!ctx) continue;
        // Stream index -1 makes the seek times microseconds, as in m_SeekTargetUs. The range ends
        // at the container's length when that is known and is open otherwise.
        int64_t maxTs = ctx->duration > 0 ? ctx->duration : INT64_MAX;
        avformat_seek_file(ctx, -1, INT64_MIN, target, maxTs, 0);
        // Nothing read before the seek may reach the decoder after it.
        if (m_Ring[k]) m_Ring[k]->Flush();
        m_NeedParamSets[k] = true;
      }
      m_bSeek = false;
    }
    for (int k = 0; k < kMaxFiles; ++k) ReadOne(k);
  }
}

// One step for file k: rewind while stopped, wait while paused, or else handle one packet. Stop is
// tested first and so wins over pause. With a single file the empty slot sleeps 10 ms per pass,
// which limits reading to about 100 packets a second.
void MediaPlayer::ReadOne(int k) {
  Input& in = m_In[k];
  if (!in.ctx) {
    plat::SleepMs(10);
    return;
  }
  if (m_bStop) {
    // Runs again on every pass while stopped, so the file stays at its start with an empty ring;
    // the show mark keeps HideChn to one driver call.
    plat::SleepMs(100);
    if (avformat_seek_file(in.ctx, -1, INT64_MIN, 0, INT64_MAX, AVSEEK_FLAG_BACKWARD) < 0)
      DVR_ERROR("error while seeking!");
    if (m_Ring[k]) m_Ring[k]->Flush();
    m_NeedParamSets[k] = true;
    m_CurTime[k] = 0;  // back at the start
    m_State = kStopped;
    m_LastState[k] = kStopped;
    HideChn(k);
    return;
  }
  if (m_bPause) {
    // Only the change into pause reaches the driver. Ring and file position are kept, so resuming
    // goes on with the next packet.
    if (m_LastState[k] != kPaused) {
      av_read_pause(in.ctx);
      FY_MPI_VO_PauseChn(kVoLayer, k);
      m_LastState[k] = kPaused;
    }
    m_State = kPaused;
    plat::SleepMs(100);
    return;
  }
  m_State = kPlaying;
  // Reached when coming from open, stop or pause: undoes the hiding of a stop and the freeze of a
  // pause.
  if (m_LastState[k] != kPlaying) {
    av_read_play(in.ctx);
    ShowChn(k);
    FY_MPI_VO_ResumeChn(kVoLayer, k);
    m_LastState[k] = kPlaying;
  }
  AVPacket* pkt = av_packet_alloc();
  if (!pkt) {
    plat::SleepMs(100);
    return;
  }
  int r = av_read_frame(in.ctx, pkt);
  if (r < 0) {
    av_packet_free(&pkt);
    // Some inputs report their end as another error, hence the second test. Other errors only wait
    // 100 ms and try again.
    if (r == AVERROR_EOF || (in.ctx->pb && avio_feof(in.ctx->pb))) {
      // The last packets of the file are still in the ring: show them.
      DrainRing(k);
      if (m_pDecoder[k]) {
        VDEC_STREAM_S eos{nullptr, 0, 0, FY_TRUE, FY_TRUE};
        m_pDecoder[k]->sendVdecStream(&eos);
      }
      m_State = kStopped;
      // Shared by both files: the first clip to end stops the pair, and the following steps rewind
      // the other one too.
      m_bStop = true;
      m_CurTime[k] = 0;
    }
    plat::SleepMs(100);
    return;
  }
  if (pkt->stream_index == in.videoIndex) {
    // The sets bypass the ring. They still arrive before the pictures, because the ring is empty
    // whenever this flag has been raised.
    if (m_NeedParamSets[k]) SendParamSets(k);
    if (!ToStartCodes(k, &pkt)) return;
    // Put takes ownership only on success; a refused packet is still ours to free.
    if (!m_Ring[k] || !m_Ring[k]->Put(pkt)) {
      av_packet_free(&pkt);
    }
    if (m_Ring[k]) {
      // With 25 slots nothing comes out until the 25th packet; from then on each one put in
      // releases the oldest, so the decoder runs 24 pictures behind the reader.
      if (AVPacket* out = m_Ring[k]->Get()) {
        SendVideo(k, out->data, out->size);
        av_packet_free(&out);
      }
    }
    return;
  }
  if (pkt->stream_index == in.audioIndex && k == m_SelectFile.load()) SendAudio(k, pkt);
  av_packet_free(&pkt);
}

// May swap *ppkt for a new packet, so callers must not keep the old pointer. On false the packet
// has already been freed.
bool MediaPlayer::ToStartCodes(int k, AVPacket** ppkt) {
  const Input& in = m_In[k];
  AVPacket* pkt = *ppkt;
  if (pkt->size <= 0 || player::HasStartCode(pkt->data, size_t(pkt->size))) return true;
  // The prefixes are overwritten in place, which needs a buffer that nobody else shares.
  if (av_packet_make_writable(pkt) < 0) {
    av_packet_free(ppkt);
    return false;
  }
  // The stream's record says how its units are framed; a length of
  // 256..511 bytes looks like a 3-byte start code, so never guess from
  // the packet when the record is there.
  if (in.nalLengthSize == 4 || (in.nalLengthSize < 0 && !IsAnnexB3(pkt->data, pkt->size))) {
    // A unit of 300 bytes has the prefix 00 00 01 2C, whose first three bytes pass for a start
    // code; a known length size of 4 settles it.
    player::LengthPrefixToStartCode(pkt->data, size_t(pkt->size));
  } else if (in.nalLengthSize <= 0 && IsAnnexB3(pkt->data, pkt->size)) {
    // A three-byte start code: one more zero byte in front.
    AVPacket* wide = av_packet_alloc();
    if (wide && av_new_packet(wide, pkt->size + 1) == 0) {
      wide->data[0] = 0;
      std::memcpy(wide->data + 1, pkt->data, size_t(pkt->size));
      // Carries the time stamps over, which FifoFeedThread needs to pace the picture. If the
      // allocation above fails, the packet goes out as it was.
      av_packet_copy_props(wide, pkt);
      av_packet_free(ppkt);
      *ppkt = wide;
    } else {
      av_packet_free(&wide);
    }
  }
  return true;
}

void MediaPlayer::SendAudio(int k, const AVPacket* pkt) {
  const Input& in = m_In[k];
  AVStream* st = in.ctx->streams[in.audioIndex];
  // Set before the size check, so the clock moves even for a frame that is not copied.
  if (pkt->pts != AV_NOPTS_VALUE) m_CurTime[k] = double(pkt->pts) * av_q2d(st->time_base);
  // One sender at a time, even while the selected file changes hands.
  std::lock_guard<std::mutex> lock(m_AudioMutex);
  // The upper limit keeps header and frame inside m_AudioBuf: 999 + 7 = 1006 of 1024 bytes.
  if (pkt->size >= 17 && pkt->size <= 999) {
    player::MakeAdtsHeader(m_AudioBuf, pkt->size);
    std::memcpy(m_AudioBuf + 7, pkt->data, size_t(pkt->size));
    m_AudioLen = uint32_t(pkt->size) + 7;
    ++m_AudioSeq;
  }
  // A frame outside the size range repeats the previous one (keeps the
  // output fed); before any frame there is nothing to send.
  if (m_AudioLen > 0 && in.para.s32AudioType == FY_PT_AAC && m_pDecoder[0] && m_pDecoder[0]->hasAudio()) {
    // Decoder 0 plays the sound of either file. A repeated frame keeps its old sequence number,
    // since only a new frame raises it.
    AUDIO_STREAM_S s{m_AudioBuf, 0, m_AudioLen, 0, m_AudioSeq};
    m_pDecoder[0]->sendAdecStream(&s);
  }
}

// ---- the FIFO feeder ----

void MediaPlayer::StartFifoThreads() {
  m_bFifoEnd = false;
  for (int k = 0; k < m_FileCount; ++k) {
    // Room for three seconds of video: the recorder's clips hold their
    // sound a second at a time after the pictures, and a picture waits until
    // the sound is 0.8 s past it.
    int rate = m_In[k].para.s32FrameRate > 0 ? m_In[k].para.s32FrameRate : 1;
    // At 25 fps this makes 75 entries; the fallback rate of 1 avoids a queue without room.
    Fifo_Attrs attrs{3 * rate};
    m_VideoFifoHandle[k] = Fifo_create(&attrs);
  }
  for (int k = 0; k < m_FileCount; ++k) {
    // ReadOne, which otherwise shows and resumes a channel, does not run in this mode.
    ShowChn(k);
    FY_MPI_VO_ResumeChn(kVoLayer, k);
    m_FifoReader[k] = std::thread(&MediaPlayer::FifoReadThread, this, k);
    m_FifoFeeder[k] = std::thread(&MediaPlayer::FifoFeedThread, this, k);
  }
}

int MediaPlayer::FlushFifos() {
  bool running = false;
  for (int k = 0; k < kMaxFiles; ++k) running |= m_FifoReader[k].joinable() || m_FifoFeeder[k].joinable();
  if (!running) return 0;
  // Raised before the flush, so that a feeder stops waiting for the sound and frees the packets it
  // still gets without showing them.
  m_bFifoEnd = true;
  // The feeders first: a flush wakes one blocked on an empty queue.
  for (Fifo_Handle h : m_VideoFifoHandle)
    if (h) Fifo_flush(h);
  for (auto& t : m_FifoFeeder)
    if (t.joinable()) t.join();
  // Again for the readers: with no one left to take, a reader waiting for
  // room must not wait for ever.
  for (Fifo_Handle h : m_VideoFifoHandle)
    if (h) Fifo_flush(h);
  for (auto& t : m_FifoReader)
    if (t.joinable()) t.join();
  for (int k = 0; k < kMaxFiles; ++k) {
    // With both threads joined, what is left in the set was put but never taken; the FIFO holds
    // bare pointers and would leak them.
    for (AVPacket* p : m_FifoPackets[k]) av_packet_free(&p);
    m_FifoPackets[k].clear();
    Fifo_delete(m_VideoFifoHandle[k]);
    m_VideoFifoHandle[k] = nullptr;
  }
  m_bFifoEnd = false;
  return 0;
}

// Leaves on m_bFifoEnd or at the end of the file. The feeder is not told of the latter and stays
// in Fifo_get until FlushFifos.
void MediaPlayer::FifoReadThread(int k) {
  Fifo_Handle h = m_VideoFifoHandle[k];
  Input& in = m_In[k];
  if (!h) {
    DVR_ERROR("m_VideoFifoHandle[%d] == null", k);
  } else {
    while (!m_bFifoEnd) {
      AVPacket* pkt = av_packet_alloc();
      if (!pkt) {
        plat::SleepMs(100);
        continue;
      }
      int r = av_read_frame(in.ctx, pkt);
      if (r < 0) {
        av_packet_free(&pkt);
        if (r == AVERROR_EOF || (in.ctx->pb && avio_feof(in.ctx->pb))) break;
        plat::SleepMs(100);
        continue;
      }
      if (pkt->stream_index == in.videoIndex) {
        if (!ToStartCodes(k, &pkt)) continue;
        {
          // Registered before the put: the feeder may take the packet at once, and an entry made
          // afterwards would remain and be freed a second time by FlushFifos.
          std::lock_guard<std::mutex> lock(m_FifoPacketMutex);
          m_FifoPackets[k].insert(pkt);
        }
        if (Fifo_put(h, pkt) != 0) {
          DVR_ERROR("Fifo_put Failed!");
          TakeFifoPacket(k, pkt);
          av_packet_free(&pkt);
        }
        continue;
      }
      if (pkt->stream_index == in.audioIndex && k == m_SelectFile.load()) SendAudio(k, pkt);
      av_packet_free(&pkt);
    }
  }
  DVR_INFO("ch %d read Thread exit!\r\n", k);
}

// Removing the entry passes ownership to the caller, who must free the packet.
void MediaPlayer::TakeFifoPacket(int k, AVPacket* pkt) {
  std::lock_guard<std::mutex> lock(m_FifoPacketMutex);
  m_FifoPackets[k].erase(pkt);
}

void MediaPlayer::FifoFeedThread(int k) {
  Fifo_Handle h = m_VideoFifoHandle[k];
  if (!h) return;
  const double timeBase = m_In[k].videoTimeBase;
  int sent = 0;
  for (;;) {
    Ptr p = nullptr;
    if (Fifo_get(h, &p) != 0) break;  // flushed
    AVPacket* pkt = static_cast<AVPacket*>(p);
    TakeFifoPacket(k, pkt);
    if (!m_bFifoEnd) {
      // Video is held back until the selected file's sound is past it.
      double clk = pkt->pts == AV_NOPTS_VALUE ? 0.0 : double(pkt->pts) * timeBase;
      double mclk = 0;
      // A picture stamped 2.0 s waits until the sound is past 2.8 s, or for 1000 steps of 1 ms.
      // The limit lets a clip whose clock does not move go on, slowly.
      for (int i = 0; i < 1000 && !m_bFifoEnd; ++i) {
        int sel = m_SelectFile.load();
        mclk = m_CurTime[sel >= 0 && sel < kMaxFiles ? sel : 0].load();
        if (mclk > clk + 0.8) break;
        plat::SleepMs(1);
      }
      if (++sent % 20 == 0) DVR_INFO("ch %d clk =%lf mclk = %lf\r\n", k, clk, mclk);
      if (m_NeedParamSets[k]) SendParamSets(k);
      SendVideo(k, pkt->data, pkt->size);
    }
    av_packet_free(&pkt);
  }
}
