#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace DuzudAdeve {

// The subsystem under which the offline diarizer's clustering passes name their trace intervals.
inline constexpr const char* offlineDiarizerTraceSubsystem = "rez.urevuzerid.adeduzerodu";

// Every setting of the offline diarization pipeline, as a tree of plain records with named presets.
// The application runs the pipeline with `defaultConfig()`; the rest is the package's public surface.
struct OfflineDiarizerConfig {
    // The embedding stage reuses the previous embedding of the same local speaker when the two masks are
    // at least this similar (cosine).
    struct MaskSimilarity {
        float threshold = 0;
        bool operator==(const MaskSimilarity&) const = default;
    };
    // The embedding stage runs the model for every mask.
    struct NoSkip {
        bool operator==(const NoSkip&) const = default;
    };
    using EmbeddingSkipStrategy = std::variant<MaskSimilarity, NoSkip>;

    struct Segmentation {
        double windowDurationSeconds = 10.0;
        std::int64_t sampleRate = 16000;
        double minDurationOn = 0.0;   // shortest kept segment (with embedding.minSegmentDurationSeconds)
        double minDurationOff = 0.0;  // pauses bridged (with postProcessing.minGapDurationSeconds)
        double stepRatio = 0.2;       // hop between window starts, as a fraction of the window
        float speechOnsetThreshold = 0.5f;
        float speechOffsetThreshold = 0.5f;  // at most the onset threshold

        static const Segmentation& community();
        bool operator==(const Segmentation&) const = default;
    };

    struct Embedding {
        std::int64_t batchSize = 32;  // windows per filterbank call, 1 to 32
        bool excludeOverlap = true;
        double minSegmentDurationSeconds = 1.0;
        EmbeddingSkipStrategy skipStrategy = NoSkip{};

        static const Embedding& community();
        bool operator==(const Embedding&) const = default;
    };

    struct Clustering {
        double threshold = 0.6;  // agglomerative cut, within (0, 2]
        double warmStartFa = 0.07;
        double warmStartFb = 0.8;
        std::optional<int> minSpeakers;
        std::optional<int> maxSpeakers;
        std::optional<int> numSpeakers;
        bool constrainedAssignment = true;

        static const Clustering& community();
        bool operator==(const Clustering&) const = default;
    };

    struct VBx {
        std::int64_t maxIterations = 20;
        double convergenceTolerance = 0.0001;

        static const VBx& community();
        bool operator==(const VBx&) const = default;
    };

    struct PostProcessing {
        double minGapDurationSeconds = 0.1;
        bool exclusiveSegments = true;

        static const PostProcessing& community();
        bool operator==(const PostProcessing&) const = default;
    };

    struct ZeroVoteReembed {
        bool enabled = false;
        double minDurationSeconds = 0.4;

        static const ZeroVoteReembed& disabled();
        bool operator==(const ZeroVoteReembed&) const = default;
    };

    struct Export {
        std::optional<std::string> embeddingsPath;

        static const Export& none();
        bool operator==(const Export&) const = default;
    };

    Segmentation segmentation;
    Embedding embedding;
    Clustering clustering;
    VBx vbx;
    PostProcessing postProcessing;
    ZeroVoteReembed zeroVoteReembed;
    Export exportSettings;  // the Part's `export`, a C++ keyword
    bool exposeChunkEmbeddings = false;

    OfflineDiarizerConfig() = default;
    OfflineDiarizerConfig(Segmentation segmentation, Embedding embedding, Clustering clustering, VBx vbx,
                          PostProcessing postProcessing, ZeroVoteReembed zeroVoteReembed, Export exportSettings,
                          bool exposeChunkEmbeddings);
    // The flat form: every argument sets the field of the accessor of the same name; the speaker counts
    // stay unset, constrained assignment on, zero-vote re-embedding and chunk embeddings off.
    OfflineDiarizerConfig(double clusteringThreshold, double Fa, double Fb, double windowDuration,
                          std::int64_t sampleRate, double segmentationStepRatio, std::int64_t embeddingBatchSize,
                          bool embeddingExcludeOverlap, EmbeddingSkipStrategy embeddingSkipStrategy,
                          double minSegmentDuration, double minGapDuration, bool exclusiveSegments,
                          float speechOnsetThreshold, float speechOffsetThreshold, double segmentationMinDurationOn,
                          double segmentationMinDurationOff, std::int64_t maxVBxIterations, double convergenceTolerance,
                          std::optional<std::string> embeddingExportPath);

