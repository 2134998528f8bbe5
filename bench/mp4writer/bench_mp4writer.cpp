// Timed tool: bench_mp4writer [frames] [runs] [folder]
//          or bench_mp4writer paced [frames] [runs] [speed-up]
//          or bench_mp4writer cuts [cuts] [folder]
// Encodes a 1080p25 5 Mbit/s H.264 stream with AAC once, then writes it
//  - through MediaFileWriter (fragmented, synced about once a second),
//  - through FFmpeg's MP4 muxer with the same packets and its index at the
//    end (the plain layout),
//  - with `ffmpeg -c copy` from the raw streams (process included),
// and prints the best of `runs` for each, per frame and as ratios, and the
// median of the runs' writer/plain ratios.
// "paced": the same two writers fed at `speed-up` times the real rate (4:
// a frame every 10 ms), as a recording thread feeds them; the figure is the
// feeding thread's own time (open, every write and the close, without the
// waits for the next frame).
// "cuts": a child writes a clip in real time (25 fps video, audio every
// 64 ms) and is killed with SIGKILL at a random moment 1 to 5 s in; the
// seconds lost per cut are the time fed minus the video the cut clip plays.
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include "media/mediaFile.h"
#include "platform/clock.h"
#include "platform/sim/clock_sim.h"
#include "tests/support/media_fixture.h"
#include "tests/support/test_support.h"

using namespace dvrtest;
using Clock = std::chrono::steady_clock;

