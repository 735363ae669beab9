// Velkan's side of the protected link, against a stand-in VelkanR on
// libcrypto: the protected handshake and its reuse of the run's keys, the
// fallback to an older VelkanR with its one resend, the policies, wrong
// passwords, a rogue remote PC, late and malformed records, stale events, and
// what is left of the password afterwards.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "crypto_seam.h"
#include "link_client.h"
#include "link_memory.h"
#include "link_peers.h"
#include "wire.h"

namespace {

typedef LinkBytes Bytes;

const char PASSWORD[] = "secret";
const LinkClientSettings OFFERING = {LINK_OFFERED, true};
const LinkClientSettings REQUIRING = {LINK_REQUIRED, true};
const LinkClientSettings PLAIN = {LINK_OFF, true};

Bytes Sent(const LinkClientStep& step) { return Bytes(step.send, step.send + step.sendLength); }

Bytes Plain(uint8_t first, char a, char b) {
  Bytes out(REPLY_RECORD_LEN);
  if (first == ACK) BuildAcceptReply(out.data(), out.size(), REMOTE_PROGRAM_VERSION, 2510);
  else BuildRefuseReply(out.data(), out.size(), a, b);
  return out;
}
const Bytes ACCEPT = Plain(ACK, 0, 0);
const Bytes REFUSE_PW = Plain(NAK, 'P', 'W');
const Bytes REFUSE_SR = Plain(NAK, 'S', 'R');
const Bytes REFUSE_WA = Plain(NAK, 'W', 'A');

// The HelloRecord Velkan would send plain, with `flags` added.
Bytes PlainHello(const char* password, uint8_t flags = 0) {
  Bytes out(TCP_READ_MAX);
  out.resize(BuildHelloRecord(out.data(), out.size(), HELLO_CAPS | HELLO_SELECT_BIT1 | flags, 1280,
                              1024, "LOCALPC", password));
  return out;
}

class LinkClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ForgetLinkMemory();
    ASSERT_TRUE(remote.Derive(PASSWORD));
  }

  LinkClientStep Connect(const LinkClientSettings& settings = OFFERING,
                         const char* password = PASSWORD, const char* name = "PC-1") {
    const LinkHelloFields fields = {HELLO_MARK | HELLO_CAPS | HELLO_SELECT_BIT1, 1280, 1024,
                                    "LOCALPC", password};
    LinkClientStep step;
    LinkClientConnected(&client, settings, name, fields, &step);
    return step;
  }

  // Exactly the bytes given: ASan catches a read past them.
  LinkClientStep Read(const Bytes& data) {
    Bytes copy(data);
    LinkClientStep step;
    LinkClientRead(&client, copy.data(), static_cast<int>(copy.size()), &step);
    return step;
  }

  LinkClientStep Fire(uint8_t timer) {
    LinkClientStep step;
    LinkClientTimerFired(&client, timer, &step);
    return step;
  }

  // The worker of a step that asked for a derivation, with the password of this PC.
  LinkClientStep Derived(const LinkClientStep& asked, const char* password = PASSWORD) {
    EXPECT_TRUE(asked.derive);
    uint8_t key[LINK_KEY_LEN];
    int result = DeriveLinkKey(password, strlen(password), asked.salt, asked.iterations, key);
    LinkClientStep step;
    LinkClientKeyReady(&client, asked.salt, asked.iterations, result, key, &step);
    return step;
  }

  // Connect, offer, challenge and derivation: the proof as sent.
  Bytes ProofSent(const LinkClientSettings& settings = OFFERING, const char* name = "PC-1") {
    const LinkClientStep offered = Connect(settings, PASSWORD, name);
    const LinkClientStep challenged = Read(remote.Challenge(Sent(offered)));
    const LinkClientStep proved = challenged.derive ? Derived(challenged) : challenged;
    EXPECT_EQ(client.state, LINK_CLIENT_PROVED);
    return Sent(proved);
  }

  void ExpectRefused(const LinkClientStep& step, uint8_t refusal, bool closeLink = false) {
    EXPECT_EQ(step.outcome, LINK_CLIENT_REFUSED);
    EXPECT_EQ(step.refusal, refusal);
    EXPECT_EQ(step.closeLink, closeLink);
    EXPECT_EQ(step.sendLength, 0u);
    EXPECT_EQ(client.state, LINK_CLIENT_DONE);
  }

  LinkClient client;
  RemoteStandIn remote;
};