    static const OfflineDiarizerConfig& defaultConfig();

    // Flat accessors: each reads or writes exactly one nested field.
    double clusteringThreshold() const { return clustering.threshold; }
    void setClusteringThreshold(double v) { clustering.threshold = v; }
    double Fa() const { return clustering.warmStartFa; }
    void setFa(double v) { clustering.warmStartFa = v; }
    double Fb() const { return clustering.warmStartFb; }
    void setFb(double v) { clustering.warmStartFb = v; }
    double windowDuration() const { return segmentation.windowDurationSeconds; }
    void setWindowDuration(double v) { segmentation.windowDurationSeconds = v; }
    std::int64_t sampleRate() const { return segmentation.sampleRate; }
    void setSampleRate(std::int64_t v) { segmentation.sampleRate = v; }
    double segmentationStepRatio() const { return segmentation.stepRatio; }
    void setSegmentationStepRatio(double v) { segmentation.stepRatio = v; }
    float speechOnsetThreshold() const { return segmentation.speechOnsetThreshold; }
    void setSpeechOnsetThreshold(float v) { segmentation.speechOnsetThreshold = v; }
    float speechOffsetThreshold() const { return segmentation.speechOffsetThreshold; }
    void setSpeechOffsetThreshold(float v) { segmentation.speechOffsetThreshold = v; }
    double segmentationMinDurationOn() const { return segmentation.minDurationOn; }
    void setSegmentationMinDurationOn(double v) { segmentation.minDurationOn = v; }
    double segmentationMinDurationOff() const { return segmentation.minDurationOff; }
    void setSegmentationMinDurationOff(double v) { segmentation.minDurationOff = v; }
    std::int64_t embeddingBatchSize() const { return embedding.batchSize; }
    void setEmbeddingBatchSize(std::int64_t v) { embedding.batchSize = v; }
    bool embeddingExcludeOverlap() const { return embedding.excludeOverlap; }
    void setEmbeddingExcludeOverlap(bool v) { embedding.excludeOverlap = v; }
    const EmbeddingSkipStrategy& embeddingSkipStrategy() const { return embedding.skipStrategy; }
    void setEmbeddingSkipStrategy(EmbeddingSkipStrategy v) { embedding.skipStrategy = v; }
    double minSegmentDuration() const { return embedding.minSegmentDurationSeconds; }
    void setMinSegmentDuration(double v) { embedding.minSegmentDurationSeconds = v; }
    std::int64_t maxVBxIterations() const { return vbx.maxIterations; }
    void setMaxVBxIterations(std::int64_t v) { vbx.maxIterations = v; }
    double convergenceTolerance() const { return vbx.convergenceTolerance; }
    void setConvergenceTolerance(double v) { vbx.convergenceTolerance = v; }
    double minGapDuration() const { return postProcessing.minGapDurationSeconds; }
    void setMinGapDuration(double v) { postProcessing.minGapDurationSeconds = v; }
    bool exclusiveSegments() const { return postProcessing.exclusiveSegments; }
    void setExclusiveSegments(bool v) { postProcessing.exclusiveSegments = v; }
    const std::optional<std::string>& embeddingExportPath() const { return exportSettings.embeddingsPath; }
    void setEmbeddingExportPath(std::optional<std::string> v) { exportSettings.embeddingsPath = std::move(v); }

    // Window length in samples, truncated toward zero (160000 by default). A product that is not a
    // number gives 0 and one beyond the 64-bit range saturates, rather than being undefined.
    std::int64_t samplesPerWindow() const;
    // stepRatio × samplesPerWindow, truncated, at least 1 (32000 by default).
    std::int64_t samplesPerStep() const;

    // Throws OfflineDiarizationError naming the first broken rule; the speaker counts, the skip threshold
    // and the export path are not checked.
    void validate() const;

    // Copies with other speaker counts; nothing is validated.
    OfflineDiarizerConfig withSpeakers(std::optional<int> min, std::optional<int> max) const;
    OfflineDiarizerConfig withSpeakers(int exactly) const;

    bool operator==(const OfflineDiarizerConfig&) const = default;
};

}  // namespace DuzudAdeve
