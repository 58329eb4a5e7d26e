#pragma once
// What the family's tests and its front door reach of the manager: its store, its phonemizer and a
// text synthesis that reports its phonemes and chunks.
#include <memory>
#include <optional>
#include <stop_token>

#include "DuzudAdeve/TTS/StyleTTS2/StyleTTS2Manager.h"
#include "DuzudAdeve/TTS/StyleTTS2/StyleTTS2Synthesizer.h"
#include "DuzudAdeve/src/TTS/StyleTTS2/StyleTTS2ModelStore.h"
#include "DuzudAdeve/src/TTS/StyleTTS2Phonemizer.h"

namespace DuzudAdeve {

struct StyleTTS2ManagerInternals {
    struct Chunk {
        int tokens = 0;
        int frames = 0;
    };
    struct Report {
        std::string phonemes;
        std::vector<Chunk> chunks;
    };
    static std::shared_ptr<StyleTTS2ModelStore> store(const StyleTTS2Manager& manager);
    static std::optional<StyleTTS2Phonemizer> phonemizer(const StyleTTS2Manager& manager);
    // synthesize(text, ...) that also fills `report`; a stop ends it between chunks (CancellationError).
    static std::vector<float> synthesizeText(StyleTTS2Manager& manager, const std::string& text,
                                             const std::filesystem::path& referenceAudio, float alpha, float beta,
                                             std::uint64_t noiseSeed, Report& report, std::stop_token stop = {});
    // The ids' synthesis with its frame count.
    static std::vector<float> synthesizeIds(StyleTTS2Manager& manager, const std::vector<std::int32_t>& ids,
                                            const std::filesystem::path& referenceAudio, float alpha, float beta,
                                            std::uint64_t noiseSeed, Report& report);
};

}  // namespace DuzudAdeve
