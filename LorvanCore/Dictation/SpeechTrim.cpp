/*
 * Measures loudness frame by frame, sets a speech threshold from the recording's own quiet frames
 * and cuts silence around and between the frames above it. Both trimmed overloads take their cuts
 * from keptRanges; one copies the kept stretches into a new vector, the other compacts the buffer
 * it was given. HandsFreeSilence works apart from this on live meter readings, carrying its floor
 * and last speech time from call to call.
 */
#include "LorvanCore/Dictation/SpeechTrim.h"

#include <algorithm>
#include <cmath>

namespace LorvanCore {

std::vector<float> SpeechTrim::frameLevels(std::span<const float> samples) {
    // Integer division leaves an incomplete last frame unmeasured: 1700 samples give 5 frames.
    const std::size_t frames = samples.size() / frameLength;
    std::vector<float> levels(frames);
    const float* p = samples.data();
    for (std::size_t i = 0; i < frames; ++i, p += frameLength) {
        float sum = 0;
        for (std::size_t k = 0; k < frameLength; ++k) sum += p[k] * p[k];
        levels[i] = std::sqrt(sum / static_cast<float>(frameLength));
    }
    return levels;
}

std::vector<SpeechTrim::Range> SpeechTrim::keptRanges(std::span<const float> samples, double sampleRate) {
    const std::size_t n = samples.size();
    if (n < minimumSamples) return {};

    const std::vector<float> levels = frameLevels(samples);
    const std::size_t frames = levels.size();

    // The 10th percentile: only its value is needed, so a partial sort is enough.
    std::vector<float> sorted = levels;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(frames / 10), sorted.end());
    float threshold = 3.2f * sorted[frames / 10];
    // Without this lower bound, a 10th percentile of 0 would let the faintest noise count as
    // speech.
    if (threshold <= 0.001f) threshold = 0.001f;

    std::size_t first = frames;
    std::size_t end = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        if (levels[i] > threshold) {
            if (first == frames) first = i;
            end = i + 1;
        }
    }
    if (first == frames) return {};

    // At 16000 samples a second fps is 50, so the values below are 12, 20, 100 and 25 frames. Half
    // of the shortened pause stays on each side of a cut: 150 quiet frames become 50.
    const double fps = sampleRate / static_cast<double>(frameLength);
    const auto lead = static_cast<std::size_t>(fps * leadSeconds);
    const auto tail = static_cast<std::size_t>(fps * tailSeconds);
    const auto longPause = static_cast<std::size_t>(fps * longPauseSeconds);
    const auto keep = static_cast<std::size_t>(fps * shortenedPauseSeconds) / 2;

    const std::size_t start = (first > lead ? first - lead : 0) * frameLength;
    const std::size_t stop = std::min((end + tail) * frameLength, n);

    std::vector<Range> ranges;
    std::size_t cursor = start;
    std::size_t runStart = first;
    bool inRun = false;
    for (std::size_t i = first; i < end; ++i) {
        const bool voiced = levels[i] > threshold;
        if (!voiced && !inRun) {
            inRun = true;
            runStart = i;
        } else if (voiced && inRun) {
            inRun = false;
            // A pause of exactly longPause frames stays whole. A longer one exceeds twice keep, so
            // the ranges stay ascending and disjoint, as the in-place copy needs.
            if (i - runStart > longPause) {
                ranges.push_back({cursor, (runStart + keep) * frameLength});
                cursor = (i - keep) * frameLength;
            }
        }
    }
    ranges.push_back({cursor, stop});
    return ranges;
}

std::vector<float> SpeechTrim::trimmed(std::span<const float> samples, double sampleRate) {
    const auto ranges = keptRanges(samples, sampleRate);
    if (ranges.empty()) return std::vector<float>(samples.begin(), samples.end());
    std::size_t total = 0;
    for (const auto& r : ranges) total += r.end - r.begin;
    std::vector<float> out;
    out.reserve(total);
    for (const auto& r : ranges) out.insert(out.end(), samples.begin() + r.begin, samples.begin() + r.end);
    return out;
}

std::vector<float> SpeechTrim::trimmed(std::vector<float>&& samples, double sampleRate) {
    std::vector<float> out = std::move(samples);
    const auto ranges = keptRanges(out, sampleRate);
    if (ranges.empty()) return out;
    // Every kept stretch moves towards the front, never past a stretch still to be read.
    auto write = out.begin();
    for (const auto& r : ranges) {
        const auto from = out.begin() + static_cast<std::ptrdiff_t>(r.begin);
        write = std::copy(from, out.begin() + static_cast<std::ptrdiff_t>(r.end), write);
    }
    out.erase(write, out.end());
    return out;
}

// The floor is updated before the comparison, so the first reading cannot count as speech. Each
// louder reading closes 0.2% of the gap, which ties the rise to the call rate: from a floor of
// 0.1, a constant 0.5 passes as speech for about 346 calls.
bool HandsFreeSilence::observe(float level, double at) {
    if (!floor || level < *floor) floor = level;
    else floor = *floor + (level - *floor) * 0.002f;
    if (level >= minimumSpeechLevel && level >= *floor + margin) lastSpeechAt = at;
    return limit > 0 && at - lastSpeechAt >= limit;
}

}  // namespace LorvanCore
