/*
 * Cuts log-mel frames into fixed-size windows, each a core of new frames with left and right
 * context around it. In the streaming front end, append stores audio, and nextChunk computes the
 * mel frames that are due, cuts a window and drops what later windows will not read. The loader
 * cuts by the same rule from frames computed beforehand. Both advance by the core alone, so
 * successive cores meet without gap or overlap.
 */
#include "DuzudAdeve/src/Diarizer/Nemotron3/Nemotron3Features.h"

#include <algorithm>

namespace DuzudAdeve {

namespace {
constexpr int n3Hop = 160, n3HalfFFT = 256, n3Window = 400;
constexpr int n3Bands = Nemotron3Config::melFeatures;

std::vector<float> n3WindowFeatures(const float* first, int frames, int capacity) {
    std::vector<float> features(static_cast<std::size_t>(capacity) * n3Bands, 0.0f);
    // The clamp keeps the copy inside the zeroed vector: at a capacity of 100, 120 frames copy 100
    // and a negative count copies none.
    std::copy_n(first, static_cast<std::size_t>(std::clamp(frames, 0, capacity)) * n3Bands, features.begin());
    return features;
}
}  // namespace

AudioMelSpectrogram nemotron3MelSpectrogram(float preemph) {
    return AudioMelSpectrogram(16000, n3Bands, 512, n3Hop, n3Window, preemph, 1, 5.960464477539063e-08f,
                               AudioMelSpectrogram::LogFloorMode::additive, false);
}

// The mel object gets no pre-emphasis because computeMel applies it with the true preceding
// sample, which a span taken alone would lack.
Nemotron3StreamingFrontend::Nemotron3StreamingFrontend(Nemotron3Config config)
    : config_(std::move(config)), mel_(nemotron3MelSpectrogram(0.0f)) {}

void Nemotron3StreamingFrontend::append(std::span<const float> samples) {
    // Between calls audioStart_ + audio_.size() equals samplesReceived_, so stream position p sits
    // at audio_[p - audioStart_].
    audio_.insert(audio_.end(), samples.begin(), samples.end());
    samplesReceived_ += static_cast<std::int64_t>(samples.size());
}

void Nemotron3StreamingFrontend::reset() {
    audio_.clear();
    melCache_.clear();
    audioStart_ = samplesReceived_ = melCacheStart_ = melFramesComputed_ = nextCoreMel_ = 0;
}

void Nemotron3StreamingFrontend::computeMel(bool final) {
    // Frame k is centred on sample 160k. Mid-stream it is due once the 256 samples after its
    // centre have arrived: 16000 samples give 15744 / 160 + 1 = 99 frames. At the end, frames
    // reaching into the trailing zeros count too: 16112 / 160 + 1 = 101.
    std::int64_t due = 0;
    if (final && samplesReceived_ >= 1)
        due = (samplesReceived_ + 2 * n3HalfFFT - n3Window) / n3Hop + 1;
    else if (!final && samplesReceived_ >= n3HalfFFT)
        due = (samplesReceived_ - n3HalfFFT) / n3Hop + 1;
    const int target = static_cast<int>(due);
    const int first = melFramesComputed_;
    if (first >= target) return;

    // The span carries its own half-DFT padding, hence prePadded below. Frames 0 to 98 need
    // positions -256 to 15936, and those before 0 stay zero.
    const std::int64_t spanStart = std::int64_t{n3Hop} * first - n3HalfFFT;
    const std::int64_t spanEnd = n3HalfFFT + std::int64_t{n3Hop} * (target - 1);
    std::vector<float> buffer(static_cast<std::size_t>(spanEnd - spanStart), 0.0f);
    const std::int64_t from = std::max<std::int64_t>(spanStart, 0), to = std::min(spanEnd, samplesReceived_);
    for (std::int64_t i = from; i < to; ++i) {
        const float sample = audio_[static_cast<std::size_t>(i - audioStart_)];
        buffer[static_cast<std::size_t>(i - spanStart)] =
            i == 0 ? sample : sample - preemph_ * audio_[static_cast<std::size_t>(i - 1 - audioStart_)];
    }
    const auto frames = mel_.computeFlatTransposed(buffer, 0, AudioMelSpectrogram::PaddingMode::prePadded,
                                                   target - first);
    melCache_.insert(melCache_.end(), frames.mel.begin(),
                     frames.mel.begin() + static_cast<std::ptrdiff_t>(target - first) * n3Bands);
    melFramesComputed_ = target;

    // One sample before the next span stays, for its pre-emphasis.
    const std::int64_t keepFrom =
        std::min(samplesReceived_, std::max<std::int64_t>(0, std::int64_t{n3Hop} * target - n3HalfFFT - 1));
    // After 99 frames the next span starts at 15584, so samples from 15583 on stay. A final call
    // can compute a position past the end: 48 samples give 2 frames and 63, which is cut to 48.
    if (keepFrom > audioStart_) {
        audio_.erase(audio_.begin(), audio_.begin() + (keepFrom - audioStart_));
        audioStart_ = keepFrom;
    }
}

std::optional<Nemotron3Window> Nemotron3StreamingFrontend::nextChunk(bool final) {
    const int sub = Nemotron3Config::subsamplingFactor;
    const int lcMax = sub * config_.chunkLeftContext, rcMax = sub * config_.chunkRightContext;
    int end = nextCoreMel_ + sub * config_.chunkLen;
    // Frames are computed a window at a time, not per block: the same frames, far fewer calls.
    const std::int64_t receivedFrames = samplesReceived_ >= n3HalfFFT ? (samplesReceived_ - n3HalfFFT) / n3Hop + 1 : 0;
    if (!final && receivedFrames < end + rcMax) return std::nullopt;
    computeMel(final);
    // With final set, each call hands out one core, so the caller repeats it until nothing is
    // returned.
    if (final ? nextCoreMel_ >= melFramesComputed_ : melFramesComputed_ < end + rcMax) return std::nullopt;

    end = std::min(end, melFramesComputed_);
    Nemotron3Window chunkWindow;
    chunkWindow.rightOffset = std::min(melFramesComputed_ - end, rcMax);
    chunkWindow.leftOffset = std::min(nextCoreMel_, lcMax);
    const int start = nextCoreMel_ - chunkWindow.leftOffset;
    chunkWindow.length = end + chunkWindow.rightOffset - start;
    chunkWindow.features = n3WindowFeatures(melCache_.data() + static_cast<std::size_t>(start - melCacheStart_) * n3Bands,
                                     chunkWindow.length, config_.chunkMelFrames());
    nextCoreMel_ = end;
    // The next window reaches back at most lcMax frames: with end 48 and lcMax 16, frames from 32
    // on must stay.
    if (end - lcMax > melCacheStart_) {
        melCache_.erase(melCache_.begin(), melCache_.begin() + static_cast<std::ptrdiff_t>(end - lcMax - melCacheStart_) * n3Bands);
        melCacheStart_ = end - lcMax;
    }
    return chunkWindow;
}

Nemotron3FeatureLoader::Nemotron3FeatureLoader(const Nemotron3Config& config, std::vector<float> featSeq,
                                               int featLength, int featSeqLength)
    : lcMel_(config.chunkLeftContext * Nemotron3Config::subsamplingFactor),
      rcMel_(config.chunkRightContext * Nemotron3Config::subsamplingFactor),
      coreMel_(config.chunkLen * Nemotron3Config::subsamplingFactor),
      capacityMel_(config.chunkMelFrames()),
      featSeq_(std::move(featSeq)),
      featLength_(featLength),
      featSeqLength_(featSeqLength) {}

std::optional<Nemotron3Window> Nemotron3FeatureLoader::next() {
    const int start = startFeat_;
    if (start >= featLength_) return std::nullopt;
    const int coreEnd = std::min(featLength_, start + coreMel_);
    Nemotron3Window chunkWindow;
    chunkWindow.leftOffset = std::min(lcMel_, start);
    chunkWindow.rightOffset = std::min(featLength_ - coreEnd, rcMel_);
    const int first = start - chunkWindow.leftOffset;
    // featSeq_ must hold at least featLength_ rows, since the copy is bounded by that count and
    // not by the vector's size.
    chunkWindow.features = n3WindowFeatures(featSeq_.data() + static_cast<std::size_t>(first) * n3Bands,
                                     coreEnd + chunkWindow.rightOffset - first, capacityMel_);
    // Windows run over featLength_, but only frames below featSeqLength_ count as valid. With
    // lengths 100 and 90, a window from 80 to 100 carries 20 rows and reports 10.
    chunkWindow.length = std::max(0, std::min(coreEnd + chunkWindow.rightOffset - first, featSeqLength_ - first));
    startFeat_ = coreEnd;
    return chunkWindow;
}

}  // namespace DuzudAdeve
