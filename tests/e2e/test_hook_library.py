"""The hook library on its own under Wine, through its exports. hook_host.exe
loads Velkan.dll and prints every message the library posts to its window;
ui.exe plays the user; probe.exe, started before any host so that its hooks sit
behind the library's, shows what the library passes on, and its focused window
what reaches a program. Covered: the hotkey and its modifiers, swallowing, the
marks, the mirrored messages, Select, a blocked GUI thread, re-hooking, the
connection toggle's reload, the watch that puts removed hooks back, forgetting
the keys, the modifiers held from before a reset, the end, and an unload
without ResetHook."""
import re
import statistics
import time
import unittest

import harness
from desktop_case import DesktopCase

HOST_CLASS = "VelkanHookHost"
WM_APP = 0x8000
(CMD_SETSET, CMD_BLOCK, CMD_REHOOK, CMD_UNLOAD, CMD_RELOAD, CMD_QUIT, CMD_WATCH, CMD_DROP,
 CMD_ASK) = range(WM_APP + 1, WM_APP + 10)
ASK_FORGET_KEYS, ASK_KEYBOARD_CALLED, ASK_MOUSE_CALLED = 2, 3, 4
HOST_COMMANDS = {"rehook": CMD_REHOOK, "unload": CMD_UNLOAD, "reload": CMD_RELOAD}

F12 = (0x7B, 0x58)
SHIFT = (0xA0, 0x2A)
CAPS = (0x14, 0x3A)
A = (0x41, 0x1E)
CTRL, LCTRL, SHIFT, LSHIFT = (0x11, 0x1D), (0xA2, 0x1D), (0x10, 0x2A), (0xA0, 0x2A)
WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_MOUSEWHEEL = 0x200, 0x201, 0x202, 0x20A
MOVE_ABSOLUTE, LEFTDOWN, LEFTUP, WHEEL = 0x8001, 0x2, 0x4, 0x800

SWITCH_START = r"^SWITCH wp=0x0 lp=9991 "
SWITCH_END = r"^SWITCH wp=0x0 lp=9990 "
ANY_SWITCH = r"^SWITCH"
HOST_KEY = r"^KEY "
HOST_MOUSE = r"^MOUSE "


def down(key, extra=0, ext=False):
    return (key[0], key[1], False, ext, extra)


def up(key, extra=0, ext=False):
    return (key[0], key[1], True, ext, extra)


def press(key, extra=0, ext=False):
    return [down(key, extra, ext), up(key, extra, ext)]


def keys(*events):
    return ("keys", list(events))


def setset(connected, hotkey=0x58, select=0x0C, modifiers=0):
    return ("set", connected, hotkey, select, modifiers)


def mouse(flags, dx=0, dy=0, data=0, extra=0):
    return ("mouse", flags, dx, dy, data, extra)


# What the probe sees: events of its hooks (K, M) and of its window (W).
def ll_key(vk, is_up=None, extra=None):
    return lambda e: e.kind == "K" and e.vk == vk and (is_up is None or e.up == is_up) \
        and (extra is None or e.extra == extra)


def ll_mouse(msg, x=None, y=None, data=None, extra=None):
    return lambda e: e.kind == "M" and e.msg == msg and (x is None or e.x == x) \
        and (y is None or e.y == y) and (data is None or e.data == data) \
        and (extra is None or e.extra == extra)


def window_key(vk):
    return lambda e: e.kind == "W" and e.vk == vk


def reached(vk):
    """Any trace of the key behind the library: its hooks or its window."""
    return lambda e: e.vk == vk and e.kind in ("K", "W")


SWALLOWED_F12 = reached(F12[0])

