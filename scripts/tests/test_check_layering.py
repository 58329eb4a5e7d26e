"""The layering check on a tiny tree of its own: a clean tree passes, and each kind of wrong include or link
is found."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import check_layering  # noqa: E402

# name, kind, folder, sources, links[, interface links: what it passes on; the links when left out]
TARGETS = [
    ("platform_foundation", "STATIC_LIBRARY", "platform/foundation", ["Text.cpp"], []),
    ("platform_http_testing", "STATIC_LIBRARY", "platform/http", ["testing/Loopback.cpp"], ["platform_foundation"]),
    ("DuzudAdeveCore", "STATIC_LIBRARY", "DuzudAdeve", ["src/Shared/Log.cpp"], ["platform_foundation"]),
    ("DuzudAdeveHub", "STATIC_LIBRARY", "DuzudAdeve", ["src/ModelHub/Names.cpp"], ["DuzudAdeveCore"]),
    ("DuzudAdeveASR", "STATIC_LIBRARY", "DuzudAdeve", ["src/ASR/Asr.cpp"], ["DuzudAdeveHub", "DuzudAdeveCore"]),
    ("DuzudAdeveDiarizer", "STATIC_LIBRARY", "DuzudAdeve", ["src/Diarizer/Diarizer.cpp"], ["DuzudAdeveHub"]),
    ("DuzudAdeve", "INTERFACE_LIBRARY", "DuzudAdeve", [], ["DuzudAdeveASR"]),
    ("LorvanCore", "STATIC_LIBRARY", "LorvanCore", ["Settings/Settings.cpp"], ["platform_foundation"]),
    ("LorvanCoreTests", "EXECUTABLE", "LorvanCore/tests", ["SettingsTests.cpp"], ["LorvanCore", "platform_http_testing"]),
    ("stt", "STATIC_LIBRARY", "stt", ["Engine.cpp"], ["LorvanCore", "DuzudAdeve"],
     ["LorvanCore", "$<LINK_ONLY:DuzudAdeve>"]),
    ("SttTests", "EXECUTABLE", "stt/tests", ["EngineTests.cpp"], ["stt"]),
    ("platform_dsp", "STATIC_LIBRARY", "platform/dsp", ["RealFFT.cpp"], ["platform_foundation"]),
    ("audio", "STATIC_LIBRARY", "audio", ["Recorder.cpp", "Echo/Kernel.cpp"], ["LorvanCore", "platform_dsp"],
     ["LorvanCore"]),
    # a copy of a library built with other flags (a build tool's uninstrumented copy) includes its headers
    ("audio_copy", "STATIC_LIBRARY", "audio", ["Recorder.cpp", "Echo/Kernel.cpp"], ["LorvanCore", "platform_dsp"],
     ["LorvanCore"]),
    # a benchmark that builds one of the library's sources a second time, with other flags
    ("EchoBench", "EXECUTABLE", "bench", ["EchoBench.cpp"], ["audio"]),
    ("models", "UTILITY", "stt/tests", [], []),
    ("inject", "STATIC_LIBRARY", "inject", ["Paste.cpp"], ["LorvanCore"]),
    # a header-only testing library beside a helper program it builds
    ("inject_paste_target", "EXECUTABLE", "inject/testing", ["paste_target.cpp"], []),
    ("inject_testing", "INTERFACE_LIBRARY", "inject/testing", [], ["platform_foundation"]),
    ("AppSessionTests", "EXECUTABLE", "LorvanApp/tests", ["SessionTests.cpp"], ["LorvanCore"]),
    ("AsrBench", "EXECUTABLE", "DuzudAdeve/bench", ["AsrBench.cpp"], ["DuzudAdeveASR", "platform_http_testing"]),
]

FILES = {
    "platform/foundation/Text.h": "",
    "platform/foundation/Text.cpp": '#include "platform/foundation/Text.h"\n',
    "platform/http/testing/Loopback.h": "",
    "platform/http/testing/Loopback.cpp": '#include "platform/http/testing/Loopback.h"\n',
    "DuzudAdeve/include/DuzudAdeve/Shared/Log.h": '#include "platform/foundation/Text.h"\n',
    "DuzudAdeve/src/Shared/Log.cpp": '#include "DuzudAdeve/Shared/Log.h"\n',
    "DuzudAdeve/include/DuzudAdeve/ModelHub/Names.h": '#include "DuzudAdeve/Shared/Log.h"\n',
    "DuzudAdeve/src/ModelHub/Names.cpp": '#include "DuzudAdeve/ModelHub/Names.h"\n#include "Private.h"\n',
    "DuzudAdeve/src/ModelHub/Private.h": "",
    "DuzudAdeve/include/DuzudAdeve/ASR/Asr.h": '#include "DuzudAdeve/ModelHub/Names.h"\n',
    "DuzudAdeve/include/DuzudAdeve/ASR/AsrConfig.h": "",
    "DuzudAdeve/src/ASR/Asr.cpp": '#include "DuzudAdeve/ASR/Asr.h"\n#include "DuzudAdeve/ASR/AsrConfig.h"\n',
    "DuzudAdeve/include/DuzudAdeve/Diarizer/Diarizer.h": "",
    "DuzudAdeve/src/Diarizer/Diarizer.cpp": '#include <DuzudAdeve/Diarizer/Diarizer.h>\n',
    "LorvanCore/Settings/Settings.h": '#include "platform/foundation/Text.h"\n',
    "LorvanCore/Settings/Settings.cpp": '#include "LorvanCore/Settings/Settings.h"\n',
    "LorvanCore/tests/SettingsFixture.h": "",
    "LorvanCore/tests/SettingsTests.cpp": (
        '#include "LorvanCore/Settings/Settings.h"\n#include "LorvanCore/tests/SettingsFixture.h"\n'
        '#include "platform/http/testing/Loopback.h"\n'),
    "stt/Engine.h": '#include "LorvanCore/Settings/Settings.h"\n',
    "stt/Engine.cpp": '#include "stt/Engine.h"\n#include "DuzudAdeve/ASR/Asr.h"\n',
    "stt/tests/EngineTests.cpp": '#include "stt/Engine.h"\n',
    "audio/Recorder.h": "",
    "audio/Recorder.cpp": '#include "audio/Recorder.h"\n#include <vector>\n#include "not/ours.h"\n',
    "bench/BenchReport.h": "",
    "bench/EchoBench.cpp": "",
    "platform/dsp/RealFFT.h": "",
    "platform/dsp/RealFFT.cpp": '#include "platform/dsp/RealFFT.h"\n',
    "audio/Echo/Kernel.h": "",
    "audio/Echo/Kernel.cpp": '#include "audio/Echo/Kernel.h"\n#include "platform/dsp/RealFFT.h"\n',
    "inject/Paste.h": "",
    "inject/Paste.cpp": '#include "inject/Paste.h"\n',
    "inject/testing/PasteTarget.h": '#include "platform/foundation/Text.h"\n',
    "inject/testing/paste_target.cpp": "",
    "LorvanApp/tests/SessionTests.cpp": "",
    "DuzudAdeve/bench/AsrBench.cpp": '#include "DuzudAdeve/ASR/Asr.h"\n',
}


class LayeringCheck(unittest.TestCase):
    def problems(self, extra=None, links=None):
        """What the check reports with extra lines in files and extra links {target: [dependency]}."""
        with tempfile.TemporaryDirectory() as root:
            files = dict(FILES)
            for path, line in (extra or {}).items():
                files[path] = files.get(path, "") + line
            for path, text in files.items():
                os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
                with open(os.path.join(root, path), "w") as f:
                    f.write(text)
            build = os.path.join(root, "build")
            os.makedirs(build)
            target_map = os.path.join(build, "targets.tsv")
            with open(target_map, "w") as f:
                for name, kind, folder, sources, linked, *interface in TARGETS:
                    added = (links or {}).get(name, [])
                    passed_on = (interface[0] if interface else linked) + added
                    linked = linked + added
                    f.write("\t".join([name, kind, os.path.join(root, folder), ";".join(sources), ";".join(linked),
                                        ";".join(passed_on)]))
                    f.write("\n")
            return check_layering.check_all(root, check_layering.load_targets(root, target_map))

    def test_clean_tree_passes(self):
        self.assertEqual(self.problems(), [])

    def test_each_wrong_include_is_found(self):
        cases = [
            # (file, include, words the report must hold)
            ("LorvanCore/Settings/Settings.cpp", "stt/Engine.h", "LorvanCore may not include stt"),
            # <…> names our headers as well as "…" does
            ("platform/foundation/Text.cpp", "<LorvanCore/Settings/Settings.h>", "platform may not include LorvanCore"),
            ("DuzudAdeve/src/ModelHub/Names.cpp", "<DuzudAdeve/ASR/Asr.h>", "not in the link closure of DuzudAdeveHub"),
            ("stt/Engine.cpp", "audio/Recorder.h", "stt may not include audio"),
            ("platform/foundation/Text.cpp", "LorvanCore/Settings/Settings.h", "platform may not include LorvanCore"),
            ("DuzudAdeve/src/ModelHub/Names.cpp", "DuzudAdeve/ASR/Asr.h", "not in the link closure of DuzudAdeveHub"),
            ("DuzudAdeve/src/Shared/Log.cpp", "DuzudAdeve/ModelHub/Names.h", "not in the link closure"),
            ("LorvanCore/Settings/Settings.cpp", "DuzudAdeve/Shared/Log.h", "not in the link closure of LorvanCore"),
            ("stt/Engine.cpp", "DuzudAdeve/src/ModelHub/Private.h", "a private header of DuzudAdeve"),
            ("LorvanCore/Settings/Settings.cpp", "platform/http/testing/Loopback.h", "production code includes a testing"),
            ("stt/tests/EngineTests.cpp", "LorvanCore/tests/SettingsFixture.h", "another module's tests/"),
            ("stt/Engine.cpp", "stt/tests/EngineTests.cpp", "production code includes a test file"),
            # through a header: the header is checked as part of the source beside it
            ("LorvanCore/Settings/Settings.h", "audio/Recorder.h", "LorvanCore may not include audio"),
            # a header-only file is checked as part of whatever compiles it
            ("DuzudAdeve/include/DuzudAdeve/ASR/AsrConfig.h", "stt/Engine.h", "DuzudAdeve may not include stt"),
            # a library's PRIVATE link is not for its users: neither in their code nor in its public headers
            ("stt/tests/EngineTests.cpp", "DuzudAdeve/ASR/Asr.h", "not in the link closure of SttTests"),
            ("stt/Engine.h", "DuzudAdeve/ASR/Asr.h", "stt links it PRIVATE, yet stt/tests/EngineTests.cpp"),
            # the benchmark helpers are for benchmarks, also a module's own
            ("DuzudAdeve/src/ASR/Asr.cpp", "bench/BenchReport.h", "DuzudAdeve may not include bench"),
        ]
        for path, include, words in cases:
            with self.subTest(path=path, include=include):
                spelled = include if include.startswith("<") else f'"{include}"'
                found = self.problems({path: f"#include {spelled}\n"})
                self.assertEqual(len(found), 1, found)
                self.assertIn(path, found[0])
                self.assertIn(words, found[0])

    def test_folders_of_one_library_that_include_each_other_are_found(self):
        # One target, so every include is allowed by the targets; the folders still form a ring, also one
        # closed through a third folder and through a private header. The area's own files stay out of it.
        ring = {
            "DuzudAdeve/include/DuzudAdeve/ASR/Alpha/A.h": "",
            "DuzudAdeve/src/ASR/Alpha/A.cpp": '#include "DuzudAdeve/ASR/Beta/B.h"\n',
            "DuzudAdeve/include/DuzudAdeve/ASR/Beta/B.h": "",
            "DuzudAdeve/src/ASR/Beta/B.cpp": '#include "DuzudAdeve/src/ASR/Gamma/G.h"\n',
            "DuzudAdeve/src/ASR/Gamma/G.h": '#include <DuzudAdeve/ASR/Alpha/A.h>\n',
            "DuzudAdeve/src/ASR/Shared.cpp": '#include "DuzudAdeve/ASR/Alpha/A.h"\n',
            "DuzudAdeve/src/ASR/Alpha/Uses.cpp": '#include "DuzudAdeve/ASR/AsrConfig.h"\n',
        }
        found = self.problems(ring)
        self.assertEqual(len(found), 1, found)
        self.assertIn("the folders ASR/Alpha, ASR/Beta, ASR/Gamma include each other", found[0])
        self.assertIn("DuzudAdeve/src/ASR/Gamma/G.h includes DuzudAdeve/ASR/Alpha/A.h", found[0])
        # Cut one edge and the ring is gone.
        ring["DuzudAdeve/src/ASR/Gamma/G.h"] = ""
        self.assertEqual(self.problems(ring), [])

    def test_each_wrong_link_is_found(self):
        # A wrong edge starts as a link, before any include uses it: each is found with no include at all.
        cases = [
            # (target, the target it links, words the report must hold)
            ("platform_foundation", "LorvanCore", "platform may not link LorvanCore"),  # upward
            ("audio", "stt", "audio may not link stt"),  # sideways between modules
            ("DuzudAdeveCore", "DuzudAdeveASR", "DuzudAdeveASR is not below DuzudAdeveCore"),  # up the package
            ("DuzudAdeveASR", "DuzudAdeveDiarizer", "DuzudAdeveDiarizer is not below DuzudAdeveASR"),  # sideways
            ("LorvanCore", "platform_http_testing", "production code links a testing library"),
        ]
        for target, dependency, words in cases:
            with self.subTest(target=target, dependency=dependency):
                found = self.problems(links={target: [dependency]})
                self.assertEqual(len(found), 1, found)
                self.assertIn(f"{target} (", found[0])
                self.assertIn(words, found[0])

    def test_allowed_edges_pass(self):
        cases = [
            ("LorvanCore/tests/SettingsTests.cpp", "platform/http/testing/Loopback.h"),  # a test uses a testing library
            ("stt/Engine.cpp", "DuzudAdeve/ModelHub/Names.h"),  # a module above the package, linked through it
            ("DuzudAdeve/src/ASR/Asr.cpp", "DuzudAdeve/src/ModelHub/Private.h"),  # the package's own private header
            ("stt/Engine.cpp", "DuzudAdeve/ASR/Asr.h"),  # a PRIVATE link is the library's own to use
            # a module's own benchmarks use testing libraries and the repository's benchmark helpers
            ("DuzudAdeve/bench/AsrBench.cpp", "platform/http/testing/Loopback.h"),
            ("DuzudAdeve/bench/AsrBench.cpp", "bench/BenchReport.h"),
        ]
        for path, include in cases:
            with self.subTest(path=path, include=include):
                self.assertEqual(self.problems({path: f'#include "{include}"\n'}), [])

    def test_a_source_built_again_by_another_target_is_judged_by_that_targets_links(self):
        # The benchmark compiles the library's source itself: what that source includes must be linked by
        # the benchmark, which a PRIVATE link of the library does not give it.
        include = {"bench/EchoBench.cpp": '#include "audio/Echo/Kernel.cpp"\n'}
        self.assertEqual(self.problems(include, links={"EchoBench": ["platform_dsp"]}), [])
        found = self.problems(include)
        self.assertEqual(len(found), 1, found)
        self.assertIn("audio/Echo/Kernel.cpp (EchoBench) includes platform/dsp/RealFFT.h", found[0])
        self.assertIn("not in the link closure of EchoBench", found[0])

    def test_a_header_only_testing_library_is_what_its_headers_need(self):
        include = {"LorvanApp/tests/SessionTests.cpp": '#include "inject/testing/PasteTarget.h"\n'}
        self.assertEqual(self.problems(include, links={"AppSessionTests": ["inject_testing"]}), [])
        found = self.problems(include)
        self.assertEqual(len(found), 1, found)
        self.assertIn("inject_testing is not in the link closure of AppSessionTests", found[0])


if __name__ == "__main__":
    unittest.main()
