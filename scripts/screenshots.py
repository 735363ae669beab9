#!/usr/bin/env python3
"""Screenshots of what the user sees, for docs/: both tray menus, the settings
dialog with a filled list, the please-wait dialog and the status dialog, at
96 dpi on a 1280 x 1024 screen and at 144 dpi on a 1920 x 1200 screen.

Velkan and VelkanR run on Wine desktops with a taskbar, so the notification
area shows their icons; VelkanR has a network namespace of its own, as a remote
PC has its own address. Of the five registered remote PCs three are names of
that VelkanR, one refuses and one never answers (the check waits for it, which
keeps the please-wait dialog up long enough to be taken).

Usage: scripts/screenshots.py [--out DIR] [96] [144]
"""
import argparse
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
import harness  # noqa: E402
import peer  # noqa: E402
import programs  # noqa: E402

SETUPS = {96: (1280, 1024), 144: (1920, 1200)}
PORT_NOS = {96: 46610, 144: 46620}
REMOTE_PCS = [  # name, address; None is the VelkanR's
    ("SOUMU-PC01", None),
    ("SOUMU-PC02", None),
    ("KEIRI-PC01", None),
    ("KAIHATSU-PC05", "127.0.0.3"),  # nothing listens: refused
    ("KAIGI-PC", "127.0.0.4"),       # switched off: no answer
]
SILENT_IP = "127.0.0.4"

WM_COMMAND = 0x0111
MSG_TRAY = 32868
IDM_SETTINGS, IDM_STATUS = 40006, 147
IDCANCEL = 2
VK_ESCAPE = 0x1B
STATUS_CAPTION = "リモートＰＣ起動状況"
SETTINGS_CAPTION = "Velkanの設定"
WAIT_TEXT_ID = 1096
MARGIN = 12


def shown(path):
    try:
        return path.relative_to(ROOT)
    except ValueError:
        return path


def screen_shot(d):
    shot = Path(d.workdir).parent / "screen.png"
    d.screenshot(shot)
    return shot


def crop(shot, box, target):
    left, top, right, bottom = box
    subprocess.run(["convert", str(shot), "-crop", "%dx%d+%d+%d" % (right - left, bottom - top, left, top),
                    "+repage", "-strip", str(target)], check=True, capture_output=True, timeout=60)


def around(rect, screen, margin=MARGIN):
    left, top, right, bottom = rect
    return (max(0, left - margin), max(0, top - margin),
            min(screen[0], right + margin), min(screen[1], bottom + margin))


def wait_visible(d, title, child_id=None, timeout=15):
    """A shown dialog with this caption (and a control of this id)."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        for window in d.windows("#32770", title):
            if window.visible and (child_id is None or
                                   any(c.id == child_id for c in d.children(window.hwnd))):
                return window.hwnd
        time.sleep(0.02)
    return None


def take_dialog(d, hwnd, screen, target, label):
    time.sleep(0.5)  # painted
    shot = screen_shot(d)
    rect = d.rect(hwnd)
    crop(shot, around(rect, screen), target)
    print("  %-22s %4d x %-4d at (%d, %d) -> %s" % (
        label, rect[2] - rect[0], rect[3] - rect[1], rect[0], rect[1], shown(target)))


def take_menu(d, owner, screen, target, label):
    """The tray menu opened by a right click on the icon, with the taskbar's corner."""
    taskbar = [d.rect(w.hwnd) for w in d.windows("Shell_TrayWnd") if w.visible]
    top_of_taskbar = taskbar[0][1] if taskbar else screen[1]
    d.set_cursor(screen[0] - 14, top_of_taskbar - 1)
    d.post(owner, MSG_TRAY, 0, harness.WM_RBUTTONUP)
    menu = d.wait_window("#32768", visible=True)
    time.sleep(0.5)
    shot = screen_shot(d)
    left, top, right, bottom = d.rect(menu)
    box = (max(0, min(left, screen[0] - 300) - MARGIN), max(0, top - MARGIN), screen[0], screen[1])
    crop(shot, box, target)
    print("  %-22s %4d x %-4d at (%d, %d) -> %s" % (
        label, right - left, bottom - top, left, top, shown(target)))
    d.keys((VK_ESCAPE, 0), (VK_ESCAPE, 0, True))
    d.wait_no_window("#32768", timeout=5)


