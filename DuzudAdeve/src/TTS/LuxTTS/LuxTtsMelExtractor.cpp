/*
 * Converts mono samples into log-mel frames: the signal is padded by reflection, cut into
 * overlapping windowed frames, transformed by an FFT, and its magnitudes are summed per mel band
 * before the logarithm. The window and the filterbank are built once and shared by all extractors,
 * while each extractor owns its FFT.
 */
#include "DuzudAdeve/src/TTS/LuxTTS/LuxTtsMelExtractor.h"

#include <algorithm>
#include <cmath>

#include "DuzudAdeve/TTS/LuxTTS/LuxTtsConstants.h"
#include "platform/dsp/RealFFT.h"

namespace DuzudAdeve {

namespace {

constexpr std::size_t lux_nFFT = LuxTtsConstants::nFFT;
// A real signal's spectrum is symmetric, so only the bins from zero up to half the sample rate are
// kept, both ends included.
constexpr std::size_t lux_bins = lux_nFFT / 2 + 1;
constexpr std::size_t lux_nMels = LuxTtsConstants::nMels;
constexpr std::size_t lux_hop = LuxTtsConstants::hopLength;

struct LuxMelTables {
    std::vector<float> window;
    std::vector<float> filterbank;  // one row of weights per band
    std::vector<std::pair<std::size_t, std::size_t>> spans;  // each band's non-zero bins [first, last)

    LuxMelTables() : window(lux_nFFT), filterbank(lux_nMels * lux_bins, 0.0f), spans(lux_nMels) {
        // In 32-bit arithmetic, as the features were made.
        for (std::size_t i = 0; i < lux_nFFT; ++i) {
            // Dividing by lux_nFFT and not by one less makes the window periodic: it starts at 0
            // but does not return to 0 at its last sample.
            window[i] = 0.5f * (1.0f - std::cos(6.283185f * static_cast<float>(i) / static_cast<float>(lux_nFFT)));
        }
        const double rate = LuxTtsConstants::melSampleRate;
        const double melMax = 2595.0 * std::log10(1.0 + (rate / 2) / 700.0);
        // Edges evenly spaced in mel, from 0 Hz to half the sample rate. Band m rises from hz[m]
        // to its peak at hz[m + 1] and falls to hz[m + 2], so n bands need n + 2 edges.
        std::vector<double> hz(lux_nMels + 2);
        for (std::size_t i = 0; i < hz.size(); ++i) {
            const double mel = melMax * static_cast<double>(i) / static_cast<double>(lux_nMels + 1);
            hz[i] = 700.0 * (std::pow(10.0, mel / 2595.0) - 1.0);
        }
        for (std::size_t m = 0; m < lux_nMels; ++m) {
            std::size_t first = lux_bins, last = 0;
            for (std::size_t k = 0; k < lux_bins; ++k) {
                const double f = (rate / 2) * static_cast<double>(k) / static_cast<double>(lux_nFFT / 2);
                const double rising = (f - hz[m]) / (hz[m + 1] - hz[m]);
                const double falling = (hz[m + 2] - f) / (hz[m + 2] - hz[m + 1]);
                // With edges 100, 200 and 400 Hz, 150 Hz weighs min(0.5, 1.25) = 0.5, 300 Hz
                // weighs min(2, 0.5) = 0.5, and 50 Hz is negative and becomes 0.
                const double weight = std::max(0.0, std::min(rising, falling));
                filterbank[m * lux_bins + k] = static_cast<float>(weight);
                if (weight > 0) {
                    first = std::min(first, k);
                    last = k + 1;
                }
            }
            // A band that no bin falls into becomes the empty span {0, 0}.
            spans[m] = {std::min(first, last), last};
        }
    }
};

const LuxMelTables& luxMelTables() {
    static const LuxMelTables shared;
    return shared;
}

}  // namespace

// Touching the tables here builds them now, not during the first extraction.
LuxTtsMelExtractor::LuxTtsMelExtractor() : fft_(std::make_unique<platform::RealFFT>(lux_nFFT)) { luxMelTables(); }
LuxTtsMelExtractor::~LuxTtsMelExtractor() = default;

// Rounds to the nearest hop: with a hop of 100, 149 samples would give 1 frame and 150 would give
// 2.
std::size_t LuxTtsMelExtractor::frameCount(std::size_t sampleCount) { return (sampleCount + lux_hop / 2) / lux_hop; }

const std::vector<float>& LuxTtsMelExtractor::hannWindow() { return luxMelTables().window; }
const std::vector<float>& LuxTtsMelExtractor::melFilterbank() { return luxMelTables().filterbank; }

std::vector<std::vector<float>> LuxTtsMelExtractor::extract(std::span<const float> audio) {
    const std::size_t n = audio.size();
    // Less than half a hop rounds to no frame; leaving here also keeps n - 1 below from wrapping
    // on empty input.
    if (n < lux_hop / 2 || !fft_) return {};
    const auto& shared = luxMelTables();
    const std::size_t frames = frameCount(n);
    const std::size_t half = lux_nFFT / 2;
    // Reflection without repeating the edge sample; a short prompt's indices are clamped into it.
    std::vector<float> padded(n + lux_nFFT);
    // With half = 2, the samples a b c d are padded to c b a b c d c b.
    for (std::size_t k = 0; k < half; ++k) padded[k] = audio[std::min(half - k, n - 1)];
    std::copy(audio.begin(), audio.end(), padded.begin() + static_cast<std::ptrdiff_t>(half));
    for (std::size_t i = 0; i < half; ++i) {
        // Signed, because the index goes below zero when the prompt is shorter than the padding.
        const auto source = static_cast<std::ptrdiff_t>(n) - 2 - static_cast<std::ptrdiff_t>(i);
        padded[half + n + i] = audio[static_cast<std::size_t>(std::max<std::ptrdiff_t>(source, 0))];
    }
    std::vector<float> windowed(lux_nFFT), power(lux_bins), magnitude(lux_bins);
    std::vector<std::vector<float>> out(frames, std::vector<float>(lux_nMels));
    for (std::size_t f = 0; f < frames; ++f) {
        // The padding centres frame f on sample f * lux_hop, and its length keeps the last frame
        // inside the buffer.
        const float* frame = padded.data() + f * lux_hop;
        for (std::size_t i = 0; i < lux_nFFT; ++i) windowed[i] = frame[i] * shared.window[i];
        fft_->powerSpectrum(windowed.data(), power.data());
        for (std::size_t k = 0; k < lux_bins; ++k) magnitude[k] = std::sqrt(power[k]);
        for (std::size_t m = 0; m < lux_nMels; ++m) {
            const float* row = shared.filterbank.data() + m * lux_bins;
            float energy = 0;
            for (std::size_t k = shared.spans[m].first; k < shared.spans[m].second; ++k) energy += row[k] * magnitude[k];
            // The floor keeps silence and empty bands from giving minus infinity.
            out[f][m] = std::log(std::max(energy, LuxTtsConstants::logMelFloor));
        }
    }
    return out;
}

}  // namespace DuzudAdeve
