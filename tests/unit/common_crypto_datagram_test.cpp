// Sealed datagrams: their layout byte by byte, the round trip of the UDP
// records, replays, late and too old numbers, forgeries that must not move
// the window, another session's datagrams, and every length out of bounds.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "crypto_seam.h"
#include "sealed_datagram.h"
#include "wire.h"

namespace {

typedef std::vector<uint8_t> Bytes;

SealedDirection Keys(uint8_t keyByte, uint8_t saltByte) {
  SealedDirection keys;
  for (size_t i = 0; i < sizeof keys.key; ++i) keys.key[i] = static_cast<uint8_t>(keyByte + i);
  for (size_t i = 0; i < sizeof keys.salt; ++i) keys.salt[i] = static_cast<uint8_t>(saltByte + i);
  return keys;
}

const Bytes KEY_A_DOWN = {KEY_BASE, 0x41, 0x1E};
const Bytes MOUSE_MOVE_TO = {0x80, 0x80, 0x02, 0x00, 0x02};

class SealedDatagramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(StartSealer(&sealer, Keys(0x10, 0xA0)), CRYPTO_OK);
    ASSERT_EQ(StartOpener(&opener, Keys(0x10, 0xA0)), CRYPTO_OK);
  }
  void TearDown() override {
    EndSealer(&sealer);
    EndOpener(&opener);
  }

  Bytes Seal(const Bytes& record) {
    Bytes out(SEALED_DATAGRAM_MAX);
    out.resize(SealDatagram(&sealer, record.data(), record.size(), out.data(), out.size()));
    return out;
  }

  // Opens exactly the bytes given (ASan sees a read past them); the record read, if any.
  int Open(const Bytes& datagram, Bytes* record = nullptr) {
    Bytes copy(datagram);
    uint8_t out[SEALED_RECORD_MAX];
    memset(out, 0xA5, sizeof out);
    size_t length = 99;
    int result =
        OpenDatagram(&opener, copy.data(), static_cast<int>(copy.size()), out, sizeof out, &length);
    if (record != nullptr) record->assign(out, out + length);
    if (result != SEALED_OPENED) {
      EXPECT_EQ(length, 0u);
      for (uint8_t b : out) EXPECT_EQ(b, 0);
    }
    return result;
  }

  DatagramSealer sealer = {};
  DatagramOpener opener = {};
};

TEST_F(SealedDatagramTest, LayoutIsMarkNumberSealedRecordTag) {
  Seal(KEY_A_DOWN);
  Bytes datagram = Seal(KEY_A_DOWN);  // the second: number 2
  ASSERT_EQ(datagram.size(), 28u);
  const Bytes header = {0xC0, 0, 0, 0, 0, 0, 0, 0, 2};
  EXPECT_EQ(Bytes(datagram.begin(), datagram.begin() + 9), header);
  // The same bytes straight from the seam: nonce = salt | number, AAD = header.
  CryptoGcmKey key = {};
  ASSERT_EQ(CryptoGcmKeyMake(&key, Keys(0x10, 0xA0).key), CRYPTO_OK);
  uint8_t nonce[GCM_NONCE_LEN] = {0xA0, 0xA1, 0xA2, 0xA3, 0, 0, 0, 0, 0, 0, 0, 2};
  uint8_t sealed[3], tag[GCM_TAG_LEN];
  ASSERT_EQ(CryptoSealAes256Gcm(&key, nonce, header.data(), header.size(), KEY_A_DOWN.data(), 3,
                                sealed, sizeof sealed, tag),
            CRYPTO_OK);
  CryptoGcmKeyEnd(&key);
  EXPECT_EQ(Bytes(datagram.begin() + 9, datagram.begin() + 12), Bytes(sealed, sealed + 3));
  EXPECT_EQ(Bytes(datagram.begin() + 12, datagram.end()), Bytes(tag, tag + GCM_TAG_LEN));
}

