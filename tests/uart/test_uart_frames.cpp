/*
 * Checks how UartModule decodes received frames and encodes the ones it sends, with a
 * pseudo-terminal standing for port 2. Received bytes do not pass through that terminal: Feed
 * hands them one by one to ReadFrame on a second thread, steps the board's clock meanwhile, and
 * then reads the reply from the terminal. Notifications and key codes gather in mutex-guarded
 * lists that Take and TakeKeys empty, so each case sees just its own. The receiver itself is not
 * reset between the cases of a test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/keycodes.h"
#include "tests/uart/uart_pty.h"
#include "tests/utils/services_fixture.h"
#include "utils/uart/UartModule.h"

namespace {

using Bytes = std::string;

// A received frame: 0xAA, length, type, payload, checksum.
Bytes Frame(int type, const Bytes& payload, int checksumDelta = 0) {
  // The length counts type and checksum besides the payload, and the checksum is the low byte of
  // the sum of all bytes before it, the start byte included. Frame(8, "") gives AA 00 02 08 B4; a
  // checksumDelta of 1 makes the last byte B5.
  Bytes f;
  f += char(0xAA);
  unsigned len = unsigned(payload.size()) + 2;
  f += char(len >> 8);
  f += char(len & 0xFF);
  f += char(type);
  f += payload;
  unsigned sum = 0;
  for (unsigned char c : f) sum += c;
  f += char((sum + unsigned(checksumDelta)) & 0xFF);
  return f;
}

// Takes ints so that values above 0x7F can stand in a braced list without a narrowing error.
Bytes Hex(std::initializer_list<int> v) {
  Bytes b;
  for (int c : v) b += char(c);
  return b;
}

// Replies start with 0x55 instead of 0xAA but are summed the same way: 55 + 02 + AB is 0x102,
// which leaves 02.
const Bytes kAck = Hex({0x55, 0x00, 0x02, 0xAB, 0x02});
const Bytes kRefused = Hex({0x55, 0x00, 0x02, 0xAC, 0x03});
Bytes Empty(int type) { return Hex({0x55, 0x00, 0x02, type, (0x57 + type) & 0xFF}); }

struct Note {
  int code;
  std::string text;  // "(none)" without data
  bool operator==(const Note& o) const { return code == o.code && text == o.text; }
};
std::ostream& operator<<(std::ostream& os, const Note& n) { return os << n.code << ":" << n.text.substr(0, 20); }

// Copies the text inside Update, so a note does not depend on how long the sender keeps its
// buffer. A null pointer becomes "(none)", which keeps it distinct from the empty text that type 4
// can deliver.
class Notes : public IObserver {
 public:
  void Update(MSG_TYPE msg, void* data) override {
    std::lock_guard<std::mutex> lock(m);
    notes.push_back({int(msg), data ? std::string(static_cast<const char*>(data)) : "(none)"});
  }
  std::string GetName() override { return "test"; }
  std::vector<Note> Take() {
    std::lock_guard<std::mutex> lock(m);
    std::vector<Note> out;
    out.swap(notes);
    return out;
  }

 private:
  std::mutex m;
  std::vector<Note> notes;
};

class Frames : public ::testing::Test {
 protected:
  Frames()
      : port2(b.board, "ttyS2", false),
        uart("/dev/ttyS1", "/dev/ttyS2", [this](int k) {
          std::lock_guard<std::mutex> lock(m_keyMutex);
          keys.push_back(k);
          return true;
        }) {
    // Just port 2 is opened, and by OpenUart instead of Init, because the tests call ReadFrame
    // themselves.
    uart.Attach(&notes);
    EXPECT_EQ(uart.OpenUart(2), 0);
  }
  ~Frames() override { uart.DeInit(); }

  // Feeds the bytes as the port would, stepping the board's clock over the
  // answer's 100-ms wait; returns what went out on the port.
  Bytes Feed(const Bytes& in, size_t expected) {
    // ReadFrame blocks while the answer's wait runs on the board's clock, so it needs a thread of
    // its own; this one moves the clock by 10 ms whenever somebody sleeps on it. Without these
    // steps the loop would not end.
    std::atomic<bool> done{false};
    std::thread feeder([&] {
      for (unsigned char c : in) uart.ReadFrame(c);
      done = true;
    });
    while (!done) {
      if (b.clock.Sleepers() > 0) b.clock.AdvanceMs(10);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    feeder.join();
    // With no reply expected it still listens for 30 ms, so that an unwanted byte shows up in the
    // comparison.
    return expected ? port2.Read(expected, 1000) : port2.Read(1, 30);
  }
  std::vector<int> TakeKeys() {
    std::lock_guard<std::mutex> lock(m_keyMutex);
    std::vector<int> out;
    out.swap(keys);
    return out;
  }

  // The order of declaration matters: port2 is built from b.board, and uart, declared last, is
  // destroyed before the observer, key list and mutex it calls into.
  dvrtest::ServicesBoard b;
  uarttest::Pty port2;
  std::mutex m_keyMutex;
  std::vector<int> keys;
  Notes notes;
  UartModule uart;
};

struct Case {
  const char* what;
  Bytes in;
  Bytes reply;
  std::vector<Note> notes;
  std::vector<int> keys;
};

TEST_F(Frames, EachTypeAndEveryMalformedFrameGivesItsNotificationsKeysAndReplyBytes) {
  const Bytes frame8 = Frame(8, "");
  const std::string longText(1023, 't');
  // One receiver takes all cases in order. The cut frame AA 00 02 leaves it waiting for a type;
  // the key case after it begins with 0xAA, which restarts reception, so that entry must be
  // followed by a complete frame.
  std::vector<Case> cases = {
      {"key index 13", Frame(1, Hex({13})), kRefused, {}, {}},
      {"key without index", Frame(1, ""), kRefused, {}, {}},
      {"key with two bytes", Frame(1, Hex({0, 1})), kRefused, {}, {}},
      {"type 2", Frame(2, "plate A1"), kAck, {{19, "plate A1"}}, {}},
      {"type 3", Frame(3, "x"), kAck, {{20, "x"}}, {}},
      {"type 4 empty text", Frame(4, ""), kAck, {{21, ""}}, {}},
      {"type 9", Frame(9, "name"), kAck, {{27, "name"}}, {}},
      {"0xAA inside a payload is data", Frame(2, "a\xAA" "b"), kAck, {{19, "a\xAA" "b"}}, {}},
      {"text of 1023 bytes", Frame(2, longText), kAck, {{19, longText}}, {}},
      {"text of 1024 bytes", Frame(9, std::string(1024, 'u')), kRefused, {}, {}},
      {"type 5", Frame(5, ""), Empty(5), {{22, "(none)"}}, {}},
      {"type 6", Frame(6, ""), Empty(6), {{23, "(none)"}}, {}},
      {"type 7", Frame(7, "ignored"), Empty(7), {{24, "(none)"}}, {}},
      {"type 8", frame8, kAck, {{25, "(none)"}}, {}},
      {"type 10", Frame(10, ""), Empty(10), {{26, "(none)"}}, {}},
      {"unknown type", Frame(11, ""), kRefused, {}, {}},
      {"bad checksum", Frame(8, "", 1), kRefused, {}, {}},
      {"bytes before the start are skipped", "AT\r\n\x01" + frame8, kAck, {{25, "(none)"}}, {}},
      {"0xAA as length high byte restarts", Hex({0xAA}) + frame8, kAck, {{25, "(none)"}}, {}},
      {"0xAA as length low byte restarts", Hex({0xAA, 0x00}) + frame8, kAck, {{25, "(none)"}}, {}},
      {"0xAA as type restarts", Hex({0xAA, 0x00, 0x02}) + frame8, kAck, {{25, "(none)"}}, {}},
      {"length 1 is abandoned", Hex({0xAA, 0x00, 0x01, 0x08, 0xB3}) + frame8, kAck, {{25, "(none)"}}, {}},
      {"length 0 is abandoned", Hex({0xAA, 0x00, 0x00}) + frame8, kAck, {{25, "(none)"}}, {}},
      {"length 256 is a frame", Frame(2, std::string(254, 'v')), kAck, {{19, std::string(254, 'v')}}, {}},
      // A payload of 1025 bytes: abandoned at its length, its bytes skipped.
      {"payload over 1024", Hex({0xAA, 0x04, 0x03, 0x02}) + std::string(1025, 'w') + frame8, kAck,
       {{25, "(none)"}}, {}},
      {"largest length", Hex({0xAA, 0xFF, 0xFF, 0x02}) + std::string(3000, 'w') + frame8, kAck,
       {{25, "(none)"}}, {}},
      {"a cut frame is completed by what follows", Frame(8, "").substr(0, 3), "", {}, {}},
  };
  // Indexed by the payload byte, 0 to 12; 8 and 11 both give KEY_STOP.
  const int keyOf[] = {KEY_UP,  KEY_DOWN, KEY_LEFT, KEY_RIGHT, KEY_OK,   KEY_MENU, KEY_ESC,
                       KEY_PLAY, KEY_STOP, KEY_DEL,  KEY_REC,   KEY_STOP, KEY_SNAP};
  for (int i = 0; i < 13; ++i) cases.push_back({"key", Frame(1, Hex({i})), kAck, {}, {keyOf[i]}});
  for (const Case& c : cases) {
    EXPECT_EQ(Feed(c.in, c.reply.size()), c.reply) << c.what;
    EXPECT_EQ(notes.Take(), c.notes) << c.what;
    EXPECT_EQ(TakeKeys(), c.keys) << c.what;
  }
}

TEST_F(Frames, SentFramesCarryLengthAndChecksumAndAreLogged) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(uart.SendFrame(UartModule::kFrameAck, "", 0), 5);
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("str = 55 00 02 AB 02 len = 5\r\n"), std::string::npos) << log;
  EXPECT_EQ(port2.Read(5, 1000), kAck);

  // The largest payload sent: 1015 + 5 bytes of framing make 1020, and the length field holds 1015
  // + 2 = 1017, or 0x03F9. One byte more is refused with -1 and nothing goes out.
  std::string big(1015, char(0xAA));
  EXPECT_EQ(uart.SendFrame(3, big.data(), int(big.size())), 1020);
  Bytes got = port2.Read(1020, 2000);
  ASSERT_EQ(got.size(), 1020u);
  EXPECT_EQ(got.substr(0, 4), Hex({0x55, 0x03, 0xF9, 0x03}));
  unsigned sum = 0;
  for (size_t i = 0; i + 1 < got.size(); ++i) sum += (unsigned char)got[i];
  EXPECT_EQ((unsigned char)got.back(), sum & 0xFF);

  std::string tooBig(1016, 'x');
  EXPECT_EQ(uart.SendFrame(3, tooBig.data(), int(tooBig.size())), -1);
  EXPECT_EQ(uart.SendFrame(3, nullptr, -1), -1);
  EXPECT_EQ(port2.Read(1, 30), "");
}

TEST_F(Frames, AnAnswerWaitsOneHundredMillisecondsOnTheBoardsClock) {
  int64_t start = plat::MonotonicMs();
  EXPECT_EQ(Feed(Frame(6, ""), 5), Empty(6));
  EXPECT_GE(plat::MonotonicMs() - start, 100);
}

}  // namespace
