/*
 * Supplies the sentence-ending marks and the sample and frame arithmetic, and picks out the
 * vocabulary ids that are such a mark.
 */
#include "DuzudAdeve/ASR/ASRConstants.h"

#include <cmath>

namespace DuzudAdeve::ASRConstants {

const std::set<std::string, std::less<>>& sentenceFinalPunctuation() {
    static const std::set<std::string, std::less<>> set = {".", "?", "!", "\u3002", "\uFF1F", "\uFF01"};
    return set;
}

// Rounds up, so a partly filled last frame counts as a whole one.
std::int64_t calculateEncoderFrames(std::int64_t samples) {
    return static_cast<std::int64_t>(std::ceil(static_cast<double>(samples) / samplesPerEncoderFrame));
}

std::int64_t minimumRequiredSamples(std::int64_t rate) {
    return static_cast<std::int64_t>(static_cast<double>(rate) * minimumAudioDurationSeconds);
}

std::set<int> punctuationTokenIds(const std::unordered_map<int, std::string>& vocabulary) {
    std::set<int> ids;
    for (const auto& [id, piece] : vocabulary) {
        std::string_view rest = piece;
        // One leading word mark or one space is dropped, so "." and " ." both match while ".."
        // does not.
        if (rest.starts_with(sentencePieceWordBoundary)) {
            rest.remove_prefix(sentencePieceWordBoundary.size());
        } else if (rest.starts_with(' ')) {
            rest.remove_prefix(1);
        }
        if (sentenceFinalPunctuation().contains(rest)) ids.insert(id);
    }
    return ids;
}

}  // namespace DuzudAdeve::ASRConstants
