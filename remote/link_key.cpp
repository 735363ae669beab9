// VelkanR's key of the protected link for its whole run.
#include "link_key.h"

#include "crypto_seam.h"
#include "link_handshake.h"

LinkServerKey linkServerKey;

bool PrepareLinkServerKey(uint8_t policy, size_t passwordLength, bool cryptoAvailable) {
  ForgetLinkServerKey();
  if (policy == LINK_OFF || passwordLength == 0 || !cryptoAvailable) return false;
  if (CryptoRandom(linkServerKey.salt, sizeof linkServerKey.salt) != CRYPTO_OK) return false;
  linkServerKey.state = LINK_KEY_DERIVING;
  return true;
}

int DeriveLinkServerKey(const char* password, size_t passwordLength) {
  return DeriveLinkKey(password, passwordLength, linkServerKey.salt, LINK_ITERATIONS,
                       linkServerKey.key);
}

void FinishLinkServerKey(int result) {
  if (linkServerKey.state != LINK_KEY_DERIVING) return;
  if (result == CRYPTO_OK) {
    linkServerKey.state = LINK_KEY_READY;
    return;
  }
  CryptoWipe(linkServerKey.key, sizeof linkServerKey.key);
  linkServerKey.state = LINK_KEY_FAILED;
}

void ForgetLinkServerKey() { CryptoWipe(&linkServerKey, sizeof linkServerKey); }
