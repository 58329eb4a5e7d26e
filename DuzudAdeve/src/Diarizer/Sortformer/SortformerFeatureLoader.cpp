/*
 * Computes the mel features of a whole recording up front, then cuts them into overlapping chunks.
 * The constructor fills the feature buffer and the chunk count. Each next() copies one window and
 * moves the cursor on by the core alone, so neighbouring windows share context frames.
 */
#include "DuzudAdeve/src/Diarizer/Sortformer/SortformerFeatureLoader.h"

#include <algorithm>

#include "DuzudAdeve/Audio/AudioMelSpectrogram.h"

namespace DuzudAdeve {

SortformerFeatureLoader::SortformerFeatureLoader(const SortformerConfig& config, std::span<const float> audio)
    : lc_(config.chunkLeftContext * SortformerConfig::subsamplingFactor),
      rc_(config.chunkRightContext * SortformerConfig::subsamplingFactor),
      chunkLen_(config.chunkLen * SortformerConfig::subsamplingFactor) {
    // The streaming front end's settings, which the defaults are: 512-point FFT, 400-sample symmetric
    // Hann window, hop 160, 128 bands, pre-emphasis 0.97, additive floor 2^-24, no padding multiple.
    AudioMelSpectrogram mel;
    auto features = mel.computeFlatTransposed(audio, 0, AudioMelSpectrogram::PaddingMode::center);
    featSeq_ = std::move(features.mel);
    featLength_ = features.melLength;
    featSeqLength_ = features.numFrames;
    // With 200 frames, a right context of 56 and a core of 48, (200 - 56) / 48 gives 3 chunks: a
    // fourth would need 192 + 56 = 248 frames. The guard avoids dividing by zero.
    numChunks_ = chunkLen_ > 0 ? std::max(0, (featLength_ - rc_) / chunkLen_) : 0;
}

std::optional<SortformerFeatureChunk> SortformerFeatureLoader::next() {
    endFeat_ = std::min(featLength_, startFeat_ + chunkLen_);
    if (startFeat_ >= endFeat_ || featLength_ < endFeat_ + rc_) return std::nullopt;
    // Left context grows from 0 up to lc_: with lc_ 8 and a core of 48, the second window starts
    // at frame 40.
    const int leftOffset = std::min(startFeat_, lc_);
    const int first = startFeat_ - leftOffset;
    const int span = endFeat_ + rc_ - first;
    SortformerFeatureChunk chunk;
    chunk.chunkFeatures.assign(featSeq_.begin() + static_cast<std::ptrdiff_t>(first) * melFeatures_,
                               featSeq_.begin() + static_cast<std::ptrdiff_t>(first + span) * melFeatures_);
    // Counts only frames below featSeqLength_, measured from the window's first frame.
    chunk.chunkLength = std::max(0, std::min(span, featSeqLength_ - startFeat_ + leftOffset));
    chunk.leftOffset = leftOffset;
    chunk.rightOffset = rc_;
    startFeat_ = endFeat_;
    return chunk;
}

}  // namespace DuzudAdeve