# One row a step: name, actions, then what the host's and the probe's new lines
# must show in that order (host, probe) and must not show (no_host, no_probe),
# and how many SWITCH lines exactly (switches, None: not counted).
STEPS = [
    ("hotkey F12 while not connected starts", [setset(0), keys(*press(F12))],
     dict(host=[SWITCH_START], no_host=[HOST_KEY], no_probe=[SWALLOWED_F12], switches=1)),
    ("hotkey F12 while connected ends and is not mirrored", [setset(1), keys(*press(F12))],
     dict(host=[SWITCH_END], no_host=[HOST_KEY], no_probe=[SWALLOWED_F12], switches=1)),
    ("auto-repeat toggles once, all swallowed",
     [setset(0), keys(down(F12), down(F12), down(F12), up(F12))],
     dict(host=[SWITCH_START], no_probe=[SWALLOWED_F12], switches=1)),
    ("Ctrl required: F12 alone passes on", [setset(0, modifiers=1), keys(*press(F12))],
     dict(no_host=[ANY_SWITCH], probe=[ll_key(0x7B, False), ll_key(0x7B, True)])),
    ("Ctrl required: Ctrl+F12 triggers, Ctrl passes on",
     [setset(0, modifiers=1), keys(down(CTRL), *press(F12), up(CTRL))],
     dict(host=[SWITCH_START], probe=[ll_key(0x11, False), ll_key(0x11, True)],
          no_probe=[SWALLOWED_F12], switches=1)),
    ("Ctrl required: the left Ctrl code works too",
     [setset(0, modifiers=1), keys(down(LCTRL), *press(F12), up(LCTRL))],
     dict(host=[SWITCH_START], no_probe=[SWALLOWED_F12])),
    ("Ctrl required: Ctrl+Shift+F12 is not Ctrl+F12",
     [setset(0, modifiers=1), keys(down(CTRL), down(SHIFT), *press(F12), up(SHIFT), up(CTRL))],
     dict(no_host=[ANY_SWITCH], probe=[ll_key(0x7B)])),
    ("extended hotkey (Home, code 0xc7) but not numpad 7",
     [setset(0, hotkey=0xC7), keys(*press((0x67, 0x47)), *press((0x24, 0x47), ext=True))],
     dict(host=[SWITCH_START], probe=[ll_key(0x67)], no_probe=[ll_key(0x24)], switches=1)),
    ("marked F12 (241, 249) neither triggers nor is swallowed",
     [setset(0), keys(*press(F12, 241), *press(F12, 249))],
     dict(no_host=[ANY_SWITCH], probe=[ll_key(0x7B, extra=241), ll_key(0x7B, extra=249)])),
    ("hotkey code 0 means no hotkey", [setset(0, hotkey=0), keys(*press(F12))],
     dict(no_host=[ANY_SWITCH], probe=[ll_key(0x7B), window_key(0x7B)])),
    ("connected: 'A' down and up mirrored and passed on", [setset(1), keys(*press(A))],
     dict(host=[r"^KEY vk=0x41 scan=0x1e ext=0 up=0 lp=0x001e0001 ",
                r"^KEY vk=0x41 scan=0x1e ext=0 up=1 lp=0xc01e0001 "],
          probe=[ll_key(0x41, False), ll_key(0x41, True)])),
    ("connected: extended Right arrow", [setset(1), keys(*press((0x27, 0x4D), ext=True))],
     dict(host=[r"^KEY vk=0x27 scan=0x4d ext=1 up=0 lp=0x014d0001 ",
                r"^KEY vk=0x27 scan=0x4d ext=1 up=1 lp=0xc14d0001 "])),
    ("connected: Shift+CapsLock passes on; its repeat and release carry the press's Shift",
     [setset(1), keys(down(SHIFT), down(CAPS), up(SHIFT), down(CAPS), up(CAPS), *press(CAPS))],
     dict(host=[r"^KEY vk=0x(10|a0) .*lp=0x002a0001 ", r"^KEY vk=0x14 .*lp=0x023a0001 ",
                r"^KEY vk=0x(10|a0) .*lp=0xc02a0001 ", r"^KEY vk=0x14 .*lp=0x423a0001 ",
                r"^KEY vk=0x14 .*lp=0xc23a0001 ", r"^KEY vk=0x14 .*lp=0x003a0001 ",
                r"^KEY vk=0x14 .*lp=0xc03a0001 "],
          probe=[ll_key(0x14, False), ll_key(0x14, False), ll_key(0x14, True), ll_key(0x14, False),
                 ll_key(0x14, True)])),
    ("connected: marked keys are not mirrored", [setset(1), keys(*press(A, 241), *press(A, 249))],
     dict(no_host=[HOST_KEY], probe=[ll_key(0x41, extra=241), ll_key(0x41, extra=249)])),
    ("connected: mouse move, buttons and wheel",
     [setset(1), mouse(MOVE_ABSOLUTE, 16384, 16384), mouse(MOVE_ABSOLUTE, 32768, 32768),
      mouse(LEFTDOWN), mouse(LEFTUP), mouse(WHEEL, data=-120)],
     dict(host=[r"^MOUSE msg=0x200 x=320 y=256 ", r"^MOUSE msg=0x200 x=640 y=512 lp=0x02000280 ",
                r"^MOUSE msg=0x201 x=640 y=512 ", r"^MOUSE msg=0x202 x=640 y=512 ",
                r"^MOUSE msg=0x20a x=640 y=-120 lp=0xff880280 "],
          probe=[ll_mouse(WM_MOUSEMOVE, 640, 512), ll_mouse(WM_MOUSEWHEEL, data=0xFF880000)])),
    ("connected: marked mouse is not mirrored",
     [setset(1), mouse(MOVE_ABSOLUTE, 16384, 16384, extra=249), mouse(WHEEL, data=120, extra=241)],
     dict(no_host=[HOST_MOUSE], probe=[ll_mouse(WM_MOUSEMOVE, extra=249)])),
    ("Select 0x04: keyboard only",
     [setset(1, select=0x04), keys(*press(A)), mouse(MOVE_ABSOLUTE, 32768, 32768)],
     dict(host=[r"^KEY vk=0x41 "], no_host=[HOST_MOUSE])),
    ("Select 0x08: mouse only",
     [setset(1, select=0x08), keys(*press(A)), mouse(MOVE_ABSOLUTE, 16384, 16384)],
     dict(host=[r"^MOUSE msg=0x200 x=320 y=256 "], no_host=[HOST_KEY])),
    ("not connected: nothing mirrored",
     [setset(0), keys(*press(A)), mouse(MOVE_ABSOLUTE, 32768, 32768)],
     dict(no_host=[HOST_KEY, HOST_MOUSE], probe=[ll_key(0x41)])),
    ("ResetHook and SetHook again", [("host", "rehook"), setset(0), keys(*press(F12))],
     dict(host=[r"^REHOOK reset=0 sethook=0", SWITCH_START], no_probe=[SWALLOWED_F12])),
    ("a modifier release the hook missed does not block the hotkey",
     [setset(0), keys(down(CTRL), up(CTRL, 249), *press(F12))],
     dict(host=[SWITCH_START], no_probe=[SWALLOWED_F12])),
    ("ResetHook, FreeLibrary, LoadLibrary, SetHook (the connection toggle)",
     [("host", "reload"), setset(0), keys(*press(F12))],
     dict(host=[r"^RELOAD reset=0 mapped-between=0 load=0 sethook=0", SWITCH_START],
          no_probe=[SWALLOWED_F12])),
]


