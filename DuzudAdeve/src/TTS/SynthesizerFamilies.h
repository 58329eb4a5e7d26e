#pragma once
// The synthesizer front door's table: one row per registered engine, made at configure time from the
// package's family registry (DuzudAdeve/CMakeLists.txt). Private to the package.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DuzudAdeve/TTS/Synthesizer.h"

namespace DuzudAdeve {

struct SynthesizerFamily {
    TtsBackend backend;
    std::string name;  // the command-line name
    std::function<std::unique_ptr<Synthesizer>(const SynthesizerOptions&)> make;
};

const std::vector<SynthesizerFamily>& synthesizerFamilyTable();

}  // namespace DuzudAdeve
