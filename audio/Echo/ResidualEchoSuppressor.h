#pragma once
#include <array>
#include <memory>
#include <span>
#include <vector>

namespace platform {
class RealFFT;
}

namespace LorvanAudio {

// The spectral post-filter behind the adaptive echo filter: attenuates the frequency bins of the
// filter's output (the error) in which its echo estimate accounts for much of the power, smooths the
// gains over time and resynthesises by overlap-add. Output sample k always belongs to input sample k;
// it only comes out 256 to 511 samples later. Not safe for concurrent use.
class ResidualEchoSuppressor {
public:
    static constexpr int frame = 512;
    static constexpr int hop = 256;
    static constexpr int bins = 257;

    ResidualEchoSuppressor();
    ~ResidualEchoSuppressor();
    ResidualEchoSuppressor(const ResidualEchoSuppressor&) = delete;
    ResidualEchoSuppressor& operator=(const ResidualEchoSuppressor&) = delete;

    // Takes equally long error and estimate streams; returns 256 samples per frame completed.
    // Throws std::invalid_argument when the lengths differ.
    std::vector<float> process(std::span<const float> error, std::span<const float> estimate);

    float overSubtraction = 2.0f;  // LORVAN_BETA
    float floorGain = 0.15f;       // LORVAN_FLOORGAIN

    const std::array<float, bins>& previousGain() const { return previousGain_; }

private:
    std::unique_ptr<platform::RealFFT> fft_;
    std::vector<float> window_;
    std::array<float, bins> previousGain_;
    std::vector<float> pendingError_, pendingEstimate_;
    std::size_t read_ = 0;
    std::array<float, hop> tail_{};
};

}  // namespace LorvanAudio
