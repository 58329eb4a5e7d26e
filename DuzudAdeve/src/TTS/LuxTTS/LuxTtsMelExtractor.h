#pragma once
// The log-mel frames of a 24 kHz prompt, the features the LuxTTS decoder works in: 1024-point frames
// every 256 samples (reflection-padded, periodic Hann), 100 HTK bands without area normalisation,
// natural log floored at 1e-7. The window and the filter bank are made once per process.
#include <cstddef>
#include <memory>
#include <span>
#include <vector>

namespace platform {
class RealFFT;
}

namespace DuzudAdeve {

class LuxTtsMelExtractor {
public:
    LuxTtsMelExtractor();
    ~LuxTtsMelExtractor();
    LuxTtsMelExtractor(const LuxTtsMelExtractor&) = delete;
    LuxTtsMelExtractor& operator=(const LuxTtsMelExtractor&) = delete;

    // (sampleCount + 128) / 256: the sample count over the hop, halves rounded up.
    static std::size_t frameCount(std::size_t sampleCount);
    // Frames of 100 values, band 0 lowest; none for fewer than 128 samples.
    std::vector<std::vector<float>> extract(std::span<const float> audio);

    // The shared tables: the periodic Hann window and the filter bank, band m at m * 513 + bin.
    static const std::vector<float>& hannWindow();
    static const std::vector<float>& melFilterbank();

private:
    std::unique_ptr<platform::RealFFT> fft_;
};

}  // namespace DuzudAdeve
