#include "DuzudAdeve/TTS/Chatterbox/ChatterboxFamily.h"

#include <functional>
#include <mutex>

#include "DuzudAdeve/TTS/Chatterbox/ChatterboxError.h"
#include "DuzudAdeve/TTS/Chatterbox/ChatterboxLanguage.h"
#include "DuzudAdeve/TTS/Chatterbox/ChatterboxManager.h"
#include "DuzudAdeve/TTS/Chatterbox/ChatterboxNanoCapacityName.h"
#include "DuzudAdeve/TTS/Chatterbox/ChatterboxNanoFamily.h"
#include "DuzudAdeve/TTS/Chatterbox/ChatterboxNanoManager.h"

namespace DuzudAdeve {

namespace {

// A manager behind the front door. The manager keeps its models for its lifetime: cleanup() makes a
// new one, which loads them again; a request under way keeps the old one until it ends.
template <class Manager>
class ChatterboxDoor final : public Synthesizer {
public:
    using Speak = std::function<SynthesizedSpeech(Manager&, const SynthesisRequest&)>;
    ChatterboxDoor(std::function<std::shared_ptr<Manager>()> make, Speak speak)
        : make_(std::move(make)), speak_(std::move(speak)), manager_(make_()) {}

    void initialize(const DownloadProgressHandler& progress, std::stop_token stop) override {
        manager()->initialize(progress, stop);
    }

    SynthesizedSpeech speak(const SynthesisRequest& request, std::stop_token) override {
        return speak_(*manager(), request);
    }

    void cleanup() override {
        std::lock_guard guard(lock_);
        manager_ = make_();
    }

private:
    std::shared_ptr<Manager> manager() {
        std::lock_guard guard(lock_);
        return manager_;
    }

    std::function<std::shared_ptr<Manager>()> make_;
    Speak speak_;
    std::mutex lock_;
    std::shared_ptr<Manager> manager_;
};

}  // namespace

std::unique_ptr<Synthesizer> makeChatterboxFamily(const SynthesizerOptions& options) {
    if (!options.variant.empty()) {
        throw ChatterboxError::processingFailed("the engine has no variant '" + options.variant + "'");
    }
    const auto directory = options.modelsDirectory;
    return std::make_unique<ChatterboxDoor<ChatterboxManager>>(
        [directory] { return std::make_shared<ChatterboxManager>(directory); },
        [](ChatterboxManager& manager, const SynthesisRequest& request) {
            const ChatterboxLanguage language{request.language.value_or(ChatterboxConstants::defaultLanguage)};
            language.validate();
            const auto audio = manager.synthesize(request.text, language.code, ChatterboxConstants::cfgWeight,
                                                  ChatterboxConstants::temperature,
                                                  ChatterboxConstants::repetitionPenalty, ChatterboxConstants::minP,
                                                  ChatterboxConstants::topP, request.seed.value_or(0));
            SynthesizedSpeech speech{audio.samples, audio.sampleRate, {}};
            speech.details.emplace_back("language", language.normalized());
            speech.details.emplace_back("timing", audio.timing);
            return speech;
        });
}

std::unique_ptr<Synthesizer> makeChatterboxNanoFamily(const SynthesizerOptions& options) {
    const ChatterboxNanoCapacityName name{options.variant.empty() ? "standard" : options.variant};
    const ChatterboxNanoOutputCapacity capacity = name.capacity();
    const auto directory = options.modelsDirectory;
    return std::make_unique<ChatterboxDoor<ChatterboxNanoManager>>(
        [capacity, directory] { return std::make_shared<ChatterboxNanoManager>(capacity, directory); },
        [capacity](ChatterboxNanoManager& manager, const SynthesisRequest& request) {
            const auto audio = manager.synthesize(request.text, ChatterboxNanoConstants::temperature,
                                                  ChatterboxNanoConstants::topK, ChatterboxNanoConstants::topP,
                                                  ChatterboxNanoConstants::repetitionPenalty, request.seed.value_or(0));
            SynthesizedSpeech speech{audio.samples, audio.sampleRate, {}};
            speech.details.emplace_back("capacity", std::string(rawValue(capacity)));
            speech.details.emplace_back("timing", audio.timing);
            return speech;
        });
}

}  // namespace DuzudAdeve
