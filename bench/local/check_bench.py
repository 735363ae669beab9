#!/usr/bin/env python3
"""Velkan's availability check under Wine (tray command IDM_RECHECK) with 20
remote PCs that all answer, all refuse, all stay silent: from the post until
the wait dialog has gone and until Velkan's window answers again.

Usage: check_bench.py [--peers N] [--repeat N]
"""
import argparse
import sys
import time

from velkan_rig import PORT_NO, on_local_side, peer_ip  # first: puts the harness on the path
import harness  # noqa: E402
import peer  # noqa: E402


WM_COMMAND, WM_NULL = 0x0111, 0x0000
IDM_RECHECK = 40014
WAIT_TITLE = "Velkan"
WAIT_TEXT_ID, WAIT_TEXT = 1096, "リモートＰＣ起動チェック中"


def watch_check(local, timeout_ms=15000):
    """Posts IDM_RECHECK and watches the wait dialog; returns (post -> dialog
    visible, post -> dialog gone, post -> Velkan answers, look interval) in ms."""
    line = local.desktop.ui.cmd("postwatch", "Velkan", WM_COMMAND, IDM_RECHECK, 0, "#32770",
                                WAIT_TITLE, timeout_ms, timeout=timeout_ms / 1000 + 20)[0]
    posted, found, shown, gone, free, looks = (int(v) for v in line.split())
    ms = lambda qpc: (qpc - posted) / 1e4 if qpc else float("nan")
    return dict(found=ms(found), shown=ms(shown), gone=ms(gone), free=ms(free),
                resolution=(gone - posted) / 1e4 / looks if gone and looks else float("nan"))


def check_dialog_texts(local):
    """The wait dialog's texts, read while a check runs (a look of its own)."""
    d = local.desktop
    d.post("Velkan", WM_COMMAND, IDM_RECHECK, 0)
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline:
        for window in d.windows("#32770", WAIT_TITLE):
            texts = {c.id: c.text for c in d.children(window.hwnd)}
            return texts.get(WAIT_TEXT_ID) == WAIT_TEXT
        time.sleep(0.005)
    return False


def bench_check(local, count, repeat):
    rows = {}
    names = [peer_ip(n) for n in range(1, count + 1)]
    for case in ("answer", "refuse", "silent"):
        stand_ins = []
        try:
            if case == "answer":
                stand_ins = [peer.RemotePeer(ip, PORT_NO, reply=peer.accept(), udp=False) for ip in names]
            elif case == "silent":
                stand_ins = [peer.silent(ip, PORT_NO) for ip in names]
            local.start(names)
            if not check_dialog_texts(local):
                raise harness.HarnessError("the wait dialog with %r did not show" % WAIT_TEXT)
            local.desktop.wait_no_window("#32770", timeout=15)
            local.desktop.send("Velkan", WM_NULL, 0, 0)
            runs = [watch_check(local) for _ in range(repeat)]
            rows["check %d PCs %s" % (count, case)] = runs
        finally:
            local.stop()
            for s in stand_ins:
                s.close()
    return rows


def print_check(rows):
    print("%-30s %12s %12s %12s %10s" % ("availability check (ms)", "dialog shown", "dialog gone",
                                         "Velkan free", "look every"))
    for name, runs in rows.items():
        for r in runs:
            print("%-30s %12.1f %12.1f %12.1f %10.3f" % (name, r["shown"], r["gone"], r["free"],
                                                         r["resolution"]))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--peers", type=int, default=20)
    parser.add_argument("--repeat", type=int, default=3, help="checks per case")
    args = parser.parse_args()
    rows = on_local_side(lambda local: bench_check(local, args.peers, args.repeat))
    print()
    print_check(rows)
    return 0


if __name__ == "__main__":
    sys.exit(main())
