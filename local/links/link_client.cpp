// Velkan's side of the handshake with one remote PC, as a state machine.
#include "link_client.h"

#include <string.h>

#include "crypto_seam.h"
#include "link_handshake.h"
#include "link_memory.h"

static void BeginStep(LinkClientStep* step) { memset(step, 0, sizeof *step); }

static void StartTimer(LinkClient* client, LinkClientStep* step, uint8_t timer) {
  step->startTimer = timer;
  step->timerMs = timer == LINK_TIMER_OFFER ? LINK_OFFER_WAIT_MS : LINK_RESEND_WAIT_MS;
  client->timer = timer;
}

static void StopTimer(LinkClient* client, LinkClientStep* step) {
  if (client->timer == LINK_TIMER_NONE) return;
  step->stopTimer = client->timer;
  client->timer = LINK_TIMER_NONE;
}

static void Send(LinkClientStep* step, const uint8_t* record, size_t length) {
  step->send = record;
  step->sendLength = length;
}

static void Wipe(LinkClient* client) {
  CryptoWipe(client->key, sizeof client->key);
  CryptoWipe(client->hello, sizeof client->hello);  // it holds the password
  client->helloLength = 0;
}

static void Finish(LinkClient* client, LinkClientStep* step, uint8_t outcome, uint8_t refusal) {
  StopTimer(client, step);
  step->outcome = outcome;
  step->refusal = refusal;
  client->state = LINK_CLIENT_DONE;
  Wipe(client);
}

static void Refuse(LinkClient* client, LinkClientStep* step, uint8_t refusal, bool closeLink = false) {
  Finish(client, step, LINK_CLIENT_REFUSED, refusal);
  step->closeLink = closeLink;
}

static void SendPlainHello(LinkClient* client, LinkClientStep* step, uint8_t state) {
  client->state = state;
  Send(step, client->hello, client->helloLength);
}

void LinkClientConnected(LinkClient* client, const LinkClientSettings& settings,
                         const char* remoteName, const LinkHelloFields& fields, LinkClientStep* step) {
  BeginStep(step);
  StopTimer(client, step);  // one left from the link before on this entry
  memset(client, 0, sizeof *client);
  client->policy = settings.policy;
  client->memory = LinkMemorySlot(remoteName);
  const uint8_t flags = static_cast<uint8_t>(fields.flags & ~HELLO_FALLBACK);
  client->helloLength = BuildHelloRecord(client->hello, sizeof client->hello, flags, fields.width,
                                         fields.height, fields.name, fields.password);
  if (client->helloLength == 0) {
    Refuse(client, step, LINK_REFUSAL_NO_HELLO);
    return;
  }
  // An empty password protects nothing: no offer, as from an older Velkan.
  bool offer = settings.policy != LINK_OFF && fields.password[0] != '\0' && settings.cryptoAvailable;
  uint8_t nonce[LINK_NONCE_LEN];
  if (offer && CryptoRandom(nonce, sizeof nonce) != CRYPTO_OK) offer = false;
  if (!offer) {
    if (settings.policy == LINK_REQUIRED) {
      Refuse(client, step, fields.password[0] == '\0' ? LINK_REFUSAL_NO_PASSWORD : LINK_REFUSAL_CRYPTO);
      return;
    }
    SendPlainHello(client, step, LINK_CLIENT_PLAIN);
    return;
  }
  // The proof carries the same HelloRecord without its password.
  uint8_t proofHello[PROOF_HELLO_MAX];
  const size_t proofHelloLength = BuildHelloRecord(proofHello, sizeof proofHello, flags,
                                                   fields.width, fields.height, fields.name, "");
  memcpy(client->proof + PROOF_HEADER_LEN, proofHello, proofHelloLength);
  client->proofLength = PROOF_HEADER_LEN + proofHelloLength;
  BuildOfferRecord(client->offer, sizeof client->offer,
                   settings.policy == LINK_REQUIRED ? LINK_FLAG_REQUIRES : 0, nonce);
  client->state = LINK_CLIENT_OFFERED;
  Send(step, client->offer, sizeof client->offer);
  StartTimer(client, step, LINK_TIMER_OFFER);
}

