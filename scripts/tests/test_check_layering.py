"""The layering check on a tiny tree of its own: a clean tree passes, and each kind of wrong include is found."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import check_layering  # noqa: E402

# name, kind, folder, sources, links
TARGETS = [
    ("platform_foundation", "STATIC_LIBRARY", "platform/foundation", ["Text.cpp"], []),
    ("platform_http_testing", "STATIC_LIBRARY", "platform/http", ["testing/Loopback.cpp"], ["platform_foundation"]),
    ("DuzudAdeveCore", "STATIC_LIBRARY", "DuzudAdeve", ["src/Shared/Log.cpp"], ["platform_foundation"]),
    ("DuzudAdeveHub", "STATIC_LIBRARY", "DuzudAdeve", ["src/ModelHub/Names.cpp"], ["DuzudAdeveCore"]),
    ("DuzudAdeveASR", "STATIC_LIBRARY", "DuzudAdeve", ["src/ASR/Asr.cpp"], ["DuzudAdeveHub", "DuzudAdeveCore"]),
    ("DuzudAdeve", "INTERFACE_LIBRARY", "DuzudAdeve", [], ["DuzudAdeveASR"]),
    ("LorvanCore", "STATIC_LIBRARY", "LorvanCore", ["Settings/Settings.cpp"], ["platform_foundation"]),
    ("LorvanCoreTests", "EXECUTABLE", "LorvanCore/tests", ["SettingsTests.cpp"], ["LorvanCore", "platform_http_testing"]),
    ("stt", "STATIC_LIBRARY", "stt", ["Engine.cpp"], ["LorvanCore", "$<LINK_ONLY:DuzudAdeve>"]),
    ("SttTests", "EXECUTABLE", "stt/tests", ["EngineTests.cpp"], ["stt"]),
    ("audio", "STATIC_LIBRARY", "audio", ["Recorder.cpp"], ["LorvanCore"]),
    ("models", "UTILITY", "stt/tests", [], []),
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
}


class LayeringCheck(unittest.TestCase):
    def problems(self, extra=None):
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
                for name, kind, folder, sources, links in TARGETS:
                    f.write("\t".join([name, kind, os.path.join(root, folder), ";".join(sources), ";".join(links)]))
                    f.write("\n")
            return check_layering.check(root, check_layering.load_targets(root, target_map))

    def test_clean_tree_passes(self):
        self.assertEqual(self.problems(), [])

    def test_each_wrong_include_is_found(self):
        cases = [
            # (file, include, words the report must hold)
            ("LorvanCore/Settings/Settings.cpp", "stt/Engine.h", "LorvanCore may not include stt"),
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
        ]
        for path, include, words in cases:
            with self.subTest(path=path, include=include):
                found = self.problems({path: f'#include "{include}"\n'})
                self.assertEqual(len(found), 1, found)
                self.assertIn(path, found[0])
                self.assertIn(words, found[0])

    def test_allowed_edges_pass(self):
        cases = [
            ("LorvanCore/tests/SettingsTests.cpp", "platform/http/testing/Loopback.h"),  # a test uses a testing library
            ("stt/Engine.cpp", "DuzudAdeve/ModelHub/Names.h"),  # a module above the package, linked through it
            ("DuzudAdeve/src/ASR/Asr.cpp", "DuzudAdeve/src/ModelHub/Private.h"),  # the package's own private header
        ]
        for path, include in cases:
            with self.subTest(path=path, include=include):
                self.assertEqual(self.problems({path: f'#include "{include}"\n'}), [])


if __name__ == "__main__":
    unittest.main()
