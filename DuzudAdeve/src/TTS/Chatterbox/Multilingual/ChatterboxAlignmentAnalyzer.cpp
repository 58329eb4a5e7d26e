/*
 * Turns a step's attention rows into an estimate of how far the text has been spoken, and uses it
 * to hold back or force the end token in that step's logits. `step` must run once per draw, before
 * the sampler, because it edits the logits in place. The kept rows, the text position, the
 * completion latch and the recent tokens carry over from one call to the next.
 */
#include "DuzudAdeve/src/TTS/Chatterbox/Multilingual/ChatterboxAlignmentAnalyzer.h"

#include <algorithm>

#include "DuzudAdeve/TTS/Chatterbox/ChatterboxError.h"

namespace DuzudAdeve {

namespace {

// The largest of values [from, to) of a row, or 0 when all are smaller (or there are none).
float largestOrZero(const std::vector<float>& row, std::size_t from, std::size_t to) {
    float best = 0;
    for (std::size_t k = from; k < std::min(to, row.size()); ++k) best = std::max(best, row[k]);
    return best;
}

}  // namespace

void ChatterboxAlignmentAnalyzer::step(std::vector<float>& logits, const std::vector<std::vector<float>>& alignRows,
                                       std::optional<int> nextToken) {
    if (alignRows.empty()) throw ChatterboxError::processingFailed("alignment step without attention rows");
    for (const auto& row : alignRows) {
        if (row.size() < static_cast<std::size_t>(textStart)) {
            throw ChatterboxError::processingFailed("attention row of " + std::to_string(row.size()) +
                                                    " values is shorter than the text start " +
                                                    std::to_string(textStart));
        }
    }
    const int S = textEnd - textStart;
    const auto width = static_cast<std::size_t>(std::max(S, 0));

    for (const auto& row : alignRows) {
        const auto end = std::min(row.size(), static_cast<std::size_t>(std::max(textEnd, textStart)));
        std::vector<float> chunk(row.begin() + textStart, row.begin() + static_cast<std::ptrdiff_t>(end));
        chunk.resize(std::max(chunk.size(), width), 0.0f);
        // Columns past the step count are cleared so that the position cannot run ahead of it: at
        // currFramePos 0 just column 0 keeps its value, in both rows of the prompt step. The
        // counter goes up once per call, not once per row.
        for (std::size_t k = static_cast<std::size_t>(currFramePos) + 1; k < width; ++k) chunk[k] = 0;
        alignment.push_back(std::move(chunk));
    }
    const auto T = static_cast<int>(alignment.size());

    const std::vector<float>& last = alignment.back();
    const int curTextPos =
        last.empty() ? 0 : static_cast<int>(std::max_element(last.begin(), last.end()) - last.begin());
    const int jump = curTextPos - textPosition;
    // From position 10, peaks at 7 to 16 are followed; a wilder one is ignored and the old
    // position stays.
    if (jump >= -maxBackwardJump && jump <= maxForwardJump) textPosition = curTextPos;

    if (!started) {
        float late = 0;
        for (int j = std::max(T - 2, 0); j < T; ++j) {
            const auto& row = alignment[static_cast<std::size_t>(j)];
            late = std::max(late, largestOrZero(row, row.size() >= 2 ? row.size() - 2 : 0, row.size()));
        }
        float early = 0;
        for (const auto& row : alignment) early = std::max(early, largestOrZero(row, 0, 4));
        started = late <= lateActivityThreshold && early >= earlyStrengthThreshold;
    }

    bool forceEnd = false;
    if (!complete) complete = textPosition >= S - completionMargin;
    if (complete) {
        // The count includes the current row, so the sums below begin with the row of the next
        // step.
        if (!completedAt) completedAt = T;
        float tails[3] = {0, 0, 0};
        float repetition = 0;
        for (int j = *completedAt; j < T; ++j) {
            const auto& row = alignment[static_cast<std::size_t>(j)];
            const std::size_t m = std::min<std::size_t>(3, row.size());
            // Sums each of the last three columns by itself: one that draws 0.5 per row reaches
            // the threshold of 5.0 after ten rows.
            for (std::size_t k = 0; k < m; ++k) tails[k] += row[row.size() - m + k];
            if (S >= 6) repetition += largestOrZero(row, 0, static_cast<std::size_t>(S - repetitionExcludedColumns));
        }
        const bool longTail = *std::max_element(tails, tails + 3) >= longTailThreshold;
        forceEnd = longTail || repetition > repetitionThreshold;
    }

    if (nextToken) {
        generatedTokens.push_back(*nextToken);
        if (generatedTokens.size() > tokenHistory) {
            generatedTokens.erase(generatedTokens.begin(),
                                  generatedTokens.end() - static_cast<std::ptrdiff_t>(tokenHistory));
        }
    }
    const std::size_t n = generatedTokens.size();
    const bool tokenRepetition = n >= 3 && generatedTokens[n - 1] == generatedTokens[n - 2];

    const bool inRange = eosIndex >= 0 && static_cast<std::size_t>(eosIndex) < logits.size();
    // Judged by this step's raw peak, not by the filtered textPosition. It has to come before the
    // forcing below, which overrides it.
    if (S > 5 && curTextPos < S - completionMargin && inRange) logits[static_cast<std::size_t>(eosIndex)] = suppressLogit;
    if (forceEnd || tokenRepetition) {
        std::fill(logits.begin(), logits.end(), suppressLogit);
        if (inRange) logits[static_cast<std::size_t>(eosIndex)] = forceLogit;
    }
    ++currFramePos;
}

}  // namespace DuzudAdeve
