#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "DuzudAdeve/ASR/Parakeet/TokenVocabulary.h"
#include "DuzudAdeve/ASR/Streaming/SlidingWindowAsrManager.h"

namespace DuzudAdeve {

// The sliding window's private steps, for its own sources and tests.
struct SlidingWindowAsrManagerInternals {
    static constexpr int samplesPerFrame = 1280;  // one encoder frame, 80 ms

    static std::vector<int> applyGlobalFrameOffset(std::vector<int> frames, std::int64_t windowStartSample);
    static std::string appendingVolatile(const std::string& text, const std::string& addition);
    // The form the last raw word takes in the published text (a single-word replacement's term, else the
    // text's last word), so that a later withdrawal can find it.
    static std::optional<std::string> renderedLastWord(const std::string& rawText, const std::string& renderedText,
                                                       const std::vector<VocabularyRescorer::RescoringResult>& replacements = {});
    // Pieces joined, word-boundary marks as spaces, trimmed: what the recogniser's own text is.
    static std::string tokensToText(const TokenVocabulary& vocabulary, const std::vector<int>& tokenIds);

    // One window as the schedule hands it over.
    static void processWindow(SlidingWindowAsrManager& manager, std::span<const float> samples,
                              std::int64_t windowStartSample, bool isLastChunk);
    // Samples arriving without being scheduled (what the confirmation rule counts as received).
    static void receive(SlidingWindowAsrManager& manager, std::size_t samples);
    static std::size_t sampleBufferSize(const SlidingWindowAsrManager& manager);
    static int failedWindowCount(const SlidingWindowAsrManager& manager);
    // The tokens the stream kept so far, each with its frame on the stream timeline (-1 for none).
    static std::vector<std::pair<int, int>> keptTokens(const SlidingWindowAsrManager& manager);
    // The most audio, in seconds, that waited in the input queue at once.
    static double largestBacklogSeconds(const SlidingWindowAsrManager& manager);
};

}  // namespace DuzudAdeve
