"""The base of every e2e test case that keeps desktops for a whole class: a
guarded class set-up, clean-up lists for the class and for each test, the
program's tray tip and its message boxes."""
import time
import unittest

import harness


class DesktopCase(unittest.TestCase):
    """Subclasses make what their tests share in set_up_class (desktops through
    new_desktop), never in setUpClass: whatever that raises, everything made
    so far is closed, as unittest runs no tearDownClass after a failed
    setUpClass. Each test may add to self.closers; they run after it, last first.

    `caption` is the program's name: the caption of its boxes. A subclass that
    reads tips gives tip_record()."""

    caption = None
    desktop = None
    _class_closers = ()

    @classmethod
    def setUpClass(cls):
        cls._class_closers = []
        try:
            cls.set_up_class()
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def set_up_class(cls):
        """What the class's tests share; overridden with super() first."""

    @classmethod
    def tearDownClass(cls):
        closers, cls._class_closers = list(cls._class_closers), []
        first_error = None
        for close in reversed(closers):
            try:
                close()
            except Exception as error:
                first_error = first_error or error
        if first_error is not None:
            raise first_error

    @classmethod
    def add_class_closer(cls, close):
        cls._class_closers.append(close)

    @classmethod
    def new_desktop(cls, name, **options):
        """A harness.Desktop closed with the class."""
        desktop = harness.Desktop(name, **options)
        cls.add_class_closer(desktop.close)
        return desktop

    def setUp(self):
        self.closers = []

    def tearDown(self):
        closers, self.closers = getattr(self, "closers", []), []
        for close in reversed(closers):
            try:
                close()
            except Exception:
                pass

    # -- the tray tip

    def tip_record(self):
        """The tray record of the program's icon as shown now (None: none shown)."""
        raise NotImplementedError

    def tip(self):
        record = self.tip_record()
        return record.tip if record else None

    def wait_tip(self, tip, timeout=15):
        """Waits until the program's icon shows exactly `tip`; returns its record."""
        deadline = time.monotonic() + timeout
        while self.tip() != tip:
            if time.monotonic() > deadline:
                self.fail("tray tip %r, not %r, after %ss; boxes %s"
                          % (self.tip(), tip, timeout, self.desktop.boxes()))
            time.sleep(0.02)
        return self.tip_record()

    # -- boxes

    def program_boxes(self):
        """The program's visible boxes, topmost first."""
        return [b for b in self.desktop.boxes() if b.caption == self.caption]

    def wait_box(self, text_contains, icon, timeout=10):
        """Waits for the program's box whose text contains that; checks its icon."""
        box = self.desktop.wait_box(self.caption, text_contains, timeout=timeout)
        self.assertEqual(box.icon, icon, box)
        return box

    def expect_box(self, text, icon="error", timeout=15):
        """Waits for the program's box with exactly this text and icon, and closes it."""
        box = self.desktop.wait_box(self.caption, text, timeout=timeout)
        self.assertEqual(box.text, text)
        self.assertEqual(box.icon, icon)
        self.desktop.close_box(box)
        return box

    def assert_no_box(self, wait=0.0):
        if wait:
            time.sleep(wait)
        self.assertEqual(self.program_boxes(), [])

    def close_program_boxes(self, wait=True):
        for box in self.program_boxes():
            self.desktop.close_box(box, wait=wait)
