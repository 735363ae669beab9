// HKDF with HMAC-SHA256 (RFC 5869), on the HMAC of the cryptography seam.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "crypto_seam.h"

constexpr size_t HKDF_OUTPUT_MAX = 255 * HMAC_SHA256_LEN;

// Extract: the pseudorandom key from the input keying material and a salt
// (an empty salt counts as 32 zero bytes, as the RFC says).
int HkdfExtract(const uint8_t* salt, size_t saltLength, const uint8_t* inputKey, size_t inputLength,
                uint8_t prk[HMAC_SHA256_LEN]);
// Expand: `outLength` bytes (1 to HKDF_OUTPUT_MAX) from a pseudorandom key of
// at least 32 bytes and the context `info`. Results as the seam's.
int HkdfExpand(const uint8_t* prk, size_t prkLength, const uint8_t* info, size_t infoLength,
               uint8_t* out, size_t outLength);
// Extract then expand.
int Hkdf(const uint8_t* salt, size_t saltLength, const uint8_t* inputKey, size_t inputLength,
         const uint8_t* info, size_t infoLength, uint8_t* out, size_t outLength);
