/*
 * Holds the presets, construction, range checks and derived sizes of the offline diarizer's
 * settings. The settings live in nested groups, filled either group by group or from one flat
 * argument list. Neither constructor checks its input, so validate() has to run before the values
 * are relied on. The withSpeakers() overloads leave their source untouched and return a changed
 * copy.
 */
#include "DuzudAdeve/Diarizer/Offline/OfflineDiarizerConfig.h"

#include <cmath>
#include <limits>

#include "DuzudAdeve/Diarizer/Offline/OfflineDiarizationError.h"
#include "DuzudAdeve/Shared/NumberText.h"

namespace DuzudAdeve {

namespace {

// Truncation toward zero that stays defined for every double.
std::int64_t truncated(double value) {
    // NaN passes neither range comparison below, so it has to be caught before the cast, which is
    // undefined for it.
    if (std::isnan(value)) return 0;
    // The largest int64 value, 2^63 - 1, has no exact double, so the bound is 2^63 itself and the
    // upper test uses >=.
    constexpr double limit = 9223372036854775808.0;  // 2^63
    if (value >= limit) return std::numeric_limits<std::int64_t>::max();
    // Strictly less, because -2^63 is representable both as a double and as an int64 and can go
    // through the cast.
    if (value < -limit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

}  // namespace

// The preset is a function-local static: built on the first call, with initialisation that C++
// makes thread-safe, and valid until program exit. Callers get a shared const reference and must
// copy it to change anything. The other presets below work the same way.
const OfflineDiarizerConfig::Segmentation& OfflineDiarizerConfig::Segmentation::community() {
    static const Segmentation preset;
    return preset;
}
const OfflineDiarizerConfig::Embedding& OfflineDiarizerConfig::Embedding::community() {
    static const Embedding preset;
    return preset;
}
const OfflineDiarizerConfig::Clustering& OfflineDiarizerConfig::Clustering::community() {
    static const Clustering preset;
    return preset;
}
const OfflineDiarizerConfig::VBx& OfflineDiarizerConfig::VBx::community() {
    static const VBx preset;
    return preset;
}
const OfflineDiarizerConfig::PostProcessing& OfflineDiarizerConfig::PostProcessing::community() {
    static const PostProcessing preset;
    return preset;
}
const OfflineDiarizerConfig::ZeroVoteReembed& OfflineDiarizerConfig::ZeroVoteReembed::disabled() {
    static const ZeroVoteReembed preset;
    return preset;
}
const OfflineDiarizerConfig::Export& OfflineDiarizerConfig::Export::none() {
    static const Export preset;
    return preset;
}
// Calling the group accessors here, rather than reading globals, guarantees that each group exists
// before it is copied into the default.
const OfflineDiarizerConfig& OfflineDiarizerConfig::defaultConfig() {
    static const OfflineDiarizerConfig preset(Segmentation::community(), Embedding::community(),
                                              Clustering::community(), VBx::community(), PostProcessing::community(),
                                              ZeroVoteReembed::disabled(), Export::none(), false);
    return preset;
}

OfflineDiarizerConfig::OfflineDiarizerConfig(Segmentation segmentation, Embedding embedding, Clustering clustering,
                                             VBx vbx, PostProcessing postProcessing, ZeroVoteReembed zeroVoteReembed,
                                             Export exportSettings, bool exposeChunkEmbeddings)
    : segmentation(std::move(segmentation)),
      embedding(std::move(embedding)),
      clustering(std::move(clustering)),
      vbx(vbx),
      postProcessing(postProcessing),
      zeroVoteReembed(zeroVoteReembed),
      exportSettings(std::move(exportSettings)),
      exposeChunkEmbeddings(exposeChunkEmbeddings) {}

// The braced lists fill each group by position, and their order differs from the parameter order:
// minSegmentDuration, for instance, goes in ahead of embeddingSkipStrategy. Reordering fields in a
// group would silently swap neighbours of the same type. Settings without a parameter get fixed
// values here: the optional clustering fields stay empty, re-embedding takes its disabled preset
// and chunk embeddings are not exposed.
OfflineDiarizerConfig::OfflineDiarizerConfig(double clusteringThreshold, double Fa, double Fb, double windowDuration,
                                             std::int64_t sampleRate, double segmentationStepRatio,
                                             std::int64_t embeddingBatchSize, bool embeddingExcludeOverlap,
                                             EmbeddingSkipStrategy embeddingSkipStrategy, double minSegmentDuration,
                                             double minGapDuration, bool exclusiveSegments, float speechOnsetThreshold,
                                             float speechOffsetThreshold, double segmentationMinDurationOn,
                                             double segmentationMinDurationOff, std::int64_t maxVBxIterations,
                                             double convergenceTolerance,
                                             std::optional<std::string> embeddingExportPath)
    : segmentation{windowDuration,        sampleRate,           segmentationMinDurationOn, segmentationMinDurationOff,
                   segmentationStepRatio, speechOnsetThreshold, speechOffsetThreshold},
      embedding{embeddingBatchSize, embeddingExcludeOverlap, minSegmentDuration, embeddingSkipStrategy},
      clustering{clusteringThreshold, Fa, Fb, std::nullopt, std::nullopt, std::nullopt, true},
      vbx{maxVBxIterations, convergenceTolerance},
      postProcessing{minGapDuration, exclusiveSegments},
      zeroVoteReembed(ZeroVoteReembed::disabled()),
      exportSettings{std::move(embeddingExportPath)},
      exposeChunkEmbeddings(false) {}

// A fractional sample is dropped, not rounded: 10 s at 16000 Hz gives 160000, while 0.00009 s
// gives 1.44 and so 1.
std::int64_t OfflineDiarizerConfig::samplesPerWindow() const {
    return truncated(segmentation.windowDurationSeconds * static_cast<double>(segmentation.sampleRate));
}

// Derived from the truncated window length, so both sizes agree. A ratio of 0.25 on 160000 samples
// gives 40000; 0.5 on a single sample truncates to 0 and is raised to 1, so that advancing by this
// step always makes progress.
std::int64_t OfflineDiarizerConfig::samplesPerStep() const {
    const std::int64_t step = truncated(segmentation.stepRatio * static_cast<double>(samplesPerWindow()));
    return step < 1 ? 1 : step;
}

// Throws on the first rule broken, so one call reports one problem. Each condition states the
// accepted range and is then negated: comparisons with NaN are false, so NaN is rejected too,
// which a direct test such as threshold <= 0 would let through.
void OfflineDiarizerConfig::validate() const {
    using Error = OfflineDiarizationError;
    const auto& c = clustering;
    const auto& s = segmentation;
    if (!(c.threshold > 0 && c.threshold <= 2))
        throw Error::invalidConfiguration("clustering.threshold must be within (0, 2], got " +
                                          shortestText(c.threshold));
    if (!(c.warmStartFa > 0 && c.warmStartFb > 0))
        throw Error::invalidConfiguration("clustering warm-start Fa/Fb must be positive (Fa=" +
                                          shortestText(c.warmStartFa) + ", Fb=" + shortestText(c.warmStartFb) + ")");
    if (!(s.windowDurationSeconds > 0))
        throw Error::invalidConfiguration("segmentation.windowDurationSeconds must be positive, got " +
                                          shortestText(s.windowDurationSeconds));
    if (!(s.sampleRate >= 1)) throw Error::invalidConfiguration("sampleRate must be positive");
    if (!(s.stepRatio > 0 && s.stepRatio <= 1))
        throw Error::invalidConfiguration("segmentation.stepRatio must be within (0, 1], got " +
                                          shortestText(s.stepRatio));
    // Batch size failures carry their own error kind, so a handler can tell them from other bad
    // settings; 1 and 32 are both accepted.
    if (!(embedding.batchSize >= 1)) throw Error::invalidBatchSize("embeddingBatchSize must be > 0");
    if (!(embedding.batchSize <= 32))
        throw Error::invalidBatchSize("embeddingBatchSize must be <= 32 to fit PLDA batch limits");
    if (!(vbx.maxIterations >= 1))
        throw Error::invalidConfiguration("maxVBxIterations must be > 0, got " + std::to_string(vbx.maxIterations));
    if (!(vbx.convergenceTolerance > 0)) throw Error::invalidConfiguration("convergenceTolerance must be positive");
    if (!(embedding.minSegmentDurationSeconds >= 0))
        throw Error::invalidConfiguration("embedding.minSegmentDuration must be >= 0");
    if (!(postProcessing.minGapDurationSeconds >= 0)) throw Error::invalidConfiguration("minGapDuration must be >= 0");
    if (!(zeroVoteReembed.minDurationSeconds >= 0))
        throw Error::invalidConfiguration("zeroVoteReembed.minDurationSeconds must be >= 0, got " +
                                          shortestText(zeroVoteReembed.minDurationSeconds));
    if (!(s.minDurationOn >= 0)) throw Error::invalidConfiguration("segmentation.minDurationOn must be >= 0");
    if (!(s.minDurationOff >= 0)) throw Error::invalidConfiguration("segmentation.minDurationOff must be >= 0");
    if (!(s.speechOnsetThreshold >= 0 && s.speechOnsetThreshold <= 1))
        throw Error::invalidConfiguration("speechOnsetThreshold must be within [0, 1], got " +
                                          shortestText(s.speechOnsetThreshold));
    // The onset was already held to [0, 1], so this also caps the offset at 1. With an onset of
    // 0.5, an offset of 0.5 passes and 0.6 throws.
    if (!(s.speechOffsetThreshold >= 0 && s.speechOffsetThreshold <= s.speechOnsetThreshold))
        throw Error::invalidConfiguration("speechOffsetThreshold must be within [0, speechOnsetThreshold], got " +
                                          shortestText(s.speechOffsetThreshold));
}

// A range and an exact count exclude each other, so the exact count is cleared. Passing nullopt
// for both bounds removes every speaker limit from the copy.
OfflineDiarizerConfig OfflineDiarizerConfig::withSpeakers(std::optional<int> min, std::optional<int> max) const {
    OfflineDiarizerConfig copy = *this;
    copy.clustering.minSpeakers = min;
    copy.clustering.maxSpeakers = max;
    copy.clustering.numSpeakers.reset();
    return copy;
}

// The counterpart for a fixed count: both bounds are cleared so that no earlier range survives
// beside it.
OfflineDiarizerConfig OfflineDiarizerConfig::withSpeakers(int exactly) const {
    OfflineDiarizerConfig copy = *this;
    copy.clustering.numSpeakers = exactly;
    copy.clustering.minSpeakers.reset();
    copy.clustering.maxSpeakers.reset();
    return copy;
}

}  // namespace DuzudAdeve
