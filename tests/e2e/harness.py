"""End-to-end harness: Windows programs under Wine, each on a desktop of its own.

A Desktop is an Xvfb display plus a fresh Wine prefix (copied from a template made
once under LANG=ja_JP.UTF-8), optionally inside a network namespace of its own so
that a second real VelkanR can bind the same ports. On it run the programs under
test and the test tools of build/win/tools-bin:

  ui.exe     a command server that lists and drives windows, message boxes and
             input (Desktop.ui, Desktop.boxes(), Desktop.key(), ...);
  probe.exe  records what the low-level keyboard and mouse hooks see (Desktop.probe());
  testapp    message boxes, tray icons and echo sockets for the harness's own tests.

Everything a Desktop starts ends with Desktop.close() (also at interpreter exit):
its programs through `wineserver -k` on its own prefix, its Xvfb by pid, its
namespace by name. Nothing is ever ended by process name.

Python standard library only.
"""
import atexit
import collections
import fcntl
import os
import queue
import random
import re
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import weakref
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
DIST = ROOT / "dist"
TOOLS = ROOT / "build" / "win" / "tools-bin"
TOOL_NAMES = ("ui.exe", "probe.exe", "testapp.exe")

SCREEN = (1280, 1024)
TEMPLATE_VERSION = 2  # bump when the template's contents change
IDOK = 1

# Window messages and constants the tests use often.
WM_COMMAND = 0x0111
WM_CLOSE = 0x0010
WM_DESTROY = 0x0002
WM_RBUTTONUP = 0x0205
WM_LBUTTONDBLCLK = 0x0203
KEYEVENTF_EXTENDEDKEY = 0x1
KEYEVENTF_KEYUP = 0x2
LLKHF_EXTENDED = 0x01
LLKHF_INJECTED = 0x10
LLKHF_UP = 0x80
LLMHF_INJECTED = 0x01
NIM_ADD, NIM_MODIFY, NIM_DELETE = 0, 1, 2


def now_ns():
    """CLOCK_MONOTONIC_RAW in ns: the clock of QueryPerformanceCounter under Wine
    (10 MHz), so a qpc value times 100 compares with it directly."""
    return time.clock_gettime_ns(time.CLOCK_MONOTONIC_RAW)


def qpc_to_ns(qpc):
    return qpc * 100


class HarnessError(RuntimeError):
    """The harness itself could not do its work (missing tools, Wine failing)."""


class HarnessTimeout(AssertionError):
    """A waited-for window, box, event or tray state did not come: a test failure."""


class UiError(HarnessError):
    """ui.exe answered a command with ERR."""


# ---------------------------------------------------------------- set-up checks

_packages_checked = False


def ensure_packages():
    """Installs the Debian packages the Windows tests need, when missing."""
    global _packages_checked
    if _packages_checked:
        return
    missing = [tool for tool in ("wine", "wineserver", "Xvfb", "import", "ip")
               if shutil.which(tool) is None]
    if missing or not _has_japanese_locale():
        result = subprocess.run([str(ROOT / "scripts" / "setup.sh")], capture_output=True, text=True)
        if result.returncode != 0:
            raise HarnessError("scripts/setup.sh failed:\n" + result.stdout + result.stderr)
    _packages_checked = True


def _has_japanese_locale():
    result = subprocess.run(["locale", "-a"], capture_output=True, text=True)
    return any(line.lower() in ("ja_jp.utf8", "ja_jp.utf-8") for line in result.stdout.split())


def ensure_built(*dist_names):
    """Fails clearly when the test tools, or the named files of dist/, are missing."""
    missing = [str(TOOLS / name) for name in TOOL_NAMES if not (TOOLS / name).is_file()]
    missing += [str(DIST / name) for name in dist_names if not (DIST / name).is_file()]
    if missing:
        raise HarnessError("not built (run ./scripts/build.sh): " + ", ".join(missing))


def winpath(path):
    """A Linux path as Wine programs name it (drive Z: is /)."""
    return "Z:" + str(Path(path).resolve()).replace("/", "\\")


# ---------------------------------------------------------------- escaping

_UNESCAPE = {"t": "\t", "n": "\n", "r": "\r", "\\": "\\"}


def fields(line):
    """The tab-separated fields of one ui.exe answer line, unescaped."""
    return [re.sub(r"\\(.)", lambda m: _UNESCAPE.get(m.group(1), m.group(1)), f)
            for f in line.split("\t")]


# ---------------------------------------------------------------- Wine template

# The wine loader is linked at 0x7d000000 and Linux starts its heap anywhere in the
# gigabyte above it; one start in thousands the heap lies where Wine then maps its
# shared user data (0x7ffe0000), and the program ends at once with 1 ("failed to
# map the shared user data", silent under WINEDEBUG=-all). Every Wine program here
# starts with the address layout fixed, its heap right after the loader.
FIXED_LAYOUT = ["setarch", "-R"]


def _wine_env(prefix, display, lang="ja_JP.UTF-8", native_dlls=()):
    env = dict(os.environ)
    env.update(
        WINEPREFIX=str(prefix),
        DISPLAY=":%d" % display,
        LANG=lang,
        LC_ALL=lang,
        WINEDEBUG=os.environ.get("VELKAN_E2E_WINEDEBUG", "-all"),
        WINEDLLOVERRIDES=";".join(["mscoree,mshtml=", "winemenubuilder.exe=d"]
                                  + ["%s=n,b" % name for name in native_dlls]),
    )
    return env


def _cache_dir():
    return Path(os.environ.get("VELKAN_E2E_CACHE") or "/tmp/velkan-e2e-cache")


def _wine_version():
    result = subprocess.run(["wine", "--version"], capture_output=True, text=True,
                            env=dict(os.environ, WINEDEBUG="-all"))
    return re.sub(r"[^A-Za-z0-9.]+", "_", result.stdout.strip()) or "unknown"


