/*
 * Builds the two model configurations, which differ in that the optimized one lets the caller
 * choose the low-precision flag and drops to the CPU under CI.
 */
#include "DuzudAdeve/ASR/Parakeet/AsrModels.h"

#include <cstdlib>

namespace DuzudAdeve {

platform::ModelConfiguration AsrModels::defaultConfiguration() {
    platform::ModelConfiguration configuration;
    configuration.computeUnits = platform::ComputeUnits::cpuAndNeuralEngine;
    configuration.allowLowPrecisionAccumulationOnGPU = true;
    return configuration;
}

platform::ModelConfiguration AsrModels::optimizedConfiguration(bool enableFP16) {
    platform::ModelConfiguration configuration;
    // The presence of the variable decides, not its value, so CI=false also selects the CPU.
    const bool onCI = std::getenv("CI") != nullptr;
    configuration.computeUnits = onCI ? platform::ComputeUnits::cpuOnly : platform::ComputeUnits::cpuAndNeuralEngine;
    configuration.allowLowPrecisionAccumulationOnGPU = enableFP16;
    return configuration;
}

}  // namespace DuzudAdeve
