/*
 * Turns notification codes into their names and delivers notifications from a subject to its
 * attached observers. Attach, Detach and Notify share the observer list under the subject's mutex.
 * Notify runs each Update on the caller's own thread, in the order of attachment, and returns
 * after the last one.
 */
#include "common/observer.h"

const char* MsgTypeName(int msg) {
  switch (msg) {
    case MSG_DISK1_REMOVED: return "MSG_DISK1_REMOVED";
    case MSG_DISK1_MOUNTING: return "MSG_DISK1_MOUNTING";
    case MSG_DISK1_MOUNT_FAILED: return "MSG_DISK1_MOUNT_FAILED";
    case MSG_DISK1_READY: return "MSG_DISK1_READY";
    case MSG_DISK1_FULL: return "MSG_DISK1_FULL";
    case MSG_DISK2_REMOVED: return "MSG_DISK2_REMOVED";
    case MSG_DISK2_MOUNTING: return "MSG_DISK2_MOUNTING";
    case MSG_DISK2_MOUNT_FAILED: return "MSG_DISK2_MOUNT_FAILED";
    case MSG_DISK2_READY: return "MSG_DISK2_READY";
    case MSG_DISK2_FULL: return "MSG_DISK2_FULL";
    case MSG_DISK_REFRESH: return "MSG_DISK_REFRESH";
    case MSG_DISK_SWITCHED: return "MSG_DISK_SWITCHED";
    case MSG_VIDEO_FORMAT_CHANGED: return "MSG_VIDEO_FORMAT_CHANGED";
    case MSG_VIDEO_LOSS_CH1: return "MSG_VIDEO_LOSS_CH1";
    case MSG_VIDEO_LOSS_CH2: return "MSG_VIDEO_LOSS_CH2";
    case MSG_VIDEO_OK_CH1: return "MSG_VIDEO_OK_CH1";
    case MSG_VIDEO_OK_CH2: return "MSG_VIDEO_OK_CH2";
    case MSG_VIDEO_READY: return "MSG_VIDEO_READY";
    case MSG_RECORD_STARTED: return "MSG_RECORD_STARTED";
    case MSG_RECORD_STOPPED: return "MSG_RECORD_STOPPED";
    case MSG_SHUTDOWN_DELAY: return "MSG_SHUTDOWN_DELAY";
    case MSG_SHUTDOWN_DELAY_CANCEL: return "MSG_SHUTDOWN_DELAY_CANCEL";
    case MSG_SHUTDOWN: return "MSG_SHUTDOWN";
    default: return nullptr;
  }
}

namespace LumoraLinux {
void ISubject::Attach(IObserver* o) {
  if (!o) return;
  std::lock_guard<std::mutex> lock(m_listMutex);
  // A second Attach of the same observer is ignored, so one Notify calls it once and one Detach is
  // enough.
  if (std::find(m_observers.begin(), m_observers.end(), o) == m_observers.end())
    m_observers.push_back(o);
}

void ISubject::Detach(IObserver* o) {
  std::lock_guard<std::mutex> lock(m_listMutex);
  // An observer that is not in the list leaves it unchanged.
  m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), o), m_observers.end());
}

void ISubject::Notify(MSG_TYPE msg, void* data) {
  std::vector<IObserver*> copy;
  {
    std::lock_guard<std::mutex> lock(m_listMutex);
    // The pass works on this snapshot: an observer attached meanwhile waits for the next Notify,
    // and one detached meanwhile is still called, so it must stay alive until the pass ends.
    copy = m_observers;
  }
  for (IObserver* o : copy) o->Update(msg, data);
}
}  // namespace LumoraLinux
