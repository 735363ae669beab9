// The cryptography seam on CNG (bcrypt.dll), loaded at run time from the
// system folder only.
//
// Threads: the GUI thread, a worker deriving a key from the password, the send
// threads and the receive worker may all call at once. CNG lets one algorithm
// handle serve several threads at once, but not one hash or key object: the
// three algorithm handles are opened and set up once and only read after;
// every hash object is made, used and destroyed inside one call; a GCM key
// object belongs to the one thread that owns the key (crypto_seam.h). A key
// object kept for the link rather than made for each datagram makes a seal
// under Wine cost about 0.4 us instead of 0.7, and 1.1 us instead of 2.8 with
// 8 threads sealing at once (bench/common/crypto_bench.py).
#include <windows.h>
#include <bcrypt.h>

#include "crypto_seam.h"
#include "crypto_seam_bounds.h"

constexpr NTSTATUS STATUS_TAG_MISMATCH = static_cast<NTSTATUS>(0xC000A002);

// The entry points, typed from bcrypt.h's own declarations; nothing links to bcrypt.lib.
struct Bcrypt {
  decltype(&BCryptOpenAlgorithmProvider) openAlgorithmProvider;
  decltype(&BCryptSetProperty) setProperty;
  decltype(&BCryptGenRandom) genRandom;
  decltype(&BCryptCreateHash) createHash;
  decltype(&BCryptHashData) hashData;
  decltype(&BCryptFinishHash) finishHash;
  decltype(&BCryptDestroyHash) destroyHash;
  decltype(&BCryptDeriveKeyPBKDF2) deriveKeyPbkdf2;
  decltype(&BCryptGenerateSymmetricKey) generateSymmetricKey;
  decltype(&BCryptEncrypt) encrypt;
  decltype(&BCryptDecrypt) decrypt;
  decltype(&BCryptDestroyKey) destroyKey;
};

// Written once by the first caller of PrepareOnce (inside InitOnceExecuteOnce,
// which makes every other caller wait and then see the finished values);
// read-only after, by every thread. Never closed: they last as long as the process.
static INIT_ONCE prepared = INIT_ONCE_STATIC_INIT;
static bool available;
static Bcrypt bcrypt;
static BCRYPT_ALG_HANDLE rngAlgorithm;
static BCRYPT_ALG_HANDLE hmacAlgorithm;  // HMAC-SHA256, also the PRF of PBKDF2
static BCRYPT_ALG_HANDLE gcmAlgorithm;   // AES, chaining mode GCM

template <typename Entry>
static bool Find(HMODULE module, const char* name, Entry* entry) {
  *entry = reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  return *entry != nullptr;
}

static BOOL CALLBACK PrepareOnce(PINIT_ONCE, PVOID, PVOID*) {
  // Never a bcrypt.dll beside the program or on the search path: a Windows 7
  // without the loader update refuses the flag, and then there is no protection.
  HMODULE module = LoadLibraryExA("bcrypt.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) return TRUE;
  Bcrypt found;
  bool all = Find(module, "BCryptOpenAlgorithmProvider", &found.openAlgorithmProvider) &&
             Find(module, "BCryptSetProperty", &found.setProperty) &&
             Find(module, "BCryptGenRandom", &found.genRandom) &&
             Find(module, "BCryptCreateHash", &found.createHash) &&
             Find(module, "BCryptHashData", &found.hashData) &&
             Find(module, "BCryptFinishHash", &found.finishHash) &&
             Find(module, "BCryptDestroyHash", &found.destroyHash) &&
             Find(module, "BCryptDeriveKeyPBKDF2", &found.deriveKeyPbkdf2) &&
             Find(module, "BCryptGenerateSymmetricKey", &found.generateSymmetricKey) &&
             Find(module, "BCryptEncrypt", &found.encrypt) &&
             Find(module, "BCryptDecrypt", &found.decrypt) &&
             Find(module, "BCryptDestroyKey", &found.destroyKey);
  if (!all) return TRUE;
  bcrypt = found;
  // The chaining mode is set on the algorithm handle before any thread shares it.
  auto open = bcrypt.openAlgorithmProvider;
  available = BCRYPT_SUCCESS(open(&rngAlgorithm, BCRYPT_RNG_ALGORITHM, nullptr, 0)) &&
              BCRYPT_SUCCESS(open(&hmacAlgorithm, BCRYPT_SHA256_ALGORITHM, nullptr,
                                  BCRYPT_ALG_HANDLE_HMAC_FLAG)) &&
              BCRYPT_SUCCESS(open(&gcmAlgorithm, BCRYPT_AES_ALGORITHM, nullptr, 0)) &&
              BCRYPT_SUCCESS(bcrypt.setProperty(
                  gcmAlgorithm, BCRYPT_CHAINING_MODE,
                  reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_GCM)),
                  sizeof BCRYPT_CHAIN_MODE_GCM, 0));
  return TRUE;
}

