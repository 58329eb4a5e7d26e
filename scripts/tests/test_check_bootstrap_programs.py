"""The program check on a tiny tree and a dpkg database of its own: words that only look like programs
(variables, arguments, text, here-documents) never count, whatever the machine has under those names; a
real command of a package outside the bootstrap's closure is found in every place a command can stand;
a name the closure provides passes wherever PATH finds it first; a test inside a real desktop may use what
the desktop script installs."""

import contextlib
import io
import os
import pathlib
import shutil
import stat
import sys
import tempfile
import unittest
from unittest import mock

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import check_bootstrap_programs  # noqa: E402

# Packages of the fixture's dpkg database: name -> (essential, depends, programs it ships in bin/)
PACKAGES = {
    "bash": (True, "", ["bash", "sh"]),
    "coreutils": (True, "", ["cat", "echo", "sleep"]),
    "mawk": (False, "", ["mawk"]),
    "gawk": (False, "", ["gawk"]),
    # what a desktop has besides: ImageMagick's programs are also common shell words
    "imagemagick-6.q16": (False, "", ["display", "import", "convert", "x"]),
    "x11-utils": (False, "", ["xdpyinfo"]),
    "pipewire-bin": (False, "", ["pw-cli"]),
    "pipewire": (False, "pipewire-bin", []),
}
BOOTSTRAP = "DEBIAN_PACKAGES=(\n  mawk pipewire # the list\n)\n"

# Every word that names an outside program here is data, not a command.
QUIET = """#!/usr/bin/env bash
display=""
read -r x display <"$fifo" || true
echo convert import
for word in display import; do echo "$word"; done
cat >"$dir/notes" <<EOF
import display
convert
EOF
pw-cli ls Node | awk '{print}'
"""

# The same outside program in each place a command can stand.
POSITIONS = [
    "xdpyinfo -display :1",
    "true && xdpyinfo",
    "false || xdpyinfo",
    "echo | xdpyinfo",
    "v=$(xdpyinfo)",
    'echo "$(xdpyinfo -display :1)"',
    "(xdpyinfo)",
    "if xdpyinfo; then :; fi",
    "sudo -u me xdpyinfo",
    "env A=1 xdpyinfo",
    "timeout 5 xdpyinfo",
    "taskset -c 0,1 xdpyinfo",
    "exec xdpyinfo",
    "sh -c 'xdpyinfo >/dev/null'",
    'retry() { local n=$1; shift; "$@"; }\nretry 3 xdpyinfo',
    'case $1 in a) xdpyinfo ;; esac',
]


class ProgramCheck(unittest.TestCase):
    def setUp(self):
        self.tmp = pathlib.Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.root = self.tmp / "tree"
        (self.root / "scripts").mkdir(parents=True)
        (self.root / "scripts/bootstrap").write_text(BOOTSTRAP)
        self.bin = self.tmp / "bin"
        self.bin.mkdir()
        self.admin = self.tmp / "dpkg"
        (self.admin / "info").mkdir(parents=True)
        (self.admin / "alternatives").mkdir()
        status = []
        for name, (essential, depends, programs) in PACKAGES.items():
            status.append(f"Package: {name}\nStatus: install ok installed\nVersion: 1\nArchitecture: all\n"
                          + ("Essential: yes\n" if essential else "") + (f"Depends: {depends}\n" if depends else "")
                          + "Maintainer: m\nDescription: d\n")
            (self.admin / "info" / f"{name}.list").write_text("".join(f"{self.bin}/{p}\n" for p in programs))
            for program in programs:
                path = self.bin / program
                path.write_text("#!/bin/sh\n")
                path.chmod(path.stat().st_mode | stat.S_IXUSR)
        (self.admin / "status").write_text("\n".join(status))
        # awk is gawk here, by the alternatives' choice, though the closure brings mawk
        (self.bin / "awk").symlink_to(self.bin / "gawk")
        (self.admin / "alternatives" / "awk").write_text(
            f"auto\n{self.bin}/awk\n\n{self.bin}/mawk\n5\n\n{self.bin}/gawk\n10\n\n")

    def check(self, script):
        (self.root / "scripts/test-session").write_text(script)
        out = io.StringIO()
        with mock.patch.dict(os.environ, {"PATH": f"{self.bin}:/usr/bin:/bin"}), contextlib.redirect_stdout(out):
            status = check_bootstrap_programs.main([str(self.root), "--admindir", str(self.admin)])
        return status, out.getvalue()

    def test_words_that_are_no_commands_never_count(self):
        status, out = self.check(QUIET)
        self.assertEqual(status, 0, out)

    def test_an_outside_command_is_found_and_named_wherever_it_stands(self):
        for line in POSITIONS:
            with self.subTest(line=line):
                status, out = self.check(QUIET + line + "\n")
                self.assertEqual(status, 1, out)
                self.assertIn("xdpyinfo (scripts/test-session) comes from the package x11-utils", out)
                self.assertNotIn("display (", out.replace("xdpyinfo (", ""))

    def test_a_program_of_the_closure_passes_wherever_it_is_installed_from(self):
        # pw-cli through pipewire's Depends; awk from gawk on this PATH, which mawk of the list provides
        status, out = self.check("pw-cli ls Node\nawk '{print}' /dev/null\n")
        self.assertEqual(status, 0, out)
        (self.admin / "alternatives" / "awk").unlink()
        status, out = self.check("awk '{print}' /dev/null\n")
        self.assertEqual(status, 1, out)
        self.assertIn("awk (scripts/test-session) comes from the package gawk", out)

    def test_a_test_inside_a_real_desktop_may_use_what_the_desktop_script_installs(self):
        # The desktop script installs x11-utils; a test that runs inside it may start xdpyinfo, no other may.
        (self.root / "scripts/desktop-session").write_text("packages=(x11-utils\n  pipewire)\nxdpyinfo -display :1\n")
        tests = self.root / "LorvanApp/tests"
        tests.mkdir(parents=True)
        inside = '// Runs inside scripts/desktop-session.\nProgram p({"xdpyinfo", "-display", ":1"});\n'
        (tests / "DesktopTests.cpp").write_text(inside)
        status, out = self.check(QUIET)
        self.assertEqual(status, 0, out)
        (tests / "OtherTests.cpp").write_text(inside.replace("Runs inside scripts/desktop-session.", "A test."))
        status, out = self.check(QUIET)
        self.assertEqual(status, 1, out)
        self.assertIn("xdpyinfo (LorvanApp/tests/OtherTests.cpp) comes from the package x11-utils, which "
                      "scripts/bootstrap does not install", out)
        # What the desktop script itself starts is held to its own list.
        (tests / "OtherTests.cpp").unlink()
        (self.root / "scripts/desktop-session").write_text("packages=(pipewire)\nxdpyinfo -display :1\n")
        status, out = self.check(QUIET)
        self.assertEqual(status, 1, out)
        self.assertIn("xdpyinfo (scripts/desktop-session) comes from the package x11-utils, which "
                      "scripts/desktop-session does not install", out)


if __name__ == "__main__":
    unittest.main()
