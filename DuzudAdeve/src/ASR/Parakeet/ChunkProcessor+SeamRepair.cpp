/*
 * Measures loudness in whole 1280-sample frames, first to derive a speech threshold from the
 * recording itself and then to count how much of a range exceeds such a threshold.
 */
#include <algorithm>
#include <cmath>

#include "DuzudAdeve/src/ASR/Parakeet/ChunkProcessor.h"

namespace DuzudAdeve {

namespace {

constexpr std::int64_t kSeamFrame = ChunkProcessor::frameSamples;

double sumOfSquares(const float* samples) {
    double sum = 0;
    for (std::int64_t k = 0; k < kSeamFrame; ++k) sum += static_cast<double>(samples[k]) * samples[k];
    return sum;
}

float frameRms(double sumSquares) {
    return static_cast<float>(std::sqrt(sumSquares / kSeamFrame));
}

}  // namespace

float ChunkProcessor::adaptiveSpeechRmsThreshold() const {
    std::vector<float> values;
    std::vector<float> frame(static_cast<std::size_t>(kSeamFrame));
    for (std::int64_t start = 0; start + kSeamFrame <= totalSamples; start += kSeamFrame) {
        std::fill(frame.begin(), frame.end(), 0.0f);
        sampleSource->copySamples(frame.data(), start, kSeamFrame);
        const double sum = sumOfSquares(frame.data());
        // The test also drops frames whose sum is NaN, which would break the ordering std::sort
        // needs.
        if (sum > 0) values.push_back(frameRms(sum));  // exact digital silence says nothing
    }
    if (values.empty()) return 0.008f;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    const float p75 = values[std::min(n - 1, static_cast<std::size_t>(static_cast<double>(n) * 0.75))];
    return std::min(std::max(0.3f * p75, 0.0005f), 0.008f);
}

double ChunkProcessor::speechLikeSeconds(std::int64_t from, std::int64_t to, float threshold) const {
    std::vector<float> frame(static_cast<std::size_t>(kSeamFrame));
    int count = 0;
    for (std::int64_t start = from; start + kSeamFrame <= to; start += kSeamFrame) {
        std::fill(frame.begin(), frame.end(), 0.0f);
        sampleSource->copySamples(frame.data(), start, kSeamFrame);
        if (frameRms(sumOfSquares(frame.data())) > threshold) ++count;
    }
    return count * 0.08;
}

}  // namespace DuzudAdeve
