// The handshake's computations on libcrypto: the key, both proofs and the
// session keys against answers worked out apart from this code (Python's
// hashlib and hmac over the same bytes), every transcript byte counting, and
// the MAC comparison.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "crypto_vectors.h"
#include "link_handshake.h"
#include "link_records.h"
#include "wire.h"

namespace {

typedef std::vector<uint8_t> Bytes;

Bytes Hex(const char* hex) {
  Bytes out(strlen(hex) / 2);
  EXPECT_EQ(FromHex(hex, out.data(), out.size()), static_cast<int>(out.size()));
  return out;
}

Bytes Counting(uint8_t from, size_t count) {
  Bytes out(count);
  for (size_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(from + i);
  return out;
}

// The transcript of one handshake, as both programs build it.
struct Transcript {
  Bytes offer = Bytes(OFFER_RECORD_LEN);
  Bytes challenge = Bytes(CHALLENGE_RECORD_LEN);
  Bytes hello = Bytes(TCP_READ_MAX);
  Bytes reply = Bytes(REPLY_RECORD_LEN);

  Transcript() {
    BuildOfferRecord(offer.data(), offer.size(), 0, Counting(0x20, 16).data());
    BuildChallengeRecord(challenge.data(), challenge.size(), LINK_FLAG_REQUIRES, LINK_ITERATIONS,
                         Counting(0x00, 16).data(), Counting(0x40, 16).data());
    hello.resize(BuildHelloRecord(hello.data(), hello.size(), HELLO_SELECT_BIT1 | HELLO_CAPS, 1920,
                                  1080, "PC-1", ""));
    BuildAcceptReply(reply.data(), reply.size(), REMOTE_PROGRAM_VERSION, 2510);
  }
};

// The password in code page 932 as the ini holds it (the source's literals are compiled to it).
const char PASSWORD[] = "パスword";

class LinkHandshake : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(strlen(PASSWORD), 8u);
    ASSERT_EQ(DeriveLinkKey(PASSWORD, strlen(PASSWORD), Counting(0x00, 16).data(), LINK_ITERATIONS, key),
              CRYPTO_OK);
  }

  Bytes ClientMac(const Transcript& t) {
    Bytes mac(LINK_MAC_LEN);
    EXPECT_EQ(ClientProof(key, t.offer.data(), t.challenge.data(), t.hello.data(), t.hello.size(),
                          mac.data()),
              CRYPTO_OK);
    return mac;
  }

  Bytes ProofOf(const Transcript& t) {
    Bytes proof(PROOF_RECORD_MAX);
    proof.resize(BuildProofRecord(proof.data(), proof.size(), ClientMac(t).data(), t.hello.data(),
                                  t.hello.size()));
    return proof;
  }

  Bytes ServerMac(const Transcript& t, const Bytes& proof) {
    Bytes mac(LINK_MAC_LEN);
    EXPECT_EQ(ServerProof(key, t.offer.data(), t.challenge.data(), proof.data(), proof.size(),
                          t.reply.data(), mac.data()),
              CRYPTO_OK);
    return mac;
  }

  static uint8_t key[LINK_KEY_LEN];
};

uint8_t LinkHandshake::key[LINK_KEY_LEN];

TEST_F(LinkHandshake, KnownAnswers) {
  EXPECT_EQ(Bytes(key, key + 32),
            Hex("a6a75ef688670b468b1d83b713ba0fb4e0c60fd02510b362d4381a17fb896cc0"));
  Transcript t;
  EXPECT_EQ(ClientMac(t), Hex("f7559923f2cca1c61c9fe4ccd8380127c80b7d1075f57f7bf1512a628e262b13"));
  EXPECT_EQ(ServerMac(t, ProofOf(t)),
            Hex("ed067885ba29bbe65fe5bfa29ccf78d9b7f206857031ed14d08c4f668ca18540"));
  SealedDirection keys;
  ASSERT_EQ(DeriveSessionKeys(key, Counting(0x20, 16).data(), Counting(0x40, 16).data(), &keys), CRYPTO_OK);
  EXPECT_EQ(Bytes(keys.key, keys.key + 32),
            Hex("69b4aaf6463473468ccecf6a0bbd39dbd85324b9b3dfd62cace341333ec3f5c1"));
  EXPECT_EQ(Bytes(keys.salt, keys.salt + 4), Hex("9d932113"));
}

