/*
 * Makes media for tests and reads finished clips back. Drawn pictures and a sine tone go through
 * FFmpeg's encoders and come out as NAL units or ADTS frames, which StreamRecord and AudioRecord
 * wrap in the structures an encoder channel would deliver. Clips are read in two ways: by walking
 * the MP4 boxes directly, for header fields, and by demuxing and decoding with FFmpeg, for what a
 * player would get. Encoding problems mostly end in an empty result, so callers check sizes before
 * indexing.
 */
#include "tests/support/media_fixture.h"

#include "platform/sim/camera_pattern.h"
#include "platform/sim/codec/jpeg_encoder.h"
#include "tests/support/test_support.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

namespace dvrtest {

Bytes EncodedFrame::Joined() const {
  Bytes out;
  for (const auto& n : nals) out.insert(out.end(), n.begin(), n.end());
  return out;
}

namespace {

std::string AvErrorText(int rc) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(rc, buf, sizeof buf);
  return buf;
}

// Splits an Annex-B buffer into NAL units, each re-prefixed with a 4-byte
// start code.
std::vector<Bytes> SplitNals(const uint8_t* p, int size) {
  // The bytes 00 00 00 01 67 match at i = 1; the zero before makes it a 4-byte code and the
  // payload starts at 4. The length is kept so that the previous NAL can end where this start code
  // begins.
  std::vector<std::pair<int, int>> starts;  // position of the payload, start code length
  for (int i = 0; i + 3 <= size; ++i) {
    if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1) {
      int sc = (i > 0 && p[i - 1] == 0) ? 4 : 3;
      starts.push_back({i + 3, sc});
      i += 2;
    }
  }
  std::vector<Bytes> out;
  for (size_t k = 0; k < starts.size(); ++k) {
    int begin = starts[k].first;
    int end = k + 1 < starts.size() ? starts[k + 1].first - starts[k + 1].second : size;
    while (end > begin && p[end - 1] == 0) --end;  // trailing zeros belong to nobody
    // Three-byte and four-byte codes both become four bytes, which lets NalType find the NAL
    // header at a fixed index.
    Bytes nal = {0, 0, 0, 1};
    nal.insert(nal.end(), p + begin, p + end);
    out.push_back(std::move(nal));
  }
  return out;
}

int NalType(const Bytes& nal, bool h265) {
  // Index 4 is the first byte after the start code, so the NAL must hold at least one payload
  // byte. H.264 keeps the type in the low five bits (0x65 gives 5, an IDR slice); H.265 keeps it
  // in the six bits above the lowest (0x40 gives 32, a VPS).
  return h265 ? (nal[4] >> 1) & 0x3F : nal[4] & 0x1F;
}

bool IsSei(const Bytes& nal, bool h265) {
  int t = NalType(nal, h265);
  // H.265 has two SEI types, 39 before the slices and 40 after them; H.264 has one.
  return h265 ? (t == 39 || t == 40) : t == 6;
}

// Paints a diagonal ramp that shifts by one level per picture, so neighbouring pictures differ and
// the encoder has motion to code. The chroma planes are half as wide and half as high, as YUV
// 4:2:0 needs.
void DrawPicture(AVFrame* f, int index) {
  const int w = f->width, h = f->height;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      f->data[0][y * f->linesize[0] + x] = uint8_t((x + y + index) & 0xFF);
  for (int y = 0; y < h / 2; ++y)
    for (int x = 0; x < w / 2; ++x) {
      f->data[1][y * f->linesize[1] + x] = uint8_t(128 + ((x * 2 + index) & 0x3F));
      f->data[2][y * f->linesize[2] + x] = uint8_t(128 - ((y * 2) & 0x3F));
    }
  // A bright box that moves across the picture.
  const int bw = w / 6, bh = h / 6;
  // The box moves 4 pixels right and 2 down per picture. The modulus keeps all of it inside: at
  // width 640 it is 106 wide and wraps at 534, so picture 134 puts it at x = 2.
  const int bx = (index * 4) % (w - bw), by = (index * 2) % (h - bh);
  for (int y = by; y < by + bh; ++y)
    std::memset(f->data[0] + y * f->linesize[0] + bx, 235, size_t(bw));
}

}  // namespace

