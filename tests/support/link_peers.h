// Stand-ins for the other end of the protected link, written apart from the
// state machines on the records and computations of common/: a VelkanR that
// answers an offer and checks a proof, and a Velkan that offers and proves,
// for the tests and fuzz targets of each side.
#pragma once
#include <string.h>

#include <string>
#include <vector>

#include "link_handshake.h"
#include "link_records.h"
#include "wire.h"

typedef std::vector<uint8_t> LinkBytes;

inline LinkBytes CountingBytes(uint8_t from, size_t count) {
  LinkBytes out(count);
  for (size_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(from + i);
  return out;
}

// A VelkanR: its salt, iterations and nonce, and the key of its password.
struct RemoteStandIn {
  LinkBytes salt = CountingBytes(0x00, LINK_SALT_LEN);
  uint32_t iterations = LINK_ITERATIONS_MIN;
  LinkBytes nonce = CountingBytes(0x40, LINK_NONCE_LEN);
  uint8_t flags = 0;
  uint16_t platform = 2510;
  uint8_t key[LINK_KEY_LEN] = {};
  LinkBytes offer;
  LinkBytes challenge;

  // The key of `password` for the salt and iterations as they stand.
  bool Derive(const std::string& password) {
    return DeriveLinkKey(password.data(), password.size(), salt.data(), iterations, key) == CRYPTO_OK;
  }

  LinkBytes Challenge(const LinkBytes& offerRecord) {
    offer = offerRecord;
    challenge.assign(CHALLENGE_RECORD_LEN, 0);
    BuildChallengeRecord(challenge.data(), challenge.size(), flags, iterations, salt.data(),
                         nonce.data());
    return challenge;
  }

  // The protected reply to a proof whose P_c checks (unless `check` is false:
  // a rogue that answers anyway); empty when it does not.
  LinkBytes Answer(const LinkBytes& proof, SealedDirection* keys = nullptr, bool check = true) {
    if (proof.size() < PROOF_RECORD_MIN || offer.size() != OFFER_RECORD_LEN) return LinkBytes();
    uint8_t expected[LINK_MAC_LEN];
    ClientProof(key, offer.data(), challenge.data(), proof.data() + PROOF_HEADER_LEN,
                proof.size() - PROOF_HEADER_LEN, expected);
    if (check && memcmp(expected, proof.data() + 4, LINK_MAC_LEN) != 0) return LinkBytes();
    uint8_t reply[REPLY_RECORD_LEN];
    BuildAcceptReply(reply, sizeof reply, REMOTE_PROGRAM_VERSION, platform);
    uint8_t mac[LINK_MAC_LEN];
    ServerProof(key, offer.data(), challenge.data(), proof.data(), proof.size(), reply, mac);
    LinkBytes out(PROTECTED_REPLY_LEN);
    BuildProtectedReply(out.data(), out.size(), reply, mac);
    if (keys != nullptr) DeriveSessionKeys(key, offer.data() + 4, challenge.data() + 24, keys);
    return out;
  }
};

// A Velkan: its nonce, the HelloRecord its proof carries, and the key it proves with.
struct LocalStandIn {
  LinkBytes nonce = CountingBytes(0x20, LINK_NONCE_LEN);
  uint8_t flags = 0;
  uint8_t key[LINK_KEY_LEN] = {};
  LinkBytes offer;
  LinkBytes challenge;
  LinkBytes proof;

  bool Derive(const std::string& password, const uint8_t* salt, uint32_t iterations) {
    return DeriveLinkKey(password.data(), password.size(), salt, iterations, key) == CRYPTO_OK;
  }

  LinkBytes Offer() {
    offer.assign(OFFER_RECORD_LEN, 0);
    BuildOfferRecord(offer.data(), offer.size(), flags, nonce.data());
    return offer;
  }

  LinkBytes Proof(const LinkBytes& challengeRecord, const std::string& name,
                  uint8_t helloFlags = HELLO_CAPS) {
    challenge = challengeRecord;
    uint8_t hello[PROOF_HELLO_MAX];
    size_t helloLength = BuildHelloRecord(hello, sizeof hello, helloFlags, 1920, 1080, name.c_str(), "");
    uint8_t mac[LINK_MAC_LEN];
    ClientProof(key, offer.data(), challenge.data(), hello, helloLength, mac);
    proof.assign(PROOF_RECORD_MAX, 0);
    proof.resize(BuildProofRecord(proof.data(), proof.size(), mac, hello, helloLength));
    return proof;
  }

  // Whether a protected reply carries the P_s of this handshake.
  bool Verifies(const LinkBytes& reply) {
    if (reply.size() != PROTECTED_REPLY_LEN) return false;
    uint8_t mac[LINK_MAC_LEN];
    ServerProof(key, offer.data(), challenge.data(), proof.data(), proof.size(), reply.data() + 4, mac);
    return memcmp(mac, reply.data() + 4 + REPLY_RECORD_LEN, LINK_MAC_LEN) == 0;
  }
};
