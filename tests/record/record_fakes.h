#pragma once
// Stand-ins for the encoders, clip writers, card manager, motion detector and
// JPEG encoders, for the recorder's logic tests.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cerrno>
#include <ctime>
#include <initializer_list>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/observer.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/sim/clock_sim.h"
#include "utils/Record/RecordSeams.h"

namespace fakes {

// A virtual clock whose waits of a millisecond or less take their real
// length: the recorder's 1-ms polling and its 100 x 1 ms start hand-off stay
// as loose as on the board while the waits of seconds run fast.
//
// With HoldDuringHandOffs(), a start that waits for its new recording thread
// (told by the encoders, see GatedEncoder) holds board time still, and the
// thread that waits is held until the new thread has answered: how soon a
// loaded machine first runs a new thread then decides nothing in a test,
// neither the start nor the frames the cameras make meanwhile. A thread that
// never answers still leaves the start to give up, after `boundMs` of real
// time. Longer sleeps then run in short real slices, so that they end on
// board time whatever the speed did meanwhile.
class FastClock : public sim::VirtualClock {
 public:
  explicit FastClock(double speed) : sim::VirtualClock(speed) {}
  void SleepNs(int64_t ns) override {
    if (!m_holding.load()) {
      if (ns > 1000000) return sim::VirtualClock::SleepNs(ns);
      return RealSleep(ns);
    }
    if (ns > 1000000) {
      const int64_t end = MonotonicNs() + ns;
      for (int64_t left = ns; left > 0; left = end - MonotonicNs())
        RealSleep(std::min<int64_t>(int64_t(double(left) / sim::VirtualClock::Speed()) + 1, 2000000));
      return;
    }
    HoldWhileWaitingForAnswer();
    RealSleep(ns);
  }
  void SetSpeed(double speed) {
    std::lock_guard<std::mutex> l(m_m);
    m_speed = speed;
    if (!AnyPendingLocked()) sim::VirtualClock::SetSpeed(speed);
  }
  double Speed() {
    std::lock_guard<std::mutex> l(m_m);
    return m_speed;
  }

  void HoldDuringHandOffs(int boundMs = 20000) {
    m_boundMs = boundMs;
    m_speed = sim::VirtualClock::Speed();
    m_holding = true;
  }
  bool Holding() const { return m_holding.load(); }
  // A start of channel ch begins waiting for its recording thread.
  void HandOffBegins(int ch) {
    std::lock_guard<std::mutex> l(m_m);
    m_waiter[ch] = std::this_thread::get_id();
    if (!AnyPendingLocked()) sim::VirtualClock::SetSpeed(kStill);
    m_pending[ch] = true;
  }
  // Channel ch's start was answered (or given up).
  void HandOffEnds(int ch) {
    if (!m_pending[ch].load()) return;
    std::lock_guard<std::mutex> l(m_m);
    m_pending[ch] = false;
    if (!AnyPendingLocked()) sim::VirtualClock::SetSpeed(m_speed);
    m_cv.notify_all();
  }
  std::atomic<int> held{0};  // short sleeps that found a start unanswered

 private:
  static constexpr double kStill = 1e-9;
  static void RealSleep(int64_t ns) {
    timespec ts{time_t(ns / 1000000000LL), long(ns % 1000000000LL)};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
  }
  bool AnyPendingLocked() const { return m_pending[0].load() || m_pending[1].load(); }
  void HoldWhileWaitingForAnswer() {
    const std::thread::id me = std::this_thread::get_id();
    std::unique_lock<std::mutex> l(m_m);
    auto waiting = [&] {
      for (int ch = 0; ch < 2; ++ch)
        if (m_pending[ch].load() && m_waiter[ch] == me) return true;
      return false;
    };
    if (!waiting()) return;
    ++held;
    if (m_cv.wait_for(l, std::chrono::milliseconds(m_boundMs), [&] { return !waiting(); })) return;
    // No answer at all: the start gives up as on the board.
    for (int ch = 0; ch < 2; ++ch)
      if (m_waiter[ch] == me) m_pending[ch] = false;
    if (!AnyPendingLocked()) sim::VirtualClock::SetSpeed(m_speed);
  }

