// VelkanR's side of the protected link, against a stand-in Velkan on
// libcrypto: the protected handshake, the policies, wrong proofs and replays,
// a proof that waits for the run's key, plain HelloRecords with and without the
// fallback mark, accepted connections, and split or malformed records.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "crypto_seam.h"
#include "link_key.h"
#include "link_peers.h"
#include "link_server.h"
#include "wire.h"

namespace {

typedef LinkBytes Bytes;

const std::string PASSWORD = "secret";

Bytes Reason(const char* reason) {
  Bytes out(REPLY_RECORD_LEN);
  BuildRefuseReply(out.data(), out.size(), reason[0], reason[1]);
  return out;
}

Bytes PlainAccept() {
  Bytes out(REPLY_RECORD_LEN);
  BuildAcceptReply(out.data(), out.size(), REMOTE_PROGRAM_VERSION, 2510);
  return out;
}

Bytes PlainHello(const std::string& password, uint8_t flags = HELLO_CAPS) {
  Bytes out(TCP_READ_MAX);
  out.resize(BuildHelloRecord(out.data(), out.size(), flags, 1920, 1080, "LOCALPC", password.c_str()));
  return out;
}

Bytes Concat2(const Bytes& a, const Bytes& b) {
  Bytes out(a);
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

Bytes Record(const LinkServerStep& step) { return Bytes(step.record, step.record + step.recordLength); }

class LinkServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(PrepareLinkServerKey(LINK_OFFERED, PASSWORD.size(), true));
    FinishLinkServerKey(DeriveLinkServerKey(PASSWORD.data(), PASSWORD.size()));
    ASSERT_EQ(linkServerKey.state, LINK_KEY_READY);
    ready = linkServerKey;
  }

  void SetUp() override {
    linkServerKey = ready;
    LinkServerBegin(&server);
    settings = {LINK_OFFERED, PASSWORD.data(), PASSWORD.size(), 2510};
    ASSERT_TRUE(local.Derive(PASSWORD, ready.salt, LINK_ITERATIONS));
  }

  LinkServerStep Read(const Bytes& data, bool accepted = false) {
    Bytes copy(data);  // exactly the bytes read: ASan catches a read past them
    LinkServerStep step;
    LinkServerRead(&server, settings, accepted, copy.data(), static_cast<int>(copy.size()), &step);
    return step;
  }

  // Offer and challenge: the challenge as sent.
  Bytes Challenged() {
    const LinkServerStep step = Read(local.Offer());
    EXPECT_EQ(step.action, LINK_SERVER_SEND);
    return Record(step);
  }

  void ExpectIgnored(const LinkServerStep& step) {
    EXPECT_EQ(step.action, LINK_SERVER_IGNORE);
    EXPECT_EQ(step.recordLength, 0u);
  }

  void ExpectRefused(const LinkServerStep& step, uint8_t refusal, const char* reason) {
    EXPECT_EQ(step.action, LINK_SERVER_REFUSE);
    EXPECT_EQ(step.refusal, refusal);
    EXPECT_EQ(Record(step), Reason(reason));
    EXPECT_STREQ(step.hello.name, "LOCALPC");  // for the box
    EXPECT_FALSE(step.protectedSession);
  }

  static LinkServerKey ready;
  LinkServer server;
  LinkServerSettings settings;
  LocalStandIn local;
};

LinkServerKey LinkServerTest::ready;

TEST_F(LinkServerTest, NewLocalGetsAProtectedSession) {
  const Bytes challenge = Challenged();
  ChallengeRecord parsed;
  ASSERT_TRUE(RecogniseChallenge(challenge.data(), static_cast<int>(challenge.size()), &parsed));
  EXPECT_EQ(parsed.flags, 0);
  EXPECT_EQ(parsed.iterations, LINK_ITERATIONS);
  EXPECT_EQ(memcmp(parsed.salt, ready.salt, LINK_SALT_LEN), 0);

  const LinkServerStep step = Read(local.Proof(challenge, "LOCALPC", HELLO_SCROLL | HELLO_SELECT_BIT1));
  ASSERT_EQ(step.action, LINK_SERVER_ACCEPT);
  EXPECT_TRUE(step.protectedSession);
  EXPECT_FALSE(step.downgraded);
  EXPECT_STREQ(step.hello.name, "LOCALPC");
  EXPECT_EQ(step.hello.flags, HELLO_MARK | HELLO_SCROLL | HELLO_SELECT_BIT1);
  EXPECT_EQ(step.hello.width, 1920);
  EXPECT_EQ(step.hello.height, 1080);
  const Bytes reply = Record(step);
  ASSERT_EQ(reply.size(), PROTECTED_REPLY_LEN);
  EXPECT_EQ(Bytes(reply.begin() + 4, reply.begin() + 9), PlainAccept());
  EXPECT_TRUE(local.Verifies(reply));
  SealedDirection keys;
  ASSERT_EQ(DeriveSessionKeys(local.key, local.nonce.data(), parsed.nonce, &keys), CRYPTO_OK);
  EXPECT_EQ(memcmp(&keys, &step.keys, sizeof keys), 0);
}

