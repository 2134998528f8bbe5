// Fuzzing of what the serial ports receive: the "AT" lines of both ports
// and the framed protocol of port 2.
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/sim/clock_sim.h"
#include "tests/fuzz/fuzz_loop.h"
#include "tests/uart/uart_pty.h"
#include "tests/utils/services_fixture.h"
#include "utils/systemUtils/SystemUtils.h"
#include "utils/uart/UartModule.h"

namespace {

// Reads what the module answers on both ports, so that it never blocks on
// a full terminal, and keeps the tail of each.
class Drain {
 public:
  Drain(const uarttest::Pty& a, const uarttest::Pty& b) : m_fd{a.master, b.master}, m_thread([this] { Run(); }) {}
  ~Drain() {
    m_stop = true;
    m_thread.join();
  }
  std::string Tail(int port) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_tail[port - 1];
  }
  // Waits (real time, bounded) until the port's output ends with `end`.
  bool WaitTail(int port, const std::string& end) {
    for (int i = 0; i < 5000; ++i) {
      std::string t = Tail(port);
      if (t.size() >= end.size() && t.compare(t.size() - end.size(), end.size(), end) == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }

 private:
  void Run() {
    while (!m_stop) {
      pollfd p[2] = {{m_fd[0], POLLIN, 0}, {m_fd[1], POLLIN, 0}};
      if (::poll(p, 2, 10) <= 0) continue;
      for (int i = 0; i < 2; ++i) {
        if (!(p[i].revents & POLLIN)) continue;
        char buf[4096];
        ssize_t r = ::read(m_fd[i], buf, sizeof buf);
        if (r <= 0) continue;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_tail[i].append(buf, size_t(r));
        if (m_tail[i].size() > 256) m_tail[i].erase(0, m_tail[i].size() - 256);
      }
    }
  }
  int m_fd[2];
  std::mutex m_mutex;
  std::string m_tail[2];
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

struct SerialBoard {
  SerialBoard()
      : port1(b.board, "ttyS1", false),
        port2(b.board, "ttyS2", false),
        uart("/dev/ttyS1", "/dev/ttyS2", [this](int) {
          ++keys;
          return true;
        }) {
    // Waits of seconds (shutdown, answers) pass a thousand times faster.
    plat::SetTimeSource(&fast);
    CSystemUtils().InitGpio();

  }
  ~SerialBoard() {
    uart.DeInit();
    plat::SetTimeSource(&b.clock);
  }
  dvrtest::ServicesBoard b;
  sim::VirtualClock fast{1000.0};
  uarttest::Pty port1, port2;
  std::atomic<int> keys{0};
  UartModule uart;
};

TEST(FuzzSerial, LinesOnBothPortsNeverBreakTheReader) {
  SerialBoard s;
  ASSERT_EQ(s.uart.Init(), 0);
  Drain drain(s.port1, s.port2);
  std::vector<fuzztest::Input> seeds = {
      "\x13" "AT",  // XOFF: the port does no software flow control
      "AT",           "AT+CNT_M=12",          "AT+CNT_FT=3",        "AT+KEY=UP",     "AT+KEY=SNAP",
      "AT+KEY=up",    "AT+SHUTDOWN_DELAY",    "AT+SHUTDOWN_DELAY_CANCEL", "AT+RECORD", "AT+GETTIME",
      "AT+SETTIME=2024/03/05 07:08:09",       "AT+SETTIME=9999/99/99 99:99:99", "AT+SETTIME=-1/-1/-1 -1:-1:-1",
      "AT+SHUTDOWN",  "XXAT\r\n",             "AT" + std::string(1100, 'x'),
  };
  int n = fuzztest::Run(seeds, 3000, 4.0, 1400, [&](const fuzztest::Input& in) {
    // The first byte picks the port; every line ends as that port ends lines.
    bool two = !in.empty() && (static_cast<unsigned char>(in[0]) & 1);
    (two ? s.port2 : s.port1).Write(in + (two ? "\n" : "\r"));
  });
  // Whatever came before, a fresh line is still answered on each port.
  s.port1.Write("\r\nAT\r");
  EXPECT_TRUE(drain.WaitTail(1, "\r\nOK\r\n") || drain.WaitTail(1, "OK\r\n")) << n << " inputs";
  s.port2.Write("\nAT\n");
  EXPECT_TRUE(drain.WaitTail(2, "OK\r\n")) << n << " inputs";
  EXPECT_GT(n, int(seeds.size()));
}

std::string Frame(int type, const std::string& payload) {
  std::string f(1, char(0xAA));
  unsigned len = unsigned(payload.size()) + 2;
  f += char(len >> 8);
  f += char(len & 0xFF);
  f += char(type);
  f += payload;
  unsigned sum = 0;
  for (unsigned char c : f) sum += c;
  f += char(sum & 0xFF);
  return f;
}

class Sink : public IObserver {
 public:
  void Update(MSG_TYPE msg, void* data) override {
    // A text notification is NUL-terminated inside its bound.
    if (data) {
      EXPECT_LT(strnlen(static_cast<const char*>(data), 1100), 1024u) << msg;
    }
  }
  std::string GetName() override { return "sink"; }
};

TEST(FuzzSerial, FramesOfAnyLengthStayInsideTheirBuffers) {
  SerialBoard s;
  ASSERT_EQ(s.uart.OpenUart(2), 0);
  Drain drain(s.port1, s.port2);
  Sink sink;
  s.uart.Attach(&sink);
  std::vector<fuzztest::Input> seeds;
  for (int t = 1; t <= 12; ++t) seeds.push_back(Frame(t, t == 1 ? std::string(1, char(t)) : "text"));
  seeds.push_back(Frame(2, std::string(1023, 'a')));
  seeds.push_back(Frame(9, std::string(1024, 'b')));
  seeds.push_back(std::string("\xAA\x04\x03\x02", 4) + std::string(1025, 'c'));
  seeds.push_back(std::string("\xAA\xAA\x00\xAA\x00\x02\x08", 7));
  int n = fuzztest::Run(seeds, 20000, 2.0, 2100, [&](const fuzztest::Input& in) {
    for (unsigned char c : in) s.uart.ReadFrame(c);
  });
  // Any frame left open is ended, then a whole frame is still served.
  for (int i = 0; i < 1100; ++i) s.uart.ReadFrame(0);
  for (unsigned char c : Frame(8, "")) s.uart.ReadFrame(c);
  EXPECT_TRUE(drain.WaitTail(2, std::string("\x55\x00\x02\xAB\x02", 5))) << n << " inputs";
  s.uart.Detach(&sink);
}

}  // namespace
