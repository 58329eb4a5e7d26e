// Paraformer's token times: the frames' weights on a 20-ms grid fired once per token, each span snapped
// to a stretch of speech in the signal's energy near its fire, word pieces joined.
#include <algorithm>
#include <cmath>

#include "DuzudAdeve/src/ASR/LogitsArgmax.h"
#include "DuzudAdeve/src/ASR/Paraformer/ParaformerInternals.h"

namespace DuzudAdeve {

namespace {

// One slot of the upsampled grid. With an upsampling of 3, each incoming weight covers 60 ms.
constexpr double gridSeconds = 0.02;
constexpr int upsampling = 3;
// Slightly below 1, so a running sum that float rounding leaves just short of a whole unit still
// fires.
constexpr float fireThreshold = 0.9999f;
constexpr double envelopeHop = 0.01;
constexpr int smoothingWindow = 3;
constexpr float noisePercentile = 0.1f;
constexpr float noiseFactor = 2.5f;
constexpr float thresholdFloor = 0.0001f;
constexpr double defaultGap = static_cast<double>(0.6f);
constexpr double lastTokenCap = 0.4;
constexpr double minimumFallback = 0.1;
// Counted in envelope hops, so a stretch of speech must last at least 30 ms to be considered.
constexpr int minimumRun = 3;
constexpr std::string_view timedWordStart = "\u2581";
constexpr std::string_view timedContinuation = "@@";

struct TimedPiece {
    std::string text;
    double start = 0;
    double end = 0;
};

}  // namespace

// Adds up the weights and fires where the sum reaches the threshold. Taking off 1 instead of
// clearing the sum carries the excess forward: 0.6, 0.6, 0.9 fires at index 1 with 0.2 left, then
// at index 2 with 0.1 left. A slot fires at most once, however large its weight.
std::vector<int> ParaformerInternals::fireIndices(std::span<const float> alphas, float threshold) {
    std::vector<int> fires;
    float sum = 0;
    for (std::size_t i = 0; i < alphas.size(); ++i) {
        sum += alphas[i];
        if (sum >= threshold) {
            fires.push_back(static_cast<int>(i));
            sum -= 1.0f;
        }
    }
    return fires;
}

// Root mean square of each full hop. Samples after the last full hop are ignored: at 16000 Hz and
// 0.01 s a hop is 160 samples, so 1000 samples give 6 values. Audio no longer than one hop gives
// an empty envelope, which callers must handle.
std::vector<float> ParaformerInternals::energyEnvelope(std::span<const float> audio, double sampleRate, double hopSec) {
    const auto hop = std::max<std::size_t>(1, static_cast<std::size_t>(sampleRate * hopSec));
    if (hop >= audio.size()) return {};
    std::vector<float> envelope(audio.size() / hop);
    for (std::size_t b = 0; b < envelope.size(); ++b) {
        float sum = 0;
        for (std::size_t i = b * hop; i < (b + 1) * hop; ++i) sum += audio[i] * audio[i];
        envelope[b] = std::sqrt(sum / static_cast<float>(hop));
    }
    return envelope;
}

// Centred moving average whose window shrinks at the ends, so the edges are not pulled towards
// zero: {3, 6, 9, 0} with window 3 becomes {4.5, 6, 5, 4.5}. A window of 1 or less, or one at
// least as long as the input, returns the values unchanged.
std::vector<float> ParaformerInternals::smooth(const std::vector<float>& values, int window) {
    const int n = static_cast<int>(values.size());
    if (window <= 1 || window >= n) return values;
    std::vector<float> out(values.size());
    for (int i = 0; i < n; ++i) {
        const int from = std::max(0, i - window / 2);
        const int to = std::min(n - 1, i + window / 2);
        float sum = 0;
        for (int j = from; j <= to; ++j) sum += values[j];
        out[i] = sum / static_cast<float>(to - from + 1);
    }
    return out;
}

// Sorts its own copy and picks an existing value without interpolating. The position is rounded
// down, so for four values q = 0.5 gives index 1, the lower of the middle two.
float ParaformerInternals::percentile(std::vector<float> values, float q) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto at = std::max<std::int64_t>(
        0, std::min<std::int64_t>(static_cast<std::int64_t>(values.size()) - 1,
                                  static_cast<std::int64_t>(q * static_cast<float>(values.size() - 1))));
    return values[static_cast<std::size_t>(at)];
}

