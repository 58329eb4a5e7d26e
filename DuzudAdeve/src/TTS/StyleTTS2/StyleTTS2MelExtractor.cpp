/*
 * Turns a recording's samples into a normalised log-mel matrix, with the window, the triangular
 * bank, each band's bin range and the FFT plan made once in the constructor. compute() pads the
 * audio, windows each frame, takes its power spectrum, weighs it by band and normalises the
 * logarithm. The FFT plan is the one piece of shared mutable state, so a mutex covers the whole
 * frame loop.
 */
#include "DuzudAdeve/src/TTS/StyleTTS2/StyleTTS2MelExtractor.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "platform/dsp/RealFFT.h"
#include "platform/dsp/VectorOps.h"

namespace DuzudAdeve {

namespace {

// Centres the window among nFFT samples with zeros on both sides: 1200 in 2048 starts at (2048 -
// 1200) / 2 = 424. Needs winLength no larger than nFFT, or the offset turns negative.
std::vector<float> hannWindowPadded(int winLength, int nFFT) {
    std::vector<float> window(static_cast<std::size_t>(nFFT), 0.0f);
    const int offset = (nFFT - winLength) / 2;
    for (int i = 0; i < winLength; ++i) {
        // Dividing by winLength, not winLength - 1, makes the window periodic: length 4 gives 0,
        // 0.5, 1, 0.5.
        window[static_cast<std::size_t>(offset + i)] =
            0.5f * (1.0f - std::cos(6.283185f * static_cast<float>(i) / static_cast<float>(winLength)));
    }
    return window;
}

std::vector<float> htkMelFilterbank(int nMels, int nFFT, float sampleRate, float fMin, float fMax) {
    const int bins = nFFT / 2 + 1;
    auto mel = [](float f) { return 2595.0f * std::log10(1.0f + f / 700.0f); };
    auto hz = [](float m) { return 700.0f * (std::pow(10.0f, m / 2595.0f) - 1.0f); };
    const float mMin = mel(fMin);
    const float mMax = mel(fMax);
    // The edges are evenly spaced in mel, not in hertz. Band b rises from point b to b + 1 and
    // falls to b + 2, so neighbouring bands overlap.
    std::vector<float> points(static_cast<std::size_t>(nMels + 2));
    for (int i = 0; i < nMels + 2; ++i) {
        points[static_cast<std::size_t>(i)] =
            hz(mMin + (static_cast<float>(i) / static_cast<float>(nMels + 1)) * (mMax - mMin));
    }
    std::vector<float> bank(static_cast<std::size_t>(nMels) * bins, 0.0f);
    for (int b = 0; b < nMels; ++b) {
        const float left = points[static_cast<std::size_t>(b)];
        const float centre = points[static_cast<std::size_t>(b) + 1];
        const float right = points[static_cast<std::size_t>(b) + 2];
        for (int k = 0; k < bins; ++k) {
            const float f = static_cast<float>(k) * (sampleRate / static_cast<float>(nFFT));
            if (f < left || f > right) continue;
            float weight;
            if (f <= centre) {
                weight = centre - left <= 0 ? 0.0f : (f - left) / (centre - left);
            } else {
                weight = right - centre <= 0 ? 0.0f : (right - f) / (right - centre);
            }
            bank[static_cast<std::size_t>(b) * bins + k] = std::max(weight, 0.0f);
        }
    }
    return bank;
}

}  // namespace

StyleTTS2MelExtractor::StyleTTS2MelExtractor(int nFFT, int winLength, int hopLength, int nMels, int filterSampleRate,
                                             float mean, float std, float logEpsilon)
    : nFFT_(nFFT),
      hopLength_(hopLength),
      nMels_(nMels),
      nFreqBins_(nFFT / 2 + 1),
      mean_(mean),
      std_(std),
      logEps_(logEpsilon),
      window_(hannWindowPadded(winLength, nFFT)),
      filterbank_(htkMelFilterbank(nMels, nFFT, static_cast<float>(filterSampleRate), 0.0f,
                                   static_cast<float>(filterSampleRate) * 0.5f)) {
    // A band's weights are zero outside a few bins: its energy sums only those.
    for (int m = 0; m < nMels_; ++m) {
        // A band so narrow that no bin falls inside it ends with first and last both at
        // nFreqBins_, an empty range.
        const float* band = filterbank_.data() + static_cast<std::size_t>(m) * nFreqBins_;
        int first = 0;
        while (first < nFreqBins_ && band[first] == 0.0f) ++first;
        int last = nFreqBins_;
        while (last > first && band[last - 1] == 0.0f) --last;
        bandBins_.emplace_back(first, last);
    }
    try {
        fft_ = std::make_unique<platform::RealFFT>(static_cast<std::size_t>(nFFT));
    } catch (const std::invalid_argument&) {
        // No plan for this length: every power stays 0, as documented.
    }
}

// Defined here because the header only forward-declares RealFFT, and unique_ptr needs the full
// type to delete it.
StyleTTS2MelExtractor::~StyleTTS2MelExtractor() = default;

std::vector<float> StyleTTS2MelExtractor::reflectPad(const std::vector<float>& audio, int pad) {
    if (pad <= 0) return audio;
    const auto n = static_cast<long>(audio.size());
    std::vector<float> out(audio.size() + 2 * static_cast<std::size_t>(pad), 0.0f);
    if (n == 0) return out;
    // Mirrors without repeating the edge sample: pad 2 on a b c d gives c b, a b c d, c b. Audio
    // too short for the pad is clamped, to its last sample on the left and its first on the right.
    for (long k = 0; k < pad; ++k) out[static_cast<std::size_t>(k)] = audio[static_cast<std::size_t>(std::min(pad - k, n - 1))];
    std::copy(audio.begin(), audio.end(), out.begin() + pad);
    for (long t = 0; t < pad; ++t) {
        out[static_cast<std::size_t>(pad + n + t)] = audio[static_cast<std::size_t>(std::max(n - 2 - t, 0L))];
    }
    return out;
}

std::pair<std::vector<float>, int> StyleTTS2MelExtractor::compute(const std::vector<float>& audio) const {
    const auto padded = reflectPad(audio, nFFT_ / 2);
    // With an even nFFT the padding alone fills one frame, so empty audio still yields a frame;
    // with an odd nFFT it falls one sample short and no frames are returned.
    if (static_cast<long>(padded.size()) < nFFT_) return {{}, 0};
    // With nFFT 2048 and hop 300, 24000 samples pad to 26048 and give (26048 - 2048) / 300 + 1 =
    // 81 frames.
    const int frames = static_cast<int>((padded.size() - static_cast<std::size_t>(nFFT_)) / hopLength_) + 1;
    std::vector<float> mel(static_cast<std::size_t>(frames) * nMels_);
    std::vector<float> windowed(static_cast<std::size_t>(nFFT_));
    std::vector<float> power(static_cast<std::size_t>(nFreqBins_), 0.0f);
    std::lock_guard lock(fftMutex_);
    for (int t = 0; t < frames; ++t) {
        platform::multiply(padded.data() + static_cast<std::size_t>(t) * hopLength_, window_.data(),
                                windowed.data(), windowed.size());
        if (fft_) fft_->powerSpectrum(windowed.data(), power.data());
        for (int m = 0; m < nMels_; ++m) {
            const auto [first, last] = bandBins_[static_cast<std::size_t>(m)];
            const float e = platform::dot(filterbank_.data() + static_cast<std::size_t>(m) * nFreqBins_ + first,
                                          power.data() + first, static_cast<std::size_t>(last - first));
            // A positive logEps_ keeps the logarithm finite for a band without energy.
            mel[static_cast<std::size_t>(m) * frames + t] = (std::log(logEps_ + e) - mean_) / std_;
        }
    }
    return {std::move(mel), frames};
}

}  // namespace DuzudAdeve
