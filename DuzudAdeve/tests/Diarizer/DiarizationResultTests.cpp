/*
 * Pins down the observable behaviour of the plain value types around a diarization result: stage
 * timings, chunk embeddings, speaker segments, a table of uneven rows, error text and
 * configuration defaults. The timing totals are computed on construction but then live as ordinary
 * fields, so assignment or decoded JSON can replace them, and the percentages follow the stored
 * total. The JSON tests cover key order, equality after a round trip and the rejection of
 * incomplete input. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/foundation/JsonLibrary.h"

#include "DuzudAdeve/Diarizer/DiarizationResult.h"
#include "DuzudAdeve/Diarizer/DiarizerConfig.h"
#include "DuzudAdeve/Diarizer/DiarizerError.h"
#include "DuzudAdeve/Diarizer/Offline/OfflineDiarizationRecords.h"

namespace {

using namespace DuzudAdeve;

TEST(PipelineTimings, TotalsPercentagesAndBottleneckWithATie) {
    // The arguments follow the stage order of the map below, from compilation to post-processing.
    // The compilation second counts towards the processing total of 5 but not the inference total
    // of 4.
    const PipelineTimings t(1, 0, 2, 2, 0, 0);
    EXPECT_EQ(t.totalInferenceSeconds, 4);
    EXPECT_EQ(t.totalProcessingSeconds, 5);
    // Segmentation and embedding extraction tie: the earlier stage wins.
    EXPECT_EQ(t.bottleneckStage(), "Segmentation");
    // Each share is the stage divided by the processing total, here 1 / 5 = 20 % and 2 / 5 = 40 %.
    // Map equality also demands that stages taking no time are present with 0.
    const std::map<std::string, double> expected{{"Model Compilation", 20}, {"Audio Loading", 0},
                                                 {"Segmentation", 40},      {"Embedding Extraction", 40},
                                                 {"Speaker Clustering", 0}, {"Post Processing", 0}};
    EXPECT_EQ(t.stagePercentages(), expected);
}

TEST(PipelineTimings, PercentagesNeedAPositiveTotal) {
    // With a total of 0 there is nothing to divide by, so the map is empty. The bottleneck still
    // has an answer: all six stages tie at 0 and the first one wins.
    const PipelineTimings zeros(0, 0, 0, 0, 0, 0);
    EXPECT_TRUE(zeros.stagePercentages().empty());
    EXPECT_EQ(zeros.bottleneckStage(), "Model Compilation");
    EXPECT_TRUE(PipelineTimings(-1, 0, 0, 0, 0, -2).stagePercentages().empty());
    // The six stages are valid and add up to 21; only the stored total is spoiled. An empty result
    // shows that the total is read from the field and not summed again.
    PipelineTimings notANumber(1, 2, 3, 4, 5, 6);
    notANumber.totalProcessingSeconds = std::nan("");
    EXPECT_TRUE(notANumber.stagePercentages().empty());
}

TEST(PipelineTimings, AStageThatIsNotANumberNeverWins) {
    const double nan = std::nan("");
    // Comparisons with NaN are false, so a NaN stage cannot displace the current maximum. The next
    // case checks that the search carries on past it, as the 3 comes later.
    EXPECT_EQ(PipelineTimings(1, nan, 0.5, 0, 0, 0).bottleneckStage(), "Model Compilation");
    EXPECT_EQ(PipelineTimings(0, nan, 3, 0, 0, 0).bottleneckStage(), "Segmentation");
    // A maximum that is not a number is never replaced.
    EXPECT_EQ(PipelineTimings(nan, 1, 3, 0, 0, 0).bottleneckStage(), "Model Compilation");
}

TEST(PipelineTimings, JsonRoundTripKeepsTheDocumentsTotals) {
    const PipelineTimings t(1.5, 0.25, 2, 3, 4, 0.125);
    // ordered_json keeps insertion order, which makes the order of writing visible. The plain json
    // used further down sorts its keys and could not show it.
    nlohmann::ordered_json ordered = t;
    const std::vector<std::string> keys{
        "modelCompilationSeconds",  "audioLoadingSeconds",   "segmentationSeconds",   "embeddingExtractionSeconds",
        "speakerClusteringSeconds", "postProcessingSeconds", "totalInferenceSeconds", "totalProcessingSeconds"};
    std::vector<std::string> written;
    for (const auto& item : ordered.items()) written.push_back(item.key());
    EXPECT_EQ(written, keys);

    nlohmann::json document = t;
    EXPECT_EQ(document.get<PipelineTimings>(), t);
    // The stages still add up to 10.875, so reading back -3 proves that decoding keeps the
    // document's total instead of recomputing it. The integer is accepted for a floating-point
    // field.
    document["totalProcessingSeconds"] = -3;
    const auto decoded = document.get<PipelineTimings>();
    EXPECT_EQ(decoded.totalProcessingSeconds, -3);
    EXPECT_TRUE(decoded.stagePercentages().empty());
    document["extra"] = "ignored";
    EXPECT_NO_THROW(document.get<PipelineTimings>());
    document.erase("segmentationSeconds");
    EXPECT_THROW(document.get<PipelineTimings>(), nlohmann::json::exception);
}

TEST(ChunkEmbedding, JsonRoundTripAndRequiredKeys) {
    const ChunkEmbedding e{"S2", 4, 1, 12.5, 14.25, {0.5f, -1.25f}, {0.1, 0.2, 0.3}};
    nlohmann::ordered_json ordered = e;
    std::vector<std::string> written;
    for (const auto& item : ordered.items()) written.push_back(item.key());
    EXPECT_EQ(written, (std::vector<std::string>{"speakerId", "chunkIndex", "speakerIndex", "startTimeSeconds",
                                                 "endTimeSeconds", "embedding256", "rho128"}));
    const nlohmann::json document = e;
    EXPECT_EQ(document.get<ChunkEmbedding>(), e);

    // Each round erases one key from a fresh copy, so the exception can only come from that key.
    for (const char* key : {"rho128", "speakerId", "chunkIndex"}) {
        SCOPED_TRACE(key);
        auto missing = document;
        missing.erase(key);
        EXPECT_THROW(missing.get<ChunkEmbedding>(), nlohmann::json::exception);
    }
    // A list of pairs and not a map, because chunkIndex appears twice. The library's own
    // conversion to an integer type would cut 1.5 to 1 without complaint, so decoding has to
    // reject the fraction explicitly.
    for (const auto& [key, value] : std::vector<std::pair<std::string, nlohmann::json>>{
             {"chunkIndex", 1.5}, {"chunkIndex", "4"}, {"speakerId", 2}, {"startTimeSeconds", "0"}, {"rho128", "x"}}) {
        SCOPED_TRACE(key);
        auto wrong = document;
        wrong[key] = value;
        EXPECT_THROW(wrong.get<ChunkEmbedding>(), nlohmann::json::exception);
    }
}

TEST(TimedSpeakerSegment, EveryValueHasItsOwnIdAndAnUnclampedDuration) {
    // Both segments get identical arguments, so the inequality can only come from their ids. The
    // end, 2.0, lies before the start, 3.5, and the duration stays at -1.5 instead of becoming 0.
    const TimedSpeakerSegment a("S1", {1, 2}, 3.5f, 2.0f, 0.5f);
    const TimedSpeakerSegment b("S1", {1, 2}, 3.5f, 2.0f, 0.5f);
    EXPECT_NE(a.id, b.id);
    EXPECT_NE(a, b);
    EXPECT_FLOAT_EQ(a.durationSeconds(), -1.5f);
}

TEST(FrameRows, KeepsRowsOfTheirOwnLengthsAndWritesThroughItsRows) {
    // The empty second row matters: it holds no values but must still count as a row and come up
    // during iteration.
    const std::vector<std::vector<float>> ragged{{1, 2, 3}, {}, {4}, {5, 6}};
    FrameRows table(ragged);
    ASSERT_EQ(table.size(), 4u);
    EXPECT_EQ(table[1].size(), 0u);
    EXPECT_EQ(table, ragged);
    std::vector<std::vector<float>> read;
    for (std::span<const float> row : table) read.emplace_back(row.begin(), row.end());
    EXPECT_EQ(read, ragged);
    // Same values split differently are another table.
    EXPECT_FALSE(table == FrameRows(std::vector<std::vector<float>>{{1, 2}, {3}, {4}, {5, 6}}));

    // Indexing and appendRow both give views into the table, so the writes of 9 and 7 must appear
    // in the comparison below. The appended row starts as zeros, and its view is not used again
    // after the next append.
    table[3][1] = 9;
    std::span<float> added = table.appendRow(2);
    EXPECT_EQ(std::vector<float>(added.begin(), added.end()), (std::vector<float>{0, 0}));
    added[0] = 7;
    table.push_back(std::vector<float>{8});
    EXPECT_EQ(table, (std::vector<std::vector<float>>{{1, 2, 3}, {}, {4}, {5, 9}, {7, 0}, {8}}));
    EXPECT_EQ(FrameRows(2, 3, 0.5f), (std::vector<std::vector<float>>{{0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}}));
}

TEST(DiarizerError, ProcessingFailedCarriesItsMessageVerbatim) {
    // The temporary error lives until the end of the full expression, so the pointer from what()
    // is valid during the comparison. An empty message keeps the prefix with its trailing space.
    EXPECT_STREQ(DiarizerError(DiarizerError::Kind::processingFailed, "no chunks").what(),
                 "Processing failed: no chunks");
    EXPECT_STREQ(DiarizerError(DiarizerError::Kind::processingFailed, "").what(), "Processing failed: ");
}

TEST(DiarizerConfig, DefaultsAreTheSharedDefault) {
    // Equality with the shared default alone would still hold if both changed together, so the
    // literal values below fix the defaults themselves.
    const DiarizerConfig config;
    EXPECT_EQ(config, DiarizerConfig::defaultConfig());
    EXPECT_FLOAT_EQ(config.clusteringThreshold, 0.7f);
    EXPECT_EQ(config.numClusters, -1);
    EXPECT_FLOAT_EQ(config.minActiveFramesCount, 10.0f);
    EXPECT_FLOAT_EQ(config.chunkDuration, 10.0f);
    EXPECT_FLOAT_EQ(config.chunkOverlap, 0.0f);
}

}  // namespace
