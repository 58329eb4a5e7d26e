#pragma once
// The generated offline-diarizer model set (tests/OfflineDiarizer/fixtures/make_offlinediarizer_models.py)
// and audio its models tell apart: a 300 Hz voice is local speaker 0, a 1200 Hz voice local speaker 1.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "DuzudAdeve/testing/LocalHub.h"
#include "DuzudAdeve/testing/TestSupport.h"

namespace DuzudAdeve::testing {

inline constexpr const char* offlineDiarizerHubRepo = "VirelInference/speaker-diarization-coreml";
inline const std::vector<std::string> offlineDiarizerFiles{"Segmentation.mlmodelc/model.onnx",
                                                           "FBank.mlmodelc/model.onnx", "Embedding.mlmodelc/model.onnx",
                                                           "PldaRho.mlmodelc/model.onnx", "plda-parameters.json"};

// Serves the generated set (its folder given) as the diarizer repository of `hub`.
inline void serveOfflineDiarizerSet(LocalHub& hub, const std::filesystem::path& generated) {
    for (const auto& file : offlineDiarizerFiles) hub.addFile(offlineDiarizerHubRepo, file, readFile(generated / file));
}

// Two voices taking turns of `turnSeconds`, the first at 300 Hz, the second at 1200 Hz, 16 kHz.
inline std::vector<float> alternatingVoices(double seconds, double turnSeconds = 4.0, float amplitude = 0.5f) {
    constexpr double rate = 16000;
    constexpr double pi = 3.14159265358979323846;
    std::vector<float> samples(static_cast<std::size_t>(seconds * rate));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        const bool first = static_cast<std::int64_t>(t / turnSeconds) % 2 == 0;
        samples[i] = amplitude * static_cast<float>(std::sin(2 * pi * (first ? 300.0 : 1200.0) * t));
    }
    return samples;
}

// Which voice speaks at `t` in alternatingVoices: 0 or 1.
inline int alternatingVoiceAt(double t, double turnSeconds = 4.0) {
    return static_cast<int>(static_cast<std::int64_t>(t / turnSeconds) % 2);
}

}  // namespace DuzudAdeve::testing
