#pragma once
// The serial command link: /dev/ttyS1 to the power controller and /dev/ttyS2,
// an auxiliary command port, both speaking "AT" lines. One reader thread
// assembles and executes the lines of both ports; UartModule::Send
// serialises every write. Announces the controller's delayed shutdown, its
// cancellation and its shutdown (MSG_SHUTDOWN_DELAY, MSG_SHUTDOWN_DELAY_CANCEL,
// MSG_SHUTDOWN).
#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "common/keyhandover.h"
#include "common/observer.h"

class UartModule : public Singleton<UartModule>, public ISubject_d<DVR_NAME("UartModule")> {
 public:
  // The board's ports; keys go to the GUI through the key hand-over.
  UartModule();
  // Board paths of both ports and where keys go (tests).
  UartModule(std::string port1Path, std::string port2Path, KeySink keys);
  ~UartModule() override;

  // Opens both ports and starts the reader; 0 (a port that failed stays closed).
  int Init();
  int OpenUart(int port);
  int setUartAttr(int fd, int speed, int flowControl, int dataBits, int stopBits, int parity);
  // len 0: the length of the NUL-terminated text. len, or -1.
  int Send(const char* text, int len, int port);
  // Stops the reader and closes the ports (the product never does).
  void DeInit();

  // The framed protocol of port 2. No reader feeds it on the board; it is
  // complete so that a peer speaking it can be served.
  enum { kFrameAck = 171, kFrameRefused = 172, kFramePayloadMax = 1024, kFrameSendPayloadMax = 1015 };
  // One received byte; a whole frame with a good checksum is executed.
  void ReadFrame(unsigned char c);
  // Sends 0x55, length (payload + 2), type, payload, checksum on port 2:
  // the frame's size, or -1.
  int SendFrame(int type, const char* payload, int len);

 private:
  struct LineRecord {
    char buf[1024];
    unsigned count;
  };
  void UartThread();
  void ReadUart(int port);
  void HandleUart1Cmd(const char* line);
  void HandleUart2Cmd(const char* line);
  bool KeyCommand(const char* line, int* key);
  void Key(int key);
  // Sleeps on the time seam in short steps so that a stop is seen.
  void Wait(int ms);

  // Receive state of one frame: 0xAA, length (type, payload and checksum),
  // type, payload, checksum.
  struct FrameRecord {
    int phase;
    unsigned length;
    int type;
    unsigned checksum;
    unsigned count;
    unsigned char payload[kFramePayloadMax + 1];  // + the NUL of a text
  };
  void HandleFrame(int type, const unsigned char* payload, unsigned len);
  void FrameText(int code, unsigned len);

  std::string m_Empty;  // payload of the framed protocol's replies, which no path runs
  std::thread m_Thread;
  std::atomic<int> m_Fd[2] = {{-1}, {-1}};
  std::mutex m_WriteMutex[2];  // one per port: a stalled port does not hold up the other
  LineRecord m_Line[2] = {};
  std::string m_Path[2];
  KeySink m_Keys;
  int m_Wake[2] = {-1, -1};
  std::atomic<bool> m_Stop{false};
  bool m_Hung[2] = {false, false};
  FrameRecord m_Frame = {};
};
