// Recording fakes of the availability check's platform seam.
#include "local_links_fakes.h"

#include "check_driver.h"
#include "check_seam.h"
#include "forward_seam.h"

LinksFakes fakes;

namespace {
bool pending[TABLE_SLOTS];
unsigned dueMs[TABLE_SLOTS];
int threadToken;  // what a fake worker handle points at
}  // namespace

void ResetLinksFakes() {
  fakes = LinksFakes();
  for (int i = 0; i < TABLE_SLOTS; ++i) {
    fakes.answers[i] = true;
    pending[i] = false;
  }
}

int CountEvents(const std::string& prefix) {
  int count = 0;
  for (const std::string& event : fakes.events) count += event.compare(0, prefix.size(), prefix) == 0;
  return count;
}

void StartWaitDialog() { fakes.events.push_back("wait-start"); }
void ShowWaitDialog() { fakes.events.push_back("wait-show"); }
void EndWaitDialog() { fakes.events.push_back("wait-end"); }
void ReleaseWaitThread() { fakes.events.push_back("wait-release"); }

bool StartCheckWorker(int i) {
  fakes.events.push_back("start " + std::to_string(i));
  if (fakes.unstartable[i]) {
    checkThread[i] = nullptr;
    return false;
  }
  checkThread[i] = &threadToken;
  pending[i] = true;
  dueMs[i] = fakes.elapsedMs + fakes.durationMs[i];
  ++fakes.running;
  if (fakes.running > fakes.mostRunning) fakes.mostRunning = fakes.running;
  return true;
}

void ReleaseCheckWorker(int i) {
  fakes.events.push_back("release " + std::to_string(i));
  checkThread[i] = nullptr;
}

void PauseMilliseconds(unsigned milliseconds) {
  fakes.elapsedMs += milliseconds;
  for (int i = 0; i < TABLE_SLOTS; ++i) {
    if (!pending[i] || dueMs[i] > fakes.elapsedMs) continue;
    pending[i] = false;
    --fakes.running;
    PublishCheckResult(i, fakes.answers[i]);
  }
}

void ShowCheckError(const char* text) {
  fakes.errors.push_back(text);
  fakes.countAtError.push_back(reachableCount);
}

// The links' tests send no record; the sealing that sends them comes along
// with the status lines.
void SendRecord(Socket, const uint8_t*, int) {}