TEST_F(SealedDatagramTest, UdpRecordsMakeTheRoundTrip) {
  uint8_t bye[BYE_RECORD_LEN];
  BuildByeRecord(bye, sizeof bye);
  struct Case {
    Bytes record;
    size_t datagramLength;
  } cases[] = {{KEY_A_DOWN, 28},
               {MOUSE_MOVE_TO, 30},
               {Bytes(bye, bye + 3), 28},
               {{0x01}, 26},
               {Bytes(SEALED_RECORD_MAX, 0x5A), SEALED_DATAGRAM_MAX}};
  for (const Case& c : cases) {
    Bytes datagram = Seal(c.record);
    ASSERT_EQ(datagram.size(), c.datagramLength);
    EXPECT_NE(Bytes(datagram.begin() + 9, datagram.end() - 16), c.record);
    Bytes record;
    ASSERT_EQ(Open(datagram, &record), SEALED_OPENED);
    EXPECT_EQ(record, c.record);
  }
}

TEST_F(SealedDatagramTest, EachDatagramOpensOnceInAnyOrderInsideTheWindow) {
  std::vector<Bytes> datagrams;
  for (int i = 0; i < 6; ++i) datagrams.push_back(Seal(MOUSE_MOVE_TO));
  for (int i : {5, 2, 3, 0, 4, 1}) EXPECT_EQ(Open(datagrams[i]), SEALED_OPENED) << i;
  for (int i = 0; i < 6; ++i) EXPECT_EQ(Open(datagrams[i]), SEALED_REPLAYED) << i;
}

TEST_F(SealedDatagramTest, ANumberThatLeftTheWindowIsRefused) {
  std::vector<Bytes> datagrams;
  for (int i = 0; i < 1100; ++i) datagrams.push_back(Seal(KEY_A_DOWN));
  ASSERT_EQ(Open(datagrams[1099]), SEALED_OPENED);  // number 1100
  EXPECT_EQ(Open(datagrams[75]), SEALED_REPLAYED);  // number 76: 1024 behind
  EXPECT_EQ(Open(datagrams[76]), SEALED_OPENED);    // number 77: the oldest still held
}

TEST_F(SealedDatagramTest, AForgedNumberFarAheadDoesNotMoveTheWindow) {
  Bytes first = Seal(KEY_A_DOWN), second = Seal(KEY_A_DOWN);
  ASSERT_EQ(Open(second), SEALED_OPENED);
  ReplayWindow before = opener.window;
  // The number of a real datagram rewritten: it is the AAD, so nothing opens.
  Bytes forged = first;
  forged[1] = 0x7F;
  EXPECT_EQ(Open(forged), SEALED_REFUSED);
  // A datagram made up whole, of any length.
  for (size_t length = SEALED_DATAGRAM_MIN; length <= SEALED_DATAGRAM_MAX; ++length) {
    Bytes madeUp(length, 0x33);
    madeUp[0] = SEALED_MARK;
    madeUp[1] = 0x01;
    EXPECT_EQ(Open(madeUp), SEALED_REFUSED) << length;
  }
  EXPECT_EQ(memcmp(&before, &opener.window, sizeof before), 0);
  EXPECT_EQ(Open(first), SEALED_OPENED);  // 1 is still late but inside the window
}

TEST_F(SealedDatagramTest, EveryFlippedBitIsRefusedAndTheDatagramStillOpensAfter) {
  Bytes datagram = Seal(MOUSE_MOVE_TO);
  for (size_t bit = 0; bit < datagram.size() * 8; ++bit) {
    Bytes flipped = datagram;
    flipped[bit / 8] ^= static_cast<uint8_t>(1 << (bit % 8));
    int result = Open(flipped);
    // The mark's bits make it no sealed datagram; the number's last bit makes it 0.
    int expected = bit < 8 ? SEALED_NOT_SEALED : bit == 64 ? SEALED_REPLAYED : SEALED_REFUSED;
    EXPECT_EQ(result, expected) << "bit " << bit;
  }
  EXPECT_EQ(opener.window.highest, 0u);
  EXPECT_EQ(Open(datagram), SEALED_OPENED);
}

TEST_F(SealedDatagramTest, AnotherSessionsOrDirectionsDatagramIsRefused) {
  Bytes old = Seal(KEY_A_DOWN);  // number 1 under the last session's keys
  struct Case {
    const char* name;
    SealedDirection keys;
  } cases[] = {{"new key", Keys(0x20, 0xA0)}, {"other salt", Keys(0x10, 0xB0)}};
  for (const Case& c : cases) {
    ASSERT_EQ(StartOpener(&opener, c.keys), CRYPTO_OK);  // the last session's key is ended
    EXPECT_EQ(Open(old), SEALED_REFUSED) << c.name;
    // The new session's own number 1 opens all the same.
    DatagramSealer current = {};
    ASSERT_EQ(StartSealer(&current, c.keys), CRYPTO_OK);
    Bytes fresh(SEALED_DATAGRAM_MAX);
    fresh.resize(SealDatagram(&current, KEY_A_DOWN.data(), 3, fresh.data(), fresh.size()));
    EndSealer(&current);
    EXPECT_EQ(Open(fresh), SEALED_OPENED) << c.name;
  }
}

