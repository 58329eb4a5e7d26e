/*
 * Adapts the NeuTTS manager to the common synthesizer interface. The factory settles and checks
 * the emotion once, and the door it returns keeps that emotion for its lifetime while speaker,
 * seed, temperature and top-k come from each request. Calls take their own shared pointer to the
 * current manager under a lock and then work outside it. Cleanup can therefore swap in a new
 * manager while an earlier request is still running.
 */
#include "DuzudAdeve/TTS/NeuTTS/NeuTTSFamily.h"

#include <memory>
#include <mutex>

#include "DuzudAdeve/TTS/NeuTTS/NeuTtsError.h"
#include "DuzudAdeve/TTS/NeuTTS/NeuTtsManager.h"
#include "DuzudAdeve/TTS/NeuTTS/NeuTtsVoice.h"
#include "DuzudAdeve/src/TTS/SynthesizerDoor.h"

namespace DuzudAdeve {

namespace {

class NeuTTSDoor final : public SynthesizerDoor {
public:
    // directory_ must stay declared before manager_, because members are initialized in
    // declaration order and the manager is built from directory_.
    NeuTTSDoor(std::optional<std::filesystem::path> directory, std::string emotion)
        : SynthesizerDoor("neutts", {SynthesisField::voice, SynthesisField::seed, SynthesisField::temperature,
                                     SynthesisField::topK}),
          directory_(std::move(directory)), emotion_(std::move(emotion)),
          manager_(std::make_shared<NeuTtsManager>(directory_)) {}

    void initialize(const DownloadProgressHandler& progress, std::stop_token stop) override {
        manager()->initialize(progress, stop);
    }

    // The manager keeps its models for its lifetime: a new one loads them again; a request under way
    // keeps the old one until it ends.
    void cleanup() override {
        std::lock_guard guard(lock_);
        manager_ = std::make_shared<NeuTtsManager>(directory_);
    }

private:
    SynthesizedSpeech speakWhole(const SynthesisRequest& request, std::stop_token stop) override {
        // The voice is checked before the manager is touched, so an unknown speaker fails without
        // starting a model load. A request without a seed uses 0, not a random one.
        const NeuTtsVoice voice{request.voice.value_or(std::string(NeuTtsConstants::defaultSpeaker)), emotion_};
        voice.validate();
        const auto audio = manager()->synthesize(request.text, voice.speaker, voice.emotion,
                                                 request.temperature.value_or(NeuTtsConstants::temperature),
                                                 request.topK.value_or(NeuTtsConstants::topK),
                                                 request.seed.value_or(0), stop);
        SynthesizedSpeech speech{audio.samples, audio.sampleRate, {}};
        speech.details.emplace_back("speaker", voice.speaker);
        speech.details.emplace_back("emotion", voice.emotion);
        speech.details.emplace_back("timing", audio.timing);
        return speech;
    }

    // The pointer form of dynamic_cast gives null for unrelated exceptions, so they answer false,
    // as do prompt errors of another kind, such as an unknown speaker.
    bool refusesLength(const std::exception& error) const override {
        const auto* prompt = dynamic_cast<const NeuTtsPrompt::PromptError*>(&error);
        return prompt && prompt->kind() == NeuTtsPrompt::PromptError::Kind::promptTooLong;
    }

    // Returns a copy of the pointer, which keeps the manager alive for the caller's whole call.
    // The lock covers just the copy, so a long synthesis doesn't block cleanup.
    std::shared_ptr<NeuTtsManager> manager() {
        std::lock_guard guard(lock_);
        return manager_;
    }

    std::optional<std::filesystem::path> directory_;
    std::string emotion_;
    std::mutex lock_;
    std::shared_ptr<NeuTtsManager> manager_;
};

}  // namespace

// An empty variant means the default emotion. The default speaker is there to complete the voice
// for validate(), which throws here for an unknown emotion, before a door exists.
std::unique_ptr<Synthesizer> makeNeuTTSFamily(const SynthesizerOptions& options) {
    const NeuTtsVoice voice{std::string(NeuTtsConstants::defaultSpeaker),
                            options.variant.empty() ? std::string(NeuTtsConstants::defaultEmotion) : options.variant};
    voice.validate();
    return std::make_unique<NeuTTSDoor>(options.modelsDirectory, voice.emotion);
}

}  // namespace DuzudAdeve