// P_c over the transcript with the key in client->key, into the proof record.
static void SendProof(LinkClient* client, LinkClientStep* step) {
  uint8_t mac[LINK_MAC_LEN];
  const uint8_t* hello = client->proof + PROOF_HEADER_LEN;
  const size_t helloLength = client->proofLength - PROOF_HEADER_LEN;
  if (ClientProof(client->key, client->offer, client->challenge, hello, helloLength, mac) !=
      CRYPTO_OK) {
    Refuse(client, step, LINK_REFUSAL_CRYPTO);
    return;
  }
  uint8_t built[PROOF_RECORD_MAX];
  BuildProofRecord(built, sizeof built, mac, hello, helloLength);
  memcpy(client->proof, built, client->proofLength);
  client->state = LINK_CLIENT_PROVED;
  Send(step, client->proof, client->proofLength);
}

static void TakeChallenge(LinkClient* client, const uint8_t* data, const ChallengeRecord& challenge,
                          LinkClientStep* step) {
  StopTimer(client, step);
  linkMemory[client->memory].seenProtected = 1;
  if (challenge.iterations < LINK_ITERATIONS_MIN || challenge.iterations > LINK_ITERATIONS_MAX) {
    Refuse(client, step, LINK_REFUSAL_HANDSHAKE);
    return;
  }
  memcpy(client->challenge, data, sizeof client->challenge);
  if (RecallLinkKey(client->memory, challenge.salt, challenge.iterations, client->key)) {
    SendProof(client, step);
    return;
  }
  client->state = LINK_CLIENT_DERIVING;
  step->derive = true;
  memcpy(step->salt, challenge.salt, sizeof step->salt);
  step->iterations = challenge.iterations;
}

// The answer to the proof: the protected reply, checked before anything is opened.
static void TakeProtectedReply(LinkClient* client, const uint8_t* data, const ProtectedReply& reply,
                               LinkClientStep* step) {
  uint8_t expected[LINK_MAC_LEN];
  if (ServerProof(client->key, client->offer, client->challenge, client->proof,
                  client->proofLength, data + 4, expected) != CRYPTO_OK) {
    Refuse(client, step, LINK_REFUSAL_CRYPTO, true);
    return;
  }
  if (!LinkMacsEqual(expected, reply.mac, sizeof expected)) {
    Refuse(client, step, LINK_REFUSAL_HANDSHAKE, true);
    return;
  }
  const uint8_t* clientNonce = client->offer + 4;
  const uint8_t* serverNonce = client->challenge + 8 + LINK_SALT_LEN;
  if (DeriveSessionKeys(client->key, clientNonce, serverNonce, &step->keys) != CRYPTO_OK) {
    Refuse(client, step, LINK_REFUSAL_CRYPTO, true);
    return;
  }
  step->reply = reply.reply;
  step->protectedSession = true;
  Finish(client, step, LINK_CLIENT_ACCEPTED, LINK_REFUSAL_NONE);
}

// A ReplyRecord of 5 bytes; false when it is none.
static bool TakeReply(LinkClient* client, const uint8_t* data, int length, LinkClientStep* step) {
  ReplyRecord reply = {0, 0};
  switch (RecogniseReply(data, length, &reply)) {
    case REPLY_ACCEPTED:
      // A proof is answered only by the protected reply: a plain one would
      // open a session nobody has proved.
      if (client->state == LINK_CLIENT_PROVED) {
        Refuse(client, step, LINK_REFUSAL_HANDSHAKE, true);
        return true;
      }
      step->reply = reply;
      Finish(client, step, LINK_CLIENT_ACCEPTED, LINK_REFUSAL_NONE);
      return true;
    case REPLY_REFUSED_PASSWORD:
      Refuse(client, step, LINK_REFUSAL_PASSWORD);
      return true;
    case REPLY_REFUSED: {
      const bool unprotected = data[1] == REFUSED_UNPROTECTED[0] && data[2] == REFUSED_UNPROTECTED[1];
      Refuse(client, step, unprotected ? LINK_REFUSAL_REMOTE_REQUIRES : LINK_REFUSAL_BY_REMOTE);
      return true;
    }
    default:
      return false;
  }
}

