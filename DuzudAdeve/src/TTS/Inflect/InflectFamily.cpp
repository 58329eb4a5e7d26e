/*
 * Puts the Inflect manager behind the common synthesizer interface. makeInflectFamily turns the
 * variant name in the options into a door that owns one manager; the door's initialize loads that
 * manager, speakWhole runs a request through it and cleanup releases it. Building a door loads no
 * models, so a request that reaches the manager before initialize ends in notInitialized. Each
 * result carries its samples together with the phonemes, pauses and chunk sizes of the run.
 */
#include "DuzudAdeve/TTS/Inflect/InflectFamily.h"

#include <map>
#include <memory>
#include <mutex>

#include "DuzudAdeve/TTS/Inflect/InflectError.h"
#include "DuzudAdeve/TTS/Inflect/InflectManager.h"
#include "DuzudAdeve/TTS/TtsComputeUnitPreset.h"
#include "DuzudAdeve/src/TTS/Inflect/InflectManagerInternals.h"
#include "DuzudAdeve/src/TTS/SynthesizerDoor.h"

namespace DuzudAdeve {

namespace {

class InflectDoor final : public SynthesizerDoor {
public:
    // The fields listed for the base are the ones speakWhole reads beside the text. When the
    // requested compute units yield no uniform setting, the manager gets all units.
    InflectDoor(const SynthesizerOptions& options, InflectVariant variant)
        : SynthesizerDoor("inflect", {SynthesisField::speed, SynthesisField::seed, SynthesisField::textIsPhonemes}),
          manager_(std::make_unique<InflectManager>(
              variant, options.modelsDirectory,
              TtsComputeUnitPresets::uniformUnits(options.computeUnits).value_or(platform::ComputeUnits::all))) {}

    void initialize(const DownloadProgressHandler& progress, std::stop_token stop) override {
        manager_->initialize(progress, stop);
    }

    void cleanup() override { manager_->cleanup(); }

private:
    // The request's speed goes below the manager's own: the one manager's models serve every pace.
    SynthesizedSpeech speakWhole(const SynthesisRequest& request, std::stop_token stop) override {
        InflectManagerInternals::Report report;
        // A request without a seed uses 0, so repeating it draws the same noise.
        auto samples = InflectManagerInternals::synthesize(*manager_, request.text, request.textIsPhonemes,
                                                           request.seed.value_or(0), report, request.speed, stop);
        SynthesizedSpeech speech{std::move(samples), InflectConstants::sampleRate, {}};
        speech.details.emplace_back("phonemes", report.phonemes);
        for (std::size_t i = 0; i < report.chunks.size(); ++i) {
            const auto& chunk = report.chunks[i];
            if (i > 0) {
                // 24 samples make one millisecond, so a pause of 5280 samples shows as 220 ms.
                speech.details.emplace_back("pause", std::to_string(chunk.pauseBefore) + " samples (" +
                                                         std::to_string(chunk.pauseBefore / 24) + " ms)");
            }
            speech.details.emplace_back("chunk " + std::to_string(i + 1), std::to_string(chunk.frames) +
                                                                             " frames, bucket " +
                                                                             std::to_string(chunk.bucket));
        }
        return speech;
    }

    std::unique_ptr<InflectManager> manager_;
};

}  // namespace

std::unique_ptr<Synthesizer> makeInflectFamily(const SynthesizerOptions& options) {
    // An empty name selects micro; wrapping it in an optional gives both branches the same type.
    const auto variant = options.variant.empty() ? std::optional(InflectVariant::micro())
                                                 : InflectVariant::fromRawValue(options.variant);
    if (!variant) {
        throw InflectError::inputProcessingFailed("unknown Inflect variant \"" + options.variant + "\"; use micro or nano");
    }
    return std::make_unique<InflectDoor>(options, *variant);
}

}  // namespace DuzudAdeve
