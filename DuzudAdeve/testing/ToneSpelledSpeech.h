#pragma once
// Tone-spelled speech: a recording that spells a token sequence as tones, one frequency per token at
// the centre of a mel band the token owns, each tone one encoder frame long (80 ms by default), with
// digital silence between. Generated encoders read the lit band from the package's own log-mel
// features, so the front end and every cache a recogniser carries are on the tested path.
#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

namespace DuzudAdeve::testing {

// The centre frequency of a band of the package's Slaney mel scale (0 to fMax Hz over `nMels` bands).
inline double melBandCentreHz(int band, int nMels = 128, double fMax = 8000.0) {
    constexpr double linearStep = 200.0 / 3.0;
    constexpr double logStart = 1000.0;
    const double logStep = std::log(6.4) / 27.0;
    const auto toMel = [&](double hz) {
        return hz >= logStart ? logStart / linearStep + std::log(hz / logStart) / logStep : hz / linearStep;
    };
    const auto toHz = [&](double mel) {
        return mel >= logStart / linearStep ? logStart * std::exp(logStep * (mel - logStart / linearStep))
                                            : mel * linearStep;
    };
    const double step = toMel(fMax) / (nMels + 1);
    return toHz(step * (band + 1));
}

struct SpelledTone {
    int band = 0;
    int frame = 0;  // the tone starts at frame × frameSamples
};

// `totalSamples` of 16 kHz audio holding each tone at its frame; tones past the end are cut.
inline std::vector<float> toneSpelledSpeech(const std::vector<SpelledTone>& tones, std::size_t totalSamples,
                                            int frameSamples = 1280, float amplitude = 0.5f) {
    std::vector<float> samples(totalSamples, 0.0f);
    for (const auto& tone : tones) {
        const double hz = melBandCentreHz(tone.band);
        const std::size_t start = static_cast<std::size_t>(tone.frame) * static_cast<std::size_t>(frameSamples);
        for (int i = 0; i < frameSamples && start + i < totalSamples; ++i) {
            samples[start + i] =
                amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * i / 16000.0));
        }
    }
    return samples;
}

}  // namespace DuzudAdeve::testing
