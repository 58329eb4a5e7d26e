/*
 * Puts the two Chatterbox managers behind the common synthesizer interface. Each make function
 * reads the variant and gives the door two callables, one that creates a manager and one that
 * turns a request into a synthesis call, filling unset fields from the engine's constants. The
 * door takes a shared pointer to the current manager under a lock and works outside it, which lets
 * cleanup() swap the manager during a request.
 */
#include "DuzudAdeve/TTS/Chatterbox/ChatterboxFamily.h"

#include <functional>
#include <initializer_list>
#include <mutex>

#include "DuzudAdeve/TTS/Chatterbox/ChatterboxError.h"
#include "DuzudAdeve/TTS/Chatterbox/ChatterboxLanguage.h"
#include "DuzudAdeve/TTS/Chatterbox/ChatterboxManager.h"
#include "DuzudAdeve/TTS/Chatterbox/ChatterboxNanoCapacityName.h"
#include "DuzudAdeve/TTS/Chatterbox/ChatterboxNanoFamily.h"
#include "DuzudAdeve/TTS/Chatterbox/ChatterboxNanoManager.h"
#include "DuzudAdeve/src/TTS/SynthesizerDoor.h"

namespace DuzudAdeve {

namespace {

// A manager behind the front door. The manager keeps its models for its lifetime: cleanup() makes a
// new one, which loads them again; a request under way keeps the old one until it ends.
template <class Manager>
class ChatterboxEngineDoor final : public SynthesizerDoor {
public:
    using Speak = std::function<SynthesizedSpeech(Manager&, const SynthesisRequest&, std::stop_token)>;
    // The first manager is created during construction, so an exception from `make` leaves no door
    // behind.
    ChatterboxEngineDoor(std::string name, std::initializer_list<SynthesisField> honoured,
                         std::function<std::shared_ptr<Manager>()> make, Speak speak)
        : SynthesizerDoor(std::move(name), honoured), make_(std::move(make)), speak_(std::move(speak)),
          manager_(make_()) {}

    // The lock is released before loading starts. If cleanup() runs meanwhile, the load finishes
    // on the old manager and the new one is not initialized by it.
    void initialize(const DownloadProgressHandler& progress, std::stop_token stop) override {
        manager()->initialize(progress, stop);
    }

    void cleanup() override {
        std::lock_guard guard(lock_);
        // The new manager is made before the old pointer is let go, so if make_ throws, the door
        // keeps the manager it had. Other callers of manager() wait while make_ runs.
        manager_ = make_();
    }

private:
    SynthesizedSpeech speakWhole(const SynthesisRequest& request, std::stop_token stop) override {
        // The temporary shared pointer lives until speak_ returns, which keeps the manager alive
        // through a cleanup().
        return speak_(*manager(), request, stop);
    }

    // Too many text tokens for the prefill, or more speech than the flow stage takes: both shrink with the text.
    bool refusesLength(const std::exception& error) const override {
        // The pointer form of dynamic_cast answers null for other exception types, which then
        // count as no length refusal.
        const auto* chatterbox = dynamic_cast<const ChatterboxError*>(&error);
        return chatterbox && (chatterbox->kind() == ChatterboxError::Kind::textTooLong ||
                              chatterbox->kind() == ChatterboxError::Kind::generationTooLong);
    }

    // Copies the pointer under the lock; callers must go through here, because reading manager_
    // directly would race with cleanup().
    std::shared_ptr<Manager> manager() {
        std::lock_guard guard(lock_);
        return manager_;
    }

