/*
 * Serves two serial ports from one reader thread, which polls both together with a wake-up pipe.
 * ReadUart gathers single bytes into a line per port and passes a finished line to that port's
 * handler, which answers through Send, hands keys to the key sink and notifies observers. The
 * handlers run on the reader thread, so one that waits holds up both ports. A second, framed
 * protocol assembles binary frames byte by byte in ReadFrame, acts on them in HandleFrame and
 * answers on port 2 through SendFrame. DeInit stops and joins the thread before it closes the
 * descriptors the thread polls.
 */
#include "utils/uart/UartModule.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "common/keycodes.h"
#include "common/log.h"
#include "platform/clock.h"
#include "platform/devices.h"
#include "utils/rtc/HwClock.h"
#include "utils/systemUtils/SystemUtils.h"

namespace {
const char kOk[] = "OK\r\n";
const char kError[] = "ERROR\r\n";
// How long a write waits for a port that takes no output before the message
// is dropped (a reply is a few dozen bytes: 115200 baud sends it at once).
constexpr int kWriteStallMs = 2000;

// The month is checked before it indexes the table. For 2024-02-29 the year divides by 4 and not
// by 100, so February has 28 + 1 days and the date passes; 2100-02-29 is refused because 2100
// divides by 100 but not by 400. A leap second (60) is refused too.
bool ValidDate(int year, int mon, int day, int hour, int min, int sec) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1970 || mon < 1 || mon > 12 || day < 1) return false;
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  int dim = days[mon - 1] + (mon == 2 && leap ? 1 : 0);
  return day <= dim && hour >= 0 && hour < 24 && min >= 0 && min < 60 && sec >= 0 && sec < 60;
}
}  // namespace

UartModule::UartModule() : UartModule("/dev/ttyS1", "/dev/ttyS2", HandOverKey) {}

UartModule::UartModule(std::string port1Path, std::string port2Path, KeySink keys)
    : m_Path{std::move(port1Path), std::move(port2Path)}, m_Keys(std::move(keys)) {}

UartModule::~UartModule() { DeInit(); }

