#pragma once
// The reference recording's normalised log-mel: centred frames with mirror padding, a Hann window
// centred in the transform, power spectrum, an HTK triangular bank (no area normalisation), natural log.
// The window, bank and transform plan are built once; compute() may be called from any thread.
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace platform {
class RealFFT;
}

namespace DuzudAdeve {

class StyleTTS2MelExtractor {
public:
    StyleTTS2MelExtractor(int nFFT, int winLength, int hopLength, int nMels, int filterSampleRate, float mean,
                          float std, float logEpsilon);
    ~StyleTTS2MelExtractor();
    StyleTTS2MelExtractor(const StyleTTS2MelExtractor&) = delete;
    StyleTTS2MelExtractor& operator=(const StyleTTS2MelExtractor&) = delete;

    // Band-major nMels × frames values (band m, frame t at m × frames + t) and the frame count.
    std::pair<std::vector<float>, int> compute(const std::vector<float>& audio) const;

    const std::vector<float>& window() const { return window_; }
    const std::vector<float>& filterbank() const { return filterbank_; }  // nMels × nFreqBins, band-major
    int frequencyBins() const { return nFreqBins_; }
    static std::vector<float> reflectPad(const std::vector<float>& audio, int pad);

private:
    int nFFT_, hopLength_, nMels_, nFreqBins_;
    float mean_, std_, logEps_;
    std::vector<float> window_;
    std::vector<float> filterbank_;
    std::vector<std::pair<int, int>> bandBins_;  // each band's first and one-past-last bin of non-zero weight
    std::unique_ptr<platform::RealFFT> fft_;
    mutable std::mutex fftMutex_;  // the plan's scratch space is one transform's
};

}  // namespace DuzudAdeve
