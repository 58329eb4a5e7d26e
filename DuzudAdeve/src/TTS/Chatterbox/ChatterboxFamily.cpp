#include "DuzudAdeve/TTS/Chatterbox/ChatterboxFamily.h"

#include <mutex>

#include "DuzudAdeve/TTS/Chatterbox/ChatterboxError.h"
#include "DuzudAdeve/TTS/Chatterbox/ChatterboxLanguage.h"
#include "DuzudAdeve/TTS/Chatterbox/ChatterboxManager.h"

namespace DuzudAdeve {

namespace {

class ChatterboxSynthesizerDoor final : public Synthesizer {
public:
    explicit ChatterboxSynthesizerDoor(const SynthesizerOptions& options)
        : directory_(options.modelsDirectory), manager_(std::make_shared<ChatterboxManager>(directory_)) {}

    void initialize(const DownloadProgressHandler& progress, std::stop_token stop) override {
        manager()->initialize(progress, stop);
    }

    SynthesizedSpeech speak(const SynthesisRequest& request, std::stop_token) override {
        const ChatterboxLanguage language{request.language.value_or(ChatterboxConstants::defaultLanguage)};
        language.validate();
        const auto audio = manager()->synthesize(request.text, language.code, ChatterboxConstants::cfgWeight,
                                                ChatterboxConstants::temperature, ChatterboxConstants::repetitionPenalty,
                                                ChatterboxConstants::minP, ChatterboxConstants::topP,
                                                request.seed.value_or(0));
        SynthesizedSpeech speech{audio.samples, audio.sampleRate, {}};
        speech.details.emplace_back("language", language.normalized());
        speech.details.emplace_back("timing", audio.timing);
        return speech;
    }

    // The manager keeps its models for its lifetime: a new one loads them again. A request under way
    // keeps the old one until it ends.
    void cleanup() override {
        std::lock_guard guard(lock_);
        manager_ = std::make_shared<ChatterboxManager>(directory_);
    }

private:
    std::shared_ptr<ChatterboxManager> manager() {
        std::lock_guard guard(lock_);
        return manager_;
    }

    std::optional<std::filesystem::path> directory_;
    std::mutex lock_;
    std::shared_ptr<ChatterboxManager> manager_;
};

}  // namespace

std::unique_ptr<Synthesizer> makeChatterboxFamily(const SynthesizerOptions& options) {
    if (!options.variant.empty()) {
        throw ChatterboxError::processingFailed("the engine has no variant '" + options.variant + "'");
    }
    return std::make_unique<ChatterboxSynthesizerDoor>(options);
}

}  // namespace DuzudAdeve
