// Published test vectors of the cryptography seam and HKDF, in one table that
// both the native tests (on libcrypto) and tools/cryptocheck (on CNG, under
// Wine) run, and the hex reader they are written in.
#pragma once
#include <stddef.h>
#include <stdint.h>

// Reads hex text into out: the byte count, or -1 for an odd length, a
// character that is no hex digit, or more than `capacity` bytes.
inline int FromHex(const char* hex, uint8_t* out, size_t capacity) {
  size_t count = 0;
  for (; hex[0] != '\0'; hex += 2) {
    int digits[2];
    for (int i = 0; i < 2; ++i) {
      char c = hex[i];
      digits[i] = c >= '0' && c <= '9' ? c - '0'
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                         : -1;
      if (digits[i] < 0) return -1;  // also the NUL of an odd length
    }
    if (count == capacity) return -1;
    out[count++] = static_cast<uint8_t>(digits[0] * 16 + digits[1]);
  }
  return static_cast<int>(count);
}

constexpr size_t VECTOR_BYTES_MAX = 256;  // the longest field of any vector below

#define AA_131 \
  "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa" \
  "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa" \
  "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa" \
  "aaaaaaaaaaaaaaaaaaaaaa"

// RFC 4231, test cases 1 to 7, and the empty key. mac may be shorter than 32 bytes (case 5 is
// truncated to 128 bits): the first bytes of the MAC are compared.
struct HmacVector {
  const char* name;
  const char* key;
  const char* data;
  const char* mac;
};

