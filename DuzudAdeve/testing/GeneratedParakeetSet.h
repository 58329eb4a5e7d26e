#pragma once
// The generated Parakeet model set as the recogniser manager's tests use it: loading a version and
// audio that spells a known sentence. Needs PARAKEET_TEST_MODELS.
#include <filesystem>
#include <vector>

#include "DuzudAdeve/ASR/Parakeet/AsrModels.h"
#include "DuzudAdeve/testing/GeneratedParakeetFrames.h"
#include "platform/foundation/testing/TestPaths.h"

namespace DuzudAdeve::testing {

inline AsrModels loadGeneratedSet(AsrModelVersion version) {
    const char* folder = version == AsrModelVersion::v3   ? "parakeet-tdt-0.6b-v3"
                         : version == AsrModelVersion::v2 ? "parakeet-tdt-0.6b-v2"
                                                          : "parakeet-tdt-ctc-110m";
    return AsrModels::loadLocal(std::filesystem::path(PARAKEET_TEST_MODELS) / folder, version);
}

// Tokens cat, sat, s, on, mat at frames 2, 4, 4, 5, 10: the text "cat sats on mat".
inline const FrameScript& knownSentence() {
    static const FrameScript script = {
        {2, {{{1, 1.0f}, {7, 0.5f}}, 2}},
        {4, {{{2, 1.0f}, {6, 0.8f}}, 0}},
        {5, {{{3, 1.0f}}, 1}},
        {10, {{{5, 1.0f}}, 1}},
    };
    return script;
}

// `realFrames` frames of audio spelling the script, at least `minimumSamples` long (zeros after).
inline std::vector<float> spokenAudio(const FrameScript& script, int realFrames, std::size_t minimumSamples = 0) {
    std::vector<float> samples(std::max(static_cast<std::size_t>(realFrames) * frameSamples, minimumSamples), 0.0f);
    writeFrames(samples.data(), frameSamples, 1, script, realFrames);
    return samples;
}

}  // namespace DuzudAdeve::testing