  std::atomic<bool> m_holding{false};
  int m_boundMs = 20000;
  std::mutex m_m;
  std::condition_variable m_cv;
  double m_speed = 1.0;  // the speed asked for, in force when no start waits
  std::atomic<bool> m_pending[2] = {{false}, {false}};
  std::thread::id m_waiter[2];
};

// Board time run through phases of speeds, each until its second counted
// from startMs (board time).
struct ClockPhase {
  int untilSec;
  double speed;
};
inline void RunPhases(FastClock& clock, int64_t startMs, std::initializer_list<ClockPhase> phases) {
  for (const ClockPhase& ph : phases) {
    clock.SetSpeed(ph.speed);
    plat::SleepMs(std::max<int64_t>(0, startMs + ph.untilSec * 1000 - plat::MonotonicMs()));
  }
}

// An encoder that tells the clock when a start waits for its recording
// thread: from picture reception switched on until the first frame is moved
// (the thread answered) or reception is switched off again (given up).
class GatedEncoder : public rec::IEncoder {
 public:
  GatedEncoder(std::unique_ptr<rec::IEncoder> inner, int ch, FastClock* gate)
      : m_in(std::move(inner)), m_ch(ch), m_gate(gate) {}
  int Init() override { return m_in->Init(); }
  int StartVenc() override { return m_in->StartVenc(); }
  int StartAenc() override { return m_in->StartAenc(); }
  int StartJpegEnc() override { return m_in->StartJpegEnc(); }
  int StopJpegEnc() override { return m_in->StopJpegEnc(); }
  int StopAenc() override { return m_in->StopAenc(); }
  int StopVenc() override { return m_in->StopVenc(); }
  void UnInit() override { m_in->UnInit(); }
  void StartRecvPic() override {
    m_gate->HandOffBegins(m_ch);
    m_in->StartRecvPic();
  }
  void StopRecvPic() override {
    m_in->StopRecvPic();
    m_gate->HandOffEnds(m_ch);
  }
  rec::MoveResult MoveVideo(rec::IClipWriter& clip) override {
    m_gate->HandOffEnds(m_ch);
    return m_in->MoveVideo(clip);
  }
  rec::MoveResult MoveAudio(rec::IClipWriter& clip) override { return m_in->MoveAudio(clip); }

