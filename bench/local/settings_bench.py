#!/usr/bin/env python3
"""Velkan's settings dialog: how long the tray command IDM_SETTINGS takes until
the dialog is shown, and how long OK takes: the click on 設定変更 until the box "設定を変更しました" shows, and
that box's OK until the settings file holds the new values and until the dialog
has gone. Each run changes MultiDisplay, the last key the save writes.

Times of the command come from ui.exe's QPC (postwatch, looks 0.1 ms apart); the
box and the dialog are looked for through ui.exe (a look takes about a
millisecond); the file is read natively about every 0.1 ms.

Usage: settings_bench.py [--runs N]
"""
import argparse
import sys
import time

from velkan_rig import on_local_side  # first: puts the harness on the path
import harness  # noqa: E402
from figures import summary  # noqa: E402

WM_COMMAND, BM_CLICK = 0x0111, 0x00F5
IDM_SETTINGS, IDOK = 40006, 1
MULTI_DISPLAY = 1094
CAPTION = "Velkanの設定"
CHANGED = "設定を変更しました"


def wait_for(look, timeout=10):
    """Polls look() until it answers something true; returns (answer, CLOCK_MONOTONIC_RAW ns)."""
    deadline = time.monotonic() + timeout
    while True:
        answer = look()
        if answer:
            return answer, harness.now_ns()
        if time.monotonic() > deadline:
            raise harness.HarnessError("nothing came within %s s" % timeout)


def visible(desktop, title):
    return next((w.hwnd for w in desktop.windows("#32770", title) if w.visible), None)


def one_run(desktop, multi_display):
    line = desktop.ui.cmd("postwatch", "Velkan", WM_COMMAND, IDM_SETTINGS, 0, "#32770", CAPTION, 1000)[0]
    posted, _, shown, _, _, _ = (int(v) for v in line.split())
    if not shown:
        raise harness.HarnessError("the settings dialog did not show")
    dialog = visible(desktop, CAPTION)
    child = {c.id: c.hwnd for c in desktop.children(dialog)}
    desktop.sendw(child[MULTI_DISPLAY], BM_CLICK)

    ini = desktop.workdir / "Velkan.ini"
    wanted = ("MultiDisplay=%d\r\n" % multi_display).encode()
    clicked = harness.now_ns()
    desktop.postw(dialog, WM_COMMAND, IDOK, 0)
    box, box_shown = wait_for(lambda: visible(desktop, "Velkan"))
    if CHANGED not in [c.text for c in desktop.children(box)]:
        raise harness.HarnessError("the box does not say %r" % CHANGED)

    confirmed = harness.now_ns()
    desktop.postw(box, WM_COMMAND, IDOK, 0)
    _, written = wait_for(lambda: wanted in ini.read_bytes())
    _, gone = wait_for(lambda: visible(desktop, CAPTION) is None)
    return dict(shown=harness.qpc_to_ns(shown - posted), box=box_shown - clicked,
                written=written - confirmed, gone=gone - confirmed)


def bench_settings(local, runs):
    local.start(["pc%d" % n for n in range(1, 21)])
    try:
        return [one_run(local.desktop, 1 - n % 2) for n in range(runs)]
    finally:
        local.stop()


def print_settings(rows):
    names = (("shown", "tray command -> dialog shown"),
             ("box", "OK button -> box shown (looked for)"),
             ("written", "box OK -> settings file written"),
             ("gone", "box OK -> dialog gone (looked for)"))
    print("%-40s %4s %8s %8s %8s" % ("settings dialog (ms)", "n", "median", "p99", "max"))
    for key, label in names:
        s = summary([r[key] for r in rows])
        print("%-40s %4d %8.1f %8.1f %8.1f" % (label, s["count"], s["median"], s["p99"], s["max"]))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=20)
    args = parser.parse_args()
    rows = on_local_side(lambda local: bench_settings(local, args.runs))
    print()
    print_settings(rows)
    return 0


if __name__ == "__main__":
    sys.exit(main())
