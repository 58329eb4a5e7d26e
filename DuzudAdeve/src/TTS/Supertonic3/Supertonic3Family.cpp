/*
 * Adapts Supertonic3Manager to the common synthesizer interface. The factory resolves the variant
 * name to a vector estimator and builds a door that owns one manager for its lifetime. For each
 * request the door picks a voice style, fills in defaults, installs a seeded generator if a seed
 * was given, and passes the text to the manager. The manager's noise source looks up that
 * generator through a thread-local pointer, which is how a per-request seed reaches a source fixed
 * at construction.
 */
#include "DuzudAdeve/TTS/Supertonic3/Supertonic3Family.h"

#include <cstdio>
#include <filesystem>
#include <random>

#include "DuzudAdeve/TTS/Supertonic3/Supertonic3Error.h"
#include "DuzudAdeve/TTS/Supertonic3/Supertonic3Manager.h"
#include "DuzudAdeve/TTS/Supertonic3/Supertonic3ResourceDownloader.h"
#include "DuzudAdeve/TTS/TtsComputeUnitPreset.h"
#include "DuzudAdeve/src/TTS/Supertonic3/Supertonic3ManagerInternals.h"
#include "DuzudAdeve/src/TTS/SynthesizerDoor.h"

namespace DuzudAdeve {

namespace fs = std::filesystem;

namespace {

// A seeded request's noise: repeatable, 24 bits a value like the kernel's. Synthesis runs on the caller's
// thread, so the request's generator is that thread's for the call, and overlapping requests keep theirs.
thread_local std::mt19937_64* requestNoiseEngine = nullptr;

Supertonic3Manager::RandomSource frontDoorSource() {
    auto system = Supertonic3LatentSampler::systemRandomSource();
    return [system] {
        // The shift keeps the top 24 of 64 bits and the factor is 2^-24, so values run from 0 to
        // 16777215/16777216. A float holds 24 significant bits exactly, so rounding can never
        // produce 1.0.
        if (requestNoiseEngine) return static_cast<float>((*requestNoiseEngine)() >> 40) * (1.0f / 16777216.0f);
        return system();
    };
}

std::string secondsText(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", static_cast<double>(value));
    return text;
}

class Supertonic3Door final : public SynthesizerDoor {
public:
    // The set lists the request fields handed to the base class for this family. A compute unit
    // preset that yields no uniform setting falls back to all units.
    Supertonic3Door(const SynthesizerOptions& options, Supertonic3VectorEstimator estimator)
        : SynthesizerDoor("supertonic3", {SynthesisField::language, SynthesisField::voice, SynthesisField::voiceFile,
                                          SynthesisField::speed, SynthesisField::seed, SynthesisField::steps,
                                          SynthesisField::silenceSeconds}),
          directory_(options.modelsDirectory),
          computeUnits_(TtsComputeUnitPresets::uniformUnits(options.computeUnits).value_or(platform::ComputeUnits::all)),
          estimator_(estimator),
          manager_(directory_, computeUnits_, estimator_, frontDoorSource()) {}

    void initialize(const DownloadProgressHandler& progress, std::stop_token stop) override {
        manager_.initialize(progress, stop);
    }

    void cleanup() override { manager_.cleanup(); }

private:
    // The style is resolved before the generator is installed, so a failure to load the voice
    // leaves the thread-local pointer untouched.
    SynthesizedSpeech speakWhole(const SynthesisRequest& request, std::stop_token stop) override {
        const auto style = voiceStyle(request, stop);
        const std::string language = request.language.value_or("en");
        const int steps = request.steps.value_or(Supertonic3Constants::defaultTotalSteps);
        const float silence = request.silenceSeconds.value_or(Supertonic3Constants::defaultSilenceDuration);
        std::optional<std::mt19937_64> engine;
        if (request.seed) engine.emplace(*request.seed);
        requestNoiseEngine = engine ? &*engine : nullptr;
        // Clears the pointer on return and on exceptions alike. Being declared after `engine`, it
        // is destroyed first, so the pointer never outlives the generator it refers to.
        struct Reset {
            ~Reset() { requestNoiseEngine = nullptr; }
        } reset;
        auto result = manager_.synthesize(request.text, language, style, steps, request.speed, silence, stop);
        SynthesizedSpeech speech{std::move(result.samples), result.sampleRate, {}};
        speech.details.emplace_back("voice", style.name);
        for (std::size_t i = 0; i < result.chunks.size(); ++i) {
            speech.details.emplace_back("chunk " + std::to_string(i + 1),
                                        result.chunks[i].text + " (" + secondsText(result.chunks[i].duration) + ")");
        }
        speech.details.emplace_back("duration", secondsText(result.duration));
        return speech;
    }

    // Uses the same field and default as speakWhole(), so both report the same pause for a
    // request; change them together.
    float pauseSeconds(const SynthesisRequest& request) const override {
        return request.silenceSeconds.value_or(Supertonic3Constants::defaultSilenceDuration);
    }

    // A voice file takes precedence over a voice name, and the default voice applies when neither
    // is given. Names are matched without regard to case.
    Supertonic3VoiceStyle voiceStyle(const SynthesisRequest& request, std::stop_token stop) const {
        if (request.voiceFile) return Supertonic3VoiceStyle::load(*request.voiceFile);
        const auto name = request.voice.value_or(std::string(Supertonic3Voices::rawValue(Supertonic3Voices::defaultVoice)));
        const auto voice = Supertonic3Voices::fromName(name);
        if (!voice) {
            throw Supertonic3Error::voiceStyleLoadFailed(name, "not a built-in voice (F1 to F5, M1 to M5)");
        }
        return Supertonic3ResourceDownloader::loadVoiceStyle(*voice, directory_, {}, stop);
    }

    std::optional<fs::path> directory_;
    platform::ComputeUnits computeUnits_;
    Supertonic3VectorEstimator estimator_;
    // Must stay declared after the three members above: members are initialized in declaration
    // order, and the manager's constructor reads them.
    Supertonic3Manager manager_;
};

}  // namespace

// An empty variant selects the default estimator. An unknown name is rejected here, before a door
// or its manager exists.
std::unique_ptr<Synthesizer> makeSupertonic3Family(const SynthesizerOptions& options) {
    const auto estimator = options.variant.empty() ? std::optional(Supertonic3VectorEstimator::defaultOption())
                                                   : Supertonic3VectorEstimator::fromName(options.variant);
    if (!estimator) {
        throw Supertonic3Error::inferenceFailed(
            "vector_estimator", "unknown vector estimator \"" + options.variant +
                                    "\"; use ane-int8, ane-int6, ane-int4, dyn-int8, dyn-int6, dyn-int4 or fp16");
    }
    return std::make_unique<Supertonic3Door>(options, *estimator);
}

}  // namespace DuzudAdeve
