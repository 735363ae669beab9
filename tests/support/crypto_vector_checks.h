// The checks of the published vectors (crypto_vectors.h) through the
// cryptography seam and HKDF, the same code natively and under Wine: each
// returns how many checks failed and names every failure to `report`.
#pragma once
#include <string.h>

#include "crypto_seam.h"
#include "crypto_vectors.h"
#include "hkdf.h"

typedef void (*VectorReport)(const char* vector, const char* what);

struct VectorBytes {
  uint8_t bytes[VECTOR_BYTES_MAX];
  size_t length;
};

inline VectorBytes Hex(const char* hex) {
  VectorBytes out;
  memset(out.bytes, 0, sizeof out.bytes);
  int length = FromHex(hex, out.bytes, sizeof out.bytes);
  out.length = length < 0 ? 0 : static_cast<size_t>(length);
  return out;
}

inline bool SameBytes(const uint8_t* a, const uint8_t* b, size_t length) {
  return length == 0 || memcmp(a, b, length) == 0;
}

inline bool AllZero(const uint8_t* data, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (data[i] != 0) return false;
  }
  return true;
}

// Each vector in one part, and with its data cut into three parts (one of them empty).
inline int CheckHmacVectors(VectorReport report) {
  int failures = 0;
  for (const HmacVector& vector : HMAC_VECTORS) {
    VectorBytes key = Hex(vector.key), data = Hex(vector.data), mac = Hex(vector.mac);
    uint8_t got[HMAC_SHA256_LEN];
    // An empty key goes in as no buffer at all.
    const uint8_t* keyBytes = key.length > 0 ? key.bytes : nullptr;
    CryptoPart whole = {data.bytes, data.length};
    if (CryptoHmacSha256(keyBytes, key.length, &whole, 1, got) != CRYPTO_OK ||
        !SameBytes(got, mac.bytes, mac.length)) {
      report(vector.name, "MAC of one part");
      ++failures;
    }
    size_t cut = data.length / 3;
    CryptoPart pieces[4] = {{data.bytes, cut},
                            {nullptr, 0},
                            {data.bytes + cut, cut},
                            {data.bytes + 2 * cut, data.length - 2 * cut}};
    memset(got, 0, sizeof got);
    if (CryptoHmacSha256(keyBytes, key.length, pieces, 4, got) != CRYPTO_OK ||
        !SameBytes(got, mac.bytes, mac.length)) {
      report(vector.name, "MAC of four parts");
      ++failures;
    }
  }
  return failures;
}

inline int CheckPbkdf2Vectors(VectorReport report) {
  int failures = 0;
  for (const Pbkdf2Vector& vector : PBKDF2_VECTORS) {
    VectorBytes password = Hex(vector.password), salt = Hex(vector.salt);
    VectorBytes derived = Hex(vector.derived);
    uint8_t got[VECTOR_BYTES_MAX] = {};
    // An empty password goes in as no buffer at all, as a caller without one would give it.
    const uint8_t* passwordBytes = password.length > 0 ? password.bytes : nullptr;
    if (CryptoPbkdf2Sha256(passwordBytes, password.length, salt.bytes, salt.length,
                           vector.iterations, got, derived.length) != CRYPTO_OK ||
        !SameBytes(got, derived.bytes, derived.length)) {
      report(vector.name, "derived key");
      ++failures;
    }
  }
  return failures;
}

// Opens `sealed` after one bit of tag, AAD or ciphertext was flipped: must be
// refused, with nothing of the plaintext left in out.
inline bool RefusesFlip(CryptoGcmKey* key, const VectorBytes& nonce, VectorBytes aad,
                        VectorBytes sealed, VectorBytes tag, int where) {
  if (where == 0) tag.bytes[GCM_TAG_LEN - 1] ^= 0x01;
  if (where == 1) aad.bytes[aad.length / 2] ^= 0x80;
  if (where == 2) sealed.bytes[0] ^= 0x10;
  uint8_t out[VECTOR_BYTES_MAX];
  memset(out, 0xA5, sizeof out);
  int result = CryptoOpenAes256Gcm(key, nonce.bytes, aad.bytes, aad.length, sealed.bytes,
                                   sealed.length, tag.bytes, out, sizeof out);
  return result == CRYPTO_REFUSED && AllZero(out, sealed.length);
}

