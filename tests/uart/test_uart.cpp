#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "common/keycodes.h"
#include "platform/clock.h"
#include "tests/uart/uart_pty.h"
#include "tests/utils/services_fixture.h"
#include "utils/systemUtils/SystemUtils.h"
#include "utils/uart/UartModule.h"

namespace {

using dvrtest::LocalSeconds;

using uarttest::Pty;

class Keys {
 public:
  bool Take(int key) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!gate) return false;  // no application object yet
    m_keys.push_back(key);
    return true;
  }
  std::vector<int> Get() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_keys;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_keys.clear();
  }
  std::atomic<bool> gate{true};

 private:
  std::mutex m_mutex;
  std::vector<int> m_keys;
};

class Codes : public IObserver {
 public:
  void Update(MSG_TYPE msg, void* data) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    codes.push_back(msg);
    nullData &= data == nullptr;
  }
  std::string GetName() override { return "test"; }
  std::vector<int> Get() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return codes;
  }
  bool nullData = true;

 private:
  std::mutex m_mutex;
  std::vector<int> codes;
};

struct Link {
  Link()
      : port1(b.board, "ttyS1", false),
        port2(b.board, "ttyS2", false),
        uart("/dev/ttyS1", "/dev/ttyS2", [this](int k) { return keys.Take(k); }) {
    CSystemUtils().InitGpio();
    uart.Attach(&codes);
    EXPECT_EQ(uart.Init(), 0);
  }
  ~Link() { uart.DeInit(); }
  // Sends the bytes, then a probe line; the answer up to the probe's reply.
  std::string Exchange(const Pty& port, const std::string& bytes, size_t expected) {
    port.Write(bytes + (&port == &port1 ? "AT\r" : "AT\n"));
    std::string got = port.Read(expected + 4);
    if (got.size() >= 4 && got.compare(got.size() - 4, 4, "OK\r\n") == 0) got.resize(got.size() - 4);
    else got += "[no probe reply]";
    return got;
  }
  dvrtest::ServicesBoard b;
  Pty port1, port2;
  Keys keys;
  Codes codes;
  UartModule uart;
};

struct Case {
  int port;
  std::string input;
  std::string reply;
  std::vector<int> keys;
};

TEST(Uart, EveryCommandOfBothPortsAnswersByteForByte) {
  std::vector<Case> cases = {
      {1, "AT\r", "OK\r\n", {}},
      {1, "AT\n", "OK\r\n", {}},
      {1, "XX\x01" "AT\r", "OK\r\n", {}},  // bytes before the 'A' are skipped
      {1, "AAT\r", "OK\r\n", {}},           // a second 'A' is dropped, the 'T' still counts
      {1, "AT+CNT_M=12\r", "", {}},
      {1, "AT+CNT_FT=3\r", "", {}},
      {1, "AT+KEY=UP\r", "OK\r\n", {KEY_UP}},
      {1, "AT+KEY=up\r", "", {}},
      {1, "AT+KEY=UPS\r", "", {}},
      {1, "AT+KEYS\r", "", {}},
      {1, "AT+SHUTDOWN_DELAY\r", "", {}},
      {1, "AT+SHUTDOWN_DELAY_CANCEL\n", "", {}},
      {1, "AT+RECORD\r", "", {}},  // port 1 knows no record command
      {1, "AT+GETTIME\r", "", {}},
      {1, "ATZ\r", "", {}},
      {2, "AT\n", "OK\r\n", {}},
      {2, "AT\r\n", "ERROR\r\n", {}},  // the CR stays in the line on port 2
      {2, "AT+KEY=PLAY\n", "OK\r\n", {KEY_PLAY}},
      {2, "AT+KEY=PLAY\r\n", "", {}},
      {2, "AT+KEY=REC+RECORD\n", "", {}},  // "+KEY=" is tested before "+RECORD"
      {2, "AT+RECORD\n", "OK\r\n", {KEY_REC}},
      {2, "AT+RECORDING\r\n", "OK\r\n", {KEY_REC}},
      {2, "AT+GETTIME\n", "OK\r\n2024/03/05 07:08:09\r\n", {}},
      {2, "AT+GETTIME\r\n", "OK\r\n2024/03/05 07:08:09\r\n", {}},
      {2, "AT+SHUTDOWN\n", "ERROR\r\n", {}},  // port 2 knows no shutdown
      {2, "AT+FOO\n", "ERROR\r\n", {}},
      {2, "AT" + std::string(1022, 'x'), "", {}},                  // abandoned at 1024 characters
      {2, "AT" + std::string(1021, 'x') + "\n", "ERROR\r\n", {}},  // 1023 still make a line
  };
  for (const char* name : {"UP", "DOWN", "LEFT", "RIGHT", "OK", "MENU", "STOP", "ESC", "PLAY", "DEL", "REC", "SNAP"}) {
    cases.push_back({1, std::string("AT+KEY=") + name + "\r", "OK\r\n", {keys::FromName(name)}});
    cases.push_back({2, std::string("AT+KEY=") + name + "\n", "OK\r\n", {keys::FromName(name)}});
  }
  Link link;
  for (const Case& c : cases) {
    link.keys.Clear();
    const Pty& port = c.port == 1 ? link.port1 : link.port2;
    EXPECT_EQ(link.Exchange(port, c.input, c.reply.size()), c.reply) << "port " << c.port << ": " << c.input.substr(0, 40);
    EXPECT_EQ(link.keys.Get(), c.keys) << "port " << c.port << ": " << c.input.substr(0, 40);
  }
  EXPECT_EQ(link.codes.Get(), (std::vector<int>{MSG_SHUTDOWN_DELAY, MSG_SHUTDOWN_DELAY_CANCEL}));
  EXPECT_TRUE(link.codes.nullData);
}

