// The protected link's records: built byte for byte, recognised only at their
// exact shape, nothing read beyond what arrived, and passed over by an older
// peer's recognition as the link's compatibility rests on.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "link_records.h"
#include "wire.h"

namespace {

typedef std::vector<uint8_t> Bytes;

Bytes Counting(uint8_t from, size_t count) {
  Bytes out(count);
  for (size_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(from + i);
  return out;
}

Bytes Hello(const std::string& name, const std::string& password, uint8_t flags = HELLO_CAPS) {
  Bytes out(TCP_READ_MAX);
  out.resize(BuildHelloRecord(out.data(), out.size(), flags, 1920, 1080, name.c_str(),
                              password.c_str()));
  return out;
}

Bytes Offer(uint8_t flags = 0) {
  Bytes out(OFFER_RECORD_LEN);
  EXPECT_EQ(BuildOfferRecord(out.data(), out.size(), flags, Counting(0x20, 16).data()), OFFER_RECORD_LEN);
  return out;
}

Bytes Challenge(uint32_t iterations = 100000) {
  Bytes out(CHALLENGE_RECORD_LEN);
  EXPECT_EQ(BuildChallengeRecord(out.data(), out.size(), LINK_FLAG_REQUIRES, iterations,
                                 Counting(0x00, 16).data(), Counting(0x40, 16).data()),
            CHALLENGE_RECORD_LEN);
  return out;
}

Bytes Proof(const Bytes& hello) {
  Bytes out(PROOF_RECORD_MAX + 8);
  out.resize(BuildProofRecord(out.data(), out.size(), Counting(0x60, 32).data(), hello.data(), hello.size()));
  return out;
}

Bytes Reply(const Bytes& reply5) {
  Bytes out(PROTECTED_REPLY_LEN);
  EXPECT_EQ(BuildProtectedReply(out.data(), out.size(), reply5.data(), Counting(0x80, 32).data()),
            PROTECTED_REPLY_LEN);
  return out;
}

Bytes Accept() {
  Bytes out(REPLY_RECORD_LEN);
  BuildAcceptReply(out.data(), out.size(), REMOTE_PROGRAM_VERSION, 2510);
  return out;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Each recogniser sees exactly the bytes given: ASan catches a read past them.
bool IsOffer(Bytes data, OfferRecord* offer = nullptr) {
  OfferRecord unused;
  return RecogniseOffer(data.data(), static_cast<int>(data.size()), offer ? offer : &unused);
}
bool IsChallenge(Bytes data, ChallengeRecord* challenge = nullptr) {
  ChallengeRecord unused;
  return RecogniseChallenge(data.data(), static_cast<int>(data.size()),
                            challenge ? challenge : &unused);
}
bool IsProof(Bytes data, ProofRecord* proof = nullptr) {
  static ProofRecord unused;
  return RecogniseProof(data.data(), static_cast<int>(data.size()), proof ? proof : &unused);
}
bool IsReply(Bytes data, ProtectedReply* reply = nullptr) {
  ProtectedReply unused;
  return RecogniseProtectedReply(data.data(), static_cast<int>(data.size()), reply ? reply : &unused);
}

TEST(LinkRecords, LaidOutByteForByte) {
  EXPECT_EQ(Offer(LINK_FLAG_REQUIRES), Concat({{'O', 0x01, 0x01, 0x00}, Counting(0x20, 16)}));
  EXPECT_EQ(Challenge(0x0001E240),  // 123,456
            Concat({{'C', 0x01, 0x01, 0x00, 0x40, 0xE2, 0x01, 0x00}, Counting(0x00, 16), Counting(0x40, 16)}));
  const Bytes hello = Hello("PC", "");
  EXPECT_EQ(Proof(hello), Concat({{'P', 0x01, 0x00, 0x00}, Counting(0x60, 32), hello}));
  EXPECT_EQ(Reply(Accept()), Concat({{'A', 0x01, 0x00, 0x00}, {ACK, 202, 0, 0xCE, 0x09}, Counting(0x80, 32)}));
  EXPECT_EQ(PROTECTED_REPLY_LEN, 41u);
  EXPECT_EQ(Proof(hello).size(), 36u + 8 + 2);
}

TEST(LinkRecords, RecognisedWithTheirFields) {
  OfferRecord offer;
  ASSERT_TRUE(IsOffer(Offer(LINK_FLAG_REQUIRES), &offer));
  EXPECT_EQ(offer.flags, LINK_FLAG_REQUIRES);
  EXPECT_EQ(Bytes(offer.nonce, offer.nonce + 16), Counting(0x20, 16));

  ChallengeRecord challenge;
  ASSERT_TRUE(IsChallenge(Challenge(0xFEDCBA98), &challenge));
  EXPECT_EQ(challenge.iterations, 0xFEDCBA98u);
  EXPECT_EQ(challenge.flags, LINK_FLAG_REQUIRES);
  EXPECT_EQ(Bytes(challenge.salt, challenge.salt + 16), Counting(0x00, 16));
  EXPECT_EQ(Bytes(challenge.nonce, challenge.nonce + 16), Counting(0x40, 16));

  ProofRecord proof;
  ASSERT_TRUE(IsProof(Proof(Hello("LAB-PC", "", HELLO_SCROLL | HELLO_SELECT_BIT1)), &proof));
  EXPECT_EQ(Bytes(proof.mac, proof.mac + 32), Counting(0x60, 32));
  EXPECT_STREQ(proof.hello.name, "LAB-PC");
  EXPECT_EQ(proof.hello.flags, HELLO_MARK | HELLO_SCROLL | HELLO_SELECT_BIT1);
  EXPECT_EQ(proof.hello.width, 1920);

  ProtectedReply reply;
  ASSERT_TRUE(IsReply(Reply(Accept()), &reply));
  EXPECT_EQ(reply.reply.version, REMOTE_PROGRAM_VERSION);
  EXPECT_EQ(reply.reply.platform, 2510);
  EXPECT_EQ(Bytes(reply.mac, reply.mac + 32), Counting(0x80, 32));
}

// A record one byte short or long, with another mark or version, is no record.
TEST(LinkRecords, OnlyTheExactShapeIsRecognised) {
  struct Case {
    const char* what;
    Bytes record;
    bool (*recognise)(Bytes);
  };
  const Case cases[] = {
      {"offer", Offer(), [](Bytes b) { return IsOffer(b); }},
      {"challenge", Challenge(), [](Bytes b) { return IsChallenge(b); }},
      {"proof", Proof(Hello("PC", "")), [](Bytes b) { return IsProof(b); }},
      {"reply", Reply(Accept()), [](Bytes b) { return IsReply(b); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(c.recognise(c.record));
    Bytes shorter(c.record.begin(), c.record.end() - 1);
    EXPECT_FALSE(c.recognise(shorter));
    Bytes longer(c.record);
    longer.push_back(ETX);
    EXPECT_FALSE(c.recognise(longer));
    Bytes version(c.record);
    version[1] = 0x02;
    EXPECT_FALSE(c.recognise(version));
    Bytes mark(c.record);
    mark[0] = static_cast<uint8_t>(mark[0] ^ 0x20);
    EXPECT_FALSE(c.recognise(mark));
    EXPECT_FALSE(c.recognise(Bytes()));
  }
  OfferRecord offer;
  EXPECT_FALSE(RecogniseOffer(Offer().data(), -1, &offer));
}

TEST(LinkRecords, BuildingRefusesTooSmallABuffer) {
  uint8_t out[PROOF_RECORD_MAX];
  const Bytes nonce = Counting(0, 32);
  EXPECT_EQ(BuildOfferRecord(out, OFFER_RECORD_LEN - 1, 0, nonce.data()), 0u);
  EXPECT_EQ(BuildChallengeRecord(out, CHALLENGE_RECORD_LEN - 1, 0, 1, nonce.data(), nonce.data()), 0u);
  const Bytes hello = Hello("PC", "");
  EXPECT_EQ(BuildProofRecord(out, PROOF_HEADER_LEN + hello.size() - 1, nonce.data(), hello.data(),
                             hello.size()),
            0u);
  EXPECT_EQ(BuildProtectedReply(out, PROTECTED_REPLY_LEN - 1, Accept().data(), nonce.data()), 0u);
  HeldSet held = {};
  EXPECT_EQ(BuildHeldRecord(out, HELD_RECORD_LEN - 1, held), 0u);
  // A proof carries a hello of 8 to 263 bytes, no other.
  const Bytes tooShort(7, HELLO_MARK);
  EXPECT_EQ(BuildProofRecord(out, sizeof out, nonce.data(), tooShort.data(), tooShort.size()), 0u);
  const Bytes tooLong(PROOF_HELLO_MAX + 1, HELLO_MARK);
  EXPECT_EQ(BuildProofRecord(out, sizeof out, nonce.data(), tooLong.data(), tooLong.size()), 0u);
}

// The proof stands in for the password: its hello has none, and is the whole rest of the read.
TEST(LinkRecords, ProofHelloIsWholeAndWithoutPassword) {
  EXPECT_FALSE(IsProof(Proof(Hello("PC", "secret"))));
  Bytes trailing = Proof(Hello("PC", ""));
  trailing.insert(trailing.end(), {'x', ETX});  // a second ETX: the hello's own is not its end
  EXPECT_FALSE(IsProof(trailing));
  Bytes noTab = Proof(Hello("PC", ""));
  noTab[PROOF_HEADER_LEN + 8] = 'C';  // the TAB after "PC"
  EXPECT_FALSE(IsProof(noTab));
  Bytes noMark = Proof(Hello("PC", ""));
  noMark[PROOF_HEADER_LEN] = HELLO_CAPS;
  EXPECT_FALSE(IsProof(noMark));

  const std::string longest(HELLO_FIELD_MAX, 'n');
  const Bytes longestProof = Proof(Hello(longest, ""));
  ASSERT_EQ(longestProof.size(), PROOF_RECORD_MAX);
  ProofRecord proof;
  ASSERT_TRUE(IsProof(longestProof, &proof));
  EXPECT_EQ(proof.hello.nameLength, HELLO_FIELD_MAX);
}

TEST(LinkRecords, ProtectedReplyCarriesOnlyAnAcceptance) {
  Bytes nak(REPLY_RECORD_LEN);
  BuildRefuseReply(nak.data(), nak.size(), 'P', 'W');
  EXPECT_FALSE(IsReply(Reply(nak)));
  Bytes position(REPLY_RECORD_LEN);
  BuildPositionRecord(position.data(), position.size(), 1, 2);
  EXPECT_FALSE(IsReply(Reply(position)));
}

// An older VelkanR drops an offer (and never gets a proof); an older Velkan
// never offers, and would drop a challenge or protected reply as no ReplyRecord.
// It still reads a HelloRecord with the fallback mark as ever.
TEST(LinkRecords, OlderPeersPassThemOver) {
  HelloRecord hello;
  PositionRecord position;
  for (const Bytes& record : {Offer(), Offer(LINK_FLAG_REQUIRES), Proof(Hello("PC", ""))}) {
    Bytes copy(record);
    EXPECT_EQ(RecogniseTcpRecord(copy.data(), static_cast<int>(copy.size()), &hello, &position),
              TCP_IGNORED);
  }
  ReplyRecord reply;
  for (const Bytes& record : {Challenge(), Reply(Accept())}) {
    Bytes copy(record);
    EXPECT_EQ(RecogniseReply(copy.data(), static_cast<int>(copy.size()), &reply), REPLY_IGNORED);
  }
  Bytes fallback = Hello("PC", "secret", HELLO_CAPS | HELLO_FALLBACK);
  ASSERT_EQ(RecogniseTcpRecord(fallback.data(), static_cast<int>(fallback.size()), &hello, &position),
            TCP_HELLO);
  EXPECT_STREQ(hello.password, "secret");
  EXPECT_EQ(hello.flags & HELLO_RELATIVE, 0);  // the one bit of those an older VelkanR reads
}

TEST(HeldRecord, LaidOutAsBitmapAndButtons) {
  HeldSet held = {};
  held.keys[0x10 / 8] |= 1u << (0x10 % 8);  // Shift
  held.keys[0xFF / 8] |= 1u << (0xFF % 8);
  held.buttons = HELD_BUTTON_LEFT | HELD_BUTTON_X | 0xF0;
  Bytes out(HELD_RECORD_LEN);
  ASSERT_EQ(BuildHeldRecord(out.data(), out.size(), held), 34u);
  Bytes expected(34, 0);
  expected[0] = HELD_RECORD_MARK;
  expected[1 + 2] = 0x01;
  expected[1 + 31] = 0x80;
  expected[33] = HELD_BUTTON_LEFT | HELD_BUTTON_X;
  EXPECT_EQ(out, expected);

  HeldSet back;
  ASSERT_TRUE(RecogniseHeldRecord(out.data(), out.size(), &back));
  EXPECT_TRUE(HeldKey(back, 0x10));
  EXPECT_TRUE(HeldKey(back, 0xFF));
  EXPECT_FALSE(HeldKey(back, 0x11));
  EXPECT_EQ(back.buttons, HELD_BUTTON_LEFT | HELD_BUTTON_X);

  out[33] = 0xFF;
  ASSERT_TRUE(RecogniseHeldRecord(out.data(), out.size(), &back));
  EXPECT_EQ(back.buttons, HELD_BUTTONS);
}

TEST(HeldRecord, OnlyItsLengthAndMark) {
  Bytes record(HELD_RECORD_LEN, 0);
  record[0] = HELD_RECORD_MARK;
  HeldSet held;
  for (size_t length : {size_t{0}, size_t{1}, HELD_RECORD_LEN - 1, HELD_RECORD_LEN + 1}) {
    Bytes copy(record);
    copy.resize(length, 0);
    EXPECT_FALSE(RecogniseHeldRecord(copy.data(), copy.size(), &held)) << length;
  }
  record[0] = KEY_BASE;
  EXPECT_FALSE(RecogniseHeldRecord(record.data(), record.size(), &held));
}

}  // namespace
