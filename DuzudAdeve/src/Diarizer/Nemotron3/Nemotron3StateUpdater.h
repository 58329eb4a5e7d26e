#pragma once
// The speaker cache and FIFO between the Nemotron 3 diarizer's steps; private to the family.
#include <span>
#include <vector>

#include "DuzudAdeve/Diarizer/Nemotron3/Nemotron3Config.h"
#include "DuzudAdeve/Diarizer/Nemotron3/Nemotron3Diarizer.h"

namespace DuzudAdeve {

// Pre-encoded frames (preEncoderDims values each) the model sees besides the chunk: the valid rows
// first, zeros after them; the probabilities are numSpeakers per row.
struct Nemotron3StreamingState {
    explicit Nemotron3StreamingState(const Nemotron3Config& config);

    std::vector<float> spkcache;
    int spkcacheLength = 0;
    std::vector<float> spkcachePreds;
    bool spkcacheCompressed = false;
    std::vector<float> fifo;
    int fifoLength = 0;
    std::vector<float> fifoPreds;
};

// After each step: the chunk's new frames join the FIFO, an overflowing FIFO moves its oldest frames
// into the speaker cache, and an overflowing cache is compressed to spkcacheLen rows, keeping each
// speaker's best-scored frames and ending each speaker's block with silence rows.
class Nemotron3StateUpdater {
public:
    Nemotron3StateUpdater(Nemotron3Config config, std::vector<float> silenceEmbedding);

    // `chunkEmbeddings` from the chunk's first left-context frame on; `predictions` and
    // `highResPredictions` ordered as the model gives them (valid cache rows, valid FIFO rows, the
    // chunk). Returns the chunk's core rows at 10 ms.
    Nemotron3ChunkResult update(Nemotron3StreamingState& state, std::span<const float> chunkEmbeddings,
                                int chunkEncLength, std::span<const float> predictions,
                                std::span<const float> highResPredictions, int lc, int rc) const;

    // `frames` rows of embeddings and probabilities into exactly spkcacheLen rows of each.
    void compressSpkcache(std::span<const float> embs, std::span<const float> preds, int frames,
                          std::vector<float>& cache, std::vector<float>& cachePreds) const;
    // Frame-major scores of the compression, every step before the selection (silence rows appended).
    std::vector<float> compressionScores(std::span<const float> preds, int frames) const;
    // The selection's k slots in speaker-major order with their disabled flags (index 0 when disabled).
    struct Selection {
        std::vector<int> indices;
        std::vector<bool> disabled;
    };
    Selection topKIndices(std::span<const float> scores, int frames, int k) const;
    // Adds factor × ln 2 to each speaker's k best finite scores (ties: the earlier frame).
    static void boostTopKScores(std::vector<float>& scores, int frames, int numSpeakers, int k, float factor);

private:
    Nemotron3Config config_;
    std::vector<float> silenceEmbedding_;
};

}  // namespace DuzudAdeve
