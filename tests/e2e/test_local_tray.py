"""Velkan's tray icon under Wine, driven as a person would: the icon's callback
message opens the menu, injected keys choose its items."""
import unittest

import harness
from local_fixture import READY_TIP, VelkanCase, ini_values

MSG_TRAY = 32868
WM_LBUTTONUP, WM_RBUTTONUP = 0x0202, 0x0205
VK_ESCAPE = 0x1B


class TrayTest(VelkanCase):

    def tearDown(self):
        if self.velkan is not None and self.desktop.windows("#32768"):
            self.press_keys(VK_ESCAPE)
        super().tearDown()

    def press_keys(self, *vks):
        for vk in vks:
            self.desktop.keys((vk, 0), (vk, 0, True))

    def open_menu(self):
        self.desktop.post("Velkan", MSG_TRAY, 0, WM_RBUTTONUP)
        self.desktop.wait_window("#32768", visible=True)

    def choose(self, *vks):
        """Opens the menu, presses the keys, waits until the menu has closed."""
        self.open_menu()
        self.press_keys(*vks)
        self.desktop.wait_no_window("#32768", timeout=5)

    def test_exit_ends_the_program_through_its_teardown(self):
        self.start_velkan(ini_values(self.port_no))
        self.wait_tip(READY_TIP)
        self.choose(ord("X"))  # Velkanの終了(&X)
        velkan, self.velkan = self.velkan, None
        self.assertEqual(velkan.wait(20), 0)
        self.assertTrue(self.icon_deleted(), "the tray icon is left behind")


if __name__ == "__main__":
    unittest.main()
