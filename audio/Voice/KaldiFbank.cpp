/*
 * Turns samples into log-mel frames. rawFrames takes overlapping 400-sample windows, removes the
 * mean, pre-emphasises, tapers, pads to 512 and sums the power spectrum under each mel triangle
 * before the logarithm. features runs the same path, then centres each band over the whole input,
 * so its values depend on everything passed in that call. Window, bank and transform are built
 * anew in each rawFrames call.
 */
#include "audio/Voice/KaldiFbank.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/dsp/RealFFT.h"
#include "platform/dsp/VectorOps.h"

namespace LorvanAudio {

namespace {
constexpr int spectrumBins = KaldiFbank::fftSize / 2;  // the Nyquist bin is discarded
}  // namespace

float KaldiFbank::mel(float frequency) {
    return 1127.0f * std::log(1.0f + frequency / 700.0f);
}

std::vector<float> KaldiFbank::poveyWindow() {
    std::vector<float> window(frameLength);
    for (int i = 0; i < frameLength; ++i) {
        const float a = (float(i) * 6.2831855f) / float(frameLength - 1);
        window[i] = std::pow(0.5f - 0.5f * std::cos(a), 0.85f);
    }
    return window;
}

KaldiFbank::Frames KaldiFbank::melFilterBank() {
    const float melLow = mel(lowFrequency);
    const float melHigh = mel(sampleRate / 2);
    const float delta = (melHigh - melLow) / float(melBands + 1);
    Frames bank(melBands, std::vector<float>(spectrumBins, 0.0f));
    for (int m = 0; m < melBands; ++m) {
        const float left = float(m) * delta + melLow;
        const float centre = left + delta;
        const float right = centre + delta;
        for (int k = 0; k < spectrumBins; ++k) {
            // Bin k stands for k × 31.25 Hz: bin 32 is 1000 Hz, about 1000 mel. The triangles are
            // straight in mel, not in hertz. Bin 0 lies below the lowest edge and weighs nothing.
            const float binMel = 1127.0f * std::log((float(k) * sampleRate * (1.0f / float(fftSize))) / 700.0f + 1.0f);
            if (!(left < binMel && binMel < right)) continue;
            bank[m][k] = binMel <= centre ? (binMel - left) / delta : (right - binMel) / delta;
        }
    }
    return bank;
}

KaldiFbank::Frames KaldiFbank::rawFrames(std::span<const float> samples) {
    // The unsigned subtraction below would wrap for a shorter input.
    if (samples.size() < std::size_t(frameLength)) return {};
    // 16000 samples give 1 + 15600 / 160 = 98 frames; the last 80 samples fill no frame and are
    // left out.
    const std::size_t count = 1 + (samples.size() - frameLength) / frameShift;
    platform::RealFFT fft(fftSize);
    const auto window = poveyWindow();
    const auto bank = melFilterBank();

    Frames frames(count, std::vector<float>(melBands));
    std::vector<float> frame(fftSize, 0.0f);
    std::vector<float> power(spectrumBins + 1);
    for (std::size_t t = 0; t < count; ++t) {
        std::copy_n(samples.data() + t * frameShift, frameLength, frame.begin());
        platform::addScalar(frame.data(), -platform::mean(frame.data(), frameLength), frame.data(), frameLength);
        // Backwards, so each step reads its left neighbour before that one changes.
        for (int i = frameLength - 1; i >= 1; --i) frame[i] += frame[i - 1] * -preemphasis;
        // Must follow the loop, which reads the original first sample at i = 1. With no left
        // neighbour, this sample is weighed against itself and keeps 3 %.
        frame[0] += frame[0] * -preemphasis;
        platform::multiply(frame.data(), window.data(), frame.data(), frameLength);
        // frame[400 ..< 512] stays zero: the padding.
        fft.powerSpectrum(frame.data(), power.data());
        for (int m = 0; m < melBands; ++m) {
            const float energy = platform::dot(power.data(), bank[m].data(), spectrumBins);
            // Silence would give log(0), minus infinity, and spoil the band's mean in features.
            frames[t][m] = energy > std::numeric_limits<float>::min() ? std::log(energy) : logFloor;
        }
    }
    return frames;
}

KaldiFbank::Frames KaldiFbank::features(std::span<const float> samples) {
    Frames frames = rawFrames(samples);
    if (frames.empty()) return frames;
    for (int m = 0; m < melBands; ++m) {
        float sum = 0;
        for (const auto& f : frames) sum += f[m];
        const float mean = sum / float(frames.size());
        for (auto& f : frames) f[m] -= mean;
    }
    return frames;
}

}  // namespace LorvanAudio
