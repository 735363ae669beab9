// Velkan's side of the protected link: any sequence of reads (any bytes, or a
// stand-in VelkanR's challenge and protected reply, whole or with a byte
// changed), timers and derivations drives the state machine, and it never
// opens a protected session that P_s did not prove, never sends the password
// where its policy or a PC seen protected forbids, asks only for iterations in
// bounds, and leaves nothing secret once done.
#include <string.h>

#include "fuzz_input.h"
#include "link_client.h"
#include "link_memory.h"
#include "link_peers.h"

namespace {

const char PASSWORD[] = "secret";

struct Harness {
  LinkClient client;
  LinkClientSettings settings;
  const char* password;
  RemoteStandIn remote;
  LinkClientStep asked;  // the last step that asked for a derivation
  bool provenReply;      // the last read was the stand-in's reply to the proof, as it made it
  bool started;
};

bool InClient(const LinkClient& client, const uint8_t* at, size_t length) {
  const uint8_t* begin = reinterpret_cast<const uint8_t*>(&client);
  return at >= begin && at + length <= begin + sizeof client;
}

void CheckStep(Harness* h, const LinkClientStep& step, bool seenBefore, bool wasDone) {
  const LinkClient& client = h->client;
  if (wasDone) {
    FUZZ_CHECK(step.sendLength == 0 && step.outcome == LINK_GOING_ON && !step.derive);
    FUZZ_CHECK(step.startTimer == LINK_TIMER_NONE);
    return;
  }
  if (step.sendLength != 0) {
    FUZZ_CHECK(step.sendLength <= static_cast<size_t>(TCP_READ_MAX));
    FUZZ_CHECK(InClient(client, step.send, step.sendLength));
    if (step.send == client.hello) {
      // The password goes out only where no protection is asked for, or as
      // the fallback to a PC not seen protected.
      FUZZ_CHECK(h->settings.policy != LINK_REQUIRED);
      if (client.hello[0] & HELLO_FALLBACK) FUZZ_CHECK(!seenBefore);
    }
  }
  if (step.derive) {
    FUZZ_CHECK(step.iterations >= LINK_ITERATIONS_MIN && step.iterations <= LINK_ITERATIONS_MAX);
    h->asked = step;
  }
  if (step.startTimer != LINK_TIMER_NONE) {
    FUZZ_CHECK(step.timerMs == (step.startTimer == LINK_TIMER_OFFER ? LINK_OFFER_WAIT_MS
                                                                     : LINK_RESEND_WAIT_MS));
  }
  if (step.outcome == LINK_GOING_ON) return;
  FUZZ_CHECK(client.state == LINK_CLIENT_DONE && client.timer == LINK_TIMER_NONE);
  for (uint8_t b : client.hello) FUZZ_CHECK(b == 0);
  for (uint8_t b : client.key) FUZZ_CHECK(b == 0);
  if (step.outcome == LINK_CLIENT_ACCEPTED && step.protectedSession) {
    FUZZ_CHECK(h->provenReply);
    SealedDirection keys;
    FUZZ_CHECK(DeriveSessionKeys(h->remote.key, client.offer + 4, client.challenge + 24, &keys) ==
               CRYPTO_OK);
    FUZZ_CHECK(memcmp(&keys, &step.keys, sizeof keys) == 0);
  }
  if (step.outcome == LINK_CLIENT_ACCEPTED && !step.protectedSession) {
    FUZZ_CHECK(h->settings.policy != LINK_REQUIRED);
  }
}

void Read(Harness* h, const LinkBytes& data) {
  LinkBytes copy(data);  // exactly the bytes: ASan sees a read past them
  LinkClientStep step;
  const bool seen = linkMemory[h->client.memory].seenProtected != 0;
  const bool done = h->client.state == LINK_CLIENT_DONE;
  LinkClientRead(&h->client, copy.data(), static_cast<int>(copy.size()), &step);
  CheckStep(h, step, seen, done);
}

// A read from the input: a byte changed at a place it names, or none.
LinkBytes Mutated(FuzzInput* input, LinkBytes record, bool* changed) {
  const uint8_t at = input->Byte();
  *changed = false;
  if (at < record.size()) {
    const uint8_t by = input->Byte();
    record[at] = static_cast<uint8_t>(record[at] ^ (by | 1));
    *changed = true;
  }
  return record;
}

void Run(FuzzInput* input) {
  static Harness h;
  memset(&h.client, 0, sizeof h.client);
  h.client.state = LINK_CLIENT_DONE;
  h.started = false;
  h.provenReply = false;
  h.asked = LinkClientStep();
  ForgetLinkMemory();
  const uint8_t setup = input->Byte();
  h.settings = {static_cast<uint8_t>((setup & 0x03) % 3), (setup & 0x04) == 0};
  h.password = (setup & 0x08) ? "" : PASSWORD;
  h.remote = RemoteStandIn();
  // The key a derivation of the password gives for the stand-in's salt (no
  // PBKDF2 here: the fuzzer would crawl); any other salt gets another key.
  for (size_t i = 0; i < LINK_KEY_LEN; ++i) h.remote.key[i] = static_cast<uint8_t>(0xA0 + i);

  for (int ops = 0; ops < 64 && !input->Empty(); ++ops) {
    const uint8_t op = input->Byte();
    LinkClientStep step;
    const bool seen = h.started && linkMemory[h.client.memory].seenProtected != 0;
    const bool done = h.started && h.client.state == LINK_CLIENT_DONE;
    h.provenReply = false;
    switch (op % 8) {
      case 0: {  // connect, to one of two PCs
        const LinkHelloFields fields = {static_cast<uint8_t>(HELLO_MARK | (input->Byte() & 0x7F)),
                                        1920, 1080, "LOCALPC", h.password};
        LinkClientConnected(&h.client, h.settings, (op & 0x08) ? "PC-2" : "PC-1", fields, &step);
        h.started = true;
        CheckStep(&h, step, false, false);
        break;
      }
      case 1: {  // any bytes
        size_t taken = 0;
        const uint8_t* from = input->Take(input->U16() % (TCP_READ_MAX + 1), &taken);
        Read(&h, LinkBytes(from, from + taken));
        break;
      }
      case 2:  // a timer
        if (!h.started) break;
        LinkClientTimerFired(&h.client, static_cast<uint8_t>(input->Byte() % 3), &step);
        CheckStep(&h, step, seen, done);
        break;
      case 3: {  // the stand-in's challenge to the offer sent
        if (!h.started) break;
        h.remote.iterations = (op & 0x08) ? input->U16() * 4u : LINK_ITERATIONS_MIN;
        h.remote.flags = input->Byte();
        bool changed = false;
        Read(&h, Mutated(input, h.remote.Challenge(LinkBytes(h.client.offer, h.client.offer + OFFER_RECORD_LEN)),
                         &changed));
        break;
      }
      case 4: {  // the derivation asked for ends
        if (!h.started || !h.asked.derive) break;
        uint8_t key[LINK_KEY_LEN];
        memcpy(key, h.remote.key, sizeof key);
        if (memcmp(h.asked.salt, h.remote.salt.data(), LINK_SALT_LEN) != 0) key[0] ^= 0xFF;
        const int result = (op & 0x08) ? CRYPTO_FAILED : CRYPTO_OK;
        LinkClientKeyReady(&h.client, h.asked.salt, h.asked.iterations, result, key, &step);
        CheckStep(&h, step, seen, done);
        break;
      }
      case 5: {  // the stand-in's protected reply to the proof sent, as a rogue would answer too
        if (!h.started || h.client.proofLength < PROOF_RECORD_MIN) break;
        const LinkBytes proof(h.client.proof, h.client.proof + h.client.proofLength);
        LinkBytes reply = h.remote.Answer(proof, nullptr, false);
        if (reply.empty()) break;
        bool changed = false;
        const LinkBytes read = Mutated(input, reply, &changed);
        // Bytes 2 and 3 are read by nobody; any other changed byte must fail P_s.
        const bool intact = !changed || memcmp(read.data() + 4, reply.data() + 4, reply.size() - 4) == 0;
        // Proven only when the proof carried the stand-in's key and its transcript.
        h.provenReply = intact && memcmp(h.client.challenge, h.remote.challenge.data(),
                                         CHALLENGE_RECORD_LEN) == 0 &&
                        memcmp(h.client.offer, h.remote.offer.data(), OFFER_RECORD_LEN) == 0;
        Read(&h, read);
        break;
      }
      case 6: {  // a plain ReplyRecord
        LinkBytes reply(REPLY_RECORD_LEN);
        if (op & 0x08) {
          BuildAcceptReply(reply.data(), reply.size(), input->U16(), input->U16());
        } else {
          const char reasons[] = "PWSRWAKFxx";
          const uint8_t pick = static_cast<uint8_t>(input->Byte() % 5);
          BuildRefuseReply(reply.data(), reply.size(), reasons[2 * pick], reasons[2 * pick + 1]);
        }
        Read(&h, reply);
        break;
      }
      default:
        if (h.started) LinkClientEnd(&h.client);
        break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input = {data, size, 0};
  Run(&input);
  return 0;
}
