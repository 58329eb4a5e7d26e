#pragma once
#include <string>

#include "DuzudAdeve/ModelHub/Variants/ChatterboxNanoOutputCapacity.h"

namespace DuzudAdeve {

// An output capacity as a caller names it: "standard" or "extended", exactly. The Nano engine's one
// choice beyond its sampling values.
struct ChatterboxNanoCapacityName {
    std::string raw;

    // Throws ChatterboxError::processingFailed naming `raw` and the two names for any other text.
    void validate() const;
    // The named capacity (validate() first).
    ChatterboxNanoOutputCapacity capacity() const;
};

}  // namespace DuzudAdeve
