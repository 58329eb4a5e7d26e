#pragma once
#include <array>
#include <memory>
#include <span>
#include <vector>

#include "audio/Echo/EchoSettings.h"

namespace platform {
class RealFFT;
}

namespace LorvanAudio {

// The spectral post-filter behind the adaptive echo filter: attenuates the frequency bins of the
// filter's output (the error) in which echo accounts for much of the power, smooths the gains over
// time and resynthesises by overlap-add. Where the error stays near what the filter usually leaves
// of its estimate (learnt per bin over such frames), the whole estimate counts as echo; in a frame
// whose error stands far above that (a local talker), only that share of it does, so his voice is not
// taken for echo the filter has already removed; what it learns the filter leaves is bounded by the part
// of the error that follows the estimate. Output sample k always belongs to input sample k;
// it only comes out 256 to 511 samples later. Not safe for concurrent use.
class ResidualEchoSuppressor {
public:
    static constexpr int frame = 512;
    static constexpr int hop = 256;
    static constexpr int bins = 257;

    // Takes overSubtraction and floorGain from the settings; throws std::invalid_argument when a setting
    // is out of range.
    explicit ResidualEchoSuppressor(const EchoSettings& settings = {});
    ~ResidualEchoSuppressor();
    ResidualEchoSuppressor(const ResidualEchoSuppressor&) = delete;
    ResidualEchoSuppressor& operator=(const ResidualEchoSuppressor&) = delete;

    // Takes equally long error and estimate streams; returns 256 samples per frame completed.
    // Throws std::invalid_argument when the lengths differ.
    std::vector<float> process(std::span<const float> error, std::span<const float> estimate);

    // May be changed between calls; the next frame uses them.
    float overSubtraction;
    float floorGain;

    const std::array<float, bins>& previousGain() const { return previousGain_; }

private:
    // Takes one bin's error power p and estimate power into its statistics.
    void learn(std::size_t bin, float p, float echo, bool doubleTalk);

    std::unique_ptr<platform::RealFFT> fft_;
    std::vector<float> window_;
    std::array<float, bins> previousGain_;
    // Per bin, the error's and the estimate's power smoothed over frames without double talk, and
    // their ratio: the share of the estimate the filter leaves behind as residual echo.
    std::array<float, bins> errorSmoothed_{}, estimateSmoothed_{}, leak_;
    // Per bin, over every frame: the means of both powers, their covariance and the estimate's variance,
    // and the leak as bounded by the slope they give.
    std::array<float, bins> errorMean_{}, estimateMean_{}, covariance_{}, estimateVariance_{}, boundedLeak_;
    std::vector<float> pendingError_, pendingEstimate_;
    std::size_t read_ = 0;
    std::array<float, hop> tail_{};
};

}  // namespace LorvanAudio