// Encodes count drawn pictures and returns one EncodedFrame for each, in picture order. A failure
// at any step empties the result, so a caller never gets part of a sequence.
std::vector<EncodedFrame> EncodeVideo(const VideoParams& video, int count) {
  std::vector<EncodedFrame> out;
  const char* name = video.h265 ? "libx265" : "libx264";
  const AVCodec* codec = avcodec_find_encoder_by_name(name);
  if (!codec) {
    ADD_FAILURE() << name << " is not in this FFmpeg build";
    return out;
  }
  AVCodecContext* c = avcodec_alloc_context3(codec);
  AVFrame* frame = av_frame_alloc();
  AVPacket* pkt = av_packet_alloc();
  c->width = video.width;
  c->height = video.height;
  c->time_base = AVRational{1, video.fps};
  c->framerate = AVRational{video.fps, 1};
  c->pix_fmt = AV_PIX_FMT_YUV420P;
  c->gop_size = video.gop;
  // Without B frames packets leave the encoder in display order, so the n-th packet belongs to the
  // n-th picture.
  c->max_b_frames = 0;
  c->thread_count = 1;
  if (video.bitrateKbps > 0) {
    // The peak rate equals the average and the buffer holds one second of it: 4000 kbps gives
    // 4,000,000 for all three. Without a bitrate the encoders run at constant quality, crf 30.
    c->bit_rate = int64_t(video.bitrateKbps) * 1000;
    c->rc_max_rate = c->bit_rate;
    c->rc_buffer_size = int(c->bit_rate);
  }
  AVDictionary* opts = nullptr;
  av_dict_set(&opts, "preset", "ultrafast", 0);
  if (video.h265) {
    char opt[160];
    // Equal keyint and min-keyint with scene cuts off put key frames at fixed places: a gop of 30
    // gives pictures 0, 30 and 60. Closed GOPs let decoding start at each of them.
    std::snprintf(opt, sizeof opt,
                  "log-level=error:bframes=0:open-gop=0:scenecut=0:keyint=%d:min-keyint=%d%s",
                  video.gop, video.gop, video.bitrateKbps > 0 ? "" : ":crf=30");
    av_dict_set(&opts, "x265-params", opt, 0);
  } else {
    av_dict_set(&opts, "sc_threshold", "0", 0);
    if (video.bitrateKbps <= 0) av_dict_set(&opts, "crf", "30", 0);
    char opt[64];
    std::snprintf(opt, sizeof opt, "keyint=%d:min-keyint=%d", video.gop, video.gop);
    av_dict_set(&opts, "x264-params", opt, 0);
  }
  if (int rc = avcodec_open2(c, codec, &opts); rc < 0) {
    ADD_FAILURE() << name << " does not open: " << AvErrorText(rc);
    // avcodec_open2 leaves the options it did not use in the dictionary, so it is freed on this
    // path and on the successful one.
    av_dict_free(&opts);
    av_packet_free(&pkt);
    av_frame_free(&frame);
    avcodec_free_context(&c);
    return out;
  }
  av_dict_free(&opts);
  frame->format = c->pix_fmt;
  frame->width = c->width;
  frame->height = c->height;
  bool failed = av_frame_get_buffer(frame, 0) < 0;
  auto drain = [&]() {
    int rc;
    // One picture may yield no packet yet, or several may come at the flush. EAGAIN (more input
    // wanted) and EOF (flush finished) are the normal ways out; other codes fail the run.
    while ((rc = avcodec_receive_packet(c, pkt)) == 0) {
      EncodedFrame ef;
      ef.key = (pkt->flags & AV_PKT_FLAG_KEY) != 0;
      for (auto& nal : SplitNals(pkt->data, pkt->size))
        if (!IsSei(nal, video.h265)) ef.nals.push_back(std::move(nal));
      out.push_back(std::move(ef));
      av_packet_unref(pkt);
    }
    if (rc != AVERROR(EAGAIN) && rc != AVERROR_EOF) {
      ADD_FAILURE() << name << " gives no packet: " << AvErrorText(rc);
      failed = true;
    }
  };
  for (int i = 0; i < count && !failed; ++i) {
    // The encoder may still hold a reference to the buffer of the last picture; this gives the
    // frame a private one before it is painted over.
    if (av_frame_make_writable(frame) < 0) {
      ADD_FAILURE() << "no writable frame";
      failed = true;
      break;
    }
    DrawPicture(frame, i);
    frame->pts = i;
    frame->pict_type = AV_PICTURE_TYPE_NONE;
    if (int rc = avcodec_send_frame(c, frame); rc < 0) {
      ADD_FAILURE() << name << " refuses picture " << i << ": " << AvErrorText(rc);
      failed = true;
      break;
    }
    drain();
  }
  if (!failed) {
    // A null frame starts the flush, which brings out the pictures the encoder still holds back.
    avcodec_send_frame(c, nullptr);
    drain();
  }
  av_packet_free(&pkt);
  av_frame_free(&frame);
  avcodec_free_context(&c);
  // Callers index the frames by picture number and start at a key frame.
  if (!failed && (int(out.size()) != count || out.empty() || !out.front().key)) {
    ADD_FAILURE() << name << " gave " << out.size() << " frames for " << count << " pictures"
                  << (out.empty() || out.front().key ? "" : ", the first not a key frame");
    failed = true;
  }
  if (failed) out.clear();
  return out;
}

