"""The family-shape check on a tiny package of its own: a family that breaks each rule of the template
is told what it still needs, and one written the ways real headers are passes."""

import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import check_family_shape  # noqa: E402

PACKAGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "family_shape", "DuzudAdeve")
BROKEN = "Broken|ASR|ASR/Broken|recognizer|broken|BrokenConfig|BrokenManager|BrokenModels"
TIDY = "Tidy|Diarizer|Diarizer/Tidy|diarizer|tidy|TidyConfig|TidyManager|TidyModels"
LONE = "Lone|TTS|TTS/FrontEnd/Lone|model|lone|-|LoneModel|-"


class FamilyShapeCheck(unittest.TestCase):
    def test_a_malformed_family_hears_every_rule_it_breaks(self):
        problems = check_family_shape.check(PACKAGE, [BROKEN])
        expected = [
            ("BrokenConfig.h", "BrokenConfig has no public validate()"),
            ("BrokenManager.h", "BrokenManager has 17 public functions, more than 16"),
            ("BrokenManager.h", "public data 'lastTokenCount'"),
            ("BrokenManager.h:32", "process-wide hook 'setClockForTesting"),
            ("BrokenManager.cpp:9", "model call without its tensor contract"),
        ]
        for where, what in expected:
            self.assertTrue(any(where in p and what in p for p in problems), (where, what, problems))
        self.assertEqual(len(problems), len(expected), problems)
        self.assertTrue(all(p.startswith("Broken: ") for p in problems))

    def test_a_family_kept_to_the_template_passes(self):
        self.assertEqual(check_family_shape.check(PACKAGE, [TIDY]), [])

    def test_the_exit_status_follows_the_problems(self):
        self.assertEqual(check_family_shape.main(["check", PACKAGE, TIDY]), 0)
        self.assertEqual(check_family_shape.main(["check", PACKAGE, TIDY, BROKEN]), 1)

    def test_a_missing_front_door_header_and_a_bad_row_are_reported(self):
        renamed = BROKEN.replace("Broken|", "Gone|", 1)
        problems = check_family_shape.check(PACKAGE, [renamed])
        self.assertTrue(any("GoneFamily.h" in p for p in problems), problems)
        with self.assertRaises(ValueError):
            check_family_shape.check(PACKAGE, ["Broken|ASR"])

    def test_a_model_object_without_configuration_is_taken_from_the_readme(self):
        # One object, no front door, and the README's table says it has no configuration record.
        self.assertEqual(check_family_shape.check(PACKAGE, [LONE]), [])
        for name in ("Unlisted", "Paired"):
            problems = check_family_shape.check(PACKAGE, [LONE.replace("Lone|", name + "|", 1)])
            self.assertEqual(len(problems), 1, problems)
            self.assertIn(name + ": its registry row names no configuration type", problems[0])


    def planted(self, path, text, replace=None):
        """A copy of the package with `text` added to (or put in place of `replace` in) one of its files."""
        scratch = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, scratch)
        package = os.path.join(scratch, "DuzudAdeve")
        shutil.copytree(PACKAGE, package)
        with open(os.path.join(package, path), encoding="utf-8") as f:
            code = f.read()
        code = code.replace(replace, text, 1) if replace else text + code
        with open(os.path.join(package, path), "w", encoding="utf-8") as f:
            f.write(code)
        return package

    def test_a_family_that_includes_another_familys_folder_is_told_to_move_the_piece_down(self):
        # Tidy alone is clean, beside Broken too; an include of Broken's public or private header is not,
        # whatever its brackets, and a commented-out one is no include.
        self.assertEqual([p for p in check_family_shape.check(PACKAGE, [TIDY, BROKEN]) if p.startswith("Tidy")], [])
        for include in ('#include "DuzudAdeve/ASR/Broken/BrokenModels.h"\n',
                        '#include <DuzudAdeve/src/ASR/Broken/BrokenManager.cpp>\n'):
            package = self.planted("src/Diarizer/Tidy/TidyManager.cpp", include)
            problems = [p for p in check_family_shape.check(package, [TIDY, BROKEN]) if p.startswith("Tidy")]
            self.assertEqual(len(problems), 1, problems)
            self.assertIn("TidyManager.cpp:1: includes", problems[0])
            self.assertIn("a header of the Broken family's folder", problems[0])
        package = self.planted("src/Diarizer/Tidy/TidyManager.cpp", '// #include "DuzudAdeve/ASR/Broken/BrokenModels.h"\n')
        self.assertEqual([p for p in check_family_shape.check(package, [TIDY, BROKEN]) if p.startswith("Tidy")], [])
        # A front-end model object's folder is a shared layer: a family may include it.
        package = self.planted("src/Diarizer/Tidy/TidyManager.cpp", '#include "DuzudAdeve/TTS/FrontEnd/LoneModel.h"\n')
        self.assertEqual(check_family_shape.check(package, [TIDY, LONE]), [])

    def test_an_operation_marked_as_the_callers_is_not_counted(self):
        package = self.planted("include/DuzudAdeve/ASR/Broken/BrokenManager.h",
                               "    // Caller operation: the design promises it.\n    std::string transcribe(const std::string& file);",
                               replace="    std::string transcribe(const std::string& file);")
        problems = check_family_shape.check(package, [BROKEN])
        self.assertFalse(any("public functions" in p for p in problems), problems)
        self.assertEqual(len(problems), 4, problems)


if __name__ == "__main__":
    unittest.main()
