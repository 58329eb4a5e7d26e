#pragma once
#include <span>
#include <vector>

#include "DuzudAdeve/Diarizer/Sortformer/SortformerConfig.h"
#include "DuzudAdeve/Diarizer/Sortformer/SortformerStreamingState.h"

namespace DuzudAdeve {

// Advances the streaming state after each model call: the chunk's core frames join the FIFO, an
// overflowing FIFO moves its oldest frames into the speaker cache, and an overflowing cache is
// compressed back to spkcacheLen frames, keeping each speaker's best-scored frames and silence slots.
class SortformerStateUpdater {
public:
    explicit SortformerStateUpdater(SortformerConfig config) : config_(std::move(config)) {}

    // `chunk`: the chunk's embeddings, context frames included; `preds`: the model's probabilities of
    // the speaker-cache, FIFO and chunk frames in that order. Throws SortformerError
    // (insufficientPredsLength, insufficientChunkLength) having changed at most the FIFO's predictions.
    StreamingUpdateResult streamingUpdate(SortformerStreamingState& state, std::span<const float> chunk,
                                          std::span<const float> preds, int leftContext, int rightContext) const;

    static std::vector<float> applySigmoid(std::span<const float> logits);

    // The compression's steps, for the family's tests. Scores are frame-major like the predictions.
    void compressSpkcache(SortformerStreamingState& state) const;
    // Steps 2 to 6 of a compression of `frames` cache frames: scores, disabling, the recency bonus,
    // both boosts and the silence placeholders (frames + spkcacheSilFramesPerSpk frames).
    std::vector<float> compressionScores(std::span<const float> preds, int frames) const;
    // The k best entries numbered speaker-major (q = speaker × frames + frame), ascending; ties go to the
    // smaller number; a kept -inf entry and every missing one are SortformerConfig::maxIndex.
    static std::vector<int> topKIndices(std::span<const float> scores, int frames, int numSpeakers, int k);
    // Adds `bonus` to each speaker's `count` best finite scores (ties: the earlier frame).
    static void boostTopKScores(std::vector<float>& scores, int frames, int numSpeakers, int count, float bonus);

private:
    void updateSilenceProfile(SortformerStreamingState& state, std::span<const float> embeddings,
                              std::span<const float> preds, int frameCount) const;

    SortformerConfig config_;
};

}  // namespace DuzudAdeve
