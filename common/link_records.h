// The records of the protected link, shared by Velkan and VelkanR: their
// layouts, building and recognising them. Portable.
//
// TCP, like every record one send each and without a length prefix:
//
// OfferRecord, Velkan -> VelkanR, the first record of a connection, 20 bytes:
//   0  'O' (0x4F)   1  LINK_VERSION   2  flags (LINK_FLAG_REQUIRES: Velkan requires protection)
//   3  0            4  Nc, Velkan's nonce (16 bytes)
//   Bit 7 of byte 0 is clear and it is not 5 bytes long: a VelkanR that knows
//   nothing of it drops it without a word.
// ChallengeRecord, VelkanR -> Velkan, the answer to an offer, 40 bytes:
//   0  'C' (0x43)   1  LINK_VERSION   2  flags (LINK_FLAG_REQUIRES: VelkanR requires protection)
//   3  0            4  I, the iterations, unsigned 32-bit little-endian
//   8  S, VelkanR's salt of this run (16 bytes)    24  Ns, VelkanR's nonce (16 bytes)
// ProofRecord, Velkan -> VelkanR, the answer to a challenge, 36 + h bytes:
//   0  'P' (0x50)   1  LINK_VERSION   2  0   3  0   4  P_c (32 bytes)
//   36 a HelloRecord of h bytes (wire.h) whose password field is empty
// Protected ReplyRecord, VelkanR -> Velkan, the acceptance of a proof, 41 bytes:
//   0  'A' (0x41)   1  LINK_VERSION   2  0   3  0
//   4  the accepting ReplyRecord of wire.h (ACK, version, platform: 5 bytes)   9  P_s (32 bytes)
// A refusal stays the 5-byte NAK of wire.h, with the reasons below added.
//
// The HelloRecord that Velkan sends when it offered and had no challenge in
// time carries HELLO_FALLBACK (wire.h) in byte 0, a bit an older VelkanR does
// not read.
//
// UDP, only inside a sealed datagram (sealed_datagram.h), besides the
// KeyRecord, MouseRecord and ByeRecord: the PositionRecord of wire.h, which a
// protected session carries here in place of its TCP link, and
//
// HeldRecord, Velkan -> VelkanR, 34 bytes:
//   0  HELD_RECORD_MARK (0x02)
//   1  the virtual keys Velkan holds: bit (vk % 8) of byte 1 + vk / 8 (32 bytes)
//   33 the buttons it holds (HELD_BUTTON_*)
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "wire.h"

constexpr uint8_t LINK_VERSION = 0x01;
constexpr uint8_t OFFER_MARK = 'O';
constexpr uint8_t CHALLENGE_MARK = 'C';
constexpr uint8_t PROOF_MARK = 'P';
constexpr uint8_t PROTECTED_REPLY_MARK = 'A';
constexpr uint8_t LINK_FLAG_REQUIRES = 0x01;

constexpr size_t LINK_NONCE_LEN = 16;
constexpr size_t LINK_SALT_LEN = 16;
constexpr size_t LINK_MAC_LEN = 32;
constexpr size_t LINK_KEY_LEN = 32;

constexpr size_t OFFER_RECORD_LEN = 20;
constexpr size_t CHALLENGE_RECORD_LEN = 40;
constexpr size_t PROOF_HEADER_LEN = 36;
constexpr size_t PROOF_HELLO_MIN = 8;  // a HelloRecord with an empty name and no password
constexpr size_t PROOF_HELLO_MAX = 8 + HELLO_FIELD_MAX;
constexpr size_t PROOF_RECORD_MIN = PROOF_HEADER_LEN + PROOF_HELLO_MIN;
constexpr size_t PROOF_RECORD_MAX = PROOF_HEADER_LEN + PROOF_HELLO_MAX;
constexpr size_t PROTECTED_REPLY_LEN = 4 + REPLY_RECORD_LEN + LINK_MAC_LEN;
static_assert(PROOF_RECORD_MAX <= static_cast<size_t>(TCP_READ_MAX), "a proof fits one read");

// VelkanR derives its key with LINK_ITERATIONS; Velkan takes a challenge only
// within the bounds, so a rogue remote PC cannot make it derive for long.
constexpr uint32_t LINK_ITERATIONS = 100000;
constexpr uint32_t LINK_ITERATIONS_MIN = 10000;
constexpr uint32_t LINK_ITERATIONS_MAX = 200000;
static_assert(LINK_ITERATIONS >= LINK_ITERATIONS_MIN && LINK_ITERATIONS <= LINK_ITERATIONS_MAX,
              "Velkan takes VelkanR's iterations");

