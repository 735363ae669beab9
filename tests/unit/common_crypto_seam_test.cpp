// The cryptography seam (here on libcrypto) and HKDF against published
// vectors, the same checks tools/cryptocheck runs on CNG under Wine; and the
// seam's bounds, its refusals, and what a refused open leaves behind.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "crypto_seam.h"
#include "crypto_vector_checks.h"
#include "hkdf.h"

namespace {

void Report(const char* vector, const char* what) { ADD_FAILURE() << vector << ": " << what; }

TEST(CryptoSeam, IsAvailable) { EXPECT_TRUE(CryptoAvailable()); }

TEST(CryptoSeam, HmacSha256MatchesRfc4231InOneAndInSeveralParts) {
  EXPECT_EQ(CheckHmacVectors(Report), 0);
}

TEST(CryptoSeam, Pbkdf2Sha256MatchesPublishedVectors) { EXPECT_EQ(CheckPbkdf2Vectors(Report), 0); }

TEST(CryptoSeam, Aes256GcmMatchesTheGcmCasesAndRefusesEveryFlip) {
  EXPECT_EQ(CheckGcmVectors(Report), 0);
}

TEST(CryptoSeam, HkdfMatchesRfc5869) { EXPECT_EQ(CheckHkdfVectors(Report), 0); }

TEST(CryptoSeam, RandomBytesDiffer) {
  uint8_t a[32] = {}, b[32] = {}, zero[32] = {};
  ASSERT_EQ(CryptoRandom(a, sizeof a), CRYPTO_OK);
  ASSERT_EQ(CryptoRandom(b, sizeof b), CRYPTO_OK);
  EXPECT_NE(memcmp(a, b, sizeof a), 0);
  EXPECT_NE(memcmp(a, zero, sizeof a), 0);
  EXPECT_EQ(CryptoRandom(nullptr, 0), CRYPTO_OK);
  EXPECT_EQ(CryptoRandom(nullptr, 1), CRYPTO_BAD_LENGTH);
}

TEST(CryptoSeam, OpenUnderAnotherKeyOrNonceIsRefusedAndLeavesZeros) {
  const uint8_t keyBytes[AES256_KEY_LEN] = {1}, otherKeyBytes[AES256_KEY_LEN] = {2};
  CryptoGcmKey key = {}, otherKey = {};
  ASSERT_EQ(CryptoGcmKeyMake(&key, keyBytes), CRYPTO_OK);
  ASSERT_EQ(CryptoGcmKeyMake(&otherKey, otherKeyBytes), CRYPTO_OK);
  uint8_t nonce[GCM_NONCE_LEN] = {3}, otherNonce[GCM_NONCE_LEN] = {4};
  const uint8_t aad[9] = {0xC0, 0, 0, 0, 0, 0, 0, 0, 1};
  const uint8_t plain[5] = {0x80, 1, 2, 3, 4};
  uint8_t sealed[5], tag[GCM_TAG_LEN];
  ASSERT_EQ(CryptoSealAes256Gcm(&key, nonce, aad, sizeof aad, plain, sizeof plain, sealed,
                                sizeof sealed, tag),
            CRYPTO_OK);
  struct Case {
    const char* name;
    CryptoGcmKey* key;
    const uint8_t* nonce;
  } cases[] = {{"other key", &otherKey, nonce}, {"other nonce", &key, otherNonce}};
  for (const Case& c : cases) {
    uint8_t out[5];
    memset(out, 0xA5, sizeof out);
    EXPECT_EQ(CryptoOpenAes256Gcm(c.key, c.nonce, aad, sizeof aad, sealed, sizeof sealed, tag, out,
                                  sizeof out),
              CRYPTO_REFUSED)
        << c.name;
    EXPECT_TRUE(AllZero(out, sizeof out)) << c.name;
  }
  CryptoGcmKeyEnd(&key);
  CryptoGcmKeyEnd(&otherKey);
  // An ended key (or one never made) seals and opens nothing.
  uint8_t out[5];
  EXPECT_EQ(
      CryptoSealAes256Gcm(&key, nonce, aad, sizeof aad, plain, sizeof plain, out, sizeof out, tag),
      CRYPTO_BAD_LENGTH);
  EXPECT_EQ(CryptoOpenAes256Gcm(&key, nonce, aad, sizeof aad, sealed, sizeof sealed, tag, out,
                                sizeof out),
            CRYPTO_BAD_LENGTH);
  CryptoGcmKeyEnd(&key);  // ending twice does nothing
}

TEST(CryptoSeam, LengthsOutOfBoundsAreRefusedBeforeThePlatform) {
  uint8_t key[AES256_KEY_LEN] = {}, nonce[GCM_NONCE_LEN] = {}, tag[GCM_TAG_LEN] = {};
  uint8_t text[16] = {}, out[16], mac[HMAC_SHA256_LEN];
  CryptoGcmKey gcm = {};
  ASSERT_EQ(CryptoGcmKeyMake(&gcm, key), CRYPTO_OK);
  CryptoPart parts[CRYPTO_PARTS_MAX + 1] = {};
  EXPECT_EQ(CryptoHmacSha256(key, sizeof key, parts, CRYPTO_PARTS_MAX, mac), CRYPTO_OK);
  EXPECT_EQ(CryptoHmacSha256(key, sizeof key, parts, CRYPTO_PARTS_MAX + 1, mac), CRYPTO_BAD_LENGTH);
  EXPECT_EQ(CryptoHmacSha256(key, sizeof key, parts, -1, mac), CRYPTO_BAD_LENGTH);
  EXPECT_EQ(CryptoHmacSha256(nullptr, 1, parts, 0, mac), CRYPTO_BAD_LENGTH);
  CryptoPart tooLong = {text, CRYPTO_INPUT_MAX + 1};
  EXPECT_EQ(CryptoHmacSha256(key, sizeof key, &tooLong, 1, mac), CRYPTO_BAD_LENGTH);
  EXPECT_EQ(CryptoHmacSha256(key, sizeof key, parts, 0, nullptr), CRYPTO_BAD_LENGTH);

  EXPECT_EQ(CryptoPbkdf2Sha256(text, 4, text, 4, 0, out, 16), CRYPTO_BAD_LENGTH);
  EXPECT_EQ(CryptoPbkdf2Sha256(text, 4, text, 4, CRYPTO_ITERATIONS_MAX + 1, out, 16),
            CRYPTO_BAD_LENGTH);
  EXPECT_EQ(CryptoPbkdf2Sha256(text, 4, text, 4, 1, out, 0), CRYPTO_BAD_LENGTH);
  EXPECT_EQ(CryptoPbkdf2Sha256(text, 4, text, 4, 1, out, CRYPTO_DERIVED_MAX + 1),
            CRYPTO_BAD_LENGTH);
  EXPECT_EQ(CryptoPbkdf2Sha256(nullptr, 4, text, 4, 1, out, 16), CRYPTO_BAD_LENGTH);

  // The output must hold the whole text.
  EXPECT_EQ(CryptoSealAes256Gcm(&gcm, nonce, nullptr, 0, text, 16, out, 15, tag),
            CRYPTO_BAD_LENGTH);
  EXPECT_EQ(CryptoSealAes256Gcm(&gcm, nonce, nullptr, 1, text, 16, out, 16, tag),
            CRYPTO_BAD_LENGTH);
  EXPECT_EQ(CryptoSealAes256Gcm(&gcm, nonce, nullptr, 0, text, 16, out, 16, nullptr),
            CRYPTO_BAD_LENGTH);
  EXPECT_EQ(CryptoSealAes256Gcm(nullptr, nonce, nullptr, 0, text, 16, out, 16, tag),
            CRYPTO_BAD_LENGTH);
  memset(out, 0xA5, sizeof out);
  EXPECT_EQ(CryptoOpenAes256Gcm(&gcm, nonce, nullptr, 0, text, 16, tag, out, 15),
            CRYPTO_BAD_LENGTH);
  EXPECT_TRUE(AllZero(out, 15));
  EXPECT_EQ(out[15], 0xA5);  // nothing written beyond the capacity given
  CryptoGcmKeyEnd(&gcm);
  EXPECT_EQ(CryptoGcmKeyMake(&gcm, nullptr), CRYPTO_BAD_LENGTH);
  EXPECT_EQ(gcm.platform, nullptr);
}

TEST(CryptoSeam, HkdfExpandBounds) {
  uint8_t prk[HMAC_SHA256_LEN] = {7};
  std::vector<uint8_t> out(HKDF_OUTPUT_MAX + 1);
  EXPECT_EQ(HkdfExpand(prk, sizeof prk, nullptr, 0, out.data(), HKDF_OUTPUT_MAX), CRYPTO_OK);
  EXPECT_EQ(HkdfExpand(prk, sizeof prk, nullptr, 0, out.data(), HKDF_OUTPUT_MAX + 1),
            CRYPTO_BAD_LENGTH);
  EXPECT_EQ(HkdfExpand(prk, sizeof prk, nullptr, 0, out.data(), 0), CRYPTO_BAD_LENGTH);
  EXPECT_EQ(HkdfExpand(prk, sizeof prk - 1, nullptr, 0, out.data(), 32), CRYPTO_BAD_LENGTH);
  // Each output is the start of every longer one (T(1) | T(2) | ...).
  uint8_t shorter[33], longer[64];
  ASSERT_EQ(HkdfExpand(prk, sizeof prk, nullptr, 0, shorter, sizeof shorter), CRYPTO_OK);
  ASSERT_EQ(HkdfExpand(prk, sizeof prk, nullptr, 0, longer, sizeof longer), CRYPTO_OK);
  EXPECT_EQ(memcmp(shorter, longer, sizeof shorter), 0);
}

}  // namespace