TEST_F(LinkClientTest, NewRemoteGivesAProtectedSession) {
  const LinkClientStep offered = Connect();
  const Bytes offer = Sent(offered);
  ASSERT_EQ(offer.size(), OFFER_RECORD_LEN);
  EXPECT_EQ(offer[0], OFFER_MARK);
  EXPECT_EQ(offer[2], 0);  // not required here
  EXPECT_EQ(offered.startTimer, LINK_TIMER_OFFER);
  EXPECT_EQ(offered.timerMs, 500u);
  EXPECT_FALSE(offered.derive);

  const LinkClientStep challenged = Read(remote.Challenge(offer));
  EXPECT_EQ(challenged.stopTimer, LINK_TIMER_OFFER);
  EXPECT_EQ(challenged.sendLength, 0u);
  ASSERT_TRUE(challenged.derive);
  EXPECT_EQ(Bytes(challenged.salt, challenged.salt + LINK_SALT_LEN), remote.salt);
  EXPECT_EQ(challenged.iterations, remote.iterations);

  const LinkClientStep proved = Derived(challenged);
  const Bytes proof = Sent(proved);
  // The proof's HelloRecord is this PC's, without the password.
  EXPECT_EQ(Bytes(proof.begin() + PROOF_HEADER_LEN, proof.end()), PlainHello(""));
  SealedDirection remoteKeys;
  const Bytes reply = remote.Answer(proof, &remoteKeys);
  ASSERT_FALSE(reply.empty()) << "P_c does not check at the remote PC";

  const LinkClientStep accepted = Read(reply);
  EXPECT_EQ(accepted.outcome, LINK_CLIENT_ACCEPTED);
  EXPECT_TRUE(accepted.protectedSession);
  EXPECT_EQ(accepted.reply.version, REMOTE_PROGRAM_VERSION);
  EXPECT_EQ(accepted.reply.platform, 2510);
  EXPECT_EQ(memcmp(&accepted.keys, &remoteKeys, sizeof remoteKeys), 0);
  EXPECT_EQ(accepted.sendLength, 0u);
  EXPECT_EQ(accepted.stopTimer, LINK_TIMER_NONE);
  EXPECT_TRUE(linkMemory[client.memory].seenProtected);
}

TEST_F(LinkClientTest, EachConnectionOffersItsOwnNonce) {
  const Bytes first = Sent(Connect());
  const LinkClientStep again = Connect();
  const Bytes second = Sent(again);
  EXPECT_NE(Bytes(first.begin() + 4, first.end()), Bytes(second.begin() + 4, second.end()));
  // The first link's timer is not left running into the second's.
  EXPECT_EQ(again.stopTimer, LINK_TIMER_OFFER);
  EXPECT_EQ(again.startTimer, LINK_TIMER_OFFER);
}

TEST_F(LinkClientTest, ReconnectReusesTheKeyOfTheSameSaltAndIterations) {
  ASSERT_EQ(Read(remote.Answer(ProofSent())).outcome, LINK_CLIENT_ACCEPTED);
  // The same remote PC again: the proof goes out at once.
  const LinkClientStep again = Read(remote.Challenge(Sent(Connect())));
  EXPECT_FALSE(again.derive);
  ASSERT_EQ(Sent(again).size(), PROOF_HEADER_LEN + PlainHello("").size());
  EXPECT_EQ(Read(remote.Answer(Sent(again))).outcome, LINK_CLIENT_ACCEPTED);

  // Restarted with a new salt, or asking for other iterations: derived anew.
  remote.salt = CountingBytes(0x70, LINK_SALT_LEN);
  ASSERT_TRUE(remote.Derive(PASSWORD));
  EXPECT_TRUE(Read(remote.Challenge(Sent(Connect()))).derive);
  remote.iterations = LINK_ITERATIONS_MIN + 1;
  EXPECT_TRUE(Read(remote.Challenge(Sent(Connect()))).derive);
  // Another PC with the same salt has its own memory.
  EXPECT_TRUE(Read(remote.Challenge(Sent(Connect(OFFERING, PASSWORD, "PC-2")))).derive);
}