// Returns 0 whatever happened: a port that did not open is logged and left out of the poll.
// Calling it again reopens the ports but keeps the running thread.
int UartModule::Init() {
  OpenUart(1);
  OpenUart(2);
  if (m_Thread.joinable()) return 0;
  // Non-blocking, so that the write in DeInit cannot hang.
  if (::pipe2(m_Wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    DVR_ERROR("uart wake-up pipe: %s", std::strerror(errno));
    return 0;
  }
  m_Stop = false;
  try {
    m_Thread = std::thread(&UartModule::UartThread, this);
  } catch (...) {
    DVR_ERROR("create uart thread failed");
  }
  return 0;
}

void UartModule::DeInit() {
  if (m_Thread.joinable()) {
    // The flag is set before the byte is written, so the thread finds it set once the pipe wakes
    // it. The byte is needed because the thread may be in a poll without a timeout.
    m_Stop = true;
    char c = 1;
    (void)!::write(m_Wake[1], &c, 1);
    m_Thread.join();
  }
  for (int& fd : m_Wake) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  for (auto& fd : m_Fd) {
    int old = fd.exchange(-1);
    if (old >= 0) plat::Close(old);
  }
}

int UartModule::OpenUart(int port) {
  if (port != 1 && port != 2) return -1;
  // O_NONBLOCK keeps the open itself from waiting for a carrier signal, and O_NOCTTY keeps the
  // port from becoming the process's controlling terminal. The fcntl below then returns the port
  // to blocking mode.
  int fd = plat::Open(m_Path[port - 1].c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    DVR_ERROR(port == 1 ? "open uart1 error!" : "open uart2 error!");
    return -1;
  }
  if (::fcntl(fd, F_SETFL, 0) < 0) {
    DVR_ERROR(port == 1 ? "uart1 fcntl error!" : "uart2 fcntl error!");
    plat::Close(fd);
    return -1;
  }
  if (setUartAttr(fd, 115200, 0, 8, 1, 'N') != 0) {
    DVR_ERROR("setUartAttr error!");
    plat::Close(fd);
    return -1;
  }
  // The new descriptor is published only once it is fully configured, so a reopen that fails
  // leaves the previous one in use.
  int old = m_Fd[port - 1].exchange(fd);
  if (old >= 0) plat::Close(old);
  return 0;
}

// Starts from the port's present settings and changes only what the arguments name. An unsupported
// data size, parity or stop-bit count returns -1 before tcsetattr, so no setting has been altered
// by then.
int UartModule::setUartAttr(int fd, int speed, int flowControl, int dataBits, int stopBits, int parity) {
  if (fd < 0) {
    DVR_ERROR("uart_fd < 0");
    return -1;
  }
  struct termios opt;
  if (::tcgetattr(fd, &opt) != 0) {
    DVR_ERROR("SetupSerial 1");
    return -1;
  }
  static const struct {
    int speed;
    speed_t code;
  } speeds[] = {{115200, B115200}, {38400, B38400}, {19200, B19200}, {9600, B9600},
                {4800, B4800},     {2400, B2400},   {1200, B1200},   {300, B300}};
  // A speed missing from the table leaves the port's present speed as it is, without an error.
  for (const auto& s : speeds) {
    if (s.speed == speed) {
      ::cfsetispeed(&opt, s.code);
      ::cfsetospeed(&opt, s.code);
      break;
    }
  }
  if (flowControl == 1) {
    opt.c_cflag |= CRTSCTS;
  } else if (flowControl == 0) {
    opt.c_cflag &= ~CRTSCTS;
    // No software flow control either: a stray XOFF byte from the far end
    // would otherwise stop every reply until an XON came.
    opt.c_iflag &= ~(IXON | IXOFF | IXANY);
  }
  // The size is a field of several bits, so the old one is cleared before the new one is merged
  // in.
  opt.c_cflag &= ~CSIZE;
  switch (dataBits) {
    case 5: opt.c_cflag |= CS5; break;
    case 6: opt.c_cflag |= CS6; break;
    case 7: opt.c_cflag |= CS7; break;
    case 8: opt.c_cflag |= CS8; break;
    default:
      DVR_ERROR("Unsupported data size");
      return -1;
  }
  switch (parity) {
    case 'n':
    case 'N':
    // 's' (space parity) is treated like no parity.
    case 's':
    case 'S':
      opt.c_cflag &= ~PARENB;
      opt.c_iflag &= ~INPCK;
      break;
    case 'o':
    case 'O':
      opt.c_cflag |= PARENB | PARODD;
      opt.c_iflag |= INPCK;
      break;
    case 'e':
    case 'E':
      opt.c_cflag |= PARENB;
      opt.c_cflag &= ~PARODD;
      opt.c_iflag |= INPCK;
      break;
    default:
      DVR_ERROR("Unsupported parity");
      return -1;
  }
  switch (stopBits) {
    case 1: opt.c_cflag &= ~CSTOPB; break;
    case 2: opt.c_cflag |= CSTOPB; break;
    default:
      DVR_ERROR("Unsupported stop bits");
      return -1;
  }
  // Raw: whole bytes as they come, nothing added on output. The input flags
  // (CR translation among them) stay as the port had them.
  opt.c_cflag |= CLOCAL | CREAD;
  opt.c_lflag &= ~(ICANON | ECHO | ECHOE | ISIG);
  opt.c_oflag &= ~OPOST;
  // A blocking read returns as soon as one byte is there, which suits ReadUart's reads of a single
  // byte.
  opt.c_cc[VMIN] = 1;
  opt.c_cc[VTIME] = 0;
  ::tcflush(fd, TCIFLUSH);
  if (::tcsetattr(fd, TCSANOW, &opt) != 0) {
    DVR_ERROR("com set error!");
    return -1;
  }
  return 0;
}

// A len of 0 means that text is a C string and its length is taken; binary data needs its real
// length because it may contain zero bytes. Returns the number of bytes sent, or -1 if any were
// dropped.
int UartModule::Send(const char* text, int len, int port) {
  if (port != 1 && port != 2) {
    DVR_ERROR("uart number error!");
    return -1;
  }
  int fd = m_Fd[port - 1].load();
  if (fd < 0 || !text) {
    DVR_ERROR("uart fd error!");
    return -1;
  }
  if (len == 0) len = int(std::strlen(text));
  if (len < 0) return -1;
  // One lock per port keeps messages from different threads from mixing on the line, while the
  // other port stays free.
  std::lock_guard<std::mutex> lock(m_WriteMutex[port - 1]);
  // Whole messages: a partial write or an interrupted one goes on with the
  // rest. The descriptor is non-blocking for the write, so that a far end
  // that holds the output back stalls the writer (the reader thread, for
  // replies) only for a bounded time of the board's clock.
  int flags = ::fcntl(fd, F_GETFL);
  // The flag belongs to the open port and so affects reads as well, which is why ReadUart accepts
  // EAGAIN. It is put back below only if it was changed here.
  bool toggled = flags >= 0 && !(flags & O_NONBLOCK) && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
  size_t done = 0;
  int64_t stalledSince = -1;
  while (done < size_t(len)) {
    ssize_t n = plat::Write(fd, text + done, size_t(len) - done);
    if (n > 0) {
      done += size_t(n);
      // Progress restarts the clock: the limit applies to each stretch without output, not to the
      // whole message.
      stalledSince = -1;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      int64_t now = plat::MonotonicMs();
      if (stalledSince < 0) stalledSince = now;
      // A stop request ends a stalled write at once, so DeInit does not sit out the full limit
      // when it joins the thread.
      if (now - stalledSince >= kWriteStallMs || m_Stop) break;
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, 10);
      continue;
    }
    break;
  }
  if (toggled) ::fcntl(fd, F_SETFL, flags);
  if (done < size_t(len)) {
    if (stalledSince >= 0)
      DVR_ERROR("uart%d: the port took no output for %d ms; %d of %d bytes dropped", port, kWriteStallMs,
                len - int(done), len);
    ::tcflush(fd, TCOFLUSH);
    return -1;
  }
  return len;
}