// Builds the 7-byte header that precedes each raw AAC frame. The length counts the header too and
// is 13 bits wide, split over three bytes: a payload of 200 gives 207, stored as 0 (top two bits),
// 25 (middle eight) and 7 (low three).
Bytes AdtsHeader(int payloadBytes, int profile, int rateIndex, int channels) {
  const int len = payloadBytes + 7;
  Bytes h(7);
  h[0] = 0xFF;
  h[1] = 0xF1;  // MPEG-4, layer 0, no CRC
  // The profile is stored less one. For profile 2, rate index 8 and one channel this byte is 0x60
  // and the next one starts from 0x40.
  h[2] = uint8_t(((profile - 1) << 6) | (rateIndex << 2) | ((channels >> 2) & 1));
  h[3] = uint8_t(((channels & 3) << 6) | ((len >> 11) & 3));
  h[4] = uint8_t((len >> 3) & 0xFF);
  h[5] = uint8_t(((len & 7) << 5) | 0x1F);
  h[6] = 0xFC;
  return h;
}

// Encodes a mono 16 kHz tone as AAC-LC, each frame with its ADTS header. If the encoder is absent
// or does not open, the result is empty and no test failure is recorded.
std::vector<Bytes> EncodeAacAdts(int count, double toneHz) {
  std::vector<Bytes> out;
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
  if (!codec) return out;
  AVCodecContext* c = avcodec_alloc_context3(codec);
  c->sample_rate = 16000;
  av_channel_layout_default(&c->ch_layout, 1);
  c->sample_fmt = AV_SAMPLE_FMT_FLTP;
  c->bit_rate = 32000;
  c->profile = FF_PROFILE_AAC_LOW;
  c->time_base = AVRational{1, 16000};
  if (avcodec_open2(c, codec, nullptr) < 0) {
    avcodec_free_context(&c);
    return out;
  }
  AVFrame* frame = av_frame_alloc();
  frame->nb_samples = c->frame_size;
  frame->format = c->sample_fmt;
  av_channel_layout_copy(&frame->ch_layout, &c->ch_layout);
  av_frame_get_buffer(frame, 0);
  AVPacket* pkt = av_packet_alloc();
  int64_t sample = 0;
  auto drain = [&]() {
    while (avcodec_receive_packet(c, pkt) == 0) {
      // The final flush can bring more packets than were asked for; those beyond count are
      // dropped.
      if (int(out.size()) < count) {
        Bytes f = AdtsHeader(pkt->size, 2, 8, 1);
        f.insert(f.end(), pkt->data, pkt->data + pkt->size);
        out.push_back(std::move(f));
      }
      av_packet_unref(pkt);
    }
  };
  // The loop counts packets, not input frames, because the encoder holds back its first input and
  // needs more frames than it has returned.
  while (int(out.size()) < count) {
    av_frame_make_writable(frame);
    auto* s = reinterpret_cast<float*>(frame->data[0]);
    for (int i = 0; i < frame->nb_samples; ++i, ++sample)
      s[i] = float(0.3 * std::sin(2 * M_PI * toneHz * double(sample) / 16000.0));
    // sample has already moved past this frame, so the subtraction gives its first sample: with
    // 1024 samples a frame, the second frame ends at 2048 and gets 1024. It runs on between
    // frames, which keeps the tone free of jumps.
    frame->pts = sample - frame->nb_samples;
    if (avcodec_send_frame(c, frame) < 0) break;
    drain();
  }
  avcodec_send_frame(c, nullptr);
  drain();
  av_packet_free(&pkt);
  av_frame_free(&frame);
  avcodec_free_context(&c);
  return out;
}

