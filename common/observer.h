#pragma once
// Subject/observer notifications and the per-class singleton template.
#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Notification codes. Data that goes with a code is owned by the sender and
// valid only during the call.
enum MSG_TYPE {
  MSG_DISK1_REMOVED = 1,
  MSG_DISK1_MOUNTING = 2,
  MSG_DISK1_MOUNT_FAILED = 3,
  MSG_DISK1_READY = 4,
  MSG_DISK1_FULL = 5,
  MSG_DISK2_REMOVED = 6,
  MSG_DISK2_MOUNTING = 7,
  MSG_DISK2_MOUNT_FAILED = 8,
  MSG_DISK2_READY = 9,
  MSG_DISK2_FULL = 10,
  MSG_DISK_REFRESH = 11,
  MSG_DISK_SWITCHED = 12,
  MSG_VIDEO_FORMAT_CHANGED = 13,
  MSG_VIDEO_LOSS_CH1 = 14,
  MSG_VIDEO_LOSS_CH2 = 15,
  MSG_VIDEO_OK_CH1 = 16,
  MSG_VIDEO_OK_CH2 = 17,
  MSG_VIDEO_READY = 18,
  // 19 to 27 belong to the framed serial protocol, which no path runs.
  MSG_RECORD_STARTED = 28,
  MSG_RECORD_STOPPED = 29,
  MSG_SHUTDOWN_DELAY = 30,
  MSG_SHUTDOWN_DELAY_CANCEL = 31,
  MSG_SHUTDOWN = 32,  // the controller's shutdown, in the serial thread before the reply
};

// The code's name ("MSG_DISK1_READY"), or nullptr for a code without one.
const char* MsgTypeName(int msg);

// A name given at compile time as a character pack: CharSeq<'a','b'>.
template <char... Cs>
struct CharSeq {
  static const char* c_str() {
    static const char s[] = {Cs..., '\0'};
    return s;
  }
  static constexpr std::size_t size = sizeof...(Cs);
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
// "MainModule"_chars is a value of type CharSeq<'M','a',...>.
template <typename CharT, CharT... Cs>
constexpr CharSeq<Cs...> operator""_chars() {
  return {};
}
#pragma GCC diagnostic pop

#define DVR_NAME(str) decltype(str##_chars)

class IObserver {
 public:
  virtual ~IObserver() = default;
  virtual void Update(MSG_TYPE msg, void* data) = 0;
  virtual std::string GetName() = 0;
};

template <class Name>
class IObserver_d : public IObserver {
 public:
  IObserver_d() : m_name(Name::c_str()) {}
  explicit IObserver_d(std::string name) : m_name(std::move(name)) {}
  std::string GetName() override { return m_name.empty() ? std::string("unknown") : m_name; }

 private:
  std::string m_name;
};

// Carries "(async)" + the class name; it is called synchronously like every
// observer. HandleMessage is kept for the handler hook; no path calls it.
template <class Name>
class AsyncObserver : public IObserver_d<Name> {
 public:
  using Handler = void (*)(void*);
  AsyncObserver() : IObserver_d<Name>(std::string("(async)") + Name::c_str()) {}
  void Update(MSG_TYPE, void*) override {}
  // Runs the handler with its argument on a thread of its own, detached.
  virtual void HandleMessage(MSG_TYPE msg) {
    std::lock_guard<std::mutex> lock(mutex_);
    msg_ = msg;
    // Calling it without a handler is a programming error.
    assert(handler_ != __null);
    if (!handler_) return;
    try {
      std::thread t(handler_, arg_);
      t.detach();
    } catch (...) {
      std::printf("create thread failed\n");
      std::fflush(stdout);
    }
  }
  void SetHandler(Handler h, void* arg) {
    std::lock_guard<std::mutex> lock(mutex_);
    handler_ = h;
    arg_ = arg;
  }
  MSG_TYPE LastMessage() {
    std::lock_guard<std::mutex> lock(mutex_);
    return msg_;
  }

 private:
  std::mutex mutex_;
  MSG_TYPE msg_ = MSG_TYPE(0);
  Handler handler_ = nullptr;
  void* arg_ = nullptr;
};

namespace LumoraLinux {
// The list is guarded by the subject's lock; Notify calls the observers
// outside it, so an observer may attach or detach inside Update.
class ISubject {
 public:
  virtual ~ISubject() = default;
  virtual void Attach(IObserver* o);
  virtual void Detach(IObserver* o);
  virtual void Notify(MSG_TYPE msg, void* data);
  virtual std::string GetName() = 0;

 private:
  std::mutex m_listMutex;
  std::vector<IObserver*> m_observers;
};
}  // namespace LumoraLinux

template <class Name>
class ISubject_d : public LumoraLinux::ISubject {
 public:
  ISubject_d() : m_name(Name::c_str()) {}
  std::string GetName() override { return m_name.empty() ? std::string("unknow") : m_name; }

 private:
  std::string m_name;
};

// One instance of T per process, created on first use under T's mutex and
// never destroyed.
template <class T>
class Singleton {
 public:
  static T* GetInstance() {
    T* p = s_instance.load(std::memory_order_acquire);
    if (!p) {
      std::lock_guard<std::mutex> lock(s_mutex);
      p = s_instance.load(std::memory_order_relaxed);
      if (!p) {
        p = new T();
        s_instance.store(p, std::memory_order_release);
      }
    }
    return p;
  }

 protected:
  Singleton() = default;
  virtual ~Singleton() = default;

 private:
  static std::atomic<T*> s_instance;
  static std::mutex s_mutex;
};

template <class T>
std::atomic<T*> Singleton<T>::s_instance{nullptr};
template <class T>
std::mutex Singleton<T>::s_mutex;
