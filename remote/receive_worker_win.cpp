// The receive worker: reads the input datagrams of the accepted connection and
// injects them; its end on the GUI thread.
#include "crypto_seam.h"
#include "inject_input.h"
#include "remote_state_win.h"
#include "sealed_input.h"

std::atomic<SOCKET> inputSocket{INVALID_SOCKET};
std::atomic<uint8_t> workerRunning;
HANDLE workerThread;
uint8_t sessionProtected;
SealedDirection sessionKeys;

// The worker's own: whether its session is protected, and its opener then,
// made from sessionKeys as it starts and ended as it stops.
static bool sealedSession;
static DatagramOpener opener;

void CloseInputSocket() {
  SOCKET s = inputSocket.exchange(INVALID_SOCKET);
  if (s != INVALID_SOCKET) closesocket(s);
}

// The worker closes only the socket it read from: once the GUI thread has
// taken it, the exchange finds another value and leaves that alone.
static void CloseOwnInputSocket(SOCKET own) {
  SOCKET expected = own;
  if (own != INVALID_SOCKET && inputSocket.compare_exchange_strong(expected, INVALID_SOCKET)) {
    closesocket(own);
  }
}

// The worker's socket mode: blocking while nothing is pending, non-blocking
// while a merged move waits for the end of its burst. One failed read tells
// that end more cheaply than asking for the queued bytes before every read.
static bool readingWithoutWait;

static void SetReadMode(SOCKET s, bool withoutWait) {
  if (readingWithoutWait == withoutWait) return;
  u_long nonBlocking = withoutWait ? 1 : 0;
  ioctlsocket(s, FIONBIO, &nonBlocking);
  readingWithoutWait = withoutWait;
}

// One datagram into data (capacity bytes): at once when one waits; else the
// pending move is injected first and the read waits.
static int ReadDatagram(SOCKET s, uint8_t* data, int capacity, sockaddr_in* from, int* fromLength) {
  int length;
  if (MovePending()) {
    SetReadMode(s, true);
    length = recvfrom(s, reinterpret_cast<char*>(data), capacity, 0,
                      reinterpret_cast<sockaddr*>(from), fromLength);
    if (length != SOCKET_ERROR || WSAGetLastError() != WSAEWOULDBLOCK) return length;
    FlushPendingMove();
  }
  SetReadMode(s, false);
  *fromLength = sizeof *from;
  return recvfrom(s, reinterpret_cast<char*>(data), capacity, 0, reinterpret_cast<sockaddr*>(from),
                  fromLength);
}

int HandleInputRecord() {
  SOCKET s = inputSocket.load();
  // One byte more than the longest datagram tells a longer one: a plain
  // session reads at most 6 bytes, a protected one a sealed datagram.
  uint8_t data[SEALED_DATAGRAM_MAX + 1];
  const int capacity = sealedSession ? static_cast<int>(sizeof data) : UDP_READ_MAX + 1;
  sockaddr_in from;
  ZeroMemory(&from, sizeof from);
  int fromLength = sizeof from;
  int length = ReadDatagram(s, data, capacity, &from, &fromLength);
  // A datagram longer than the buffer is reported as an error with its first
  // bytes and its sender read; whether it ends the connection depends on the
  // sender and the session.
  if (length == SOCKET_ERROR && WSAGetLastError() == WSAEMSGSIZE) length = capacity;
  if (length == SOCKET_ERROR) {
    DiscardPendingMove();
    CloseOwnInputSocket(s);
    return 1;
  }
  bool fromPeer = fromLength >= static_cast<int>(sizeof from) && from.sin_family == AF_INET &&
                  from.sin_addr.s_addr == peerAddress.s_addr;
  const int applied = sealedSession ? ApplySealedDatagram(&opener, data, length, fromPeer)
                                    : ApplyInputDatagram(data, length, fromPeer);
  if (applied == INPUT_ENDED) {
    CloseOwnInputSocket(s);
    return 1;
  }
  return 0;
}

DWORD WINAPI ReceiveWorker(LPVOID) {
  SOCKET own = inputSocket.load();
  readingWithoutWait = false;  // OpenInputPort leaves the socket blocking
  sealedSession = sessionProtected != 0;
  // A protected session whose opener cannot be made takes no input: it ends
  // as a failed read would end it.
  bool started = true;
  if (sealedSession) started = StartOpener(&opener, sessionKeys) == CRYPTO_OK;
  CryptoWipe(&sessionKeys, sizeof sessionKeys);
  while (started && HandleInputRecord() == 0) {
  }
  if (sealedSession) EndOpener(&opener);
  CloseOwnInputSocket(own);
  workerRunning.store(0);
  SendMessageA(mainWindow, MSG_WORKER_DONE, 0, 0);
  return 0;
}

LRESULT OnWorkerDone() {
  if (workerThread != nullptr) {
    CloseHandle(workerThread);
    workerThread = nullptr;
  }
  // The teardown has released everything and removed the icon already.
  if (tornDown) return 0;
  CloseInputSocket();
  CloseSocketIfOpen(&connSocket);
  ReleaseAll();
  AcceptDeferredConnection();
  return 0;
}