 private:
  std::unique_ptr<rec::IEncoder> m_in;
  const int m_ch;
  FastClock* m_gate;
};

// The seams' encoders, each telling `gate` about its channel's starts.
inline void GateEncoders(rec::RecordSeams& seams, FastClock* gate) {
  gate->HoldDuringHandOffs();
  auto make = seams.makeEncoder;
  seams.makeEncoder = [make, gate](const rec::VencPara& p) -> std::unique_ptr<rec::IEncoder> {
    return std::make_unique<GatedEncoder>(make(p), p.s32Chn, gate);
  };
}

// Everything the fakes did, in order, for the tests to read.
struct Journal {
  std::mutex m;
  std::vector<std::string> calls;
  void Add(const std::string& s) {
    std::lock_guard<std::mutex> l(m);
    calls.push_back(s);
  }
  std::vector<std::string> Get() {
    std::lock_guard<std::mutex> l(m);
    return calls;
  }
  int Count(const std::string& s) {
    std::lock_guard<std::mutex> l(m);
    int n = 0;
    for (auto& c : calls) n += c == s;
    return n;
  }
};

class FakeWriter : public rec::IClipWriter {
 public:
  FakeWriter(int ch, Journal* j) : m_ch(ch), m_j(j) {}
  int Open(const std::string& path, int w, int h, int fps, bool h265) override {
    std::lock_guard<std::mutex> l(m_m);
    m_j->Add("open " + std::to_string(m_ch) + " " + path);
    if (failOpen) return -1;
    FILE* f = std::fopen(plat::Path(path).c_str(), "wb");
    if (!f) return -1;
    std::fclose(f);
    m_path = path;
    m_open = true;
    m_openNs = plat::MonotonicNs();
    width = w, height = h, frameRate = fps, isH265 = h265;
    m_video = m_audio = 0;
    return 0;
  }
  void Close() override {
    std::lock_guard<std::mutex> l(m_m);
    if (m_open) {
      m_j->Add("close " + std::to_string(m_ch) + " " + m_path);
      // What the clip held, for the tests: "<video frames> <audio frames> <ms>".
      FILE* f = std::fopen(plat::Path(m_path).c_str(), "wb");
      if (f) {
        std::fprintf(f, "%d %d %lld", m_video, m_audio, (long long)((plat::MonotonicNs() - m_openNs) / 1000000));
        std::fclose(f);
      }
      totalVideo += m_video;
    }
    m_open = false;
  }
  bool IsOpen() override {
    std::lock_guard<std::mutex> l(m_m);
    return m_open;
  }
  int GetRecordedSeconds() override {
    std::lock_guard<std::mutex> l(m_m);
    if (m_reportSeconds >= 0 && std::this_thread::get_id() == m_reportTo) return m_reportSeconds;
    if (!m_open || m_video == 0) return 0;
    return int((plat::MonotonicNs() - m_openNs) / 1000000000LL);
  }
  // Called by the fake encoder; false: the writer failed.
  bool Write(bool video) {
    std::lock_guard<std::mutex> l(m_m);
    if (!m_open) {
      writesWhileClosed++;
      return true;
    }
    if (failAfterFrames >= 0 && m_video >= failAfterFrames) return false;
    (video ? m_video : m_audio)++;
    return true;
  }
  int VideoFrames() {
    std::lock_guard<std::mutex> l(m_m);
    return m_video;
  }
  int AudioFrames() {
    std::lock_guard<std::mutex> l(m_m);
    return m_audio;
  }
  // From now on the calling thread alone reads `seconds` as the recorded
  // time (-1: the real one again): the recorder's own threads still see the
  // real time, so no clip is rotated over it.
  void ReportSecondsToThisThread(int seconds) {
    std::lock_guard<std::mutex> l(m_m);
    m_reportSeconds = seconds;
    m_reportTo = std::this_thread::get_id();
  }

  std::atomic<bool> failOpen{false};
  std::atomic<int> failAfterFrames{-1};
  std::atomic<int> writesWhileClosed{0};
  std::atomic<int> totalVideo{0};
  int width = 0, height = 0, frameRate = 0;
  bool isH265 = false;

 private:
  std::mutex m_m;
  int m_ch;
  Journal* m_j;
  std::string m_path;
  bool m_open = false;
  int64_t m_openNs = 0;
  int m_video = 0, m_audio = 0;
  int m_reportSeconds = -1;
  std::thread::id m_reportTo;
};

struct EncoderFaults {
  std::atomic<int> failStartVenc{-1}, failStartAenc{-1}, failStartJpeg{-1};  // channel that fails
};

class FakeEncoder : public rec::IEncoder {
 public:
  FakeEncoder(const rec::VencPara& p, Journal* j, EncoderFaults* f) : para(p), m_j(j), m_f(f) {}
  ~FakeEncoder() override { m_j->Add("delete " + Ch()); }
  int Init() override { return 0; }
  int StartVenc() override { return Step("startVenc", m_f->failStartVenc); }
  int StartAenc() override { return Step("startAenc", m_f->failStartAenc); }
  int StartJpegEnc() override { return Step("startJpegEnc", m_f->failStartJpeg); }
  int StopJpegEnc() override { return Step("stopJpegEnc"); }
  int StopAenc() override { return Step("stopAenc"); }
  int StopVenc() override { return Step("stopVenc"); }
  void UnInit() override {}
  void StartRecvPic() override {
    m_j->Add("startRecvPic " + Ch());
    m_recv = true;
    m_next = plat::MonotonicNs();
  }
  void StopRecvPic() override {
    m_j->Add("stopRecvPic " + Ch());
    m_recv = false;
  }
  rec::MoveResult MoveVideo(rec::IClipWriter& clip) override {
    if (!m_recv) return rec::kMoveNone;
    // The encoder keeps what it encoded until it is taken, as the kit does.
    int64_t now = plat::MonotonicNs();
    if (now < m_next) return rec::kMoveNone;
    m_next += 1000000000LL / (para.u32DstFrameRate > 0 ? para.u32DstFrameRate : 25);
    m_audioDue = true;
    return static_cast<FakeWriter&>(clip).Write(true) ? rec::kMoveDone : rec::kMoveFailed;
  }
  rec::MoveResult MoveAudio(rec::IClipWriter& clip) override {
    if (!m_audioDue) return rec::kMoveNone;
    m_audioDue = false;
    return static_cast<FakeWriter&>(clip).Write(false) ? rec::kMoveDone : rec::kMoveFailed;
  }

