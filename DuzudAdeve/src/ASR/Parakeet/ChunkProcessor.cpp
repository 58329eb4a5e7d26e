/*
 * Plans where the chunks of a long recording start and measures the sample energy those choices
 * rest on. chunkLayout fixes the chunk length, stride and lead-in; the planners then turn the
 * stride into a list of positions, either on a plain grid or moved to quiet spots nearby. Samples
 * are read through readWindow, which clips the range to the recording, so the energy checks also
 * work at its edges. The methods are const and keep no results, so each call reads the source
 * again.
 */
#include "DuzudAdeve/src/ASR/Parakeet/ChunkProcessor.h"

#include <algorithm>
#include <cmath>

namespace DuzudAdeve {

namespace {

constexpr std::int64_t kFrame = ChunkProcessor::frameSamples;
constexpr std::int64_t kMinimumOverlap = 6 * kFrame;  // consecutive chunks always share six frames
constexpr std::int64_t kWideSearchFrames = 50;
constexpr std::int64_t kNarrowSearchFrames = 6;

std::int64_t roundDownToFrame(std::int64_t samples) {
    return samples / kFrame * kFrame;
}

double meanSquare(const std::vector<float>& samples) {
    double sum = 0;
    for (float s : samples) sum += static_cast<double>(s) * s;
    return samples.empty() ? 0 : sum / static_cast<double>(samples.size());
}

// The other fields mean something only when any is true.
struct SearchOutcome {
    std::int64_t best = 0;
    float bestScore = 0;
    float median = 0;
    bool any = false;
};

}  // namespace

// The result is shorter than requested where the range crosses an edge of the recording, and empty
// where it lies outside. shouldUseWarmupPrefix relies on that short length.
std::vector<float> ChunkProcessor::readWindow(std::int64_t from, std::int64_t to) const {
    from = std::max<std::int64_t>(from, 0);
    to = std::min(to, totalSamples);
    std::vector<float> buffer(static_cast<std::size_t>(std::max<std::int64_t>(to - from, 0)), 0.0f);
    if (!buffer.empty()) sampleSource->copySamples(buffer.data(), from, to - from);
    silenceNonFiniteSamples(buffer);
    return buffer;
}

ChunkProcessor::ChunkLayout ChunkProcessor::chunkLayout(bool melChunkContext,
                                                        std::optional<AsrModelVersion> modelVersion) const {
    ChunkLayout layout;
    layout.melContextSamples = melChunkContext ? melContextSamples : 0;
    // Without mel context 239840 samples are left, which rounds down to 187 frames or 239360; a
    // context of 1280 leaves 186 frames or 238080.
    layout.chunkSamples =
        roundDownToFrame(std::max<std::int64_t>(modelWindowSamples - 160 - layout.melContextSamples, kFrame));
    layout.warmupPrefixSamples =
        (!melChunkContext && modelVersion && isV3Family(*modelVersion)) ? noMelWarmupPrefixFrames * kFrame : 0;
    layout.strideSamples = strideSamples(layout.chunkSamples);
    return layout;
}

// The overlap is capped at half a chunk, and the stride is at least one frame, so planning moves
// forward. For 239360 samples and a 2 s overlap the stride is 239360 - 32000 = 207360.
std::int64_t ChunkProcessor::strideSamples(std::int64_t chunkSamples) const {
    const auto target = static_cast<std::int64_t>(overlapSeconds * 16000.0);
    const std::int64_t overlap = roundDownToFrame(std::min(chunkSamples / 2, target));
    return roundDownToFrame(std::max(chunkSamples - overlap, kFrame));
}

std::vector<ChunkProcessor::ChunkStartDecision> ChunkProcessor::regularChunkStarts(std::int64_t stride) const {
    std::vector<ChunkStartDecision> starts{{0, false}};
    if (stride <= 0) return starts;
    for (std::int64_t position = stride; position < totalSamples; position += stride)
        starts.push_back({position, false});
    return starts;
}

float ChunkProcessor::boundaryEnergyScore(std::int64_t centeredAt, std::int64_t halfWindowSamples) const {
    const std::int64_t from = std::max<std::int64_t>(centeredAt - halfWindowSamples, 0);
    const std::int64_t to = std::min(centeredAt + halfWindowSamples, totalSamples);
    if (to <= from) return 0;
    return static_cast<float>(meanSquare(readWindow(from, to)));
}

// Targets stay on the fixed stride grid, so moving one start does not shift later targets. Each
// start is still bounded by the one before it, which keeps the minimum overlap.
std::vector<ChunkProcessor::ChunkStartDecision> ChunkProcessor::silenceAlignedChunkStarts(
    std::int64_t chunkSamples, std::int64_t stride, bool canUseWarmupPrefix) const {
    std::vector<ChunkStartDecision> starts{{0, false}};
    if (stride <= 0) return starts;
    const std::int64_t total = totalSamples;
    const std::int64_t lastFrame = (total - 1) / kFrame;
    std::int64_t previous = 0;

    for (std::int64_t target = stride; target < total; target += stride) {
        const std::int64_t earliest = previous + kFrame;
        const std::int64_t latest = previous + chunkSamples - kMinimumOverlap;
        const std::int64_t u = target / kFrame;
        // The grid position is used when no pause qualifies. The upper bound is applied last, so
        // the overlap limit wins over the lower bound.
        const std::int64_t fallback = std::min(latest, std::max(u * kFrame, earliest));

        auto search = [&](std::int64_t radius) {
            SearchOutcome outcome;
            std::vector<float> scores;
            for (std::int64_t j = std::max<std::int64_t>(1, u - radius); j <= std::min(u + radius, lastFrame); ++j) {
                const std::int64_t position = j * kFrame;
                if (position <= previous || position > latest) continue;
                const float score = boundaryEnergyScore(position, kFrame);
                // The strict comparison keeps the earliest of equally quiet positions.
                if (!outcome.any || score < outcome.bestScore) {
                    outcome.best = position;
                    outcome.bestScore = score;
                }
                outcome.any = true;
                scores.push_back(score);
            }
            if (outcome.any) {
                std::sort(scores.begin(), scores.end());
                outcome.median = scores[scores.size() / 2];
            }
            return outcome;
        };
        // Scores are compared with the median of their own neighbourhood, so the test adapts to
        // the recording's level. With a median of 0.001, ratio 0.05 accepts up to 0.00005. A zero
        // median accepts only a score of zero.
        auto accepted = [](const SearchOutcome& outcome, float ratio) {
            if (!outcome.any) return false;
            return outcome.median > 0 ? outcome.bestScore <= ratio * outcome.median : outcome.bestScore <= 0;
        };

        std::int64_t chosen = fallback;
        bool warmup = false;
        const SearchOutcome wide = search(kWideSearchFrames);
        if (accepted(wide, 0.05f)) {
            chosen = wide.best;
            warmup = canUseWarmupPrefix && shouldUseWarmupPrefix(chosen);
            // This is the latest start the following chunk could take if this one began at
            // wide.best.
            const std::int64_t chunkTail = wide.best + chunkSamples - kMinimumOverlap;
            if (canUseWarmupPrefix && warmup && wide.median > 0 && wide.best < fallback && chunkTail < total) {
                // A warm-up start in a short dip between loud stretches: the grid position is as good.
                const float atFallback = boundaryEnergyScore(fallback, kFrame);
                const float atTail = boundaryEnergyScore(chunkTail, kFrame);
                if (atFallback > 0.8f * wide.median && atTail > 0.8f * wide.median) {
                    chosen = fallback;
                    warmup = false;
                }
            }
        } else {
            // Without a clear pause within 50 frames, a milder dip is enough, but only within 6
            // frames of the target.
            const SearchOutcome narrow = search(kNarrowSearchFrames);
            if (accepted(narrow, 0.35f)) chosen = narrow.best;
        }
        // A very short chunk can put latest at or before previous; stepping by the stride keeps
        // the starts increasing.
        if (chosen <= previous) chosen = std::min(total, previous + stride);
        starts.push_back({chosen, warmup});
        previous = chosen;
    }
    return starts;
}

// Checks ten windows of 320 samples, 0.2 s in all. It returns false only if all ten are complete
// and quiet.
bool ChunkProcessor::shouldUseWarmupPrefix(std::int64_t at) const {
    constexpr std::int64_t window = 320;
    for (int k = 0; k < 10; ++k) {
        const std::int64_t from = at + k * window;
        if (from >= totalSamples) return true;  // the recording ends within 0.2 s
        const std::vector<float> samples = readWindow(from, from + window);
        if (std::sqrt(meanSquare(samples)) >= 0.003) return true;
        if (static_cast<std::int64_t>(samples.size()) < window) return true;
    }
    return false;
}

// Steps back from the end in whole frames: with 300000 samples and two quiet final frames it
// returns 297440. If no frame is loud enough it returns the full length, so a quiet recording is
// still decoded.
std::int64_t ChunkProcessor::speechEndSamples() const {
    for (std::int64_t end = totalSamples; end > 0; end -= kFrame) {
        if (std::sqrt(meanSquare(readWindow(end - kFrame, end))) >= 0.0005) return end;
    }
    return totalSamples;
}

}  // namespace DuzudAdeve
