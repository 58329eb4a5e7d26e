/*
 * Recovers symbol runs from audio by correlating each whole frame with a bank of sinusoids and
 * taking the strongest bin. wavSamples turns WAV bytes into floats of the kind readTones works on,
 * while toneRuns builds runs straight from symbols and counts, with amplitude 0 because it has no
 * audio to measure. The functions share no state.
 */
#include "DuzudAdeve/testing/ToneReader.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace DuzudAdeve::testing {

std::vector<ToneRun> readTones(std::span<const float> samples, const ToneSpelling& spelling) {
    const auto n = static_cast<std::size_t>(spelling.frame);
    // The defaults give 24000 / 2 / 40 = 300, so bins 1 to 299 are searched; bin 0, a constant
    // level, is skipped.
    const int bins = static_cast<int>(spelling.sampleRate / 2 / spelling.hertzPerBin);
    // One row of cosines and sines per bin, made once per call.
    std::vector<float> cosines(static_cast<std::size_t>(bins) * n);
    std::vector<float> sines(cosines.size());
    for (int k = 1; k < bins; ++k) {
        const double w = 2 * M_PI * k * spelling.hertzPerBin / spelling.sampleRate;
        for (std::size_t i = 0; i < n; ++i) {
            cosines[static_cast<std::size_t>(k) * n + i] = static_cast<float>(std::cos(w * static_cast<double>(i)));
            sines[static_cast<std::size_t>(k) * n + i] = static_cast<float>(std::sin(w * static_cast<double>(i)));
        }
    }
    std::vector<ToneRun> runs;
    for (std::size_t start = 0; start + n <= samples.size(); start += n) {
        const float* frame = samples.data() + start;
        int best = 0;
        // Starting below zero lets even a silent frame pick a bin: the magnitudes tie at 0, the
        // strict comparison keeps bin 1, and the default spelling yields symbol 1 - 5 = -4.
        double bestMagnitude = -1;
        for (int k = 1; k < bins; ++k) {
            const float* c = cosines.data() + static_cast<std::size_t>(k) * n;
            const float* s = sines.data() + static_cast<std::size_t>(k) * n;
            double re = 0, im = 0;
            for (std::size_t i = 0; i < n; ++i) {
                re += frame[i] * c[i];
                im -= frame[i] * s[i];
            }
            const double magnitude = std::hypot(re, im);
            if (magnitude > bestMagnitude) {
                bestMagnitude = magnitude;
                best = k;
            }
        }
        const int symbol = best - spelling.firstBin;
        if (!runs.empty() && runs.back().symbol == symbol) {
            ++runs.back().frames;
        } else {
            // A sinusoid of amplitude A with whole cycles in the frame correlates to A * n / 2, so
            // 0.5 over 600 samples gives 150, and 2 * 150 / 600 restores 0.5.
            runs.push_back({symbol, 1, 2 * bestMagnitude / static_cast<double>(n)});
        }
    }
    return runs;
}

std::vector<ToneRun> toneRuns(std::span<const std::int32_t> symbols, std::span<const std::int32_t> frames) {
    if (symbols.size() != frames.size()) throw std::invalid_argument("one frame count per symbol");
    std::vector<ToneRun> runs;
    for (std::size_t i = 0; i < symbols.size(); ++i) {
        if (!runs.empty() && runs.back().symbol == symbols[i]) {
            runs.back().frames += frames[i];
        } else {
            runs.push_back({symbols[i], frames[i], 0});
        }
    }
    return runs;
}

std::vector<float> wavSamples(std::span<const std::uint8_t> wav) {
    // Only the length is checked; the header fields are not read. Exactly 44 bytes give no
    // samples, and an odd last byte is dropped.
    if (wav.size() < 44) throw std::invalid_argument("not a WAV image");
    std::vector<float> samples((wav.size() - 44) / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        std::int16_t value;
        std::memcpy(&value, wav.data() + 44 + 2 * i, 2);
        samples[i] = static_cast<float>(value) / 32767.0f;
    }
    return samples;
}

}  // namespace DuzudAdeve::testing