StreamRecord::StreamRecord(const EncodedFrame& frame, bool h265, uint32_t junk) {
  Build(frame.nals, frame.key, h265, junk);
}

StreamRecord::StreamRecord(const std::vector<Bytes>& nals, bool key, bool h265, uint32_t junk) {
  Build(nals, key, h265, junk);
}

// Copies each NAL into a buffer of its own behind junk filler bytes, so that a reader ignoring
// u32Offset picks up 0xA5 instead of a start code. The packs point into m_buffers and the stream
// into m_packs, so neither may be resized afterwards.
void StreamRecord::Build(const std::vector<Bytes>& nals, bool key, bool h265, uint32_t junk) {
  m_buffers.reserve(nals.size());
  for (const auto& n : nals) {
    Bytes b(junk, 0xA5);
    b.insert(b.end(), n.begin(), n.end());
    m_buffers.push_back(std::move(b));
  }
  m_packs.resize(nals.size());
  for (size_t i = 0; i < nals.size(); ++i) {
    VENC_PACK_S& p = m_packs[i];
    std::memset(&p, 0, sizeof p);
    p.pu8Addr = m_buffers[i].data();
    // The length includes the filler: a 100-byte NAL behind 16 junk bytes has length 116 and
    // offset 16, which leaves 100 to write.
    p.u32Len = uint32_t(m_buffers[i].size());
    p.u32Offset = junk;
    p.bFrameEnd = i + 1 == nals.size() ? FY_TRUE : FY_FALSE;
    // A NAL with nothing after its start code has no header byte to read and gets type 0.
    const int t = nals[i].size() > 4 ? NalType(nals[i], h265) : 0;
    if (h265)
      p.DataType.enH265EType = H265E_NALU_TYPE_E(t);
    else
      p.DataType.enH264EType = H264E_NALU_TYPE_E(t);
  }
  std::memset(&m_stream, 0, sizeof m_stream);
  m_stream.pstPack = m_packs.data();
  m_stream.u32PackCount = uint32_t(m_packs.size());
  const auto ref = key ? BASE_IDRSLICE : BASE_PSLICE_REFBYBASE;
  // Only the codec's own place carries the type; the other place is left
  // as an I frame would have it, so a writer reading the wrong one errs.
  if (h265) {
    m_stream.stH265Info.enRefType = ref;
  } else {
    m_stream.stH264Info.enRefType = ref;
  }
}

// The record borrows the frame's bytes, so frame must stay alive and unchanged in size while the
// record is used. Fields not set here are zero.
AUDIO_STREAM_S AudioRecord(Bytes& frame, uint32_t seq) {
  AUDIO_STREAM_S a;
  std::memset(&a, 0, sizeof a);
  a.pStream = frame.data();
  a.u32Len = uint32_t(frame.size());
  a.u32Seq = seq;
  return a;
}

namespace {

// Reads a big-endian number: 00 00 01 02 gives 258. The cast to uint8_t keeps bytes above 0x7F
// from being sign-extended, and the caller must make sure the bytes exist.
uint64_t BeAt(const std::string& d, size_t at, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | uint8_t(d[at + size_t(i)]);
  return v;
}

// Calls f(type, body start, body end) for each whole box in [at, end).
template <typename F>
void EachBox(const std::string& d, size_t at, size_t end, F f) {
  while (at + 8 <= end) {
    // A box of size 24 at 100 has its body from 108 to 124. Size 1 means that a 64-bit size
    // follows the type, which makes the header 16 bytes. A size smaller than the header, 0
    // included, or one reaching past end stops the walk.
    uint64_t size = BeAt(d, at, 4);
    size_t header = 8;
    if (size == 1 && at + 16 <= end) {
      size = BeAt(d, at + 8, 8);
      header = 16;
    }
    if (size < header || size > end - at) return;
    f(d.substr(at + 4, 4), at + header, at + size_t(size));
    at += size_t(size);
  }
}

}  // namespace