TEST(Uart, PortOneEndsLinesAtCarriageReturnWithTranslationOff) {
  Link link;
  // On port 1 a CR ends the line: "AT" then "\n" alone is no line.
  EXPECT_EQ(link.Exchange(link.port1, "AT\r\n", 4), "OK\r\n");
}

TEST(Uart, SetTimeSetsClockAndRtcThenAnswers) {
  Link link;
  struct SetCase {
    std::string line;
    std::string reply;
    bool changes;
  } cases[] = {
      {"AT+SETTIME=2024/03/05 07:08\n", "ERROR\r\n", false},      // five numbers
      {"AT+SETTIME=2024/13/05 07:08:09\n", "ERROR\r\n", false},   // month 13
      {"AT+SETTIME=2023/02/29 07:08:09\n", "ERROR\r\n", false},   // no 29 February in 2023
      {"AT+SETTIME=2024/03/05 24:00:00\n", "ERROR\r\n", false},
      {"AT+SETTIME=2024/03/05 07:60:00\n", "ERROR\r\n", false},
      {"AT+SETTIME=1969/12/31 23:59:59\n", "ERROR\r\n", false},
      {"AT+SETTIME=2024/07/14 18:30:05\n", "OK\r\n", true},
  };
  for (const SetCase& c : cases) {
    int64_t before = plat::Time().Now().sec;
    EXPECT_EQ(link.Exchange(link.port2, c.line, c.reply.size()), c.reply) << c.line;
    if (!c.changes) {
      EXPECT_EQ(plat::Time().Now().sec, before) << c.line;
    }
  }
  EXPECT_EQ(plat::Time().Now().sec, LocalSeconds(2024, 7, 14, 18, 30, 5));
  struct tm rtc = link.b.rtc->Read();
  EXPECT_EQ(rtc.tm_year, 124);
  EXPECT_EQ(rtc.tm_mon, 6);
  EXPECT_EQ(rtc.tm_mday, 14);
  EXPECT_EQ(rtc.tm_hour, 18);  // local time, summer time in Berlin
  EXPECT_EQ(rtc.tm_min, 30);
  EXPECT_EQ(link.Exchange(link.port2, "AT+GETTIME\n", 25), "OK\r\n2024/07/14 18:30:05\r\n");

  // The RTC refuses: the answer says so.
  link.b.rtc->FailSet(true);
  EXPECT_EQ(link.Exchange(link.port2, "AT+SETTIME=2024/07/15 00:00:00\n", 7), "ERROR\r\n");
  // The system clock refuses: neither is set.
  link.b.rtc->FailSet(false);
  link.b.clock.FailSetNow(true);
  int sets = link.b.rtc->Sets();
  EXPECT_EQ(link.Exchange(link.port2, "AT+SETTIME=2025/01/01 00:00:00\n", 7), "ERROR\r\n");
  EXPECT_EQ(link.b.rtc->Sets(), sets);
}