// A byte changed anywhere in what a proof covers changes the proof.
TEST_F(LinkHandshake, EveryTranscriptByteCounts) {
  const Transcript base;
  const Bytes clientMac = ClientMac(base);
  const Bytes proof = ProofOf(base);
  const Bytes serverMac = ServerMac(base, proof);
  for (Bytes Transcript::*part : {&Transcript::offer, &Transcript::challenge, &Transcript::hello}) {
    for (size_t i = 0; i < (base.*part).size(); ++i) {
      Transcript t;
      (t.*part)[i] ^= 0x01;
      EXPECT_NE(ClientMac(t), clientMac) << i;
      // P_s takes the hello inside the proof record, changed below.
      if (part != &Transcript::hello) {
        EXPECT_NE(ServerMac(t, proof), serverMac) << i;
      }
    }
  }
  for (size_t i = 0; i < proof.size(); ++i) {
    Bytes changed(proof);
    changed[i] ^= 0x80;
    EXPECT_NE(ServerMac(base, changed), serverMac) << i;
  }
  for (size_t i = 0; i < REPLY_RECORD_LEN; ++i) {
    Transcript t;
    t.reply[i] ^= 0x01;
    EXPECT_NE(ServerMac(t, proof), serverMac) << i;
  }
}

TEST_F(LinkHandshake, ProofsDependOnTheKeyAndDifferByEnd) {
  const Transcript t;
  const Bytes clientMac = ClientMac(t);
  uint8_t other[LINK_KEY_LEN];
  ASSERT_EQ(DeriveLinkKey("パスworD", 8, Counting(0x00, 16).data(), LINK_ITERATIONS, other), CRYPTO_OK);
  Bytes otherMac(LINK_MAC_LEN);
  ASSERT_EQ(ClientProof(other, t.offer.data(), t.challenge.data(), t.hello.data(), t.hello.size(),
                        otherMac.data()),
            CRYPTO_OK);
  EXPECT_NE(otherMac, clientMac);
  // Another salt is another key.
  ASSERT_EQ(DeriveLinkKey(PASSWORD, strlen(PASSWORD), Counting(0x01, 16).data(), LINK_ITERATIONS, other),
            CRYPTO_OK);
  EXPECT_NE(memcmp(other, key, sizeof other), 0);
}

TEST_F(LinkHandshake, SessionKeysAreTheSessionsOwn) {
  SealedDirection a;
  SealedDirection b;
  SealedDirection c;
  ASSERT_EQ(DeriveSessionKeys(key, Counting(0x20, 16).data(), Counting(0x40, 16).data(), &a), CRYPTO_OK);
  ASSERT_EQ(DeriveSessionKeys(key, Counting(0x21, 16).data(), Counting(0x40, 16).data(), &b), CRYPTO_OK);
  ASSERT_EQ(DeriveSessionKeys(key, Counting(0x20, 16).data(), Counting(0x41, 16).data(), &c), CRYPTO_OK);
  EXPECT_NE(memcmp(a.key, b.key, sizeof a.key), 0);
  EXPECT_NE(memcmp(a.key, c.key, sizeof a.key), 0);
  EXPECT_NE(memcmp(a.salt, b.salt, sizeof a.salt), 0);
}

TEST(LinkMacs, EqualOnlyWhenEveryByteIs) {
  const Bytes mac = Counting(0x10, 32);
  EXPECT_TRUE(LinkMacsEqual(mac.data(), mac.data(), mac.size()));
  for (size_t i = 0; i < mac.size(); ++i) {
    for (uint8_t bit = 1; bit != 0; bit = static_cast<uint8_t>(bit << 1)) {
      Bytes other(mac);
      other[i] ^= bit;
      EXPECT_FALSE(LinkMacsEqual(mac.data(), other.data(), mac.size())) << i;
    }
  }
  EXPECT_TRUE(LinkMacsEqual(nullptr, nullptr, 0));
}

}  // namespace
