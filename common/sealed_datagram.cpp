// A UDP record sealed with AES-256-GCM for one direction of a link.
#include "sealed_datagram.h"

#include <string.h>

static void PutU64BigEndian(uint8_t* at, uint64_t value) {
  for (int i = 7; i >= 0; --i) {
    at[i] = static_cast<uint8_t>(value & 0xFF);
    value >>= 8;
  }
}

static uint64_t GetU64BigEndian(const uint8_t* at) {
  uint64_t value = 0;
  for (int i = 0; i < 8; ++i) value = (value << 8) | at[i];
  return value;
}

// The salt, then the sequence number as it stands in the header.
static void FormNonce(const uint8_t* salt, const uint8_t* header, uint8_t nonce[GCM_NONCE_LEN]) {
  memcpy(nonce, salt, SEALED_SALT_LEN);
  memcpy(nonce + SEALED_SALT_LEN, header + 1, SEALED_HEADER_LEN - 1);
}

int StartSealer(DatagramSealer* sealer, const SealedDirection& keys) {
  EndSealer(sealer);
  int result = CryptoGcmKeyMake(&sealer->key, keys.key);
  if (result != CRYPTO_OK) return result;
  memcpy(sealer->salt, keys.salt, SEALED_SALT_LEN);
  sealer->nextSequence = 1;
  return CRYPTO_OK;
}

int StartOpener(DatagramOpener* opener, const SealedDirection& keys) {
  EndOpener(opener);
  int result = CryptoGcmKeyMake(&opener->key, keys.key);
  if (result != CRYPTO_OK) return result;
  memcpy(opener->salt, keys.salt, SEALED_SALT_LEN);
  return CRYPTO_OK;
}

void EndSealer(DatagramSealer* sealer) {
  CryptoGcmKeyEnd(&sealer->key);
  memset(sealer->salt, 0, SEALED_SALT_LEN);
  sealer->nextSequence = 0;
}

void EndOpener(DatagramOpener* opener) {
  CryptoGcmKeyEnd(&opener->key);
  memset(opener->salt, 0, SEALED_SALT_LEN);
  ResetReplayWindow(&opener->window);
}

size_t SealDatagram(DatagramSealer* sealer, const uint8_t* record, size_t length, uint8_t* out,
                    size_t capacity) {
  if (record == nullptr || out == nullptr || length == 0 || length > SEALED_RECORD_MAX ||
      capacity < SEALED_OVERHEAD + length) {
    return 0;
  }
  uint64_t sequence = sealer->nextSequence;
  if (sequence == 0 || sequence == UINT64_MAX) return 0;
  sealer->nextSequence = sequence + 1;
  out[0] = SEALED_MARK;
  PutU64BigEndian(out + 1, sequence);
  uint8_t nonce[GCM_NONCE_LEN];
  FormNonce(sealer->salt, out, nonce);
  int result = CryptoSealAes256Gcm(&sealer->key, nonce, out, SEALED_HEADER_LEN, record, length,
                                   out + SEALED_HEADER_LEN, capacity - SEALED_HEADER_LEN,
                                   out + SEALED_HEADER_LEN + length);
  return result == CRYPTO_OK ? SEALED_OVERHEAD + length : 0;
}

int OpenDatagram(DatagramOpener* opener, const uint8_t* data, int length, uint8_t* record,
                 size_t capacity, size_t* recordLength) {
  *recordLength = 0;
  CryptoWipe(record, capacity < SEALED_RECORD_MAX ? capacity : SEALED_RECORD_MAX);
  if (length < static_cast<int>(SEALED_DATAGRAM_MIN) ||
      length > static_cast<int>(SEALED_DATAGRAM_MAX) || data[0] != SEALED_MARK) {
    return SEALED_NOT_SEALED;
  }
  uint64_t sequence = GetU64BigEndian(data + 1);
  // Checked before the costlier open; taken only once the datagram has opened.
  if (CheckReplay(&opener->window, sequence) != REPLAY_FRESH) return SEALED_REPLAYED;
  size_t sealedLength = static_cast<size_t>(length) - SEALED_OVERHEAD;
  if (record == nullptr || capacity < sealedLength) return SEALED_FAILED;
  uint8_t nonce[GCM_NONCE_LEN];
  FormNonce(opener->salt, data, nonce);
  int result =
      CryptoOpenAes256Gcm(&opener->key, nonce, data, SEALED_HEADER_LEN, data + SEALED_HEADER_LEN,
                          sealedLength, data + SEALED_HEADER_LEN + sealedLength, record, capacity);
  if (result == CRYPTO_REFUSED) return SEALED_REFUSED;
  if (result != CRYPTO_OK) return SEALED_FAILED;
  CommitReplay(&opener->window, sequence);
  *recordLength = sealedLength;
  return SEALED_OPENED;
}
