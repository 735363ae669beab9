// The bounds every implementation of the cryptography seam checks its
// arguments against before it calls the platform.
#pragma once
#include "crypto_seam.h"

// A buffer of `length` bytes: none, or present and not over CRYPTO_INPUT_MAX.
inline bool CryptoBufferFits(const void* data, size_t length) {
  return length <= CRYPTO_INPUT_MAX && (data != nullptr || length == 0);
}

inline bool CryptoHmacFits(const uint8_t* key, size_t keyLength, const CryptoPart* parts,
                           int partCount, const uint8_t* mac) {
  if (mac == nullptr || !CryptoBufferFits(key, keyLength)) return false;
  if (partCount < 0 || partCount > CRYPTO_PARTS_MAX || (partCount > 0 && parts == nullptr)) {
    return false;
  }
  for (int i = 0; i < partCount; ++i) {
    if (!CryptoBufferFits(parts[i].data, parts[i].length)) return false;
  }
  return true;
}

inline bool CryptoPbkdf2Fits(const uint8_t* password, size_t passwordLength, const uint8_t* salt,
                             size_t saltLength, uint32_t iterations, const uint8_t* out,
                             size_t outLength) {
  return CryptoBufferFits(password, passwordLength) && CryptoBufferFits(salt, saltLength) &&
         iterations >= 1 && iterations <= CRYPTO_ITERATIONS_MAX && out != nullptr &&
         outLength >= 1 && outLength <= CRYPTO_DERIVED_MAX;
}

inline bool CryptoAeadFits(const CryptoGcmKey* key, const uint8_t* nonce, const uint8_t* aad,
                           size_t aadLength, const uint8_t* in, size_t length, const uint8_t* out,
                           size_t capacity, const uint8_t* tag) {
  return key != nullptr && key->platform != nullptr && nonce != nullptr && tag != nullptr &&
         CryptoBufferFits(aad, aadLength) && CryptoBufferFits(in, length) &&
         CryptoBufferFits(out, length) && capacity >= length;
}