TEST_F(SealedDatagramTest, PlainRecordsAndOddLengthsAreNotSealedDatagrams) {
  Bytes datagram = Seal(KEY_A_DOWN);
  for (size_t length = 0; length < SEALED_DATAGRAM_MIN; ++length) {
    EXPECT_EQ(Open(Bytes(datagram.begin(), datagram.begin() + length)), SEALED_NOT_SEALED)
        << length;
  }
  Bytes tooLong(SEALED_DATAGRAM_MAX + 1, 0);
  tooLong[0] = SEALED_MARK;
  EXPECT_EQ(Open(tooLong), SEALED_NOT_SEALED);
  EXPECT_EQ(Open(KEY_A_DOWN), SEALED_NOT_SEALED);
  EXPECT_EQ(Open(MOUSE_MOVE_TO), SEALED_NOT_SEALED);
  uint8_t out[SEALED_RECORD_MAX];
  size_t length = 99;
  EXPECT_EQ(OpenDatagram(&opener, datagram.data(), -1, out, sizeof out, &length),
            SEALED_NOT_SEALED);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(Open(datagram), SEALED_OPENED);
}

TEST_F(SealedDatagramTest, ARecordBufferTooSmallTakesNothing) {
  Bytes datagram = Seal(MOUSE_MOVE_TO);
  uint8_t out[4];
  size_t length = 99;
  EXPECT_EQ(OpenDatagram(&opener, datagram.data(), static_cast<int>(datagram.size()), out,
                         sizeof out, &length),
            SEALED_FAILED);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(Open(datagram), SEALED_OPENED);
}

TEST_F(SealedDatagramTest, SealRefusesWhatDoesNotFitAndKeepsItsNumber) {
  uint8_t out[SEALED_DATAGRAM_MAX + 1];
  Bytes longest(SEALED_RECORD_MAX + 1, 1);
  EXPECT_EQ(SealDatagram(&sealer, longest.data(), longest.size(), out, sizeof out), 0u);
  EXPECT_EQ(SealDatagram(&sealer, KEY_A_DOWN.data(), 0, out, sizeof out), 0u);
  EXPECT_EQ(SealDatagram(&sealer, KEY_A_DOWN.data(), 3, out, 27), 0u);
  EXPECT_EQ(SealDatagram(&sealer, KEY_A_DOWN.data(), 3, out, 28), 28u);
  EXPECT_EQ(out[8], 1);  // none of the refusals used a number
}

TEST_F(SealedDatagramTest, NoNumberIsSealedUnderTwice) {
  uint8_t out[SEALED_DATAGRAM_MAX];
  sealer.nextSequence = UINT64_MAX - 1;
  EXPECT_EQ(SealDatagram(&sealer, KEY_A_DOWN.data(), 3, out, sizeof out), 28u);
  EXPECT_EQ(SealDatagram(&sealer, KEY_A_DOWN.data(), 3, out, sizeof out), 0u);
  DatagramSealer unstarted = {};
  EXPECT_EQ(SealDatagram(&unstarted, KEY_A_DOWN.data(), 3, out, sizeof out), 0u);
}

TEST_F(SealedDatagramTest, EndedEndsSealAndOpenNothing) {
  Bytes first = Seal(KEY_A_DOWN), second = Seal(KEY_A_DOWN);
  ASSERT_EQ(Open(first), SEALED_OPENED);
  EndSealer(&sealer);
  uint8_t out[SEALED_DATAGRAM_MAX];
  EXPECT_EQ(SealDatagram(&sealer, KEY_A_DOWN.data(), 3, out, sizeof out), 0u);
  EndOpener(&opener);
  EXPECT_EQ(Open(second), SEALED_FAILED);
  EXPECT_EQ(opener.key.platform, nullptr);
  EndOpener(&opener);  // ending twice does nothing
}

}  // namespace