// Sleeps in slices of at most 100 ms, so a stop request cuts the wait short.
void UartModule::Wait(int ms) {
  int64_t until = plat::MonotonicNs() + int64_t(ms) * 1000000;
  while (!m_Stop) {
    int64_t left = until - plat::MonotonicNs();
    if (left <= 0) return;
    plat::SleepNs(left < 100000000 ? left : 100000000);
  }
}

void UartModule::Key(int key) {
  if (m_Keys) m_Keys(key);  // dropped there while the GUI does not exist
}

// True only for a line that starts with "AT+KEY=" (7 characters) and goes on with a name that
// keys::FromName knows. The callers match "+KEY=" anywhere in the line, so one that fails here
// gets no answer at all.
bool UartModule::KeyCommand(const char* line, int* key) {
  if (std::strncmp(line, "AT+KEY=", 7) != 0) return false;
  *key = keys::FromName(line + 7);
  return *key != 0;
}

// The plain commands must match the whole line, the counters and keys only a part of it. Unlike on
// port 2, an unknown line is silently ignored.
void UartModule::HandleUart1Cmd(const char* line) {
  int key = 0;
  if (std::strcmp(line, "AT") == 0) {
    Send(kOk, 0, 1);
  } else if (std::strstr(line, "AT+CNT_M=") || std::strstr(line, "AT+CNT_FT=")) {
    // the controller's counters: nothing to do
  } else if (std::strstr(line, "+KEY=")) {
    if (KeyCommand(line, &key)) {
      Send(kOk, 0, 1);
      Key(key);
    }
  } else if (std::strcmp(line, "AT+SHUTDOWN") == 0) {
    CSystemUtils::GetInstance()->SetGpio0(false);
    Key(KEY_STOP);
    // The key reaches only the focus window, which may be a dialog; the
    // power goes soon after the reply, so the clips are closed before it.
    Notify(MSG_SHUTDOWN, nullptr);
    // Gives the observers three seconds before the reply goes out. Neither port is read meanwhile.
    Wait(3000);
    Send(kOk, 0, 1);
  } else if (std::strcmp(line, "AT+SHUTDOWN_DELAY") == 0) {
    Notify(MSG_SHUTDOWN_DELAY, nullptr);
  } else if (std::strcmp(line, "AT+SHUTDOWN_DELAY_CANCEL") == 0) {
    Notify(MSG_SHUTDOWN_DELAY_CANCEL, nullptr);
  }
}

