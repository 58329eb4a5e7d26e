/*
 * Scans the family table in turn to translate between backends and names and to build the chosen
 * engine, so a new row is enough to serve all of these. A lookup that finds no row returns an
 * empty value, while construction throws.
 */
#include "DuzudAdeve/src/TTS/SynthesizerFamilies.h"

#include "DuzudAdeve/TTS/TTSError.h"

namespace DuzudAdeve {

std::vector<TtsBackend> synthesizerBackends() {
    std::vector<TtsBackend> backends;
    for (const auto& family : synthesizerFamilyTable()) backends.push_back(family.backend);
    return backends;
}

std::string synthesizerName(TtsBackend backend) {
    for (const auto& family : synthesizerFamilyTable()) {
        if (family.backend == backend) return family.name;
    }
    return {};
}

std::optional<TtsBackend> synthesizerBackend(const std::string& name) {
    // "chatterbox-nano" names the family "chatterboxnano": hyphens only part the words for a reader.
    std::string joined = name;
    // A row name that contained a hyphen could never match, since the input has lost its own.
    std::erase(joined, '-');
    for (const auto& family : synthesizerFamilyTable()) {
        if (family.name == joined) return family.backend;
    }
    return std::nullopt;
}

std::unique_ptr<Synthesizer> makeSynthesizer(const SynthesizerOptions& options) {
    std::string known;
    for (const auto& family : synthesizerFamilyTable()) {
        if (family.backend == options.backend) return family.make(options);
        known += (known.empty() ? "" : ", ") + family.name;
    }
    // Reached after a full scan without a match, so `known` holds the whole table's names.
    throw TTSError::processingFailed("no synthesizer is registered for that backend (registered: " + known + ")");
}

}  // namespace DuzudAdeve
