#pragma once
// A first-in first-out queue of pointers between one writer thread and one
// reader thread, over an anonymous pipe: the reader blocks in the kernel, and
// the writer waits while the queue holds its maximum number of entries. The
// queue never owns what the pointers point to.

typedef void* Ptr;

struct Fifo_Object;
typedef Fifo_Object* Fifo_Handle;

struct Fifo_Attrs {
  int maxElems;  // the high-water mark
};

// Results besides 0.
enum { Fifo_EINVAL = -1, Fifo_EIO = -19, Fifo_EFLUSH = -61 };

// Null on failure (null attributes, no memory, no pipe).
Fifo_Handle Fifo_create(const Fifo_Attrs* attrs);
// 0, or -19 when a pipe end did not close. A null handle gives 0.
int Fifo_delete(Fifo_Handle hFifo);
// 0, or -61 when the pointer could not be written. Waits while the queue is
// full (a flush ends the wait).
int Fifo_put(Fifo_Handle hFifo, Ptr ptr);
// 0 with the oldest pointer in *ptrPtr; -61 while the queue is being flushed
// or when no whole pointer could be read. Blocks while the queue is empty.
int Fifo_get(Fifo_Handle hFifo, Ptr* ptrPtr);
// Makes a blocked (or the next) Fifo_get return -61 and lets a waiting
// Fifo_put go on; 0, or -61 when the wake-up could not be written.
int Fifo_flush(Fifo_Handle hFifo);
int Fifo_getNumEntries(Fifo_Handle hFifo);
// 1 when the queue holds its maximum or more, else 0.
int Fifo_isFull(Fifo_Handle hFifo);
