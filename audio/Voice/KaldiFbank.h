#pragma once
#include <span>
#include <vector>

namespace LorvanAudio {

// 80-band log-mel filterbank frames in the Kaldi "fbank" convention: the input the neural speaker
// model was trained on, so every constant here is part of the contract with that model.
// Stateless; calls may run on any thread at once. Input is taken as 16 kHz whatever its rate.
struct KaldiFbank {
    KaldiFbank() = delete;
    using Frames = std::vector<std::vector<float>>;

    static constexpr float sampleRate = 16000;
    static constexpr int frameLength = 400;
    static constexpr int frameShift = 160;
    static constexpr int fftSize = 512;
    static constexpr int melBands = 80;
    static constexpr float lowFrequency = 20;
    static constexpr float preemphasis = 0.97f;
    static constexpr float logFloor = -87.33655f;  // ln of the smallest normal float

    // Log-mel frames with each band's mean over all frames subtracted.
    static Frames features(std::span<const float> samples);
    // Log-mel frames without mean normalisation; 1 + (n − 400) / 160 frames, none below 400 samples.
    static Frames rawFrames(std::span<const float> samples);
    static float mel(float frequency);
    static std::vector<float> poveyWindow();
    // 80 rows of 256 weights, one per FFT bin.
    static Frames melFilterBank();
};

// The frames before mean normalisation, for the speaker-model check of the command line.
struct KaldiFbankProbe {
    KaldiFbankProbe() = delete;
    static KaldiFbank::Frames raw(std::span<const float> samples) { return KaldiFbank::rawFrames(samples); }
};

}  // namespace LorvanAudio
