"""The two programs under test on a harness Desktop: the files each needs, the
tips of their tray icons, and the one way to start each and know it is ready.
The e2e fixtures, the benchmarks, the demo and the screenshots all start them
through start_velkan() and start_velkanr().
"""
from pathlib import Path

import harness

VELKAN_FILES = ("Velkan.exe", "Velkan.dll", "QX.WAV")
VELKANR_FILES = ("VelkanR.exe", "QX.WAV")

READY_TIP = "Velkan Ver.2.02"
CONNECTED_TIP = "【接続中】Velkan Ver.2.02"
OFF_TIP = "【無効】Velkan Ver.2.02"

WAITING = "【待機中】VelkanR Ver.2.02"
OFF = "【無効】VelkanR Ver.2.02"

WM_NULL = 0x0000


def connected_tip(local_name):
    """VelkanR's tip while connected to the local PC of that name."""
    return "【 %s と接続中】VelkanR Ver.2.02" % local_name


def install_velkan(desktop, dist=None):
    """Velkan.exe, its hook library and the sound into the desktop's program
    folder, from dist/ or (a benchmark's other build) from `dist`."""
    if dist is None:
        harness.ensure_built(*VELKAN_FILES)
    desktop.install(*(Path(dist or harness.DIST) / name for name in VELKAN_FILES))


def install_velkanr(desktop, port_no=None, password=""):
    """VelkanR.exe and the sound into the program folder; with port_no, also a
    VelkanR.ini of that PortNo and PassWord."""
    harness.ensure_built(*VELKANR_FILES)
    desktop.install(*(harness.DIST / name for name in VELKANR_FILES))
    if port_no is not None:
        desktop.write_ini("VelkanR.ini", "config", {"PortNo": port_no, "PassWord": password})


def start_velkan(desktop, tray, program="Velkan.exe", ready=True, timeout=30):
    """Starts Velkan (`program` in the program folder, or an absolute path) and,
    with `ready`, waits until it is ready (wait_velkan_ready). Returns its Proc,
    whose `hwnd` is then its main window."""
    since = tray.mark()
    velkan = desktop.start(program)
    if not ready:
        velkan.hwnd = None
        return velkan
    try:
        velkan.hwnd = wait_velkan_ready(desktop, tray, timeout, since)
    except harness.HarnessTimeout as timeout_error:
        # What it was doing instead: ended (and how), or showing a box.
        state = "running" if velkan.alive() else "ended with %s" % velkan.popen.returncode
        raise harness.HarnessTimeout("%s; Velkan %s, boxes %s, its log: %s" % (
            timeout_error, state, desktop.boxes(), velkan.log()[-1500:])) from None
    return velkan


def wait_velkan_ready(desktop, tray, timeout=30, since=0):
    """Waits until a just started Velkan has its hook library in; returns its
    main window. The window adds its icon as it is made and takes sent messages
    while the shell answers that call (the tray stand-in `tray` answers before
    it records the call), so only a message sent after the answer waits for
    the message loop. `since`: a tray.mark() from before it started."""
    hwnd = desktop.wait_window("Velkan", "Velkan", timeout=timeout)
    harness.until(lambda: any(r.op == harness.NIM_ADD and r.owner == hwnd for r in tray.records(since)),
                  "Velkan added no tray icon", timeout=timeout)
    desktop.send("Velkan", WM_NULL, 0, 0)
    return hwnd


def start_velkanr(desktop, port_no, program="VelkanR.exe", ready=True, winedebug=None, timeout=30):
    """Starts VelkanR (`program` in the program folder, or an absolute path) and,
    with `ready`, waits until it takes connections on the PortNo it uses,
    `port_no` (wait_velkanr_ready). Returns its Proc."""
    velkanr = desktop.start(program, winedebug=winedebug)
    if ready:
        wait_velkanr_ready(desktop, velkanr, port_no, timeout)
    return velkanr


def wait_velkanr_ready(desktop, velkanr, port_no, timeout=30):
    """Waits until VelkanR's window is made and TCP PortNo+1 listens in its
    desktop's namespace. The window adds its tray icon as it is made and the
    port opens after it, so by then the icon shows the first state too; a box
    of the start comes after the port, and connections queue while it is up."""
    desktop.wait_window("VelkanR", timeout=timeout)
    harness.until(lambda: port_no + 1 in desktop.listening_ports() or not velkanr.alive(),
                  "VelkanR does not listen on TCP %d" % (port_no + 1), timeout=timeout)
    if not velkanr.alive():
        raise harness.HarnessTimeout("VelkanR ended at start: %s" % velkanr.log()[-2000:])