TEST_F(LinkClientTest, OlderRemoteGetsTheMarkedHelloAndOneResend) {
  Connect();
  const LinkClientStep fell = Fire(LINK_TIMER_OFFER);
  EXPECT_EQ(fell.stopTimer, LINK_TIMER_OFFER);
  EXPECT_EQ(Sent(fell), PlainHello(PASSWORD, HELLO_FALLBACK));
  EXPECT_EQ(fell.startTimer, LINK_TIMER_RESEND);
  EXPECT_EQ(fell.timerMs, 1000u);

  const LinkClientStep resent = Fire(LINK_TIMER_RESEND);
  EXPECT_EQ(Sent(resent), PlainHello(PASSWORD, HELLO_FALLBACK));
  EXPECT_EQ(resent.stopTimer, LINK_TIMER_RESEND);
  EXPECT_EQ(resent.startTimer, LINK_TIMER_NONE);
  EXPECT_EQ(Fire(LINK_TIMER_RESEND).sendLength, 0u);  // once only

  const LinkClientStep accepted = Read(ACCEPT);
  EXPECT_EQ(accepted.outcome, LINK_CLIENT_ACCEPTED);
  EXPECT_FALSE(accepted.protectedSession);
  EXPECT_EQ(accepted.reply.platform, 2510);
}

TEST_F(LinkClientTest, AnAnswerBeforeTheResendStopsIt) {
  Connect();
  Fire(LINK_TIMER_OFFER);
  const LinkClientStep accepted = Read(ACCEPT);
  EXPECT_EQ(accepted.outcome, LINK_CLIENT_ACCEPTED);
  EXPECT_EQ(accepted.stopTimer, LINK_TIMER_RESEND);
  EXPECT_EQ(Fire(LINK_TIMER_RESEND).sendLength, 0u);
}

// No offer where nothing can be protected: the plain HelloRecord, unmarked, as from an older Velkan.
TEST_F(LinkClientTest, NoOfferWithoutPasswordProtectionOrCryptography) {
  const struct {
    const char* what;
    LinkClientSettings settings;
    const char* password;
  } cases[] = {
      {"empty password", OFFERING, ""},
      {"protection off", PLAIN, PASSWORD},
      {"no cryptography", {LINK_OFFERED, false}, PASSWORD},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const LinkClientStep step = Connect(c.settings, c.password);
    EXPECT_EQ(Sent(step), PlainHello(c.password));
    EXPECT_EQ(step.startTimer, LINK_TIMER_NONE);
    EXPECT_EQ(client.state, LINK_CLIENT_PLAIN);
    EXPECT_EQ(Read(remote.Challenge(CountingBytes(0, OFFER_RECORD_LEN))).sendLength, 0u);
    EXPECT_EQ(client.state, LINK_CLIENT_PLAIN);
    Connect(c.settings, c.password);
    EXPECT_EQ(Read(ACCEPT).outcome, LINK_CLIENT_ACCEPTED);
  }
}

TEST_F(LinkClientTest, RequiredHereRefusesWhatIsNotProtected) {
  const LinkClientStep offered = Connect(REQUIRING);
  EXPECT_EQ(Sent(offered)[2], LINK_FLAG_REQUIRES);
  ExpectRefused(Fire(LINK_TIMER_OFFER), LINK_REFUSAL_UNPROTECTED);
  // Nothing to protect with here: said as this PC's own lack, not the remote's.
  ExpectRefused(Connect(REQUIRING, ""), LINK_REFUSAL_NO_PASSWORD);
  ExpectRefused(Connect({LINK_REQUIRED, false}), LINK_REFUSAL_CRYPTO);
  // And protected it goes through.
  EXPECT_EQ(Read(remote.Answer(ProofSent(REQUIRING))).outcome, LINK_CLIENT_ACCEPTED);
}

