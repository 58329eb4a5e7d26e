/*
 * Turns decoded token ids into readable text, per-token time spans and one overall confidence.
 * tokensToText and createTokenTimings both pass vocabulary pieces through normalizedTimingToken,
 * so word boundaries become spaces in either result. Timings are built from parallel arrays that
 * are zipped, sorted by frame, shifted by a configurable delay and converted to seconds.
 */
#include "DuzudAdeve/ASR/Parakeet/TokenTimings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "DuzudAdeve/ASR/ASRConstants.h"

namespace DuzudAdeve {

namespace {

// Falls back to 1 when the variable is unset, empty, out of int range or has trailing characters,
// as in "2x". Negative values are accepted and move starts later.
int emissionDelayFrames() {
    const char* raw = std::getenv("TDT_EMISSION_DELAY_FRAMES");
    if (!raw) return 1;
    std::string_view text(raw);
    // from_chars does not accept a leading plus, so "+2" needs it removed to parse as 2.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return 1;
    return value;
}

}  // namespace

std::string normalizedTimingToken(std::string piece) {
    const std::string_view mark = ASRConstants::sentencePieceWordBoundary;
    // Each mark is replaced over its full byte length by one space, so the search can resume one
    // byte later.
    for (size_t at = piece.find(mark); at != std::string::npos; at = piece.find(mark, at + 1))
        piece.replace(at, mark.size(), " ");
    return piece;
}

// Ids absent from the vocabulary are skipped. Outer spaces and tabs are trimmed, which drops the
// space left by a word mark on the first piece.
std::string tokensToText(const TokenVocabulary& vocabulary, const std::vector<int>& tokenIds) {
    if (tokenIds.empty()) return {};
    std::string joined;
    for (int id : tokenIds) {
        const auto piece = vocabulary.find(id);
        if (piece != vocabulary.end()) joined += piece->second;
    }
    const std::string text = normalizedTimingToken(std::move(joined));
    const auto begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) return {};
    return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

std::vector<TokenTiming> createTokenTimings(const TokenVocabulary& vocabulary, const std::vector<int>& tokenIds,
                                            const std::vector<int>& timestamps, const std::vector<float>& confidences,
                                            const std::vector<int>& tokenDurations) {
    const size_t n = tokenIds.size();
    if (n == 0 || timestamps.size() != n || confidences.size() != n) return {};
    const bool hasDurations = !tokenDurations.empty();
    // A shorter duration list truncates the result: 5 tokens with 3 durations give 3 timings.
    const size_t count = hasDurations ? std::min(n, tokenDurations.size()) : n;

    struct Entry {
        int id, timestamp;
        float confidence;
        int duration;
    };
    std::vector<Entry> entries;
    entries.reserve(count);
    for (size_t i = 0; i < count; ++i)
        entries.push_back({tokenIds[i], timestamps[i], confidences[i], hasDurations ? tokenDurations[i] : 0});
    // Stability keeps tokens of the same frame in decoding order; the sort also ensures that the
    // next entry never starts earlier.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.timestamp < b.timestamp; });

    const int delay = emissionDelayFrames();
    const double frame = ASRConstants::secondsPerEncoderFrame;
    // Clamped at zero, so with a delay of 1, timestamps 0 and 1 both start at 0.
    const auto startOf = [&](const Entry& e) { return std::max(0, e.timestamp - delay) * frame; };

    std::vector<TokenTiming> timings;
    timings.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        const double start = startOf(e);
        double end;
        // Without a positive duration, a token lasts until the next start, but at least one frame.
        // Timestamps 4, 4, 7 with delay 1 start at frames 3, 3, 6 and end at 4, 6, 7.
        if (hasDurations && e.duration > 0) end = start + std::max(e.duration * frame, frame);
        else if (i + 1 < entries.size()) end = std::max(startOf(entries[i + 1]), start + frame);
        else end = start + frame;
        end = std::max(end, start + 0.001);
        const auto piece = vocabulary.find(e.id);
        std::string text =
            piece != vocabulary.end() ? normalizedTimingToken(piece->second) : "token_" + std::to_string(e.id);
        timings.push_back({std::move(text), e.id, start, end, e.confidence});
    }
    return timings;
}

float calculateConfidence(const AppLogger& logger, int tokenCount, bool isEmpty,
                          const std::vector<float>& tokenConfidences) {
    if (isEmpty) return ASRConstants::minConfidence;
    // A length mismatch counts as missing data too: 3 confidences for 4 tokens return 0.5. Past
    // this check tokenCount is at least 1, so the division is defined.
    if (tokenConfidences.empty() || static_cast<int>(tokenConfidences.size()) != tokenCount) {
        logger.warning("Expected token confidences but got none - this should not happen");
        return 0.5f;
    }
    float sum = 0;
    for (float c : tokenConfidences) sum += c;
    const float mean = sum / static_cast<float>(tokenCount);
    // Tested before clamping, because std::clamp would pass NaN through.
    if (std::isnan(mean)) return ASRConstants::maxConfidence;
    return std::clamp(mean, ASRConstants::minConfidence, ASRConstants::maxConfidence);
}

}  // namespace DuzudAdeve