bool CryptoAvailable() {
  InitOnceExecuteOnce(&prepared, PrepareOnce, nullptr, nullptr);
  return available;
}

// CNG takes its input buffers as non-const.
static PUCHAR In(const uint8_t* data) { return const_cast<PUCHAR>(data); }

int CryptoRandom(uint8_t* out, size_t length) {
  if (!CryptoBufferFits(out, length)) return CRYPTO_BAD_LENGTH;
  if (!CryptoAvailable()) return CRYPTO_UNAVAILABLE;
  if (length == 0) return CRYPTO_OK;
  if (BCRYPT_SUCCESS(bcrypt.genRandom(rngAlgorithm, out, static_cast<ULONG>(length), 0))) {
    return CRYPTO_OK;
  }
  CryptoWipe(out, length);
  return CRYPTO_FAILED;
}

int CryptoHmacSha256(const uint8_t* key, size_t keyLength, const CryptoPart* parts, int partCount,
                     uint8_t mac[HMAC_SHA256_LEN]) {
  if (!CryptoHmacFits(key, keyLength, parts, partCount, mac)) return CRYPTO_BAD_LENGTH;
  if (!CryptoAvailable()) return CRYPTO_UNAVAILABLE;
  BCRYPT_HASH_HANDLE hash = nullptr;
  // No object buffer: CNG holds the object itself (Windows 7 and later).
  if (!BCRYPT_SUCCESS(bcrypt.createHash(hmacAlgorithm, &hash, nullptr, 0,
                                        keyLength > 0 ? In(key) : nullptr,
                                        static_cast<ULONG>(keyLength), 0))) {
    return CRYPTO_FAILED;
  }
  bool done = true;
  for (int i = 0; done && i < partCount; ++i) {
    if (parts[i].length == 0) continue;
    done = BCRYPT_SUCCESS(
        bcrypt.hashData(hash, In(parts[i].data), static_cast<ULONG>(parts[i].length), 0));
  }
  done = done && BCRYPT_SUCCESS(bcrypt.finishHash(hash, mac, HMAC_SHA256_LEN, 0));
  bcrypt.destroyHash(hash);
  if (!done) CryptoWipe(mac, HMAC_SHA256_LEN);
  return done ? CRYPTO_OK : CRYPTO_FAILED;
}

int CryptoPbkdf2Sha256(const uint8_t* password, size_t passwordLength, const uint8_t* salt,
                       size_t saltLength, uint32_t iterations, uint8_t* out, size_t outLength) {
  if (!CryptoPbkdf2Fits(password, passwordLength, salt, saltLength, iterations, out, outLength)) {
    return CRYPTO_BAD_LENGTH;
  }
  if (!CryptoAvailable()) return CRYPTO_UNAVAILABLE;
  NTSTATUS status = bcrypt.deriveKeyPbkdf2(
      hmacAlgorithm, passwordLength > 0 ? In(password) : nullptr,
      static_cast<ULONG>(passwordLength), saltLength > 0 ? In(salt) : nullptr,
      static_cast<ULONG>(saltLength), iterations, out, static_cast<ULONG>(outLength), 0);
  if (BCRYPT_SUCCESS(status)) return CRYPTO_OK;
  CryptoWipe(out, outLength);
  return CRYPTO_FAILED;
}

