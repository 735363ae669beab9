#!/usr/bin/env python3
"""The package a user unpacks: one zip with a folder for the local PC, one for
the remote PCs, and the user's guide of README.md as README.txt in code page
932 with CRLF line ends (what Notepad of a Japanese Windows reads).

Usage: scripts/package.py [--out ZIP]   (dist/ must be built)
"""
import argparse
import re
import sys
import zipfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
DIST = ROOT / "dist"
FOLDERS = {  # folder in the package: files of dist/
    "local": ("Velkan.exe", "Velkan.dll", "QX.WAV"),
    "remote": ("VelkanR.exe", "QX.WAV"),
}
GUIDE_NAME = "README.txt"
GUIDE_START, GUIDE_END = "<!-- guide:start -->", "<!-- guide:end -->"


class PackageError(RuntimeError):
    pass


def version():
    """The version both programs show and their resources carry, e.g. "2.02"."""
    text = (ROOT / "common" / "program_version.h").read_text(encoding="utf-8")
    found = re.search(r'#define\s+PROGRAM_VERSION_TEXT\s+"([0-9.]+)"', text)
    if not found:
        raise PackageError("no PROGRAM_VERSION_TEXT in common/program_version.h")
    return found.group(1)


def guide_markdown(readme):
    """The part of the README between the guide's two marks."""
    if readme.count(GUIDE_START) != 1 or readme.count(GUIDE_END) != 1:
        raise PackageError("README.md must hold %s and %s once each" % (GUIDE_START, GUIDE_END))
    start = readme.index(GUIDE_START) + len(GUIDE_START)
    end = readme.index(GUIDE_END)
    if end < start:
        raise PackageError("the guide's end mark comes before its start mark")
    return readme[start:end]


WIDTH = 78  # columns; a double-byte character of code page 932 takes two
NO_LINE_START = set("、。，．・：；？！ー」』）】〕”’ゃゅょっャュョッァィゥェォ々")
NO_LINE_END = set("（「『【〔“‘")


def width(text):
    return sum(1 if ord(c) < 0x80 or 0xFF61 <= ord(c) <= 0xFF9F else 2 for c in text)


def wrap(line):
    """Cuts a long line at blanks (English) or between characters (Japanese),
    never before a closing mark nor after an opening one; continuation lines are
    indented like the item."""
    if width(line) <= WIDTH:
        return [line]
    item = re.match(r"(\s*(?:- |\d+\. )?)", line).group(1)
    indent = " " * width(item)
    out, current = [], ""
    tokens = re.findall(r"[\x21-\x7e]+|\s|.", line)  # runs of ASCII words, blanks, single characters
    for token in tokens:
        fits = width(current) + width(token) <= WIDTH
        attached = token[0] in ",.;:!?)]\"'" and not current[-1:].isspace()
        if fits or not current.strip() or token in NO_LINE_START or token == " " or attached:
            current += token
            continue
        carried = ""
        while current[:-1].strip() and (current[-1] in NO_LINE_END or
                                        (current[-1] in "\"(" and current[-2].isspace())):
            carried, current = current[-1] + carried, current[:-1]
        out.append(current.rstrip())
        current = indent + carried + token
    if current.strip():
        out.append(current.rstrip())
    return out


def guide_text(markdown, title):
    """Plain text for Notepad: headings marked, code quotes and comments dropped,
    the lines of a fenced block kept whole (commands to copy), CRLF line ends,
    code page 932. A character that code page cannot show is an error rather
    than a "?" in the user's guide."""
    lines = [title, "=" * width(title), ""]
    fenced = False
    for line in markdown.strip("\n").split("\n"):
        if line.startswith("```"):
            fenced = not fenced
            continue
        if fenced:
            lines.append(line.rstrip())
            continue
        line = re.sub(r"<!--.*?-->", "", line).rstrip()
        if line.startswith("### "):
            line = "■ " + line[4:]
        elif line.startswith("## "):
            heading = line[3:]
            lines += ([] if lines[-1] == "" else [""]) + [heading, "-" * width(heading)]
            continue
        lines += wrap(line.replace("`", ""))
    text = "\r\n".join(lines).strip("\r\n") + "\r\n"
    try:
        return text.encode("cp932")
    except UnicodeEncodeError as error:
        bad = text[error.start:error.end]
        line_no = text.count("\n", 0, error.start) + 1
        raise PackageError("the guide's line %d holds %r, which code page 932 lacks" % (line_no, bad))


# The firewall rules a remote PC needs for the default PortNo (UDP 45551, TCP
# 45552), for the program path the guide takes as its example; the guide must
# give each line whole in both of its languages.
FIREWALL_PROGRAM = r"C:\Tools\VelkanR\VelkanR.exe"
FIREWALL_COMMANDS = (
    'netsh advfirewall firewall delete rule name=all program="%s"' % FIREWALL_PROGRAM,
    'netsh advfirewall firewall add rule name="VelkanR TCP" dir=in action=allow program="%s" '
    'enable=yes protocol=TCP localport=45552 profile=private,domain' % FIREWALL_PROGRAM,
    'netsh advfirewall firewall add rule name="VelkanR UDP" dir=in action=allow program="%s" '
    'enable=yes protocol=UDP localport=45551 profile=private,domain' % FIREWALL_PROGRAM,
)
ENGLISH_START = "User's guide (English)"


def check_firewall_commands(text):
    """Refuses a guide (the plain text) that lacks a firewall command, whole on
    a line of its own, in its Japanese part or in its English part."""
    if ENGLISH_START not in text:
        raise PackageError("the guide has no English part (%r)" % ENGLISH_START)
    japanese, english = text.split(ENGLISH_START, 1)
    for part, name in ((japanese, "Japanese"), (english, "English")):
        lines = set(part.replace("\r\n", "\n").split("\n"))
        for command in FIREWALL_COMMANDS:
            if command not in lines:
                raise PackageError("the guide's %s part lacks the line: %s" % (name, command))


def build(out):
    missing = [name for names in FOLDERS.values() for name in names if not (DIST / name).is_file()]
    if missing:
        raise PackageError("not built (run ./scripts/build.sh): " + ", ".join(sorted(set(missing))))
    release = "Velkan-" + version()
    guide = guide_text(guide_markdown((ROOT / "README.md").read_text(encoding="utf-8")),
                       "Velkan / VelkanR Ver." + version())
    check_firewall_commands(guide.decode("cp932"))
    out.parent.mkdir(parents=True, exist_ok=True)
    partial = out.with_name(out.name + ".part")
    with zipfile.ZipFile(partial, "w", zipfile.ZIP_DEFLATED) as package:
        package.writestr("%s/%s" % (release, GUIDE_NAME), guide)
        for folder, names in FOLDERS.items():
            for name in names:
                package.write(DIST / name, "%s/%s/%s" % (release, folder, name))
    partial.replace(out)
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", help="the zip to write (default dist/Velkan-<version>.zip)")
    args = parser.parse_args()
    try:
        out = Path(args.out).resolve() if args.out else DIST / ("Velkan-%s.zip" % version())
        build(out)
    except PackageError as error:
        print("package: %s" % error, file=sys.stderr)
        return 1
    print("package: %s" % out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
