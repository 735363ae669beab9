// What the platform's cryptography must provide: random bytes, HMAC-SHA256,
// PBKDF2-HMAC-SHA256 and AES-256-GCM. Supplied by crypto_seam_win.cpp (CNG) on
// Windows; natively by crypto_seam_openssl.cpp (libcrypto), for the tests.
//
// Threads: random bytes, HMAC and PBKDF2 make and end their own objects in
// each call, so any thread may call them at any time, several at once. A GCM
// key is made once for many seals and opens and is used by one thread at a
// time (different keys by different threads at once): its owner makes it,
// uses it and ends it, as it owns the sequence numbers sealed under it.
// Results are 0 or one of the CRYPTO_ codes; on any result but 0 an output
// holds nothing usable.
#pragma once
#include <stddef.h>
#include <stdint.h>

enum {
  CRYPTO_OK = 0,
  CRYPTO_UNAVAILABLE = 1,  // the platform offers no such cryptography: no protection
  CRYPTO_BAD_LENGTH = 2,   // a length out of its bounds, a null buffer with bytes, no key made
  CRYPTO_FAILED = 3,       // the platform's call failed
  CRYPTO_REFUSED = 4,      // open: the tag does not match key, nonce, AAD and ciphertext
};

constexpr size_t CRYPTO_INPUT_MAX = 65536;  // any one key, part, password, salt or text
constexpr int CRYPTO_PARTS_MAX = 16;        // parts of one HMAC
constexpr size_t CRYPTO_DERIVED_MAX = 256;  // PBKDF2 output
constexpr uint32_t CRYPTO_ITERATIONS_MAX = 10000000;
constexpr size_t HMAC_SHA256_LEN = 32;
constexpr size_t AES256_KEY_LEN = 32;
constexpr size_t GCM_NONCE_LEN = 12;
constexpr size_t GCM_TAG_LEN = 16;

// True when every function below can work. On Windows bcrypt.dll is looked for
// in the system folder only; without it (or on a Windows 7 whose loader cannot
// be told so) the protection is not offered. The first call prepares
// everything; later ones only read.
bool CryptoAvailable();

// `length` bytes from the platform's random generator.
int CryptoRandom(uint8_t* out, size_t length);

// One piece of a message: the MAC is taken over the parts in turn, as if they
// were one buffer. A part of length 0 may have a null pointer.
struct CryptoPart {
  const uint8_t* data;
  size_t length;
};

// HMAC-SHA256 (RFC 2104) of partCount parts (0 to CRYPTO_PARTS_MAX) with a key
// of any length up to CRYPTO_INPUT_MAX (0 included).
int CryptoHmacSha256(const uint8_t* key, size_t keyLength, const CryptoPart* parts, int partCount,
                     uint8_t mac[HMAC_SHA256_LEN]);

// PBKDF2 with HMAC-SHA256 (RFC 8018): `outLength` (1 to CRYPTO_DERIVED_MAX)
// bytes from the password (0 bytes allowed) and salt after `iterations` (1 to
// CRYPTO_ITERATIONS_MAX). Slow on purpose: 100,000 iterations take about
// 0.1 s under Wine, so it does not belong on the GUI thread.
int CryptoPbkdf2Sha256(const uint8_t* password, size_t passwordLength, const uint8_t* salt,
                       size_t saltLength, uint32_t iterations, uint8_t* out, size_t outLength);

// An AES-256 key for GCM, made from its 32 bytes into a zero-filled or ended
// one; zero-filled, ended or after a failed make it holds none. Ending one
// that holds none does nothing.
struct CryptoGcmKey {
  void* platform;  // the platform's key object
};
int CryptoGcmKeyMake(CryptoGcmKey* key, const uint8_t bytes[AES256_KEY_LEN]);
void CryptoGcmKeyEnd(CryptoGcmKey* key);

// AES-256-GCM with a 12-byte nonce and a 16-byte tag. The `length` bytes of
// `in` become `length` bytes of `out` (capacity at least length; in and out do
// not overlap); aad is authenticated but not encrypted. A nonce must never
// be used twice with one key.
int CryptoSealAes256Gcm(CryptoGcmKey* key, const uint8_t nonce[GCM_NONCE_LEN], const uint8_t* aad,
                        size_t aadLength, const uint8_t* in, size_t length, uint8_t* out,
                        size_t capacity, uint8_t tag[GCM_TAG_LEN]);
// The reverse: CRYPTO_REFUSED when tag, AAD, nonce or ciphertext differ from
// what was sealed. On every result but 0, `out` holds zeros (its first
// `length` bytes, at most `capacity`): the platform decrypts before it checks,
// and nothing of that is left behind.
int CryptoOpenAes256Gcm(CryptoGcmKey* key, const uint8_t nonce[GCM_NONCE_LEN], const uint8_t* aad,
                        size_t aadLength, const uint8_t* in, size_t length,
                        const uint8_t tag[GCM_TAG_LEN], uint8_t* out, size_t capacity);

// Overwrites secrets (keys, passwords, plaintext) so that the compiler cannot
// leave the store out.
void CryptoWipe(void* data, size_t length);
