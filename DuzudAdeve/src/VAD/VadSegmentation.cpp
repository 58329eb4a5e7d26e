/*
 * Turns per-chunk speech probabilities into speech segments, given as seconds or as copied audio.
 * From raw samples the path runs through segmentSpeechAudio, segmentSpeech over samples, the model
 * pass, then segmentSpeech over results, which derives the thresholds and calls
 * detectSpeechSampleRanges. That function scans the chunks once with local state, then pads and
 * clamps the ranges it found. It checks no settings itself, so segmentSpeech validates the
 * configuration before calling it.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "DuzudAdeve/src/VAD/VadManagerImpl.h"
#include "DuzudAdeve/src/VAD/VadManagerInternals.h"

namespace DuzudAdeve {

namespace {

constexpr double rate = VadManager::sampleRate;
// Durations become sample counts; beyond a day of audio they stop being meaningful and risk overflow.
constexpr double longestDuration = 86400.0;

// The finite test turns away NaN and infinity, which have no sample count.
void requireDuration(double value, const char* field, bool positive) {
    const bool ok = std::isfinite(value) && (positive ? value > 0 : value >= 0) && value <= longestDuration;
    if (!ok)
        throw VadError::invalidConfiguration(std::string(field) + (positive ? " must be a positive" : " must be a non-negative") +
                                             " number of seconds");
}

// Written as a negated range test so that NaN, which fails both comparisons, is rejected too.
void requireProbability(float value, const char* field) {
    if (!(value >= 0.0f && value <= 1.0f)) throw VadError::invalidConfiguration(std::string(field) + " must be between 0 and 1");
}

// A pause inside open speech, kept as a place to cut if that speech grows too long.
struct CandidateSilence {
    std::int64_t start;
    std::int64_t duration;
    // Taken over the pause's chunks below the negative threshold; those between the two thresholds
    // do not count.
    float minProbability;
};

}  // namespace

VadSegmentationConfig::VadSegmentationConfig(double minSpeech, double minSilence, double maxSpeech, double padding,
                                             float splitThreshold, std::optional<float> negative, float offset,
                                             double minSilenceAtMax, bool useMaxPossible)
    : minSpeechDuration(minSpeech), minSilenceDuration(minSilence), maxSpeechDuration(maxSpeech), speechPadding(padding),
      silenceThresholdForSplit(splitThreshold), negativeThreshold(negative), negativeThresholdOffset(offset),
      minSilenceAtMaxSpeech(minSilenceAtMax), useMaxPossibleSilenceAtMaxSpeech(useMaxPossible) {
    validate();
}

void VadSegmentationConfig::validate() const {
    requireDuration(minSpeechDuration, "minSpeechDuration", false);
    requireDuration(minSilenceDuration, "minSilenceDuration", false);
    // Infinity means no limit and is accepted for this field alone; NaN and negative infinity
    // still reach the check and throw.
    if (!(maxSpeechDuration == std::numeric_limits<double>::infinity()))
        requireDuration(maxSpeechDuration, "maxSpeechDuration", true);
    requireDuration(speechPadding, "speechPadding", false);
    requireProbability(silenceThresholdForSplit, "silenceThresholdForSplit");
    if (negativeThreshold) requireProbability(*negativeThreshold, "negativeThreshold");
    if (!(negativeThresholdOffset >= 0.0f && std::isfinite(negativeThresholdOffset)))
        throw VadError::invalidConfiguration("negativeThresholdOffset must not be negative");
    requireDuration(minSilenceAtMaxSpeech, "minSilenceAtMaxSpeech", false);
}

float VadSegmentationConfig::effectiveNegativeThreshold(float baseThreshold) const {
    if (negativeThreshold) return *negativeThreshold;
    // The floor keeps the threshold above zero, since no probability lies below zero and silence
    // could then not be found: 0.1 with offset 0.15 gives 0.01, while 0.85 gives 0.7.
    return std::max(baseThreshold - negativeThresholdOffset, 0.01f);
}

std::pair<float, float> VadManagerInternals::thresholds(const VadSegmentationConfig& config, float defaultThreshold) {
    // An explicit negative threshold fixes the speech threshold from below and leaves the default
    // unused: 0.3 with offset 0.15 gives the pair 0.45 and 0.3.
    const float speech = config.negativeThreshold
                             ? std::min(*config.negativeThreshold + config.negativeThresholdOffset, 1.0f)
                             : defaultThreshold;
    return {speech, config.effectiveNegativeThreshold(speech)};
}

std::vector<VadManagerInternals::SampleRange> VadManagerInternals::detectSpeechSampleRanges(
    std::span<const float> probabilities, std::int64_t length, float threshold, const VadSegmentationConfig& config) {
    std::vector<SampleRange> ranges;
    if (probabilities.empty()) return ranges;
    const float negative = config.effectiveNegativeThreshold(threshold);
    const std::int64_t minSpeech = VadManagerInternals::sampleCount(config.minSpeechDuration);
    const std::int64_t pad = VadManagerInternals::sampleCount(config.speechPadding);
    const bool unlimited = std::isinf(config.maxSpeechDuration);
    // One chunk and both paddings come off so that a range cut at the first chunk past the limit
    // still fits once padded: 14 s with 0.1 s padding gives 224000 - 4096 - 3200 = 216704. An
    // infinite limit must not reach the integer conversion, which cannot represent it.
    const std::int64_t maxSpeech =
        unlimited ? 0 : std::max<std::int64_t>(0, VadManagerInternals::sampleCount(config.maxSpeechDuration) - VadManager::chunkSize - 2 * pad);
    const std::int64_t minSilence = VadManagerInternals::sampleCount(config.minSilenceDuration);
    const std::int64_t minSplitSilence = VadManagerInternals::sampleCount(config.minSilenceAtMaxSpeech);

    bool triggered = false;
    std::int64_t start = 0;
    std::optional<std::int64_t> tentativeEnd;
    std::optional<float> lowest;
    std::vector<CandidateSilence> candidates;
    const auto append = [&](std::int64_t from, std::int64_t to) { ranges.emplace_back(from, std::min(to, length)); };

    for (std::size_t i = 0; i < probabilities.size(); ++i) {
        const float p = probabilities[i];
        const std::int64_t cur = static_cast<std::int64_t>(i) * VadManager::chunkSize;
        if (p >= threshold) {
            // Speech is back, so a pending pause closes here. With a 0.3 s split minimum (4800
            // samples) a one-chunk pause of 4096 is dropped and a two-chunk pause of 8192 becomes
            // a candidate.
            if (tentativeEnd) {
                const std::int64_t d = cur - *tentativeEnd;
                if (d > minSplitSilence) candidates.push_back({*tentativeEnd, d, lowest.value_or(1.0f)});
            }
            tentativeEnd.reset();
            lowest.reset();
            if (!triggered) {
                triggered = true;
                start = cur;
                continue;
            }
        } else if (!triggered) {
            continue;
        }
        if (!unlimited && cur - start > maxSpeech) {
            const CandidateSilence* chosen = nullptr;
            // The strict comparison keeps the earliest of equally long pauses.
            const auto longest = [](const auto& list) {
                const CandidateSilence* best = nullptr;
                for (const auto* c : list)
                    if (!best || c->duration > best->duration) best = c;
                return best;
            };
            std::vector<const CandidateSilence*> preferred, all;
            for (const auto& c : candidates) {
                all.push_back(&c);
                if (c.minProbability <= config.silenceThresholdForSplit) preferred.push_back(&c);
            }
            // Among pauses that got quiet enough the longest wins; without one, the setting picks
            // the longest or the most recent of the rest.
            if (!preferred.empty()) chosen = longest(preferred);
            else if (!all.empty()) chosen = config.useMaxPossibleSilenceAtMaxSpeech ? longest(all) : all.back();
            const std::int64_t cut = chosen ? chosen->start : cur;
            if (start < cut && cut - start >= minSpeech) append(start, cut);
            // Copied because `chosen` points into `candidates`, which the next line empties.
            const std::optional<CandidateSilence> kept = chosen ? std::optional(*chosen) : std::nullopt;
            candidates.clear();
            if (!kept || kept->start + kept->duration >= cur) {
                triggered = false;
                tentativeEnd.reset();
                lowest.reset();
                continue;
            }
            // The new range starts where the pause ended, so the pause belongs to neither side. A
            // later pause still pending is forgotten and, if this chunk is quiet, counted afresh
            // from here.
            start = kept->start + kept->duration;
            tentativeEnd.reset();
            lowest.reset();
        }
        // A pause is dated from its first quiet chunk. With a 0.75 s minimum (12000 samples) and
        // that chunk at 40960, a quiet chunk at 53248 closes the range at 40960. Chunks between
        // the thresholds neither cancel the pause nor close the range, so a wavering probability
        // does not toggle the state.
        if (p < negative) {
            if (!tentativeEnd) tentativeEnd = cur;
            lowest = lowest ? std::min(*lowest, p) : p;
            if (cur - *tentativeEnd >= minSilence) {
                if (start < *tentativeEnd && *tentativeEnd - start >= minSpeech) append(start, *tentativeEnd);
                triggered = false;
                tentativeEnd.reset();
                lowest.reset();
                candidates.clear();
            }
        }
    }
    // Speech still open after the last chunk runs to the end of the audio, even with a pause
    // pending.
    if (triggered && start < length && length - start >= minSpeech) append(start, length);

    for (std::size_t k = 0; k < ranges.size(); ++k) {
        if (k == 0) ranges[k].first = std::max<std::int64_t>(0, ranges[k].first - pad);
        // Neighbours share a narrow gap instead of overlapping: with 1600 samples of padding, a
        // gap of 3000 gives each side 1500 and they meet, while a gap of 8192 gives each the full
        // 1600. The next range's start is moved here, so only the first one is padded above.
        if (k + 1 < ranges.size()) {
            const std::int64_t gap = ranges[k + 1].first - ranges[k].second;
            const std::int64_t shift = gap < 2 * pad ? gap / 2 : pad;
            ranges[k].second = std::min(ranges[k].second + shift, length);
            ranges[k + 1].first = std::max<std::int64_t>(0, ranges[k + 1].first - shift);
        } else {
            ranges[k].second = std::min(ranges[k].second + pad, length);
        }
    }
    std::vector<SampleRange> kept;
    for (auto [s, e] : ranges) {
        // Ranges left empty once held inside the audio are dropped below.
        s = std::clamp<std::int64_t>(s, 0, std::max<std::int64_t>(length, 0));
        e = std::clamp<std::int64_t>(e, s, std::max<std::int64_t>(length, s));
        if (s < e) kept.emplace_back(s, e);
    }
    return kept;
}

std::vector<VadSegment> VadManager::segmentSpeech(std::span<const VadResult> results, std::int64_t totalSamples,
                                                  const VadSegmentationConfig& config) const {
    if (results.empty() || totalSamples <= 0) return {};
    config.validate();
    const auto [speech, negative] = VadManagerInternals::thresholds(config, impl_->config.defaultThreshold);
    std::vector<float> probabilities;
    probabilities.reserve(results.size());
    for (const auto& result : results) probabilities.push_back(result.probability);
    std::vector<VadSegment> segments;
    for (auto [s, e] : VadManagerInternals::detectSpeechSampleRanges(probabilities, totalSamples, speech, config)) {
        s = std::clamp<std::int64_t>(s, 0, totalSamples);
        e = std::clamp<std::int64_t>(e, s, totalSamples);
        segments.push_back({static_cast<double>(s) / rate, static_cast<double>(e) / rate});
    }
    return segments;
}

std::vector<VadSegment> VadManager::segmentSpeech(std::span<const float> samples, const VadSegmentationConfig& config) {
    // Checked first so that a bad configuration throws before the model runs over the whole audio.
    config.validate();
    const auto results = processAudioSamples(samples);
    return segmentSpeech(results, static_cast<std::int64_t>(samples.size()), config);
}

std::vector<std::vector<float>> VadManager::segmentSpeechAudio(std::span<const float> samples,
                                                              const VadSegmentationConfig& config) {
    std::vector<std::vector<float>> pieces;
    const auto count = static_cast<std::int64_t>(samples.size());
    for (const auto& segment : segmentSpeech(samples, config)) {
        // Clamping the start to the audio and the end to no earlier than the start keeps both
        // iterators valid and in order.
        const std::int64_t s = std::clamp<std::int64_t>(static_cast<std::int64_t>(segment.startTime * rate), 0, count);
        const std::int64_t e = std::clamp<std::int64_t>(static_cast<std::int64_t>(segment.endTime * rate), s, count);
        pieces.emplace_back(samples.begin() + s, samples.begin() + e);
    }
    return pieces;
}

}  // namespace DuzudAdeve
