/*
 * Runs a fixed-length speaker model over a whole recording in overlapping windows and merges the
 * answers into one table of frames by speakers. A speaker's column can differ from one pass to the
 * next, so from the second window on, the frames shared with earlier windows decide where each
 * column goes. Windows must run left to right, because each is aligned against what the earlier
 * ones wrote.
 */
#include "DuzudAdeve/src/Diarizer/Sortformer/OfflineSortformerWindows.h"

#include <algorithm>

#include "DuzudAdeve/Diarizer/Sortformer/SortformerError.h"
#include "DuzudAdeve/src/Diarizer/Sortformer/SortformerSpeakerStitcher.h"

namespace DuzudAdeve {

StitchedWindows stitchWindows(std::span<const float> melTimeMajor, int melFrames, const OfflineSortformerConfig& config,
                              const SortformerWindowRunner& runWindow) {
    const int S = OfflineSortformerConfig::numSpeakers;
    const int F = OfflineSortformerConfig::melFeatures;
    const int window = OfflineSortformerConfig::windowOutputFrames;
    const int sub = OfflineSortformerConfig::subsamplingFactor;
    const int W = window * sub;
    // The cap at window - 1 makes each step advance by at least one output frame, so the loop
    // ends. With a window of 10 and an overlap of 12, ov is 9 and the stride is one output frame.
    // Strides of whole output frames also keep w / sub exact.
    const int ov = std::min(window - 1, config.overlapOutputFrames);
    const int ovc = std::max(ov, 0);
    const int strideMel = (window - ovc) * sub;

    StitchedWindows result;
    if (melFrames < 1) return result;
    const int total = (melFrames + sub - 1) / sub;
    result.totalFrames = total;
    result.predictions.assign(static_cast<std::size_t>(total) * S, 0.0f);
    // Marks frames that hold a real value. Without it a first value of 0.8 would be averaged with
    // the zero fill and come out as 0.4.
    std::vector<char> filled(static_cast<std::size_t>(total), 0);
    auto& predictions = result.predictions;

    for (int w = 0;;) {
        const int rem = melFrames - w;
        const int valid = std::min(rem, W);
        const auto P = runWindow(
            melTimeMajor.subspan(static_cast<std::size_t>(w) * F, static_cast<std::size_t>(valid) * F), valid);
        const int validOut = std::min((valid + sub - 1) / sub, window);
        const int outStart = w / sub;
        if (P.size() < static_cast<std::size_t>(validOut) * S)
            throw SortformerError(SortformerError::Kind::inferenceFailed,
                                  "speaker_preds holds " + std::to_string(P.size()) + " values, " +
                                      std::to_string(validOut * S) + " needed for " + std::to_string(validOut) +
                                      " frames");

        std::vector<int> mapping(S);
        for (int k = 0; k < S; ++k) mapping[static_cast<std::size_t>(k)] = k;
        if (result.windows > 0 && ov >= 1) {
            // The previous window was a full one, or the loop would have ended, so these frames
            // are already filled. Near the recording's end the count shrinks to the frames this
            // window answers for.
            const int cmp = std::min({total - outStart, validOut, ovc});
            if (cmp >= 1) {
                const auto shared = static_cast<std::ptrdiff_t>(cmp) * S;
                const std::vector<float> global(
                    predictions.begin() + static_cast<std::ptrdiff_t>(outStart) * S,
                    predictions.begin() + static_cast<std::ptrdiff_t>(outStart) * S + shared);
                const std::vector<float> head(P.begin(), P.begin() + shared);
                mapping = SortformerSpeakerStitcher::alignment(global, head, cmp, S);
            }
        }

        for (int i = 0; i < validOut && outStart + i < total; ++i) {
            const auto q = static_cast<std::size_t>(outStart + i);
            float* row = predictions.data() + q * S;
            const float* source = P.data() + static_cast<std::size_t>(i) * S;
            if (!filled[q]) {
                // mapping[k] is the merged column that takes this window's column k.
                for (int k = 0; k < S; ++k) row[mapping[static_cast<std::size_t>(k)]] = source[k];
                filled[q] = 1;
            } else {
                // Each later write halves the weight of what the frame held.
                for (int k = 0; k < S; ++k) {
                    float& value = row[mapping[static_cast<std::size_t>(k)]];
                    value = (value + source[k]) * 0.5f;
                }
            }
        }

        ++result.windows;
        if (rem < W) break;
        w += strideMel;
        if (w >= melFrames) break;
    }
    return result;
}

}  // namespace DuzudAdeve
