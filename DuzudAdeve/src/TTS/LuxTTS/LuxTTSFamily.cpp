/*
 * Puts the LuxTTS manager behind the common synthesizer interface. makeLuxTTSFamily() checks the
 * variant and builds a LuxTTSDoor, which owns the manager. For ordinary text the door normalizes
 * and phonemizes both the request and the prompt transcript itself, then calls the manager's
 * phoneme entry point, so both input forms share one synthesis path.
 */
#include "DuzudAdeve/TTS/LuxTTS/LuxTTSFamily.h"

#include "DuzudAdeve/TTS/LuxTTS/LuxTtsError.h"
#include "DuzudAdeve/TTS/LuxTTS/LuxTtsManager.h"
#include "DuzudAdeve/TTS/LuxTTS/LuxTtsModelVariant.h"
#include "DuzudAdeve/src/TTS/LuxTTS/LuxTtsEnglishNormalizer.h"
#include "DuzudAdeve/src/TTS/SynthesizerDoor.h"

namespace DuzudAdeve {

namespace {

// A preset names where each stage of another engine runs; this engine takes one choice for all.
std::optional<platform::ComputeUnits> computeUnits(TtsComputeUnitPreset preset) {
    switch (preset) {
        // No value means no choice is imposed, and the manager is left to its own.
        case TtsComputeUnitPreset::defaultPreset: return std::nullopt;
        case TtsComputeUnitPreset::allAne: return platform::ComputeUnits::cpuAndNeuralEngine;
        case TtsComputeUnitPreset::cpuAndGpu: return platform::ComputeUnits::cpuAndGPU;
        case TtsComputeUnitPreset::cpuOnly: return platform::ComputeUnits::cpuOnly;
        // A split with only the tail on the GPU cannot be expressed as one choice, so this gives
        // the same result as allAne.
        case TtsComputeUnitPreset::aneTailGpu: return platform::ComputeUnits::cpuAndNeuralEngine;
    }
    // Reached only by a value outside the enumerators. With no default case in the switch,
    // compilers can warn when a new preset is not handled.
    return std::nullopt;
}

class LuxTTSDoor final : public SynthesizerDoor {
public:
    LuxTTSDoor(const SynthesizerOptions& options, const std::string& variant)
        : SynthesizerDoor("luxtts", {SynthesisField::referenceAudio, SynthesisField::referenceText,
                                     SynthesisField::speed, SynthesisField::seed, SynthesisField::textIsPhonemes}),
          manager_(options.modelsDirectory, variant, computeUnits(options.computeUnits)) {}

    void initialize(const DownloadProgressHandler& progress, std::stop_token stop) override {
        manager_.initialize(progress, stop);
    }

    void cleanup() override { manager_.cleanup(); }

private:
    SynthesizedSpeech speakWhole(const SynthesisRequest& request, std::stop_token stop) override {
        // The prompt recording is mandatory and is checked before any text work, as it is
        // dereferenced below.
        if (!request.referenceAudio) throw LuxTtsError::invalidPromptAudio("no prompt recording given");
        // A request without a seed gets the same fixed default every time.
        const auto seed = request.seed.value_or(LuxTtsConstants::defaultSeed);
        std::vector<std::pair<std::string, std::string>> details;
        auto phonemes = request.text;
        // A missing transcript is treated as empty text and not as an error.
        auto promptPhonemes = request.referenceText.value_or("");
        // The flag covers both strings: when it is set, the reference text must be phonemes too,
        // since neither one is converted.
        if (!request.textIsPhonemes) {
            // The text form's own steps, kept apart so that what they made can be shown.
            if (!manager_.isAvailable()) throw LuxTtsError::notInitialized();
            // Fetched only after the availability check, so an uninitialized manager is reported
            // as notInitialized before its phonemizer is asked for.
            const auto g2p = manager_.englishG2p();
            const auto normalized = LuxTtsEnglishNormalizer::normalize(request.text);
            const auto promptNormalized = LuxTtsEnglishNormalizer::normalize(promptPhonemes);
            phonemes = g2p->phonemizeNormalized(normalized);
            promptPhonemes = g2p->phonemizeNormalized(promptNormalized);
            details.emplace_back("normalized", normalized);
            details.emplace_back("prompt normalized", promptNormalized);
        }
        // Recorded for both input forms, whereas the two normalized entries exist only for
        // ordinary text.
        details.emplace_back("phonemes", phonemes);
        details.emplace_back("prompt phonemes", promptPhonemes);
        const auto result =
            manager_.synthesizePhonemes(phonemes, *request.referenceAudio, promptPhonemes, request.speed, seed, stop);
        SynthesizedSpeech speech{result.samples, result.sampleRate, std::move(details)};
        // Added through speech because the local list has been moved into it.
        speech.details.emplace_back("prompt frames", std::to_string(result.promptFrames));
        speech.details.emplace_back("generated frames", std::to_string(result.generatedFrames));
        speech.details.emplace_back("bucket frames", std::to_string(result.vocoderBucket));
        return speech;
    }

    // True only for inputTooLong; another kind, or an exception that is not a LuxTtsError, gives
    // false.
    bool refusesLength(const std::exception& error) const override {
        const auto* lux = dynamic_cast<const LuxTtsError*>(&error);
        return lux && lux->kind() == LuxTtsError::Kind::inputTooLong;
    }

    LuxTtsManager manager_;
};

}  // namespace

std::unique_ptr<Synthesizer> makeLuxTTSFamily(const SynthesizerOptions& options) {
    const LuxTtsModelVariant variant = options.variant.empty() ? LuxTtsModelVariant::standard()
                                                               : LuxTtsModelVariant{options.variant};
    // Any non-empty option is wrapped as a variant name unchecked, so this call is what stops an
    // unknown one before the door is built.
    variant.validate();
    return std::make_unique<LuxTTSDoor>(options, variant.name);
}

}  // namespace DuzudAdeve