int CryptoGcmKeyMake(CryptoGcmKey* key, const uint8_t bytes[AES256_KEY_LEN]) {
  if (key == nullptr) return CRYPTO_BAD_LENGTH;
  key->platform = nullptr;
  if (bytes == nullptr) return CRYPTO_BAD_LENGTH;
  if (!CryptoAvailable()) return CRYPTO_UNAVAILABLE;
  BCRYPT_KEY_HANDLE handle = nullptr;
  // No object buffer: CNG holds the object itself (Windows 7 and later).
  if (!BCRYPT_SUCCESS(bcrypt.generateSymmetricKey(gcmAlgorithm, &handle, nullptr, 0, In(bytes),
                                                  AES256_KEY_LEN, 0))) {
    return CRYPTO_FAILED;
  }
  key->platform = handle;
  return CRYPTO_OK;
}

void CryptoGcmKeyEnd(CryptoGcmKey* key) {
  if (key == nullptr || key->platform == nullptr) return;
  bcrypt.destroyKey(static_cast<BCRYPT_KEY_HANDLE>(key->platform));
  key->platform = nullptr;
}

static BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO GcmInfo(const uint8_t* nonce, const uint8_t* aad,
                                                     size_t aadLength, const uint8_t* tag) {
  BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info;
  BCRYPT_INIT_AUTH_MODE_INFO(info);
  info.pbNonce = In(nonce);
  info.cbNonce = GCM_NONCE_LEN;
  info.pbAuthData = aadLength > 0 ? In(aad) : nullptr;
  info.cbAuthData = static_cast<ULONG>(aadLength);
  info.pbTag = In(tag);
  info.cbTag = GCM_TAG_LEN;
  return info;
}

int CryptoSealAes256Gcm(CryptoGcmKey* key, const uint8_t nonce[GCM_NONCE_LEN], const uint8_t* aad,
                        size_t aadLength, const uint8_t* in, size_t length, uint8_t* out,
                        size_t capacity, uint8_t tag[GCM_TAG_LEN]) {
  if (!CryptoAeadFits(key, nonce, aad, aadLength, in, length, out, capacity, tag)) {
    return CRYPTO_BAD_LENGTH;
  }
  BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info = GcmInfo(nonce, aad, aadLength, tag);
  uint8_t none[1];
  ULONG written = 0;
  NTSTATUS status =
      bcrypt.encrypt(static_cast<BCRYPT_KEY_HANDLE>(key->platform), length > 0 ? In(in) : none,
                     static_cast<ULONG>(length), &info, nullptr, 0, length > 0 ? out : none,
                     static_cast<ULONG>(length), &written, 0);
  if (BCRYPT_SUCCESS(status) && written == length) return CRYPTO_OK;
  CryptoWipe(out, length);
  CryptoWipe(tag, GCM_TAG_LEN);
  return CRYPTO_FAILED;
}

int CryptoOpenAes256Gcm(CryptoGcmKey* key, const uint8_t nonce[GCM_NONCE_LEN], const uint8_t* aad,
                        size_t aadLength, const uint8_t* in, size_t length,
                        const uint8_t tag[GCM_TAG_LEN], uint8_t* out, size_t capacity) {
  if (!CryptoAeadFits(key, nonce, aad, aadLength, in, length, out, capacity, tag)) {
    if (out != nullptr) CryptoWipe(out, length < capacity ? length : capacity);
    return CRYPTO_BAD_LENGTH;
  }
  BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info = GcmInfo(nonce, aad, aadLength, tag);
  // Never a null text, not even of 0 bytes: Wine then returns success
  // without checking the tag. A wrong tag is found after the text has been
  // decrypted into out.
  uint8_t none[1];
  ULONG written = 0;
  NTSTATUS status =
      bcrypt.decrypt(static_cast<BCRYPT_KEY_HANDLE>(key->platform), length > 0 ? In(in) : none,
                     static_cast<ULONG>(length), &info, nullptr, 0, length > 0 ? out : none,
                     static_cast<ULONG>(length), &written, 0);
  if (BCRYPT_SUCCESS(status) && written == length) return CRYPTO_OK;
  CryptoWipe(out, length);
  return status == STATUS_TAG_MISMATCH ? CRYPTO_REFUSED : CRYPTO_FAILED;
}

void CryptoWipe(void* data, size_t length) {
  if (data != nullptr && length > 0) SecureZeroMemory(data, length);
}