namespace {

// 25 frames a second give 40 ms a frame. One AAC frame holds 1024 samples, which at the 16000 Hz
// set in RunPlain last 64 ms.
constexpr int kFrameMs = 40;
constexpr int kAudioMs = 64;

// The material is encoded once and shared by the runs, so their times differ by the writing alone.
// The index gives the time: video[i] is due at i * 40 ms and audio[i] at i * 64 ms.
struct Input {
  std::vector<EncodedFrame> video;
  std::vector<Bytes> audio;
};

// Returns -1 when the file cannot be examined, so a missing file differs from an empty one.
int64_t FileSize(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? int64_t(st.st_size) : -1;
}

// Paced runs: the real rate divided by this (0: not paced), and the
// seconds the feeding slept in the run.
int g_speedUp = 0;
// Schedule resets this at its start, and RunWriter and RunPlain subtract it afterwards. It
// therefore has to be read before the next Schedule call, and it stays 0 in runs that are not
// paced.
double g_slept = 0;

// Feeds video every 40 ms and audio every 64 ms on a manual clock; paced,
// each frame also waits for its time on the real clock.
template <typename VideoFn, typename AudioFn>
void Schedule(const Input& in, sim::ManualClock& clock, VideoFn video, AudioFn audio) {
  // Time in ms since this call began. The manual clock gets only the differences, so it runs on
  // from one run to the next and does not start at 0 again.
  int64_t now = 0;
  size_t vi = 0, ai = 0;
  g_slept = 0;
  const auto start = Clock::now();
  // The video alone ends the loop, so audio due after the last frame is not fed.
  while (vi < in.video.size()) {
    const int64_t tv = int64_t(vi) * kFrameMs;
    // Once the audio is used up its next time is infinitely far off, and the remaining frames go
    // out alone.
    const int64_t ta = ai < in.audio.size() ? int64_t(ai) * kAudioMs : INT64_MAX;
    const int64_t t = std::min(tv, ta);
    clock.AdvanceMs(t - now);
    now = t;
    if (g_speedUp > 0) {
      // Due times count from the start of the run, not from the previous frame, so one late frame
      // does not push back the rest. At speed-up 4 the frame of t = 40 ms is due after 40000 / 4 =
      // 10000 us.
      const auto due = start + std::chrono::microseconds(t * 1000 / g_speedUp);
      const auto before = Clock::now();
      if (due > before) {
        std::this_thread::sleep_until(due);
        // Adds the time really slept, not the time asked for, so a late wake-up is not charged to
        // the writer. A frame already overdue adds nothing.
        g_slept += std::chrono::duration<double>(Clock::now() - before).count();
      }
    }
    // On a tie the video goes first, so the clip starts with a picture. The order begins video 0,
    // audio 0 (both at 0 ms), video 1 (40), audio 1 (64), video 2 (80), video 3 (120), audio 2
    // (128).
    if (ta < tv) {
      audio(ai++);
    } else {
      video(vi++);
    }
  }
}

double RunWriter(const Input& in, const std::string& path, sim::ManualClock& clock) {
  // The records are built before the timer starts, so preparing them is not counted as writing.
  std::vector<StreamRecord> records;
  records.reserve(in.video.size());
  for (const auto& f : in.video) records.emplace_back(f, false);
  std::vector<Bytes> audio = in.audio;
  ::unlink(path.c_str());
  auto start = Clock::now();
  MediaFileWriter w;
  if (w.Open(path.c_str(), 1920, 1080, 25, false) != 0) return -1;
  Schedule(
      in, clock, [&](size_t i) { w.WriteVideo(records[i].get()); },
      [&](size_t i) {
        AUDIO_STREAM_S a = AudioRecord(audio[i]);
        w.WriteAudio(&a);
      });
  // The close is part of the measured time, since finishing the file is work the feeding thread
  // does too.
  w.Close();
  return std::chrono::duration<double>(Clock::now() - start).count() - g_slept;
}

// The same packets through FFmpeg's muxer, index at the end, no syncs.
double RunPlain(const Input& in, const std::string& path, sim::ManualClock& clock) {
  ::unlink(path.c_str());
  auto start = Clock::now();
  AVFormatContext* ctx = nullptr;
  avformat_alloc_output_context2(&ctx, nullptr, nullptr, path.c_str());
  AVStream* vs = avformat_new_stream(ctx, nullptr);
  vs->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
  vs->codecpar->codec_id = AV_CODEC_ID_H264;
  vs->codecpar->width = 1920;
  vs->codecpar->height = 1080;
  vs->time_base = AVRational{1, 25};
  // The codec configuration comes from the first two NAL units of the first picture, so that
  // picture must have at least two.
  const Bytes& key = in.video[0].nals[0];
  const Bytes& pps = in.video[0].nals[1];
  // FFmpeg wants extradata from its own allocator, because avformat_free_context frees it with the
  // stream, and wants zeroed padding behind it, which extradata_size leaves out.
  vs->codecpar->extradata = static_cast<uint8_t*>(av_mallocz(key.size() + pps.size() + 64));
  std::memcpy(vs->codecpar->extradata, key.data(), key.size());
  std::memcpy(vs->codecpar->extradata + key.size(), pps.data(), pps.size());
  vs->codecpar->extradata_size = int(key.size() + pps.size());
  AVStream* as = avformat_new_stream(ctx, nullptr);
  as->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
  as->codecpar->codec_id = AV_CODEC_ID_AAC;
  as->codecpar->sample_rate = 16000;
  av_channel_layout_default(&as->codecpar->ch_layout, 1);
  as->time_base = AVRational{1, 1000};
  // MP4 stores AAC without ADTS headers, so each audio packet passes through this filter before it
  // reaches the muxer.
  AVBSFContext* bsf = nullptr;
  av_bsf_alloc(av_bsf_get_by_name("aac_adtstoasc"), &bsf);
  avcodec_parameters_copy(bsf->par_in, as->codecpar);
  bsf->time_base_in = AVRational{1, 1000};
  av_bsf_init(bsf);
  // The header is written before the filter has seen its first packet, so the audio configuration
  // has to be filled in by hand here.
  as->codecpar->extradata = static_cast<uint8_t*>(av_mallocz(2 + 64));
  as->codecpar->extradata[0] = 0x14;
  as->codecpar->extradata[1] = 0x08;
  as->codecpar->extradata_size = 2;
  avio_open(&ctx->pb, path.c_str(), AVIO_FLAG_WRITE);
  if (avformat_write_header(ctx, nullptr) < 0) return -1;
  // The manual clock still holds the time of earlier runs, so timestamps are built from
  // differences to t0. Both tracks then begin near 0 in every run.
  int64_t t0 = plat::MonotonicMs(), prevV = t0, prevA = t0, accV = 0, accA = 0;
  // A packet's data pointer is not const, so the audio callback needs a writable copy of its own.
  std::vector<Bytes> audio = in.audio;
  Schedule(
      in, clock,
      [&](size_t i) {
        const EncodedFrame& f = in.video[i];
        size_t total = 0;
        for (const auto& n : f.nals) total += n.size();
        // The packet owns one buffer with the frame's NAL units joined in order. The muxer takes
        // over that buffer, and av_packet_free below releases just the emptied packet.
        AVPacket* pkt = av_packet_alloc();
        av_new_packet(pkt, int(total));
        uint8_t* d = pkt->data;
        for (const auto& n : f.nals) {
          std::memcpy(d, n.data(), n.size());
          d += n.size();
        }
        // The first frame arrives with a difference of 0, which is raised to 1 so that the ms
        // timestamps keep rising. Frames at 0, 40 and 80 ms get 1, 41 and 81, and each duration is
        // the time since the frame before.
        int64_t now = plat::MonotonicMs(), delta = std::max<int64_t>(1, now - prevV);
        prevV = now;
        accV += delta;
        // avformat_write_header may replace the time base asked for, so the stream's current one
        // is read for each packet.
        pkt->pts = pkt->dts = av_rescale_q(accV, AVRational{1, 1000}, vs->time_base);
        pkt->duration = av_rescale_q(delta, AVRational{1, 1000}, vs->time_base);
        if (f.key) pkt->flags |= AV_PKT_FLAG_KEY;
        pkt->stream_index = vs->index;
        av_interleaved_write_frame(ctx, pkt);
        av_packet_free(&pkt);
      },
      [&](size_t i) {
        int64_t now = plat::MonotonicMs(), delta = std::max<int64_t>(1, now - prevA);
        prevA = now;
        accA += delta;
        AVPacket* pkt = av_packet_alloc();
        // The packet only borrows the audio bytes. The filter makes its own counted copy of such
        // data on sending and leaves the packet blank, so the same packet can receive the result.
        pkt->data = audio[i].data();
        pkt->size = int(audio[i].size());
        pkt->pts = pkt->dts = accA;
        av_bsf_send_packet(bsf, pkt);
        if (av_bsf_receive_packet(bsf, pkt) == 0) {
          pkt->pts = pkt->dts = av_rescale_q(accA, AVRational{1, 1000}, as->time_base);
          pkt->duration = av_rescale_q(delta, AVRational{1, 1000}, as->time_base);
          pkt->stream_index = as->index;
          av_interleaved_write_frame(ctx, pkt);
        }
        av_packet_free(&pkt);
      });
  // The trailer flushes packets still waiting to be interleaved and writes the index, so it must
  // come before the output is closed.
  av_write_trailer(ctx);
  avio_closep(&ctx->pb);
  avformat_free_context(ctx);
  av_bsf_free(&bsf);
  return std::chrono::duration<double>(Clock::now() - start).count() - g_slept;
}

// The raw H.264 stream carries no container timestamps, hence the explicit frame rate. The time
// covers starting the process, reading both inputs and writing; a failure returns -1.
double RunFfmpegCopy(const std::string& ffmpeg, const std::string& h264, const std::string& aac,
                     const std::string& out) {
  ::unlink(out.c_str());
  auto start = Clock::now();
  std::string log;
  int rc = RunTool({ffmpeg, "-v", "error", "-y", "-f", "h264", "-framerate", "25", "-i", h264, "-i", aac,
                    "-c", "copy", out},
                   &log);
  double t = std::chrono::duration<double>(Clock::now() - start).count();
  if (rc != 0) {
    std::fprintf(stderr, "ffmpeg failed: %s\n", log.c_str());
    return -1;
  }
  return t;
}

// Real-time feeding in a child killed at a random moment.
int RunCuts(const Input& in, int cuts, const std::string& dir) {
  // After fork an ordinary variable would be a separate copy in each process. This shared mapping
  // lets the parent see the child's start time.
  auto* startNs = static_cast<std::atomic<int64_t>*>(
      ::mmap(nullptr, sizeof(std::atomic<int64_t>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  if (startNs == MAP_FAILED) return 1;
  // The fixed seed makes each invocation draw the same series of delays.
  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> when(1000, 5000);
  std::vector<double> lost;
  for (int c = 0; c < cuts; ++c) {
    const std::string path = dir + "/cut" + std::to_string(c) + ".mp4";
    ::unlink(path.c_str());
    // Back to 0 before each fork, or the parent would take the previous child's start time for the
    // new one.
    new (startNs) std::atomic<int64_t>(0);
    // Empties the stdio buffers so that the child does not inherit pending output and print it a
    // second time.
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid < 0) return 1;
    if (pid == 0) {
      MediaFileWriter w;
      if (w.Open(path.c_str(), 1920, 1080, 25, false) != 0) ::_exit(2);
      std::vector<StreamRecord> records;
      for (const auto& f : in.video) records.emplace_back(f, false);
      std::vector<Bytes> audio = in.audio;
      // Taken after the open and the preparation, so the time fed counts from the first frame.
      const int64_t t0 = plat::MonotonicNs();
      startNs->store(t0);
      size_t vi = 0, ai = 0;
      for (;;) {
        const int64_t tv = int64_t(vi) * kFrameMs * 1000000, ta = int64_t(ai) * kAudioMs * 1000000;
        const int64_t t = std::min(tv, ta);
        const int64_t now = plat::MonotonicNs() - t0;
        // The wait is worked out from t0 for each item, so a slow write is caught up by the
        // following items going out without a wait.
        if (t > now) ::usleep(useconds_t((t - now) / 1000));
        if (ta < tv) {
          AUDIO_STREAM_S a = AudioRecord(audio[ai++ % audio.size()]);
          w.WriteAudio(&a);
        } else {
          w.WriteVideo(records[vi++ % records.size()].get());
        }
      }
    }
    while (startNs->load() == 0) ::usleep(1000);
    const int64_t at = startNs->load() + int64_t(when(rng)) * 1000000;
    while (plat::MonotonicNs() < at) ::usleep(1000);
    ::kill(pid, SIGKILL);
    // Read before waitpid, so the time taken to reap the child is not counted as fed. With 3.2 s
    // fed and a clip that plays 2.5 s, the cut lost 0.7 s.
    const double fed = double(plat::MonotonicNs() - startNs->load()) * 1e-9;
    int status = 0;
    ::waitpid(pid, &status, 0);
    lost.push_back(fed - ClipVideoSeconds(path));
    ::unlink(path.c_str());
  }
  ::munmap(startNs, sizeof(std::atomic<int64_t>));
  double sum = 0, worst = 0;
  for (double l : lost) {
    sum += l;
    worst = std::max(worst, l);
  }
  std::printf("%d cuts: seconds lost mean %.2f, max %.2f\n", cuts, sum / double(lost.size()), worst);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "cuts") {
    const int cuts = argc > 2 ? std::atoi(argv[2]) : 24;
    TempDir tmp;
    const std::string dir = argc > 3 ? std::string(argv[3]) : tmp.path();
    av_log_set_level(AV_LOG_ERROR);
    Input in;
    // 150 frames last 6 s and 100 audio frames 6.4 s, both beyond the latest kill at 5 s, so the
    // child normally does not wrap round to the beginning.
    in.video = EncodeVideo(VideoParams{false, 1920, 1080, 25, 30, 5000}, 150);
    in.audio = EncodeAacAdts(100);
    if (in.video.empty() || in.audio.empty()) return 1;
    // This mode leaves before the manual clock is installed. The child's waits and the parent's
    // kill time need a clock that advances by itself.
    return RunCuts(in, cuts, dir);
  }
  // Index of the frames argument; the word "paced" moves frames and runs along by one.
  int first = 1;
  if (argc > 1 && std::string(argv[1]) == "paced") {
    first = 2;
    // At least 1, because 0 means not paced everywhere else. Text that is not a number also ends
    // up as 1.
    g_speedUp = argc > 4 ? std::max(1, std::atoi(argv[4])) : 4;
  }
  const int frames = argc > first ? std::atoi(argv[first]) : 500;
  // Paced runs take real time: 500 frames are 20 s of video, so at speed-up 4 each writer needs 5
  // s a run. Hence the smaller default.
  const int runs = argc > first + 1 ? std::atoi(argv[first + 1]) : (g_speedUp ? 3 : 5);
  TempDir tmp;
  // In a paced run the third argument is the number of runs, so the folder can be chosen only
  // without pacing.
  const std::string dir = !g_speedUp && argc > 3 ? std::string(argv[3]) : tmp.path();

  std::printf("encoding %d frames of 1080p25 H.264 at 5 Mbit/s and AAC...\n", frames);
  Input in;
  in.video = EncodeVideo(VideoParams{false, 1920, 1080, 25, 30, 5000}, frames);
  // Rounded down plus one, so the audio lasts as long as the video: 500 frames give 20000 / 64 =
  // 312, plus 1 = 313. The last picture is at 19960 ms, so Schedule uses 312 of them.
  in.audio = EncodeAacAdts(frames * kFrameMs / kAudioMs + 1);
  if (in.video.empty() || in.audio.empty()) {
    std::fprintf(stderr, "encoders missing\n");
    return 1;
  }
  size_t videoBytes = 0;
  {
    // The streams live in this block so that they are flushed and closed before ffmpeg reads the
    // files.
    std::ofstream v(dir + "/in.h264", std::ios::binary), a(dir + "/in.aac", std::ios::binary);
    for (const auto& f : in.video)
      for (const auto& n : f.nals) {
        v.write(reinterpret_cast<const char*>(n.data()), std::streamsize(n.size()));
        videoBytes += n.size();
      }
    for (const auto& f : in.audio) a.write(reinterpret_cast<const char*>(f.data()), std::streamsize(f.size()));
  }
  std::printf("stream: %.2f Mbit/s\n", videoBytes * 8.0 / (frames * kFrameMs / 1000.0) / 1e6);

  sim::ManualClock clock;
  // Installed after the encoding and put back after the last run, while the local clock still
  // exists. The measurements themselves use the steady clock, which this does not touch.
  plat::TimeSource* prev = plat::SetTimeSource(&clock);
  const std::string ffmpeg = FindProgram("ffmpeg");
  double best[3] = {1e9, 1e9, 1e9};
  std::vector<double> ratios;
  for (int r = 0; r < runs; ++r) {
    const double writer = RunWriter(in, dir + "/frag.mp4", clock);
    const double plain = RunPlain(in, dir + "/plain.mp4", clock);
    best[0] = std::min(best[0], writer);
    best[1] = std::min(best[1], plain);
    // Both writers run back to back, so a slow spell of the machine tends to hit both and mostly
    // cancels in the ratio.
    ratios.push_back(writer / plain);
    if (!ffmpeg.empty() && !g_speedUp) best[2] = std::min(best[2], RunFfmpegCopy(ffmpeg, dir + "/in.h264", dir + "/in.aac", dir + "/copy.mp4"));
  }
  plat::SetTimeSource(prev);

  // Each run replaces the files, so these sizes are those of the last run, while the times are the
  // best of all runs.
  const int64_t fragBytes = FileSize(dir + "/frag.mp4"), plainBytes = FileSize(dir + "/plain.mp4");
  std::printf("folder: %s, best of %d runs", dir.c_str(), runs);
  if (g_speedUp) std::printf(", fed at %dx the real rate, feeding thread's time", g_speedUp);
  std::printf("\n");
  std::printf("%-34s %10s %12s %12s\n", "", "total ms", "us/frame", "file bytes");
  // Seconds become ms in total and us per frame: 0.05 s over 500 frames prints as 50.0 and 100.0.
  std::printf("%-34s %10.1f %12.1f %12lld\n", "MediaFileWriter (fragmented+sync)", best[0] * 1e3,
              best[0] * 1e6 / frames, (long long)fragBytes);
  std::printf("%-34s %10.1f %12.1f %12lld\n", "plain MP4, same packets", best[1] * 1e3, best[1] * 1e6 / frames,
              (long long)plainBytes);
  if (!ffmpeg.empty() && !g_speedUp)
    std::printf("%-34s %10.1f %12.1f %12lld\n", "ffmpeg -c copy (process)", best[2] * 1e3, best[2] * 1e6 / frames,
                (long long)FileSize(dir + "/copy.mp4"));
  // The two best times may come from different runs, so this can differ from the median of the
  // paired ratios below.
  std::printf("ratio writer / plain:          %.2f\n", best[0] / best[1]);
  std::sort(ratios.begin(), ratios.end());
  std::printf("median of the runs' ratios:    %.2f\n", ratios[ratios.size() / 2]);
  std::printf("bytes fragmented / plain:      %.4f (+%lld bytes)\n", double(fragBytes) / double(plainBytes),
              (long long)(fragBytes - plainBytes));
  if (!ffmpeg.empty() && !g_speedUp) std::printf("ratio writer / ffmpeg -c copy: %.2f\n", best[0] / best[2]);
  return 0;
}
