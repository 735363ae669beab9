// Velkan's side of the handshake with one remote PC, protected or plain, as a
// state machine: the caller hands it what happened on that PC's link (the
// connect completed, a read, a timer fired, a key derived) and carries out
// the step it returns. Portable: it sends, times and derives nothing itself.
// GUI thread only; one LinkClient per remote PC entry.
//
// The order, per remote PC:
// - connect completed: with a password, a protection that is not LINK_OFF and
//   the cryptography at hand, the OfferRecord and a LINK_OFFER_WAIT_MS timer;
//   else the plain HelloRecord (with LINK_REQUIRED: a refusal instead);
// - a ChallengeRecord in time: the key of its salt and iterations from the run
//   memory (link_memory.h) or derived on a worker, then the ProofRecord; its
//   protected ReplyRecord opens a protected session once P_s checks;
// - no challenge in time: with LINK_REQUIRED, or when the PC answered an offer
//   earlier in this run, a refusal; else the HelloRecord with HELLO_FALLBACK
//   and a LINK_RESEND_WAIT_MS timer, after which it is sent once more unless
//   an answer came (an older VelkanR may have read offer and hello in one read
//   and dropped both). The caller sets TCP_NODELAY on the link, so that the
//   offer leaves in a segment of its own.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "link_records.h"
#include "sealed_datagram.h"
#include "wire.h"

constexpr uint32_t LINK_OFFER_WAIT_MS = 500;
constexpr uint32_t LINK_RESEND_WAIT_MS = 1000;

enum LinkTimer : uint8_t { LINK_TIMER_NONE = 0, LINK_TIMER_OFFER = 1, LINK_TIMER_RESEND = 2 };

enum LinkClientState : uint8_t {
  LINK_CLIENT_IDLE = 0,   // no connect completed yet
  LINK_CLIENT_OFFERED,    // the offer sent, its timer running
  LINK_CLIENT_DERIVING,   // a challenge taken, its key being derived
  LINK_CLIENT_PROVED,     // the proof sent, waiting for the protected reply
  LINK_CLIENT_PLAIN,      // the plain HelloRecord sent without an offer
  LINK_CLIENT_FELL_BACK,  // the HelloRecord with HELLO_FALLBACK sent, the resend timer running
  LINK_CLIENT_RESENT,     // and sent once more
  LINK_CLIENT_DONE,       // accepted or refused: nothing more is done
};

enum LinkOutcome : uint8_t { LINK_GOING_ON = 0, LINK_CLIENT_ACCEPTED = 1, LINK_CLIENT_REFUSED = 2 };

// Why a remote PC gets nothing (each is said once, by the caller).
enum LinkRefusal : uint8_t {
  LINK_REFUSAL_NONE = 0,
  LINK_REFUSAL_PASSWORD,         // NAK "PW": the passwords differ
  LINK_REFUSAL_BY_REMOTE,        // another NAK ("WA", "KF", ...)
  LINK_REFUSAL_REMOTE_REQUIRES,  // NAK "SR": VelkanR requires protection, the hello was plain
  LINK_REFUSAL_UNPROTECTED,      // LINK_REQUIRED here, and the remote PC offered no protection
  LINK_REFUSAL_NO_PASSWORD,      // LINK_REQUIRED here with an empty password: nothing to protect with
  LINK_REFUSAL_DOWNGRADE,        // no challenge from a PC that answered one earlier in this run
  LINK_REFUSAL_HANDSHAKE,        // a challenge out of bounds, a wrong P_s, a plain ACK to a proof
  LINK_REFUSAL_CRYPTO,           // this PC's cryptography failed or is missing
  LINK_REFUSAL_NO_HELLO,         // the HelloRecord cannot be built (the password; said at start-up)
};

// What the run asks for, the same for every remote PC.
struct LinkClientSettings {
  uint8_t policy;         // LinkPolicy
  bool cryptoAvailable;   // CryptoAvailable()
};

// The fields of this PC's HelloRecord as the connect completes (wire.h).
struct LinkHelloFields {
  uint8_t flags;  // HelloFlags(); HELLO_FALLBACK is the machine's
  int16_t width;
  int16_t height;
  const char* name;
  const char* password;
};

struct LinkClient {
  uint8_t state;  // LinkClientState
  uint8_t timer;  // the LinkTimer running
  uint8_t policy;
  int memory;     // its slot of linkMemory
  uint8_t offer[OFFER_RECORD_LEN];
  uint8_t challenge[CHALLENGE_RECORD_LEN];
  uint8_t hello[TCP_READ_MAX];  // the plain HelloRecord, with the password
  size_t helloLength;
  uint8_t proof[PROOF_RECORD_MAX];
  size_t proofLength;
  uint8_t key[LINK_KEY_LEN];  // K while the proof is out
};

// What the caller does, in this order: stop `stopTimer`, start `startTimer`
// for `timerMs`, send the `sendLength` bytes of `send` on the TCP link with
// one send, start a worker that derives the key of (salt, iterations) with
// DeriveLinkKey and PassWord and then hands it to LinkClientKeyReady, and act
// on the outcome: an acceptance goes on as the ReplyRecord `reply` says
// (sealing the datagrams with `keys` when `protectedSession`); a refusal is
// said once by its reason, and with `closeLink` the TCP link is closed, as
// the remote PC may have taken the connection as accepted.
struct LinkClientStep {
  uint8_t stopTimer;   // LinkTimer
  uint8_t startTimer;  // LinkTimer
  uint32_t timerMs;
  const uint8_t* send;  // into the LinkClient: valid until its next event
  size_t sendLength;
  bool derive;
  uint8_t salt[LINK_SALT_LEN];
  uint32_t iterations;
  uint8_t outcome;  // LinkOutcome
  uint8_t refusal;  // LinkRefusal
  bool closeLink;
  ReplyRecord reply;
  bool protectedSession;
  SealedDirection keys;  // wiped by the caller once the sealer holds them
};

// The TCP connect of the PC `remoteName` completed. A timer still running
// from the entry's link before is stopped in the step.
void LinkClientConnected(LinkClient* client, const LinkClientSettings& settings,
                         const char* remoteName, const LinkHelloFields& hello, LinkClientStep* step);
// One read of `length` bytes on its TCP link (0 or less for a failed read).
void LinkClientRead(LinkClient* client, const uint8_t* data, int length, LinkClientStep* step);
// A timer of this PC fired; one that is not running any more changes nothing.
void LinkClientTimerFired(LinkClient* client, uint8_t timer, LinkClientStep* step);
// A derivation asked for by a step ended with `result` (a CRYPTO_ code): the key
// is kept in the run memory, and the proof goes out if it is the one awaited.
void LinkClientKeyReady(LinkClient* client, const uint8_t salt[LINK_SALT_LEN], uint32_t iterations,
                        int result, const uint8_t key[LINK_KEY_LEN], LinkClientStep* step);
// The link ended (closed, the attempt over): everything secret is wiped and
// every later event changes nothing. The caller stops its timers.
void LinkClientEnd(LinkClient* client);
