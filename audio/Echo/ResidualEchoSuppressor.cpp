#include "audio/Echo/ResidualEchoSuppressor.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "platform/dsp/RealFFT.h"
#include "platform/dsp/VectorOps.h"
#include "platform/dsp/Windows.h"

namespace LorvanAudio {

namespace {
constexpr std::size_t compactAfter = 65536;
constexpr int half = ResidualEchoSuppressor::frame / 2;  // packed complex values per frame
// The packed forward transform is twice the DFT and the inverse n times the inverse DFT.
constexpr float roundTripScale = 1.0f / (2.0f * ResidualEchoSuppressor::frame);
// A frame whose error stands this far above the residual echo it predicts carries a local talker:
// it does not teach the bins what the filter leaves.
constexpr float doubleTalkExcess = 10.0f;
constexpr float leakSmoothing = 0.1f;  // about 10 frames, 160 ms
// What the filter leaves of the echo may fall at once but rises at most 60 dB a second (0.96 dB a
// frame): a quiet local talker whose frames go unseen as double talk would otherwise become, within a
// frame or two, echo the filter leaves, and his voice would be taken away as echo. Slower than that,
// the leak lagged a filter set back by a spell of double talk and left its echo in the output.
constexpr float leakRisePerFrame = 1.2474f;
// The share of the error that rises and falls with the echo estimate, over about 20 frames (320 ms): the
// slope of the error's power against the estimate's. A local talker's voice does not follow the estimate,
// so it barely moves the slope even while both talk; residual echo does. The leak may stand at most 18 dB
// above the slope, for the echo the slope misses (a reverberant tail follows earlier estimates).
constexpr float slopeSmoothing = 0.05f;
constexpr float leakOverSlope = 8.0f;
constexpr float lowestSlope = 1e-6f;
}  // namespace

ResidualEchoSuppressor::ResidualEchoSuppressor(const EchoSettings& settings)
    : overSubtraction(settings.overSubtraction),
      floorGain(settings.floorGain),
      fft_(std::make_unique<platform::RealFFT>(frame)) {
    settings.validate();
    window_ = platform::hannWindow(frame, platform::WindowSymmetry::periodic);
    for (float& w : window_) w = std::sqrt(w);
    previousGain_.fill(1.0f);
    leak_.fill(1.0f);
    boundedLeak_.fill(1.0f);
}

ResidualEchoSuppressor::~ResidualEchoSuppressor() = default;

void ResidualEchoSuppressor::learn(std::size_t i, float p, float echo, bool doubleTalk) {
    errorMean_[i] += (p - errorMean_[i]) * slopeSmoothing;
    estimateMean_[i] += (echo - estimateMean_[i]) * slopeSmoothing;
    const float deviation = echo - estimateMean_[i];
    covariance_[i] += ((p - errorMean_[i]) * deviation - covariance_[i]) * slopeSmoothing;
    estimateVariance_[i] += (deviation * deviation - estimateVariance_[i]) * slopeSmoothing;
    if (!doubleTalk) {
        errorSmoothed_[i] += (p - errorSmoothed_[i]) * leakSmoothing;
        estimateSmoothed_[i] += (echo - estimateSmoothed_[i]) * leakSmoothing;
        // Never more than the whole estimate: an unconverged filter leaves more, but its estimate is no
        // guide to how much.
        if (estimateSmoothed_[i] > 0)
            leak_[i] = std::min({1.0f, errorSmoothed_[i] / estimateSmoothed_[i], leak_[i] * leakRisePerFrame});
    }
    const float slope = estimateVariance_[i] > 0 ? std::max(lowestSlope, covariance_[i] / estimateVariance_[i]) : 1.0f;
    boundedLeak_[i] = std::min(leak_[i], leakOverSlope * slope);
}

std::vector<float> ResidualEchoSuppressor::process(std::span<const float> error, std::span<const float> estimate) {
    if (error.size() != estimate.size())
        throw std::invalid_argument("ResidualEchoSuppressor::process needs error and estimate of equal length");
    pendingError_.insert(pendingError_.end(), error.begin(), error.end());
    pendingEstimate_.insert(pendingEstimate_.end(), estimate.begin(), estimate.end());
    if (read_ > compactAfter) {
        pendingError_.erase(pendingError_.begin(), pendingError_.begin() + read_);
        pendingEstimate_.erase(pendingEstimate_.begin(), pendingEstimate_.begin() + read_);
        read_ = 0;
    }

    std::vector<float> output;
    if (pendingError_.size() < read_ + frame) return output;
    output.reserve((pendingError_.size() - read_ - frame) / hop * hop + hop);
    std::vector<float> errorFrame(frame), estimateFrame(frame), synthesis(frame);
    std::vector<float> errorRe(half), errorIm(half), estimateRe(half), estimateIm(half);
    while (pendingError_.size() >= read_ + frame) {
        platform::multiply(pendingError_.data() + read_, window_.data(), errorFrame.data(), frame);
        platform::multiply(pendingEstimate_.data() + read_, window_.data(), estimateFrame.data(), frame);
        fft_->forward(errorFrame.data(), errorRe.data(), errorIm.data());
        fft_->forward(estimateFrame.data(), estimateRe.data(), estimateIm.data());
        // Value 0 carries DC and Nyquist together, so one gain scales both.
        double errorPower = 0, residualPower = 0, estimatePower = 0;
        for (int i = 0; i < half; ++i) {
            const float echo = estimateRe[i] * estimateRe[i] + estimateIm[i] * estimateIm[i];
            errorPower += errorRe[i] * errorRe[i] + errorIm[i] * errorIm[i];
            residualPower += boundedLeak_[i] * echo;
            estimatePower += echo;
        }
        const bool doubleTalk = errorPower > doubleTalkExcess * residualPower;
        // A frame of digital silence (a muted microphone, and no estimate) teaches nothing: every statistic
        // and gain stays where it was, rather than sinking towards a denormal it could not climb back from.
        const bool heard = errorPower > 0 || estimatePower > 0;
        for (int i = 0; heard && i < half; ++i) {
            const float p = errorRe[i] * errorRe[i] + errorIm[i] * errorIm[i];
            const float echo = estimateRe[i] * estimateRe[i] + estimateIm[i] * estimateIm[i];
            learn(std::size_t(i), p, echo, doubleTalk);
            const float q = doubleTalk ? boundedLeak_[i] * echo : echo;
            float gain = p > 0 ? std::sqrt(std::max(p - overSubtraction * q, 0.0f) / p) : 1.0f;
            if (gain < 1) gain = std::max(gain, floorGain);
            else gain = floorGain <= 1 ? 1.0f : floorGain;
            previousGain_[i] = 0.6f * previousGain_[i] + 0.4f * gain;
            errorRe[i] *= previousGain_[i];
            errorIm[i] *= previousGain_[i];
        }
        fft_->inverse(errorRe.data(), errorIm.data(), synthesis.data());
        platform::scale(synthesis.data(), roundTripScale, synthesis.data(), frame);
        platform::multiply(synthesis.data(), window_.data(), synthesis.data(), frame);
        for (int k = 0; k < hop; ++k) output.push_back(tail_[k] + synthesis[k]);
        std::copy(synthesis.begin() + hop, synthesis.end(), tail_.begin());
        read_ += hop;
    }
    return output;
}

}  // namespace LorvanAudio
