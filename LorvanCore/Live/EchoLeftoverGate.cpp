/*
 * Decides from loudness alone whether a microphone segment is leftover echo, in two independent
 * ways. isLeftover compares one level with a threshold derived from microphone levels learned
 * while the call was quiet, so its answers depend on earlier calls. followsFarEnd keeps no state
 * and correlates the loudness contours of both tracks over a range of delays.
 */
#include "LorvanCore/Live/EchoLeftoverGate.h"

#include <algorithm>
#include <cmath>

namespace LorvanCore {

namespace {

constexpr std::size_t frameLength = 320;
constexpr std::size_t maximumLevels = 12;
constexpr std::size_t minimumFrames = 65;
constexpr std::size_t maximumDelay = 15;
// A standard deviation of 0.05 in log10 units, which is 1 dB; a contour no livelier than that
// correlates as 0.
constexpr double varianceFloor = 0.0025;

float rms(std::span<const float> samples) {
    float sum = 0;
    for (float s : samples) sum += s * s;
    return std::sqrt(sum / static_cast<float>(samples.size()));
}

std::vector<double> contour(std::span<const float> samples) {
    std::vector<double> out;
    // A trailing partial frame is dropped. The small addend keeps a silent frame at log10(0.00001)
    // = -5 rather than minus infinity.
    for (std::size_t at = 0; at + frameLength <= samples.size(); at += frameLength)
        out.push_back(std::log10(static_cast<double>(rms(samples.subspan(at, frameLength))) + 0.00001));
    return out;
}

double pearson(std::span<const double> a, std::span<const double> b) {
    const std::size_t n = a.size();
    if (n < 2) return 0;
    double sumA = 0, sumB = 0;
    for (std::size_t i = 0; i < n; ++i) {
        sumA += a[i];
        sumB += b[i];
    }
    const double meanA = sumA / static_cast<double>(n);
    const double meanB = sumB / static_cast<double>(n);
    double saa = 0, sbb = 0, sab = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double da = a[i] - meanA;
        const double db = b[i] - meanB;
        saa += da * da;
        sbb += db * db;
        sab += da * db;
    }
    if (!(saa / static_cast<double>(n) > varianceFloor && sbb / static_cast<double>(n) > varianceFloor)) return 0;
    return sab / std::sqrt(sbb * saa);
}

}  // namespace

std::optional<float> EchoLeftoverGate::userLevel() const {
    if (levels_.size() < 2) return std::nullopt;
    std::vector<float> sorted = levels_;
    std::sort(sorted.begin(), sorted.end());
    return sorted[sorted.size() / 2];
}

bool EchoLeftoverGate::isLeftover(float microphone, float farEnd, bool learn) {
    if (farEnd > farEndActiveRMS) {
        // With a median level of 0.04 the threshold is 0.01, so a microphone level of 0.008 is
        // leftover.
        const float threshold = levels_.size() < 2 ? fallbackRMS : *userLevel() * ratio;
        return microphone < threshold;
    }
    if (learn && microphone > farEndActiveRMS) {
        // Levels stay in arrival order, so the front is the oldest; userLevel sorts a copy to keep
        // it so.
        const bool full = levels_.size() >= maximumLevels;
        levels_.push_back(microphone);
        if (full) levels_.erase(levels_.begin());
    }
    return false;
}

bool EchoLeftoverGate::followsFarEnd(std::span<const float> microphone, std::span<const float> farEnd) {
    const auto r = correlation(microphone, farEnd);
    return r && *r >= followingCorrelation;
}

std::optional<double> EchoLeftoverGate::correlation(std::span<const float> microphone, std::span<const float> farEnd) {
    const std::vector<double> m = contour(microphone);
    const std::vector<double> f = contour(farEnd);
    const std::size_t n = std::min(m.size(), f.size());
    if (n < minimumFrames) return std::nullopt;
    if (farEnd.empty() || !(rms(farEnd) > farEndActiveRMS)) return std::nullopt;
    double best = -1;
    // An echo reaches the microphone after the call plays it, so microphone frame i + d is paired
    // with call frame i: with 65 frames and d = 15, frames 15 to 64 against 0 to 49.
    for (std::size_t d = 0; d <= maximumDelay && d < n; ++d)
        best = std::max(best, pearson(std::span(m).subspan(d, n - d), std::span(f).first(n - d)));
    return best;
}

}  // namespace LorvanCore