static const HmacVector HMAC_VECTORS[] = {
    {"RFC 4231 case 1", "0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b",
     "4869205468657265",  // "Hi There"
     "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
    {"RFC 4231 case 2", "4a656665",  // "Jefe"
     "7768617420646f2079612077616e7420666f72206e6f7468696e673f",
     "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
    {"RFC 4231 case 3", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
     "dddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddd"
     "dddddddddddddddddddd",
     "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
    {"RFC 4231 case 4", "0102030405060708090a0b0c0d0e0f10111213141516171819",
     "cdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcd"
     "cdcdcdcdcdcdcdcdcdcd",
     "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
    {"RFC 4231 case 5", "0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c",
     "546573742057697468205472756e636174696f6e",  // "Test With Truncation"
     "a3b6167473100ee06e0c796c2955552b"},
    {"RFC 4231 case 6", AA_131,
     // "Test Using Larger Than Block-Size Key - Hash Key First"
     "54657374205573696e67204c6172676572205468616e20426c6f636b2d53697a65204b6579202d2048617368"
     "204b6579204669727374",
     "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
    {"RFC 4231 case 7", AA_131,
     // "This is a test using a larger than block-size key and a larger than
     // block-size data. The key needs to be hashed before being used by the HMAC algorithm."
     "5468697320697320612074657374207573696e672061206c6172676572207468616e20626c6f636b2d73697a"
     "65206b657920616e642061206c6172676572207468616e20626c6f636b2d73697a6520646174612e20546865"
     "206b6579206e6565647320746f20626520686173686564206265666f7265206265696e672075736564206279"
     "2074686520484d414320616c676f726974686d2e",
     "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
    // The empty key and message (Wikipedia's HMAC article gives it): a key of
    // 0 bytes, as no RFC 4231 case has.
    {"empty key and message", "", "",
     "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"},
};

// PBKDF2-HMAC-SHA256: the widely published counterparts of RFC 6070's
// vectors, and RFC 7914's first one (two output blocks).
struct Pbkdf2Vector {
  const char* name;
  const char* password;
  const char* salt;
  uint32_t iterations;
  const char* derived;
};

#define PASSWORD_HEX "70617373776f7264"  // "password"
#define SALT_HEX "73616c74"              // "salt"
// "passwordPASSWORDpassword" and "saltSALTsaltSALTsaltSALTsaltSALTsalt"
#define LONG_PASSWORD_HEX "70617373776f726450415353574f524470617373776f7264"
#define LONG_SALT_HEX "73616c7453414c5473616c7453414c5473616c7453414c5473616c7453414c5473616c74"

static const Pbkdf2Vector PBKDF2_VECTORS[] = {
    {"password/salt c=1", PASSWORD_HEX, SALT_HEX, 1,
     "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b"},
    {"password/salt c=2", PASSWORD_HEX, SALT_HEX, 2,
     "ae4d0c95af6b46d32d0adff928f06dd02a303f8ef3c251dfd6e2d85a95474c43"},
    {"password/salt c=4096", PASSWORD_HEX, SALT_HEX, 4096,
     "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a"},
    {"long password and salt, 25 bytes", LONG_PASSWORD_HEX, LONG_SALT_HEX, 4096,
     "348c89dbcbd32b2f32d814b8116e84cf2b17347ebc1800181c"},
    {"long password and salt, 40 bytes", LONG_PASSWORD_HEX, LONG_SALT_HEX, 4096,
     "348c89dbcbd32b2f32d814b8116e84cf2b17347ebc1800181c4e2a1fb8dd53e1c635518c7dac47e9"},
    {"NULs inside password and salt", "7061737300776f7264", "7361006c74", 4096,
     "89b69d0516f829893c696226650a8687"},
    {"RFC 7914 passwd/salt c=1", "706173737764", SALT_HEX, 1,
     "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc49ca9cccf179b645991664b39"
     "d77ef317c71b845b1e30bd509112041d3a19783"},
    // Not published: the empty password (VelkanR's default), as Python's
    // hashlib.pbkdf2_hmac computes it; the platform takes 0 bytes and no buffer.
    {"empty password (hashlib)", "", SALT_HEX, 1,
     "f135c27993baf98773c5cdb40a5706ce6a345cde61b000a67858650cd6a324d7"},
};

// AES-256-GCM: test cases 13 to 16 of McGrew and Viega's GCM specification
// (the 256-bit key cases with the 96-bit IV; cases 17 and 18 have IVs of 8
// and 60 bytes, which no 12-byte nonce can give).
struct GcmVector {
  const char* name;
  const char* key;
  const char* nonce;
  const char* aad;
  const char* plain;
  const char* sealed;
  const char* tag;
};

#define GCM_KEY_15 "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308"
#define GCM_PLAIN_60                                                                        \
  "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e24" \
  "49a6b525b16aedf5aa0de657ba637b39"
#define GCM_SEALED_60                                                                       \
  "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b10" \
  "56828838c5f61e6393ba7a0abcc9f662"

static const GcmVector GCM_VECTORS[] = {
    {"GCM case 13", "0000000000000000000000000000000000000000000000000000000000000000",
     "000000000000000000000000", "", "", "", "530f8afbc74536b9a963b4f1c4cb738b"},
    {"GCM case 14", "0000000000000000000000000000000000000000000000000000000000000000",
     "000000000000000000000000", "", "00000000000000000000000000000000",
     "cea7403d4d606b6e074ec5d3baf39d18", "d0d1c8a799996bf0265b98b5d48ab919"},
    {"GCM case 15", GCM_KEY_15, "cafebabefacedbaddecaf888", "", GCM_PLAIN_60 "1aafd255",
     GCM_SEALED_60 "898015ad", "b094dac5d93471bdec1a502270e3cc6c"},
    {"GCM case 16", GCM_KEY_15, "cafebabefacedbaddecaf888",
     "feedfacedeadbeeffeedfacedeadbeefabaddad2", GCM_PLAIN_60, GCM_SEALED_60,
     "76fc6ece0f4e1768cddf8853bb2d551b"},
};

// HKDF-SHA256: RFC 5869, test cases 1 to 3.
struct HkdfVector {
  const char* name;
  const char* inputKey;
  const char* salt;
  const char* info;
  const char* prk;
  const char* output;
};

static const HkdfVector HKDF_VECTORS[] = {
    {"RFC 5869 case 1", "0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b",
     "000102030405060708090a0b0c", "f0f1f2f3f4f5f6f7f8f9", "077709362c2e32df0ddc3f0dc47bba6390b6c73bb50f9c3122ec844ad7c2b3e5",
     "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
    {"RFC 5869 case 2",
     "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f202122232425262728292a2b"
     "2c2d2e2f303132333435363738393a3b3c3d3e3f404142434445464748494a4b4c4d4e4f",
     "606162636465666768696a6b6c6d6e6f707172737475767778797a7b7c7d7e7f808182838485868788898a8b"
     "8c8d8e8f909192939495969798999a9b9c9d9e9fa0a1a2a3a4a5a6a7a8a9aaabacadaeaf",
     "b0b1b2b3b4b5b6b7b8b9babbbcbdbebfc0c1c2c3c4c5c6c7c8c9cacbcccdcecfd0d1d2d3d4d5d6d7d8d9dadb"
     "dcdddedfe0e1e2e3e4e5e6e7e8e9eaebecedeeeff0f1f2f3f4f5f6f7f8f9fafbfcfdfeff",
     "06a6b88c5853361a06104c9ceb35b45cef760014904671014a193f40c15fc244",
     "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c59045a99cac7827271cb41c6"
     "5e590e09da3275600c2f09b8367793a9aca3db71cc30c58179ec3e87c14c01d5c1f3434f1d87"},
    {"RFC 5869 case 3", "0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "", "",
     "19ef24a32c717b167f33a91d6f648bdf96596776afdb6377ac434c1c293ccb04",
     "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
};
