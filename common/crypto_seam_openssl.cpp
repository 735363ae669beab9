// The cryptography seam on OpenSSL's libcrypto: the native build's
// counterpart of crypto_seam_win.cpp, so that the portable code above the seam
// is tested against a library of the distribution.
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>
#include <string.h>

#include "crypto_seam.h"
#include "crypto_seam_bounds.h"

// Fetched once (a thread-safe static) and only read after: an EVP_MAC may be
// shared between threads, each call makes its own context.
static EVP_MAC* HmacAlgorithm() {
  static EVP_MAC* const hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  return hmac;
}

bool CryptoAvailable() { return HmacAlgorithm() != nullptr; }

int CryptoRandom(uint8_t* out, size_t length) {
  if (!CryptoBufferFits(out, length)) return CRYPTO_BAD_LENGTH;
  if (length == 0) return CRYPTO_OK;
  return RAND_bytes(out, static_cast<int>(length)) == 1 ? CRYPTO_OK : CRYPTO_FAILED;
}

int CryptoHmacSha256(const uint8_t* key, size_t keyLength, const CryptoPart* parts, int partCount,
                     uint8_t mac[HMAC_SHA256_LEN]) {
  if (!CryptoHmacFits(key, keyLength, parts, partCount, mac)) return CRYPTO_BAD_LENGTH;
  if (HmacAlgorithm() == nullptr) return CRYPTO_UNAVAILABLE;
  EVP_MAC_CTX* context = EVP_MAC_CTX_new(HmacAlgorithm());
  if (context == nullptr) return CRYPTO_FAILED;
  char digest[] = "SHA256";
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                         OSSL_PARAM_construct_end()};
  // EVP_MAC_init takes a null key as "keep the last one": an empty key is given a place.
  static const uint8_t none = 0;
  bool done = EVP_MAC_init(context, keyLength > 0 ? key : &none, keyLength, params) == 1;
  for (int i = 0; done && i < partCount; ++i) {
    if (parts[i].length > 0) done = EVP_MAC_update(context, parts[i].data, parts[i].length) == 1;
  }
  size_t written = 0;
  done = done && EVP_MAC_final(context, mac, &written, HMAC_SHA256_LEN) == 1 &&
         written == HMAC_SHA256_LEN;
  EVP_MAC_CTX_free(context);
  if (!done) CryptoWipe(mac, HMAC_SHA256_LEN);
  return done ? CRYPTO_OK : CRYPTO_FAILED;
}

int CryptoPbkdf2Sha256(const uint8_t* password, size_t passwordLength, const uint8_t* salt,
                       size_t saltLength, uint32_t iterations, uint8_t* out, size_t outLength) {
  if (!CryptoPbkdf2Fits(password, passwordLength, salt, saltLength, iterations, out, outLength)) {
    return CRYPTO_BAD_LENGTH;
  }
  static const uint8_t none = 0;
  int done = PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(passwordLength > 0 ? password : &none),
                               static_cast<int>(passwordLength), saltLength > 0 ? salt : &none,
                               static_cast<int>(saltLength), static_cast<int>(iterations),
                               EVP_sha256(), static_cast<int>(outLength), out);
  if (done != 1) CryptoWipe(out, outLength);
  return done == 1 ? CRYPTO_OK : CRYPTO_FAILED;
}

// A key is a GCM context with the key set; each seal or open sets its nonce
// and direction anew, which starts a new message.
int CryptoGcmKeyMake(CryptoGcmKey* key, const uint8_t bytes[AES256_KEY_LEN]) {
  if (key == nullptr) return CRYPTO_BAD_LENGTH;
  key->platform = nullptr;
  if (bytes == nullptr) return CRYPTO_BAD_LENGTH;
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  if (context == nullptr) return CRYPTO_FAILED;
  if (EVP_CipherInit_ex(context, EVP_aes_256_gcm(), nullptr, nullptr, nullptr, 1) != 1 ||
      EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(GCM_NONCE_LEN),
                          nullptr) != 1 ||
      EVP_CipherInit_ex(context, nullptr, nullptr, bytes, nullptr, 1) != 1) {
    EVP_CIPHER_CTX_free(context);
    return CRYPTO_FAILED;
  }
  key->platform = context;
  return CRYPTO_OK;
}