  rec::VencPara para;

 private:
  std::string Ch() { return std::to_string(para.s32Chn); }
  int Step(const char* name, const std::atomic<int>& failCh = std::atomic<int>{-1}) {
    m_j->Add(std::string(name) + " " + Ch());
    return failCh == para.s32Chn ? -1 : 0;
  }
  Journal* m_j;
  EncoderFaults* m_f;
  std::atomic<bool> m_recv{false};
  int64_t m_next = 0;
  bool m_audioDue = false;
};

class FakeStorage : public rec::IRecordStorage {
 public:
  std::string GetCurrentDiskPath() override {
    std::lock_guard<std::mutex> l(m);
    return path;
  }
  void SetPath(const std::string& p) {
    std::lock_guard<std::mutex> l(m);
    path = p;
  }
  // Whether the card can take a new clip (false: full, or short of space
  // while the other card has room).
  bool CurrentCardHasRoom() override {
    std::lock_guard<std::mutex> l(m);
    return !path.empty() && room;
  }
  void SetRoom(bool r) {
    std::lock_guard<std::mutex> l(m);
    room = r;
  }
  void ClipOpened(const std::string& p) override {
    std::lock_guard<std::mutex> l(m);
    open[p]++;
  }
  void ClipClosed(const std::string& p) override {
    std::lock_guard<std::mutex> l(m);
    if (--open[p] == 0) open.erase(p);
  }
  void SetCardStopHandler(std::function<void(const std::string&)> h) override {
    std::lock_guard<std::mutex> l(m);
    handler = std::move(h);
  }
  void SetCardRotateHandler(std::function<bool(const std::string&)> h) override {
    std::lock_guard<std::mutex> l(m);
    rotateHandler = std::move(h);
  }
  void WriteFailed(const std::string& p) override {
    std::lock_guard<std::mutex> l(m);
    failed.push_back(p);
  }
  std::vector<std::string> Failed() {
    std::lock_guard<std::mutex> l(m);
    return failed;
  }
  std::vector<std::string> OpenClips() {
    std::lock_guard<std::mutex> l(m);
    std::vector<std::string> v;
    for (auto& e : open) v.push_back(e.first);
    return v;
  }
  std::mutex m;
  std::string path = "/mnt/SdCard1";
  bool room = true;
  std::map<std::string, int> open;
  std::function<void(const std::string&)> handler;
  std::function<bool(const std::string&)> rotateHandler;
  std::vector<std::string> failed;  // paths reported as not writable
};

class FakeMotion : public rec::IMotion {
 public:
  int Start() override {
    started = true;
    return 0;
  }
  int Stop() override {
    bool was = started.exchange(false);
    return was ? 0 : -1;
  }
  int GetMotionResult(int c) override {
    polls++;
    return (c >= 0 && c < 2 && motion[c]) ? 1 : 0;
  }
  std::atomic<bool> started{false};
  std::atomic<bool> motion[2] = {{false}, {false}};
  std::atomic<int> polls{0};
};

// Each camera's JPEG encoder is a pipe: a byte written is a picture waiting.
class FakeJpeg : public rec::IJpegSource {
 public:
  FakeJpeg() {
    for (auto& p : pipes) (void)!::pipe2(p, O_CLOEXEC | O_NONBLOCK);
    for (int c = 0; c < 2; ++c) picture[c] = std::string(3000, char('A' + c));
  }
  ~FakeJpeg() override {
    for (auto& p : pipes)
      for (int fd : p) ::close(fd);
  }
  void Deliver(int cam) {
    char c = 1;
    (void)!::write(pipes[cam][1], &c, 1);
  }
  // Like the board's JPEG channels, which encode every picture while they
  // receive: from now on each camera has a new picture every 40 ms of board
  // time, however late the photo thread comes to take it.
  void Stream() {
    for (int c = 0; c < 2; ++c) {
      lastStreamed[c] = plat::MonotonicNs() - kStreamPeriodNs;
      Deliver(c);  // stays unread: the descriptor is always readable
    }
    streaming = true;
  }
  int GetFd(int cam) override { return pipes[cam][0]; }
  int Get(int cam, std::vector<rec::Piece>* pieces) override {
    if (streaming) {
      const int64_t now = plat::MonotonicNs();
      if (now - lastStreamed[cam] < kStreamPeriodNs) return -1;
      lastStreamed[cam] = now;
    } else {
      char c;
      if (::read(pipes[cam][0], &c, 1) != 1) return -1;
    }
    taken[cam]++;
    const std::string& pic = picture[cam];
    // Two packs, as the encoder hands them.
    pieces->push_back({reinterpret_cast<const uint8_t*>(pic.data()), 1000});
    pieces->push_back({reinterpret_cast<const uint8_t*>(pic.data()) + 1000, pic.size() - 1000});
    return 0;
  }
  void Release(int) override {}
  int pipes[2][2];
  std::string picture[2];
  std::atomic<int> taken[2] = {{0}, {0}};
  static constexpr int64_t kStreamPeriodNs = 40000000;
  std::atomic<bool> streaming{false};
  int64_t lastStreamed[2] = {0, 0};  // photo thread only, once streaming
};

class CountingObserver : public IObserver {
 public:
  void Update(MSG_TYPE msg, void*) override {
    if (msg == MSG_RECORD_STARTED) started++;
    if (msg == MSG_RECORD_STOPPED) stopped++;
  }
  std::string GetName() override { return "counter"; }
  std::atomic<int> started{0}, stopped{0};
};

// One recorder's worth of fakes.
struct Rig {
  Journal journal;
  EncoderFaults faults;
  std::shared_ptr<FakeStorage> storage = std::make_shared<FakeStorage>();
  std::shared_ptr<FakeMotion> motion = std::make_shared<FakeMotion>();
  std::shared_ptr<FakeJpeg> jpeg = std::make_shared<FakeJpeg>();
  std::vector<FakeWriter*> writers[2];
  std::mutex m;
  rec::CameraAttr cams[2] = {{25, 1280, 720}, {25, 1280, 720}};

