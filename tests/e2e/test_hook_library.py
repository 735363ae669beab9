"""The hook library on its own under Wine, through its exports: a small host
loads dist/Velkan.dll, another program injects input, and hook/testhost/wine_check.py
checks the hotkey, the swallowing, the marks, the mirrored messages, a blocked
GUI thread, start, stop and unload."""
import subprocess
import sys
import unittest

import harness


class HookLibraryTest(unittest.TestCase):

    def test_the_library_passes_its_checks_under_wine(self):
        harness.ensure_built("Velkan.dll")
        result = subprocess.run([sys.executable, str(harness.ROOT / "hook" / "testhost" / "wine_check.py")],
                                capture_output=True, text=True, timeout=600)
        self.assertEqual(result.returncode, 0, result.stdout[-6000:] + result.stderr[-3000:])


if __name__ == "__main__":
    unittest.main()
