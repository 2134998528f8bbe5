#pragma once
// The control socket of a running simulated board: dvr-sim and tests ask the
// virtual hardware inside the running dvr to do things (cut a camera, take a
// picture of the display, ...). One request per connection: the verb and its
// arguments separated by tabs, one line; the reply is a status line and text.
#include <functional>
#include <string>
#include <vector>

namespace sim {

struct ControlReply {
  int status = 0;  // 0 done; other values are the dvr-sim exit status
  std::string text;
};
using ControlHandler = std::function<ControlReply(const std::vector<std::string>& args)>;

// Verbs are registered by the parts of the simulated board that serve them.
void RegisterControl(const std::string& verb, ControlHandler handler);

// Serves the board's socket in a thread of its own until StopControlServer.
bool StartControlServer(const std::string& root);
void StopControlServer();

// Client side: sends one request to the board at root. status -1 when no
// board runs there.
ControlReply ControlRequest(const std::string& root, const std::vector<std::string>& verbAndArgs,
                            int timeoutMs = 10000);

}  // namespace sim
