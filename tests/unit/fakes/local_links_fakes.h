// Recording fakes of the availability check's platform seam (check_seam.h).
// Fake workers run on fake time: each one finishes when the driver's pauses
// have added up to its duration after its start.
#pragma once
#include <string>
#include <vector>

#include "remote_table.h"

struct LinksFakes {
  // set by a test
  bool answers[TABLE_SLOTS];         // the remote PC answers
  bool unstartable[TABLE_SLOTS];     // StartCheckWorker fails
  unsigned durationMs[TABLE_SLOTS];  // fake time from start to result
  // recorded
  std::vector<std::string> events;  // "wait-start", "wait-show", "wait-end", "wait-release", "start 3", "release 3"
  std::vector<std::string> errors;  // texts of ShowCheckError
  std::vector<int> countAtError;    // reachableCount when each box was shown
  unsigned elapsedMs;
  int running;
  int mostRunning;
};

extern LinksFakes fakes;

// Clears the record and makes every remote PC answer at once.
void ResetLinksFakes();
int CountEvents(const std::string& prefix);
