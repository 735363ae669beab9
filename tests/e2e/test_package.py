"""The package users unpack (scripts/package.py): its folders and files, the
programs exactly as built, and the guide as code page 932 text with CRLF line
ends that Notepad shows whole. No Wine is needed."""
import re
import sys
import tempfile
import unittest
import zipfile
from pathlib import Path

import harness

sys.path.insert(0, str(harness.ROOT / "scripts"))
import package  # noqa: E402


class PackageTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        harness.ensure_built("Velkan.exe", "Velkan.dll", "VelkanR.exe", "QX.WAV")
        cls.tmp = tempfile.TemporaryDirectory()
        cls.zip_path = package.build(Path(cls.tmp.name) / "package.zip")
        with zipfile.ZipFile(cls.zip_path) as z:
            cls.entries = {name: z.read(name) for name in z.namelist()}

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_a_folder_for_the_local_pc_one_for_the_remote_pcs_and_the_guide(self):
        release = "Velkan-" + package.version()
        self.assertEqual(sorted(self.entries), sorted([
            release + "/README.txt",
            release + "/local/Velkan.exe", release + "/local/Velkan.dll", release + "/local/QX.WAV",
            release + "/remote/VelkanR.exe", release + "/remote/QX.WAV"]))
        for name, data in self.entries.items():
            if not name.endswith(".txt"):
                self.assertEqual(data, (harness.DIST / Path(name).name).read_bytes(), name)

    def test_the_guide_is_code_page_932_with_crlf_and_no_markup(self):
        raw = self.entries["Velkan-%s/README.txt" % package.version()]
        text = raw.decode("cp932")  # strict: a byte sequence that is not CP932 fails
        self.assertNotIn(b"\xef\xbb\xbf", raw[:3])
        self.assertEqual(re.findall(rb"[^\r]\n|\r[^\n]", raw), [])
        self.assertTrue(raw.endswith(b"\r\n"))
        for heading in ("■ リモートPCが見つからないとき", "■ ファイアウォール", "■ When a remote PC is not found"):
            self.assertIn(heading + "\r\n", text)
        self.assertLess(text.index("利用者ガイド"), text.index("User's guide (English)"))
        for markup in ("`", "<!--", "### ", "](docs/"):
            self.assertNotIn(markup, text)
        # Only the commands to copy stay whole beyond the width.
        self.assertEqual([line for line in text.split("\r\n") if package.width(line) > package.WIDTH + 4
                          and line not in package.FIREWALL_COMMANDS], [])

    def test_the_guide_gives_the_firewall_commands_whole_in_both_languages(self):
        text = self.entries["Velkan-%s/README.txt" % package.version()].decode("cp932")
        japanese, english = text.split(package.ENGLISH_START)
        for part in (japanese, english):
            lines = part.split("\r\n")
            for command in package.FIREWALL_COMMANDS:
                self.assertIn(command, lines)
        # Both ports, the program and the profiles are in the commands themselves.
        tcp, udp = package.FIREWALL_COMMANDS[1:]
        for command, port in ((tcp, "protocol=TCP localport=45552"), (udp, "protocol=UDP localport=45551")):
            self.assertIn(port, command)
            self.assertIn('dir=in action=allow program="%s"' % package.FIREWALL_PROGRAM, command)
            self.assertTrue(command.endswith(" profile=private,domain"))
        # A guide that lacks one in either part is refused.
        for cut in (japanese, english):
            short = text.replace(cut, cut.replace(package.FIREWALL_COMMANDS[2], ""))
            with self.assertRaisesRegex(package.PackageError, "lacks the line"):
                package.check_firewall_commands(short)

    def test_guide_conversion(self):
        cases = [  # markdown, the lines after the title, or the error
            ("## 見出し\n\n### 小見出し\n`Velkan.ini` の値", ["見出し", "------", "", "■ 小見出し", "Velkan.ini の値"]),
            ("- " + "あ" * 40 + "。", ["- " + "あ" * 38, "  ああ。"]),
            ("- " + "い" * 37 + "（注）", ["- " + "い" * 37, "  （注）"]),
            ("a — b", "line 4 holds '—'"),
            ("```\n" + "x " * 50 + "\n```\n`b`", ["x " * 49 + "x", "b"]),
        ]
        for markdown, expected in cases:
            with self.subTest(markdown=markdown):
                if isinstance(expected, str):
                    with self.assertRaisesRegex(package.PackageError, expected):
                        package.guide_text(markdown, "T")
                else:
                    lines = package.guide_text(markdown, "T").decode("cp932").split("\r\n")
                    self.assertEqual(lines[3:-1], expected)

    def test_the_readme_without_the_guide_marks_is_refused(self):
        for readme in ("no marks", "<!-- guide:end --> x <!-- guide:start -->",
                       "<!-- guide:start --><!-- guide:start --><!-- guide:end -->"):
            with self.subTest(readme=readme), self.assertRaises(package.PackageError):
                package.guide_markdown(readme)


if __name__ == "__main__":
    unittest.main()
