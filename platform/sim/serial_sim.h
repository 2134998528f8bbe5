#pragma once
// The board's serial ports: two pseudo-terminals whose slave ends are linked
// as ROOT/dev/ttyS1 and ROOT/dev/ttyS2. The board holds the master ends: it
// collects every byte the recorder writes (also appended to
// ROOT/run/ttyS1.log and ttyS2.log) and serves the "serial" control verb:
//   serial PORT LINE [WAIT_MS]
// sends LINE (escapes \r \n \t \\ \xHH interpreted) to the port and answers
// the bytes that came back within WAIT_MS (default 1000; the answer ends
// early after 300 ms of quiet), escaped so that CR and LF are visible.
#include <string>

namespace sim {

bool CreateSerialPorts(const std::string& root);
// The collecting thread (started with the board's services).
void StartSerialPorts();
void StopSerialPorts();

std::string UnescapeLine(const std::string& text);
std::string EscapeBytes(const std::string& bytes);

}  // namespace sim