  rec::RecordSeams Seams() {
    rec::RecordSeams s;
    s.makeEncoder = [this](const rec::VencPara& p) -> std::unique_ptr<rec::IEncoder> {
      return std::make_unique<FakeEncoder>(p, &journal, &faults);
    };
    s.makeWriter = [this](int ch) -> std::unique_ptr<rec::IClipWriter> {
      auto w = std::make_unique<FakeWriter>(ch, &journal);
      std::lock_guard<std::mutex> l(m);
      writers[ch].push_back(w.get());
      return w;
    };
    s.cameraAttr = [this](int c) { return cams[c]; };
    s.storage = storage;
    s.motion = motion;
    s.jpeg = jpeg;
    return s;
  }
  // Both writers of a channel share the faults the test sets.
  void FailOpen(int ch, bool fail) {
    for (auto* w : writers[ch]) w->failOpen = fail;
  }
  void FailAfterFrames(int ch, int n) {
    for (auto* w : writers[ch]) w->failAfterFrames = n;
  }
  int WritesWhileClosed(int ch) {
    int n = 0;
    for (auto* w : writers[ch]) n += w->writesWhileClosed;
    return n;
  }
  void ReportSeconds(int ch, int seconds) {
    std::lock_guard<std::mutex> l(m);
    for (auto* w : writers[ch]) w->ReportSecondsToThisThread(seconds);
  }
  int VideoFrames(int ch) {
    int n = 0;
    for (auto* w : writers[ch]) n += w->VideoFrames();
    return n;
  }
};

}  // namespace fakes
