/*
 * Turns three context lengths, counted in encoder frames, into the sample counts, latency and name
 * suffix used to load the models and to cut windows. The getters widen to 64 bits before adding or
 * multiplying, and they do no checking of their own. validate() establishes the ranges and
 * products they depend on, so it belongs before them for a configuration built by hand.
 */
#include "DuzudAdeve/ASR/ParakeetUnified/UnifiedConfig.h"

#include <limits>

#include "DuzudAdeve/ASR/ASRError.h"

namespace DuzudAdeve {

std::string UnifiedConfig::contextSuffix() const {
    return std::to_string(leftFrames) + "_" + std::to_string(chunkFrames) + "_" + std::to_string(rightFrames);
}

std::int64_t UnifiedConfig::windowSamples() const {
    return (std::int64_t{leftFrames} + chunkFrames + rightFrames) * frameSamples;
}

// Chunk plus look-ahead, since left context adds no waiting. Multiplying by 1000 before the
// division keeps the milliseconds: with published() values and 7 + 7 frames, 14 * 1280 * 1000 /
// 16000 = 1120. A remainder is truncated.
std::int64_t UnifiedConfig::latencyMs() const {
    return (std::int64_t{chunkFrames} + rightFrames) * frameSamples * 1000 / sampleRate;
}

std::int64_t UnifiedConfig::chunkSamples() const { return std::int64_t{chunkFrames} * frameSamples; }

std::int64_t UnifiedConfig::rightSamples() const { return std::int64_t{rightFrames} * frameSamples; }

UnifiedConfig UnifiedConfig::published(int leftFrames, int chunkFrames, int rightFrames) {
    return {leftFrames, chunkFrames, rightFrames, 16000, 1280, 128, 2, 640, 1024, 10};
}

void UnifiedConfig::validate() const {
    const std::pair<const char*, int> notNegative[] = {{"leftFrames", leftFrames},
                                                       {"chunkFrames", chunkFrames},
                                                       {"rightFrames", rightFrames},
                                                       {"maxSymbolsPerFrame", maxSymbolsPerFrame}};
    for (const auto& [name, value] : notNegative) {
        if (value < 0)
            throw ASRError::invalidConfiguration(std::string(name) + " must be >= 0, got " + std::to_string(value));
    }
    const std::pair<const char*, int> positive[] = {{"sampleRate", sampleRate},
                                                    {"frameSamples", frameSamples},
                                                    {"melFeatures", melFeatures},
                                                    {"decoderLayers", decoderLayers},
                                                    {"decoderHidden", decoderHidden}};
    for (const auto& [name, value] : positive) {
        if (value < 1)
            throw ASRError::invalidConfiguration(std::string(name) + " must be >= 1, got " + std::to_string(value));
    }
    // The window in samples, and the latency's product with 1000, are the largest products taken.
    constexpr auto limit = std::numeric_limits<std::int64_t>::max();
    // The division by frameSamples needs the positive check above to have run. The first test also
    // bounds the smaller product in the second, because chunk plus right never exceeds the whole
    // window once negatives are refused.
    const std::int64_t frames = std::int64_t{leftFrames} + chunkFrames + rightFrames;
    if (frames > limit / frameSamples || (std::int64_t{chunkFrames} + rightFrames) * frameSamples > limit / 1000)
        throw ASRError::invalidConfiguration("frameSamples × frames must fit 64 bits, got " +
                                             std::to_string(frameSamples) + " × " + std::to_string(frames));
}

}  // namespace DuzudAdeve
