// VelkanR's side of the protected link: any sequence of reads (any bytes, or a
// stand-in Velkan's offer, proof and HelloRecords, whole or with a byte
// changed) and key events drives the state machine, and it challenges only
// where this run protects, accepts a proof only of the right key over its own
// challenge (and then P_s proves it to Velkan), accepts a plain HelloRecord
// only with the password and never under LINK_REQUIRED, and on an accepted
// connection only places the pointer.
#include <string.h>

#include "fuzz_input.h"
#include "link_key.h"
#include "link_peers.h"
#include "link_server.h"

namespace {

const char PASSWORD[] = "secret";

struct Harness {
  LinkServer server;
  LinkServerSettings settings;
  LocalStandIn local;
  LinkBytes challenge;     // the last challenge sent
  bool accepted;
  bool provenRead;         // the read (or the held proof) is the stand-in's, of the right key, intact
  bool heldProven;
};

void CheckStep(Harness* h, const LinkServerStep& step, bool wasAccepted, bool wasChallenged) {
  FUZZ_CHECK(step.recordLength <= sizeof step.record);
  if (wasAccepted) {
    FUZZ_CHECK(step.action == LINK_SERVER_IGNORE || step.action == LINK_SERVER_PLACE);
    return;
  }
  FUZZ_CHECK(step.action != LINK_SERVER_PLACE);
  switch (step.action) {
    case LINK_SERVER_IGNORE:
      FUZZ_CHECK(step.recordLength == 0);
      break;
    case LINK_SERVER_SEND: {
      ChallengeRecord challenge;
      FUZZ_CHECK(RecogniseChallenge(step.record, static_cast<int>(step.recordLength), &challenge));
      FUZZ_CHECK(h->settings.policy != LINK_OFF && h->settings.passwordLength > 0);
      FUZZ_CHECK(linkServerKey.state == LINK_KEY_READY || linkServerKey.state == LINK_KEY_DERIVING);
      FUZZ_CHECK(challenge.iterations == LINK_ITERATIONS);
      FUZZ_CHECK(memcmp(challenge.salt, linkServerKey.salt, LINK_SALT_LEN) == 0);
      FUZZ_CHECK(((challenge.flags & LINK_FLAG_REQUIRES) != 0) == (h->settings.policy == LINK_REQUIRED));
      h->challenge.assign(step.record, step.record + step.recordLength);
      break;
    }
    case LINK_SERVER_REFUSE: {
      ReplyRecord reply;
      FUZZ_CHECK(step.recordLength == REPLY_RECORD_LEN &&
                 RecogniseReply(step.record, REPLY_RECORD_LEN, &reply) != REPLY_ACCEPTED);
      break;
    }
    case LINK_SERVER_ACCEPT:
      h->accepted = true;
      if (step.protectedSession) {
        FUZZ_CHECK(wasChallenged && h->provenRead);
        FUZZ_CHECK(h->local.Verifies(LinkBytes(step.record, step.record + step.recordLength)));
        SealedDirection keys;
        FUZZ_CHECK(DeriveSessionKeys(h->local.key, h->local.offer.data() + 4,
                                     h->local.challenge.data() + 24, &keys) == CRYPTO_OK);
        FUZZ_CHECK(memcmp(&keys, &step.keys, sizeof keys) == 0);
      } else {
        FUZZ_CHECK(h->settings.policy != LINK_REQUIRED && step.recordLength == REPLY_RECORD_LEN);
        FUZZ_CHECK(step.hello.passwordLength == h->settings.passwordLength &&
                   memcmp(step.hello.password, h->settings.password, h->settings.passwordLength) == 0);
      }
      break;
    default:
      FUZZ_CHECK(false);
  }
}

void Read(Harness* h, const LinkBytes& data) {
  LinkBytes copy(data);  // exactly the bytes: ASan sees a read past them
  LinkServerStep step;
  const bool wasAccepted = h->accepted;
  const bool wasChallenged = h->server.state == LINK_SERVER_CHALLENGED;
  LinkServerRead(&h->server, h->settings, h->accepted, copy.data(), static_cast<int>(copy.size()), &step);
  // The stand-in goes on from what the server took: the offer it challenged,
  // the proof it read after its challenge.
  if (step.action == LINK_SERVER_SEND) h->local.offer = copy;
  ProofRecord proof;
  if (wasChallenged && !wasAccepted &&
      RecogniseProof(copy.data(), static_cast<int>(copy.size()), &proof)) {
    h->local.proof = copy;
  }
  if (h->server.state == LINK_SERVER_PROOF_HELD && wasChallenged) h->heldProven = h->provenRead;
  CheckStep(h, step, wasAccepted, wasChallenged);
}

LinkBytes Mutated(FuzzInput* input, LinkBytes record, bool* changed) {
  const uint16_t at = input->U16();
  *changed = false;
  if (at < record.size()) {
    record[at] = static_cast<uint8_t>(record[at] ^ (input->Byte() | 1));
    *changed = true;
  }
  return record;
}

void Run(FuzzInput* input) {
  static Harness h;
  const uint8_t setup = input->Byte();
  h.settings = {static_cast<uint8_t>((setup & 0x03) % 3), (setup & 0x04) ? "" : PASSWORD,
                (setup & 0x04) ? 0u : sizeof PASSWORD - 1, 2510};
  // The run's key as if derived (no PBKDF2 here: the fuzzer would crawl).
  ForgetLinkServerKey();
  const uint8_t keyStates[] = {LINK_KEY_READY, LINK_KEY_DERIVING, LINK_KEY_FAILED, LINK_KEY_NONE};
  linkServerKey.state = keyStates[(setup >> 3) % 4];
  for (size_t i = 0; i < LINK_SALT_LEN; ++i) linkServerKey.salt[i] = static_cast<uint8_t>(i);
  for (size_t i = 0; i < LINK_KEY_LEN; ++i) linkServerKey.key[i] = static_cast<uint8_t>(0xA0 + i);
  h.local = LocalStandIn();
  memcpy(h.local.key, linkServerKey.key, LINK_KEY_LEN);
  h.challenge.clear();
  h.accepted = false;
  h.heldProven = false;
  LinkServerBegin(&h.server);

  for (int ops = 0; ops < 64 && !input->Empty(); ++ops) {
    const uint8_t op = input->Byte();
    h.provenRead = false;
    switch (op % 8) {
      case 0: {  // any bytes
        size_t taken = 0;
        const uint8_t* from = input->Take(input->U16() % (TCP_READ_MAX + 1), &taken);
        Read(&h, LinkBytes(from, from + taken));
        break;
      }
      case 1: {  // the stand-in's offer
        h.local.flags = input->Byte();
        const LinkBytes taken = h.local.offer;
        const LinkBytes offer = h.local.Offer();
        h.local.offer = taken;
        bool changed = false;
        Read(&h, Mutated(input, offer, &changed));
        break;
      }
      case 2: {  // its proof for the last challenge, of the right key or another
        if (h.challenge.empty() || h.local.offer.empty()) break;
        const bool rightKey = (op & 0x08) == 0;
        if (!rightKey) h.local.key[0] ^= 0x55;
        char name[HELLO_FIELD_MAX + 1];
        input->Text(name, sizeof name);
        const LinkBytes taken = h.local.proof;
        const LinkBytes proof = h.local.Proof(h.challenge, name, input->Byte());
        h.local.proof = taken;
        if (!rightKey) h.local.key[0] ^= 0x55;
        if (proof.empty()) break;  // a name no HelloRecord carries
        bool changed = false;
        const LinkBytes read = Mutated(input, proof, &changed);
        // Bytes 2 and 3 are read by nobody (P_s still covers them).
        const bool intact = !changed || memcmp(read.data() + 4, proof.data() + 4, proof.size() - 4) == 0;
        h.provenRead = rightKey && intact;
        Read(&h, read);
        break;
      }
      case 3: {  // a plain HelloRecord, with the password or not
        LinkBytes hello(TCP_READ_MAX);
        const char* password = (op & 0x08) ? "secreT" : h.settings.password;
        hello.resize(BuildHelloRecord(hello.data(), hello.size(), input->Byte(), 800, 600, "LOCALPC",
                                      password));
        Read(&h, hello);
        break;
      }
      case 4: {  // a PositionRecord
        LinkBytes position(POSITION_RECORD_LEN);
        BuildPositionRecord(position.data(), position.size(), static_cast<int16_t>(input->U16()),
                            static_cast<int16_t>(input->U16()));
        Read(&h, position);
        break;
      }
      case 5: {  // the run's key derivation ends
        if (linkServerKey.state != LINK_KEY_DERIVING) break;
        FinishLinkServerKey((op & 0x08) ? CRYPTO_FAILED : CRYPTO_OK);
        const bool wasAccepted = h.accepted;
        const bool held = h.server.state == LINK_SERVER_PROOF_HELD;
        h.provenRead = h.heldProven;
        LinkServerStep step;
        LinkServerKeyReady(&h.server, h.settings, h.accepted, &step);
        CheckStep(&h, step, wasAccepted, held);
        break;
      }
      case 6:  // the connection ends and a new one comes
        LinkServerEnd(&h.server);
        for (uint8_t b : h.server.proof) FUZZ_CHECK(b == 0);
        h.accepted = false;
        h.challenge.clear();
        break;
      default: {  // a refused input port: the connection stays unaccepted
        if (h.accepted && (op & 0x08)) h.accepted = false;
        break;
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input = {data, size, 0};
  Run(&input);
  return 0;
}