// Works in three stages: ids become pieces and weights become fires, each piece gets a span, and
// pieces are joined into words. An empty result can mean no usable pieces or too few fires.
std::vector<TimestampedSegment> ParaformerInternals::decodeWithTimestamps(const platform::MultiArray& logits,
                                                                          int tokenCount,
                                                                          std::span<const float> alphas,
                                                                          std::span<const float> audio,
                                                                          const ParaformerModels::Vocabulary& vocabulary) {
    std::vector<std::string> pieces;
    for (const int id : LogitsArgmax::argmaxPerFrame(logits, tokenCount)) {
        // Ids up to the end marker carry no text. Ids without a vocabulary entry or with an empty
        // one are dropped too, so the fires are matched against the pieces kept and not against
        // tokenCount.
        if (id <= ParaformerConfig::eosId) continue;
        const auto found = vocabulary.find(id);
        if (found != vocabulary.end() && !found->second.empty()) pieces.push_back(found->second);
    }
    if (pieces.empty()) return {};

    std::vector<float> upsampled;
    upsampled.reserve(alphas.size() * upsampling + 1);
    for (const float a : alphas) upsampled.insert(upsampled.end(), upsampling, a);
    upsampled.push_back(ParaformerConfig::cifTailThreshold);
    auto fires = fireIndices(upsampled, fireThreshold);
    // One fire more than there are pieces: the last one closes the sequence and gets no piece.
    const std::size_t wanted = pieces.size() + 1;
    if (fires.size() != wanted) {
        float sum = 0;
        for (const float u : upsampled) sum += u;
        // Scales the weights so that they add up to the wanted number of fires. With 4 pieces and
        // a sum of 8 the factor is 5 / 8 = 0.625. The lower bound on the sum avoids dividing by
        // zero when all weights are zero.
        const float factor = static_cast<float>(wanted) / std::max(sum, 0.000001f);
        for (auto& u : upsampled) u *= factor;
        fires = fireIndices(upsampled, fireThreshold);
    }
    if (fires.size() < 2) return {};

    std::vector<double> times(fires.size());
    for (std::size_t j = 0; j < fires.size(); ++j) times[j] = fires[j] * gridSeconds;
    const double duration = static_cast<double>(audio.size()) / ParaformerConfig::sampleRate;
    const auto envelope = smooth(energyEnvelope(audio, ParaformerConfig::sampleRate, envelopeHop), smoothingWindow);
    // Speech is what exceeds 2.5 times the quiet level: a 10th percentile of 0.002 gives a
    // threshold of 0.005. The floor keeps the threshold above zero when much of the signal is
    // silent.
    const float speech =
        envelope.empty() ? thresholdFloor : std::max(percentile(envelope, noisePercentile) * noiseFactor, thresholdFloor);
    // The counts can still differ after scaling, so only pieces with a following fire are timed
    // and surplus ones are left out.
    const std::size_t count = std::min(fires.size() - 1, pieces.size());
    double typicalGap = defaultGap;
    if (count >= 2) {
        std::vector<float> gaps;
        for (std::size_t j = 0; j + 1 < count; ++j) gaps.push_back(static_cast<float>(times[j + 1] - times[j]));
        // Twice the median distance between fires, used only for the last piece. Gaps of 0.2, 0.24
        // and 0.3 s give 0.48 s.
        typicalGap = 2.0 * percentile(gaps, 0.5f);
    }

    std::vector<TimedPiece> timed;
    double cursor = 0;
    const auto envelopeSize = static_cast<std::int64_t>(envelope.size());
    for (std::size_t n = 0; n < count; ++n) {
        const double fire = times[n];
        double gap;
        if (n + 1 < count) {
            gap = times[n + 1] - fire;
        } else {
            const double rest = duration - fire;
            // Comes to the larger of typicalGap and 0.4 s, but no more than the audio left after
            // the fire. A typical gap of 0.3 gives 0.4, one of 0.48 stays 0.48.
            gap = typicalGap > lastTokenCap ? std::min(typicalGap, rest) : std::min(rest, lastTokenCap);
        }
        // How far the search may look for speech: a fire at 1.0 s with a gap of 0.2 s allows up to
        // 1.45 s. The search begins at the cursor, where the previous piece ended, and not at the
        // fire.
        const double limit = std::min(fire + 1.5 * gap + 0.15, duration);
        bool snapped = false;
        if (!envelope.empty() && cursor < limit) {
            const auto k0 = std::max<std::int64_t>(0, static_cast<std::int64_t>(cursor / envelopeHop));
            if (k0 < envelopeSize) {
                const auto kEnd = std::min(std::max(static_cast<std::int64_t>(limit / envelopeHop), k0), envelopeSize - 1);
                // Doubled so that a run's first plus last hop can be compared with it in whole
                // numbers, without halving for the midpoint. For a fire at hop 100 the target is
                // 200: run 90 to 97 is 13 away and run 104 to 110 is 14 away, so the first wins.
                // On a tie the earlier run stays.
                const auto target = 2 * static_cast<std::int64_t>(fire / envelopeHop);
                std::optional<std::pair<std::int64_t, std::int64_t>> best;
                for (std::int64_t k = k0; k <= kEnd;) {
                    if (envelope[k] <= speech) {
                        ++k;
                        continue;
                    }
                    std::int64_t b = k;
                    while (b <= kEnd && envelope[b] > speech) ++b;
                    if (b - k >= minimumRun) {
                        const auto distance = [&](std::int64_t first, std::int64_t last) {
                            return std::llabs(first + last - target);
                        };
                        if (!best || distance(k, b - 1) < distance(best->first, best->second)) best = {k, b - 1};
                    }
                    k = b;
                }
                if (best) {
                    timed.push_back({pieces[n], best->first * envelopeHop, best->second * envelopeHop});
                    cursor = timed.back().end;
                    snapped = true;
                }
            }
        }
        if (!snapped) {
            // Without a usable run the piece follows on from the cursor for its gap, or 0.1 s if
            // that is longer, cut at the end of the audio. The fire's own time is not used, so
            // spans stay in order.
            const double end = std::min(cursor + (gap > minimumFallback ? gap : minimumFallback), duration);
            timed.push_back({pieces[n], cursor, end});
            cursor = end;
        }
    }

    std::vector<TimestampedSegment> segments;
    for (std::size_t k = 0; k < timed.size(); ++k) {
        std::string text = timed[k].text;
        const double start = timed[k].start;
        double end = timed[k].end;
        // A piece ending in the continuation mark takes in the next one and its end time, and the
        // loop repeats while the joined text still ends in the mark: "he@@" and "llo" become
        // "hello". On the last piece the mark is simply removed. Advancing k here keeps the outer
        // loop from visiting joined pieces again.
        while (text.ends_with(timedContinuation)) {
            text.resize(text.size() - timedContinuation.size());
            if (k + 1 < timed.size()) {
                ++k;
                std::string_view next = timed[k].text;
                if (next.starts_with(timedWordStart)) next.remove_prefix(timedWordStart.size());
                text += next;
                end = timed[k].end;
            }
        }
        if (text.starts_with(timedWordStart)) text.erase(0, timedWordStart.size());
        // A piece that was only a marker is empty by now, and its span is dropped with it.
        if (!text.empty()) segments.push_back({std::max(start, 0.0), end, text});
    }
    return segments;
}

}  // namespace DuzudAdeve
