#!/usr/bin/env python3
"""Velkan switching its connection feature off and on (the tray command
IDM_TOGGLE: the hook library unloaded, then loaded and hooked again) many times
in a row, and what its process holds before and after: the working set, handle
and thread counts inside Wine (ui.exe process), and the Linux RSS, threads and
open files of the Wine process.

Usage: toggle_bench.py [--cycles N]
"""
import argparse
import os
import sys
import time

from velkan_rig import held, on_local_side, proc_rss  # first: puts the harness on the path
import harness  # noqa: E402
from programs import READY_TIP  # noqa: E402

WM_COMMAND = 0x0111
IDM_TOGGLE = 40013


def holdings(desktop, pid):
    """What the Velkan process holds now."""
    return dict(held(desktop, "Velkan"), rss_kb=int(proc_rss(pid)["VmRSS"].split()[0]),
                linux_threads=len(os.listdir("/proc/%d/task" % pid)),
                fds=len(os.listdir("/proc/%d/fd" % pid)))


def library_mapped(desktop, pid):
    path = str(desktop.workdir / "Velkan.dll")
    with open("/proc/%d/maps" % pid) as maps:
        return any(line.rstrip().endswith(path) for line in maps)


def toggle_twice(desktop):
    # Sent, so each switch has been handled when the call returns.
    desktop.send("Velkan", WM_COMMAND, IDM_TOGGLE, 0)
    desktop.send("Velkan", WM_COMMAND, IDM_TOGGLE, 0)


def bench_toggle(local, cycles):
    """Rows of holdings: at start, after one off/on cycle, after `cycles` more;
    and the mean time of one cycle in ms."""
    local.start([])
    try:
        desktop, pid = local.desktop, local.velkan.pid
        time.sleep(1.0)
        rows = {"Velkan idle after start": holdings(desktop, pid)}
        toggle_twice(desktop)
        time.sleep(0.5)
        rows["after 1 off/on cycle"] = holdings(desktop, pid)
        begun = time.monotonic()
        for _ in range(cycles):
            toggle_twice(desktop)
        per_cycle_ms = (time.monotonic() - begun) * 1000 / cycles
        time.sleep(0.5)
        rows["after %d more cycles" % cycles] = holdings(desktop, pid)
        tip = local.tray.last_tip("Velkan")
        if tip != READY_TIP or not library_mapped(desktop, pid) or desktop.boxes():
            raise harness.HarnessError("Velkan not back on: tip %r, boxes %s" % (tip, desktop.boxes()))
    finally:
        local.stop()
    return rows, per_cycle_ms


def print_toggle(rows, per_cycle_ms):
    print("%-32s %12s %8s %8s %10s %8s %5s" % ("feature off/on", "WorkingSet", "handles",
                                                "threads", "VmRSS", "Linux th", "fds"))
    for name, r in rows.items():
        print("%-32s %9.1f MB %8d %8d %7d kB %8d %5d" % (
            name, r["working"] / 2**20, r["handles"], r["threads"], r["rss_kb"],
            r["linux_threads"], r["fds"]))
    print("one off/on cycle (two sent IDM_TOGGLE, sender's view): %.2f ms" % per_cycle_ms)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cycles", type=int, default=200)
    args = parser.parse_args()
    rows, per_cycle = on_local_side(lambda local: bench_toggle(local, args.cycles))
    print()
    print_toggle(rows, per_cycle)
    return 0


if __name__ == "__main__":
    sys.exit(main())