TEST_F(LinkClientTest, RefusalsByTheRemote) {
  const struct {
    const char* what;
    const LinkClientSettings* settings;
    bool fallBack;
    Bytes reply;
    uint8_t refusal;
  } cases[] = {
      {"fallback, requires", &OFFERING, true, REFUSE_SR, LINK_REFUSAL_REMOTE_REQUIRES},
      {"plain, requires", &PLAIN, false, REFUSE_SR, LINK_REFUSAL_REMOTE_REQUIRES},
      {"fallback, password", &OFFERING, true, REFUSE_PW, LINK_REFUSAL_PASSWORD},
      {"plain, port", &PLAIN, false, REFUSE_WA, LINK_REFUSAL_BY_REMOTE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ForgetLinkMemory();
    Connect(*c.settings);
    if (c.fallBack) Fire(LINK_TIMER_OFFER);
    const LinkClientStep step = Read(c.reply);
    ExpectRefused(step, c.refusal);
    EXPECT_EQ(step.stopTimer, c.fallBack ? LINK_TIMER_RESEND : LINK_TIMER_NONE);
  }
}

// The remote PC's password differs: it cannot check P_c and refuses; the
// derivation and the proof happened, nothing was opened.
TEST_F(LinkClientTest, WrongPasswordIsRefusedByTheProofsCheck) {
  ASSERT_TRUE(remote.Derive("other"));
  const Bytes proof = ProofSent();
  EXPECT_TRUE(remote.Answer(proof).empty());
  ExpectRefused(Read(REFUSE_PW), LINK_REFUSAL_PASSWORD);
  // NAKs other than PW after a proof are refusals by the remote PC.
  ProofSent();
  Bytes noKey(REPLY_RECORD_LEN);
  BuildRefuseReply(noKey.data(), noKey.size(), REFUSED_NO_KEY[0], REFUSED_NO_KEY[1]);
  ExpectRefused(Read(noKey), LINK_REFUSAL_BY_REMOTE);
}

// A remote PC that does not know the password (or someone in between) cannot
// make a P_s that checks; nothing opens and the link is closed.
TEST_F(LinkClientTest, RogueRemoteIsAFailedHandshake) {
  {
    SCOPED_TRACE("a MAC changed");
    Bytes reply = remote.Answer(ProofSent());
    reply[PROTECTED_REPLY_LEN - 1] ^= 0x01;
    ExpectRefused(Read(reply), LINK_REFUSAL_HANDSHAKE, true);
  }
  {
    SCOPED_TRACE("the reply inside changed");
    Bytes reply = remote.Answer(ProofSent());
    reply[4 + 3] ^= 0x01;  // the platform version
    ExpectRefused(Read(reply), LINK_REFUSAL_HANDSHAKE, true);
  }
  {
    SCOPED_TRACE("a plain acceptance of the proof");
    ProofSent();
    ExpectRefused(Read(ACCEPT), LINK_REFUSAL_HANDSHAKE, true);
  }
  {
    SCOPED_TRACE("the key of another password");
    const Bytes proof = ProofSent();
    RemoteStandIn rogue = remote;
    ASSERT_TRUE(rogue.Derive("guess"));
    ExpectRefused(Read(rogue.Answer(proof, nullptr, false)), LINK_REFUSAL_HANDSHAKE, true);
  }
}

TEST_F(LinkClientTest, IterationsOutsideTheBoundsAreRefused) {
  const struct {
    uint32_t iterations;
    bool taken;
  } cases[] = {
      {0, false}, {LINK_ITERATIONS_MIN - 1, false}, {LINK_ITERATIONS_MIN, true},
      {LINK_ITERATIONS_MAX, true}, {LINK_ITERATIONS_MAX + 1, false}, {0xFFFFFFFF, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.iterations);
    remote.iterations = c.iterations;
    const LinkClientStep step = Read(remote.Challenge(Sent(Connect())));
    EXPECT_EQ(step.derive, c.taken);
    EXPECT_EQ(step.stopTimer, LINK_TIMER_OFFER);
    if (c.taken) {
      EXPECT_EQ(step.outcome, LINK_GOING_ON);
    } else {
      ExpectRefused(step, LINK_REFUSAL_HANDSHAKE);
    }
  }
}

// A PC that answered an offer in this run is not given the password in
// plain when its challenge does not come: someone may be holding it back.
TEST_F(LinkClientTest, NoSilentFallbackForAPcSeenProtected) {
  ASSERT_EQ(Read(remote.Answer(ProofSent())).outcome, LINK_CLIENT_ACCEPTED);
  Connect();
  ExpectRefused(Fire(LINK_TIMER_OFFER), LINK_REFUSAL_DOWNGRADE);
  // Any other PC still falls back.
  Connect(OFFERING, PASSWORD, "PC-2");
  EXPECT_EQ(Sent(Fire(LINK_TIMER_OFFER)), PlainHello(PASSWORD, HELLO_FALLBACK));
}

// A challenge after the fallback: the new VelkanR reads the HelloRecord
// itself (no resend) and answers it; the next fallback to it is refused.
TEST_F(LinkClientTest, LateChallengeAfterTheFallback) {
  const Bytes offer = Sent(Connect());
  Fire(LINK_TIMER_OFFER);
  const LinkClientStep late = Read(remote.Challenge(offer));
  EXPECT_EQ(late.stopTimer, LINK_TIMER_RESEND);
  EXPECT_EQ(late.sendLength, 0u);
  EXPECT_FALSE(late.derive);
  EXPECT_EQ(Fire(LINK_TIMER_RESEND).sendLength, 0u);
  const LinkClientStep accepted = Read(ACCEPT);
  EXPECT_EQ(accepted.outcome, LINK_CLIENT_ACCEPTED);
  EXPECT_FALSE(accepted.protectedSession);

  Connect();
  ExpectRefused(Fire(LINK_TIMER_OFFER), LINK_REFUSAL_DOWNGRADE);

  // The late challenge and the answer to the HelloRecord in one read.
  const Bytes again = Sent(Connect(OFFERING, PASSWORD, "PC-2"));
  Fire(LINK_TIMER_OFFER);
  Bytes both = remote.Challenge(again);
  both.insert(both.end(), ACCEPT.begin(), ACCEPT.end());
  const LinkClientStep joined = Read(both);
  EXPECT_EQ(joined.stopTimer, LINK_TIMER_RESEND);
  EXPECT_EQ(joined.outcome, LINK_CLIENT_ACCEPTED);
  EXPECT_FALSE(joined.protectedSession);
}

// A record split over two reads is no record (as every TCP record): its pieces
// are dropped, and so is every record the state does not wait for.
TEST_F(LinkClientTest, SplitAndUnexpectedRecordsAreDropped) {
  const Bytes offer = Sent(Connect());
  const Bytes challenge = remote.Challenge(offer);
  for (const Bytes& read : {Bytes(challenge.begin(), challenge.begin() + 20),
                            Bytes(challenge.begin() + 20, challenge.end()), Bytes(), ACCEPT,
                            REFUSE_PW, Bytes(PROTECTED_REPLY_LEN, PROTECTED_REPLY_MARK)}) {
    const LinkClientStep step = Read(read);
    EXPECT_EQ(step.outcome, LINK_GOING_ON);
    EXPECT_EQ(step.sendLength, 0u);
    EXPECT_EQ(client.state, LINK_CLIENT_OFFERED);
  }
  LinkClientStep failed;
  LinkClientRead(&client, nullptr, -1, &failed);
  EXPECT_EQ(client.state, LINK_CLIENT_OFFERED);

  const Bytes proof = Sent(Derived(Read(challenge)));
  const Bytes reply = remote.Answer(proof);
  for (const Bytes& read : {Bytes(reply.begin(), reply.begin() + 5), Bytes(reply.begin() + 5, reply.end()),
                            challenge, Bytes(reply.begin(), reply.end() - 1)}) {
    EXPECT_EQ(Read(read).outcome, LINK_GOING_ON);
    EXPECT_EQ(client.state, LINK_CLIENT_PROVED);
  }
  EXPECT_EQ(Read(reply).outcome, LINK_CLIENT_ACCEPTED);
}

// Timers that are not running, derivations of other salts, and anything after the outcome change nothing.
TEST_F(LinkClientTest, StaleEventsChangeNothing) {
  Connect();
  EXPECT_EQ(Fire(LINK_TIMER_RESEND).sendLength, 0u);
  EXPECT_EQ(Fire(LINK_TIMER_NONE).sendLength, 0u);
  const LinkClientStep asked = Read(remote.Challenge(Sent(Connect())));
  EXPECT_EQ(Fire(LINK_TIMER_OFFER).sendLength, 0u);
  EXPECT_EQ(client.state, LINK_CLIENT_DERIVING);

  // A derivation for another salt is kept for later, and the awaited one still counts.
  LinkClientStep other = asked;
  other.salt[0] ^= 0xFF;
  const LinkClientStep stale = Derived(other);
  EXPECT_EQ(stale.sendLength, 0u);
  EXPECT_EQ(client.state, LINK_CLIENT_DERIVING);
  uint8_t kept[LINK_KEY_LEN];
  EXPECT_TRUE(RecallLinkKey(client.memory, other.salt, other.iterations, kept));
  const LinkClientStep proved = Derived(asked);
  ASSERT_EQ(client.state, LINK_CLIENT_PROVED);
  ASSERT_EQ(Read(remote.Answer(Sent(proved))).outcome, LINK_CLIENT_ACCEPTED);

  for (const LinkClientStep& step : {Read(ACCEPT), Read(remote.Challenge(remote.offer)),
                                     Fire(LINK_TIMER_OFFER), Fire(LINK_TIMER_RESEND), Derived(asked)}) {
    EXPECT_EQ(step.sendLength, 0u);
    EXPECT_EQ(step.outcome, LINK_GOING_ON);
  }
}

// The caller may hand back the salt of the step that asked, in that same step.
TEST_F(LinkClientTest, KeyReadyTakesTheAskingStepItself) {
  LinkClientStep step = Read(remote.Challenge(Sent(Connect())));
  uint8_t key[LINK_KEY_LEN];
  ASSERT_EQ(DeriveLinkKey(PASSWORD, strlen(PASSWORD), step.salt, step.iterations, key), CRYPTO_OK);
  LinkClientKeyReady(&client, step.salt, step.iterations, CRYPTO_OK, key, &step);
  EXPECT_EQ(client.state, LINK_CLIENT_PROVED);
  EXPECT_FALSE(remote.Answer(Sent(step)).empty());
}

TEST_F(LinkClientTest, FailuresHere) {
  const LinkClientStep asked = Read(remote.Challenge(Sent(Connect())));
  uint8_t key[LINK_KEY_LEN] = {};
  LinkClientStep failed;
  LinkClientKeyReady(&client, asked.salt, asked.iterations, CRYPTO_FAILED, key, &failed);
  ExpectRefused(failed, LINK_REFUSAL_CRYPTO);
  EXPECT_FALSE(RecallLinkKey(client.memory, asked.salt, asked.iterations, key));

  // A password no HelloRecord can carry is sent in no form.
  ExpectRefused(Connect(OFFERING, "a\x03z"), LINK_REFUSAL_NO_HELLO);
  const std::string tooLong(HELLO_FIELD_MAX + 1, 'p');
  ExpectRefused(Connect(OFFERING, tooLong.c_str()), LINK_REFUSAL_NO_HELLO);
}

// The HelloRecord with the password and the key leave nothing behind once the
// handshake is over, accepted, refused or ended.
TEST_F(LinkClientTest, NothingSecretIsLeftInTheClient) {
  auto secretsGone = [this] {
    for (uint8_t b : client.hello) EXPECT_EQ(b, 0);
    for (uint8_t b : client.key) EXPECT_EQ(b, 0);
  };
  Read(remote.Answer(ProofSent()));
  secretsGone();
  Connect();
  Fire(LINK_TIMER_OFFER);
  Read(REFUSE_PW);
  secretsGone();
  const LinkClientStep asked = Read(remote.Challenge(Sent(Connect(OFFERING, PASSWORD, "PC-2"))));
  LinkClientEnd(&client);
  secretsGone();
  EXPECT_EQ(Derived(asked).sendLength, 0u);
  EXPECT_EQ(Fire(LINK_TIMER_OFFER).sendLength, 0u);
}

TEST(LinkMemoryTest, SlotsGoByNameAndTheOldestIsGivenAway) {
  ForgetLinkMemory();
  char name[16];
  for (int i = 0; i < MAX_REMOTES; ++i) {
    snprintf(name, sizeof name, "PC-%d", i);
    EXPECT_EQ(LinkMemorySlot(name), i);
    linkMemory[i].seenProtected = 1;
  }
  EXPECT_EQ(LinkMemorySlot("PC-0"), 0);  // used again: PC-1 is now the oldest
  const int taken = LinkMemorySlot("PC-NEW");
  EXPECT_EQ(taken, 1);
  EXPECT_STREQ(linkMemory[taken].name, "PC-NEW");
  EXPECT_FALSE(linkMemory[taken].seenProtected);
  EXPECT_TRUE(linkMemory[LinkMemorySlot("PC-0")].seenProtected);
  EXPECT_EQ(LinkMemorySlot("PC-NEW"), 1);

  const Bytes salt = CountingBytes(0, LINK_SALT_LEN);
  const Bytes key = CountingBytes(0x90, LINK_KEY_LEN);
  KeepLinkKey(2, salt.data(), 100000, key.data());
  uint8_t back[LINK_KEY_LEN];
  ASSERT_TRUE(RecallLinkKey(2, salt.data(), 100000, back));
  EXPECT_EQ(Bytes(back, back + LINK_KEY_LEN), key);
  EXPECT_FALSE(RecallLinkKey(2, salt.data(), 100001, back));
  EXPECT_FALSE(RecallLinkKey(3, salt.data(), 100000, back));
  ForgetLinkMemory();
  EXPECT_FALSE(RecallLinkKey(2, salt.data(), 100000, back));
  EXPECT_EQ(LinkMemorySlot("PC-5"), 0);
}

}  // namespace