void LinkClientRead(LinkClient* client, const uint8_t* data, int length, LinkClientStep* step) {
  BeginStep(step);
  ChallengeRecord challenge;
  ProtectedReply protectedReply;
  switch (client->state) {
    case LINK_CLIENT_OFFERED:
      // Only a challenge answers an offer; anything else is dropped, and the
      // offer's timer decides.
      if (RecogniseChallenge(data, length, &challenge)) TakeChallenge(client, data, challenge, step);
      return;
    case LINK_CLIENT_PROVED:
      if (RecogniseProtectedReply(data, length, &protectedReply)) {
        TakeProtectedReply(client, data, protectedReply, step);
        return;
      }
      TakeReply(client, data, length, step);
      return;
    case LINK_CLIENT_FELL_BACK:
    case LINK_CLIENT_RESENT:
      // A challenge after the fallback: the PC is a new VelkanR that answered
      // late. It reads the HelloRecord on its own too, so no resend is needed;
      // its answer to the HelloRecord decides (it may come in the same read),
      // and a later fallback to it is refused.
      if (length >= static_cast<int>(CHALLENGE_RECORD_LEN) &&
          RecogniseChallenge(data, static_cast<int>(CHALLENGE_RECORD_LEN), &challenge)) {
        linkMemory[client->memory].seenProtected = 1;
        StopTimer(client, step);
        if (length == static_cast<int>(CHALLENGE_RECORD_LEN)) return;
        data += CHALLENGE_RECORD_LEN;
        length -= static_cast<int>(CHALLENGE_RECORD_LEN);
      }
      TakeReply(client, data, length, step);
      return;
    case LINK_CLIENT_PLAIN:
      TakeReply(client, data, length, step);
      return;
    default:
      return;  // a derivation under way, nothing started, or done
  }
}

void LinkClientTimerFired(LinkClient* client, uint8_t timer, LinkClientStep* step) {
  BeginStep(step);
  if (timer == LINK_TIMER_NONE || timer != client->timer) return;
  StopTimer(client, step);
  if (client->state == LINK_CLIENT_OFFERED) {
    if (client->policy == LINK_REQUIRED) {
      Refuse(client, step, LINK_REFUSAL_UNPROTECTED);
      return;
    }
    if (linkMemory[client->memory].seenProtected) {
      Refuse(client, step, LINK_REFUSAL_DOWNGRADE);
      return;
    }
    client->hello[0] = static_cast<uint8_t>(client->hello[0] | HELLO_FALLBACK);
    SendPlainHello(client, step, LINK_CLIENT_FELL_BACK);
    StartTimer(client, step, LINK_TIMER_RESEND);
    return;
  }
  if (client->state == LINK_CLIENT_FELL_BACK) SendPlainHello(client, step, LINK_CLIENT_RESENT);
}

void LinkClientKeyReady(LinkClient* client, const uint8_t askedSalt[LINK_SALT_LEN],
                        uint32_t iterations, int result, const uint8_t derived[LINK_KEY_LEN],
                        LinkClientStep* step) {
  // Taken before the step is cleared: they may be the step's own (the salt it asked with).
  uint8_t salt[LINK_SALT_LEN];
  uint8_t key[LINK_KEY_LEN];
  memcpy(salt, askedSalt, sizeof salt);
  memcpy(key, derived, sizeof key);
  BeginStep(step);
  ChallengeRecord challenge;
  const bool awaited = client->state == LINK_CLIENT_DERIVING &&
                       RecogniseChallenge(client->challenge, static_cast<int>(CHALLENGE_RECORD_LEN), &challenge) &&
                       memcmp(salt, challenge.salt, LINK_SALT_LEN) == 0 &&
                       iterations == challenge.iterations;
  // A derivation that ended after its link did is still the key of its salt.
  if (result == CRYPTO_OK && client->state != LINK_CLIENT_IDLE) {
    KeepLinkKey(client->memory, salt, iterations, key);
  }
  if (awaited && result != CRYPTO_OK) Refuse(client, step, LINK_REFUSAL_CRYPTO);
  if (awaited && result == CRYPTO_OK) {
    memcpy(client->key, key, sizeof client->key);
    SendProof(client, step);
  }
  CryptoWipe(key, sizeof key);
}

void LinkClientEnd(LinkClient* client) {
  Wipe(client);
  client->state = LINK_CLIENT_DONE;
  client->timer = LINK_TIMER_NONE;
}
