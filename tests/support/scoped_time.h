#pragma once
// A time source (a virtual clock) installed for the life of the object; the
// one before it is put back after.
#include "platform/clock.h"

namespace dvrtest {

class ScopedTime {
 public:
  explicit ScopedTime(plat::TimeSource* source) : m_prev(plat::SetTimeSource(source)) {}
  ~ScopedTime() { plat::SetTimeSource(m_prev == &plat::DefaultTimeSource() ? nullptr : m_prev); }
  ScopedTime(const ScopedTime&) = delete;
  ScopedTime& operator=(const ScopedTime&) = delete;

 private:
  plat::TimeSource* m_prev;
};

}  // namespace dvrtest
