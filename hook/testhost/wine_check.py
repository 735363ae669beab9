#!/usr/bin/env python3
"""Checks dist/Velkan.dll under Wine: hotkey, swallowing, marks, mirroring,
a blocked GUI thread, start/stop and unload, and prints hook latency figures.

Runs its own Xvfb display and Wine prefix and ends only those. Needs the
cross build of velkan_hook, hook_host, hook_probe and hook_inject.

  hook/testhost/wine_check.py [--display N] [--prefix DIR] [--keep]

Exit status 0 when every check passed.
"""
import argparse
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

TOP = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
DLL = os.path.join(TOP, "dist", "Velkan.dll")
TOOLS = os.path.join(TOP, "build", "win", "tools-bin")

F12 = ("0x7b", "0x58")
A = ("0x41", "0x1e")
KEYUP = "2"
EXTENDED = "1"


def wine_path(path):
    return "Z:" + path.replace("/", "\\")


class Session:
    def __init__(self, display, prefix):
        self.env = dict(os.environ, WINEPREFIX=prefix, LANG="ja_JP.UTF-8", WINEDEBUG="-all",
                        DISPLAY=":%d" % display)
        self.prefix = prefix
        self.logs = os.path.dirname(prefix)
        self.failures = []
        self.processes = []

    def start(self, name, *args):
        out = open(os.path.join(self.logs, name + ".log"), "w")
        process = subprocess.Popen(["wine", os.path.join(TOOLS, name.split("-")[0] + ".exe")] + [str(a) for a in args],
                                   env=self.env, stdout=out, stderr=subprocess.DEVNULL)
        self.processes.append(process)
        return process

    def lines(self, name):
        try:
            with open(os.path.join(self.logs, name + ".log")) as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def wait_line(self, name, pattern, timeout=30):
        end = time.time() + timeout
        while time.time() < end:
            for line in self.lines(name):
                if re.search(pattern, line):
                    return line
            time.sleep(0.1)
        return None

    def inject(self, *args):
        result = subprocess.run(["wine", os.path.join(TOOLS, "hook_inject.exe")] + [str(a) for a in args],
                                env=self.env, capture_output=True, text=True, timeout=120)
        if result.returncode != 0:
            self.fail("injector failed (%d): %s" % (result.returncode, result.stdout.strip()[-300:]))
        return result.stdout.splitlines()

    def fail(self, text):
        self.failures.append(text)
        print("  FAIL " + text, flush=True)

    def check(self, condition, text):
        if not condition:
            self.fail(text)
        return condition


def press(key, extra=0, flags=0):
    vk, scan = key
    return ["key", vk, scan, flags, extra, "key", vk, scan, int(flags) | 2, extra]


def step(s, name, commands, host=(), no_host=(), probe=(), no_probe=(), settle=0.4):
    """Injects `commands`; the host's and the probe's new lines must contain the
    `host`/`probe` patterns in that order and none of the `no_*` patterns."""
    print("* " + name, flush=True)
    host_start, probe_start = len(s.lines("hook_host")), len(s.lines("hook_probe"))
    injected = s.inject(*commands)
    time.sleep(settle)
    new_host = s.lines("hook_host")[host_start:]
    new_probe = s.lines("hook_probe")[probe_start:]
    for label, lines, wanted, unwanted in (("host", new_host, host, no_host), ("probe", new_probe, probe, no_probe)):
        position = 0
        for pattern in wanted:
            while position < len(lines) and not re.search(pattern, lines[position]):
                position += 1
            if not s.check(position < len(lines), "%s: %s did not see /%s/" % (name, label, pattern)):
                break
            position += 1
        for pattern in unwanted:
            hits = [line for line in lines if re.search(pattern, line)]
            s.check(not hits, "%s: %s saw /%s/: %s" % (name, label, pattern, hits[:2]))
    return injected, new_host, new_probe


def count(lines, pattern):
    return sum(1 for line in lines if re.search(pattern, line))