// Collects times and durations from the clip's moov box and checks its closing fragment index.
// Durations whose timescale is zero are reported as -1.
ClipHeader ReadClipHeader(const std::string& path) {
  ClipHeader h;
  const std::string d = ReadFile(path);
  // MP4 times count seconds from 1904; this is the distance to the Unix epoch.
  constexpr int64_t k1904 = 2082844800;
  // A full box's (version-sized) field n after creation and modification:
  // n = 0 the timescale (mvhd, mdhd), duration after it.
  auto field = [&](size_t body, int n) {
    const bool v1 = d[body] == 1;
    // Skips version and flags, then two times of 4 or 8 bytes each. In version 0 the timescale is
    // at body + 12 and the duration at body + 16; in version 1 they are at body + 20 and body +
    // 24.
    const size_t at = body + 4 + (v1 ? 16 : 8) + size_t(n) * 4;
    return at;
  };
  uint32_t movieScale = 0;
  EachBox(d, 0, d.size(), [&](const std::string& type, size_t b, size_t e) {
    // The index counts when mfra ends the file and its last 16 bytes are an mfro box that repeats
    // the size of the whole mfra. The body plus its 8-byte header must match: a 92-byte body needs
    // a stored 100.
    if (type == "mfra") h.index = e == d.size() && e - b >= 16 && d.compare(e - 12, 4, "mfro") == 0 &&
                                  BeAt(d, e - 4, 4) == e - b + 8;
    if (type != "moov") return;
    h.read = true;
    EachBox(d, b, e, [&](const std::string& t, size_t cb, size_t ce) {
      const bool v1 = d[cb] == 1;
      if (t == "mvhd") {
        movieScale = uint32_t(BeAt(d, field(cb, 0), 4));
        h.createdUnix = int64_t(BeAt(d, cb + 4, v1 ? 8 : 4)) - k1904;
        h.movieSec = movieScale ? double(BeAt(d, field(cb, 1), v1 ? 8 : 4)) / movieScale : -1;
      } else if (t == "udta") {
        h.udta = true;
      } else if (t == "mvex") {
        EachBox(d, cb, ce, [&](const std::string& m, size_t mb, size_t) {
          if (m == "mehd" && movieScale) h.mehdSec = double(BeAt(d, mb + 4, d[mb] == 1 ? 8 : 4)) / movieScale;
        });
      }
    });
    // Tracks after mvhd: the movie's timescale is known by then.
    EachBox(d, b, e, [&](const std::string& t, size_t cb, size_t ce) {
      if (t != "trak") return;
      EachBox(d, cb, ce, [&](const std::string& k, size_t kb, size_t ke) {
        const bool v1 = d[kb] == 1;
        if (k == "tkhd") {
          h.trackCreatedUnix.push_back(int64_t(BeAt(d, kb + 4, v1 ? 8 : 4)) - k1904);
          // After the two times come the track ID and a reserved word, 4 bytes each, then the
          // duration, which tkhd gives in the movie's timescale and not the track's own.
          const size_t dur = kb + 4 + (v1 ? 16 : 8) + 8;
          h.trackSec.push_back(movieScale ? double(BeAt(d, dur, v1 ? 8 : 4)) / movieScale : -1);
        }
        if (k != "mdia") return;
        EachBox(d, kb, ke, [&](const std::string& m, size_t mb, size_t) {
          if (m != "mdhd") return;
          const bool mv1 = d[mb] == 1;
          // The media header's time joins the same list as the track header's, so a track with
          // both boxes adds two entries.
          h.trackCreatedUnix.push_back(int64_t(BeAt(d, mb + 4, mv1 ? 8 : 4)) - k1904);
          const uint64_t scale = BeAt(d, field(mb, 0), 4);
          h.mediaSec.push_back(scale ? double(BeAt(d, field(mb, 1), mv1 ? 8 : 4)) / double(scale) : -1);
        });
      });
    });
  });
  return h;
}

