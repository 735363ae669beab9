// Both ends of the protected link together: Velkan's state machine talking to
// VelkanR's under every pairing of their policies and passwords, the session
// keys they end with sealing and opening a datagram, and a proof that waits
// for VelkanR's key.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "crypto_seam.h"
#include "link_client.h"
#include "link_handshake.h"
#include "link_key.h"
#include "link_memory.h"
#include "link_server.h"
#include "sealed_datagram.h"
#include "wire.h"

namespace {

typedef std::vector<uint8_t> Bytes;

struct End {
  uint8_t policy;
  const char* password;
};

// One connection between the two, carried as the Win32 code will carry the
// steps: every record sent is the other end's next read, a derivation is done
// at once, and the timers fire only when the test says so.
class LinkPair : public ::testing::Test {
 protected:
  void SetUp() override { ForgetLinkMemory(); }
  void TearDown() override { ForgetLinkServerKey(); }

  void Start(End local, End remote, bool keyReadyAtOnce = true) {
    remotePassword = remote.password;
    serverSettings = {remote.policy, remotePassword.data(), remotePassword.size(), 2510};
    if (PrepareLinkServerKey(remote.policy, remotePassword.size(), true) && keyReadyAtOnce) {
      FinishLinkServerKey(DeriveLinkServerKey(remotePassword.data(), remotePassword.size()));
    }
    localPassword = local.password;
    LinkServerBegin(&server);
    accepted = false;
    serverSaw = LinkServerStep();
    clientSaw = LinkClientStep();
    const LinkHelloFields fields = {HELLO_MARK | HELLO_CAPS, 1920, 1080, "LOCALPC",
                                    localPassword.c_str()};
    LinkClientStep step;
    LinkClientConnected(&client, {local.policy, true}, "REMOTEPC", fields, &step);
    Carry(step);
  }

  void FireTimer() {
    LinkClientStep step;
    LinkClientTimerFired(&client, client.timer, &step);
    Carry(step);
  }

  void Carry(LinkClientStep step) {
    for (;;) {
      if (step.outcome != LINK_GOING_ON) {
        clientSaw = step;
        return;
      }
      if (step.derive) {
        uint8_t key[LINK_KEY_LEN];
        int result = DeriveLinkKey(localPassword.data(), localPassword.size(), step.salt,
                                   step.iterations, key);
        LinkClientKeyReady(&client, step.salt, step.iterations, result, key, &step);
        continue;
      }
      if (step.sendLength == 0) return;
      LinkServerStep answer;
      Bytes sent(step.send, step.send + step.sendLength);
      LinkServerRead(&server, serverSettings, accepted, sent.data(), static_cast<int>(sent.size()),
                     &answer);
      if (!Answer(answer, &step)) return;
    }
  }

  // The server's step carried out; true when the client has a read to take.
  bool Answer(const LinkServerStep& answer, LinkClientStep* step) {
    if (answer.action == LINK_SERVER_IGNORE) return false;
    if (answer.action != LINK_SERVER_SEND) serverSaw = answer;
    if (answer.action == LINK_SERVER_ACCEPT) accepted = true;
    Bytes record(answer.record, answer.record + answer.recordLength);
    LinkClientRead(&client, record.data(), static_cast<int>(record.size()), step);
    return true;
  }

  void ExpectProtected() {
    ASSERT_EQ(clientSaw.outcome, LINK_CLIENT_ACCEPTED);
    ASSERT_EQ(serverSaw.action, LINK_SERVER_ACCEPT);
    EXPECT_TRUE(clientSaw.protectedSession);
    EXPECT_TRUE(serverSaw.protectedSession);
    EXPECT_STREQ(serverSaw.hello.name, "LOCALPC");
    EXPECT_EQ(serverSaw.hello.passwordLength, 0);
    // What Velkan seals, VelkanR opens.
    DatagramSealer sealer = {};
    DatagramOpener opener = {};
    ASSERT_EQ(StartSealer(&sealer, clientSaw.keys), CRYPTO_OK);
    ASSERT_EQ(StartOpener(&opener, serverSaw.keys), CRYPTO_OK);
    uint8_t key[KEY_RECORD_LEN];
    BuildKeyRecord(key, sizeof key, false, false, 0x41, 0x1E);
    uint8_t datagram[SEALED_DATAGRAM_MAX];
    const size_t length = SealDatagram(&sealer, key, sizeof key, datagram, sizeof datagram);
    uint8_t record[SEALED_RECORD_MAX];
    size_t recordLength = 0;
    ASSERT_EQ(OpenDatagram(&opener, datagram, static_cast<int>(length), record, sizeof record,
                           &recordLength),
              SEALED_OPENED);
    EXPECT_EQ(Bytes(record, record + recordLength), Bytes(key, key + sizeof key));
    EndSealer(&sealer);
    EndOpener(&opener);
  }

