// The computations of the protected link's handshake, the same at both ends:
// the key from the password, the proofs over the exact bytes exchanged, the
// session keys, and the comparison of MACs. Portable, on the cryptography seam.
//
//   K   = PBKDF2-HMAC-SHA256(password, S, I, 32 bytes)
//   P_c = HMAC-SHA256(K, "velkan 1 client" | OfferRecord | ChallengeRecord | the proof's HelloRecord)
//   P_s = HMAC-SHA256(K, "velkan 1 server" | OfferRecord | ChallengeRecord | ProofRecord
//                        | the 5-byte accepting ReplyRecord)
//   PRK = HKDF-Extract(salt Nc | Ns, K); the datagrams local -> remote are sealed
//   with HKDF-Expand(PRK, "velkan 1 c2s key", 32) and the nonce salt
//   HKDF-Expand(PRK, "velkan 1 c2s iv", 4).
// The labels are their ASCII bytes, without a NUL. Every result is 0 or a
// CRYPTO_ code (crypto_seam.h); on any other than 0 the output holds nothing usable.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "link_records.h"
#include "sealed_datagram.h"

// Slow on purpose (link_records.h: LINK_ITERATIONS): never on the GUI thread.
int DeriveLinkKey(const char* password, size_t passwordLength, const uint8_t salt[LINK_SALT_LEN],
                  uint32_t iterations, uint8_t key[LINK_KEY_LEN]);

int ClientProof(const uint8_t key[LINK_KEY_LEN], const uint8_t offer[OFFER_RECORD_LEN],
                const uint8_t challenge[CHALLENGE_RECORD_LEN], const uint8_t* hello,
                size_t helloLength, uint8_t mac[LINK_MAC_LEN]);

int ServerProof(const uint8_t key[LINK_KEY_LEN], const uint8_t offer[OFFER_RECORD_LEN],
                const uint8_t challenge[CHALLENGE_RECORD_LEN], const uint8_t* proof,
                size_t proofLength, const uint8_t reply[REPLY_RECORD_LEN], uint8_t mac[LINK_MAC_LEN]);

// The keys of the datagrams local -> remote of one session.
int DeriveSessionKeys(const uint8_t key[LINK_KEY_LEN], const uint8_t clientNonce[LINK_NONCE_LEN],
                      const uint8_t serverNonce[LINK_NONCE_LEN], SealedDirection* clientToServer);

// Looks at every byte whatever the first difference, so the time taken tells
// nothing of where a forged MAC went wrong.
bool LinkMacsEqual(const uint8_t* a, const uint8_t* b, size_t length);
