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

// One thing to say. A field an engine cannot honour is refused (see Synthesizer::speak), never ignored.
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
    // For engines that sample their speech token by token: the sampling values; none: the engine's own.
    std::optional<float> temperature;
    std::optional<int> topK;
    std::optional<float> topP;
    std::optional<float> minP;
    std::optional<float> repetitionPenalty;
    std::optional<float> cfgWeight;  // how far the text pulls against an unconditioned pass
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
    // Every engine's door keeps the same duties:
    // - a blank text (nothing but white space) is refused with TTSError::processingFailed, before any work;
    // - a field the engine cannot honour (a voice file to an engine of named voices, a speed to one that
    //   speaks at one pace, a voice named two ways) is refused with TTSError::processingFailed naming it;
    // - a text the engine cannot take whole is split: at sentence ends, else at clause punctuation (",",
    //   ";", ":", dashes and their CJK forms), else at blanks, each piece as near the middle of what it
    //   splits as such a boundary lies, until every piece is within the limit the engine reports. The
    //   pieces' audio is joined in order with the engine's pause between chunks where it has one (none
    //   otherwise). A piece with no boundary left keeps the engine's own refusal;
    // - a stop is looked at between pieces and the engine's steps: it throws platform::CancellationError,
    //   never returns the audio made so far as a finished synthesis.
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
