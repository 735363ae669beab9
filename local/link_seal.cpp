// The sealing of each remote PC's datagrams.
#include "link_seal.h"

#include "forward_seam.h"

LinkSeal linkSeal[MAX_REMOTES];

bool StartLinkSeal(int entry, const SealedDirection& keys) {
  if (entry < 0 || entry >= MAX_REMOTES) return false;
  LinkSeal& seal = linkSeal[entry];
  seal.on = StartSealer(&seal.sealer, keys) == CRYPTO_OK;
  return seal.on;
}

void EndLinkSeal(int entry) {
  if (entry < 0 || entry >= MAX_REMOTES) return;
  EndSealer(&linkSeal[entry].sealer);
  linkSeal[entry].on = false;
}

bool LinkSealed(int entry) { return entry >= 0 && entry < MAX_REMOTES && linkSeal[entry].on; }

void SendToEntry(int entry, Socket s, const uint8_t* record, int length) {
  if (length <= 0) return;
  if (!LinkSealed(entry)) {
    SendRecord(s, record, length);
    return;
  }
  uint8_t datagram[SEALED_DATAGRAM_MAX];
  const size_t sealed = SealDatagram(&linkSeal[entry].sealer, record, static_cast<size_t>(length),
                                     datagram, sizeof datagram);
  if (sealed != 0) SendRecord(s, datagram, static_cast<int>(sealed));
}