    // Must stay declared before manager_: members are initialized in declaration order, and
    // manager_ is initialized by calling make_.
    std::function<std::shared_ptr<Manager>()> make_;
    Speak speak_;
    std::mutex lock_;
    std::shared_ptr<Manager> manager_;
};

using ChatterboxDoor = ChatterboxEngineDoor<ChatterboxManager>;
using ChatterboxNanoDoor = ChatterboxEngineDoor<ChatterboxNanoManager>;

}  // namespace

std::unique_ptr<Synthesizer> makeChatterboxFamily(const SynthesizerOptions& options) {
    // This engine has a single form, so any named variant is refused before a manager is made.
    if (!options.variant.empty()) {
        throw ChatterboxError::processingFailed("the engine has no variant '" + options.variant + "'");
    }
    // Copied out because the factory below outlives the `options` reference and runs again at each
    // cleanup().
    const auto directory = options.modelsDirectory;
    // The field list matches what the speak function reads from the request, besides its text. A
    // change to one needs the same change in the other.
    return std::make_unique<ChatterboxDoor>(
        "chatterbox",
        std::initializer_list<SynthesisField>{SynthesisField::language, SynthesisField::seed,
                                              SynthesisField::temperature, SynthesisField::topP, SynthesisField::minP,
                                              SynthesisField::repetitionPenalty, SynthesisField::cfgWeight},
        [directory] { return std::make_shared<ChatterboxManager>(directory); },
        [](ChatterboxManager& manager, const SynthesisRequest& request, std::stop_token stop) {
            const ChatterboxLanguage language{request.language.value_or(ChatterboxConstants::defaultLanguage)};
            // Checked ahead of synthesis, so an unsupported code fails before the manager is asked
            // for any work.
            language.validate();
            const auto audio = manager.synthesize(
                request.text, language.code, request.cfgWeight.value_or(ChatterboxConstants::cfgWeight),
                request.temperature.value_or(ChatterboxConstants::temperature),
                request.repetitionPenalty.value_or(ChatterboxConstants::repetitionPenalty),
                request.minP.value_or(ChatterboxConstants::minP), request.topP.value_or(ChatterboxConstants::topP),
                request.seed.value_or(0), stop);
            // The manager receives the code as the caller spelled it, while the details report the
            // lowercased form: "EN" is passed on and "en" is reported.
            SynthesizedSpeech speech{audio.samples, audio.sampleRate, {}};
            speech.details.emplace_back("language", language.normalized());
            speech.details.emplace_back("timing", audio.timing);
            return speech;
        });
}

std::unique_ptr<Synthesizer> makeChatterboxNanoFamily(const SynthesizerOptions& options) {
    // An empty variant means "standard"; any other text goes to the capacity lookup as it is.
    const ChatterboxNanoCapacityName name{options.variant.empty() ? "standard" : options.variant};
    // Held by value in both functions below, so a manager made by cleanup() has the same capacity
    // and the details keep reporting it.
    const ChatterboxNanoOutputCapacity capacity = name.capacity();
    const auto directory = options.modelsDirectory;
    // Compared with the other engine, topK is honoured here, while language, minP and cfgWeight
    // are not.
    return std::make_unique<ChatterboxNanoDoor>(
        "chatterboxnano",
        std::initializer_list<SynthesisField>{SynthesisField::seed, SynthesisField::temperature, SynthesisField::topK,
                                              SynthesisField::topP, SynthesisField::repetitionPenalty},
        [capacity, directory] { return std::make_shared<ChatterboxNanoManager>(capacity, directory); },
        [capacity](ChatterboxNanoManager& manager, const SynthesisRequest& request, std::stop_token stop) {
            const auto audio = manager.synthesize(
                request.text, request.temperature.value_or(ChatterboxNanoConstants::temperature),
                request.topK.value_or(ChatterboxNanoConstants::topK), request.topP.value_or(ChatterboxNanoConstants::topP),
                request.repetitionPenalty.value_or(ChatterboxNanoConstants::repetitionPenalty), request.seed.value_or(0),
                stop);
            SynthesizedSpeech speech{audio.samples, audio.sampleRate, {}};
            speech.details.emplace_back("capacity", std::string(rawValue(capacity)));
            speech.details.emplace_back("timing", audio.timing);
            return speech;
        });
}

}  // namespace DuzudAdeve
