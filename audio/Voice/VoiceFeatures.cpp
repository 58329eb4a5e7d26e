#include "audio/Voice/VoiceFeatures.h"

#include <algorithm>
#include <cmath>

#include "platform/dsp/DCT.h"
#include "platform/dsp/RealFFT.h"
#include "platform/dsp/VectorOps.h"
#include "platform/dsp/Windows.h"

namespace LorvanAudio {

namespace {

constexpr int frameLength = 400;
constexpr int hop = 160;
constexpr int fftSize = 512;
constexpr int bins = fftSize / 2;
constexpr float voicedShare = 0.02f;
constexpr float logFloor = -23.02585f;  // ln 1e-10
constexpr int minimumFrames = 3;
constexpr std::size_t minimumPooledFrames = 6;

using FrameVectors = std::vector<std::vector<float>>;

float melScale(float f) {
    return 2595.0f * std::log10(1.0f + f / 700.0f);
}

std::vector<float> frameEnergies(std::span<const float> slice) {
    if (slice.size() < std::size_t(frameLength)) return {};
    const std::size_t count = 1 + (slice.size() - frameLength) / hop;
    std::vector<float> energies(count);
    for (std::size_t t = 0; t < count; ++t)
        energies[t] = platform::sumOfSquares(slice.data() + t * hop, frameLength) / float(frameLength);
    return energies;
}

std::optional<VoiceFeatures::Embedding> summarise(const FrameVectors& frames) {
    if (frames.size() < std::size_t(minimumFrames)) return std::nullopt;
    constexpr int c = VoiceFeatures::coefficients;
    std::vector<float> values(2 * c);
    const float count = float(frames.size());
    for (int j = 0; j < c; ++j) {
        float sum = 0;
        for (const auto& f : frames) sum += f[j];
        const float mean = sum / count;
        float squares = 0;
        for (const auto& f : frames) squares += (f[j] - mean) * (f[j] - mean);
        values[j] = mean;
        values[c + j] = std::sqrt(squares / count);
    }
    const float norm = std::sqrt(platform::sumOfSquares(values.data(), values.size()));
    if (!(norm > 1e-6f)) return std::nullopt;
    platform::scale(values.data(), 1.0f / norm, values.data(), values.size());
    return VoiceFeatures::Embedding{std::move(values)};
}

}  // namespace

float VoiceFeatures::Embedding::similarity(const Embedding& other) const {
    if (values.size() != other.values.size() || values.empty()) return 0;
    return platform::dot(values.data(), other.values.data(), values.size());
}

float VoiceFeatures::Embedding::distance(const Embedding& other) const {
    if (values.size() != other.values.size() || values.empty()) return 1;
    return 1 - platform::dot(values.data(), other.values.data(), values.size());
}

std::vector<std::vector<float>> VoiceFeatures::melFilterBank() {
    const float low = melScale(80);
    const float high = melScale(8000);
    constexpr int points = melBands + 2;
    std::vector<int> edges(points);
    for (int k = 0; k < points; ++k) {
        const float m = (float(k) * (high - low)) / float(points - 1) + low;
        const float f = (std::pow(10.0f, m / 2595.0f) - 1.0f) * 700.0f;
        edges[k] = int((f / 8000.0f) * float(bins));
    }
    std::vector<std::vector<float>> bank(melBands, std::vector<float>(bins, 0.0f));
    for (int j = 0; j < melBands; ++j) {
        const int left = edges[j], peak = edges[j + 1], right = edges[j + 2];
        for (int l = left; l < peak && l < bins; ++l) bank[j][l] = float(l - left) / float(peak - left);
        for (int l = peak; l < right && l < bins; ++l) bank[j][l] = float(right - l) / float(right - peak);
    }
    return bank;
}

std::vector<std::vector<float>> VoiceFeatures::mfccFrames(std::span<const float> slice) {
    if (slice.size() < std::size_t(frameLength)) return {};
    const auto bank = melFilterBank();
    platform::RealFFT fft(fftSize);
    const platform::DCT dct(melBands);
    const auto window = platform::hannWindow(frameLength, platform::WindowSymmetry::periodic, true);

    const auto energies = frameEnergies(slice);
    const float peak = *std::max_element(energies.begin(), energies.end());
    if (!(peak > 0)) return {};

    FrameVectors frames;
    std::vector<float> frame(fftSize, 0.0f), re(bins), im(bins), power(bins), logMel(melBands), cepstrum(melBands);
    for (std::size_t t = 0; t < energies.size(); ++t) {
        // Quiet frames are skipped before the transform, so silence costs only its energy.
        if (energies[t] < voicedShare * peak) continue;
        platform::multiply(slice.data() + t * hop, window.data(), frame.data(), frameLength);
        fft.forward(frame.data(), re.data(), im.data());
        // The packed form unscaled: slot 0 holds (2·X[0])² + (2·X[256])², as the features were defined.
        platform::squaredMagnitudes(re.data(), im.data(), power.data(), bins);
        for (int j = 0; j < melBands; ++j) {
            const float energy = platform::dot(power.data(), bank[j].data(), bins);
            logMel[j] = energy > 1e-10f ? std::log(energy) : logFloor;
        }
        dct.transform(logMel.data(), cepstrum.data());
        frames.emplace_back(cepstrum.begin() + 1, cepstrum.begin() + 1 + coefficients);
    }
    return frames;
}

std::optional<VoiceFeatures::Embedding> VoiceFeatures::embedding(std::span<const float> slice) {
    return summarise(mfccFrames(slice));
}

std::vector<std::optional<VoiceFeatures::Embedding>> VoiceFeatures::embeddings(
    const std::vector<std::span<const float>>& slices) {
    std::vector<FrameVectors> perSlice;
    perSlice.reserve(slices.size());
    std::size_t pooled = 0;
    for (const auto& slice : slices) {
        perSlice.push_back(mfccFrames(slice));
        pooled += perSlice.back().size();
    }
    std::vector<std::optional<Embedding>> result(slices.size());
    if (pooled < minimumPooledFrames) return result;

    std::vector<float> mean(coefficients), deviation(coefficients);
    for (int j = 0; j < coefficients; ++j) {
        double sum = 0;
        for (const auto& frames : perSlice)
            for (const auto& f : frames) sum += f[j];
        mean[j] = float(sum / double(pooled));
        double squares = 0;
        for (const auto& frames : perSlice)
            for (const auto& f : frames) squares += (double(f[j]) - mean[j]) * (double(f[j]) - mean[j]);
        deviation[j] = std::max(float(std::sqrt(squares / double(pooled))), 1e-6f);
    }
    for (std::size_t s = 0; s < perSlice.size(); ++s) {
        auto& frames = perSlice[s];
        if (frames.size() < std::size_t(minimumFrames)) continue;
        for (auto& f : frames)
            for (int j = 0; j < coefficients; ++j) f[j] = (f[j] - mean[j]) / deviation[j];
        result[s] = summarise(frames);
    }
    return result;
}

}  // namespace LorvanAudio