// Finds where the last video packet ends by reading the packets, without relying on the duration
// in the header. A file that does not open or has no video gives 0.
double ClipVideoSeconds(const std::string& path) {
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return 0;
  const int v = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  double end = 0;
  AVPacket* pkt = av_packet_alloc();
  while (v >= 0 && pkt && av_read_frame(fmt, pkt) >= 0) {
    if (pkt->stream_index == v && pkt->pts != AV_NOPTS_VALUE)
      end = std::max(end, double(pkt->pts + pkt->duration) * av_q2d(fmt->streams[v]->time_base));
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  avformat_close_input(&fmt);
  return end;
}

// Opens a clip as a player would, in one pass over all packets that checks times and decodes, then
// a flush of the decoders, then the optional seek. Missing stream information is noted in error,
// but the probe goes on.
ProbeResult ProbeMp4(const std::string& path, bool trySeek) {
  ProbeResult r;
  AVFormatContext* fmt = nullptr;
  int ret = avformat_open_input(&fmt, path.c_str(), nullptr, nullptr);
  if (ret < 0) {
    char buf[128];
    av_strerror(ret, buf, sizeof buf);
    r.error = buf;
    return r;
  }
  if (avformat_find_stream_info(fmt, nullptr) < 0) r.error = "no stream info";
  r.opened = true;
  r.durationSec = fmt->duration > 0 ? double(fmt->duration) / AV_TIME_BASE : 0;
  int vIndex = -1, aIndex = -1;
  // Indexed by stream number. An entry stays null when there is no decoder or it does not open;
  // such a stream still has its packets counted, but nothing of it is decoded.
  std::vector<AVCodecContext*> dec(fmt->nb_streams, nullptr);
  for (unsigned i = 0; i < fmt->nb_streams; ++i) {
    AVCodecParameters* p = fmt->streams[i]->codecpar;
    if (p->codec_type == AVMEDIA_TYPE_VIDEO) {
      ++r.videoStreams;
      if (vIndex < 0) vIndex = int(i);
      r.videoCodec = avcodec_get_name(p->codec_id);
      r.width = p->width;
      r.height = p->height;
      r.videoExtradata = p->extradata_size > 0;
    } else if (p->codec_type == AVMEDIA_TYPE_AUDIO) {
      ++r.audioStreams;
      if (aIndex < 0) aIndex = int(i);
      r.audioCodec = avcodec_get_name(p->codec_id);
      r.audioProfile = p->profile;
      r.sampleRate = p->sample_rate;
      r.channels = p->ch_layout.nb_channels;
    }
    const AVCodec* codec = avcodec_find_decoder(p->codec_id);
    if (!codec) continue;
    dec[i] = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(dec[i], p);
    dec[i]->thread_count = 1;
    if (avcodec_open2(dec[i], codec, nullptr) < 0) avcodec_free_context(&dec[i]);
  }
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  int64_t lastV = INT64_MIN, lastA = INT64_MIN;
  auto receive = [&](int s) {
    while (true) {
      int rr = avcodec_receive_frame(dec[size_t(s)], frame);
      if (rr == AVERROR(EAGAIN) || rr == AVERROR_EOF) break;
      if (rr < 0) {
        ++r.decodeErrors;
        break;
      }
      // A damaged picture that the decoder still delivers counts as an error and as a frame.
      if (frame->decode_error_flags || (frame->flags & AV_FRAME_FLAG_CORRUPT)) ++r.decodeErrors;
      if (s == vIndex) {
        ++r.videoFrames;
        if (frame->data[0])
          r.cameraCounters.push_back(sim::ReadFrameCounter(frame->data[0], frame->linesize[0], frame->width, frame->height));
      }
      if (s == aIndex) ++r.audioFrames;
      av_frame_unref(frame);
    }
  };
  while (av_read_frame(fmt, pkt) >= 0) {
    const int s = pkt->stream_index;
    const AVRational tb = fmt->streams[s]->time_base;
    const int64_t ptsMs = av_rescale_q(pkt->pts, tb, AVRational{1, 1000});
    if (s == vIndex) {
      if (r.videoPackets == 0) r.firstVideoKey = (pkt->flags & AV_PKT_FLAG_KEY) != 0;
      ++r.videoPackets;
      // Equal times fail as well. The first packet passes because lastV starts at INT64_MIN.
      if (pkt->pts <= lastV) r.videoTimesIncreasing = false;
      lastV = pkt->pts;
      if (!r.videoPtsMs.empty()) r.videoStepMs.push_back(ptsMs - r.videoPtsMs.back());
      r.videoPtsMs.push_back(ptsMs);
      r.videoEndSec = double(pkt->pts + pkt->duration) * av_q2d(tb);
    } else if (s == aIndex) {
      ++r.audioPackets;
      if (pkt->pts <= lastA) r.audioTimesIncreasing = false;
      lastA = pkt->pts;
      r.audioPtsMs.push_back(ptsMs);
      r.audioEndSec = double(pkt->pts + pkt->duration) * av_q2d(tb);
    }
    if (s >= 0 && size_t(s) < dec.size() && dec[size_t(s)]) {
      if (avcodec_send_packet(dec[size_t(s)], pkt) < 0) ++r.decodeErrors;
      // Taking the frames out after each packet keeps the decoder ready to accept the next one.
      receive(s);
    }
    av_packet_unref(pkt);
  }
  for (unsigned i = 0; i < fmt->nb_streams; ++i) {
    if (!dec[i]) continue;
    // A null packet makes the decoder hand over the frames it still holds; without it the frame
    // counts could fall short.
    avcodec_send_packet(dec[i], nullptr);
    receive(int(i));
  }
  if (vIndex >= 0 && fmt->streams[vIndex]->duration > 0)
    r.videoStreamSec = double(fmt->streams[vIndex]->duration) * av_q2d(fmt->streams[vIndex]->time_base);
  if (trySeek && vIndex >= 0 && r.videoEndSec > 1.0) {
    const AVRational tb = fmt->streams[vIndex]->time_base;
    // Aims at the middle of the video in stream ticks: 10 seconds at 1/90000 gives 450000.
    const int64_t target = int64_t(r.videoEndSec / 2 / av_q2d(tb));
    if (av_seek_frame(fmt, vIndex, target, AVSEEK_FLAG_BACKWARD) >= 0) {
      while (av_read_frame(fmt, pkt) >= 0) {
        if (pkt->stream_index == vIndex) {
          // The first video packet after the seek must be a key frame at or before the middle, yet
          // later than time 0. A clip whose first half has no key frame besides the one at 0
          // therefore reports false.
          r.seekable = (pkt->flags & AV_PKT_FLAG_KEY) && pkt->pts <= target &&
                       pkt->pts > 0;
          av_packet_unref(pkt);
          break;
        }
        av_packet_unref(pkt);
      }
    }
  }
  av_frame_free(&frame);
  av_packet_free(&pkt);
  for (auto*& d : dec) avcodec_free_context(&d);
  avformat_close_input(&fmt);
  return r;
}

// Paints one simulated camera picture as NV12 and returns it as JPEG bytes, or an empty string
// with a test failure. The interleaved chroma plane has half the size of the luma plane: 640x480
// needs 307200 and 153600 bytes.
std::string CameraPhoto(int camera, uint32_t counter, int width, int height) {
  std::vector<uint8_t> y(size_t(width) * height), uv(size_t(width) * height / 2);
  sim::PaintCameraFrame(camera, counter, width, height, y.data(), width, uv.data(), width);
  sim::codec::JpegEncoder enc;
  sim::codec::Nv12View v;
  v.width = width;
  v.height = height;
  v.y = y.data();
  v.yStride = width;
  v.uv = uv.data();
  v.uvStride = width;
  std::vector<uint8_t> jpeg;
  if (!enc.Open(width, height) || !enc.Encode(v, &jpeg)) {
    ADD_FAILURE() << "no JPEG of camera " << camera << " at " << width << "x" << height;
    return "";
  }
  return std::string(jpeg.begin(), jpeg.end());
}

std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    // The last entry has no colon after it and ends with the string; start then becomes size + 1,
    // which stops the loop. For /a:/b the entries are 0 to 2 and 3 to 5.
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

// Lists the outermost boxes with offset, type and declared size. Unlike EachBox it also lists a
// box that claims more bytes than the data holds, and the walk ends after it. A size below 8, 0
// included, stops it without an entry.
std::vector<Mp4Box> TopLevelBoxes(const std::string& data) {
  std::vector<Mp4Box> boxes;
  auto be32 = [&](size_t i) {
    return (uint32_t(uint8_t(data[i])) << 24) | (uint32_t(uint8_t(data[i + 1])) << 16) |
           (uint32_t(uint8_t(data[i + 2])) << 8) | uint8_t(data[i + 3]);
  };
  for (size_t at = 0; at + 8 <= data.size();) {
    int64_t size = be32(at);
    if (size == 1 && at + 16 <= data.size()) size = (int64_t(be32(at + 8)) << 32) | be32(at + 12);
    if (size < 8) break;
    boxes.push_back({int64_t(at), data.substr(at + 4, 4), size});
    at += size_t(size);
  }
  return boxes;
}

}  // namespace dvrtest
