// The computations of the protected link's handshake.
#include "link_handshake.h"

#include <string.h>

#include "crypto_seam.h"
#include "hkdf.h"

static_assert(LINK_MAC_LEN == HMAC_SHA256_LEN && LINK_KEY_LEN == HMAC_SHA256_LEN,
              "the proofs are HMAC-SHA256 under K");

static const char CLIENT_LABEL[] = "velkan 1 client";
static const char SERVER_LABEL[] = "velkan 1 server";
static const char C2S_KEY_LABEL[] = "velkan 1 c2s key";
static const char C2S_IV_LABEL[] = "velkan 1 c2s iv";

static CryptoPart Label(const char* label) {
  return {reinterpret_cast<const uint8_t*>(label), strlen(label)};
}

int DeriveLinkKey(const char* password, size_t passwordLength, const uint8_t salt[LINK_SALT_LEN],
                  uint32_t iterations, uint8_t key[LINK_KEY_LEN]) {
  return CryptoPbkdf2Sha256(reinterpret_cast<const uint8_t*>(password), passwordLength, salt,
                            LINK_SALT_LEN, iterations, key, LINK_KEY_LEN);
}

int ClientProof(const uint8_t key[LINK_KEY_LEN], const uint8_t offer[OFFER_RECORD_LEN],
                const uint8_t challenge[CHALLENGE_RECORD_LEN], const uint8_t* hello,
                size_t helloLength, uint8_t mac[LINK_MAC_LEN]) {
  const CryptoPart parts[] = {Label(CLIENT_LABEL),
                              {offer, OFFER_RECORD_LEN},
                              {challenge, CHALLENGE_RECORD_LEN},
                              {hello, helloLength}};
  return CryptoHmacSha256(key, LINK_KEY_LEN, parts, 4, mac);
}

int ServerProof(const uint8_t key[LINK_KEY_LEN], const uint8_t offer[OFFER_RECORD_LEN],
                const uint8_t challenge[CHALLENGE_RECORD_LEN], const uint8_t* proof,
                size_t proofLength, const uint8_t reply[REPLY_RECORD_LEN], uint8_t mac[LINK_MAC_LEN]) {
  const CryptoPart parts[] = {Label(SERVER_LABEL),
                              {offer, OFFER_RECORD_LEN},
                              {challenge, CHALLENGE_RECORD_LEN},
                              {proof, proofLength},
                              {reply, REPLY_RECORD_LEN}};
  return CryptoHmacSha256(key, LINK_KEY_LEN, parts, 5, mac);
}

int DeriveSessionKeys(const uint8_t key[LINK_KEY_LEN], const uint8_t clientNonce[LINK_NONCE_LEN],
                      const uint8_t serverNonce[LINK_NONCE_LEN], SealedDirection* clientToServer) {
  uint8_t salt[2 * LINK_NONCE_LEN];
  memcpy(salt, clientNonce, LINK_NONCE_LEN);
  memcpy(salt + LINK_NONCE_LEN, serverNonce, LINK_NONCE_LEN);
  uint8_t prk[HMAC_SHA256_LEN];
  int result = HkdfExtract(salt, sizeof salt, key, LINK_KEY_LEN, prk);
  const CryptoPart keyInfo = Label(C2S_KEY_LABEL);
  const CryptoPart ivInfo = Label(C2S_IV_LABEL);
  if (result == CRYPTO_OK) {
    result = HkdfExpand(prk, sizeof prk, keyInfo.data, keyInfo.length, clientToServer->key,
                        sizeof clientToServer->key);
  }
  if (result == CRYPTO_OK) {
    result = HkdfExpand(prk, sizeof prk, ivInfo.data, ivInfo.length, clientToServer->salt,
                        sizeof clientToServer->salt);
  }
  CryptoWipe(prk, sizeof prk);
  if (result != CRYPTO_OK) CryptoWipe(clientToServer, sizeof *clientToServer);
  return result;
}

bool LinkMacsEqual(const uint8_t* a, const uint8_t* b, size_t length) {
  // volatile: the compiler may not turn the loop into one that stops early.
  volatile uint8_t difference = 0;
  for (size_t i = 0; i < length; ++i) difference = static_cast<uint8_t>(difference | (a[i] ^ b[i]));
  return difference == 0;
}
