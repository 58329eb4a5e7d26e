/*
 * Puts the Kokoro manager behind the common synthesizer interface. makeKokoroFamily() settles the
 * variant and compute units from the options and builds a KokoroDoor, which forwards its calls to
 * the manager it owns. Each result is repackaged as samples plus a list of named text details,
 * such as phonemes, durations and stage times.
 */
#include "DuzudAdeve/TTS/Kokoro/KokoroFamily.h"

#include <cstdio>

#include "DuzudAdeve/TTS/Kokoro/KokoroAneManager.h"
#include "DuzudAdeve/TTS/KokoroAneError.h"
#include "DuzudAdeve/src/TTS/SynthesizerDoor.h"

namespace DuzudAdeve {

namespace {

// One decimal place, so 12.34 becomes "12.3 ms"; snprintf cuts off anything beyond the buffer
// instead of overrunning it.
std::string milliseconds(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f ms", value);
    return text;
}

class KokoroDoor final : public SynthesizerDoor {
public:
    KokoroDoor(KokoroAneVariant variant, const SynthesizerOptions& options, const KokoroAneComputeUnits& computeUnits)
        : SynthesizerDoor("kokoro", {SynthesisField::voice, SynthesisField::speed, SynthesisField::textIsPhonemes}),
          manager_(variant, std::nullopt, options.modelsDirectory, computeUnits) {}

    void initialize(const DownloadProgressHandler& progress, std::stop_token stop) override {
        manager_.initialize(std::nullopt, progress, stop);
    }

    void cleanup() override { manager_.cleanup(); }

private:
    SynthesizedSpeech speakWhole(const SynthesisRequest& request, std::stop_token stop) override {
        // Phoneme text goes to the manager's phoneme entry point and ordinary text to the other.
        // Voice, speed and stop are passed alike to both.
        const auto result = request.textIsPhonemes
                                ? manager_.synthesizeFromPhonemesDetailed(request.text, request.voice, request.speed, stop)
                                : manager_.synthesizeDetailed(request.text, request.voice, request.speed, stop);
        SynthesizedSpeech speech{result.samples, result.sampleRate, {}};
        // Added only when the manager reports a normalized text, so readers of the details must
        // not count on this entry or on fixed positions.
        if (result.normalizedText) speech.details.emplace_back("normalized", *result.normalizedText);
        speech.details.emplace_back("phonemes", result.phonemes);
        std::string durations;
        // The separator depends on the string being empty, so durations 3, 5 and 2 give "3 5 2"
        // with no leading space.
        for (auto d : result.predictedDurations) durations += (durations.empty() ? "" : " ") + std::to_string(d);
        speech.details.emplace_back("durations", durations);
        speech.details.emplace_back("frames", std::to_string(result.acousticFrames));
        auto timings = result.timings;
        for (auto stage : KokoroAneStages::allCases) {
            speech.details.emplace_back(std::string(KokoroAneStages::rawValue(stage)), milliseconds(timings[stage]));
        }
        return speech;
    }

    // True only for the two errors caused by the input's length: too many phonemes, or too many
    // predicted frames. Any other Kokoro error, or an exception of another type, for which the
    // cast gives null, returns false.
    bool refusesLength(const std::exception& error) const override {
        const auto* kokoro = dynamic_cast<const KokoroAneError*>(&error);
        return kokoro && (kokoro->kind() == KokoroAneError::Kind::phonemeSequenceTooLong ||
                          kokoro->kind() == KokoroAneError::Kind::acousticFramesExceedCap);
    }

    KokoroAneManager manager_;
};

}  // namespace

std::unique_ptr<Synthesizer> makeKokoroFamily(const SynthesizerOptions& options) {
    const auto variant = options.variant.empty() ? std::optional(KokoroAneVariant::english)
                                                 : KokoroAneVariants::fromRawValue(options.variant);
    // An empty option has already become English, so this catches only names that fromRawValue()
    // does not know.
    if (!variant) {
        throw KokoroAneError::inputProcessingFailed(
            "variant must be english, mandarin, japanese, spanish or french, got \"" + options.variant + "\"");
    }
    const auto computeUnits = KokoroAneComputeUnits::fromPreset(options.computeUnits);
    // Validated before the door is built, so a refused combination never reaches the manager.
    computeUnits.validate();
    return std::make_unique<KokoroDoor>(*variant, options, computeUnits);
}

}  // namespace DuzudAdeve