TEST_F(LinkServerTest, EveryOfferHasItsOwnNonceAndOneProof) {
  const Bytes first = Challenged();
  const Bytes second = Challenged();
  EXPECT_NE(Bytes(first.begin() + 24, first.end()), Bytes(second.begin() + 24, second.end()));
  // A proof for the challenge before: P_c is over another nonce.
  ExpectRefused(Read(local.Proof(first, "LOCALPC")), LINK_SERVER_REFUSED_PASSWORD, "PW");
  // The refusal used the challenge up; its right proof is dropped now, and so is a replay.
  ExpectIgnored(Read(local.Proof(second, "LOCALPC")));
  const Bytes proof = local.Proof(Challenged(), "LOCALPC");
  EXPECT_EQ(Read(proof).action, LINK_SERVER_ACCEPT);
  ExpectIgnored(Read(proof));
}

TEST_F(LinkServerTest, WrongPasswordIsNakPwAndTheLocalMayTryAgain) {
  LocalStandIn wrong;
  ASSERT_TRUE(wrong.Derive("Secret", ready.salt, LINK_ITERATIONS));
  const Bytes challenge = Record(Read(wrong.Offer()));
  ExpectRefused(Read(wrong.Proof(challenge, "LOCALPC")), LINK_SERVER_REFUSED_PASSWORD, "PW");
  EXPECT_EQ(Read(local.Proof(Challenged(), "LOCALPC")).action, LINK_SERVER_ACCEPT);
}

TEST_F(LinkServerTest, RequiredRefusesEveryPlainHello) {
  settings.policy = LINK_REQUIRED;
  const Bytes challenge = Challenged();
  EXPECT_EQ(challenge[2], LINK_FLAG_REQUIRES);
  for (const Bytes& hello : {PlainHello(PASSWORD), PlainHello(PASSWORD, HELLO_FALLBACK),
                             PlainHello("wrong")}) {
    ExpectRefused(Read(hello), LINK_SERVER_REFUSED_UNPROTECTED, REFUSED_UNPROTECTED);
  }
  // The hello ended what the challenge was out for; protected it still goes.
  ExpectIgnored(Read(local.Proof(challenge, "LOCALPC")));
  EXPECT_EQ(Read(local.Proof(Challenged(), "LOCALPC")).action, LINK_SERVER_ACCEPT);
}

