#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "DuzudAdeve/Audio/AudioSampleSource.h"

namespace DuzudAdeve {

// The records the offline pipeline's stages hand on. A chunk is one analysis window, a frame one output
// step of the segmentation model, a local speaker one of the model's speaker slots in a chunk, and a
// cluster a speaker identified across the whole recording. Times are seconds from the recording's start.

// Rows of floats, each of its own length, in one block of memory: an hour's segmentation holds about two
// million frame rows, which as vectors of their own cost an allocation each on the way in and out.
class FrameRows {
public:
    FrameRows() = default;
    // Every row of `rows`, as it is (rows may differ in length); implicit, as nested lists stand for tables.
    FrameRows(const std::vector<std::vector<float>>& rows);
    // `count` rows of `width` copies of `value`.
    FrameRows(std::size_t count, std::size_t width, float value = 0.0f);

    std::size_t size() const { return ends_.size(); }
    bool empty() const { return ends_.empty(); }
    std::span<const float> operator[](std::size_t row) const { return {values_.data() + start(row), length(row)}; }
    std::span<float> operator[](std::size_t row) { return {values_.data() + start(row), length(row)}; }
    std::span<const float> front() const { return (*this)[0]; }

    void reserve(std::size_t rows, std::size_t values);
    void push_back(std::span<const float> row);
    // The row appended as `width` zeros, for the caller to fill.
    std::span<float> appendRow(std::size_t width);

    // Rows in order, each a view that lives as long as the table is not changed.
    class const_iterator {
    public:
        using value_type = std::span<const float>;
        using difference_type = std::ptrdiff_t;
        const_iterator() = default;
        const_iterator(const FrameRows* rows, std::size_t row) : rows_(rows), row_(row) {}
        value_type operator*() const { return (*rows_)[row_]; }
        const_iterator& operator++() {
            ++row_;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++row_;
            return before;
        }
        bool operator==(const const_iterator&) const = default;

    private:
        const FrameRows* rows_ = nullptr;
        std::size_t row_ = 0;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

    bool operator==(const FrameRows&) const = default;
    friend bool operator==(const FrameRows& table, const std::vector<std::vector<float>>& rows);

private:
    std::size_t start(std::size_t row) const { return row == 0 ? 0 : ends_[row - 1]; }
    std::size_t length(std::size_t row) const { return ends_[row] - start(row); }

    std::vector<float> values_;
    std::vector<std::size_t> ends_;  // one past each row's last value
};

// The segmentation of a whole recording. As produced, the per-chunk lists all have numChunks entries and
// every chunk numFrames rows; consumers read the rows actually present.
struct SegmentationOutput {
    std::vector<FrameRows> logProbs;        // chunk → frame → class
    std::vector<FrameRows> speakerWeights;  // chunk → frame → local speaker, in [0, 1]
    std::int64_t numChunks = 0;
    std::int64_t numFrames = 0;
    std::int64_t numSpeakers = 0;
    std::vector<double> chunkOffsets;  // start of each chunk
    double frameDuration = 0;          // window duration ÷ numFrames

    bool operator==(const SegmentationOutput&) const = default;
};

// One decoded chunk, handed to the embedding stage while segmentation still runs.
struct SegmentationChunk {
    std::int64_t chunkIndex = 0;
    double chunkOffsetSeconds = 0;
    double frameDuration = 0;
    FrameRows logProbs;        // frame → class
    FrameRows speakerWeights;  // frame → local speaker

    bool operator==(const SegmentationChunk&) const = default;
};

// The embedding of one local speaker in one chunk; (chunkIndex, speakerIndex) is where clustering later
// writes its cluster.
struct TimedEmbedding {
    std::int64_t chunkIndex = 0;
    std::int64_t speakerIndex = 0;
    std::int64_t startFrame = 0;
    std::int64_t endFrame = 0;  // inclusive
    std::vector<float> frameWeights;
    double startTime = 0;  // chunk offset + startFrame × frame duration
    double endTime = 0;    // chunk offset + (endFrame + 1) × frame duration
    std::vector<float> embedding256;
    std::vector<double> rho128;

    bool operator==(const TimedEmbedding&) const = default;
};

// Everything the clustering step needs of one recording.
struct PreparedDiarization {
    std::shared_ptr<const AudioSampleSource> audioSource;  // kept for re-embedding spans
    SegmentationOutput segmentation;
    std::vector<TimedEmbedding> timedEmbeddings;
    double audioLoadingSeconds = 0;
    double segmentationSeconds = 0;
    double embeddingExtractionSeconds = 0;
    double prepareWallSeconds = 0;

    std::int64_t embeddingCount() const { return static_cast<std::int64_t>(timedEmbeddings.size()); }
    std::int64_t segmentationChunkCount() const { return segmentation.numChunks; }
};

// The result of VBx clustering, possibly re-clustered to meet speaker-count constraints.
struct VBxOutput {
    static constexpr double activeClusterEpsilon = 1e-7;

    std::vector<std::vector<double>> gamma;      // responsibilities: training embedding → cluster
    std::vector<double> pi;                      // weight of each cluster
    std::vector<std::vector<int>> hardClusters;  // one row: the label of each training embedding
    std::vector<std::vector<double>> centroids;  // one row per cluster when the producer computed them
    int numClusters = 0;
    std::vector<double> elbos;  // objective after each iteration
    bool wasAdjusted = false;   // speaker-count constraints forced a re-clustering
    std::optional<int> originalClusterCount;

    // Weights strictly above activeClusterEpsilon (NaN does not count); numClusters when pi is empty.
    int activeClusterCount() const;
    // Distinct row-wise argmax columns of gamma (the first maximum wins); activeClusterCount when there
    // is no row with a column.
    int assignedClusterCount() const;

    bool operator==(const VBxOutput&) const = default;
};

}  // namespace DuzudAdeve