def figures(values_us):
    values = sorted(values_us)
    if not values:
        return "none"
    p99 = values[min(len(values) - 1, int(len(values) * 0.99))]
    return "median %.3f ms, p99 %.3f ms, max %.3f ms (n=%d)" % (
        statistics.median(values) / 1000, p99 / 1000, values[-1] / 1000, len(values))


def host_times(lines, pattern):
    """The t= field (microseconds of the performance counter) of matching lines."""
    return [int(re.search(r"\bt=(-?\d+)", line).group(1)) for line in lines if re.search(pattern, line)]


def qpc_us(qpc):
    return harness.qpc_to_ns(qpc) // 1000


def durations(readings):
    """How long each call but the last took, from the readings taken right before each."""
    return [qpc_us(b) - qpc_us(a) for a, b in zip(readings, readings[1:])]


class HookHostCase(DesktopCase):
    """One desktop and probe for the class; a host is started when none runs."""

    @classmethod
    def set_up_class(cls):
        super().set_up_class()
        harness.ensure_built("Velkan.dll")
        host_exe = harness.TOOLS / "hook_host.exe"
        if not host_exe.is_file():
            raise harness.HarnessError("not built (run ./scripts/build.sh): %s" % host_exe)
        cls.desktop = cls.new_desktop("hooklib")
        cls.desktop.install(harness.DIST / "Velkan.dll", host_exe)
        cls.probe = cls.desktop.probe(window=True)
        cls.host = None
        cls.add_class_closer(cls.quit_running_host)

    @classmethod
    def quit_running_host(cls):
        if cls.host is not None and cls.host.alive():
            cls.desktop.post(HOST_CLASS, CMD_QUIT)
            cls.host.wait(10)

    def quit_host(self):
        self.desktop.post(HOST_CLASS, CMD_QUIT)
        self.assertEqual(type(self).host.wait(10), 0, "host exit code")

    def setUp(self):
        super().setUp()
        # The swallowing checks look at the probe's window too; a click elsewhere
        # takes its focus away.
        d = self.desktop
        window = d.wait_window("VelkanProbe")
        if d.foreground() != window:
            d.activate(window)
        # Wine activates another process's window once its thread takes the
        # request; until then there is no foreground window.
        harness.until(lambda: d.foreground() == window, "the probe's window has no focus")

    # -- the host

    def start_host(self, *setset_args):
        """A new host; its first line reports SetHook, getkeyflg and SetMPos."""
        d = self.desktop
        type(self).host = d.start("hook_host.exe", harness.winpath(d.workdir / "Velkan.dll"), *setset_args)
        ready = self.wait_host(r"^READY ", since=0)
        self.assertRegex(ready, r"^READY sethook=0 sethook-again=0 sethook-null=1 sethook-us=\d+ "
                                r"version=202 setmpos=0")
        d.wait_window(HOST_CLASS, visible=False)
        return type(self).host

    def running_host(self):
        host = type(self).host
        return host if host is not None and host.alive() else self.start_host()

    def host_lines(self):
        host = type(self).host
        return [line for line in host.log().splitlines() if line] if host else []

    def wait_host(self, pattern, since, timeout=20):
        deadline = time.monotonic() + timeout
        while True:
            for line in self.host_lines()[since:]:
                if re.search(pattern, line):
                    return line
            if time.monotonic() > deadline:
                self.fail("host did not print /%s/; it printed: %s" % (pattern, self.host_lines()[since:][-10:]))
            time.sleep(0.02)

    # -- one step

    def act(self, action):
        d = self.desktop
        kind, args = action[0], action[1:]
        if kind == "set":
            connected, hotkey, select, modifiers = args
            d.send(HOST_CLASS, CMD_SETSET, connected, hotkey | select << 8 | modifiers << 16)
        elif kind == "keys":
            return d.keys(*args[0])
        elif kind == "mouse":
            return [d.mouse(*args)]
        elif kind == "host":
            d.send(HOST_CLASS, HOST_COMMANDS[args[0]], 0, 0)
        elif kind == "ask":
            d.send(HOST_CLASS, CMD_ASK, 0, args[0])
        elif kind == "block":
            d.post(HOST_CLASS, CMD_BLOCK, 0, args[0])
        elif kind == "wait":
            time.sleep(args[0])
        return []

    def run_step(self, actions, host=(), no_host=(), probe=(), no_probe=(), switches=None, quiet=0.4):
        """Runs the actions; returns the host's new lines, the probe's new events
        and the readings taken before each injection."""
        self.running_host()
        host_start = len(self.host_lines())
        self.probe.clear()
        readings = []
        for action in actions:
            readings += self.act(action)
        # What must come is waited for; what must not come gets `quiet` seconds to show.
        for pattern in host:
            self.wait_host(pattern, host_start)
        harness.settle(lambda: (len(self.host_lines()), len(self.probe.events())), quiet, 15)
        new_host = self.host_lines()[host_start:]
        new_probe = self.probe.events()
        self.assert_in_order("host", new_host, [lambda line, p=p: re.search(p, line) for p in host])
        self.assert_in_order("probe", new_probe, probe)
        for pattern in no_host:
            self.assertFalse([line for line in new_host if re.search(pattern, line)],
                             "host saw /%s/" % pattern)
        for pred in no_probe:
            self.assertFalse([e for e in new_probe if pred(e)], "probe saw a key it must not see")
        if switches is not None:
            self.assertEqual(sum(1 for line in new_host if re.search(ANY_SWITCH, line)), switches, new_host)
        return new_host, new_probe, readings

    def assert_in_order(self, label, items, preds):
        position = 0
        for index, pred in enumerate(preds):
            while position < len(items) and not pred(items[position]):
                position += 1
            self.assertLess(position, len(items), "%s: expectation %d not met in order; saw %s"
                            % (label, index, items[-20:]))
            position += 1



