// crypto_check.exe: the cryptography seam on CNG (crypto_seam_win.cpp) against
// the published vectors the native tests run on libcrypto, for
// tests/e2e/test_crypto_seam.py under Wine.
//   crypto_check.exe
//       several threads at once use the seam from its first call on (vectors,
//       datagram round trips); then the vectors, the sealed datagrams' layout
//       and refusals, once more on one thread. Prints "FAIL <vector>: <what>"
//       per failure and "PASS <checks>" at the end; exit code 0 when every
//       check passed, 1 when one failed, 2 when CNG is not available.
//   crypto_check.exe seal <key hex> <salt hex> <first number> <record hex> ...
//       prints each record sealed in turn, from that sequence number on, as hex.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "crypto_seam.h"
#include "crypto_vector_checks.h"
#include "sealed_datagram.h"

namespace {

constexpr int THREADS = 6;
constexpr int ROUNDS = 40;

// Shared: counted up by every checking thread (interlocked), read by main
// once they have ended.
volatile LONG failures;
volatile LONG checks;

void Report(const char* vector, const char* what) {
  InterlockedIncrement(&failures);
  printf("FAIL %s: %s\n", vector, what);
}

void Check(bool passed, const char* vector, const char* what) {
  InterlockedIncrement(&checks);
  if (!passed) Report(vector, what);
}

SealedDirection Keys(uint8_t seed) {
  SealedDirection keys;
  for (size_t i = 0; i < sizeof keys.key; ++i) keys.key[i] = static_cast<uint8_t>(seed * 7 + i);
  for (size_t i = 0; i < sizeof keys.salt; ++i) keys.salt[i] = static_cast<uint8_t>(seed + i);
  return keys;
}

// Records sealed by one direction open at the other end, in order and once;
// a flipped bit and another key's datagram do not, and leave the window alone.
void CheckDatagrams(uint8_t seed) {
  DatagramSealer sealer = {};
  DatagramOpener opener = {}, otherSession = {};
  Check(StartSealer(&sealer, Keys(seed)) == CRYPTO_OK &&
            StartOpener(&opener, Keys(seed)) == CRYPTO_OK &&
            StartOpener(&otherSession, Keys(static_cast<uint8_t>(seed + 1))) == CRYPTO_OK,
        "datagram", "start");
  for (int i = 0; i < 20; ++i) {
    const uint8_t record[5] = {0x80, static_cast<uint8_t>(i), seed, 0, 2};
    size_t length = i % 2 == 0 ? 3 : 5;
    uint8_t datagram[SEALED_DATAGRAM_MAX];
    size_t sealed = SealDatagram(&sealer, record, length, datagram, sizeof datagram);
    Check(sealed == SEALED_OVERHEAD + length, "datagram", "seal");
    uint8_t out[SEALED_RECORD_MAX];
    size_t outLength = 0;
    int size = static_cast<int>(sealed);
    Check(
        OpenDatagram(&otherSession, datagram, size, out, sizeof out, &outLength) == SEALED_REFUSED,
        "datagram", "another session's key refused");
    datagram[sealed - 1 - i % GCM_TAG_LEN] ^= 0x04;
    Check(OpenDatagram(&opener, datagram, size, out, sizeof out, &outLength) == SEALED_REFUSED &&
              AllZero(out, length),
          "datagram", "a flipped tag bit refused, nothing left");
    datagram[sealed - 1 - i % GCM_TAG_LEN] ^= 0x04;
    datagram[SEALED_HEADER_LEN] ^= 0x01;
    Check(OpenDatagram(&opener, datagram, size, out, sizeof out, &outLength) == SEALED_REFUSED,
          "datagram", "a flipped ciphertext bit refused");
    datagram[SEALED_HEADER_LEN] ^= 0x01;
    Check(OpenDatagram(&opener, datagram, size, out, sizeof out, &outLength) == SEALED_OPENED &&
              outLength == length && memcmp(out, record, length) == 0,
          "datagram", "open");
    Check(OpenDatagram(&opener, datagram, size, out, sizeof out, &outLength) == SEALED_REPLAYED,
          "datagram", "a replay refused");
  }
  EndSealer(&sealer);
  EndOpener(&opener);
  EndOpener(&otherSession);
}

DWORD WINAPI CheckConcurrently(LPVOID seed) {
  for (int round = 0; round < ROUNDS; ++round) {
    Check(CheckHmacVectors(Report) == 0, "threads", "HMAC vectors");
    Check(CheckGcmVectors(Report) == 0, "threads", "GCM vectors");
    Check(CheckHkdfVectors(Report) == 0, "threads", "HKDF vectors");
    CheckDatagrams(static_cast<uint8_t>(reinterpret_cast<uintptr_t>(seed)));
  }
  return 0;
}

// The datagram of the layout test: mark, number 2, record, tag, byte for byte
// as the seam itself seals it with salt | number as nonce and the header as AAD.
void CheckLayout() {
  DatagramSealer sealer = {};
  SealedDirection keys = Keys(9);
  CryptoGcmKey key = {};
  Check(StartSealer(&sealer, keys) == CRYPTO_OK && CryptoGcmKeyMake(&key, keys.key) == CRYPTO_OK,
        "datagram", "layout keys");
  sealer.nextSequence = 2;
  const uint8_t record[3] = {0x01, 0x41, 0x1E};
  uint8_t datagram[SEALED_DATAGRAM_MAX];
  size_t length = SealDatagram(&sealer, record, sizeof record, datagram, sizeof datagram);
  const uint8_t header[SEALED_HEADER_LEN] = {0xC0, 0, 0, 0, 0, 0, 0, 0, 2};
  uint8_t nonce[GCM_NONCE_LEN] = {
      keys.salt[0], keys.salt[1], keys.salt[2], keys.salt[3], 0, 0, 0, 0, 0, 0, 0, 2};
  uint8_t sealed[3], tag[GCM_TAG_LEN];
  bool same = length == 28 && memcmp(datagram, header, sizeof header) == 0 &&
              CryptoSealAes256Gcm(&key, nonce, header, sizeof header, record, sizeof record, sealed,
                                  sizeof sealed, tag) == CRYPTO_OK &&
              memcmp(datagram + 9, sealed, 3) == 0 && memcmp(datagram + 12, tag, 16) == 0;
  Check(same, "datagram", "layout");
  EndSealer(&sealer);
  CryptoGcmKeyEnd(&key);
}

int Seal(int count, char** args) {
  if (count < 4) return 1;
  SealedDirection keys;
  uint8_t record[SEALED_RECORD_MAX];
  if (FromHex(args[0], keys.key, sizeof keys.key) != static_cast<int>(sizeof keys.key) ||
      FromHex(args[1], keys.salt, sizeof keys.salt) != static_cast<int>(sizeof keys.salt)) {
    return 1;
  }
  DatagramSealer sealer = {};
  if (StartSealer(&sealer, keys) != CRYPTO_OK) return 1;
  sealer.nextSequence = strtoull(args[2], nullptr, 10);
  int result = 0;
  for (int i = 3; i < count && result == 0; ++i) {
    int length = FromHex(args[i], record, sizeof record);
    uint8_t datagram[SEALED_DATAGRAM_MAX];
    size_t sealed = length > 0 ? SealDatagram(&sealer, record, static_cast<size_t>(length),
                                              datagram, sizeof datagram)
                               : 0;
    if (sealed == 0) result = 1;
    for (size_t b = 0; b < sealed; ++b) printf("%02x", datagram[b]);
    printf("\n");
  }
  EndSealer(&sealer);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && strcmp(argv[1], "seal") == 0) {
    if (!CryptoAvailable()) return 2;
    return Seal(argc - 2, argv + 2);
  }
  // The threads start before anything has prepared the seam: they race for its first call.
  HANDLE threads[THREADS];
  for (int t = 0; t < THREADS; ++t) {
    threads[t] = CreateThread(nullptr, 0, CheckConcurrently,
                              reinterpret_cast<LPVOID>(static_cast<uintptr_t>(t + 1)), 0, nullptr);
  }
  WaitForMultipleObjects(THREADS, threads, TRUE, INFINITE);
  for (HANDLE thread : threads) CloseHandle(thread);
  if (!CryptoAvailable()) {
    printf("UNAVAILABLE\n");
    return 2;
  }
  Check(CheckAllCryptoVectors(Report) == 0, "vectors", "all");
  CheckDatagrams(100);
  CheckLayout();
  uint8_t a[32] = {}, b[32] = {};
  Check(CryptoRandom(a, sizeof a) == CRYPTO_OK && CryptoRandom(b, sizeof b) == CRYPTO_OK &&
            memcmp(a, b, sizeof a) != 0,
        "random", "two draws differ");
  if (failures != 0) {
    printf("FAILED %ld of %ld checks\n", failures, checks);
    return 1;
  }
  printf("PASS %ld\n", checks);
  return 0;
}
