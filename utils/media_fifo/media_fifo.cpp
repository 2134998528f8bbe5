#include "utils/media_fifo/media_fifo.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/log.h"

struct Fifo_Object {
  int pipes[2];
  int numEntries;
  unsigned char flush;
  int maxElems;
  // Flush markers still in the pipe whose flush a get has already answered:
  // skipped when read, so that one flush ends one get.
  int answeredMarkers;
  pthread_mutex_t mutex;      // numEntries, flush and answeredMarkers
  pthread_mutex_t fullMutex;  // the writer's wait for room
  pthread_cond_t fullCond;
};

namespace {

// A caller error: named on the console, an assertion in debug builds, and
// refused in every build.
#define FIFO_REQUIRE(arg, ret)              \
  do {                                      \
    if ((arg) == nullptr) {                 \
      DVR_ERROR("[ %s ]  ", #arg);          \
      assert((arg) != nullptr);             \
      return ret;                           \
    }                                       \
  } while (0)

// The flush marker has the width of an entry, so that a pointer put right
// after a flush is never read merged with it.
void FlushMarker(unsigned char* out) { std::memset(out, 0xFF, sizeof(Ptr)); }

bool WriteAll(int fd, const void* data, size_t n) {
  for (;;) {
    ssize_t w = ::write(fd, data, n);  // n <= PIPE_BUF: all or nothing
    if (w == ssize_t(n)) return true;
    if (w < 0 && errno == EINTR) continue;
    return false;
  }
}

ssize_t ReadEntry(int fd, void* out, size_t n) {
  for (;;) {
    ssize_t r = ::read(fd, out, n);
    if (r < 0 && errno == EINTR) continue;
    return r;
  }
}

}  // namespace

Fifo_Handle Fifo_create(const Fifo_Attrs* attrs) {
  if (attrs == nullptr) {
    DVR_ERROR("NULL attrs not supported");
    return nullptr;
  }
  Fifo_Object* h = static_cast<Fifo_Object*>(std::calloc(1, sizeof(Fifo_Object)));
  if (h == nullptr) {
    DVR_ERROR("Failed to allocate space for Fifo Object");
    return nullptr;
  }
  if (::pipe2(h->pipes, O_CLOEXEC) != 0) {
    std::free(h);
    return nullptr;
  }
  pthread_mutex_init(&h->mutex, nullptr);
  pthread_mutex_init(&h->fullMutex, nullptr);
  pthread_cond_init(&h->fullCond, nullptr);
  h->maxElems = attrs->maxElems;
  return h;
}

int Fifo_delete(Fifo_Handle hFifo) {
  if (hFifo == nullptr) return 0;
  int ret = 0;
  if (::close(hFifo->pipes[0]) != 0) ret = Fifo_EIO;
  if (::close(hFifo->pipes[1]) != 0) ret = Fifo_EIO;
  pthread_mutex_destroy(&hFifo->mutex);
  pthread_mutex_destroy(&hFifo->fullMutex);
  pthread_cond_destroy(&hFifo->fullCond);
  std::free(hFifo);
  return ret;
}

int Fifo_put(Fifo_Handle hFifo, Ptr ptr) {
  FIFO_REQUIRE(hFifo, Fifo_EINVAL);
  pthread_mutex_lock(&hFifo->mutex);
  hFifo->numEntries++;
  pthread_mutex_unlock(&hFifo->mutex);

  // The count already holds this entry: with a maximum of 2 the second put
  // waits until the first has been taken.
  pthread_mutex_lock(&hFifo->fullMutex);
  for (;;) {
    pthread_mutex_lock(&hFifo->mutex);
    bool wait = hFifo->numEntries >= hFifo->maxElems && !hFifo->flush;
    pthread_mutex_unlock(&hFifo->mutex);
    if (!wait) break;
    pthread_cond_wait(&hFifo->fullCond, &hFifo->fullMutex);
  }
  pthread_mutex_unlock(&hFifo->fullMutex);

  if (!WriteAll(hFifo->pipes[1], &ptr, sizeof ptr)) {
    // Not in the queue after all.
    pthread_mutex_lock(&hFifo->mutex);
    hFifo->numEntries--;
    pthread_mutex_unlock(&hFifo->mutex);
    return Fifo_EFLUSH;
  }
  return 0;
}

int Fifo_get(Fifo_Handle hFifo, Ptr* ptrPtr) {
  FIFO_REQUIRE(hFifo, Fifo_EINVAL);
  FIFO_REQUIRE(ptrPtr, Fifo_EINVAL);
  pthread_mutex_lock(&hFifo->mutex);
  bool flushing = hFifo->flush != 0;
  if (flushing) {
    // The flush is seen here, with no reader waiting for its marker: it
    // ends now, and its marker is passed over when it is read.
    hFifo->flush = 0;
    hFifo->answeredMarkers++;
  }
  pthread_mutex_unlock(&hFifo->mutex);
  if (flushing) return Fifo_EFLUSH;

  unsigned char entry[sizeof(Ptr)];
  unsigned char marker[sizeof(Ptr)];
  FlushMarker(marker);
  for (;;) {
    ssize_t n = ReadEntry(hFifo->pipes[0], entry, sizeof entry);
    bool isMarker = n == ssize_t(sizeof entry) && std::memcmp(entry, marker, sizeof entry) == 0;
    if (n == ssize_t(sizeof entry) && !isMarker) break;
    pthread_mutex_lock(&hFifo->mutex);
    bool answered = isMarker && hFifo->answeredMarkers > 0;
    if (answered) {
      hFifo->answeredMarkers--;
    } else {
      hFifo->flush = 0;
    }
    pthread_mutex_unlock(&hFifo->mutex);
    if (!answered) return Fifo_EFLUSH;
  }
  std::memcpy(ptrPtr, entry, sizeof entry);
  pthread_mutex_lock(&hFifo->mutex);
  hFifo->numEntries--;
  bool room = hFifo->numEntries < hFifo->maxElems;
  pthread_mutex_unlock(&hFifo->mutex);
  if (room) {
    pthread_mutex_lock(&hFifo->fullMutex);
    pthread_cond_signal(&hFifo->fullCond);
    pthread_mutex_unlock(&hFifo->fullMutex);
  }
  return 0;
}

int Fifo_flush(Fifo_Handle hFifo) {
  FIFO_REQUIRE(hFifo, Fifo_EINVAL);
  pthread_mutex_lock(&hFifo->mutex);
  hFifo->flush = 1;
  pthread_mutex_unlock(&hFifo->mutex);
  // A writer waiting for room would otherwise wait for ever once the reader
  // has gone.
  pthread_mutex_lock(&hFifo->fullMutex);
  pthread_cond_broadcast(&hFifo->fullCond);
  pthread_mutex_unlock(&hFifo->fullMutex);
  unsigned char marker[sizeof(Ptr)];
  FlushMarker(marker);
  if (!WriteAll(hFifo->pipes[1], marker, sizeof marker)) return Fifo_EFLUSH;
  return 0;
}

int Fifo_getNumEntries(Fifo_Handle hFifo) {
  FIFO_REQUIRE(hFifo, Fifo_EINVAL);
  pthread_mutex_lock(&hFifo->mutex);
  int n = hFifo->numEntries;
  pthread_mutex_unlock(&hFifo->mutex);
  return n;
}

int Fifo_isFull(Fifo_Handle hFifo) {
  FIFO_REQUIRE(hFifo, Fifo_EINVAL);
  pthread_mutex_lock(&hFifo->mutex);
  int full = hFifo->numEntries >= hFifo->maxElems ? 1 : 0;
  pthread_mutex_unlock(&hFifo->mutex);
  return full;
}
