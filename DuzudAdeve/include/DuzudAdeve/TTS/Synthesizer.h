#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "DuzudAdeve/ModelHub/DownloadProgress.h"
#include "DuzudAdeve/TTS/TtsBackend.h"
#include "DuzudAdeve/TTS/TtsComputeUnitPreset.h"

namespace DuzudAdeve {

// What a caller chooses when it asks for a synthesizer by its backend.
struct SynthesizerOptions {
    TtsBackend backend = TtsBackend::kokoroAne;
    std::string variant;                                   // the engine's language or model choice; empty: its default
    std::optional<std::filesystem::path> modelsDirectory;  // root of the model folders; the synthesizers' cache when none
    TtsComputeUnitPreset computeUnits = TtsComputeUnitPreset::defaultPreset;
};

// One thing to say. An engine reads what it understands and ignores the rest.
struct SynthesisRequest {
    std::string text;
    std::optional<std::string> voice;                   // a voice name; none: the engine's default
    std::optional<std::filesystem::path> voiceFile;     // a voice the caller keeps in a file
    std::optional<std::string> language;                // for engines that speak several languages at once
    float speed = 1.0f;
    std::optional<std::uint64_t> seed;
    std::optional<std::filesystem::path> referenceAudio;  // a recording whose voice to take
    std::optional<std::string> referenceText;             // what that recording says, for engines that need it
    bool textIsPhonemes = false;                          // for engines that read phonemes
    bool textIsTokenIds = false;                          // for engines that read their symbols' ids
    std::optional<float> styleAlpha;                      // for engines that mix a predicted style with the
    std::optional<float> styleBeta;                       // reference's: the predicted share of each half
    std::optional<int> steps;                             // for engines that refine in steps: how many
    std::optional<float> silenceSeconds;                  // the pause between the chunks of a long text
};

struct SynthesizedSpeech {
    std::vector<float> samples;  // mono
    int sampleRate = 24000;
    // What the engine did on the way, in order, for a person to read ("phonemes", "ð ɪ s"), ...
    std::vector<std::pair<std::string, std::string>> details;
};

// A speech synthesizer, whichever engine it is. Calls may come from several threads.
class Synthesizer {
public:
    virtual ~Synthesizer() = default;
    // Makes the engine's files present (fetching what is missing) and loads them.
    virtual void initialize(const DownloadProgressHandler& progress = {}, std::stop_token stop = {}) = 0;
    virtual SynthesizedSpeech speak(const SynthesisRequest& request, std::stop_token stop = {}) = 0;
    // Drops what the engine loaded; the next call loads it again.
    virtual void cleanup() = 0;
};

// A new, unloaded synthesizer of the options' backend. A backend no engine is registered for throws
// TTSError::processingFailed naming the registered ones; the engine's own option checks follow.
std::unique_ptr<Synthesizer> makeSynthesizer(const SynthesizerOptions& options);
// The registered backends, in registry order, and their names on a command line ("kokoro", ...); a
// name is found with its hyphens ignored ("chatterbox-nano").
std::vector<TtsBackend> synthesizerBackends();
std::string synthesizerName(TtsBackend backend);
std::optional<TtsBackend> synthesizerBackend(const std::string& name);

}  // namespace DuzudAdeve
