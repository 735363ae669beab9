// VelkanR's side of the handshake on one TCP connection, as a state machine.
#include "link_server.h"

#include <string.h>

#include "crypto_seam.h"
#include "handshake.h"
#include "link_handshake.h"
#include "link_key.h"

static void BeginStep(LinkServerStep* step) { memset(step, 0, sizeof *step); }

// Whether an offer gets a challenge in this run.
static bool Protects(const LinkServerSettings& settings) {
  return settings.policy != LINK_OFF && settings.passwordLength > 0 &&
         (linkServerKey.state == LINK_KEY_DERIVING || linkServerKey.state == LINK_KEY_READY);
}

static void Forget(LinkServer* server) {
  server->state = LINK_SERVER_FRESH;
  CryptoWipe(server->proof, sizeof server->proof);
  server->proofLength = 0;
}

static void Refuse(LinkServerStep* step, uint8_t refusal, const char* reason) {
  step->action = LINK_SERVER_REFUSE;
  step->refusal = refusal;
  step->recordLength = BuildRefuseReply(step->record, sizeof step->record, reason[0], reason[1]);
}

static size_t BuildAcceptance(uint8_t* out, size_t capacity, const LinkServerSettings& settings) {
  return BuildAcceptReply(out, capacity, REMOTE_PROGRAM_VERSION, settings.platform);
}

static void TakeOffer(LinkServer* server, const LinkServerSettings& settings, const uint8_t* data,
                      LinkServerStep* step) {
  if (!Protects(settings)) return;
  uint8_t nonce[LINK_NONCE_LEN];
  if (CryptoRandom(nonce, sizeof nonce) != CRYPTO_OK) return;
  Forget(server);
  memcpy(server->offer, data, sizeof server->offer);
  BuildChallengeRecord(server->challenge, sizeof server->challenge,
                       settings.policy == LINK_REQUIRED ? LINK_FLAG_REQUIRES : 0, LINK_ITERATIONS,
                       linkServerKey.salt, nonce);
  server->state = LINK_SERVER_CHALLENGED;
  step->action = LINK_SERVER_SEND;
  memcpy(step->record, server->challenge, sizeof server->challenge);
  step->recordLength = sizeof server->challenge;
}

// The held proof against the run's key, which is ready or has failed.
static void CheckProof(LinkServer* server, const LinkServerSettings& settings,
                       LinkServerStep* step) {
  ProofRecord proof;
  const bool recognised =
      RecogniseProof(server->proof, static_cast<int>(server->proofLength), &proof);
  const uint8_t* hello = server->proof + PROOF_HEADER_LEN;
  const size_t helloLength = server->proofLength - PROOF_HEADER_LEN;
  const uint8_t* key = linkServerKey.key;
  uint8_t expected[LINK_MAC_LEN];
  uint8_t reply[REPLY_RECORD_LEN];
  uint8_t mac[LINK_MAC_LEN];
  if (!recognised) {
    Forget(server);
    return;
  }
  step->hello = proof.hello;
  if (linkServerKey.state != LINK_KEY_READY ||
      ClientProof(key, server->offer, server->challenge, hello, helloLength, expected) != CRYPTO_OK) {
    Refuse(step, LINK_SERVER_REFUSED_NO_KEY, REFUSED_NO_KEY);
  } else if (!LinkMacsEqual(expected, proof.mac, sizeof expected)) {
    Refuse(step, LINK_SERVER_REFUSED_PASSWORD, "PW");
  } else {
    BuildAcceptance(reply, sizeof reply, settings);
    const uint8_t* clientNonce = server->offer + 4;
    const uint8_t* serverNonce = server->challenge + 8 + LINK_SALT_LEN;
    if (ServerProof(key, server->offer, server->challenge, server->proof, server->proofLength,
                    reply, mac) != CRYPTO_OK ||
        DeriveSessionKeys(key, clientNonce, serverNonce, &step->keys) != CRYPTO_OK) {
      CryptoWipe(&step->keys, sizeof step->keys);
      Refuse(step, LINK_SERVER_REFUSED_NO_KEY, REFUSED_NO_KEY);
    } else {
      step->action = LINK_SERVER_ACCEPT;
      step->protectedSession = true;
      step->recordLength = BuildProtectedReply(step->record, sizeof step->record, reply, mac);
    }
  }
  // One proof per challenge: a further one needs a new offer.
  Forget(server);
  if (step->protectedSession) server->state = LINK_SERVER_PROTECTED;
}

static void TakeProof(LinkServer* server, const LinkServerSettings& settings, const uint8_t* data,
                      int length, LinkServerStep* step) {
  if (server->state != LINK_SERVER_CHALLENGED) return;
  memcpy(server->proof, data, static_cast<size_t>(length));
  server->proofLength = static_cast<size_t>(length);
  if (linkServerKey.state == LINK_KEY_DERIVING) {
    server->state = LINK_SERVER_PROOF_HELD;
    return;
  }
  CheckProof(server, settings, step);
}

static void TakeHello(LinkServer* server, const LinkServerSettings& settings,
                      const HelloRecord& hello, LinkServerStep* step) {
  // Whatever a challenge was out for, this connection goes on plain (or not at all).
  const bool couldProtect = Protects(settings);
  Forget(server);
  step->hello = hello;
  // Refused before the password is looked at: nobody learns from it whether a guess was right.
  if (settings.policy == LINK_REQUIRED) {
    Refuse(step, LINK_SERVER_REFUSED_UNPROTECTED, REFUSED_UNPROTECTED);
    return;
  }
  if (!PasswordMatches(hello.password, hello.passwordLength, settings.password,
                       settings.passwordLength)) {
    Refuse(step, LINK_SERVER_REFUSED_PASSWORD, "PW");
    return;
  }
  step->action = LINK_SERVER_ACCEPT;
  step->downgraded = couldProtect && settings.policy == LINK_OFFERED && (hello.flags & HELLO_FALLBACK);
  step->recordLength = BuildAcceptance(step->record, sizeof step->record, settings);
}

void LinkServerBegin(LinkServer* server) {
  CryptoWipe(server, sizeof *server);
  server->state = LINK_SERVER_FRESH;
}

void LinkServerRead(LinkServer* server, const LinkServerSettings& settings, bool accepted,
                    const uint8_t* data, int length, LinkServerStep* step) {
  BeginStep(step);
  OfferRecord offer;
  ProofRecord proof;
  if (RecogniseOffer(data, length, &offer)) {
    if (!accepted) TakeOffer(server, settings, data, step);
    return;
  }
  if (RecogniseProof(data, length, &proof)) {
    if (!accepted) TakeProof(server, settings, data, length, step);
    return;
  }
  HelloRecord hello;
  PositionRecord position;
  switch (RecogniseTcpRecord(data, length, &hello, &position)) {
    case TCP_HELLO:
      // A further HelloRecord on an accepted connection would disturb the
      // running worker and what it holds; it is dropped.
      if (!accepted) TakeHello(server, settings, hello, step);
      return;
    case TCP_POSITION:
      if (!accepted || server->state == LINK_SERVER_PROTECTED) return;
      step->action = LINK_SERVER_PLACE;
      step->position = position;
      return;
    default:
      return;
  }
}

void LinkServerKeyReady(LinkServer* server, const LinkServerSettings& settings, bool accepted,
                        LinkServerStep* step) {
  BeginStep(step);
  if (server->state != LINK_SERVER_PROOF_HELD) return;
  if (accepted) {
    Forget(server);
    return;
  }
  CheckProof(server, settings, step);
}

void LinkServerEnd(LinkServer* server) { LinkServerBegin(server); }
