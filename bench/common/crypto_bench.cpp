// crypto_bench.exe <batches> <datagrams per batch> <pbkdf2 runs>: what the
// cryptography seam on CNG costs, for bench/common/crypto_bench.py. One line
// per figure, its name and then one value per batch (or run):
//   seal5 / seal3     ns to seal one MouseRecord / KeyRecord datagram
//   open5             ns to open one MouseRecord datagram (the window included)
//   seal5_key_per_call  ns per seal of the same 5 bytes straight on CNG with a
//                     key object made and destroyed for each: what keeping
//                     the key object for the link (as the seam does) saves
//   seal5_8_threads   ns per datagram with 8 threads sealing at once, each its own link
//   seal5_8_threads_key_per_call  the same, each seal with a key object of its own
//   pbkdf2_100000     ms for PBKDF2-HMAC-SHA256, 100,000 iterations, 32 bytes
#include <windows.h>
#include <bcrypt.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "crypto_seam.h"
#include "sealed_datagram.h"

namespace {

constexpr int THREADS = 8;
const uint8_t MOUSE[5] = {0x80, 0x80, 0x02, 0x00, 0x02};
const uint8_t KEY[3] = {0x01, 0x41, 0x1E};

double TicksToNs(LONGLONG ticks) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(ticks) * 1e9 / static_cast<double>(frequency.QuadPart);
}

LONGLONG Now() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

SealedDirection Keys(uint8_t seed) {
  SealedDirection keys;
  for (size_t i = 0; i < sizeof keys.key; ++i) keys.key[i] = static_cast<uint8_t>(seed + i);
  for (size_t i = 0; i < sizeof keys.salt; ++i) keys.salt[i] = static_cast<uint8_t>(seed * 3 + i);
  return keys;
}

// ns per seal of `count` datagrams of `record`.
double SealBatch(DatagramSealer* sealer, const uint8_t* record, size_t length, int count) {
  uint8_t out[SEALED_DATAGRAM_MAX];
  LONGLONG start = Now();
  for (int i = 0; i < count; ++i) {
    if (SealDatagram(sealer, record, length, out, sizeof out) == 0) exit(3);
  }
  return TicksToNs(Now() - start) / count;
}

double OpenBatch(DatagramSealer* sealer, DatagramOpener* opener, int count) {
  std::vector<uint8_t> datagrams(static_cast<size_t>(count) * SEALED_DATAGRAM_MAX);
  std::vector<int> lengths(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    lengths[i] = static_cast<int>(SealDatagram(
        sealer, MOUSE, sizeof MOUSE, &datagrams[i * SEALED_DATAGRAM_MAX], SEALED_DATAGRAM_MAX));
  }
  uint8_t record[SEALED_RECORD_MAX];
  size_t recordLength;
  LONGLONG start = Now();
  for (int i = 0; i < count; ++i) {
    if (OpenDatagram(opener, &datagrams[i * SEALED_DATAGRAM_MAX], lengths[i], record, sizeof record,
                     &recordLength) != SEALED_OPENED) {
      exit(4);
    }
  }
  return TicksToNs(Now() - start) / count;
}

// The same seal straight on CNG (linked to bcrypt.lib), a key object made for each.
double KeyPerCallBatch(int count) {
  BCRYPT_ALG_HANDLE aes;
  SealedDirection keys = Keys(5);
  if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&aes, BCRYPT_AES_ALGORITHM, nullptr, 0)) ||
      !BCRYPT_SUCCESS(
          BCryptSetProperty(aes, BCRYPT_CHAINING_MODE,
                            reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_GCM)),
                            sizeof BCRYPT_CHAIN_MODE_GCM, 0))) {
    exit(5);
  }
  uint8_t header[SEALED_HEADER_LEN] = {SEALED_MARK};
  uint8_t nonce[GCM_NONCE_LEN] = {};
  uint8_t out[5], tag[GCM_TAG_LEN];
  LONGLONG start = Now();
  for (int i = 0; i < count; ++i) {
    memcpy(nonce + 8, &i, sizeof i);
    BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info;
    BCRYPT_INIT_AUTH_MODE_INFO(info);
    info.pbNonce = nonce;
    info.cbNonce = sizeof nonce;
    info.pbAuthData = header;
    info.cbAuthData = sizeof header;
    info.pbTag = tag;
    info.cbTag = sizeof tag;
    ULONG written;
    BCRYPT_KEY_HANDLE key;
    if (!BCRYPT_SUCCESS(BCryptGenerateSymmetricKey(aes, &key, nullptr, 0, keys.key, 32, 0)) ||
        !BCRYPT_SUCCESS(BCryptEncrypt(key, const_cast<PUCHAR>(MOUSE), 5, &info, nullptr, 0, out, 5,
                                      &written, 0))) {
      exit(6);
    }
    BCryptDestroyKey(key);
  }
  double ns = TicksToNs(Now() - start) / count;
  BCryptCloseAlgorithmProvider(aes, 0);
  return ns;
}