// Each vector under one key object, which also opens right after refusing.
inline int CheckGcmVectors(VectorReport report) {
  int failures = 0;
  for (const GcmVector& vector : GCM_VECTORS) {
    VectorBytes keyBytes = Hex(vector.key), nonce = Hex(vector.nonce), aad = Hex(vector.aad);
    VectorBytes plain = Hex(vector.plain), sealed = Hex(vector.sealed), tag = Hex(vector.tag);
    CryptoGcmKey key = {};
    if (CryptoGcmKeyMake(&key, keyBytes.bytes) != CRYPTO_OK) {
      report(vector.name, "key");
      ++failures;
      continue;
    }
    uint8_t out[VECTOR_BYTES_MAX] = {};
    uint8_t gotTag[GCM_TAG_LEN] = {};
    if (CryptoSealAes256Gcm(&key, nonce.bytes, aad.bytes, aad.length, plain.bytes, plain.length,
                            out, sizeof out, gotTag) != CRYPTO_OK ||
        !SameBytes(out, sealed.bytes, sealed.length) ||
        !SameBytes(gotTag, tag.bytes, GCM_TAG_LEN)) {
      report(vector.name, "seal");
      ++failures;
    }
    if (!RefusesFlip(&key, nonce, aad, sealed, tag, 0)) {
      report(vector.name, "open with a flipped tag bit");
      ++failures;
    }
    if (aad.length > 0 && !RefusesFlip(&key, nonce, aad, sealed, tag, 1)) {
      report(vector.name, "open with a flipped AAD bit");
      ++failures;
    }
    if (sealed.length > 0 && !RefusesFlip(&key, nonce, aad, sealed, tag, 2)) {
      report(vector.name, "open with a flipped ciphertext bit");
      ++failures;
    }
    // AAD where none was sealed (or a byte less of it) is refused too.
    VectorBytes otherAad = aad;
    otherAad.length = aad.length > 0 ? aad.length - 1 : 1;
    if (!RefusesFlip(&key, nonce, otherAad, sealed, tag, -1)) {
      report(vector.name, "open with other AAD");
      ++failures;
    }
    memset(out, 0, sizeof out);
    if (CryptoOpenAes256Gcm(&key, nonce.bytes, aad.bytes, aad.length, sealed.bytes, sealed.length,
                            tag.bytes, out, sizeof out) != CRYPTO_OK ||
        !SameBytes(out, plain.bytes, plain.length)) {
      report(vector.name, "open");
      ++failures;
    }
    CryptoGcmKeyEnd(&key);
  }
  return failures;
}

inline int CheckHkdfVectors(VectorReport report) {
  int failures = 0;
  for (const HkdfVector& vector : HKDF_VECTORS) {
    VectorBytes inputKey = Hex(vector.inputKey), salt = Hex(vector.salt), info = Hex(vector.info);
    VectorBytes prk = Hex(vector.prk), output = Hex(vector.output);
    uint8_t gotPrk[HMAC_SHA256_LEN] = {};
    if (HkdfExtract(salt.bytes, salt.length, inputKey.bytes, inputKey.length, gotPrk) !=
            CRYPTO_OK ||
        !SameBytes(gotPrk, prk.bytes, prk.length)) {
      report(vector.name, "extract");
      ++failures;
    }
    uint8_t got[VECTOR_BYTES_MAX] = {};
    if (HkdfExpand(prk.bytes, prk.length, info.bytes, info.length, got, output.length) !=
            CRYPTO_OK ||
        !SameBytes(got, output.bytes, output.length)) {
      report(vector.name, "expand");
      ++failures;
    }
    memset(got, 0, sizeof got);
    if (Hkdf(salt.bytes, salt.length, inputKey.bytes, inputKey.length, info.bytes, info.length, got,
             output.length) != CRYPTO_OK ||
        !SameBytes(got, output.bytes, output.length)) {
      report(vector.name, "extract and expand");
      ++failures;
    }
  }
  return failures;
}

inline int CheckAllCryptoVectors(VectorReport report) {
  return CheckHmacVectors(report) + CheckPbkdf2Vectors(report) + CheckGcmVectors(report) +
         CheckHkdfVectors(report);
}