  void ExpectPlain(bool downgraded) {
    ASSERT_EQ(clientSaw.outcome, LINK_CLIENT_ACCEPTED);
    ASSERT_EQ(serverSaw.action, LINK_SERVER_ACCEPT);
    EXPECT_FALSE(clientSaw.protectedSession);
    EXPECT_FALSE(serverSaw.protectedSession);
    EXPECT_EQ(serverSaw.downgraded, downgraded);
    EXPECT_STREQ(serverSaw.hello.password, localPassword.c_str());
  }

  void ExpectRefused(uint8_t clientRefusal, uint8_t serverRefusal) {
    EXPECT_EQ(clientSaw.outcome, LINK_CLIENT_REFUSED);
    EXPECT_EQ(clientSaw.refusal, clientRefusal);
    EXPECT_EQ(serverSaw.action, serverRefusal == 0 ? LINK_SERVER_IGNORE : LINK_SERVER_REFUSE);
    EXPECT_EQ(serverSaw.refusal, serverRefusal);
    EXPECT_FALSE(accepted);
  }

  LinkClient client;
  LinkServer server;
  LinkServerSettings serverSettings;
  std::string localPassword;
  std::string remotePassword;
  bool accepted;
  LinkClientStep clientSaw = {};
  LinkServerStep serverSaw;
};

TEST_F(LinkPair, ProtectedUnderEveryPolicyThatOffers) {
  for (uint8_t local : {LINK_OFFERED, LINK_REQUIRED}) {
    for (uint8_t remote : {LINK_OFFERED, LINK_REQUIRED}) {
      SCOPED_TRACE(testing::Message() << int(local) << "/" << int(remote));
      Start({local, "パスword"}, {remote, "パスword"});
      ExpectProtected();
      // The reconnect takes the kept key and comes out the same.
      Start({local, "パスword"}, {remote, "パスword"});
      ExpectProtected();
    }
  }
}

TEST_F(LinkPair, DifferentPasswordsAreRefusedWithoutEitherBeingSent) {
  Start({LINK_OFFERED, "secret"}, {LINK_OFFERED, "Secret"});
  ExpectRefused(LINK_REFUSAL_PASSWORD, LINK_SERVER_REFUSED_PASSWORD);
}

TEST_F(LinkPair, FallbacksAndRefusalsOfThePolicies) {
  {
    SCOPED_TRACE("VelkanR off: as an older one");
    Start({LINK_OFFERED, "secret"}, {LINK_OFF, "secret"});
    EXPECT_EQ(clientSaw.outcome, LINK_GOING_ON);
    FireTimer();
    ExpectPlain(false);
  }
  {
    SCOPED_TRACE("VelkanR without a password");
    ForgetLinkMemory();
    Start({LINK_OFFERED, ""}, {LINK_OFFERED, ""});
    ExpectPlain(false);
  }
  {
    SCOPED_TRACE("Velkan requires, VelkanR off");
    ForgetLinkMemory();
    Start({LINK_REQUIRED, "secret"}, {LINK_OFF, "secret"});
    FireTimer();
    ExpectRefused(LINK_REFUSAL_UNPROTECTED, 0);
  }
  {
    SCOPED_TRACE("Velkan off, VelkanR requires");
    Start({LINK_OFF, "secret"}, {LINK_REQUIRED, "secret"});
    ExpectRefused(LINK_REFUSAL_REMOTE_REQUIRES, LINK_SERVER_REFUSED_UNPROTECTED);
  }
  {
    SCOPED_TRACE("VelkanR's challenge held back: the downgrade noted");
    Start({LINK_OFFERED, "secret"}, {LINK_OFFERED, "secret"});
    ExpectProtected();
    // A second connection whose offer never reaches VelkanR.
    LinkServerBegin(&server);
    accepted = false;
    LinkClientStep step;
    LinkClientConnected(&client, {LINK_OFFERED, true}, "OTHERPC",
                        {HELLO_MARK, 1920, 1080, "LOCALPC", "secret"}, &step);
    FireTimer();
    ExpectPlain(true);
  }
}

TEST_F(LinkPair, ProofWaitsForVelkanRsKey) {
  Start({LINK_OFFERED, "secret"}, {LINK_OFFERED, "secret"}, false);
  EXPECT_EQ(clientSaw.outcome, LINK_GOING_ON);
  EXPECT_EQ(server.state, LINK_SERVER_PROOF_HELD);
  FinishLinkServerKey(DeriveLinkServerKey(remotePassword.data(), remotePassword.size()));
  LinkServerStep answer;
  LinkServerKeyReady(&server, serverSettings, accepted, &answer);
  LinkClientStep step;
  ASSERT_TRUE(Answer(answer, &step));
  Carry(step);
  ExpectProtected();
}

}  // namespace