void CryptoGcmKeyEnd(CryptoGcmKey* key) {
  if (key == nullptr || key->platform == nullptr) return;
  EVP_CIPHER_CTX_free(static_cast<EVP_CIPHER_CTX*>(key->platform));  // wipes the key schedule
  key->platform = nullptr;
}

// Starts a message under the key's context: its nonce, sealing (1) or opening
// (0); then passes the AAD and the text through it, the text landing in out.
static bool GcmMessage(EVP_CIPHER_CTX* context, const uint8_t* nonce, int encrypt,
                       const uint8_t* aad, size_t aadLength, const uint8_t* in, size_t length,
                       uint8_t* out) {
  int written = 0;
  if (EVP_CipherInit_ex(context, nullptr, nullptr, nullptr, nonce, encrypt) != 1) return false;
  if (aadLength > 0 &&
      EVP_CipherUpdate(context, nullptr, &written, aad, static_cast<int>(aadLength)) != 1) {
    return false;
  }
  if (length > 0 && (EVP_CipherUpdate(context, out, &written, in, static_cast<int>(length)) != 1 ||
                     written != static_cast<int>(length))) {
    return false;
  }
  return true;
}

int CryptoSealAes256Gcm(CryptoGcmKey* key, const uint8_t nonce[GCM_NONCE_LEN], const uint8_t* aad,
                        size_t aadLength, const uint8_t* in, size_t length, uint8_t* out,
                        size_t capacity, uint8_t tag[GCM_TAG_LEN]) {
  if (!CryptoAeadFits(key, nonce, aad, aadLength, in, length, out, capacity, tag)) {
    return CRYPTO_BAD_LENGTH;
  }
  EVP_CIPHER_CTX* context = static_cast<EVP_CIPHER_CTX*>(key->platform);
  uint8_t rest[16];  // GCM writes nothing at the end; the call wants room all the same
  int written = 0;
  bool done =
      GcmMessage(context, nonce, 1, aad, aadLength, in, length, out) &&
      EVP_EncryptFinal_ex(context, rest, &written) == 1 && written == 0 &&
      EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_GET_TAG, static_cast<int>(GCM_TAG_LEN), tag) == 1;
  if (!done) {
    CryptoWipe(out, length);
    CryptoWipe(tag, GCM_TAG_LEN);
  }
  return done ? CRYPTO_OK : CRYPTO_FAILED;
}

int CryptoOpenAes256Gcm(CryptoGcmKey* key, const uint8_t nonce[GCM_NONCE_LEN], const uint8_t* aad,
                        size_t aadLength, const uint8_t* in, size_t length,
                        const uint8_t tag[GCM_TAG_LEN], uint8_t* out, size_t capacity) {
  if (!CryptoAeadFits(key, nonce, aad, aadLength, in, length, out, capacity, tag)) {
    if (out != nullptr) CryptoWipe(out, length < capacity ? length : capacity);
    return CRYPTO_BAD_LENGTH;
  }
  EVP_CIPHER_CTX* context = static_cast<EVP_CIPHER_CTX*>(key->platform);
  uint8_t expected[GCM_TAG_LEN];
  memcpy(expected, tag, GCM_TAG_LEN);
  uint8_t rest[16];
  int written = 0;
  int result = CRYPTO_FAILED;
  if (GcmMessage(context, nonce, 0, aad, aadLength, in, length, out) &&
      EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_SET_TAG, static_cast<int>(GCM_TAG_LEN), expected) ==
          1) {
    // The tag is checked here, after the text has been decrypted into out.
    result = EVP_DecryptFinal_ex(context, rest, &written) == 1 ? CRYPTO_OK : CRYPTO_REFUSED;
  }
  if (result != CRYPTO_OK) CryptoWipe(out, length);
  return result;
}

void CryptoWipe(void* data, size_t length) {
  if (data != nullptr && length > 0) OPENSSL_cleanse(data, length);
}
