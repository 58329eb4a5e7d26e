#pragma once
#include <utility>

#include "DuzudAdeve/TTS/TtsComputeUnitPreset.h"
#include "platform/neural/NeuralModel.h"

namespace DuzudAdeve {

// The major and minor release of the operating system whose rules the engine follows. This system
// has no release of the other desktop's line, so its answer is {0, 0}: the branch of releases
// before 27, and no warning about one build.
struct KokoroAneSystemRelease {
    int major = 0;
    int minor = 0;
    static KokoroAneSystemRelease current() { return {}; }
    bool operator==(const KokoroAneSystemRelease&) const = default;
};

// Where each of the seven stages runs: the engine's configuration. Every choice is accepted, logged
// and run on ONNX Runtime's CPU provider.
struct KokoroAneComputeUnits {
    platform::ComputeUnits albert = platform::ComputeUnits::cpuAndNeuralEngine;
    platform::ComputeUnits postAlbert = platform::ComputeUnits::cpuAndNeuralEngine;
    platform::ComputeUnits alignment = platform::ComputeUnits::cpuAndNeuralEngine;
    platform::ComputeUnits prosody = platform::ComputeUnits::cpuAndNeuralEngine;
    platform::ComputeUnits noise = platform::ComputeUnits::cpuAndGPU;
    platform::ComputeUnits vocoder = platform::ComputeUnits::cpuAndNeuralEngine;
    platform::ComputeUnits tail = platform::ComputeUnits::cpuAndGPU;

    static KokoroAneComputeUnits allAne();
    static KokoroAneComputeUnits cpuAndGpu();
    static KokoroAneComputeUnits cpuOnly();
    static KokoroAneComputeUnits aneTailGpu();
    static KokoroAneComputeUnits aneTailCpu();
    // aneTailGpu before release 27, aneTailCpu from it on.
    static KokoroAneComputeUnits defaultUnits(KokoroAneSystemRelease release = KokoroAneSystemRelease::current());
    static KokoroAneComputeUnits fromPreset(TtsComputeUnitPreset preset,
                                            KokoroAneSystemRelease release = KokoroAneSystemRelease::current());

    // Throws KokoroAneError::inputProcessingFailed naming a field that holds no compute-unit choice.
    void validate() const;

    bool operator==(const KokoroAneComputeUnits&) const = default;
};

}  // namespace DuzudAdeve
