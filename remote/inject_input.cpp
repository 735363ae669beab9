// VelkanR's input injection: one input datagram of the current connection applied.
#include "inject_input.h"

#include "held_input.h"
#include "inject_seam.h"
#include "move_scaling.h"
#include "wire.h"

int16_t senderWidth;
int16_t senderHeight;
uint8_t relativeMouse;

// Touched by the receive worker only (and before it starts).
static bool movePending;
static int16_t pendingX;   // absolute mode: the last position, in the sender's pixels
static int16_t pendingY;
static int32_t pendingDx;  // relative mode: the summed movement, in this PC's pixels
static int32_t pendingDy;
static int pendingMoves;

static int32_t SumClamped(int32_t a, int32_t b) {
  int64_t sum = static_cast<int64_t>(a) + b;
  if (sum > INT32_MAX) return INT32_MAX;
  if (sum < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(sum);
}

// An absolute move is scaled when it is injected, with the screen size read
// then: reading it costs more than a read of a datagram under some platforms,
// and only the position that is injected needs it. A relative move is scaled
// as it arrives, for its minimum step.
static void QueueMove(int16_t x, int16_t y) {
  if (relativeMouse) {
    int cx = 0;
    int cy = 0;
    PrimaryScreen(&cx, &cy);
    int32_t dx = ScaleMoveAxis(x, cx, senderWidth);
    int32_t dy = ScaleMoveAxis(y, cy, senderHeight);
    pendingDx = movePending ? SumClamped(pendingDx, dx) : dx;
    pendingDy = movePending ? SumClamped(pendingDy, dy) : dy;
  } else {
    pendingX = x;
    pendingY = y;
  }
  movePending = true;
  if (++pendingMoves >= MOVE_MERGE_LIMIT) FlushPendingMove();
}

void PlacePointer(const PositionRecord& position) {
  int width = 0;
  int height = 0;
  DisplaysExtent(&width, &height);
  SetPointer(ScalePositionAxis(position.x, width, senderWidth), ScalePositionAxis(position.y, height, senderHeight));
}

bool MovePending() { return movePending; }

void FlushPendingMove() {
  if (!movePending) return;
  movePending = false;
  pendingMoves = 0;
  if (relativeMouse) {
    InjectMouse(MOUSE_FLAG_MOVE, pendingDx, pendingDy, 0);
    return;
  }
  int cx = 0;
  int cy = 0;
  PrimaryScreen(&cx, &cy);
  int32_t nx = NormaliseAxis(ScaleMoveAxis(pendingX, cx, senderWidth), cx);
  int32_t ny = NormaliseAxis(ScaleMoveAxis(pendingY, cy, senderHeight), cy);
  InjectMouse(MOUSE_FLAG_ABSOLUTE | MOUSE_FLAG_MOVE, nx, ny, 0);
}

void DiscardPendingMove() {
  movePending = false;
  pendingMoves = 0;
}

static void ApplyKey(const InputRecord& key) {
  if (key.vk == 0 || key.scan == 0) return;
  uint32_t flags = (key.extended ? KEY_FLAG_EXTENDED : 0) | (key.up ? KEY_FLAG_UP : 0);
  InjectKey(key.vk, key.scan, flags);
  NoteKey(key.vk, key.scan, key.extended, key.up);
}

static void ApplyButtonOrWheel(const InputRecord& mouse) {
  switch (mouse.code) {
    case MOUSE_LDOWN:
      InjectMouse(MOUSE_FLAG_LEFT_DOWN, 0, 0, 0);
      leftHeld.store(1, std::memory_order_relaxed);
      break;
    case MOUSE_LUP:
      InjectMouse(MOUSE_FLAG_LEFT_UP, 0, 0, 0);
      leftHeld.store(0, std::memory_order_relaxed);
      break;
    case MOUSE_RDOWN:
      InjectMouse(MOUSE_FLAG_RIGHT_DOWN, 0, 0, 0);
      rightHeld.store(1, std::memory_order_relaxed);
      break;
    case MOUSE_RUP:
      InjectMouse(MOUSE_FLAG_RIGHT_UP, 0, 0, 0);
      rightHeld.store(0, std::memory_order_relaxed);
      break;
    case MOUSE_MDOWN:
      InjectMouse(MOUSE_FLAG_MIDDLE_DOWN, 0, 0, 0);
      middleHeld.store(1, std::memory_order_relaxed);
      break;
    case MOUSE_MUP:
      InjectMouse(MOUSE_FLAG_MIDDLE_UP, 0, 0, 0);
      middleHeld.store(0, std::memory_order_relaxed);
      break;
    case MOUSE_WHEEL:
      InjectMouse(MOUSE_FLAG_WHEEL, 0, 0, mouse.y);
      break;
    default:  // double clicks and the rest
      break;
  }
}

int ApplyInputDatagram(const uint8_t* data, int length, bool fromPeer) {
  if (!fromPeer) return INPUT_GO_ON;
  if (length > UDP_READ_MAX) {
    DiscardPendingMove();
    return INPUT_ENDED;
  }
  InputRecord record;
  int kind = RecogniseUdpRecord(data, length, &record);
  if (kind == UDP_IGNORED) return INPUT_GO_ON;
  if (kind == UDP_MOUSE && record.code == MOUSE_MOVE) {
    QueueMove(record.x, record.y);
    return INPUT_GO_ON;
  }
  FlushPendingMove();
  if (kind == UDP_BYE) return INPUT_ENDED;
  if (kind == UDP_KEY) {
    ApplyKey(record);
  } else {
    ApplyButtonOrWheel(record);
  }
  return INPUT_GO_ON;
}
