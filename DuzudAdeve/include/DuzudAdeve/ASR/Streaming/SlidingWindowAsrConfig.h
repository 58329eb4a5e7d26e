#pragma once
#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "DuzudAdeve/ASR/ASRConfig.h"
#include "DuzudAdeve/ASR/ASRResult.h"
#include "DuzudAdeve/ASR/Language.h"
#include "DuzudAdeve/ASR/TdtConfig.h"
#include "DuzudAdeve/Audio/AudioSampleSource.h"
#include "platform/foundation/LocalizedError.h"

namespace DuzudAdeve {

// The window geometry, confirmation rule and decoder settings of one sliding-window recogniser.
// Seconds as doubles; sample counts at 16 kHz. No constructor checks: validate() does.
struct SlidingWindowAsrConfig {
    double chunkSeconds = 11.0;            // centre chunk, and the step between windows
    double hypothesisChunkSeconds = 2.0;   // carried along; the schedule does not read it
    double leftContextSeconds = 2.0;
    double rightContextSeconds = 2.0;
    double minContextForConfirmation = 10.0;  // seconds received before a window can be confirmed
    double confirmationThreshold = 0.85;
    std::optional<TdtConfig> tdtConfig;
    std::optional<Language> language;

    static SlidingWindowAsrConfig standard() { return {}; }
    static SlidingWindowAsrConfig streaming();
    // Chunk d, hypothesis min(d × 0.5, 1.0) (1.0 when that is not a number), threshold t.
    static SlidingWindowAsrConfig custom(double chunkDuration, double confirmationThreshold);

    // Each of the three lengths truncated to samples separately, then summed; lengths that are not
    // finite or do not fit a sample count give -1, which validate() refuses.
    std::int64_t windowSamples() const;
    // The Parakeet recogniser's configuration: its defaults with this tdtConfig.
    ASRConfig asrConfig() const;
    SlidingWindowAsrConfig applying(const TdtConfig& config) const;
    SlidingWindowAsrConfig applying(std::optional<Language> language) const;

    // Throws SlidingWindowAsrError invalidConfiguration when a window would exceed the model's
    // 240,000-sample input.
    void validate() const;
};

// What the sliding-window recogniser publishes after every window.
struct SlidingWindowTranscriptionUpdate {
    std::string text;  // this window's text, not the transcript
    bool isConfirmed = false;
    float confidence = 0;
    std::chrono::system_clock::time_point timestamp;
    std::vector<int> tokenIds;               // the tokens this window added
    std::vector<TokenTiming> tokenTimings;   // on the stream's timeline
    std::optional<std::vector<std::string>> ctcDetectedTerms;
    std::optional<std::vector<std::string>> ctcAppliedTerms;

    std::vector<std::string> tokens() const;
};

class SlidingWindowAsrError : public platform::LocalizedError {
public:
    enum class Kind {
        streamAlreadyExists,
        audioBufferProcessingFailed,
        audioConversionFailed,
        modelProcessingFailed,
        invalidConfiguration,
        modelsNotLoaded,
        bufferOverflow
    };

    static SlidingWindowAsrError streamAlreadyExists(AudioSource source);
    static SlidingWindowAsrError audioBufferProcessingFailed(std::exception_ptr error);
    static SlidingWindowAsrError audioConversionFailed(std::exception_ptr error);
    static SlidingWindowAsrError modelProcessingFailed(std::exception_ptr error);
    static SlidingWindowAsrError invalidConfiguration(const std::string& message);
    static SlidingWindowAsrError modelsNotLoaded();
    static SlidingWindowAsrError bufferOverflow();

    Kind kind() const { return kind_; }
    // The wrapped error of the three cases that carry one.
    std::exception_ptr underlying() const { return underlying_; }

private:
    SlidingWindowAsrError(Kind kind, const std::string& description, std::exception_ptr underlying = nullptr)
        : LocalizedError(description), kind_(kind), underlying_(std::move(underlying)) {}
    Kind kind_;
    std::exception_ptr underlying_;
};

// "microphone" or "system".
const char* audioSourceName(AudioSource source);

}  // namespace DuzudAdeve
