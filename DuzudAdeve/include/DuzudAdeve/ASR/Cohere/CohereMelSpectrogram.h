#pragma once
#include <memory>
#include <span>
#include <vector>

#include "DuzudAdeve/ASR/Cohere/CohereMelConfig.h"

namespace DuzudAdeve {

struct CohereInternals;

// 16 kHz samples to the normalised log-mel matrix the Cohere encoder reads: pre-emphasis, centred
// zero padding, a Hann-windowed real FFT, Slaney mel filters with area normalisation, a guarded
// natural logarithm and per-band mean and variance normalisation over the frames that hold audio.
// Immutable after construction; one compute() at a time (its owner, the pipeline, serialises them).
class CohereMelSpectrogram {
public:
    using Config = CohereMelConfig;

    struct Output {
        std::vector<std::vector<float>> mel;  // nMels rows, one value per frame
        int validFrames = 0;                  // leading frames that hold audio
    };

    // Builds the window, the filterbank and the FFT once. The configuration is taken as given
    // (validate() is the caller's); a hop below 1 is a caller error.
    explicit CohereMelSpectrogram(const Config& config);
    ~CohereMelSpectrogram();
    CohereMelSpectrogram(CohereMelSpectrogram&&) noexcept;
    CohereMelSpectrogram& operator=(CohereMelSpectrogram&&) noexcept;

    const Config& config() const;
    // The smallest power of two that is at least winLength and at least 2 (1 below a window of 2).
    int nFFT() const;

    Output compute(std::span<const float> audio) const;
    // Frames holding audio for a sample count: max(samples, 0) / hop, rounded down.
    int validFrameCount(long long samples) const;

    struct Padded {
        std::vector<std::vector<float>> mel;
        int featureLength = 0;  // min(fixedFrames, validFrames)
    };
    // Every row cut or zero-extended to exactly fixedFrames values (the first row's length decides).
    static Padded padOrTruncate(std::vector<std::vector<float>> mel, int validFrames, int fixedFrames);

private:
    friend struct CohereInternals;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace DuzudAdeve