// Where this run protects nothing, an offer is dropped as an older VelkanR drops it.
TEST_F(LinkServerTest, OffersGoUnansweredWithoutProtection) {
  const struct {
    const char* what;
    uint8_t policy;
    size_t passwordLength;
    uint8_t keyState;
    bool accepted;
  } cases[] = {
      {"off", LINK_OFF, PASSWORD.size(), LINK_KEY_READY, false},
      {"no password", LINK_OFFERED, 0, LINK_KEY_READY, false},
      {"no key", LINK_OFFERED, PASSWORD.size(), LINK_KEY_NONE, false},
      {"key failed", LINK_REQUIRED, PASSWORD.size(), LINK_KEY_FAILED, false},
      {"accepted", LINK_OFFERED, PASSWORD.size(), LINK_KEY_READY, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    settings.policy = c.policy;
    settings.passwordLength = c.passwordLength;
    linkServerKey.state = c.keyState;
    ExpectIgnored(Read(local.Offer(), c.accepted));
    EXPECT_EQ(server.state, LINK_SERVER_FRESH);
  }
  EXPECT_FALSE(PrepareLinkServerKey(LINK_OFF, PASSWORD.size(), true));
  EXPECT_FALSE(PrepareLinkServerKey(LINK_OFFERED, 0, true));
  EXPECT_FALSE(PrepareLinkServerKey(LINK_REQUIRED, PASSWORD.size(), false));
  EXPECT_EQ(linkServerKey.state, LINK_KEY_NONE);
}

TEST_F(LinkServerTest, PlainHellosAsEverAndTheDowngradeNoted) {
  const struct {
    const char* what;
    uint8_t policy;
    Bytes hello;
    bool downgraded;
  } cases[] = {
      {"older Velkan", LINK_OFFERED, PlainHello(PASSWORD), false},
      {"fallback", LINK_OFFERED, PlainHello(PASSWORD, HELLO_FALLBACK), true},
      {"fallback, off here", LINK_OFF, PlainHello(PASSWORD, HELLO_FALLBACK), false},
      {"plain, off here", LINK_OFF, PlainHello(PASSWORD), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    settings.policy = c.policy;
    const LinkServerStep step = Read(c.hello);
    ASSERT_EQ(step.action, LINK_SERVER_ACCEPT);
    EXPECT_FALSE(step.protectedSession);
    EXPECT_EQ(step.downgraded, c.downgraded);
    EXPECT_EQ(Record(step), PlainAccept());
    EXPECT_STREQ(step.hello.password, PASSWORD.c_str());
  }
  ExpectRefused(Read(PlainHello("Secret", HELLO_FALLBACK)), LINK_SERVER_REFUSED_PASSWORD, "PW");
  // Where no offer would have been answered, a fallback is no downgrade.
  settings.policy = LINK_OFFERED;
  linkServerKey.state = LINK_KEY_FAILED;
  EXPECT_FALSE(Read(PlainHello(PASSWORD, HELLO_FALLBACK)).downgraded);
  settings.password = "";
  settings.passwordLength = 0;
  linkServerKey.state = LINK_KEY_READY;
  const LinkServerStep empty = Read(PlainHello("", HELLO_FALLBACK));
  EXPECT_EQ(empty.action, LINK_SERVER_ACCEPT);
  EXPECT_FALSE(empty.downgraded);
}

// A proof that comes while the run's key is still being derived is answered once it is there.
TEST_F(LinkServerTest, ProofWaitsForTheRunsKey) {
  linkServerKey.state = LINK_KEY_DERIVING;
  const Bytes proof = local.Proof(Challenged(), "LOCALPC");
  ExpectIgnored(Read(proof));
  EXPECT_EQ(server.state, LINK_SERVER_PROOF_HELD);
  ExpectIgnored(Read(proof));  // no second proof for one challenge

  linkServerKey = ready;
  LinkServerStep step;
  LinkServerKeyReady(&server, settings, false, &step);
  ASSERT_EQ(step.action, LINK_SERVER_ACCEPT);
  EXPECT_TRUE(local.Verifies(Record(step)));
  LinkServerKeyReady(&server, settings, false, &step);
  ExpectIgnored(step);

  // The derivation failed: VelkanR cannot check the proof and says so.
  linkServerKey.state = LINK_KEY_DERIVING;
  Read(local.Proof(Challenged(), "LOCALPC"));
  FinishLinkServerKey(CRYPTO_FAILED);
  EXPECT_EQ(linkServerKey.state, LINK_KEY_FAILED);
  LinkServerKeyReady(&server, settings, false, &step);
  ExpectRefused(step, LINK_SERVER_REFUSED_NO_KEY, REFUSED_NO_KEY);

  // Accepted plain meanwhile: the held proof is dropped.
  linkServerKey.state = LINK_KEY_DERIVING;
  Read(local.Proof(Challenged(), "LOCALPC"));
  linkServerKey = ready;
  LinkServerKeyReady(&server, settings, true, &step);
  ExpectIgnored(step);
  EXPECT_EQ(server.state, LINK_SERVER_FRESH);
}

TEST_F(LinkServerTest, AcceptedConnectionTakesOnlyPositions) {
  const Bytes challenge = Challenged();
  for (const Bytes& record : {local.Offer(), local.Proof(challenge, "LOCALPC"), PlainHello(PASSWORD)}) {
    ExpectIgnored(Read(record, true));
  }
  Bytes position(POSITION_RECORD_LEN);
  BuildPositionRecord(position.data(), position.size(), 1919, -1);
  const LinkServerStep placed = Read(position, true);
  EXPECT_EQ(placed.action, LINK_SERVER_PLACE);
  EXPECT_EQ(placed.position.x, 1919);
  EXPECT_EQ(placed.position.y, -1);
  ExpectIgnored(Read(position, false));

  // A protected session takes its PositionRecord only sealed: nobody else can
  // move the pointer through a TCP segment.
  LinkServerBegin(&server);
  ASSERT_EQ(Read(local.Proof(Challenged(), "LOCALPC")).action, LINK_SERVER_ACCEPT);
  ExpectIgnored(Read(position, true));
}

TEST_F(LinkServerTest, SplitAndMalformedRecordsAreDropped) {
  const Bytes offer = local.Offer();
  Bytes version(offer);
  version[1] = 0x02;
  for (const Bytes& read : {Bytes(offer.begin(), offer.end() - 1), Bytes(offer.begin() + 1, offer.end()),
                            Concat2(offer, PlainHello(PASSWORD)), version, Bytes()}) {
    ExpectIgnored(Read(read));
    EXPECT_EQ(server.state, LINK_SERVER_FRESH);
  }
  const Bytes proof = local.Proof(Challenged(), "LOCALPC");
  // Cut inside the hello's screen size: the tail starts with 0x07 (of 1920 = 0x0780).
  const long cut = static_cast<long>(PROOF_HEADER_LEN) + 3;
  ASSERT_EQ(proof[PROOF_HEADER_LEN + 3], 0x07);
  for (const Bytes& read : {Bytes(proof.begin(), proof.begin() + cut), Bytes(proof.begin() + cut, proof.end()),
                            Bytes(proof.begin(), proof.end() - 1), Concat2(proof, proof)}) {
    ExpectIgnored(Read(read));
    EXPECT_EQ(server.state, LINK_SERVER_CHALLENGED);
  }
  LinkServerStep failed;
  LinkServerRead(&server, settings, false, nullptr, -1, &failed);
  ExpectIgnored(failed);
  // The whole proof still finds its challenge.
  EXPECT_EQ(Read(proof).action, LINK_SERVER_ACCEPT);

  // Cut right after its header, a proof's tail is a plain HelloRecord without
  // a password, and is taken as one (as any read of that shape is): refused,
  // as a VelkanR that challenges has a password.
  const Bytes again = local.Proof(Challenged(), "LOCALPC");
  ExpectIgnored(Read(Bytes(again.begin(), again.begin() + PROOF_HEADER_LEN)));
  ExpectRefused(Read(Bytes(again.begin() + PROOF_HEADER_LEN, again.end())),
                LINK_SERVER_REFUSED_PASSWORD, "PW");
  EXPECT_EQ(server.state, LINK_SERVER_FRESH);
}

TEST_F(LinkServerTest, EndForgetsTheChallenge) {
  const Bytes proof = local.Proof(Challenged(), "LOCALPC");
  LinkServerEnd(&server);
  ExpectIgnored(Read(proof));
  linkServerKey.state = LINK_KEY_DERIVING;
  Read(local.Proof(Challenged(), "LOCALPC"));
  LinkServerEnd(&server);
  for (uint8_t b : server.proof) EXPECT_EQ(b, 0);
  linkServerKey = ready;
  LinkServerStep step;
  LinkServerKeyReady(&server, settings, false, &step);
  ExpectIgnored(step);
}

TEST(LinkServerKeyTest, EachRunHasItsOwnSalt) {
  ASSERT_TRUE(PrepareLinkServerKey(LINK_OFFERED, 6, true));
  EXPECT_EQ(linkServerKey.state, LINK_KEY_DERIVING);
  uint8_t first[LINK_SALT_LEN];
  memcpy(first, linkServerKey.salt, sizeof first);
  ASSERT_TRUE(PrepareLinkServerKey(LINK_REQUIRED, 6, true));
  EXPECT_NE(memcmp(first, linkServerKey.salt, sizeof first), 0);
  FinishLinkServerKey(DeriveLinkServerKey("secret", 6));
  EXPECT_EQ(linkServerKey.state, LINK_KEY_READY);
  uint8_t key[LINK_KEY_LEN];
  ASSERT_EQ(DeriveLinkKey("secret", 6, linkServerKey.salt, LINK_ITERATIONS, key), CRYPTO_OK);
  EXPECT_EQ(memcmp(key, linkServerKey.key, sizeof key), 0);
  ForgetLinkServerKey();
  EXPECT_EQ(linkServerKey.state, LINK_KEY_NONE);
  for (uint8_t b : linkServerKey.key) EXPECT_EQ(b, 0);
}

}  // namespace