TEST(Uart, SetTimeRefusesDatesEitherClockCannotHold) {
  Link link;  // Berlin: UTC+1 in winter, UTC+2 in summer
  struct RangeCase {
    std::string when;
    int64_t utc;  // the system clock afterwards, -1: unchanged
  } cases[] = {
      {"1970/01/01 00:59:59", -1},  // 1969 in UTC
      {"1970/01/01 01:00:00", 0},
      {"2232/04/19 01:47:15", 8277292035},  // the last second settimeofday takes
      {"2232/04/19 01:47:16", -1},
      {"2262/04/11 23:47:17", -1},  // beyond the kernel's 64-bit nanoseconds
      {"9999/12/31 23:59:59", -1},
  };
  ASSERT_EQ(sizeof(time_t), 8u);
  for (const RangeCase& c : cases) {
    link.b.clock.SetNow({LocalSeconds(2024, 3, 5, 7, 8, 9), 0});
    int sets = link.b.rtc->Sets();
    std::string reply = c.utc >= 0 ? "OK\r\n" : "ERROR\r\n";
    EXPECT_EQ(link.Exchange(link.port2, "AT+SETTIME=" + c.when + "\n", reply.size()), reply) << c.when;
    if (c.utc < 0) {
      EXPECT_EQ(plat::Time().Now().sec, LocalSeconds(2024, 3, 5, 7, 8, 9)) << c.when;
      EXPECT_EQ(link.b.rtc->Sets(), sets) << c.when;
      continue;
    }
    EXPECT_EQ(plat::Time().Now().sec, c.utc) << c.when;
    struct tm rtc = link.b.rtc->Read();
    char held[80];
    std::snprintf(held, sizeof held, "%04d/%02d/%02d %02d:%02d:%02d", rtc.tm_year + 1900, rtc.tm_mon + 1, rtc.tm_mday,
                  rtc.tm_hour, rtc.tm_min, rtc.tm_sec);
    EXPECT_EQ(held, c.when);  // local time
  }
}

// Two ports that start with every kind of software flow control on.
struct FlowLink {
  FlowLink() : port1(b.board, "ttyS1", false), port2(b.board, "ttyS2", false), uart("/dev/ttyS1", "/dev/ttyS2", {}) {
    for (const Pty* p : {&port1, &port2}) {
      struct termios t;
      ::tcgetattr(p->slave, &t);
      t.c_iflag |= IXON | IXOFF | IXANY;
      ::tcsetattr(p->slave, TCSANOW, &t);
    }
    CSystemUtils().InitGpio();
    EXPECT_EQ(uart.Init(), 0);
  }
  ~FlowLink() { uart.DeInit(); }
  dvrtest::ServicesBoard b;
  Pty port1, port2;
  UartModule uart;
};

TEST(Uart, AnXoffByteStopsNoPort) {
  FlowLink link;
  for (const Pty* p : {&link.port1, &link.port2}) {
    struct termios t;
    ::tcgetattr(p->slave, &t);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | IXANY), 0u);
  }
  link.port2.Write("\x13" "AT\n");
  EXPECT_EQ(link.port2.Read(4), "OK\r\n");
  link.port1.Write("\x13" "AT\r");
  EXPECT_EQ(link.port1.Read(4), "OK\r\n");
  link.port2.Write("AT\n");
  EXPECT_EQ(link.port2.Read(4), "OK\r\n");
}

int InputQueued(const Pty& port) {
  int n = -1;
  ::ioctl(port.slave, TIOCINQ, &n);
  return n;
}

