// A fixed queue between exactly one writer thread and one reader thread, with
// no lock on either side, and a sleep flag so that the writer wakes the reader
// only when the reader has gone to sleep. Portable; the wake itself goes
// through fan_out_seam.h.
#pragma once
#include <stdint.h>

#include <atomic>

template <typename T, uint32_t N>
struct SpscRing {
  static_assert(N >= 2 && (N & (N - 1)) == 0, "a power of two, so the counters may wrap");
  // Shared: written by the writer (a slot before tail is published), read by the reader.
  T slots[N];
  // Shared: written by the reader only, read by both.
  std::atomic<uint32_t> head{0};
  // Shared: written by the writer only, read by both.
  std::atomic<uint32_t> tail{0};
  // Shared: set by the reader before it sleeps, cleared by whichever of the two
  // sees it first; the writer wakes the reader only when it clears it.
  std::atomic<bool> readerAsleep{false};
};

// Writer: queues one item; false when the queue is full (nothing is queued).
// Returns in *wake whether the reader must be woken.
template <typename T, uint32_t N>
bool RingPush(SpscRing<T, N>& ring, const T& item, bool* wake) {
  const uint32_t tail = ring.tail.load(std::memory_order_relaxed);
  *wake = false;
  if (tail - ring.head.load(std::memory_order_acquire) == N) return false;
  ring.slots[tail % N] = item;
  // Sequentially consistent with the reader's flag store and tail load, so that
  // either the reader sees this item or the writer sees the reader asleep.
  ring.tail.store(tail + 1, std::memory_order_seq_cst);
  *wake = ring.readerAsleep.load(std::memory_order_seq_cst) &&
          ring.readerAsleep.exchange(false, std::memory_order_seq_cst);
  return true;
}

// Reader: the item at position index from the front, or null when fewer wait.
template <typename T, uint32_t N>
const T* RingPeek(SpscRing<T, N>& ring, uint32_t index) {
  const uint32_t head = ring.head.load(std::memory_order_relaxed);
  // Sequentially consistent (the cost of an acquire load on x86 and ARMv8), so
  // that what the reader has seen orders with other threads' seq_cst steps
  // (the sender's stamp check, sender.cpp).
  if (ring.tail.load(std::memory_order_seq_cst) - head <= index) return nullptr;
  return &ring.slots[(head + index) % N];
}

// Reader: drops the front item (there must be one).
template <typename T, uint32_t N>
void RingPop(SpscRing<T, N>& ring) {
  // Sequentially consistent for the writer's own wait for room (see fan_out.cpp).
  ring.head.store(ring.head.load(std::memory_order_relaxed) + 1, std::memory_order_seq_cst);
}

// Reader: announces a sleep. False when an item came meanwhile: then the reader
// must not sleep (a wake may still be pending; a later sleep just returns early).
template <typename T, uint32_t N>
bool RingMaySleep(SpscRing<T, N>& ring) {
  ring.readerAsleep.store(true, std::memory_order_seq_cst);
  if (ring.tail.load(std::memory_order_seq_cst) == ring.head.load(std::memory_order_relaxed)) return true;
  ring.readerAsleep.store(false, std::memory_order_relaxed);
  return false;
}

// Either side: items waiting (exact for the reader; for the writer an upper
// bound, as the reader may have taken more). Sequentially consistent, so that
// a writer that has announced its wait for room (fan_out.cpp, with a seq_cst
// store) and then reads the count cannot miss a pop whose reader missed the
// announcement, on any memory model.
template <typename T, uint32_t N>
uint32_t RingCount(SpscRing<T, N>& ring) {
  return ring.tail.load(std::memory_order_seq_cst) - ring.head.load(std::memory_order_seq_cst);
}
