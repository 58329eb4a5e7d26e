#pragma once
#include <optional>
#include <span>
#include <vector>

#include "DuzudAdeve/Diarizer/Sortformer/SortformerConfig.h"

namespace DuzudAdeve {

// One chunk in the streaming model's geometry, in mel frames: up to the left context, the core, and
// the whole right context.
struct SortformerFeatureChunk {
    std::vector<float> chunkFeatures;  // time-major, melFeatures values a frame
    int chunkLength = 0;               // frames in chunkFeatures
    int leftOffset = 0;                // left-context frames before the core
    int rightOffset = 0;               // right-context frames after it
};

// A whole recording's log-mel features computed in one pass (the streaming front end's settings) and
// handed out chunk by chunk: the first chunk without left context, every chunk with its whole right
// context, consecutive cores back to back. Frames after the last complete right context are never
// handed out: the model needs that context.
class SortformerFeatureLoader {
public:
    // `audio`: 16 kHz mono samples.
    SortformerFeatureLoader(const SortformerConfig& config, std::span<const float> audio);

    // The next complete chunk, or none.
    std::optional<SortformerFeatureChunk> next();
    int numChunks() const { return numChunks_; }
    int featLength() const { return featLength_; }

private:
    int lc_ = 0;
    int rc_ = 0;
    int chunkLen_ = 0;
    int melFeatures_ = SortformerConfig::melFeatures;
    std::vector<float> featSeq_;
    int featLength_ = 0;
    int featSeqLength_ = 0;
    int numChunks_ = 0;
    int startFeat_ = 0;
    int endFeat_ = 0;
};

}  // namespace DuzudAdeve
