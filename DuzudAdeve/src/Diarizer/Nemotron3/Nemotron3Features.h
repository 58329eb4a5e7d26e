#pragma once
// The Nemotron 3 diarizer's feature windows: the streaming front end and the whole-recording loader
// cut the same windows of log-mel frames; private to the family.
#include <cstdint>
#include <optional>
#include <vector>

#include "DuzudAdeve/Audio/AudioMelSpectrogram.h"
#include "DuzudAdeve/Diarizer/Nemotron3/Nemotron3Config.h"

namespace DuzudAdeve {

// One chunk's window: chunkMelFrames × 128 values (zeros after `length` frames), with the context
// frames present before and after the core.
struct Nemotron3Window {
    std::vector<float> features;
    int length = 0;
    int leftOffset = 0;
    int rightOffset = 0;
};

// The mel settings both paths share: 128 bands, 512-point DFT, 10-ms hop, 25-ms symmetric Hann, log
// floor 2^-24 added, pre-emphasis `preemph` (the front end applies its own, so it passes 0).
AudioMelSpectrogram nemotron3MelSpectrogram(float preemph);

// Mel frames as audio arrives: each frame once, when a window needs it and its whole span is received
// (or, at the end, over the zeros after the stream), equal to one centred computation over the whole
// stream.
class Nemotron3StreamingFrontend {
public:
    explicit Nemotron3StreamingFrontend(Nemotron3Config config);

    void append(std::span<const float> samples);
    // The next window once its right context is computed (final: whatever remains); none otherwise.
    std::optional<Nemotron3Window> nextChunk(bool final);
    void reset();

    std::int64_t samplesReceived() const { return samplesReceived_; }
    int melFramesComputed() const { return melFramesComputed_; }
    int nextCoreMel() const { return nextCoreMel_; }
    // What the caches hold, for the tests of their trimming.
    std::size_t bufferedSamples() const { return audio_.size(); }
    std::size_t cachedMelFrames() const { return melCache_.size() / Nemotron3Config::melFeatures; }

private:
    void computeMel(bool final);

    Nemotron3Config config_;
    AudioMelSpectrogram mel_;
    static constexpr float preemph_ = 0.97f;
    std::vector<float> audio_;
    // Sample positions are 64-bit: a stream passes 2^31 samples after 37 hours.
    std::int64_t audioStart_ = 0;
    std::int64_t samplesReceived_ = 0;
    std::vector<float> melCache_;
    int melCacheStart_ = 0;
    int melFramesComputed_ = 0;
    int nextCoreMel_ = 0;
};

// The same windows cut from a whole recording's mel frames.
class Nemotron3FeatureLoader {
public:
    Nemotron3FeatureLoader(const Nemotron3Config& config, std::vector<float> featSeq, int featLength,
                           int featSeqLength);

    std::optional<Nemotron3Window> next();

private:
    int lcMel_, rcMel_, coreMel_, capacityMel_;
    std::vector<float> featSeq_;
    int featLength_, featSeqLength_;
    int startFeat_ = 0;
};

}  // namespace DuzudAdeve