// Waits (real time, bounded) until the reader's side of the port holds n bytes.
bool WaitQueued(const Pty& port, int n) {
  for (int i = 0; i < 5000; ++i) {
    if (InputQueued(port) == n) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

TEST(Uart, AReplyThePortDoesNotTakeIsDroppedAfterABoundedWait) {
  FlowLink link;
  // The far end of port 2 holds the output back (flow control the port was
  // given after start-up).
  struct termios t;
  ::tcgetattr(link.port2.slave, &t);
  t.c_iflag |= IXON;
  ::tcsetattr(link.port2.slave, TCSANOW, &t);
  // While the reader waits after a shutdown, a line comes on port 2: once
  // awake, the reader takes it and is on its reply when a line comes on port 1.
  link.port1.Write("AT+SHUTDOWN\r");
  ASSERT_TRUE(link.b.clock.WaitForSleepers(1));
  link.port2.Write("\x13" "AT\n");
  ASSERT_TRUE(WaitQueued(link.port2, 3));  // the XOFF was the terminal's
  testing::internal::CaptureStdout();
  link.b.clock.AdvanceMs(3000);
  std::string shutdownReply = link.port1.Read(4);
  bool taken = WaitQueued(link.port2, 0);
  link.port1.Write("AT\r");
  std::string early = link.port1.Read(4, 100);
  // The reader waits on the board's clock; port 1 is answered once port 2's
  // reply was given up.
  std::string reply1;
  for (int i = 0; i < 30 && reply1.empty(); ++i) {
    link.b.clock.AdvanceMs(500);
    reply1 = link.port1.Read(4, 100);
  }
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(shutdownReply, "OK\r\n");
  ASSERT_TRUE(taken);
  EXPECT_EQ(early, "");
  EXPECT_EQ(reply1, "OK\r\n");
  EXPECT_NE(log.find("uart2: the port took no output for 2000 ms; 4 of 4 bytes dropped"), std::string::npos) << log;
  // Released, the port carries the next reply only: the dropped one is gone.
  link.port2.Write("\x11");
  EXPECT_EQ(link.port2.Read(1, 200), "");
  link.port2.Write("AT\n");
  EXPECT_EQ(link.port2.Read(4), "OK\r\n");
  // The GUI thread's messages are bounded the same way.
  ASSERT_EQ(::tcflow(link.port2.slave, TCOOFF), 0);
  std::atomic<int> sent{1};
  std::thread gui([&] { sent = link.uart.Send("AT+PWOER_OFF\r\n", 0, 2); });
  for (int i = 0; i < 3000 && sent == 1; ++i) {
    link.b.clock.AdvanceMs(100);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (sent == 1) ::tcflow(link.port2.slave, TCOON);  // a writer that waits for ever is let go, to end the test
  gui.join();
  EXPECT_EQ(sent, -1);
}

TEST(Uart, ShutdownDropsLineZeroSendsStopAndAnswersThreeSecondsLater) {
  Link link;
  auto gpio0 = [&] { return dvrtest::ReadFile(link.b.board / "sys/class/gpio/gpio0/value"); };
  ASSERT_EQ(gpio0(), "1\n");
  int64_t start = plat::MonotonicMs();
  link.port1.Write("AT+SHUTDOWN\r");
  ASSERT_TRUE(link.b.clock.WaitForSleepers(1));
  EXPECT_EQ(gpio0(), "0\n");
  EXPECT_EQ(link.keys.Get(), (std::vector<int>{KEY_STOP}));
  // Bytes that come meanwhile wait for the reader.
  link.port2.Write("AT\n");
  EXPECT_EQ(link.port1.Read(1, 100), "");
  EXPECT_EQ(link.port2.Read(1, 100), "");
  link.b.clock.AdvanceMs(2900);
  EXPECT_EQ(link.port1.Read(1, 100), "");
  link.b.clock.AdvanceMs(100);
  EXPECT_EQ(link.port1.Read(4), "OK\r\n");
  EXPECT_EQ(link.port2.Read(4), "OK\r\n");
  EXPECT_EQ(plat::MonotonicMs() - start, 3000);
}

// Holds the reader in its notification of the shutdown until let go.
class HoldingObserver : public IObserver {
 public:
  explicit HoldingObserver(std::shared_future<void> release) : m_release(std::move(release)) {}
  void Update(MSG_TYPE msg, void*) override {
    if (msg != MSG_SHUTDOWN) return;
    entered.set_value();
    m_release.wait();
  }
  std::string GetName() override { return "holding"; }
  std::promise<void> entered;

 private:
  std::shared_future<void> m_release;
};

// The observers hear of the shutdown while the controller waits: the 3 s and
// the reply, after which the power goes, come once they have returned.
TEST(Uart, ShutdownIsNotifiedBeforeTheWaitAndTheReply) {
  std::promise<void> release;
  HoldingObserver holder(release.get_future().share());
  Link link;
  // However the test ends, the reader is let go before the link joins it.
  struct Releaser {
    std::promise<void>& p;
    sim::ManualClock& clock;
    ~Releaser() {
      try {
        p.set_value();
      } catch (const std::future_error&) {
      }
      clock.AdvanceMs(5000);
    }
  } releaser{release, link.b.clock};
  link.uart.Attach(&holder);
  std::future<void> entered = holder.entered.get_future();
  link.port1.Write("AT+SHUTDOWN\r");
  ASSERT_EQ(entered.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(dvrtest::ReadFile(link.b.board / "sys/class/gpio/gpio0/value"), "0\n");
  EXPECT_EQ(link.keys.Get(), (std::vector<int>{KEY_STOP}));
  EXPECT_EQ(link.codes.Get(), (std::vector<int>{MSG_SHUTDOWN}));
  EXPECT_TRUE(link.codes.nullData);
  // However long the observers take, nothing is answered meanwhile, and the
  // wait starts only after them.
  EXPECT_EQ(link.b.clock.Sleepers(), 0);
  link.b.clock.AdvanceMs(5000);
  EXPECT_EQ(link.port1.Read(1, 100), "");
  release.set_value();
  ASSERT_TRUE(link.b.clock.WaitForSleepers(1));
  link.b.clock.AdvanceMs(2999);
  EXPECT_EQ(link.port1.Read(1, 100), "");
  link.b.clock.AdvanceMs(1);
  EXPECT_EQ(link.port1.Read(4), "OK\r\n");
  link.uart.Detach(&holder);
}

TEST(Uart, KeysBeforeTheApplicationExistsAreAnsweredButNotDelivered) {
  Link link;
  link.keys.gate = false;
  EXPECT_EQ(link.Exchange(link.port1, "AT+KEY=MENU\r", 4), "OK\r\n");
  EXPECT_EQ(link.Exchange(link.port2, "AT+KEY=OK\n", 4), "OK\r\n");
  EXPECT_EQ(link.Exchange(link.port2, "AT+RECORD\n", 4), "OK\r\n");
  EXPECT_TRUE(link.keys.Get().empty());
}

void OnSignal(int) {}

TEST(Uart, SendWritesWholeMessagesThroughInterruptions) {
  Link link;
  EXPECT_EQ(link.uart.Send("x", 0, 3), -1);
  // A message much larger than the terminal's buffer, written while signals
  // interrupt the writer and the reader drains slowly.
  struct sigaction sa = {}, old;
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no restart: writes return short or with EINTR
  sigaction(SIGUSR1, &sa, &old);
  std::string message = "AT+PWOER_OFF\r\n";
  while (message.size() < 200000) message += "0123456789abcdef";
  std::atomic<int> result{0};
  std::atomic<bool> done{false};
  std::thread writer([&] {
    result = link.uart.Send(message.data(), int(message.size()), 1);
    done = true;
  });
  pthread_t writerId = writer.native_handle();
  std::string got;
  while (got.size() < message.size()) {
    if (!done) pthread_kill(writerId, SIGUSR1);
    size_t before = got.size();
    link.port1.ReadFor(&got, 5);
    if (got.size() == before && done) break;
  }
  writer.join();
  sigaction(SIGUSR1, &old, nullptr);
  EXPECT_EQ(result, int(message.size()));
  EXPECT_TRUE(got == message) << got.size() << " of " << message.size();
}

TEST(Uart, MissingPortsAndAPeerThatGoesAway) {
  dvrtest::ServicesBoard b;
  Keys keys;
  {
    UartModule none("/dev/ttyS1", "/dev/ttyS2", [&](int k) { return keys.Take(k); });
    EXPECT_EQ(none.Init(), 0);  // the reader waits for ever
    EXPECT_EQ(none.Send("OK\r\n", 0, 1), -1);
    EXPECT_EQ(none.Send("OK\r\n", 0, 2), -1);
    none.DeInit();
  }
  auto* port2 = new Pty(b.board, "ttyS2", false);
  UartModule uart("/dev/ttyS1", "/dev/ttyS2", [&](int k) { return keys.Take(k); });
  EXPECT_EQ(uart.Init(), 0);
  port2->Write("AT\n");
  EXPECT_EQ(port2->Read(4), "OK\r\n");
  // The terminal's other side goes away: the reader must not spin on it.
  ::close(port2->slave);
  port2->slave = -1;
  delete port2;
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  timespec t0, t1;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t0);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t1);
  double usedMs = (t1.tv_sec - t0.tv_sec) * 1000.0 + (t1.tv_nsec - t0.tv_nsec) / 1e6;
  EXPECT_LT(usedMs, 100.0) << "the serial reader spins on a port whose peer went away";
  uart.DeInit();
}

}  // namespace
