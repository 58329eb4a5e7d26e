#pragma once
#include <optional>
#include <vector>

#include "DuzudAdeve/Diarizer/Sortformer/SortformerConfig.h"

namespace DuzudAdeve {

// The streaming Sortformer's two memories of earlier audio, both pre-encoder embedding frames
// (preEncoderDims floats each, frame-major): the FIFO of the most recent frames, oldest first, and
// the speaker cache, a bounded speaker-balanced selection of older ones; with the probabilities the
// model last gave for their frames and the running mean embedding of the frames judged silent.
struct SortformerStreamingState {
    std::vector<float> spkcache;
    int spkcacheLength = 0;
    std::optional<std::vector<float>> spkcachePreds;  // none until the speaker cache first overflows
    std::vector<float> fifo;
    int fifoLength = 0;
    std::optional<std::vector<float>> fifoPreds;  // none at the start
    std::vector<float> meanSilenceEmbedding;
    int silenceFrameCount = 0;

    // Empty memories with room for their working size, so appending never reallocates.
    explicit SortformerStreamingState(const SortformerConfig& config);
    // Everything emptied, the mean embedding too.
    void cleanup();
};

// What one model chunk tells the timeline: the probabilities of its core frames (final) and of its
// right-context frames (to be replaced by the next chunk), frame-major.
struct StreamingUpdateResult {
    std::vector<float> confirmed;
    std::vector<float> tentative;
    int numSpeakers = SortformerConfig::numSpeakers;

    int confirmedFrameCount() const { return numSpeakers > 0 ? static_cast<int>(confirmed.size()) / numSpeakers : 0; }
    int tentativeFrameCount() const { return numSpeakers > 0 ? static_cast<int>(tentative.size()) / numSpeakers : 0; }
};

}  // namespace DuzudAdeve
