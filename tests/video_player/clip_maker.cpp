/*
 * Paints numbered camera pictures and turns them into clips by two routes: in process through the
 * simulated encoder and the recorder's writer, or through a raw NV12 file handed to the ffmpeg
 * tool. Both give picture i the counter firstIndex + i, so a test can recognise a frame whichever
 * route made it. The recorder route swaps the platform time source while it writes and puts the
 * previous one back. The remaining functions check results with libav: one counts packets without
 * decoding, the other decodes strictly and counts errors.
 */
#include "tests/video_player/clip_maker.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "media/mediaFile.h"
#include "platform/clock.h"
#include "platform/sim/camera_pattern.h"
#include "platform/sim/clock_sim.h"
#include "platform/sim/codec/audio.h"
#include "platform/sim/codec/video_encoder.h"
#include "tests/support/media_fixture.h"
#include "tests/support/test_support.h"

namespace cliptest {
namespace {

// The view points into y and uv, so it is valid only while this Pic lives, and a copied Pic would
// still view the original's planes. At 320x240 y has 76800 bytes and uv 38400.
struct Pic {
  std::vector<uint8_t> y, uv;
  sim::codec::Nv12View view;
  Pic(const ClipParams& s, uint32_t index) : y(size_t(s.width) * s.height), uv(size_t(s.width) * s.height / 2) {
    sim::PaintCameraFrame(s.camera, index, s.width, s.height, y.data(), s.width, uv.data(), s.width);
    view.width = s.width;
    view.height = s.height;
    view.y = y.data();
    view.yStride = s.width;
    view.uv = uv.data();
    view.uvStride = s.width;
  }
};

// Written by the recorder's own writer, on a clock stepped one frame time
// per picture (as the encoder delivers them in real time).
bool Write(const std::string& path, const ClipParams& s) {
  sim::codec::VideoEncoder venc;
  sim::codec::VideoEncoderConfig cfg;
  cfg.h265 = s.h265;
  cfg.width = s.width;
  cfg.height = s.height;
  cfg.gop = s.fps;
  cfg.srcFps = cfg.dstFps = s.fps;
  cfg.bitrateKbps = 600;
  if (!venc.Open(cfg)) return false;
  venc.RequestIdr();
  sim::codec::AacEncoder aenc;
  if (s.audio && !aenc.Open(16000, 1, 32000)) return false;
  sim::codec::ToneGenerator tone(sim::codec::CameraToneHz(s.camera), 16000);

  // No early return may follow the swap: failures travel in ok, so that the previous source is
  // back before this local clock is destroyed.
  sim::ManualClock clock;
  plat::TimeSource* before = plat::SetTimeSource(&clock);
  MediaFileWriter w;
  bool ok = w.Open(path.c_str(), s.width, s.height, s.fps, s.h265) == 0;
  // Whole milliseconds and whole samples: 25 fps gives 40 ms and 640 samples per picture, 30 fps
  // gives 33 ms and 533 samples.
  const int64_t frameMs = 1000 / s.fps;
  std::vector<int16_t> pcm(size_t(16000 / s.fps));
  for (int i = 0; i < s.frames && ok; ++i) {
    Pic pic(s, s.firstIndex + uint32_t(i));
    sim::codec::EncodedFrame ef;
    // A picture that yields no encoded frame is skipped whole, without sound or a clock step.
    if (venc.Encode(pic.view, &ef) != 1) continue;
    dvrtest::StreamRecord rec(ef.nals, ef.idr, s.h265);
    if (w.WriteVideo(rec.get()) != MediaFileWriter::kWritten) ok = false;
    if (s.audio) {
      // With toneFrames 25, pictures 0 to 24 carry the tone; -1 keeps it throughout. Silence is
      // still encoded, so the audio track goes on.
      if (s.toneFrames >= 0 && i >= s.toneFrames)
        std::fill(pcm.begin(), pcm.end(), int16_t(0));
      else
        tone.Fill(pcm.data(), pcm.size());
      std::vector<std::vector<uint8_t>> frames;
      // AAC-LC packs 1024 samples per frame, more than the 640 fed per picture at 25 fps, so a
      // call may return no frame.
      aenc.Feed(pcm.data(), pcm.size(), &frames);
      for (auto& f : frames) {
        AUDIO_STREAM_S a = dvrtest::AudioRecord(f, uint32_t(i));
        w.WriteAudio(&a);
      }
    }
    // Stepping after both writes gives a picture and its sound the same clock time.
    clock.AdvanceMs(frameMs);
    if (s.slowAfter > 0 && i >= s.slowAfter) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (w.Close() != 0) ok = false;
  plat::SetTimeSource(before);
  return ok;
}

}  // namespace

bool WriteRecorderClip(const std::string& path, const ClipParams& params) { return Write(path, params); }

int StartRecorderChild(const std::string& path, const ClipParams& params) {
  pid_t pid = ::fork();
  // _exit skips the exit handlers and stdio buffers inherited from the test process, so its
  // pending output is not printed twice. The caller has to reap the child.
  if (pid == 0) ::_exit(Write(path, params) ? 0 : 1);
  return int(pid);
}

bool MakeWithFfmpeg(const std::string& path, const ClipParams& s, std::string* log) {
  dvrtest::TempDir dir;
  std::string raw = dir / "pictures.nv12";
  FILE* f = std::fopen(raw.c_str(), "wb");
  if (!f) return false;
  for (int i = 0; i < s.frames; ++i) {
    Pic pic(s, s.firstIndex + uint32_t(i));
    std::fwrite(pic.y.data(), 1, pic.y.size(), f);
    std::fwrite(pic.uv.data(), 1, pic.uv.size(), f);
  }
  std::fclose(f);
  char size[32], rate[16], secs[32];
  std::snprintf(size, sizeof size, "%dx%d", s.width, s.height);
  std::snprintf(rate, sizeof rate, "%d", s.fps);
  // The sine source has no end of its own, so it is cut to the video's length: 50 pictures at 25
  // fps give "2.000".
  std::snprintf(secs, sizeof secs, "%.3f", double(s.frames) / s.fps);
  // Raw video has no header, so pixel format, size and rate must stand before -i; the tool splits
  // the file into pictures by size alone.
  std::vector<std::string> argv = {"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt",
                                   "nv12", "-s", size, "-r", rate, "-i", raw};
  if (s.audio) {
    std::string sine = "sine=frequency=" + std::to_string(sim::codec::CameraToneHz(s.camera)) + ":sample_rate=16000";
    argv.insert(argv.end(), {"-f", "lavfi", "-t", secs, "-i", sine});
  }
  argv.insert(argv.end(), {"-c:v", s.h265 ? "libx265" : "libx264", "-preset", "veryfast", "-g", "25"});
  if (s.h265) argv.insert(argv.end(), {"-x265-params", "log-level=error"});
  if (s.audio) argv.insert(argv.end(), {"-c:a", "aac", "-ac", "1", "-ar", "16000"});
  argv.push_back(path);
  std::string out;
  int rc = dvrtest::RunTool(argv, &out, 120);
  if (log) *log = out;
  return rc == 0;
}

int CountVideoPackets(const std::string& path) {
  AVFormatContext* ic = nullptr;
  if (avformat_open_input(&ic, path.c_str(), nullptr, nullptr) < 0) return -1;
  avformat_find_stream_info(ic, nullptr);
  int vi = av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  int n = 0;
  AVPacket* p = av_packet_alloc();
  while (av_read_frame(ic, p) >= 0) {
    // Without a video stream vi is negative, no packet matches and the result is 0.
    if (p->stream_index == vi) ++n;
    av_packet_unref(p);
  }
  av_packet_free(&p);
  avformat_close_input(&ic);
  return n;
}

DecodeResult DecodeAnnexB(const std::vector<uint8_t>& stream, bool h265) {
  DecodeResult r;
  const AVCodec* codec = avcodec_find_decoder(h265 ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264);
  AVCodecContext* c = avcodec_alloc_context3(codec);
  // Makes the decoder report damage as a failure instead of hiding it, so that it reaches the
  // error count.
  c->err_recognition = AV_EF_EXPLODE;
  AVCodecParserContext* parser = av_parser_init(codec->id);
  if (avcodec_open2(c, codec, nullptr) < 0 || !parser) {
    r.errors = 1;
    avcodec_free_context(&c);
    if (parser) av_parser_close(parser);
    return r;
  }
  // libavcodec may read past the end of its input, hence the zeroed padding; left counts only the
  // real bytes.
  std::vector<uint8_t> buf(stream);
  buf.resize(stream.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  AVPacket* pkt = av_packet_alloc();
  AVFrame* fr = av_frame_alloc();
  auto drain = [&] {
    while (avcodec_receive_frame(c, fr) == 0) {
      ++r.frames;
      if (fr->decode_error_flags || (fr->flags & AV_FRAME_FLAG_CORRUPT)) ++r.errors;
      av_frame_unref(fr);
    }
  };
  const uint8_t* in = buf.data();
  size_t left = stream.size();
  bool flushing = false;
  for (;;) {
    uint8_t* out = nullptr;
    int outLen = 0;
    // The parser cannot close the last unit until it sees another start code or an empty input, so
    // the loop ends with flushing passes until nothing more comes out.
    int used = av_parser_parse2(parser, c, &out, &outLen, flushing ? nullptr : in, flushing ? 0 : int(left),
                                AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
    if (!flushing) {
      in += used;
      left -= size_t(used);
    }
    if (outLen > 0) {
      pkt->data = out;
      pkt->size = outLen;
      if (avcodec_send_packet(c, pkt) < 0) ++r.errors;
      drain();
    }
    if (flushing && outLen == 0) break;
    if (!flushing && left == 0) flushing = true;
  }
  // A null packet makes the decoder give up the pictures it holds back for reordering.
  avcodec_send_packet(c, nullptr);
  drain();
  av_frame_free(&fr);
  // The data belongs to the parser or to buf, not to the packet.
  pkt->data = nullptr;
  pkt->size = 0;
  av_packet_free(&pkt);
  av_parser_close(parser);
  avcodec_free_context(&c);
  return r;
}

}  // namespace cliptest
