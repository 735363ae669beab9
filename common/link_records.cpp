// The records of the protected link: building and recognising them.
#include "link_records.h"

#include <string.h>

static void PutU32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

static uint32_t GetU32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) |
         (static_cast<uint32_t>(at[2]) << 16) | (static_cast<uint32_t>(at[3]) << 24);
}

static void PutHeader(uint8_t* out, uint8_t mark, uint8_t flags) {
  out[0] = mark;
  out[1] = LINK_VERSION;
  out[2] = flags;
  out[3] = 0;
}

static bool HasHeader(const uint8_t* data, int length, size_t expected, uint8_t mark) {
  return length == static_cast<int>(expected) && data[0] == mark && data[1] == LINK_VERSION;
}

size_t BuildOfferRecord(uint8_t* out, size_t capacity, uint8_t flags,
                        const uint8_t nonce[LINK_NONCE_LEN]) {
  if (capacity < OFFER_RECORD_LEN) return 0;
  PutHeader(out, OFFER_MARK, flags);
  memcpy(out + 4, nonce, LINK_NONCE_LEN);
  return OFFER_RECORD_LEN;
}

size_t BuildChallengeRecord(uint8_t* out, size_t capacity, uint8_t flags, uint32_t iterations,
                            const uint8_t salt[LINK_SALT_LEN], const uint8_t nonce[LINK_NONCE_LEN]) {
  if (capacity < CHALLENGE_RECORD_LEN) return 0;
  PutHeader(out, CHALLENGE_MARK, flags);
  PutU32(out + 4, iterations);
  memcpy(out + 8, salt, LINK_SALT_LEN);
  memcpy(out + 8 + LINK_SALT_LEN, nonce, LINK_NONCE_LEN);
  return CHALLENGE_RECORD_LEN;
}

size_t BuildProofRecord(uint8_t* out, size_t capacity, const uint8_t mac[LINK_MAC_LEN],
                        const uint8_t* hello, size_t helloLength) {
  if (helloLength < PROOF_HELLO_MIN || helloLength > PROOF_HELLO_MAX) return 0;
  size_t length = PROOF_HEADER_LEN + helloLength;
  if (capacity < length) return 0;
  PutHeader(out, PROOF_MARK, 0);
  memcpy(out + 4, mac, LINK_MAC_LEN);
  memcpy(out + PROOF_HEADER_LEN, hello, helloLength);
  return length;
}

size_t BuildProtectedReply(uint8_t* out, size_t capacity, const uint8_t reply[REPLY_RECORD_LEN],
                           const uint8_t mac[LINK_MAC_LEN]) {
  if (capacity < PROTECTED_REPLY_LEN) return 0;
  PutHeader(out, PROTECTED_REPLY_MARK, 0);
  memcpy(out + 4, reply, REPLY_RECORD_LEN);
  memcpy(out + 4 + REPLY_RECORD_LEN, mac, LINK_MAC_LEN);
  return PROTECTED_REPLY_LEN;
}

bool RecogniseOffer(const uint8_t* data, int length, OfferRecord* offer) {
  if (!HasHeader(data, length, OFFER_RECORD_LEN, OFFER_MARK)) return false;
  offer->flags = data[2];
  memcpy(offer->nonce, data + 4, LINK_NONCE_LEN);
  return true;
}

bool RecogniseChallenge(const uint8_t* data, int length, ChallengeRecord* challenge) {
  if (!HasHeader(data, length, CHALLENGE_RECORD_LEN, CHALLENGE_MARK)) return false;
  challenge->flags = data[2];
  challenge->iterations = GetU32(data + 4);
  memcpy(challenge->salt, data + 8, LINK_SALT_LEN);
  memcpy(challenge->nonce, data + 8 + LINK_SALT_LEN, LINK_NONCE_LEN);
  return true;
}

bool RecogniseProof(const uint8_t* data, int length, ProofRecord* proof) {
  if (length < static_cast<int>(PROOF_RECORD_MIN) || length > static_cast<int>(PROOF_RECORD_MAX) ||
      data[0] != PROOF_MARK || data[1] != LINK_VERSION) {
    return false;
  }
  const int helloLength = length - static_cast<int>(PROOF_HEADER_LEN);
  PositionRecord unused;
  if (RecogniseTcpRecord(data + PROOF_HEADER_LEN, helloLength, &proof->hello, &unused) != TCP_HELLO) {
    return false;
  }
  // Nothing after the hello's ETX, and no password: the proof stands in for it.
  if (proof->hello.passwordLength != 0 ||
      static_cast<int>(PROOF_HELLO_MIN) + proof->hello.nameLength != helloLength) {
    return false;
  }
  memcpy(proof->mac, data + 4, LINK_MAC_LEN);
  return true;
}

bool RecogniseProtectedReply(const uint8_t* data, int length, ProtectedReply* reply) {
  if (!HasHeader(data, length, PROTECTED_REPLY_LEN, PROTECTED_REPLY_MARK)) return false;
  if (RecogniseReply(data + 4, REPLY_RECORD_LEN, &reply->reply) != REPLY_ACCEPTED) return false;
  memcpy(reply->mac, data + 4 + REPLY_RECORD_LEN, LINK_MAC_LEN);
  return true;
}

size_t BuildHeldRecord(uint8_t* out, size_t capacity, const HeldSet& held) {
  if (capacity < HELD_RECORD_LEN) return 0;
  out[0] = HELD_RECORD_MARK;
  memcpy(out + 1, held.keys, HELD_KEY_BYTES);
  out[1 + HELD_KEY_BYTES] = static_cast<uint8_t>(held.buttons & HELD_BUTTONS);
  return HELD_RECORD_LEN;
}

bool RecogniseHeldRecord(const uint8_t* data, size_t length, HeldSet* held) {
  if (length != HELD_RECORD_LEN || data[0] != HELD_RECORD_MARK) return false;
  memcpy(held->keys, data + 1, HELD_KEY_BYTES);
  held->buttons = static_cast<uint8_t>(data[1 + HELD_KEY_BYTES] & HELD_BUTTONS);
  return true;
}
