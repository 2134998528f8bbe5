#include "common/keyhandover.h"

#include <mutex>

namespace {
std::mutex g_lock;
KeySink g_sink;
}  // namespace

void SetKeyHandOver(KeySink sink) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_sink = std::move(sink);
}

bool HandOverKey(int code) {
  // Called under the lock: whoever removes the sink (its owner going away)
  // knows no call into it is still running.
  std::lock_guard<std::mutex> lock(g_lock);
  return g_sink ? g_sink(code) : false;
}