def times(lines, pattern, field="t"):
    return [int(re.search(r"\b%s=(-?\d+)" % field, line).group(1)) for line in lines if re.search(pattern, line)]


def figures(values):
    values = sorted(values)
    if not values:
        return "none"
    p99 = values[min(len(values) - 1, int(len(values) * 0.99))]
    return "median %.3f ms, p99 %.3f ms, max %.3f ms (n=%d)" % (
        statistics.median(values) / 1000, p99 / 1000, values[-1] / 1000, len(values))


SWITCH_START = r"^SWITCH wp=0x0 lp=9991 "
SWITCH_END = r"^SWITCH wp=0x0 lp=9990 "
PROBE_F12 = r"^LL-KEY vk=0x7b "
# Swallowed: neither the probe's hook nor its focused window sees F12.
SWALLOWED_F12 = r"^(LL-KEY|WND-KEY msg=0x1\w+) vk=0x7b "
HOST_KEY = r"^KEY "
HOST_MOUSE = r"^MOUSE "


def run_checks(s):
    # The probe hooks first, so its hooks are called after the library's.
    s.start("hook_probe")
    probe_ready = s.wait_line("hook_probe", r"^PROBE ready keyboard=1 mouse=1")
    if not s.check(probe_ready is not None, "probe did not start"):
        return
    print("  " + probe_ready)
    s.start("hook_host", wine_path(DLL))
    ready = s.wait_line("hook_host", r"^READY ")
    if not s.check(ready is not None, "host did not start: %s" % s.lines("hook_host")):
        return
    print("  " + ready)
    s.check("sethook=0 sethook-again=0 sethook-null=1" in ready and "version=202" in ready and "setmpos=0" in ready,
            "SetHook/getkeyflg/SetMPos results")

    _, host, _ = step(s, "hotkey F12 while not connected starts", ["set", 0, 0x58, 0x0C, 0] + press(F12),
                      host=[SWITCH_START], no_host=[HOST_KEY], no_probe=[SWALLOWED_F12])
    s.check(count(host, r"^SWITCH") == 1, "exactly one switch for one press")

    _, host, _ = step(s, "hotkey F12 while connected ends, and is not mirrored",
                      ["set", 1, 0x58, 0x0C, 0] + press(F12), host=[SWITCH_END], no_host=[HOST_KEY],
                      no_probe=[SWALLOWED_F12])
    s.check(count(host, r"^SWITCH") == 1, "exactly one switch for one press (connected)")

    _, host, _ = step(s, "auto-repeat toggles once, all swallowed",
                      ["set", 0, 0x58, 0x0C, 0, "key", F12[0], F12[1], 0, 0, "key", F12[0], F12[1], 0, 0,
                       "key", F12[0], F12[1], 0, 0, "key", F12[0], F12[1], KEYUP, 0],
                      host=[SWITCH_START], no_probe=[SWALLOWED_F12])
    s.check(count(host, r"^SWITCH") == 1, "repeats must not toggle again")

    step(s, "Ctrl required: F12 alone passes on", ["set", 0, 0x58, 0x0C, 1] + press(F12),
         no_host=[r"^SWITCH"], probe=[r"^LL-KEY vk=0x7b .*up=0", r"^LL-KEY vk=0x7b .*up=1"])

    _, host, _ = step(s, "Ctrl required: Ctrl+F12 triggers, Ctrl passes on",
                      ["key", "0x11", "0x1d", 0, 0] + press(F12) + ["key", "0x11", "0x1d", KEYUP, 0],
                      host=[SWITCH_START], probe=[r"^LL-KEY vk=0x11 .*up=0", r"^LL-KEY vk=0x11 .*up=1"],
                      no_probe=[SWALLOWED_F12])
    s.check(count(host, r"^SWITCH") == 1, "one switch for Ctrl+F12")

    step(s, "left Ctrl code works too",
         ["key", "0xa2", "0x1d", 0, 0] + press(F12) + ["key", "0xa2", "0x1d", KEYUP, 0],
         host=[SWITCH_START], no_probe=[SWALLOWED_F12])

    step(s, "Ctrl+Shift+F12 is not Ctrl+F12",
         ["key", "0x11", "0x1d", 0, 0, "key", "0x10", "0x2a", 0, 0] + press(F12) +
         ["key", "0x10", "0x2a", KEYUP, 0, "key", "0x11", "0x1d", KEYUP, 0],
         no_host=[r"^SWITCH"], probe=[PROBE_F12])

    _, host, _ = step(s, "extended hotkey (Home, code 0xc7) but not numpad 7",
                      ["set", 0, 0xC7, 0x0C, 0, "key", "0x67", "0x47", 0, 0, "key", "0x67", "0x47", KEYUP, 0,
                       "key", "0x24", "0x47", EXTENDED, 0, "key", "0x24", "0x47", 3, 0],
                      host=[SWITCH_START], probe=[r"^LL-KEY vk=0x67 "], no_probe=[r"^LL-KEY vk=0x24 "])
    s.check(count(host, r"^SWITCH") == 1, "one switch for the extended hotkey")

    step(s, "marked F12 (241, 249) neither triggers nor is swallowed",
         ["set", 0, 0x58, 0x0C, 0] + press(F12, 241) + press(F12, 249),
         no_host=[r"^SWITCH"], probe=[r"^LL-KEY vk=0x7b .*extra=241", r"^LL-KEY vk=0x7b .*extra=249"])

    step(s, "hotkey code 0 means no hotkey", ["set", 0, 0, 0x0C, 0] + press(F12),
         no_host=[r"^SWITCH"], probe=[PROBE_F12])

    step(s, "connected: 'A' down/up mirrored and passed on",
         ["set", 1, 0x58, 0x0C, 0] + press(A),
         host=[r"^KEY vk=0x41 scan=0x1e ext=0 up=0 lp=0x001e0001 ", r"^KEY vk=0x41 scan=0x1e ext=0 up=1 lp=0xc01e0001 "],
         probe=[r"^LL-KEY vk=0x41 .*up=0", r"^LL-KEY vk=0x41 .*up=1"])

    step(s, "connected: extended Right arrow", press(("0x27", "0x4d"), 0, 1),
         host=[r"^KEY vk=0x27 scan=0x4d ext=1 up=0 lp=0x014d0001 ", r"^KEY vk=0x27 scan=0x4d ext=1 up=1 lp=0xc14d0001 "])

    step(s, "connected: marked keys are not mirrored", press(A, 241) + press(A, 249),
         no_host=[HOST_KEY], probe=[r"^LL-KEY vk=0x41 .*extra=241", r"^LL-KEY vk=0x41 .*extra=249"])

    step(s, "connected: mouse move, buttons and wheel",
         ["mouse", "0x8001", 16384, 16384, 0, 0, "mouse", "0x8001", 32768, 32768, 0, 0,
          "mouse", "0x2", 0, 0, 0, 0, "mouse", "0x4", 0, 0, 0, 0, "mouse", "0x800", 0, 0, -120, 0],
         host=[r"^MOUSE msg=0x200 x=320 y=256 ", r"^MOUSE msg=0x200 x=640 y=512 lp=0x02000280 ",
               r"^MOUSE msg=0x201 x=640 y=512 ", r"^MOUSE msg=0x202 x=640 y=512 ",
               r"^MOUSE msg=0x20a x=640 y=-120 lp=0xff880280 "],
         probe=[r"^LL-MOUSE msg=0x200 x=640 y=512", r"^LL-MOUSE msg=0x20a .*data=0xff880000"])

    step(s, "connected: marked mouse is not mirrored",
         ["mouse", "0x8001", 16384, 16384, 0, 249, "mouse", "0x800", 0, 0, 120, 241],
         no_host=[HOST_MOUSE], probe=[r"^LL-MOUSE msg=0x200 .*extra=249"])

    step(s, "Select 0x04: keyboard only",
         ["set", 1, 0x58, 0x04, 0] + press(A) + ["mouse", "0x8001", 32768, 32768, 0, 0],
         host=[r"^KEY vk=0x41 "], no_host=[HOST_MOUSE])

    step(s, "Select 0x08: mouse only",
         ["set", 1, 0x58, 0x08, 0] + press(A) + ["mouse", "0x8001", 16384, 16384, 0, 0],
         host=[r"^MOUSE msg=0x200 x=320 y=256 "], no_host=[HOST_KEY])

    step(s, "not connected: nothing mirrored",
         ["set", 0, 0x58, 0x0C, 0] + press(A) + ["mouse", "0x8001", 32768, 32768, 0, 0],
         no_host=[HOST_KEY, HOST_MOUSE], probe=[r"^LL-KEY vk=0x41 "])

    # The GUI thread sleeps 3 s inside a handler; the hooks must keep answering.
    injected, host, probe = step(
        s, "GUI thread blocked 3 s: hooks answer, messages arrive afterwards in order",
        ["set", 1, 0x58, 0x0C, 0, "block", 3000, "wait", 300, "burst", 20, A[0], A[1], 5] + press(F12),
        host=[r"^BLOCK start", r"^BLOCK end", r"^KEY vk=0x41 .*up=0", r"^SWITCH wp=0x0 lp=9990 "],
        no_probe=[SWALLOWED_F12], settle=3.5)
    block_end = times(host, r"^BLOCK end")
    block_start = times(host, r"^BLOCK start")
    keys = [line for line in host if line.startswith("KEY ")]
    s.check(len(keys) == 40, "40 key messages after the block, got %d" % len(keys))
    s.check(all(("up=%d" % (i % 2)) in line for i, line in enumerate(keys)), "keys arrive in order down/up")
    if block_end:
        s.check(all(t >= block_end[0] for t in times(host, r"^(KEY|SWITCH)")), "messages handled after the block")
    took = times(injected, r"^INJECT key", "took")
    during = [t for t, start in zip(took, times(injected, r"^INJECT key"))
              if block_start and block_end and block_start[0] <= start <= block_end[0]]
    s.check(len(during) >= 40, "injections happened during the block (%d)" % len(during))
    print("  keybd_event duration while the GUI thread sleeps: " + figures(during))
    # A hook on the sleeping thread would hold each event until the system's
    # hook time-out; far below that means the hooks answered by themselves.
    s.check(during and max(during) < 100000, "an injection waited 100 ms or more while the GUI thread slept")

    # Latency: from the start of keybd_event to the host's handling of MSG_KEY.
    print("* latency, 500 presses", flush=True)
    s.inject("set", 1, 0x58, 0x04, 0)
    host_start, probe_start = len(s.lines("hook_host")), len(s.lines("hook_probe"))
    injected = s.inject("burst", 500, A[0], A[1], 1)
    time.sleep(1)
    sent = times(injected, r"^INJECT key")
    took = times(injected, r"^INJECT key", "took")
    got = times(s.lines("hook_host")[host_start:], r"^KEY vk=0x41 ")
    seen = times(s.lines("hook_probe")[probe_start:], r"^LL-KEY vk=0x41 ")
    if s.check(len(got) == len(sent) == 1000, "all 1000 events reported (%d of %d)" % (len(got), len(sent))):
        print("  inject -> host handles MSG_KEY: " + figures([g - t for g, t in zip(got, sent)]))
    if len(seen) == len(sent):
        print("  inject -> probe hook behind the library: " + figures([g - t for g, t in zip(seen, sent)]))
    print("  keybd_event duration (both hooks in the chain): " + figures(took))

    step(s, "ResetHook + SetHook again", ["rehook", "set", 0, 0x58, 0x0C, 0] + press(F12),
         host=[r"^REHOOK reset=0 sethook=0", SWITCH_START], no_probe=[SWALLOWED_F12])

    step(s, "a modifier release the hook missed does not block the hotkey",
         ["key", "0x11", "0x1d", 0, 0, "key", "0x11", "0x1d", KEYUP, 249] + press(F12),
         host=[SWITCH_START], no_probe=[SWALLOWED_F12])

    step(s, "ResetHook, FreeLibrary, LoadLibrary, SetHook (the connection toggle)",
         ["reload", "set", 0, 0x58, 0x0C, 0] + press(F12),
         host=[r"^RELOAD reset=0 mapped-between=0 load=0 sethook=0", SWITCH_START], no_probe=[SWALLOWED_F12])

    host_process = s.processes[-1]
    step(s, "quit: ResetHook twice, library unmapped, then F12 is an ordinary key again",
         ["quit", "wait", 500] + press(F12), host=[r"^QUIT reset=0 reset-again=0 mapped=0"], probe=[PROBE_F12])
    try:
        s.check(host_process.wait(timeout=10) == 0, "host exit code")
    except subprocess.TimeoutExpired:
        s.fail("host did not end after ResetHook")

    probe_start = len(s.lines("hook_probe"))
    injected = s.inject("burst", 500, A[0], A[1], 1)
    print("  keybd_event duration with the probe's hook alone: " + figures(times(injected, r"^INJECT key", "took")))

    # A second host frees the library without ResetHook: the hook thread holds
    # the library, so hooking goes on safely until the process ends.
    print("* unload without ResetHook", flush=True)
    os.replace(os.path.join(s.logs, "hook_host.log"), os.path.join(s.logs, "hook_host-1.log"))
    s.start("hook_host", wine_path(DLL), 0, 0x58, 0x0C, 0)
    if not s.check(s.wait_line("hook_host", r"^READY sethook=0") is not None, "second host did not start"):
        return
    host_process = s.processes[-1]
    step(s, "after FreeLibrary the hook still answers",
         ["unload"] + press(F12) + press(A), host=[r"^UNLOAD mapped=1", SWITCH_START], no_probe=[SWALLOWED_F12],
         probe=[r"^LL-KEY vk=0x41 "])
    s.inject("quit")
    try:
        s.check(host_process.wait(timeout=10) == 0, "second host exit code")
    except subprocess.TimeoutExpired:
        s.fail("second host did not end")
    s.inject("probe-quit")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--display", type=int)
    parser.add_argument("--prefix", help="an existing or new prefix directory (its parent keeps the logs)")
    parser.add_argument("--keep", action="store_true", help="keep the temporary prefix and logs")
    options = parser.parse_args()

    display = options.display
    while display is None:
        candidate = random.randint(100, 999)
        if not os.path.exists("/tmp/.X%d-lock" % candidate):
            display = candidate
    work = None
    if options.prefix:
        prefix = os.path.abspath(options.prefix)
    else:
        work = tempfile.mkdtemp(prefix="velkan-hook-check-")
        prefix = os.path.join(work, "pfx")
    os.makedirs(os.path.dirname(prefix), exist_ok=True)

    xvfb = subprocess.Popen(["Xvfb", ":%d" % display, "-screen", "0", "1280x1024x24"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    s = Session(display, prefix)
    try:
        time.sleep(1)
        if not os.path.exists(os.path.join(prefix, "system.reg")):
            subprocess.run(["wineboot", "-i"], env=s.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           timeout=120)
        print("display :%d, prefix %s" % (display, prefix), flush=True)
        run_checks(s)
    finally:
        subprocess.run(["wineserver", "-k"], env=s.env)
        for process in s.processes:
            try:
                process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                process.kill()
        xvfb.terminate()
        xvfb.wait()
        if work and not options.keep:
            shutil.rmtree(work, ignore_errors=True)
        elif work:
            print("logs and prefix kept in " + work)
    if s.failures:
        print("%d check(s) failed" % len(s.failures))
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
