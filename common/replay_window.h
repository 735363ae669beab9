// The receiver's memory of the sequence numbers it has taken from one sender:
// a sliding window of REPLAY_WINDOW_SIZE numbers below the highest, one bit
// each (as RFC 4303's and RFC 6479's), so that a datagram is taken at most once,
// late ones inside the window still count, and older ones are refused.
//
// Two steps, so that only an authenticated datagram moves the window: check
// the number before opening the datagram, commit it once the datagram opened.
// A forged number far ahead is checked, fails to open, and leaves the window
// where it was.
#pragma once
#include <stdint.h>

constexpr uint64_t REPLAY_WINDOW_SIZE = 1024;
// One word more than the window: the words are cleared whole as the window moves.
constexpr int REPLAY_WINDOW_WORDS = static_cast<int>(REPLAY_WINDOW_SIZE / 64) + 1;

enum { REPLAY_FRESH = 0, REPLAY_SEEN = 1, REPLAY_TOO_OLD = 2 };

// Owned by the one thread that opens the sender's datagrams (the receive worker).
struct ReplayWindow {
  uint64_t highest;                    // the highest number committed; 0: none yet
  uint64_t seen[REPLAY_WINDOW_WORDS];  // bit n % 64 of word (n / 64) % WORDS: n taken
};

// Empty: every number from 1 up is fresh. 0 is never a sequence number.
void ResetReplayWindow(ReplayWindow* window);
// REPLAY_FRESH: above the highest, or inside the window and not yet taken.
int CheckReplay(const ReplayWindow* window, uint64_t sequence);
// Takes a number that CheckReplay found fresh; any other number is left alone.
void CommitReplay(ReplayWindow* window, uint64_t sequence);
