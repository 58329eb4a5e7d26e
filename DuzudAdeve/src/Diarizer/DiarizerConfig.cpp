/*
 * Holds one shared default configuration and refuses chunk lengths and overlaps that don't work
 * once rounded to whole seconds.
 */
#include "DuzudAdeve/Diarizer/DiarizerConfig.h"

#include <cmath>

#include "DuzudAdeve/Diarizer/DiarizerError.h"
#include "DuzudAdeve/Shared/NumberText.h"

namespace DuzudAdeve {

const DiarizerConfig& DiarizerConfig::defaultConfig() {
    static const DiarizerConfig config;
    return config;
}

void DiarizerConfig::validate() const {
    const auto refuse = [](const std::string& message) {
        throw DiarizerError(DiarizerError::Kind::processingFailed, message);
    };
    // Halves round away from zero: 0.5 passes as 1 s, 0.4 is refused.
    if (!std::isfinite(chunkDuration) || std::round(chunkDuration) < 1.0f) {
        refuse("chunkDuration must be finite and at least 1 s after rounding to whole seconds, got " +
               shortestText(chunkDuration));
    }
    if (!std::isfinite(chunkOverlap)) refuse("chunkOverlap must be finite, got " + shortestText(chunkOverlap));
    // With a 10 s chunk, an overlap of 9.6 rounds to 10 and is refused, while 9.4 passes and
    // leaves a 1 s advance.
    if (std::round(chunkOverlap) >= std::round(chunkDuration)) {
        refuse("chunkOverlap must be shorter than chunkDuration after rounding to whole seconds, got " +
               shortestText(chunkOverlap) + " with a chunk of " + shortestText(chunkDuration));
    }
}

}  // namespace DuzudAdeve
