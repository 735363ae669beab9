// The native cost of recognising and handling one record at VelkanR, with the
// injection seam a no-op (inject_noop.cpp): what the receive worker spends per
// datagram besides the read and the platform's injection call.
#include <benchmark/benchmark.h>
#include <string.h>

#include "held_input.h"
#include "inject_input.h"
#include "wire.h"

namespace {

// The sender's screen differs from this PC's (1280 x 1024 in the seam), so a
// move is really scaled.
void StartConnection() {
  senderWidth = 1920;
  senderHeight = 1080;
  relativeMouse = 0;
  ClearHeldInput();
  DiscardPendingMove();
}

uint8_t keyDown[KEY_RECORD_LEN];
uint8_t keyUp[KEY_RECORD_LEN];
uint8_t moves[64][MOUSE_RECORD_LEN];
uint8_t leftDown[MOUSE_RECORD_LEN];
uint8_t leftUp[MOUSE_RECORD_LEN];

void BuildRecords() {
  BuildKeyRecord(keyDown, sizeof keyDown, false, false, 0x7C, 0x64);  // F13
  BuildKeyRecord(keyUp, sizeof keyUp, true, false, 0x7C, 0x64);
  for (int i = 0; i < 64; ++i) {
    uint32_t x = static_cast<uint32_t>(100 + i * 27);
    uint32_t y = static_cast<uint32_t>(50 + i * 15);
    BuildMouseRecord(moves[i], sizeof moves[i], MOUSE_MOVE, x | y << 16);
  }
  BuildMouseRecord(leftDown, sizeof leftDown, MOUSE_LDOWN, 0);
  BuildMouseRecord(leftUp, sizeof leftUp, MOUSE_LUP, 0);
}

void BM_RecogniseUdpKey(benchmark::State& state) {
  BuildRecords();
  InputRecord record;
  for (auto _ : state) {
    benchmark::DoNotOptimize(keyDown);
    benchmark::DoNotOptimize(RecogniseUdpRecord(keyDown, KEY_RECORD_LEN, &record));
    benchmark::DoNotOptimize(record);
  }
}
BENCHMARK(BM_RecogniseUdpKey);

void BM_RecogniseUdpMouse(benchmark::State& state) {
  BuildRecords();
  InputRecord record;
  for (auto _ : state) {
    benchmark::DoNotOptimize(moves[0]);
    benchmark::DoNotOptimize(RecogniseUdpRecord(moves[0], MOUSE_RECORD_LEN, &record));
    benchmark::DoNotOptimize(record);
  }
}
BENCHMARK(BM_RecogniseUdpMouse);

// Recognising, the held-key table and the (no-op) injection; press and release
// alternate, one record per iteration.
void BM_HandleKeyRecord(benchmark::State& state) {
  BuildRecords();
  StartConnection();
  bool down = true;
  for (auto _ : state) {
    const uint8_t* record = down ? keyDown : keyUp;
    benchmark::DoNotOptimize(ApplyInputDatagram(record, KEY_RECORD_LEN, true));
    down = !down;
  }
}
BENCHMARK(BM_HandleKeyRecord);

// A lone move: queued, then injected (scaled and normalised) because no
// further datagram waits, as the worker does at the end of a burst.
void BM_HandleMouseMoveInjected(benchmark::State& state) {
  BuildRecords();
  StartConnection();
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ApplyInputDatagram(moves[i], MOUSE_RECORD_LEN, true));
    FlushPendingMove();
    i = (i + 1) & 63;
  }
}
BENCHMARK(BM_HandleMouseMoveInjected);

// Moves that wait behind each other in a burst: each replaces the pending one
// (every 64th is injected by the merge limit).
void BM_HandleMouseMoveMerged(benchmark::State& state) {
  BuildRecords();
  StartConnection();
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ApplyInputDatagram(moves[i], MOUSE_RECORD_LEN, true));
    i = (i + 1) & 63;
  }
  DiscardPendingMove();
}
BENCHMARK(BM_HandleMouseMoveMerged);

void BM_HandleButtonRecord(benchmark::State& state) {
  BuildRecords();
  StartConnection();
  bool down = true;
  for (auto _ : state) {
    const uint8_t* record = down ? leftDown : leftUp;
    benchmark::DoNotOptimize(ApplyInputDatagram(record, MOUSE_RECORD_LEN, true));
    down = !down;
  }
}
BENCHMARK(BM_HandleButtonRecord);

// A HelloRecord as the local program sends it: arg 0 a usual name and
// password, arg 1 both at their longest (255 bytes each).
void BM_RecogniseTcpHello(benchmark::State& state) {
  char name[HELLO_FIELD_MAX + 1] = "DESKTOP-4F7Q2K1";
  char password[HELLO_FIELD_MAX + 1] = "pass1234";
  if (state.range(0) == 1) {
    memset(name, 'N', HELLO_FIELD_MAX);
    name[HELLO_FIELD_MAX] = 0;
    memset(password, 'p', HELLO_FIELD_MAX);
    password[HELLO_FIELD_MAX] = 0;
  }
  uint8_t data[TCP_READ_MAX];
  int length = static_cast<int>(BuildHelloRecord(data, sizeof data, HELLO_MARK | HELLO_NUM, 1920,
                                                 1080, name, password));
  if (length == 0) {
    state.SkipWithError("HelloRecord not built");
    return;
  }
  HelloRecord hello;
  PositionRecord position;
  for (auto _ : state) {
    benchmark::DoNotOptimize(data);
    benchmark::DoNotOptimize(RecogniseTcpRecord(data, length, &hello, &position));
    benchmark::DoNotOptimize(hello);
  }
  state.SetLabel(std::to_string(length) + " bytes");
}
BENCHMARK(BM_RecogniseTcpHello)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
