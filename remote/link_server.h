// VelkanR's side of the handshake on one TCP connection, protected or plain, as
// a state machine: the caller hands it each read of the connection and carries
// out the step it returns. Portable: it sends and accepts nothing itself.
// GUI thread only.
//
// - An OfferRecord on a connection not yet accepted: with a protection that is
//   not LINK_OFF, a password and the run's key (link_key.h) made or being made,
//   the ChallengeRecord; else nothing, as from an older VelkanR.
// - A ProofRecord after a challenge: P_c checks: the acceptance of its
//   HelloRecord, answered by the protected ReplyRecord; else NAK "PW". A proof
//   that comes before the run's key is ready waits for it (LinkServerKeyReady).
// - A plain HelloRecord: with LINK_REQUIRED, NAK "SR"; else the password check
//   as ever; one with HELLO_FALLBACK accepted while protection was to be had
//   is a downgrade, shown as such.
// - A PositionRecord on an accepted plain connection: the pointer placed. A
//   protected session takes it only sealed, among its datagrams
//   (sealed_input.h), so nobody else can move the pointer.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "link_records.h"
#include "sealed_datagram.h"
#include "wire.h"

struct LinkServerSettings {
  uint8_t policy;  // LinkPolicy
  const char* password;  // PassWord, passwordLength bytes
  size_t passwordLength;
  uint16_t platform;  // PlatformVersion, sent in the acceptance
};

enum LinkServerState : uint8_t {
  LINK_SERVER_FRESH = 0,   // no challenge out
  LINK_SERVER_CHALLENGED,  // the challenge sent, no proof yet
  LINK_SERVER_PROOF_HELD,  // a proof waits for the run's key
  LINK_SERVER_PROTECTED,   // a proof accepted: the session is protected
};

struct LinkServer {
  uint8_t state;  // LinkServerState
  uint8_t offer[OFFER_RECORD_LEN];
  uint8_t challenge[CHALLENGE_RECORD_LEN];
  uint8_t proof[PROOF_RECORD_MAX];  // the held proof
  size_t proofLength;
};

enum LinkServerAction : uint8_t {
  LINK_SERVER_IGNORE = 0,
  LINK_SERVER_PLACE,   // place the pointer at `position`
  LINK_SERVER_SEND,    // send `record` (a challenge)
  LINK_SERVER_REFUSE,  // send `record` (a NAK), then say so: `refusal`, the PC `hello.name`
  // Accept `hello` as a HelloRecord whose password matched (the input port,
  // the lock keys, the worker), then send `record`; when the input port cannot
  // be opened, NAK "WA" instead, as ever.
  LINK_SERVER_ACCEPT,
};

enum LinkServerRefusal : uint8_t {
  LINK_SERVER_REFUSED_PASSWORD = 1,     // NAK "PW": a wrong password or P_c
  LINK_SERVER_REFUSED_UNPROTECTED = 2,  // NAK "SR": a plain HelloRecord under LINK_REQUIRED
  LINK_SERVER_REFUSED_NO_KEY = 3,       // NAK "KF": the run's key could not be derived
};

struct LinkServerStep {
  uint8_t action;   // LinkServerAction
  uint8_t refusal;  // LinkServerRefusal
  uint8_t record[PROTECTED_REPLY_LEN];
  size_t recordLength;
  HelloRecord hello;
  PositionRecord position;
  bool protectedSession;  // the datagrams come sealed with `keys`
  bool downgraded;        // a plain session with a Velkan that had offered protection
  SealedDirection keys;   // wiped by the caller once the opener holds them
};

// A new connection: nothing of an earlier one counts.
void LinkServerBegin(LinkServer* server);
// One read of `length` bytes on the connection (0 or less for a failed read);
// `accepted`: a HelloRecord has been accepted on it.
void LinkServerRead(LinkServer* server, const LinkServerSettings& settings, bool accepted,
                    const uint8_t* data, int length, LinkServerStep* step);
// The run's key derivation has ended (FinishLinkServerKey): a held proof is answered.
void LinkServerKeyReady(LinkServer* server, const LinkServerSettings& settings, bool accepted,
                        LinkServerStep* step);
// The connection ended: everything of it wiped.
void LinkServerEnd(LinkServer* server);
