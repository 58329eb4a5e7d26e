#pragma once
#include <memory>

#include "DuzudAdeve/Diarizer/DiarizerError.h"
#include "DuzudAdeve/Shared/ANEMemoryOptimizer.h"

namespace DuzudAdeve {

// The diarizers' pool of model arrays: its failures are DiarizerError (memoryAllocationFailed,
// invalidArrayBounds), as every diarizer reports them.
inline std::shared_ptr<ANEMemoryOptimizer> makeDiarizerMemoryOptimizer() {
    return std::make_shared<ANEMemoryOptimizer>([](ANEMemoryOptimizer::Failure failure) {
        throw DiarizerError(failure == ANEMemoryOptimizer::Failure::memoryAllocationFailed
                                ? DiarizerError::Kind::memoryAllocationFailed
                                : DiarizerError::Kind::invalidArrayBounds);
    });
}

}  // namespace DuzudAdeve
