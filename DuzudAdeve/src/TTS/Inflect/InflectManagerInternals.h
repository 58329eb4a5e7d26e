#pragma once
// What the family's tests and its front door reach of the manager: its store, its phonemizer and a
// phoneme synthesis that reports its chunks and pauses.
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "DuzudAdeve/TTS/Inflect/InflectManager.h"
#include "DuzudAdeve/src/TTS/Inflect/InflectModelStore.h"
#include "DuzudAdeve/src/TTS/Inflect/InflectSynthesizer.h"
#include "DuzudAdeve/src/TTS/StyleTTS2Phonemizer.h"

namespace DuzudAdeve {

struct InflectManagerInternals {
    struct Chunk {
        long long frames = 0;
        int bucket = 0;
        int pauseBefore = 0;  // samples of silence ahead of the chunk
    };
    struct Report {
        std::string phonemes;
        std::vector<Chunk> chunks;
    };
    static std::shared_ptr<InflectModelStore> store(const InflectManager& manager);
    static std::optional<StyleTTS2Phonemizer> phonemizer(const InflectManager& manager);
    static int pauseSamples(const std::string& chunk);
    // `speed`: in place of the manager's own; a stop ends the call between chunks (CancellationError).
    static std::vector<float> synthesize(InflectManager& manager, const std::string& textOrPhonemes, bool phonemes,
                                         std::uint64_t noiseSeed, Report& report,
                                         std::optional<float> speed = std::nullopt, std::stop_token stop = {});
};

}  // namespace DuzudAdeve
