#!/usr/bin/env python3
"""The main job: VelkanR and Velkan under Wine on two desktops of their own, each
with a taskbar that shows the program's tray icon, the hotkey pressed on the
local desktop, text typed there and mirrored to the remote.

Prints what the remote desktop's low-level hooks saw VelkanR inject, writes a
screenshot of each desktop to out/, then opens Velkan's settings dialog and
writes a screenshot of it as well.
"""
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
import harness  # noqa: E402
import programs  # noqa: E402

PORT_NO = 46551
PASSWORD = "demo"
REMOTE_NAME = "REMOTE-PC01"  # the remote desktop's computer name, as Velkan registers it
VK_F12, SCAN_F12 = 0x7B, 0x58
KEYS = {  # the letters typed, with their scan codes
    "V": 0x2F, "E": 0x12, "L": 0x26, "K": 0x25, "A": 0x1E, "N": 0x31,
}
VK_SPACE, SCAN_SPACE = 0x20, 0x39
WM_COMMAND, IDM_SETTINGS, IDCANCEL = 0x0111, 40006, 2
SETTINGS_CAPTION = "Velkanの設定"


def press(desktop, vk, scan):
    desktop.key(vk, scan)
    desktop.key(vk, scan, up=True)
    time.sleep(0.05)


def main():
    out = ROOT / "out"
    out.mkdir(exist_ok=True)
    harness.ensure_packages()
    harness.ensure_built(*programs.VELKANR_FILES, *programs.VELKAN_FILES)

    with harness.Desktop("remote", taskbar=True, windows_fonts=True) as remote, \
            harness.Desktop("local", taskbar=True, windows_fonts=True,
                            hosts={REMOTE_NAME: remote.ip}) as local:
        print("remote desktop :%d, local desktop :%d" % (remote.display, local.display))
        programs.install_velkanr(remote, PORT_NO, PASSWORD)
        remote_tray = remote.tray(relay=True)
        remote.start(remote.prefix / "drive_c/windows/notepad.exe")
        remote.wait_window("Notepad")
        velkanr = programs.start_velkanr(remote, PORT_NO)
        probe = remote.probe()

        programs.install_velkan(local)
        local.write_ini("Velkan.ini", "config", {
            "PortNo": PORT_NO, "PassWord": PASSWORD, "data0": SCAN_F12, "etc0": 0,
            "ip1": REMOTE_NAME, "Select": 0x0C, "LeftClickOnOff": 0, "StartReChk": 0, "MultiDisplay": 0})
        local_tray = local.tray(relay=True)
        local.start(local.prefix / "drive_c/windows/notepad.exe")
        local.wait_window("Notepad")
        velkan = programs.start_velkan(local, local_tray)
        time.sleep(0.5)

        print("pressing the hotkey F12 on the local desktop")
        press(local, VK_F12, SCAN_F12)
        try:
            remote_tray.wait_tip("と接続中", timeout=15)
            local_tray.wait_tip("接続中", timeout=15)
        except harness.HarnessTimeout:
            print("no connection: local tray %r, boxes %s; remote tray %r, boxes %s" % (
                local_tray.last_tip("Velkan"), local.boxes(),
                remote_tray.last_tip("VelkanR"), remote.boxes()))
            raise
        print("local tray:  " + local_tray.last_tip("Velkan"))
        print("remote tray: " + remote_tray.last_tip("VelkanR"))

        print("typing \"velkan velkan\" into Notepad on the local desktop")
        probe.clear()
        for word in ("VELKAN", "VELKAN"):
            for letter in word:
                press(local, ord(letter), KEYS[letter])
            press(local, VK_SPACE, SCAN_SPACE)
        probe.wait_for(lambda e: e.kind == "K" and e.extra == 249 and e.up and e.vk == VK_SPACE,
                       timeout=10, count=2)
        print("injected at the remote desktop (vk, scan, up, extra information):")
        typed = ""
        for event in probe.events():
            if event.kind == "K" and event.extra == 249:
                print("  %-4s vk 0x%02X scan 0x%02X extra %d" % (
                    "up" if event.up else "down", event.vk, event.scan, event.extra))
                if not event.up:
                    typed += chr(event.vk)
        print("keys the remote desktop received: %r" % typed.lower())

        local.screenshot(out / "local.png")
        remote.screenshot(out / "remote.png")
        print("screenshots: out/local.png, out/remote.png")

        print("pressing the hotkey again: the connection ends")
        press(local, VK_F12, SCAN_F12)
        remote_tray.wait_tip("待機中", timeout=15)
        local_tray.wait_tip(programs.READY_TIP, timeout=15)
        print("remote tray: " + remote_tray.last_tip("VelkanR"))

        print("opening Velkan's settings dialog from its tray command")
        local.post("Velkan", WM_COMMAND, IDM_SETTINGS, 0)
        settings = local.wait_window("#32770", SETTINGS_CAPTION, timeout=10, visible=True)
        time.sleep(0.5)
        list_box = [c.hwnd for c in local.children(settings) if c.id == 1012]
        print("registered remote PCs in the dialog: %s" % local.listbox(list_box[0]))
        local.screenshot(out / "settings.png")
        print("screenshot: out/settings.png")
        local.close_box(settings, IDCANCEL)
        del velkan, velkanr
    return 0


if __name__ == "__main__":
    sys.exit(main())
