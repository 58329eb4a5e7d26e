"""The compile-alone check on a tiny tree of its own: a unit that compiles only because a precompiled header
or its unity batch brings an include is reported, one that includes what it uses passes."""

import contextlib
import io
import json
import os
import pathlib
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import check_compiles_alone  # noqa: E402

COMPILER = shutil.which("clang++")
USES_STRING = "std::string name() { return \"x\"; }\n"


@unittest.skipIf(COMPILER is None, "clang++ is not installed")
class CompilesAloneCheck(unittest.TestCase):
    def setUp(self):
        self.root = pathlib.Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, self.root, True)
        self.build = self.root / "build"
        self.build.mkdir()
        self.write("alone/Includes.cpp", "#include <string>\n" + USES_STRING)
        self.write("alone/Leans.cpp", USES_STRING)
        self.write("batched/Includes.cpp", "#include <string>\n" + USES_STRING.replace("name", "first"))
        self.write("batched/Leans.cpp", USES_STRING.replace("name", "second"))
        # What CMake writes: a precompiled header of <string> beside its header, and a unity batch.
        pch = self.build / "cmake_pch.hxx"
        pch.write_text("#include <string>\n")
        subprocess.run([COMPILER, "-std=c++20", "-Xclang", "-fno-pch-timestamp", "-x", "c++-header", str(pch), "-o",
                        f"{pch}.pch"], check=True)
        unity = self.build / "Unity" / "unity_0_cxx.cxx"
        unity.parent.mkdir()
        unity.write_text("".join(f'#include "{self.root / n}"\n' for n in ("batched/Includes.cpp",
                                                                              "batched/Leans.cpp")))
        # Quoted as CMake writes them: the temporary folder may have a space in its path.
        q = shlex.quote
        with_pch = (f"{q(COMPILER)} -std=c++20 -Xclang -include-pch -Xclang {q(f'{pch}.pch')} -Xclang -include "
                    f"-Xclang {q(str(pch))}")
        entries = [{"directory": str(self.build), "file": str(self.root / n),
                    "command": f"{with_pch} -o {pathlib.Path(n).stem}.o -c {q(str(self.root / n))}"}
                   for n in ("alone/Includes.cpp", "alone/Leans.cpp")]
        entries.append({"directory": str(self.build), "file": str(unity),
                        "command": f"{with_pch} -o unity.o -c {q(str(unity))}"})
        (self.build / "compile_commands.json").write_text(json.dumps(entries))
        for entry in entries:  # every unit builds as the build compiles it
            subprocess.run(shlex.split(entry["command"]), cwd=self.build, check=True)

    def write(self, name, text):
        (self.root / name).parent.mkdir(parents=True, exist_ok=True)
        (self.root / name).write_text(text)

    def test_reports_the_units_that_lean_on_the_header_or_the_batch(self):
        subprocess.run(["git", "init", "-q", str(self.root)], check=True)
        subprocess.run(["git", "-C", str(self.root), "add", "alone", "batched"], check=True)
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            status = check_compiles_alone.main(["check_compiles_alone.py", str(self.root), str(self.build), ""])
        self.assertEqual(status, 1, out.getvalue())
        self.assertIn("checking 4 changed sources", out.getvalue())
        self.assertIn("alone/Leans.cpp does not compile on its own", out.getvalue())
        self.assertIn("batched/Leans.cpp does not compile on its own", out.getvalue())
        self.assertNotIn("Includes.cpp does not", out.getvalue())
        self.assertIn("2 of 4 sources compile only inside", out.getvalue())


if __name__ == "__main__":
    unittest.main()
