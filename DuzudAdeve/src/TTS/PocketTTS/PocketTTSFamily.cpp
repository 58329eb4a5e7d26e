/*
 * Adapts the PocketTTS manager to the common synthesizer interface. The factory checks the
 * language and builds a door, which owns one manager for its whole life and passes initialization,
 * cleanup and requests on to it. Language and compute units are fixed at construction; voice, seed
 * and temperature are taken from each request.
 */
#include "DuzudAdeve/TTS/PocketTTS/PocketTTSFamily.h"

#include "DuzudAdeve/TTS/PocketTTS/PocketTTSError.h"
#include "DuzudAdeve/TTS/PocketTTS/PocketTtsManager.h"
#include "DuzudAdeve/src/TTS/SynthesizerDoor.h"

namespace DuzudAdeve {
namespace {

// An empty name means English. An unknown one throws with the list of accepted names, so the
// caller sees the valid choices in the message.
PocketTtsLanguage languageOf(const std::string& name) {
    if (name.empty()) return PocketTtsLanguage::english;
    if (const auto language = fromRawValue<PocketTtsLanguage>(name)) return *language;
    std::string known;
    for (auto language : allCases<PocketTtsLanguage>()) known += (known.empty() ? "" : ", ") + std::string(rawValue(language));
    throw PocketTTSError::processingFailed("unknown PocketTTS language '" + name + "' (known: " + known + ")");
}

PocketTtsComputeUnits computeUnitsOf(TtsComputeUnitPreset preset) {
    switch (preset) {
        case TtsComputeUnitPreset::cpuAndGpu: return PocketTtsComputeUnits::avoidNeuralEngine();
        case TtsComputeUnitPreset::cpuOnly: return PocketTtsComputeUnits::uniform(platform::ComputeUnits::cpuOnly);
        case TtsComputeUnitPreset::allAne:
            return PocketTtsComputeUnits::uniform(platform::ComputeUnits::cpuAndNeuralEngine);
        // Presets not listed leave the units unset, and PocketTtsComputeUnits::resolved then fills
        // in a default per model.
        default: return {};
    }
}

class PocketTTSDoor final : public SynthesizerDoor {
public:
    explicit PocketTTSDoor(const SynthesizerOptions& options)
        : SynthesizerDoor("pockettts", {SynthesisField::voice, SynthesisField::voiceFile, SynthesisField::referenceAudio,
                                        SynthesisField::language, SynthesisField::seed, SynthesisField::temperature}),
          manager_(std::string(PocketTtsConstants::defaultVoice), languageOf(options.variant), options.modelsDirectory,
                   PocketTtsPrecision::fp16, PocketTtsModelPlacement::gpu, computeUnitsOf(options.computeUnits)) {}

    void initialize(const DownloadProgressHandler& progress, std::stop_token stop) override {
        manager_.initialize(progress, stop);
    }

    void cleanup() override { manager_.cleanup(); }

private:
    // The manager hands back the frames made before a stop as its result; the door never does (it throws
    // platform::CancellationError when the stop is seen after the manager returns).
    SynthesizedSpeech speakWhole(const SynthesisRequest& request, std::stop_token stop) override {
        // The manager is bound to one language, so a request for another is refused before any
        // voice is loaded or cloned. A request that names no language passes.
        if (request.language && *request.language != rawValue(manager_.language()))
            throw PocketTTSError::processingFailed("this PocketTTS engine speaks " +
                                                   std::string(rawValue(manager_.language())) + ", not " +
                                                   *request.language);
        PocketTtsRequestOptions options;
        options.voice = request.voice;
        options.seed = request.seed;
        // Left alone when the request has no temperature, so the default in the options stands.
        if (request.temperature) options.temperature = *request.temperature;
        // A voice file is one this engine wrote (cloneVoiceToFile); a recording is cloned for the request.
        if (request.voiceFile) options.voiceData = manager_.loadClonedVoice(*request.voiceFile);
        // Runs after the voice file step, so a recording wins when a request carries both.
        if (request.referenceAudio) options.voiceData = manager_.cloneVoice(*request.referenceAudio, stop);
        const auto result = manager_.synthesizeDetailed(request.text, options, stop);
        SynthesizedSpeech speech{result.samples, static_cast<int>(PocketTtsConstants::audioSampleRate), {}};
        speech.details.emplace_back("frames", std::to_string(result.frameCount));
        return speech;
    }

    PocketTtsManager manager_;
};

}  // namespace

std::unique_ptr<Synthesizer> makePocketTTSFamily(const SynthesizerOptions& options) {
    // Called for its exception alone: a bad variant throws before the door and its manager are
    // constructed.
    languageOf(options.variant);
    return std::make_unique<PocketTTSDoor>(options);
}

}  // namespace DuzudAdeve
