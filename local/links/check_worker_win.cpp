// The check workers, one thread per entry: a bare TCP connect to PortNo + 1 that
// is closed again 100 ms after it is established; and the rest of the check's
// platform side (pauses, messages).
#include <stdint.h>

#include "availability_win.h"
#include "check_seam.h"
#include "host_address_win.h"
#include "remote_table.h"
#include "settings_file.h"
#include "text.h"

constexpr DWORD CONNECT_TIMEOUT_MS = 2000;
constexpr DWORD ANSWERED_HOLD_MS = 100;
constexpr size_t WORKER_NAME_BYTES = 256;

int ConnectWithTimeout(SOCKET socket, ULONG address, unsigned short port, DWORD timeout) {
  WSAEVENT event = WSACreateEvent();
  if (event == WSA_INVALID_EVENT) return 0;
  // Puts the socket into non-blocking mode.
  if (WSAEventSelect(socket, event, FD_CONNECT) == SOCKET_ERROR) {
    WSACloseEvent(event);
    return 0;
  }
  sockaddr_in target = {};
  target.sin_family = AF_INET;
  target.sin_port = htons(port);
  target.sin_addr.s_addr = address;
  int result = 0;
  if (connect(socket, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0 ||
      WSAGetLastError() == WSAEWOULDBLOCK) {
    if (WSAWaitForMultipleEvents(1, &event, FALSE, timeout, FALSE) == WSA_WAIT_EVENT_0) {
      WSANETWORKEVENTS events;
      // A refused connect signals too, with its error code.
      if (WSAEnumNetworkEvents(socket, event, &events) == 0 && (events.lNetworkEvents & FD_CONNECT) != 0 &&
          events.iErrorCode[FD_CONNECT_BIT] == 0) {
        result = 1;
      }
    }
  }
  WSAEventSelect(socket, nullptr, 0);
  WSACloseEvent(event);
  u_long nonBlocking = 0;
  ioctlsocket(socket, FIONBIO, &nonBlocking);
  return result;
}

static DWORD WINAPI CheckWorker(LPVOID parameter) {
  const int i = static_cast<int>(reinterpret_cast<intptr_t>(parameter));
  answeredAddress[i] = 0;
  SOCKET probe = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (probe == INVALID_SOCKET) {
    PublishCheckResult(i, false);
    return 1;
  }
  // The names are not written while a driver waits for its workers.
  char name[WORKER_NAME_BYTES];
  CopyText(name, sizeof name, remoteName[i]);
  in_addr addresses[HOST_ADDRESSES_MAX];
  const int count = LookUpHostAddresses(name, addresses, HOST_ADDRESSES_MAX);
  const unsigned short port = static_cast<unsigned short>(PortNo + 1);
  // A name can also have the address of a VPN or virtual adapter, listed first:
  // each address in turn, until one answers.
  for (int k = 0; k < count; ++k) {
    if (k > 0) {
      // A connect that timed out may still be under way on the old socket.
      closesocket(probe);
      probe = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
      if (probe == INVALID_SOCKET) break;
    }
    if (ConnectWithTimeout(probe, addresses[k].s_addr, port, CONNECT_TIMEOUT_MS) == 1) {
      Sleep(ANSWERED_HOLD_MS);
      closesocket(probe);
      answeredAddress[i] = addresses[k].s_addr;
      PublishCheckResult(i, true);
      return 0;
    }
  }
  if (probe != INVALID_SOCKET) closesocket(probe);
  PublishCheckResult(i, false);
  return 1;
}

bool StartCheckWorker(int i) {
  // The entry index travels as the thread's own value.
  HANDLE worker = CreateThread(nullptr, 0, CheckWorker, reinterpret_cast<LPVOID>(static_cast<intptr_t>(i)), 0,
                               nullptr);
  checkThread[i] = worker;
  return worker != nullptr;
}

void ReleaseCheckWorker(int i) {
  if (checkThread[i] != nullptr) CloseHandle(checkThread[i]);
  checkThread[i] = nullptr;
}

void PauseMilliseconds(unsigned milliseconds) { Sleep(milliseconds); }

void ShowCheckError(const char* text) { ShowMessage(text, MB_ICONERROR); }