def assert_no_box(d):
    boxes = d.boxes()
    if boxes:
        raise harness.HarnessError("unexpected message boxes: %s" % boxes)


def take(dpi, out):
    screen = SETUPS[dpi]
    port_no = PORT_NOS[dpi]
    print("%d dpi, %d x %d screen" % (dpi, screen[0], screen[1]))
    with harness.Desktop("shotsr%d" % dpi, netns="shots", dpi=dpi, screen=screen, taskbar=True,
                          windows_fonts=True) as r, \
            peer.silent(SILENT_IP, port_no):
        hosts = {name: ip or r.ip for name, ip in REMOTE_PCS}
        with harness.Desktop("shots%d" % dpi, dpi=dpi, screen=screen, hosts=hosts, taskbar=True,
                              windows_fonts=True) as d:
            take_all(dpi, screen, port_no, out, r, d)


def take_all(dpi, screen, port_no, out, r, d):
    for desktop in (r, d):
        if desktop.dpi() != (dpi, dpi):
            raise harness.HarnessError("the desktop answers %s dpi, not %d" % (desktop.dpi(), dpi))
    programs.install_velkanr(r, port_no)
    r.tray(relay=True)
    programs.start_velkanr(r, port_no)

    programs.install_velkan(d)
    values = {"PortNo": port_no, "PassWord": "", "data0": 88, "etc0": 0}
    values.update(("ip%d" % i, name) for i, (name, _) in enumerate(REMOTE_PCS, 1))
    values.update(Select=0x2C, LeftClickOnOff=0, StartReChk=0, MultiDisplay=0)
    d.write_ini("Velkan.ini", "config", values)
    programs.start_velkan(d, d.tray(relay=True))
    time.sleep(1)
    for desktop in (r, d):
        assert_no_box(desktop)

    take_menu(r, "VelkanR", screen, out / ("tray-menu-remote-%d.png" % dpi), "VelkanR tray menu")
    take_menu(d, "Velkan", screen, out / ("tray-menu-local-%d.png" % dpi), "Velkan tray menu")

    d.post("Velkan", WM_COMMAND, IDM_SETTINGS, 0)
    settings = wait_visible(d, SETTINGS_CAPTION, timeout=5)
    if settings:
        take_dialog(d, settings, screen, out / ("settings-%d.png" % dpi), "settings dialog")
        d.close_box(settings, IDCANCEL)
    else:
        print("  settings dialog: did not open, not taken")

    d.post("Velkan", WM_COMMAND, IDM_STATUS, 0)
    wait = wait_visible(d, "Velkan", WAIT_TEXT_ID)
    if wait is None:
        raise harness.HarnessTimeout("no please-wait dialog")
    take_dialog(d, wait, screen, out / ("wait-%d.png" % dpi), "please-wait dialog")
    status = wait_visible(d, STATUS_CAPTION)
    if status is None:
        raise harness.HarnessTimeout("no status dialog")
    take_dialog(d, status, screen, out / ("status-%d.png" % dpi), "status dialog")
    d.close_box(status, 1)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", default=str(ROOT / "docs"))
    parser.add_argument("dpi", nargs="*", type=int, help="96 and/or 144 (default both)")
    args = parser.parse_args()
    if any(dpi not in SETUPS for dpi in args.dpi):
        parser.error("the densities are %s" % sorted(SETUPS))
    out = Path(args.out).resolve()
    out.mkdir(parents=True, exist_ok=True)
    harness.ensure_packages()
    harness.ensure_built(*programs.VELKANR_FILES, *programs.VELKAN_FILES)
    for dpi in args.dpi or sorted(SETUPS):
        take(dpi, out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
