// The receiver's sliding window of the sequence numbers it has taken.
#include "replay_window.h"

#include <string.h>

static uint64_t Bit(uint64_t sequence) { return uint64_t{1} << (sequence % 64); }

void ResetReplayWindow(ReplayWindow* window) { memset(window, 0, sizeof *window); }

int CheckReplay(const ReplayWindow* window, uint64_t sequence) {
  if (sequence == 0) return REPLAY_TOO_OLD;
  if (sequence > window->highest) return REPLAY_FRESH;
  if (window->highest - sequence >= REPLAY_WINDOW_SIZE) return REPLAY_TOO_OLD;
  return (window->seen[(sequence / 64) % REPLAY_WINDOW_WORDS] & Bit(sequence)) != 0 ? REPLAY_SEEN
                                                                                    : REPLAY_FRESH;
}

void CommitReplay(ReplayWindow* window, uint64_t sequence) {
  if (CheckReplay(window, sequence) != REPLAY_FRESH) return;
  if (sequence > window->highest) {
    // The words the window moves into held numbers that have left it.
    uint64_t from = window->highest / 64 + 1;
    uint64_t to = sequence / 64;
    if (to >= from && to - from + 1 >= REPLAY_WINDOW_WORDS) {
      memset(window->seen, 0, sizeof window->seen);
    } else {
      for (uint64_t word = from; word <= to; ++word) window->seen[word % REPLAY_WINDOW_WORDS] = 0;
    }
    window->highest = sequence;
  }
  window->seen[(sequence / 64) % REPLAY_WINDOW_WORDS] |= Bit(sequence);
}