// The protection a program asks for (the same values in both programs).
enum LinkPolicy : uint8_t {
  LINK_OFF = 0,      // never protected: records as an older peer's
  LINK_OFFERED = 1,  // protected when both ends can, plain otherwise
  LINK_REQUIRED = 2, // protected, or no connection
};

// Reasons of a refusing ReplyRecord added by the protected link, beside wire.h's
// "PW" (password) and "WA" (UDP port).
constexpr char REFUSED_UNPROTECTED[3] = "SR";  // VelkanR requires protection: a plain HelloRecord
constexpr char REFUSED_NO_KEY[3] = "KF";       // VelkanR has no key to check a proof with

struct OfferRecord {
  uint8_t flags;
  uint8_t nonce[LINK_NONCE_LEN];
};

struct ChallengeRecord {
  uint8_t flags;
  uint32_t iterations;
  uint8_t salt[LINK_SALT_LEN];
  uint8_t nonce[LINK_NONCE_LEN];
};

// The proof's HelloRecord is data[PROOF_HEADER_LEN, length) of the read.
struct ProofRecord {
  uint8_t mac[LINK_MAC_LEN];
  HelloRecord hello;
};

struct ProtectedReply {
  ReplyRecord reply;
  uint8_t mac[LINK_MAC_LEN];
};

// Building: the record's length, or 0 when it does not fit in `capacity`.
size_t BuildOfferRecord(uint8_t* out, size_t capacity, uint8_t flags,
                        const uint8_t nonce[LINK_NONCE_LEN]);
size_t BuildChallengeRecord(uint8_t* out, size_t capacity, uint8_t flags, uint32_t iterations,
                            const uint8_t salt[LINK_SALT_LEN], const uint8_t nonce[LINK_NONCE_LEN]);
// The header and P_c in front of a HelloRecord of helloLength bytes (PROOF_HELLO_MIN
// to PROOF_HELLO_MAX); 0 also for a hello out of those bounds.
size_t BuildProofRecord(uint8_t* out, size_t capacity, const uint8_t mac[LINK_MAC_LEN],
                        const uint8_t* hello, size_t helloLength);
// The header, the 5 bytes of an accepting ReplyRecord, and P_s.
size_t BuildProtectedReply(uint8_t* out, size_t capacity, const uint8_t reply[REPLY_RECORD_LEN],
                           const uint8_t mac[LINK_MAC_LEN]);

// Recognising one read of `length` bytes (0 or less for a failed read); no byte
// beyond `length` is read. Each is true and fills its record only for exactly
// its shape, version LINK_VERSION; bytes 2 and 3 are read only as their flags.
bool RecogniseOffer(const uint8_t* data, int length, OfferRecord* offer);
bool RecogniseChallenge(const uint8_t* data, int length, ChallengeRecord* challenge);
// Its HelloRecord must fill the rest of the read exactly and have an empty password.
bool RecogniseProof(const uint8_t* data, int length, ProofRecord* proof);
// Its ReplyRecord must be an accepting one.
bool RecogniseProtectedReply(const uint8_t* data, int length, ProtectedReply* reply);

constexpr uint8_t HELD_RECORD_MARK = 0x02;
constexpr size_t HELD_KEY_BYTES = 32;
constexpr size_t HELD_RECORD_LEN = 1 + HELD_KEY_BYTES + 1;
enum : uint8_t {
  HELD_BUTTON_LEFT = 0x01,
  HELD_BUTTON_RIGHT = 0x02,
  HELD_BUTTON_MIDDLE = 0x04,
  HELD_BUTTON_X = 0x08,
};
constexpr uint8_t HELD_BUTTONS = 0x0F;

// What the local PC holds down: bit (vk % 8) of keys[vk / 8], and HELD_BUTTON_*.
struct HeldSet {
  uint8_t keys[HELD_KEY_BYTES];
  uint8_t buttons;
};

inline bool HeldKey(const HeldSet& held, uint8_t vk) {
  return (held.keys[vk / 8] & (1u << (vk % 8))) != 0;
}

size_t BuildHeldRecord(uint8_t* out, size_t capacity, const HeldSet& held);
// Exactly HELD_RECORD_LEN bytes with the mark; the button bits no button has are dropped.
bool RecogniseHeldRecord(const uint8_t* data, size_t length, HeldSet* held);
