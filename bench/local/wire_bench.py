#!/usr/bin/env python3
"""The bytes Velkan puts on the wire per datagram and per handshake record,
protected and plain, as a native remote PC (fanout_receiver --serve) read
them: a key held for 1.2 s and let go (KeyRecords, and protected the
HeldRecords while it is held and after), mouse moves, and the hotkey that ends
the connection (the ByeRecord). The datagrams are captured on the loopback
interface too (WireTap, root): the IP packet's length is the captured one, and
the capture must hold the same datagrams, in order, as the receiver read.

Usage: wire_bench.py
"""
import sys
import time

import velkan_rig  # first: puts the harness on the path
from velkan_rig import KEYS, Receiver, WireTap, move_seq, on_local_side, peer_ip, set_link


def kind_of(record):
    if len(record) == 3 and record == b"\0\0\0":
        return "ByeRecord"
    if len(record) == 3 and not record[0] & 0x80:
        return "KeyRecord"
    if len(record) == 5 and record[0] & 0xF0 == 0x80:
        return "MouseRecord"
    if len(record) == 34 and record[0] == 0x02:
        return "HeldRecord"
    return "other (%d bytes)" % len(record)


def capture(local, link):
    """{kind: (record bytes, {(UDP bytes, IP bytes): count})} of the datagrams,
    and the TCP records in order [(way, bytes)], of one connection."""
    set_link(link)
    receiver = Receiver([peer_ip(1)], serve="offer" if link == "protected" else "off")
    tap = None
    try:
        local.start([peer_ip(1)])
        tap = WireTap()
        local.hotkey()
        receiver.wait_accepted(1)
        local.wait_connected()
        time.sleep(1.0)
        vk, scan = KEYS[0]
        local.desktop.keys((vk, scan))
        time.sleep(1.2)
        local.desktop.keys((vk, scan, True))
        time.sleep(0.5)
        move_seq(local.desktop, 20, 10000)
        time.sleep(0.5)
        local.hotkey()  # ends the connection: the ByeRecord
        velkan_rig.harness.until(lambda: receiver.accepted() == 0, "the connection did not end", timeout=20)
        time.sleep(0.5)
        arrivals = receiver.collect()
        wired, tcp = receiver.wired, receiver.tcp
    finally:
        packets = tap.stop() if tap else []
        local.stop()
        receiver.stop()
    if [payload for _, payload in packets] != [wire for wire, _ in wired]:
        raise velkan_rig.harness.HarnessError("%s: captured %s, read %s" % (link, packets, wired))
    kinds = {}
    for (_, _, _, record), (wire, how), (ip, _) in zip(arrivals, wired, packets):
        name = kind_of(record) if how != "dropped" else "dropped"
        entry = kinds.setdefault(name, (len(record), {}))
        entry[1][wire, ip] = entry[1].get((wire, ip), 0) + 1
    return kinds, [(way, length) for _, way, length, _ in tcp]


def main():
    got = on_local_side(lambda local: {link: capture(local, link) for link in ("plain", "protected")})
    print()
    print("%-13s %7s %18s %22s %14s" % ("datagram", "record", "plain: UDP (IP)", "protected: UDP (IP)",
                                         "ratio UDP (IP)"))
    names = ("KeyRecord", "MouseRecord", "ByeRecord", "HeldRecord")
    others = sorted((set(got["plain"][0]) | set(got["protected"][0])) - set(names))
    for name in names + tuple(others):
        cells, sizes = [], []
        record = None
        for link in ("plain", "protected"):
            entry = got[link][0].get(name)
            if entry is None:
                cells.append("none")
                sizes.append(None)
                continue
            record = entry[0]
            wires = entry[1]
            cells.append(", ".join("%d (%d) x%d" % (w, ip, n) for (w, ip), n in sorted(wires.items())))
            sizes.append(max(wires))
        ratio = "%.1fx (%.1fx)" % (sizes[1][0] / sizes[0][0], sizes[1][1] / sizes[0][1]) \
            if None not in sizes else ""
        print("%-13s %7s %18s %22s %14s" % (name, record, cells[0], cells[1], ratio))
    for link in ("plain", "protected"):
        print("TCP, %s: %s" % (link, ", ".join("%s %d" % (way, n) for way, n in got[link][1])))
    return 0


if __name__ == "__main__":
    sys.exit(main())