// Lines that match no command are answered with ERROR, and so is a +SETTIME= line from which
// sscanf does not get all six numbers.
void UartModule::HandleUart2Cmd(const char* line) {
  int key = 0;
  int year = 0, mon = 0, day = 0, hour = 0, min = 0, sec = 0;
  if (std::strcmp(line, "AT") == 0) {
    Send(kOk, 0, 2);
  } else if (std::strstr(line, "+KEY=")) {
    if (KeyCommand(line, &key)) {
      Send(kOk, 0, 2);
      Key(key);
    }
  } else if (std::strstr(line, "+RECORD")) {
    Send(kOk, 0, 2);
    Key(KEY_REC);
  } else if (std::strstr(line, "+GETTIME")) {
    struct tm t = CHwClock::GetInstance()->GetLocalTime();
    char text[64];
    // struct tm counts years from 1900 and months from 0, so tm_year 124 and tm_mon 0 print as
    // 2024/01.
    std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d\r\n", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec);
    Send(kOk, 0, 2);
    Send(text, 0, 2);
  } else if (std::strstr(line, "+SETTIME=") &&
             std::sscanf(line, "AT+SETTIME=%04d/%02d/%02d %02d:%02d:%02d", &year, &mon, &day, &hour, &min, &sec) == 6) {
    // Answered once the clock and the RTC were both set.
    int rc = -1;
    if (ValidDate(year, mon, day, hour, min, sec)) {
      struct tm t;
      // Clears the fields not set below, such as the weekday and the daylight-saving flag, which
      // would otherwise hold stack garbage.
      std::memset(&t, 0, sizeof t);
      t.tm_year = year - 1900;
      t.tm_mon = mon - 1;
      t.tm_mday = day;
      t.tm_hour = hour;
      t.tm_min = min;
      t.tm_sec = sec;
      rc = CHwClock::GetInstance()->SetDateTime(&t);
    }
    Send(rc == 0 ? kOk : kError, 0, 2);
  } else {
    Send(kError, 0, 2);
  }
}

// Takes one byte per call; the poll in UartThread reports the port again while more are waiting.
void UartModule::ReadUart(int port) {
  int fd = m_Fd[port - 1].load();
  if (fd < 0) {
    DVR_ERROR("uart fd error!");
    return;
  }
  unsigned char c = 0;
  ssize_t n = plat::Read(fd, &c, 1);
  if (n != 1) {
    // The peer went away or the port failed: leave it out of the wait for
    // a while instead of waking up on it for ever.
    if (n == 0 || (errno != EAGAIN && errno != EINTR)) m_Hung[port - 1] = true;
    return;
  }
  LineRecord& r = m_Line[port - 1];
  // A line begins with 'A' and then 'T'; bytes before the 'A' are skipped, which also swallows the
  // '\n' left over when "\r\n" ends a line on port 1. A byte other than 'T' leaves the count at 1,
  // so "AAT" still starts a line.
  if (r.count == 0) {
    if (c == 'A') {
      r.buf[0] = 'A';
      r.count = 1;
    }
    return;
  }
  if (r.count == 1) {
    if (c == 'T') {
      r.buf[1] = 'T';
      r.count = 2;
    }
    return;
  }
  r.buf[r.count] = char(c);
  // Port 2 ends a line only at '\n', so a '\r' that arrives untranslated stays in the text.
  bool end = c == '\n' || (port == 1 && c == '\r');
  if (!end) {
    // At the end of the buffer the count wraps to 0 and the search for "AT" starts afresh. The
    // count therefore stays below the buffer size, and the terminator written below fits because
    // it replaces the end character.
    r.count = (r.count + 1) % sizeof r.buf;  // a line without end is abandoned
    return;
  }
  r.buf[r.count] = '\0';
  if (port == 1)
    HandleUart1Cmd(r.buf);
  else
    HandleUart2Cmd(r.buf);
  // Cleared only after the handler returns, because the handler reads the text straight from this
  // record.
  std::memset(&r, 0, sizeof r);
}

