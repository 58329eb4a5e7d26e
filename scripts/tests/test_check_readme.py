"""The README check on a tiny tree of its own: what exists passes, and a switch, a settings key or a file
that does not exist is reported."""

import contextlib
import io
import os
import pathlib
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import check_readme  # noqa: E402

FILES = {
    "LorvanApp/CommandLine/CommandLine.cpp": '{"--transcribe", 2, delegated},\n{"--help", 2, immediate},\n',
    "LorvanCore/Settings/Table.h": 'X(text, hotkeyTrigger, "hotkeyTrigger") X(text, language, "language")\n',
    "scripts/bootstrap": "",
    ".clang-format": "",
    "DuzudAdeve/include/DuzudAdeve/Api.h": "",
    # A build folder's files are neither sources nor the repository's own.
    "build/debug/Generated.h": '"staleKey"\n',
}


class ReadmeCheck(unittest.TestCase):
    def setUp(self):
        self.root = pathlib.Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, self.root, True)
        for name, text in FILES.items():
            (self.root / name).parent.mkdir(parents=True, exist_ok=True)
            (self.root / name).write_text(text)

    def check(self, readme):
        (self.root / "README.md").write_text(readme)
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            status = check_readme.main(["check_readme.py", str(self.root)])
        return status, out.getvalue()

    def test_what_exists_passes(self):
        status, out = self.check(
            "Run:\n\n    scripts/bootstrap && cmake --preset release && build/release/LorvanApp/Miravo\n\n"
            "`Miravo --transcribe FILE [auto|en]` reads `~/.local/share/Miravo/Models` and `ggml-*.bin`; "
            "`.clang-format`, `include/DuzudAdeve/`, `/usr/lib/miravo`, `.bin` files, `miravo:` links.\n\n"
            "The settings file keeps the keys `hotkeyTrigger` and `language`.\n\n"
            "## What it does not do\n\n- It does not update itself.\n- Links need an opener: without one,\n"
            "  nothing opens.\n\n## Later\n\n- The library lists meetings.\n")
        self.assertEqual((status, out), (0, ""))

    def test_each_missing_name_is_reported(self):
        cases = [
            ("`Miravo --transcibe FILE`", "the switch --transcibe"),
            ("    build/release/LorvanApp/Miravo --version\n", "the switch --version"),
            ("`--devices` lists microphones", "the switch --devices"),
            ("see `scripts/boostrap`", "the file scripts/boostrap"),
            ("see `LorvanApp/Install/`", "the file LorvanApp/Install"),
            ("the key `pushToTalkKey`", "the settings key pushToTalkKey"),
            ("the settings key `hotkey` in the file", "the settings key hotkey"),
            ("the key `staleKey` from a build", "the settings key staleKey"),
            ("## What it does not do\n\n- It cannot watch the keyboard.\n- The library lists and exports meetings.",
             "states no limit: The library lists and exports meetings."),
        ]
        for readme, expected in cases:
            status, out = self.check(readme + "\n")
            self.assertEqual(status, 1, readme)
            self.assertIn(expected, out, readme)


if __name__ == "__main__":
    unittest.main()
