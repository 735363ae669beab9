// A UDP record sealed with AES-256-GCM for one direction of a link: built
// and opened here, portable, on the cryptography seam.
//
// A sealed datagram, byte by byte:
//   byte 0          SEALED_MARK (0xC0)
//   bytes 1 to 8    the sequence number, unsigned 64-bit, most significant byte first;
//                   the sender's first is 1, and it never repeats under one key
//   bytes 9 ...     the record, encrypted: as many bytes as the record has
//   last 16 bytes   the GCM tag, over bytes 0 to 8 (the AAD) and the encrypted record
// So a KeyRecord or ByeRecord (3 bytes) travels in 28 bytes, a MouseRecord (5) in 30.
// The nonce is the direction's 4-byte salt followed by bytes 1 to 8, as TLS 1.2
// forms its AES-GCM nonce (RFC 5288): unique as long as the number is.
//
// No plain record starts with 0xC0 (a MouseRecord's byte 0 is 0x80 to 0x8F, a
// KeyRecord's has bit 7 clear, a ByeRecord's is 0; on TCP a HelloRecord's is
// 0x80 to 0x9F), and no UDP record is longer than 5 bytes. A VelkanR that
// knows nothing of sealing reads at most 6 bytes of a datagram and takes
// anything longer than 5 as a failed read: a sealed datagram from the peer's
// address ends its connection as a ByeRecord would (everything held is
// released), from any other address it is ignored; it never injects one. So a
// datagram is sealed only for a VelkanR that has agreed to it.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "crypto_seam.h"
#include "replay_window.h"

constexpr uint8_t SEALED_MARK = 0xC0;
constexpr size_t SEALED_HEADER_LEN = 9;  // the mark and the sequence number: the AAD
constexpr size_t SEALED_SALT_LEN = 4;
constexpr size_t SEALED_RECORD_MAX = 64;
constexpr size_t SEALED_OVERHEAD = SEALED_HEADER_LEN + GCM_TAG_LEN;
constexpr size_t SEALED_DATAGRAM_MIN = SEALED_OVERHEAD + 1;
constexpr size_t SEALED_DATAGRAM_MAX = SEALED_OVERHEAD + SEALED_RECORD_MAX;

// What both ends derive for one direction from the session's secret: the AES
// key and the nonce salt; a new session has new ones.
struct SealedDirection {
  uint8_t key[AES256_KEY_LEN];
  uint8_t salt[SEALED_SALT_LEN];
};

// The sending end. Owned by the one thread that sends to that peer: the key
// object and the numbers are its alone.
struct DatagramSealer {
  CryptoGcmKey key;
  uint8_t salt[SEALED_SALT_LEN];
  uint64_t nextSequence;  // 0: not started, or every number used up
};

// The receiving end. Owned by the one thread that reads the peer's datagrams.
struct DatagramOpener {
  CryptoGcmKey key;
  uint8_t salt[SEALED_SALT_LEN];
  ReplayWindow window;
};

// Start on a zero-filled, ended or started end (a started one is ended
// first): the direction's key object made, the numbers from 1, the window
// empty. 0, or the seam's result when the key could not be made (the end is
// then ended).
int StartSealer(DatagramSealer* sealer, const SealedDirection& keys);
int StartOpener(DatagramOpener* opener, const SealedDirection& keys);
// Ends the key object; an ended end seals and opens nothing.
void EndSealer(DatagramSealer* sealer);
void EndOpener(DatagramOpener* opener);

// Seals a record of 1 to SEALED_RECORD_MAX bytes into out: the datagram's
// length, or 0 when it does not fit in `capacity`, the sealer has no number
// left or is not started, or the platform failed. A seal the platform fails
// still uses up its number, so none is ever sealed under twice.
size_t SealDatagram(DatagramSealer* sealer, const uint8_t* record, size_t length, uint8_t* out,
                    size_t capacity);

enum {
  SEALED_OPENED = 0,
  SEALED_NOT_SEALED = 1,  // no mark, or a length no sealed datagram has
  SEALED_REPLAYED = 2,    // its number was taken already, or has left the window
  SEALED_REFUSED = 3,     // it does not open under this direction's key
  SEALED_FAILED = 4,      // the record does not fit in `capacity`, the opener is ended,
                          // or the platform failed
};

// Opens one datagram of `length` bytes (as read; 0 or less for a failed
// read): on SEALED_OPENED the record is in record[0, *recordLength) and its
// number is taken. On every other result nothing is taken, the window has not
// moved, *recordLength is 0 and record holds zeros (its first
// SEALED_RECORD_MAX bytes, at most `capacity`).
int OpenDatagram(DatagramOpener* opener, const uint8_t* data, int length, uint8_t* record,
                 size_t capacity, size_t* recordLength);
