// HKDF with HMAC-SHA256 (RFC 5869), on the HMAC of the cryptography seam.
#include "hkdf.h"

#include <string.h>

int HkdfExtract(const uint8_t* salt, size_t saltLength, const uint8_t* inputKey, size_t inputLength,
                uint8_t prk[HMAC_SHA256_LEN]) {
  static const uint8_t zeroSalt[HMAC_SHA256_LEN] = {};
  if (saltLength == 0) {
    salt = zeroSalt;
    saltLength = sizeof zeroSalt;
  }
  CryptoPart part = {inputKey, inputLength};
  return CryptoHmacSha256(salt, saltLength, &part, 1, prk);
}

int HkdfExpand(const uint8_t* prk, size_t prkLength, const uint8_t* info, size_t infoLength,
               uint8_t* out, size_t outLength) {
  if (prk == nullptr || prkLength < HMAC_SHA256_LEN || out == nullptr || outLength == 0 ||
      outLength > HKDF_OUTPUT_MAX) {
    return CRYPTO_BAD_LENGTH;
  }
  // T(i) = HMAC(PRK, T(i-1) | info | i), T(0) empty; the output is T(1) | T(2) | ...
  uint8_t previous[HMAC_SHA256_LEN];
  uint8_t block[HMAC_SHA256_LEN];
  size_t done = 0;
  int result = CRYPTO_OK;
  for (unsigned counter = 1; done < outLength; ++counter) {
    uint8_t index = static_cast<uint8_t>(counter);
    CryptoPart parts[3] = {
        {previous, counter == 1 ? 0 : sizeof previous}, {info, infoLength}, {&index, 1}};
    result = CryptoHmacSha256(prk, prkLength, parts, 3, block);
    if (result != CRYPTO_OK) break;
    size_t take = outLength - done < sizeof block ? outLength - done : sizeof block;
    memcpy(out + done, block, take);
    memcpy(previous, block, sizeof block);
    done += take;
  }
  CryptoWipe(previous, sizeof previous);
  CryptoWipe(block, sizeof block);
  if (result != CRYPTO_OK) CryptoWipe(out, outLength);
  return result;
}

int Hkdf(const uint8_t* salt, size_t saltLength, const uint8_t* inputKey, size_t inputLength,
         const uint8_t* info, size_t infoLength, uint8_t* out, size_t outLength) {
  uint8_t prk[HMAC_SHA256_LEN];
  int result = HkdfExtract(salt, saltLength, inputKey, inputLength, prk);
  if (result == CRYPTO_OK) result = HkdfExpand(prk, sizeof prk, info, infoLength, out, outLength);
  CryptoWipe(prk, sizeof prk);
  return result;
}