void UartModule::UartThread() {
  while (!m_Stop) {
    pollfd p[3];
    // Maps a poll slot back to its port, since closed and hung ports take no slot. With port 1
    // closed, port 2 sits in slot 1 and ports[1] is 2.
    int ports[3] = {0, 0, 0};
    int n = 0;
    p[n] = {m_Wake[0], POLLIN, 0};
    ++n;
    bool hung = false;
    for (int port = 1; port <= 2; ++port) {
      int fd = m_Fd[port - 1].load();
      if (fd < 0) continue;
      if (m_Hung[port - 1]) {
        hung = true;
        continue;
      }
      p[n] = {fd, POLLIN, 0};
      ports[n] = port;
      ++n;
    }
    // With a hung port the poll times out after a second so that the port can be tried again;
    // otherwise it sleeps until something happens.
    int r = ::poll(p, nfds_t(n), hung ? 1000 : -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      DVR_ERROR("select err");
      // Waits up to 100 ms on the wake-up pipe alone, so a lasting poll error does not spin the
      // thread and a stop still gets through.
      pollfd w{m_Wake[0], POLLIN, 0};
      ::poll(&w, 1, 100);
      continue;
    }
    if (p[0].revents) break;
    if (r == 0) {
      // Reached only after a full second without any event, so traffic on one port postpones the
      // retry of the other.
      m_Hung[0] = m_Hung[1] = false;  // try the silent ports again
      continue;
    }
    for (int i = 1; i < n; ++i) {
      // Input is checked before the hang-up bits so that bytes received before a hang-up are still
      // read.
      if (p[i].revents & POLLIN)
        ReadUart(ports[i]);
      else if (p[i].revents & (POLLHUP | POLLERR | POLLNVAL))
        m_Hung[ports[i] - 1] = true;
    }
  }
}

// ---- framed protocol (port 2) ----

namespace {
// The phases follow the order of a frame: start byte, two length bytes with the high one first,
// type, payload, checksum. The length counts the payload plus the type and checksum bytes.
enum FramePhase { kWaitStart = 0, kLengthHigh, kLengthLow, kType, kPayload, kChecksum };
const unsigned char kRecvStart = 0xAA;
const unsigned char kSendStart = 0x55;

// Key of a type-1 frame's index.
const int kFrameKeys[] = {KEY_UP,  KEY_DOWN, KEY_LEFT, KEY_RIGHT, KEY_OK,   KEY_MENU, KEY_ESC,
                          KEY_PLAY, KEY_STOP, KEY_DEL,  KEY_REC,   KEY_STOP, KEY_SNAP};
}  // namespace

// Takes one byte of a frame and moves the phase on. For AA 00 03 01 00 AE the length 3 leaves one
// payload byte, and AA + 00 + 03 + 01 + 00 gives AE, so HandleFrame gets type 1 with payload 00.
void UartModule::ReadFrame(unsigned char c) {
  FrameRecord& f = m_Frame;
  // The start byte counts towards the checksum, so the sum begins with it rather than with 0.
  auto restart = [&f] {
    f.phase = kLengthHigh;
    f.checksum = kRecvStart;
  };
  switch (f.phase) {
    case kWaitStart:
      if (c == kRecvStart) restart();
      return;
    case kLengthHigh:
      // A start byte in the length or type position begins a new frame, which resynchronises after
      // a cut-off one. In the payload and the checksum the same value is ordinary data.
      if (c == kRecvStart) return restart();
      f.length = unsigned(c) << 8;
      f.checksum += c;
      f.phase = kLengthLow;
      return;
    case kLengthLow:
      if (c == kRecvStart) return restart();
      f.length |= c;
      f.checksum += c;
      // Type and checksum at least; a payload must fit the record.
      if (f.length < 2 || f.length - 2 > kFramePayloadMax) {
        f = FrameRecord{};
        return;
      }
      f.phase = kType;
      return;
    case kType:
      if (c == kRecvStart) return restart();
      f.type = c;
      f.checksum += c;
      f.count = 0;
      // A length of 2 means no payload, so the checksum comes next.
      f.phase = f.length > 2 ? kPayload : kChecksum;
      return;
    case kPayload:
      if (f.count < kFramePayloadMax) f.payload[f.count] = c;
      ++f.count;
      f.checksum += c;
      if (f.count >= f.length - 2) f.phase = kChecksum;
      return;
    case kChecksum:
      // Only the low 8 bits of the sum are compared.
      if ((f.checksum & 0xFF) == c)
        HandleFrame(f.type, f.payload, f.count);
      else
        SendFrame(kFrameRefused, m_Empty.c_str(), 0);
      // The reset comes after HandleFrame because the payload passed to it lies in this record.
      f = FrameRecord{};
      return;
    default:
      f = FrameRecord{};
      return;
  }
}

