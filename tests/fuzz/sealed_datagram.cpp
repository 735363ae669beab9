// Sealed datagrams at the receiving end, on libcrypto: bytes of any kind
// opened, and the datagrams of a real sealer delivered late, twice, with a
// byte changed, cut or lengthened, or after a new session's keys. Whatever
// arrives, only an unchanged datagram of the current session opens, each at
// most once and only while its number is inside the window, with the record
// that was sealed; anything that does not open leaves the window as it was.
// The same seed gives the same keys in every run, so the fuzzer can learn a
// datagram in one run and send it as raw bytes in another before this run has
// sealed it: such bytes count as sent when sealing the record they open to
// under that number gives them again.
#include <string.h>

#include <set>
#include <vector>

#include "fuzz_input.h"
#include "sealed_datagram.h"

namespace {

struct Sent {
  std::vector<uint8_t> datagram;
  std::vector<uint8_t> record;
  uint64_t sequence;
  int session;
};

DatagramSealer sealer;
DatagramOpener opener;
int session;
SealedDirection sessionKeys;
std::vector<Sent> sent;
// The model of the window: the numbers taken and the highest.
std::set<uint64_t> taken;
uint64_t highest;

// Every session's key differs from the others' (its count is in it).
void StartSession(uint8_t seed) {
  ++session;
  SealedDirection keys;
  for (size_t i = 0; i < sizeof keys.key; ++i) keys.key[i] = static_cast<uint8_t>(seed + 3 * i);
  memcpy(keys.key, &session, sizeof session);
  for (size_t i = 0; i < sizeof keys.salt; ++i) keys.salt[i] = static_cast<uint8_t>(seed ^ i);
  sessionKeys = keys;
  FUZZ_CHECK(StartSealer(&sealer, keys) == CRYPTO_OK);
  FUZZ_CHECK(StartOpener(&opener, keys) == CRYPTO_OK);
  taken.clear();
  highest = 0;
}

bool FreshInModel(uint64_t sequence) {
  if (sequence == 0) return false;
  if (sequence > highest) return true;
  return highest - sequence < REPLAY_WINDOW_SIZE && taken.count(sequence) == 0;
}

// Opens exactly these bytes; checks what every open must leave behind.
int Open(const std::vector<uint8_t>& bytes, std::vector<uint8_t>* record) {
  ReplayWindow before = opener.window;
  uint8_t out[SEALED_RECORD_MAX];
  memset(out, 0xA5, sizeof out);
  size_t length = 99;
  int result =
      OpenDatagram(&opener, bytes.data(), static_cast<int>(bytes.size()), out, sizeof out, &length);
  if (result == SEALED_OPENED) {
    FUZZ_CHECK(length >= 1 && length <= SEALED_RECORD_MAX);
    record->assign(out, out + length);
  } else {
    FUZZ_CHECK(length == 0);
    for (uint8_t b : out) FUZZ_CHECK(b == 0);
    FUZZ_CHECK(memcmp(&before, &opener.window, sizeof before) == 0);
  }
  return result;
}

// Which sent datagram of this session these bytes are, unchanged; null for none.
const Sent* SentAs(const std::vector<uint8_t>& bytes) {
  for (const Sent& s : sent) {
    if (s.session == session && s.datagram == bytes) return &s;
  }
  return nullptr;
}

// The number a datagram of at least SEALED_HEADER_LEN bytes carries.
uint64_t SequenceOf(const std::vector<uint8_t>& bytes) {
  uint64_t sequence = 0;
  for (size_t i = 1; i < SEALED_HEADER_LEN; ++i) sequence = sequence << 8 | bytes[i];
  return sequence;
}

// Whether bytes that opened to `record` are what this session's key seals
// for that record under the number they carry.
bool SealedUnderThisSession(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& record) {
  DatagramSealer again = {};
  FUZZ_CHECK(StartSealer(&again, sessionKeys) == CRYPTO_OK);
  again.nextSequence = SequenceOf(bytes);
  uint8_t out[SEALED_DATAGRAM_MAX];
  size_t length = SealDatagram(&again, record.data(), record.size(), out, sizeof out);
  EndSealer(&again);
  return length == bytes.size() && memcmp(out, bytes.data(), length) == 0;
}

void Deliver(const std::vector<uint8_t>& bytes) {
  const Sent* original = SentAs(bytes);
  std::vector<uint8_t> record;
  int result = Open(bytes, &record);
  if (original == nullptr) {
    if (result != SEALED_OPENED) return;
    FUZZ_CHECK(SealedUnderThisSession(bytes, record));
  }
  uint64_t sequence = original != nullptr ? original->sequence : SequenceOf(bytes);
  bool fresh = FreshInModel(sequence);
  FUZZ_CHECK(result == (fresh ? SEALED_OPENED : SEALED_REPLAYED));
  if (result != SEALED_OPENED) return;
  if (original != nullptr) FUZZ_CHECK(record == original->record);
  taken.insert(sequence);
  if (sequence > highest) highest = sequence;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input = {data, size, 0};
  sent.clear();
  session = 0;
  StartSession(input.Byte());
  while (!input.Empty()) {
    uint8_t op = input.Byte();
    switch (op & 3) {
      case 0: {  // seal a record; bit 2: after a jump of the sender's numbers
        if (op & 4) {
          sealer.nextSequence += 1 + uint64_t{input.U16()} * static_cast<uint64_t>((op >> 3) + 1);
        }
        size_t length = 1 + input.Byte() % SEALED_RECORD_MAX;
        size_t got = 0;
        const uint8_t* bytes = input.Take(length, &got);
        if (got == 0) break;
        Sent s;
        s.record.assign(bytes, bytes + got);
        s.sequence = sealer.nextSequence;
        s.session = session;
        s.datagram.resize(SEALED_DATAGRAM_MAX);
        size_t sealed = SealDatagram(&sealer, bytes, got, s.datagram.data(), s.datagram.size());
        FUZZ_CHECK(sealed == SEALED_OVERHEAD + got);
        s.datagram.resize(sealed);
        FUZZ_CHECK(s.datagram[0] == SEALED_MARK);
        if (sent.size() < 512) sent.push_back(s);
        break;
      }
      case 1: {  // one sent datagram again, as it was or changed
        if (sent.empty()) break;
        std::vector<uint8_t> bytes = sent[input.U16() % sent.size()].datagram;
        uint8_t how = input.Byte();
        uint8_t value = input.Byte();
        size_t at = input.Byte() % bytes.size();
        if ((how & 3) == 1 && value != 0) bytes[at] ^= value;
        if ((how & 3) == 2) bytes.resize(at);
        if ((how & 3) == 3) bytes.insert(bytes.end(), 1 + value % 8, value);
        Deliver(bytes);
        break;
      }
      case 2: {  // bytes of any kind; bit 2: made to look sealed
        size_t got = 0;
        const uint8_t* bytes = input.Take(input.Byte() % (SEALED_DATAGRAM_MAX + 8), &got);
        std::vector<uint8_t> raw(bytes, bytes + got);
        if ((op & 4) && !raw.empty()) raw[0] = SEALED_MARK;
        Deliver(raw);
        break;
      }
      default:  // a new session: new keys, every earlier datagram of no use
        StartSession(input.Byte());
        break;
    }
  }
  EndSealer(&sealer);
  EndOpener(&opener);
  for (const Sent& s : sent) {
    std::vector<uint8_t> record;
    FUZZ_CHECK(Open(s.datagram, &record) != SEALED_OPENED);
  }
  return 0;
}