def template_prefix():
    """The template prefix, made once (under a lock) and reused while complete."""
    cache = _cache_dir()
    cache.mkdir(parents=True, exist_ok=True)
    template = cache / ("prefix-%s-v%d" % (_wine_version(), TEMPLATE_VERSION))
    marker = template / ".velkan-complete"
    if marker.is_file():
        return template
    with open(cache / "template.lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if marker.is_file():
            return template
        if template.exists():
            shutil.rmtree(template)
        for stale in cache.glob("building-*"):  # left by a run that was killed
            env = dict(os.environ, WINEPREFIX=str(stale), WINEDEBUG="-all")
            subprocess.run(["wineserver", "-k"], env=env, capture_output=True, timeout=20)
            shutil.rmtree(stale, ignore_errors=True)
        building = cache / ("building-%d" % os.getpid())
        xvfb, display = _start_xvfb()
        try:
            env = _wine_env(building, display)
            _run(FIXED_LAYOUT + ["wineboot", "-i"], env, 180)
            # A crashing program must end, not wait for someone to close a dialog.
            _run(FIXED_LAYOUT + ["wine", "reg", "add", r"HKCU\Software\Wine\WineDbg",
                                 "/v", "ShowCrashDialog", "/t", "REG_DWORD", "/d", "0", "/f"], env, 60)
            # With no window manager on the display, a managed window that is hidden
            # makes Wine wait 2 s for a withdrawal that never comes (every closed box).
            _run(FIXED_LAYOUT + ["wine", "reg", "add", r"HKCU\Software\Wine\X11 Driver",
                                 "/v", "Managed", "/t", "REG_SZ", "/d", "N", "/f"], env, 60)
            _run(["wineserver", "-k"], env, 30, check=False)
            _run(["wineserver", "-w"], env, 30, check=False)
        finally:
            _stop_process(xvfb)
        (building / ".velkan-complete").write_text("ok\n")
        building.rename(template)
    return template


def _run(argv, env, timeout, check=True):
    result = subprocess.run(argv, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                            timeout=timeout)
    if check and result.returncode != 0:
        raise HarnessError("%s failed (%d): %s" % (" ".join(argv), result.returncode,
                                                   result.stderr.decode(errors="replace")[-2000:]))
    return result


def _copy_prefix(template, target):
    """Copies the template; the large files under drive_c/windows are hard links
    (Wine never writes them), everything else is a real copy."""
    windows = template / "drive_c" / "windows"
    for source_dir, dirs, files in os.walk(template):
        rel = Path(source_dir).relative_to(template)
        target_dir = target / rel
        target_dir.mkdir(parents=True, exist_ok=True)
        for name in dirs:
            source = Path(source_dir) / name
            if source.is_symlink():
                os.symlink(os.readlink(source), target_dir / name)
        dirs[:] = [d for d in dirs if not (Path(source_dir) / d).is_symlink()]
        for name in files:
            source = Path(source_dir) / name
            destination = target_dir / name
            if source.is_symlink():
                os.symlink(os.readlink(source), destination)
            elif (Path(source_dir) == windows or windows in Path(source_dir).parents) \
                    and source.stat().st_size > 65536 and source.suffix.lower() != ".ini":
                try:
                    os.link(source, destination)
                except OSError:  # the cache lies on another file system
                    shutil.copy2(source, destination)
            else:
                shutil.copy2(source, destination)
    (target / ".velkan-complete").unlink(missing_ok=True)


def _set_taskbar(prefix, screen):
    """Every program of the prefix runs on a Wine virtual desktop named "shell"
    of the screen's size, which draws a taskbar with a notification area."""
    with open(prefix / "user.reg", "a", encoding="utf-8") as reg:
        reg.write('\n[Software\\\\Wine\\\\Explorer] 0\n"Desktop"="shell"\n'
                  '\n[Software\\\\Wine\\\\Explorer\\\\Desktops] 0\n"shell"="%dx%d"\n' % tuple(screen))


# A Japanese Windows has proportional (P) and fixed-pitch faces of the same name;
# the IPA fonts stand in with the same pitch, so texts take the room they take there.
WINDOWS_FONTS = {
    "ＭＳ Ｐゴシック": "IPAPGothic", "MS PGothic": "IPAPGothic", "MS UI Gothic": "IPAPGothic",
    "ＭＳ ゴシック": "IPAGothic", "MS Gothic": "IPAGothic",
    "ＭＳ Ｐ明朝": "IPAPMincho", "MS PMincho": "IPAPMincho",
    "ＭＳ 明朝": "IPAMincho", "MS Mincho": "IPAMincho",
}


def _reg_text(text):
    return "".join(c if 0x20 <= ord(c) < 0x7F and c not in '"\\' else "\\x%04x" % ord(c)
                   for c in text)


def _set_windows_fonts(prefix):
    """Wine's font replacements: the faces of a Japanese Windows by the IPA fonts."""
    lines = "".join('"%s"="%s"\n' % (_reg_text(face), _reg_text(font))
                    for face, font in WINDOWS_FONTS.items())
    with open(prefix / "user.reg", "a", encoding="utf-8") as reg:
        reg.write("\n[Software\\\\Wine\\\\Fonts\\\\Replacements] 0\n" + lines)


def _set_dpi(prefix, dpi):
    """Sets LogPixels in the copied prefix's user registry before Wine starts."""
    path = prefix / "user.reg"
    lines = path.read_text(encoding="utf-8", errors="surrogateescape").split("\n")
    value = '"LogPixels"=dword:%08x' % dpi
    out, i, done = [], 0, False
    while i < len(lines):
        line = lines[i]
        out.append(line)
        i += 1
        if line.startswith("[Control Panel\\\\Desktop]"):
            while i < len(lines) and lines[i].startswith("#"):
                out.append(lines[i])
                i += 1
            while i < len(lines) and lines[i] and not lines[i].startswith("["):
                if not lines[i].startswith('"LogPixels"='):
                    out.append(lines[i])
                i += 1
            out.append(value)
            done = True
    if not done:
        out += ["", "[Control Panel\\\\Desktop] 0", value, ""]
    path.write_text("\n".join(out), encoding="utf-8", errors="surrogateescape")


# ---------------------------------------------------------------- Xvfb and namespaces

def _start_xvfb(screen=SCREEN):
    """An Xvfb on a random free display in 100-999; returns (Popen, number)."""
    for _ in range(50):
        number = random.randint(100, 999)
        if os.path.exists("/tmp/.X%d-lock" % number) or \
                os.path.exists("/tmp/.X11-unix/X%d" % number):
            continue
        process = subprocess.Popen(
            ["Xvfb", ":%d" % number, "-screen", "0", "%dx%dx24" % tuple(screen), "-nolisten", "tcp"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            if process.poll() is not None:
                break  # lost the race for that number
            # The socket may be another Xvfb's that took the number first, before
            # this one finds its lock taken: the lock names the winner.
            owner = _display_owner(number)
            if owner is not None and owner != process.pid:
                break
            if owner == process.pid and os.path.exists("/tmp/.X11-unix/X%d" % number):
                return process, number
            time.sleep(0.01)
        _stop_process(process)
    raise HarnessError("no Xvfb display could be started")


def _display_owner(number):
    """The pid in display `number`'s lock file, None while there is none."""
    try:
        return int(Path("/tmp/.X%d-lock" % number).read_text().strip())
    except (OSError, ValueError):
        return None


def _stop_process(process, timeout=5):
    if process is None or process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait(timeout)


_NETNS_LOCK = "/tmp/velkan-e2e-netns.lock"


def _ip(*args, netns=None, check=True):
    argv = (["ip", "netns", "exec", netns] if netns else []) + ["ip"] + list(args)
    result = subprocess.run(argv, capture_output=True, text=True)
    if check and result.returncode != 0:
        raise HarnessError("%s: %s" % (" ".join(argv), result.stderr.strip()))
    return result


def drop_all_traffic(netns, table="cut"):
    """nftables in the namespace: every packet in and out of it dropped, as when
    its cable is pulled, until restore_traffic(netns, table)."""
    rules = ("table inet %s {\n"
             " chain in { type filter hook input priority 0; policy drop; }\n"
             " chain out { type filter hook output priority 0; policy drop; }\n"
             "}\n" % table)
    subprocess.run(["ip", "netns", "exec", netns, "nft", "-f", "-"], input=rules,
                   text=True, check=True, capture_output=True)


def restore_traffic(netns, table="cut"):
    subprocess.run(["ip", "netns", "exec", netns, "nft", "delete", "table", "inet", table],
                   check=True, capture_output=True)


class _Namespace:
    """A network namespace with a veth pair: 10.201.N.1 outside, 10.201.N.2 inside."""

    def __init__(self, label):
        with open(_NETNS_LOCK, "w") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            used = _ip("-o", "-4", "addr").stdout + _ip("-o", "link").stdout
            for number in range(1, 251):
                if "10.201.%d." % number not in used and "vkh%d@" % number not in used \
                        and "vkh%d:" % number not in used:
                    break
            else:
                raise HarnessError("no free 10.201.N.0/24 subnet")
            self.number = number
            self.name = "velkan-%s-%d-%d" % (re.sub(r"[^A-Za-z0-9]", "", label)[:12],
                                             os.getpid(), number)
            self.outside = "vkh%d" % number
            inside = "vkn%d" % number
            self.host_ip = "10.201.%d.1" % number
            self.ip = "10.201.%d.2" % number
            _ip("netns", "add", self.name)
            try:
                _ip("link", "add", self.outside, "type", "veth", "peer", "name", inside)
                _ip("link", "set", inside, "netns", self.name)
                _ip("addr", "add", self.host_ip + "/24", "dev", self.outside)
                _ip("link", "set", self.outside, "up")
                _ip("addr", "add", self.ip + "/24", "dev", inside, netns=self.name)
                _ip("link", "set", inside, "up", netns=self.name)
                _ip("link", "set", "lo", "up", netns=self.name)
            except Exception:
                self.delete()
                raise

    def delete(self):
        _ip("link", "del", self.outside, check=False)
        _ip("netns", "del", self.name, check=False)


# ---------------------------------------------------------------- records

Box = collections.namedtuple("Box", "hwnd caption text icon foreground topmost")
Window = collections.namedtuple("Window", "hwnd cls title visible pid")
Child = collections.namedtuple("Child", "hwnd id cls text visible enabled rect style")


class Event(collections.namedtuple("Event", "kind qpc msg vk scan flags extra x y data")):
    """One event seen by probe.exe: kind 'K' (vk, scan) or 'M' (x, y, data) from
    its hooks, or 'W' (vk, scan, data = lParam) a key message of its window."""
    __slots__ = ()

    @property
    def t_ns(self):
        return qpc_to_ns(self.qpc)

    @property
    def injected(self):
        return bool(self.flags & (LLKHF_INJECTED if self.kind == "K" else LLMHF_INJECTED))

    @property
    def up(self):
        return self.kind == "K" and bool(self.flags & LLKHF_UP)

    @property
    def extended(self):
        return self.kind == "K" and bool(self.flags & LLKHF_EXTENDED)

    @property
    def wheel(self):
        """The signed wheel delta of a WM_MOUSEWHEEL (the high word of mouseData)."""
        high = (self.data or 0) >> 16 & 0xFFFF
        return high - 0x10000 if high & 0x8000 else high


NIF_INFO = 0x10


class TrayRecord(collections.namedtuple(
        "TrayRecord", "seq qpc op owner uid flags callback tip colour icon_hash answer "
                      "info info_title info_flags")):
    """One Shell_NotifyIcon call as the shell received it: op NIM_ADD/MODIFY/DELETE,
    owner the owner window, colour the mean RRGGBB of the icon's opaque pixels,
    answer what the caller was told (False for a refused call); with NIF_INFO in
    flags, the balloon's text, title and flags (NIIF_INFO 1, NIIF_WARNING 2)."""
    __slots__ = ()

    @property
    def t_ns(self):
        return qpc_to_ns(self.qpc)

    @property
    def op_name(self):
        return {NIM_ADD: "add", NIM_MODIFY: "modify", NIM_DELETE: "delete"}.get(self.op, str(self.op))


def _tray_record(f):
    """A TrayRecord from the fields of a traylog or trayicons line."""
    return TrayRecord(int(f[0]), int(f[1]), int(f[2]), int(f[3], 0), int(f[4]), int(f[5], 0), int(f[6]),
                      f[7], None if f[8] == "-" else f[8], None if f[9] == "-" else f[9], f[10] == "1",
                      f[11], f[12], int(f[13]))


# ---------------------------------------------------------------- waiting

def until(condition, message, timeout=5):
    """Waits until condition() holds; fails with `message` after `timeout` seconds."""
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise HarnessTimeout("%s (after %ss)" % (message, timeout))
        time.sleep(0.02)


def settle(count, quiet=0.3, timeout=5):
    """Waits until count() has stayed the same for `quiet` seconds, at most
    `timeout` seconds in all; returns its last value."""
    deadline = time.monotonic() + timeout
    seen, last = count(), time.monotonic()
    while time.monotonic() - last < quiet and time.monotonic() < deadline:
        time.sleep(0.02)
        now = count()
        if now != seen:
            seen, last = now, time.monotonic()
    return seen


# ---------------------------------------------------------------- processes

class Proc:
    """A program started on a Desktop (through wine; the exit status is the
    program's exit code modulo 256)."""

    def __init__(self, popen, name, log_path):
        self.popen = popen
        self.name = name
        self.log_path = log_path

    @property
    def pid(self):
        return self.popen.pid

    def wait(self, timeout=None):
        try:
            return self.popen.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def alive(self):
        return self.popen.poll() is None

    def kill(self):
        """Ends this one program (its own pid)."""
        if self.alive():
            self.popen.kill()
            self.popen.wait(10)

    def log(self):
        """What the program (and Wine for it) wrote on stdout and stderr."""
        try:
            return Path(self.log_path).read_text(errors="replace")
        except OSError:
            return ""


class Ui:
    """The ui.exe command server of one Desktop."""

    def __init__(self, desktop):
        self._desktop = desktop
        self._lock = threading.Lock()
        self._lines = queue.Queue()
        self.popen = desktop._spawn([str(TOOLS / "ui.exe")], "ui", pipes=True)
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        self.cmd("ping", timeout=90)

    def _read(self):
        for raw in self.popen.stdout:
            self._lines.put(raw.decode("utf-8", errors="replace").rstrip("\r\n"))
        self._lines.put(None)

    def cmd(self, *args, timeout=20):
        """Runs one command; returns its answer lines (dot-unstuffed, still escaped:
        use harness.fields(line) to split one). An ERR answer raises UiError."""
        line = args[0] if len(args) == 1 else "\t".join(str(a) for a in args)
        with self._lock:
            if self.popen.poll() is not None:
                raise HarnessError("ui.exe has ended (status %s)" % self.popen.returncode)
            self.popen.stdin.write((line + "\n").encode("utf-8"))
            self.popen.stdin.flush()
            answer = []
            deadline = time.monotonic() + timeout
            while True:
                try:
                    got = self._lines.get(timeout=max(0.0, deadline - time.monotonic()))
                except queue.Empty:
                    raise HarnessError("ui.exe gave no answer to %r within %ss" % (line, timeout))
                if got is None:
                    raise HarnessError("ui.exe ended while answering %r" % line)
                if got == ".":
                    break
                answer.append(got[1:] if got.startswith("..") else got)
        if answer and answer[0].startswith("ERR "):
            raise UiError("%s: %s" % (line, fields(answer[0][4:])[0]))
        return answer

    def close(self):
        if self.popen.poll() is None:
            try:
                self.popen.stdin.write(b"quit\n")
                self.popen.stdin.flush()
                self.popen.stdin.close()
                self.popen.wait(5)
            except (OSError, subprocess.TimeoutExpired):
                self.popen.kill()
                self.popen.wait(5)


class Probe:
    """probe.exe on a Desktop: every low-level keyboard and mouse event, in order."""

    _count = 0

    def __init__(self, desktop, window=False):
        Probe._count += 1
        self.path = desktop._tmp / ("probe-%d.txt" % Probe._count)
        self._offset = 0
        self._partial = b""
        self._all = []
        self._start = 0
        self.dropped = 0
        self.ended = False
        self.frequency = None
        self.popen = desktop._spawn([str(TOOLS / "probe.exe"), winpath(self.path)]
                                    + (["window"] if window else []), "probe", pipes=True)
        deadline = time.monotonic() + 60
        while self.frequency is None:
            self._read()
            if self.popen.poll() is not None:
                raise HarnessError("probe.exe ended at start (status %s): %s" % (
                    self.popen.returncode,
                    Path(self.popen.log_path).read_text(errors="replace")[-2000:]))
            if time.monotonic() > deadline:
                raise HarnessError("probe.exe did not get ready")
            time.sleep(0.005)

    def _read(self):
        try:
            with open(self.path, "rb") as f:
                f.seek(self._offset)
                data = f.read()
        except FileNotFoundError:
            return
        self._offset += len(data)
        data = self._partial + data
        lines = data.split(b"\n")
        self._partial = lines.pop()
        for raw in lines:
            part = raw.decode("ascii", errors="replace").split()
            if not part:
                continue
            if part[0] == "K" and len(part) == 7:
                qpc, msg, vk, scan, flags, extra = map(int, part[1:])
                self._all.append(Event("K", qpc, msg, vk, scan, flags, extra, None, None, None))
            elif part[0] == "M" and len(part) == 8:
                qpc, msg, x, y, data_, flags, extra = map(int, part[1:])
                self._all.append(Event("M", qpc, msg, None, None, flags, extra, x, y, data_))
            elif part[0] == "W" and len(part) == 5:
                qpc, msg, vk, lparam = map(int, part[1:])
                self._all.append(Event("W", qpc, msg, vk, lparam >> 16 & 0xFF, 0, None, None, None,
                                       lparam))
            elif part[0] == "READY":
                self.frequency = int(part[1])
            elif part[0] == "DROP":
                self.dropped = int(part[1])
            elif part[0] == "END":
                self.ended = True

    def events(self):
        """All events since the start or the last clear()."""
        self._read()
        return self._all[self._start:]

    def clear(self):
        self._read()
        self._start = len(self._all)

    def wait_for(self, pred, timeout=5, count=1):
        """Waits until `count` events since the last clear() satisfy pred; returns
        the last of them (count 1: the first matching event)."""
        deadline = time.monotonic() + timeout
        scanned, found = self._start, 0
        while True:
            self._read()
            while scanned < len(self._all):
                event = self._all[scanned]
                scanned += 1
                if pred(event):
                    found += 1
                    if found == count:
                        return event
            if time.monotonic() > deadline:
                raise HarnessTimeout("probe: %d of %d events within %ss; last seen: %s"
                                     % (found, count, timeout, self.events()[-20:]))
            time.sleep(0.002)

    def settle(self, quiet=0.3, timeout=5, pred=None):
        """Waits until no new event (satisfying pred) has come for `quiet` seconds."""
        return settle(lambda: sum(1 for e in self.events() if pred is None or pred(e)), quiet, timeout)

    def stop(self):
        """Stops the probe after it has written every buffered event."""
        if self.popen.poll() is None:
            try:
                self.popen.stdin.write(b"stop\n")
                self.popen.stdin.close()
            except OSError:
                pass
            try:
                self.popen.wait(10)
            except subprocess.TimeoutExpired:
                self.popen.kill()
                self.popen.wait(5)
        self._read()
        return self.events()


class Tray:
    """The shell's notification area as a program reaches it: every
    Shell_NotifyIcon call, recorded by a Shell_TrayWnd window of ui.exe. The
    stand-in keeps its latest 512 calls, numbered from 0, and the icons as all the
    calls have left them; this keeps every call it read in time."""

    def __init__(self, desktop, relay=False, refuse_adds=0):
        self._desktop = desktop
        self._read_lock = threading.Lock()
        self._records = []  # every call read while it was still kept, in order
        self._lost = []     # (first, last): calls no longer kept when read
        self._next = 0      # the number of the first call not read yet
        args = ["tray"] + (["relay"] if relay else []) + (["refuse", refuse_adds] if refuse_adds else [])
        hwnd, first = fields(desktop.ui.cmd(*args)[0])
        self.hwnd = int(hwnd, 0)
        if first != "1":
            raise HarnessError("the tray window is not the first Shell_TrayWnd")

    def refuse_adds(self, count):
        """Answers FALSE to the next `count` adds (0: takes every add again)."""
        self._desktop.ui.cmd("tray", "refuse", count)

    def _read(self):
        with self._read_lock:
            lines = self._desktop.ui.cmd("traylog", self._next)
            calls, oldest = (int(v) for v in fields(lines[0]))
            if oldest > self._next:
                self._lost.append((self._next, oldest - 1))
            self._records.extend(_tray_record(fields(line)) for line in lines[1:])
            self._next = calls
            return list(self._records), list(self._lost)

    def mark(self):
        """The number the next call gets: records(since=mark()) are the calls from now on."""
        self._read()
        return self._next

    def records(self, since=0):
        """The calls from number `since` on, in order. Raises HarnessError when some
        of them were no longer kept when read (more than 512 calls between two reads)."""
        records, lost = self._read()
        missed = [(first, last) for first, last in lost if last >= since]
        if missed:
            raise HarnessError("tray calls %s were no longer kept when read"
                               % ", ".join("%d to %d" % span for span in missed))
        return [r for r in records if r.seq >= since]

    def balloons(self, since=0):
        """The balloons shown from call number `since` on: (text, title, flags) in order."""
        return [(r.info, r.info_title, r.info_flags) for r in self.records(since)
                if r.flags & NIF_INFO and r.answer]

    def icons(self):
        """The icons shown now: (owner, uID) -> the last call that changed each, with
        the tip and icon it still has (a modify without NIF_TIP keeps the tip it had;
        a refused call changes nothing)."""
        shown = [_tray_record(fields(line)) for line in self._desktop.ui.cmd("trayicons")]
        return {(r.owner, r.uid): r for r in shown}

    def last_icon(self, owner_class=None):
        """The current record of the icon whose owner has this window class (any
        icon when None) that changed last; None when no such icon is shown."""
        owners = None
        if owner_class is not None:
            owners = {w.hwnd for w in self._desktop.windows(owner_class)}
        found = None
        for record in self.icons().values():
            if owners is None or record.owner in owners:
                if found is None or record.seq > found.seq:
                    found = record
        return found

    def last_tip(self, owner_class=None):
        """The current tip of last_icon(owner_class); None when none is shown."""
        found = self.last_icon(owner_class)
        return found.tip if found else None

    def wait_tip(self, substring, timeout=10, owner_class=None):
        """Waits until a shown icon's tip contains `substring`; returns its record."""
        deadline = time.monotonic() + timeout
        while True:
            owners = None
            if owner_class is not None:
                owners = {w.hwnd for w in self._desktop.windows(owner_class)}
            for record in sorted(self.icons().values(), key=lambda r: -r.seq):
                if substring in record.tip and (owners is None or record.owner in owners):
                    return record
            if time.monotonic() > deadline:
                raise HarnessTimeout("no tray tip with %r within %ss; shown: %s"
                                     % (substring, timeout, [r.tip for r in self.icons().values()]))
            time.sleep(0.02)


# ---------------------------------------------------------------- the desktop

_live = weakref.WeakSet()
_swept = False
_TMP_PREFIX = "velkan-e2e-"


def _pid_alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    return True


def _sweep_stale():
    """Removes what desktops of harness processes that died without cleaning up
    (killed outright) left behind: their Wine programs, Xvfb, namespace, files.
    Only things recorded in such a desktop's own folder are touched."""
    for folder in Path(tempfile.gettempdir()).glob(_TMP_PREFIX + "*"):
        try:
            owner = int((folder / "owner").read_text().split()[0])
        except (OSError, ValueError, IndexError):
            continue
        if _pid_alive(owner):
            continue
        if (folder / "pfx").is_dir():
            env = dict(os.environ, WINEPREFIX=str(folder / "pfx"), WINEDEBUG="-all")
            subprocess.run(["wineserver", "-k"], env=env, capture_output=True, timeout=20)
        try:
            pid, display = (folder / "xvfb").read_text().split()
            cmdline = Path("/proc/%d/cmdline" % int(pid)).read_bytes().split(b"\0")
            if cmdline[:2] == [b"Xvfb", (":" + display).encode()]:
                os.kill(int(pid), signal.SIGTERM)
        except (OSError, ValueError):
            pass
        try:
            name, outside = (folder / "netns").read_text().split()
            _ip("link", "del", outside, check=False)
            _ip("netns", "del", name, check=False)
        except (OSError, ValueError):
            pass
        shutil.rmtree(folder, ignore_errors=True)


class Desktop:
    """An Xvfb display and a fresh Japanese Wine prefix (optionally in a network
    namespace), with ui.exe already running on it. `screen` (width, height) gives
    the display another size than SCREEN. `hosts` {name: ip} makes these computer
    names resolve for this desktop's programs only (their own /etc/hosts); a list
    of addresses in place of ip gives the name all of them, in that order.
    `taskbar` runs its programs on a Wine desktop that draws a taskbar, whose
    notification area shows the tray icons (for screenshots; see Tray's relay).
    `windows_fonts` shows the faces of a Japanese Windows in fonts of their pitch.
    `lang` runs its programs under another Linux locale, which Wine turns into the
    ANSI code page of a Windows of that language (C.UTF-8: 1252). `native_dlls`
    names system libraries that its programs load from a copy beside them (a
    stand-in a test installs) before Wine's own."""

    def __init__(self, name="remote", netns=None, dpi=None, screen=None, hosts=None,
                 taskbar=False, windows_fonts=False, lang="ja_JP.UTF-8", native_dlls=()):
        begun = time.monotonic()
        ensure_packages()
        ensure_built()
        self.name = name
        self._closed = False
        self._procs = []
        self._mounts = []
        self._xvfb = None
        self._netns = None
        self._ui = None
        self._probes = []
        self.hosts_file = None
        global _swept
        if not _swept:
            _swept = True
            _sweep_stale()
        self._tmp = Path(tempfile.mkdtemp(prefix=_TMP_PREFIX + "%s-" % re.sub(r"\W", "", name)))
        (self._tmp / "owner").write_text("%d\n" % os.getpid())
        _live.add(self)
        try:
            self.prefix = self._tmp / "pfx"
            _copy_prefix(template_prefix(), self.prefix)
            if dpi:
                _set_dpi(self.prefix, int(dpi))
            if taskbar:
                _set_taskbar(self.prefix, screen or SCREEN)
            if windows_fonts:
                _set_windows_fonts(self.prefix)
            self.workdir = self.prefix / "drive_c" / "velkan"
            self.workdir.mkdir()
            if netns:
                self._netns = _Namespace(netns)
                (self._tmp / "netns").write_text("%s %s\n" % (self._netns.name, self._netns.outside))
                self.netns = self._netns.name
                self.ip = self._netns.ip
                self.host_ip = self._netns.host_ip
            else:
                self.netns = None
                self.ip = "127.0.0.1"
                self.host_ip = "127.0.0.1"
            self.hosts_file = None
            if hosts:
                self.hosts_file = self._tmp / "hosts"
                lines = ["%s %s" % (ip, host) for host, ips in hosts.items()
                         for ip in ([ips] if isinstance(ips, str) else ips)]
                self.hosts_file.write_text("\n".join(lines) + "\n" + Path("/etc/hosts").read_text())
            self._xvfb, self.display = _start_xvfb(screen or SCREEN)
            (self._tmp / "xvfb").write_text("%d %d\n" % (self._xvfb.pid, self.display))
            self.env = _wine_env(self.prefix, self.display, lang, native_dlls)
            self._ui = Ui(self)
        except BaseException:
            self.close()
            raise
        self.startup_seconds = time.monotonic() - begun

    # -- context manager and clean-up

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def close(self):
        """Ends everything this desktop started and removes its files."""
        if self._closed:
            return
        self._closed = True
        for probe in self._probes:
            try:
                probe.stop()
            except Exception:
                pass
        if self._ui is not None:
            try:
                self._ui.close()
            except Exception:
                pass
        if getattr(self, "env", None) is not None:
            for args in (["wineserver", "-k"], ["wineserver", "-w"]):
                try:
                    subprocess.run(args, env=self.env, timeout=20, capture_output=True)
                except subprocess.TimeoutExpired:
                    pass
        for popen in self._procs:
            if popen.poll() is None:
                popen.kill()
            try:
                popen.wait(5)
            except subprocess.TimeoutExpired:
                pass
            for stream in (popen.stdin, popen.stdout):
                if stream:
                    try:
                        stream.close()
                    except OSError:
                        pass
        for folder in reversed(self._mounts):
            subprocess.run(["umount", str(folder)], capture_output=True, timeout=20)
        _stop_process(self._xvfb)
        if self._netns is not None:
            self._netns.delete()
        shutil.rmtree(self._tmp, ignore_errors=True)
        _live.discard(self)

    # -- programs

    def _spawn(self, argv, label, pipes=False, winedebug=None):
        if self._closed:
            raise HarnessError("desktop is closed")
        log_path = self._tmp / ("%s-%d.log" % (label, len(self._procs)))
        command = FIXED_LAYOUT + ["wine"] + argv
        if self.hosts_file:
            # A mount namespace of the program's own, with its hosts file over /etc/hosts.
            command = ["unshare", "--mount", "--propagation", "private", "--", "sh", "-c",
                       'mount --bind "$0" /etc/hosts && exec "$@"', str(self.hosts_file)] + command
        if self.netns:
            command = ["ip", "netns", "exec", self.netns] + command
        log = open(log_path, "wb")
        popen = subprocess.Popen(
            command, cwd=str(self.workdir),
            env=self.env if winedebug is None else dict(self.env, WINEDEBUG=winedebug),
            stdin=subprocess.PIPE if pipes else subprocess.DEVNULL,
            stdout=subprocess.PIPE if pipes else log, stderr=log)
        log.close()
        popen.log_path = log_path
        self._procs.append(popen)
        return popen

    def install(self, *paths):
        """Copies files into the program folder."""
        for path in paths:
            shutil.copy2(path, self.workdir / Path(path).name)

    def read_only_folder(self, name, *paths):
        """A folder in the program folder holding copies of `paths`, mounted
        read-only over itself: it refuses every write, also of root (as which the
        tests run, and for whom a chmod would not count). Unmounted by close()."""
        folder = self.workdir / name
        folder.mkdir()
        for path in paths:
            shutil.copy2(path, folder / Path(path).name)
        # The wineserver opens the files for its programs, so the mount must be
        # seen in its mount namespace, which is ui.exe's (a network namespace or
        # a hosts file gives the programs one of their own).
        server_pid = self.ui.popen.pid
        enter = [] if os.readlink("/proc/%d/ns/mnt" % server_pid) == os.readlink("/proc/self/ns/mnt") \
            else ["nsenter", "--target", str(server_pid), "--mount", "--"]
        for prefix in ([], enter) if enter else ([],):
            _run(prefix + ["mount", "--bind", str(folder), str(folder)], os.environ, 20)
            if not prefix:
                self._mounts.append(folder)
            _run(prefix + ["mount", "-o", "remount,ro,bind", str(folder)], os.environ, 20)
        return folder

    def write_file(self, name, content, encoding="cp932"):
        """Writes a file into the program folder (text in code page 932, CRLF)."""
        if isinstance(content, str):
            content = content.replace("\r\n", "\n").replace("\n", "\r\n").encode(encoding)
        (self.workdir / name).write_bytes(content)

    def write_ini(self, name, section, values):
        """A profile file: [section] and key=value lines, code page 932."""
        text = "[%s]\n" % section + "".join("%s=%s\n" % kv for kv in values.items())
        self.write_file(name, text)

    def start(self, exe, *args, winedebug=None):
        """Runs <workdir>/<exe> (or an absolute path) with cwd = workdir; `winedebug`
        gives this program its own WINEDEBUG channels, whose traces go to its log."""
        path = Path(exe) if Path(exe).is_absolute() else self.workdir / exe
        if not path.is_file():
            raise HarnessError("no such program: %s" % path)
        popen = self._spawn([str(path)] + [str(a) for a in args], Path(exe).stem,
                            winedebug=winedebug)
        return Proc(popen, Path(exe).name, popen.log_path)

    @property
    def ui(self):
        """The ui.exe server, started anew if it has ended (a new one starts with
        every key untoggled, see keystate, and without the tray stand-in)."""
        if self._ui is None or self._ui.popen.poll() is not None:
            self._ui = Ui(self)
        return self._ui

    # -- windows and boxes

    def boxes(self):
        """The visible boxes, topmost first: foreground tells the foreground window,
        topmost a box kept above other windows."""
        return [Box(int(f[0], 0), f[1], f[2], f[3], f[4] == "1", f[5] == "1")
                for f in map(fields, self.ui.cmd("boxes"))]

    def wait_box(self, caption=None, text_contains=None, timeout=10):
        """Waits for a visible message box with that caption and text; returns it."""
        deadline = time.monotonic() + timeout
        while True:
            for box in self.boxes():
                if (caption is None or box.caption == caption) and \
                        (text_contains is None or text_contains in box.text):
                    # A box that has just come up may not show its icon yet: it is
                    # read again once the box's thread has painted it.
                    try:
                        self.drained(box.hwnd)
                    except UiError:
                        continue  # closed meanwhile
                    for again in self.boxes():
                        if again.hwnd == box.hwnd:
                            return again
            if time.monotonic() > deadline:
                raise HarnessTimeout("no box (caption %r, text %r) within %ss; boxes: %s"
                                     % (caption, text_contains, timeout, self.boxes()))
            time.sleep(0.05)

    def wait_no_box(self, caption=None, timeout=5):
        deadline = time.monotonic() + timeout
        while True:
            left = [b for b in self.boxes() if caption is None or b.caption == caption]
            if not left:
                return
            if time.monotonic() > deadline:
                raise HarnessTimeout("boxes still open after %ss: %s" % (timeout, left))
            time.sleep(0.05)

    def close_box(self, box, button=IDOK, wait=True, timeout=5):
        """Presses a button of the box (IDOK unless told) and waits until it is gone."""
        hwnd = box.hwnd if isinstance(box, Box) else int(box)
        self.ui.cmd("close", "0x%x" % hwnd, str(button))
        if wait:
            deadline = time.monotonic() + timeout
            while any(w.hwnd == hwnd and w.visible for w in self.windows("#32770")):
                if time.monotonic() > deadline:
                    raise HarnessTimeout("box 0x%x still open after %ss" % (hwnd, timeout))
                time.sleep(0.02)

    def windows(self, cls=None, title=None):
        args = ["windows", cls or "*"] + ([title] if title is not None else [])
        return [Window(int(f[0], 0), f[1], f[2], f[3] == "1", int(f[4]))
                for f in map(fields, self.ui.cmd(*args))]

    def wait_window(self, cls, title=None, timeout=10, visible=None):
        """Waits for a top-level window of that class (and title); returns its hwnd."""
        deadline = time.monotonic() + timeout
        while True:
            for window in self.windows(cls, title):
                if visible is None or window.visible == visible:
                    return window.hwnd
            if time.monotonic() > deadline:
                raise HarnessTimeout("no window of class %r title %r within %ss" % (cls, title, timeout))
            time.sleep(0.05)

    def end_program(self, proc, cls, title=None, timeout=15):
        """Ends a program through its own teardown: WM_DESTROY posted to its windows
        of that class. Under Wine a program killed while its low-level hooks are in
        leaves the hooks installed before it (a probe's) without events, so a kill
        is the last resort. Returns False when it had to be killed."""
        graceful = True
        if proc.alive():
            for window in self.windows(cls, title):
                try:
                    self.postw(window.hwnd, WM_DESTROY, 0, 0)
                except UiError:
                    pass
            if proc.wait(timeout) is None:
                proc.kill()
                graceful = False
        self.wait_no_window(cls, timeout=20)
        return graceful

    def listening_ports(self, udp=False):
        """The ports bound for listening (TCP) or bound at all (UDP) in this
        desktop's network namespace, by any program."""
        argv = ["ss", "-lnu" if udp else "-lnt"]
        if self.netns:
            argv = ["ip", "netns", "exec", self.netns] + argv
        ports = set()
        for line in subprocess.run(argv, capture_output=True, text=True).stdout.splitlines()[1:]:
            columns = line.split()
            if len(columns) > 3 and ":" in columns[3]:
                ports.add(int(columns[3].rsplit(":", 1)[1]))
        return ports

    def wait_listening(self, port, udp=False, present=True, timeout=15):
        """Waits until `port` is (present) or is no longer bound in listening_ports."""
        deadline = time.monotonic() + timeout
        while (port in self.listening_ports(udp)) != present:
            if time.monotonic() > deadline:
                raise HarnessTimeout("%s port %d %s after %ss" % (
                    "UDP" if udp else "TCP", port, "not open" if present else "still open", timeout))
            time.sleep(0.05)

    def wait_no_window(self, cls, timeout=10):
        deadline = time.monotonic() + timeout
        while self.windows(cls):
            if time.monotonic() > deadline:
                raise HarnessTimeout("window of class %r still there after %ss" % (cls, timeout))
            time.sleep(0.05)

    def children(self, hwnd, all=False):
        args = ["children", "0x%x" % hwnd] + (["all"] if all else [])
        out = []
        for f in map(fields, self.ui.cmd(*args)):
            out.append(Child(int(f[0], 0), int(f[1]), f[2], f[3], f[4] == "1", f[5] == "1",
                             tuple(int(v) for v in f[6:10]), int(f[10], 0)))
        return out

    def listbox(self, hwnd):
        return [fields(line)[0] for line in self.ui.cmd("listbox", "0x%x" % hwnd)]

    def text(self, hwnd):
        return fields(self.ui.cmd("text", "0x%x" % hwnd)[0])[0]

    def rect(self, hwnd):
        return tuple(int(v) for v in self.ui.cmd("rect", "0x%x" % hwnd)[0].split())

    def client(self, hwnd):
        """The client area: its top-left corner on the screen, width, height."""
        return tuple(int(v) for v in self.ui.cmd("client", "0x%x" % hwnd)[0].split())

    def post(self, cls, msg, wparam=0, lparam=0):
        return int(self.ui.cmd("post", cls, msg, wparam, lparam)[0])

    def send(self, cls, msg, wparam=0, lparam=0):
        """SendMessage (5 s limit) to FindWindow(cls). A message whose handling
        opens a menu or a box does not return until that closes: post it instead."""
        return int(self.ui.cmd("send", cls, msg, wparam, lparam)[0])

    def postw(self, hwnd, msg, wparam=0, lparam=0):
        return int(self.ui.cmd("postw", "0x%x" % hwnd, msg, wparam, lparam)[0])

    def sendw(self, hwnd, msg, wparam=0, lparam=0):
        return int(self.ui.cmd("sendw", "0x%x" % hwnd, msg, wparam, lparam)[0])

    def drained(self, hwnd):
        """Waits until the thread of a visible window has handled every message
        and every input queued for it so far."""
        self.ui.cmd("drained", "0x%x" % hwnd)

    def foreground(self):
        return int(self.ui.cmd("foreground")[0], 0)

    def activate(self, hwnd):
        """SetForegroundWindow from ui.exe; True when Wine agreed."""
        return self.ui.cmd("activate", "0x%x" % hwnd)[0] == "1"

    def foreground_event(self, hwnd):
        """Raises the window event of a window come to the front (EVENT_SYSTEM_FOREGROUND),
        which Windows raises and Wine 8 does not."""
        self.ui.cmd("foreground-event", "0x%x" % hwnd)

    def raise_window(self, hwnd):
        """To the top of the stacking order, without activating it."""
        return self.ui.cmd("raise", "0x%x" % hwnd)[0] == "1"

    def broadcast_taskbar_created(self):
        """Posts the shell's "TaskbarCreated" to every top-level window; returns the count."""
        return int(self.ui.cmd("broadcast-taskbarcreated")[0])

    # -- input

    def key(self, vk, scan=0, up=False, ext=False, extra=0):
        """keybd_event; returns the QPC reading taken right before it."""
        flags = (KEYEVENTF_KEYUP if up else 0) | (KEYEVENTF_EXTENDEDKEY if ext else 0)
        return int(self.ui.cmd("key", vk, scan, flags, extra)[0])

    def keys(self, *keys):
        """Several keybd_event calls in one go: each key (vk, scan, up, ext, extra),
        shorter tuples allowed. Returns the QPC reading before each."""
        parts = []
        for k in keys:
            vk, scan, up, ext, extra = tuple(k) + (0, False, False, 0)[len(k) - 1:]
            flags = (KEYEVENTF_KEYUP if up else 0) | (KEYEVENTF_EXTENDEDKEY if ext else 0)
            parts.append("%d:%d:%d:%d" % (vk, scan, flags, extra))
        return [int(v) for v in self.ui.cmd("keys", *parts)]

    def mouse(self, flags, dx=0, dy=0, data=0, extra=0):
        """mouse_event; returns the QPC reading taken right before it."""
        return int(self.ui.cmd("mouse", flags, dx, dy, data, extra)[0])

    def cursor(self):
        return tuple(int(v) for v in self.ui.cmd("cursor")[0].split())

    def set_cursor(self, x, y):
        self.ui.cmd("setcursor", x, y)

    def keystate(self, vk):
        """(toggled, down) of a key as ui.exe's thread sees it. Under Wine a thread
        sees the changes made after it started, so ui.exe (started with the desktop)
        follows the desktop, while a program started later begins with every key
        up and untoggled."""
        toggled, down, _ = self.ui.cmd("keystate", vk)[0].split()
        return toggled == "1", down == "1"

    def async_down(self, vk):
        """GetAsyncKeyState's down bit: the desktop's own state, in any process."""
        return self.ui.cmd("keystate", vk)[0].split()[2] == "1"

    def qpc(self):
        return int(self.ui.cmd("qpc")[0].split()[0])

    def screen(self):
        return tuple(int(v) for v in self.ui.cmd("screen")[0].split())

    def dpi(self):
        return tuple(int(v) for v in self.ui.cmd("dpi")[0].split())

    # -- probe, tray, screenshots

    def probe(self, window=False):
        """Starts probe.exe and waits until its hooks are installed; with `window`
        it also records the key messages reaching a focused window of its own."""
        probe = Probe(self, window)
        self._probes.append(probe)
        return probe

    def tray(self, relay=False, refuse_adds=0):
        """Starts the tray stand-in; call it before the program under test starts.
        With relay, every call goes on to the taskbar's notification area too;
        refuse_adds answers FALSE to that many adds first (a taskbar not ready)."""
        return Tray(self, relay, refuse_adds)

    def screenshot(self, path):
        subprocess.run(["import", "-display", ":%d" % self.display, "-window", "root", str(path)],
                       check=True, capture_output=True, timeout=30)


def figures(presses=1000):
    """Prints what the harness costs: desktop start, ui round trip, probe latency."""
    import statistics

    def spread(values):
        values = sorted(values)
        return "median %.3f, p99 %.3f, max %.3f" % (
            statistics.median(values), values[int(len(values) * 0.99) - 1], values[-1])

    ensure_built()
    begun = time.monotonic()
    template_prefix()
    print("template prefix ready: %.2f s" % (time.monotonic() - begun))
    starts = []
    for _ in range(3):
        with Desktop(name="figures") as d:
            starts.append(d.startup_seconds)
    print("Desktop() up, ui.exe answering: " + spread(starts) + " s")
    with Desktop(name="figures") as d:
        trips = []
        for _ in range(500):
            t = time.perf_counter()
            d.ui.cmd("ping")
            trips.append((time.perf_counter() - t) * 1000)
        print("ui command round trip: " + spread(trips) + " ms")
        probe = d.probe()
        injected = []
        for start in range(0, presses, 50):
            batch = [(0x41, 0x1E, up, False, 5) for _ in range(25) for up in (False, True)]
            injected += d.keys(*batch)
        probe.wait_for(lambda e: e.kind == "K" and e.extra == 5, timeout=30, count=len(injected))
        seen = [e.qpc for e in probe.events() if e.kind == "K" and e.extra == 5]
        print("keybd_event to probe hook (%d events): " % len(seen)
              + spread([(h - i) / 1e4 for h, i in zip(seen, injected)]) + " ms")
        program = d.start(str(TOOLS / "testapp.exe"), "box", "figures", "text", "error")
        d.wait_box("figures")
        looks = []
        for _ in range(20):
            t = time.perf_counter()
            d.boxes()
            looks.append((time.perf_counter() - t) * 1000)
        print("boxes with one box open: " + spread(looks) + " ms")
        program.kill()


def _close_all():
    for desktop in list(_live):
        try:
            desktop.close()
        except Exception:
            pass


atexit.register(_close_all)

def _exit_on_term(signum, frame):
    raise SystemExit(128 + signum)


# A runner that is told to stop still cleans up (atexit runs on SystemExit).
if threading.current_thread() is threading.main_thread() and \
        signal.getsignal(signal.SIGTERM) in (signal.SIG_DFL, None):
    signal.signal(signal.SIGTERM, _exit_on_term)


if __name__ == "__main__":
    figures()