// Builds start byte, length, type, payload and checksum, logs them in hex and sends them on port
// 2. Type 10 without payload goes out as 55 00 02 0A 61, where 61 is the low byte of the sum of
// the four before it. Returns the frame's size, or -1 if it was refused or not fully sent.
int UartModule::SendFrame(int type, const char* payload, int len) {
  if (len < 0 || len > kFrameSendPayloadMax || (len > 0 && !payload)) {
    DVR_ERROR("frame payload of %d bytes refused", len);
    return -1;
  }
  // The 5 extra bytes are the start byte, two length bytes, the type and the checksum.
  unsigned char buf[kFrameSendPayloadMax + 5];
  int n = 0;
  buf[n++] = kSendStart;
  buf[n++] = (unsigned char)((len + 2) >> 8);
  buf[n++] = (unsigned char)((len + 2) & 0xFF);
  buf[n++] = (unsigned char)type;
  if (len > 0) std::memcpy(buf + n, payload, size_t(len));
  n += len;
  unsigned sum = 0;
  for (int i = 0; i < n; ++i) sum += buf[i];
  buf[n++] = (unsigned char)(sum & 0xFF);
  // Each byte takes two digits and a space, plus one terminator for the whole text. The last space
  // is then overwritten to end the string.
  char hex[sizeof buf * 3 + 1];
  for (int i = 0; i < n; ++i) std::snprintf(hex + i * 3, 4, "%02X ", buf[i]);
  hex[n * 3 - 1] = '\0';
  DVR_INFO("str = %s len = %d\r\n", hex, n);
  // n is at least 5, so Send never takes it for the 0 that means a C string.
  return Send(reinterpret_cast<const char*>(buf), n, 2) == n ? n : -1;
}

void UartModule::FrameText(int code, unsigned len) {
  // A payload that fills the record exactly passes ReadFrame but is refused here, because the text
  // needs one more byte for its terminator.
  if (len >= kFramePayloadMax) {
    SendFrame(kFrameRefused, m_Empty.c_str(), 0);
    return;
  }
  // Terminates the text in m_Frame itself, so this must run before ReadFrame resets the record.
  m_Frame.payload[len] = '\0';
  Notify(MSG_TYPE(code), m_Frame.payload);
  SendFrame(kFrameAck, m_Empty.c_str(), 0);
}

void UartModule::HandleFrame(int type, const unsigned char* payload, unsigned len) {
  switch (type) {
    case 1:
      // Exactly one payload byte, an index into the 13 keys: 7 gives KEY_PLAY, while 13 or more is
      // refused. Both 8 and 11 give KEY_STOP.
      if (len == 1 && payload[0] < sizeof kFrameKeys / sizeof kFrameKeys[0]) {
        Key(kFrameKeys[payload[0]]);
        SendFrame(kFrameAck, m_Empty.c_str(), 0);
      } else {
        SendFrame(kFrameRefused, m_Empty.c_str(), 0);
      }
      return;
    case 2:
    case 3:
    case 4:
      // Type 3, for example, gives 19 + 3 - 2 = 20.
      FrameText(19 + type - 2, len);  // codes 19, 20, 21
      return;
    case 5:
    case 6:
    case 7:
      Notify(MSG_TYPE(22 + type - 5), nullptr);  // codes 22, 23, 24
      Wait(100);
      // Answers with the request's own type instead of an acknowledgement, after 100 ms in which
      // the reader thread handles nothing else.
      SendFrame(type, m_Empty.c_str(), int(m_Empty.size()));
      return;
    case 8:
      Notify(MSG_TYPE(25), nullptr);
      SendFrame(kFrameAck, m_Empty.c_str(), 0);
      return;
    case 9:
      FrameText(27, len);
      return;
    case 10:
      Notify(MSG_TYPE(26), nullptr);
      SendFrame(10, m_Empty.c_str(), int(m_Empty.size()));
      return;
    default:
      SendFrame(kFrameRefused, m_Empty.c_str(), 0);
      return;
  }
}