class HookLibraryTest(HookHostCase):

    # -- steps with more to check than the table says

    def test_gui_thread_blocked_hooks_answer_and_messages_follow_in_order(self):
        # The GUI thread sleeps 3 s inside a handler; the hooks must keep answering.
        host, _, readings = self.run_step(
            [setset(1), ("block", 3000), ("wait", 0.3), keys(*(press(A) * 20), *press(F12))],
            host=[r"^BLOCK start", r"^BLOCK end", r"^KEY vk=0x41 .*up=0", SWITCH_END],
            no_probe=[SWALLOWED_F12])
        block_start, block_end = host_times(host, r"^BLOCK start")[0], host_times(host, r"^BLOCK end")[0]
        mirrored = [line for line in host if line.startswith("KEY ")]
        self.assertEqual(len(mirrored), 40)
        self.assertTrue(all(("up=%d" % (i % 2)) in line for i, line in enumerate(mirrored)),
                        "keys arrive in order down/up")
        self.assertTrue(all(t >= block_end for t in host_times(host, r"^(KEY|SWITCH)")),
                        "messages handled after the block")
        during = [took for start, took in zip(readings, durations(readings))
                  if block_start <= qpc_us(start) <= block_end]
        self.assertGreaterEqual(len(during), 40, "the injections happened during the block")
        print("\n  keybd_event duration while the GUI thread sleeps: " + figures(during))
        # A hook on the sleeping thread would hold an event for seconds, until the
        # system's hook time-out or the block's end; far below that means the
        # hooks answered by themselves (a loaded machine may add some 100 ms).
        self.assertLess(max(during), 1000000, "an injection waited 1 s or more while the GUI thread slept")
        # A hook that stalls on only some events stays under that bound; the
        # typical injection must not wait either.
        self.assertLess(statistics.median(during), 50000,
                        "the median injection waited 50 ms or more while the GUI thread slept")

    def test_every_key_of_a_steady_stream_is_mirrored(self):
        self.run_step([setset(1, select=0x04)])
        host_start = len(self.host_lines())
        self.probe.clear()
        sent = self.desktop.ui.cmd("keyseq", 1000, 1000, 0, "0x41:0x1e:0", "0x41:0x1e:2", timeout=60)
        sent = [qpc_us(int(line)) for line in sent]
        harness.settle(lambda: len(self.host_lines()), 0.5, 30)
        got = host_times(self.host_lines()[host_start:], r"^KEY vk=0x41 ")
        seen = [qpc_us(e.qpc) for e in self.probe.events() if e.kind == "K" and e.vk == 0x41]
        self.assertEqual((len(got), len(seen)), (1000, 1000), "every event reaches the host and the probe")
        print("\n  inject -> host handles MSG_KEY: " + figures([g - t for g, t in zip(got, sent)]))
        print("  inject -> probe hook behind the library: " + figures([s - t for s, t in zip(seen, sent)]))
        print("  keybd_event duration (both hooks in the chain): " + figures(self.injection_durations()))

    def test_hooks_removed_behind_the_library_are_installed_again(self):
        self.run_step([setset(1, select=0x04)])
        d = self.desktop
        start = len(self.host_lines())
        d.send(HOST_CLASS, CMD_WATCH, 0, 200)
        self.wait_host(r"^WATCH ms=200", start)
        # Hooks that answer are left alone, however much input comes.
        d.keys(*(press(A) * 10))
        harness.settle(lambda: len(self.host_lines()), 1.0, 15)
        self.assertFalse([line for line in self.host_lines()[start:] if line.startswith("REHOOKED")],
                         "the watch re-hooked hooks that answer")
        # As after a stall past the system's time-out: the hooks are gone and
        # nothing tells the library.
        d.send(HOST_CLASS, CMD_DROP, 0, 0)
        self.wait_host(r"^DROP posted=[1-9]", start)
        dropped = len(self.host_lines())
        d.keys(*press(A))
        self.wait_host(r"^REHOOKED result=1", dropped, timeout=5)
        back = len(self.host_lines())
        self.assertFalse([line for line in self.host_lines()[dropped:back] if line.startswith("KEY ")],
                         "the key pressed while no hook was in was seen")
        d.keys(*press(A))
        self.wait_host(r"^KEY vk=0x41 .*up=1", back)
        self.quit_host()

    def ask(self, which):
        """getkeyflg(which) as the host prints it (a 32-bit tick, as unsigned)."""
        start = len(self.host_lines())
        self.desktop.send(HOST_CLASS, CMD_ASK, 0, which)
        line = self.wait_host(r"^ASK which=%d " % which, start)
        return int(re.search(r"answer=(-?\d+)", line).group(1)) & 0xFFFFFFFF

    def test_each_hook_tells_its_own_latest_call(self):
        self.run_step([setset(0)])
        keyboard, mouse = self.ask(ASK_KEYBOARD_CALLED), self.ask(ASK_MOUSE_CALLED)
        self.assertNotEqual(0, keyboard)
        self.assertNotEqual(0, mouse)
        time.sleep(0.05)
        self.desktop.keys(*press(A))
        self.assertNotEqual(self.ask(ASK_KEYBOARD_CALLED), keyboard, "a key moved the keyboard hook's call")
        self.assertEqual(self.ask(ASK_MOUSE_CALLED), mouse, "a key moved the mouse hook's call")
        keyboard = self.ask(ASK_KEYBOARD_CALLED)
        time.sleep(0.05)
        self.desktop.mouse(MOVE_ABSOLUTE, 16384, 16384)
        self.assertNotEqual(self.ask(ASK_MOUSE_CALLED), mouse, "a move moved the mouse hook's call")
        self.assertEqual(self.ask(ASK_KEYBOARD_CALLED), keyboard, "a move moved the keyboard hook's call")

    def test_hooks_removed_before_any_call_are_installed_again(self):
        # Dropped right after SetHook, before any input reached them: the library
        # still tells when they were called (at their install), so the watch
        # judges the first input after it.
        if type(self).host is not None and type(self).host.alive():
            self.quit_host()
        self.start_host(1, 0x58, 0x04, 0)
        d = self.desktop
        start = len(self.host_lines())
        d.send(HOST_CLASS, CMD_WATCH, 0, 200)
        d.send(HOST_CLASS, CMD_DROP, 0, 0)
        self.wait_host(r"^DROP posted=[1-9]", start)
        self.assertEqual(self.ask(ASK_KEYBOARD_CALLED), self.ask(ASK_MOUSE_CALLED),
                         "a hook was called before the drop")
        time.sleep(0.3)
        dropped = len(self.host_lines())
        d.keys(*press(A))
        self.wait_host(r"^REHOOKED result=1", dropped, timeout=5)
        back = len(self.host_lines())
        d.keys(*press(A))
        self.wait_host(r"^KEY vk=0x41 .*up=1", back)
        self.quit_host()

    def test_forgotten_keys_no_longer_hold_the_hotkey_back(self):
        # The hotkey went down; its release happened where the hook could not see
        # it (marked here, so that only the system takes it), so the next press
        # still looks like its repeat until the keys are forgotten.
        self.run_step([setset(0), keys(down(F12), up(F12, 249), down(F12), up(F12, 249))],
                      host=[SWITCH_START], switches=1)
        start = len(self.host_lines())
        self.desktop.send(HOST_CLASS, CMD_ASK, 0, ASK_FORGET_KEYS)
        self.wait_host(r"^ASK which=2 answer=0 ", start)
        self.run_step([setset(0), keys(*press(F12))], host=[SWITCH_START], switches=1)

    def test_modifiers_held_before_a_reset_count_as_held(self):
        # Pressed while the library was out (before a reload), or unseen (marked)
        # before the keys are forgotten: the hook takes them from the system.
        forget = ("ask", ASK_FORGET_KEYS)
        cases = [
            ("Shift held across a reload: F12 alone is not Shift+F12", LSHIFT, 0, 0,
             ("host", "reload"), False),
            ("Ctrl held across a reload: Ctrl+F12 works", LCTRL, 0, 1, ("host", "reload"), True),
            ("Shift taken unseen, then the keys forgotten", LSHIFT, 249, 0, forget, False),
        ]
        for name, modifier, extra, modifiers, reset, triggers in cases:
            with self.subTest(name):
                self.running_host()
                try:
                    self.run_step([setset(0, modifiers=modifiers), keys(down(modifier, extra)), reset,
                                   setset(0, modifiers=modifiers), keys(*press(F12))],
                                  host=[SWITCH_START] if triggers else [],
                                  no_host=[] if triggers else [ANY_SWITCH],
                                  probe=[] if triggers else [ll_key(0x7B, True)])
                finally:
                    self.desktop.keys(up(modifier, extra))
                if not triggers:
                    # Once it is up the hotkey is the hotkey again.
                    self.run_step([setset(0), keys(*press(F12))], host=[SWITCH_START], switches=1)

    def injection_durations(self, presses=500):
        took = []
        for _ in range(presses // 100):
            took += durations(self.desktop.keys(*(press(A) * 100)))
        return took

    def test_quit_resets_twice_unmaps_and_f12_is_an_ordinary_key_again(self):
        self.run_step([setset(0)])
        host_start = len(self.host_lines())
        self.quit_host()
        self.wait_host(r"^QUIT reset=0 reset-again=0 mapped=0", host_start)
        self.probe.clear()
        self.desktop.keys(*press(F12))
        self.probe.wait_for(ll_key(0x7B, True))
        print("\n  keybd_event duration with the probe's hook alone: " + figures(self.injection_durations()))



class HookLibraryUnloadTest(HookHostCase):
    """A desktop of its own: a host that ends with the library's hooks still in
    leaves the probe's hooks without events under Wine."""

    def test_after_freelibrary_without_resethook_the_hook_still_answers(self):
        # The hook thread holds the library, so hooking goes on safely until the
        # process ends.
        self.start_host(0, 0x58, 0x0C, 0)
        self.run_step([("host", "unload"), keys(*press(F12), *press(A))],
                      host=[r"^UNLOAD mapped=1", SWITCH_START], no_probe=[SWALLOWED_F12], probe=[ll_key(0x41)])
        self.quit_host()


def _step_test(actions, expected):
    def test(self):
        self.run_step(actions, **expected)
    return test


for _number, (_name, _actions, _expected) in enumerate(STEPS, 1):
    _test = _step_test(_actions, _expected)
    _test.__doc__ = _name
    setattr(HookLibraryTest, "test_step_%02d_%s" % (_number, re.sub(r"\W+", "_", _name.lower()).strip("_")),
            _test)


if __name__ == "__main__":
    unittest.main()