struct ThreadWork {
  DatagramSealer sealer;
  int count;
  bool keyPerCall;
  HANDLE go;
};

DWORD WINAPI SealOnThread(LPVOID argument) {
  ThreadWork* work = static_cast<ThreadWork*>(argument);
  WaitForSingleObject(work->go, INFINITE);
  if (work->keyPerCall) {
    KeyPerCallBatch(work->count);
  } else {
    SealBatch(&work->sealer, MOUSE, sizeof MOUSE, work->count);
  }
  return 0;
}

// Wall-clock ns per datagram with THREADS threads sealing `count` each at once.
double ThreadsBatch(int count, bool keyPerCall) {
  HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ThreadWork work[THREADS];
  HANDLE threads[THREADS];
  for (int t = 0; t < THREADS; ++t) {
    work[t].sealer = {};
    if (StartSealer(&work[t].sealer, Keys(static_cast<uint8_t>(t + 10))) != CRYPTO_OK) exit(8);
    work[t].count = count;
    work[t].keyPerCall = keyPerCall;
    work[t].go = go;
    threads[t] = CreateThread(nullptr, 0, SealOnThread, &work[t], 0, nullptr);
  }
  Sleep(20);  // every thread waits on the start
  LONGLONG start = Now();
  SetEvent(go);
  WaitForMultipleObjects(THREADS, threads, TRUE, INFINITE);
  double ns = TicksToNs(Now() - start) / (static_cast<double>(count) * THREADS);
  for (HANDLE thread : threads) CloseHandle(thread);
  for (ThreadWork& one : work) EndSealer(&one.sealer);
  CloseHandle(go);
  return ns;
}

void PrintLine(const char* name, const std::vector<double>& values) {
  printf("%s", name);
  for (double value : values) printf(" %.1f", value);
  printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 1;
  int batches = atoi(argv[1]), count = atoi(argv[2]), runs = atoi(argv[3]);
  if (batches < 1 || count < 1 || runs < 1) return 1;
  if (!CryptoAvailable()) return 2;
  DatagramSealer sealer = {};
  DatagramOpener opener = {};
  if (StartSealer(&sealer, Keys(1)) != CRYPTO_OK || StartOpener(&opener, Keys(1)) != CRYPTO_OK) {
    return 2;
  }
  SealBatch(&sealer, MOUSE, sizeof MOUSE, count);  // warm up
  std::vector<double> seal5, seal3, open5, perCall, threaded, threadedPerCall, pbkdf2;
  for (int b = 0; b < batches; ++b) {
    seal5.push_back(SealBatch(&sealer, MOUSE, sizeof MOUSE, count));
    seal3.push_back(SealBatch(&sealer, KEY, sizeof KEY, count));
    open5.push_back(OpenBatch(&sealer, &opener, count));
    perCall.push_back(KeyPerCallBatch(count));
    threaded.push_back(ThreadsBatch(count, false));
    threadedPerCall.push_back(ThreadsBatch(count, true));
  }
  const uint8_t password[8] = {'p', 'a', 's', 's', 'w', 'o', 'r', 'd'};
  uint8_t salt[16], derived[32];
  CryptoRandom(salt, sizeof salt);
  for (int r = 0; r < runs; ++r) {
    LONGLONG start = Now();
    if (CryptoPbkdf2Sha256(password, sizeof password, salt, sizeof salt, 100000, derived,
                           sizeof derived) != CRYPTO_OK) {
      return 7;
    }
    pbkdf2.push_back(TicksToNs(Now() - start) / 1e6);
  }
  PrintLine("seal5", seal5);
  PrintLine("seal3", seal3);
  PrintLine("open5", open5);
  PrintLine("seal5_key_per_call", perCall);
  PrintLine("seal5_8_threads", threaded);
  PrintLine("seal5_8_threads_key_per_call", threadedPerCall);
  PrintLine("pbkdf2_100000", pbkdf2);
  return 0;
}
