#include "DuzudAdeve/TTS/LuxTTS/LuxTTSFamily.h"

#include "DuzudAdeve/TTS/LuxTTS/LuxTtsError.h"
#include "DuzudAdeve/TTS/LuxTTS/LuxTtsManager.h"
#include "DuzudAdeve/TTS/LuxTTS/LuxTtsModelVariant.h"

namespace DuzudAdeve {

namespace {

// A preset names where each stage of another engine runs; this engine takes one choice for all.
std::optional<platform::ComputeUnits> computeUnits(TtsComputeUnitPreset preset) {
    switch (preset) {
        case TtsComputeUnitPreset::defaultPreset: return std::nullopt;
        case TtsComputeUnitPreset::allAne: return platform::ComputeUnits::cpuAndNeuralEngine;
        case TtsComputeUnitPreset::cpuAndGpu: return platform::ComputeUnits::cpuAndGPU;
        case TtsComputeUnitPreset::cpuOnly: return platform::ComputeUnits::cpuOnly;
        case TtsComputeUnitPreset::aneTailGpu: return platform::ComputeUnits::all;
    }
    return std::nullopt;
}

class LuxTTSSynthesizer final : public Synthesizer {
public:
    LuxTTSSynthesizer(const SynthesizerOptions& options, const std::string& variant)
        : manager_(options.modelsDirectory, variant, computeUnits(options.computeUnits)) {}

    void initialize(const DownloadProgressHandler& progress, std::stop_token stop) override {
        manager_.initialize(progress, stop);
    }

    SynthesizedSpeech speak(const SynthesisRequest& request, std::stop_token stop) override {
        if (!request.referenceAudio) throw LuxTtsError::invalidPromptAudio("no prompt recording given");
        const auto promptText = request.referenceText.value_or("");
        const auto seed = request.seed.value_or(LuxTtsConstants::defaultSeed);
        const auto result =
            request.textIsPhonemes
                ? manager_.synthesizePhonemes(request.text, *request.referenceAudio, promptText, request.speed, seed,
                                              stop)
                : manager_.synthesize(request.text, *request.referenceAudio, promptText, request.speed, seed, stop);
        SynthesizedSpeech speech{result.samples, result.sampleRate, {}};
        speech.details.emplace_back("prompt frames", std::to_string(result.promptFrames));
        speech.details.emplace_back("generated frames", std::to_string(result.generatedFrames));
        speech.details.emplace_back("bucket frames", std::to_string(result.vocoderBucket));
        return speech;
    }

    void cleanup() override { manager_.cleanup(); }

private:
    LuxTtsManager manager_;
};

}  // namespace

std::unique_ptr<Synthesizer> makeLuxTTSFamily(const SynthesizerOptions& options) {
    const LuxTtsModelVariant variant = options.variant.empty() ? LuxTtsModelVariant::standard()
                                                               : LuxTtsModelVariant{options.variant};
    variant.validate();
    return std::make_unique<LuxTTSSynthesizer>(options, variant.name);
}

}  // namespace DuzudAdeve
