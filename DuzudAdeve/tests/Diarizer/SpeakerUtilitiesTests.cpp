/*
 * Checks the speaker utility functions with small vectors whose results can be worked out by hand,
 * together with the log lines they emit. The larger checks are tables: a row holds the input, the
 * expected result and often the expected text, and a loop runs the rows. A LogCapture must be
 * alive before the call whose output it collects, so it sits in a loop body or a block of its own,
 * which keeps one check's lines out of the next. The history tests share one helper, whose ids and
 * timestamps show which entries survived an operation.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "DuzudAdeve/Diarizer/Speakers/SpeakerUtilities.h"
#include "DuzudAdeve/testing/TestSupport.h"

namespace {

using namespace DuzudAdeve;
using namespace DuzudAdeve::SpeakerUtilities;
using DuzudAdeve::testing::LogCapture;
constexpr float infinity = std::numeric_limits<float>::infinity();

// Ids are random, so a test must keep the returned list to recognise an entry later. Timestamps
// rise by one millisecond, oldest first: history(4, 10) is stamped 10, 11, 12 and 13 ms.
std::vector<RawEmbedding> history(int count, int firstMillisecond = 0) {
    std::vector<RawEmbedding> list;
    for (int i = 0; i < count; ++i) {
        list.emplace_back(platform::UUID::random(), std::vector<float>{1, static_cast<float>(i)},
                          SpeakerTime{} + std::chrono::milliseconds(firstMillisecond + i));
    }
    return list;
}

TEST(SpeakerUtilities, CosineDistancesAndTheirLogLines) {
    struct Case {
        std::vector<float> a, b;
        float distance;
        const char* line;
    };
    // {3, 4} and {6, 8} give a dot product of 50 over magnitudes 5 * 10, so the distance is 1 - 50
    // / 50 = 0. Input that cannot be compared gives infinity. A NaN component ends in the
    // zero-magnitude branch and does not leak out as a NaN distance. A null line demands an empty
    // log.
    const std::vector<Case> cases{
        {{1, 0}, {1, 0}, 0.0f, nullptr},
        {{1, 0}, {-1, 0}, 2.0f, nullptr},
        {{1, 0}, {0, 1}, 1.0f, nullptr},
        {{3, 4}, {6, 8}, 0.0f, nullptr},  // through the division
        {{}, {}, infinity, "[ERROR] [DuzudAdeve.SpeakerUtilities] Invalid embeddings: a.count=0, b.count=0"},
        {{1, 0}, {1, 0, 0}, infinity, "Invalid embeddings: a.count=2, b.count=3"},
        {{0, 0}, {1, 0}, infinity, "[WARN] [DuzudAdeve.SpeakerUtilities] Zero magnitude embedding detected"},
        {{1, 0}, {NAN, 0}, infinity, "Zero magnitude embedding detected"},
    };
    for (const auto& c : cases) {
        LogCapture log;
        const float distance = cosineDistance(c.a, c.b);
        // Infinities compare equal but their difference is NaN, so a tolerance suits finite
        // distances alone.
        if (std::isinf(c.distance)) {
            EXPECT_EQ(distance, c.distance);
        } else {
            EXPECT_NEAR(distance, c.distance, 1e-6f);
        }
        if (c.line) {
            EXPECT_TRUE(log.contains(c.line)) << log.text();
        } else {
            EXPECT_EQ(log.text(), "");
        }
    }
}

TEST(SpeakerUtilities, EmbeddingValidation) {
    struct Case {
        std::vector<float> embedding;
        float minimum;
        bool valid;
        const char* line;
    };
    // The minimum is exclusive: 0.5 against 0.5 fails. The rows also fix the order of the checks.
    // An infinite magnitude clears the minimum and is then caught as NaN or Inf, while a NaN
    // magnitude already fails the comparison with the minimum, so its line speaks of low
    // magnitude.
    const std::vector<Case> cases{
        {{0.5f}, 0.5f, false, "[WARN] [DuzudAdeve.SpeakerUtilities] Low magnitude embedding: 0.5"},
        {{0.6f}, 0.5f, true, nullptr},
        {{1, infinity, 0}, 0.1f, false, "[ERROR] [DuzudAdeve.SpeakerUtilities] Embedding contains NaN or Inf"},
        {{1, NAN, 0}, 0.1f, false, "Low magnitude embedding: nan"},
        {{}, 0.1f, false, "[ERROR] [DuzudAdeve.SpeakerUtilities] Empty embedding"},
    };
    for (const auto& c : cases) {
        LogCapture log;
        EXPECT_EQ(validateEmbedding(c.embedding, c.minimum), c.valid);
        if (c.line) {
            EXPECT_TRUE(log.contains(c.line)) << log.text();
        } else {
            EXPECT_EQ(log.text(), "");
        }
    }
}

TEST(SpeakerUtilities, AssignmentDecisionsWithBothPresets) {
    struct Case {
        float distance, duration;
        const AssignmentConfig& config;
        bool assign, update;
        const char* reason;
    };
    // With the macOS preset, distance 0.1 assigns even at duration 0.5, but updates the speaker
    // only in the 4.0 row. At duration 5.0, 0.4 assigns and updates, 0.5 assigns without updating
    // and 0.7 is refused. Distance 0.6 is too far for iOS yet accepted by current(), so current()
    // must not return the iOS limits here.
    const std::vector<Case> cases{
        {0.1f, 0.5f, AssignmentConfig::macOS, true, false, "Very high confidence match"},
        {0.1f, 4.0f, AssignmentConfig::macOS, true, true, "Very high confidence match"},
        {0.4f, 5.0f, AssignmentConfig::macOS, true, true, "Sufficient confidence and duration"},
        {0.5f, 5.0f, AssignmentConfig::macOS, true, false, "Sufficient confidence and duration"},
        {0.6f, 0.5f, AssignmentConfig::macOS, false, false, "Duration too short"},
        {0.7f, 5.0f, AssignmentConfig::macOS, false, false, "Distance too far"},
        {0.6f, 5.0f, AssignmentConfig::iOS, false, false, "Distance too far"},
        {0.6f, 5.0f, AssignmentConfig::current(), true, false, "Sufficient confidence and duration"},
    };
    for (const auto& c : cases) {
        const auto decision = shouldAssignSpeaker(c.distance, c.duration, c.config);
        EXPECT_EQ(decision.shouldAssign, c.assign) << c.distance;
        EXPECT_EQ(decision.shouldUpdate, c.update) << c.distance;
        EXPECT_EQ(decision.reason, c.reason);
        EXPECT_FLOAT_EQ(decision.confidence, 1.0f - c.distance);
    }
}

TEST(SpeakerUtilities, ClosestSpeakerTakesTheFirstOfEqualsAndNeedsComparableCandidates) {
    EXPECT_FALSE(findClosestSpeaker({1, 0}, {}).speaker);
    EXPECT_EQ(findClosestSpeaker({1, 0}, {}).distance, infinity);
    {
        LogCapture log;
        // Both candidates have three components against the query's two, so both distances are
        // infinite. Such a distance must not select a speaker, or a mismatched candidate would
        // pass for a match.
        const auto none = findClosestSpeaker({1, 0}, {Speaker("a", "A", {1, 0, 0}), Speaker("b", "B", {0, 1, 0})});
        EXPECT_FALSE(none.speaker);
        EXPECT_EQ(none.distance, infinity);
        EXPECT_EQ(log.count("Invalid embeddings: a.count=2, b.count=3"), 2u);
    }
    // {1, 1} has cosine 1 / sqrt(2) to {1, 0}, a distance of about 0.293 against 1.0 for "far".
    // Replacing the best candidate on a tie would return "second".
    const auto found = findClosestSpeaker(
        {1, 0}, {Speaker("far", "F", {0, 1}), Speaker("first", "1", {1, 1}), Speaker("second", "2", {1, 1})});
    ASSERT_TRUE(found.speaker);
    EXPECT_EQ(found.speaker->id, "first");
    EXPECT_NEAR(found.distance, 1.0f - std::sqrt(0.5f), 1e-6f);
}

TEST(SpeakerUtilities, CreationChecksDurationFirstThenTheEmbedding) {
    // The empty embedding would be refused as well, so the reason shows which check ran first.
    const auto shortResult = validateSpeakerCreation("4", std::nullopt, 3.5f, {}, AssignmentConfig::macOS);
    ASSERT_TRUE(std::holds_alternative<SpeakerCreationFailure>(shortResult));
    EXPECT_EQ(std::get<SpeakerCreationFailure>(shortResult).reason, "Duration 3.5 < minimum 4.0");
    {
        LogCapture log;
        EXPECT_FALSE(createSpeaker("4", std::nullopt, 5.0f, {0.01f, 0}));
        EXPECT_TRUE(log.contains("[ERROR] [DuzudAdeve.SpeakerUtilities] Failed to create speaker: Invalid embedding: "
                                 "failed quality checks"))
            << log.text();
    }
    const auto before = std::chrono::system_clock::now();
    // {0, 2} is stored as the unit vector {0, 1}. The raw history starts empty although
    // updateCount is already 1, so one cannot be derived from the other.
    const auto speaker = createSpeaker("4", std::nullopt, 5.0f, {0, 2});
    ASSERT_TRUE(speaker);
    EXPECT_EQ(speaker->name, "Speaker 4");
    EXPECT_EQ(speaker->currentEmbedding, (std::vector<float>{0, 1}));
    EXPECT_EQ(speaker->updateCount, 1);
    EXPECT_TRUE(speaker->rawEmbeddings.empty());
    EXPECT_FALSE(speaker->isPermanent);
    EXPECT_GE(speaker->createdAt, before);
    EXPECT_GE(speaker->updatedAt, speaker->createdAt);
    EXPECT_EQ(createSpeaker("5", "Eve", 5.0f, {0, 2})->name, "Eve");
}

TEST(SpeakerUtilities, MovingAverageAndHistoryAdditions) {
    // The new vector is normalised before blending: {0, 3} becomes {0, 1}, the mix is {0.5, 0.5},
    // and normalising that gives about 0.707 twice. Blending the raw vector would give {0.5, 1.5}
    // and favour the longer input.
    const auto blended = updateEmbedding({1, 0}, {0, 3}, 0.5f);
    ASSERT_TRUE(blended);
    EXPECT_NEAR((*blended)[0], std::sqrt(0.5f), 1e-6f);
    EXPECT_NEAR((*blended)[1], std::sqrt(0.5f), 1e-6f);
    {
        LogCapture log;
        EXPECT_FALSE(updateEmbedding({}, {0, 1}, 0.5f));
        EXPECT_FALSE(updateEmbedding({1}, {0, 1}, 0.5f));
        EXPECT_EQ(log.count("Invalid embeddings for update"), 2u);
    }
    struct Case {
        int existing;
        std::ptrdiff_t capacity;
        std::size_t size;
        bool recalculate;
    };
    // A full history drops its oldest entry for the new one, so 5 of 5 stays at 5. An over-full
    // history also loses a single entry: 7 with capacity 5 stays at 7 and is not trimmed to 5.
    // Going from empty to one entry asks for no recalculation.
    for (const Case c : {Case{5, 5, 5, true}, Case{0, 5, 1, false}, Case{2, 50, 3, true}, Case{7, 5, 7, true}}) {
        const auto list = history(c.existing);
        const auto segment = platform::UUID::random();
        const auto added = addRawEmbedding(list, segment, {0, 4}, SpeakerTime{}, c.capacity);
        ASSERT_TRUE(added);
        EXPECT_EQ(added->updated.size(), c.size);
        EXPECT_EQ(added->shouldRecalculate, c.recalculate);
        EXPECT_EQ(added->updated.back().segmentId, segment);
        EXPECT_EQ(added->updated.back().embedding, (std::vector<float>{0, 1}));
        if (c.existing >= c.capacity) {
            EXPECT_EQ(added->updated.front().segmentId, list[1].segmentId);
        }
    }
    LogCapture log;
    const auto segment = platform::UUID::random();
    EXPECT_FALSE(addRawEmbedding({}, segment, {0.05f}, SpeakerTime{}, 5));
    EXPECT_TRUE(log.contains("[WARN] [DuzudAdeve.SpeakerUtilities] Invalid embedding for segment " + segment.uuidString()));
}

TEST(SpeakerUtilities, HistoryRemovalAndSegmentFoldIn) {
    // Removing the last entry leaves nothing to recalculate from, so the flag stays false. An
    // unknown id is no error: the history keeps its size and removed is empty.
    const auto one = history(1);
    const auto removed = removeRawEmbedding(one, one[0].segmentId);
    EXPECT_TRUE(removed.updated.empty());
    ASSERT_TRUE(removed.removed);
    EXPECT_EQ(removed.removed->segmentId, one[0].segmentId);
    EXPECT_FALSE(removed.shouldRecalculate);
    const auto missing = removeRawEmbedding(history(2), platform::UUID::random());
    EXPECT_EQ(missing.updated.size(), 2u);
    EXPECT_FALSE(missing.removed);

    {
        LogCapture log;
        // The empty main embedding makes the moving average fail, yet the segment is still folded
        // in: the history swaps its oldest entry for the new one and the duration becomes 3 + 2 =
        // 5. Callers must check updatedMainEmbedding separately from the result itself.
        const auto full = history(50);
        const auto result = updateSpeakerWithSegment({}, full, 3.0f, 2.0f, {0, 2}, platform::UUID::random(), 0.9f, 1.0f);
        ASSERT_TRUE(result);
        EXPECT_TRUE(log.contains("[ERROR] [DuzudAdeve.SpeakerUtilities] Invalid embeddings for update"));
        EXPECT_FALSE(result->updatedMainEmbedding);
        EXPECT_EQ(result->updatedRawEmbeddings.size(), 50u);
        EXPECT_EQ(result->updatedRawEmbeddings.front().segmentId, full[1].segmentId);
        EXPECT_EQ(result->updatedDuration, 5.0f);
        EXPECT_TRUE(result->shouldRecalculate);
    }
    LogCapture quiet;
    // A segment of 0.5 is below the minimum of 1.0 and is turned down silently, unlike the logged
    // failure above.
    EXPECT_FALSE(updateSpeakerWithSegment({1, 0}, {}, 0, 0.5f, {0, 2}, platform::UUID::random(), 0.9f, 1.0f));
    EXPECT_EQ(quiet.text(), "");
}

TEST(SpeakerUtilities, HistoryMergesAndAveraging) {
    // A cap of 0 empties the history and leaves no main embedding, but the durations still add up.
    const auto none = mergeSpeakers(history(2), 1.0f, history(2), 2.0f, 0);
    EXPECT_TRUE(none.mergedRaw.empty());
    EXPECT_FALSE(none.newMainEmbedding);
    EXPECT_EQ(none.mergedDuration, 3.0f);
    // Entries are ordered newest first, then cut to the cap: stamps 0 to 2 and 10 to 13 leave 13
    // down to 10, and 2. That reverses the order history() builds.
    const auto merged = mergeSpeakers(history(3, 0), 1.0f, history(4, 10), 2.0f, 5);
    ASSERT_EQ(merged.mergedRaw.size(), 5u);
    EXPECT_EQ(merged.mergedRaw.front().timestamp, SpeakerTime{} + std::chrono::milliseconds(13));
    EXPECT_EQ(merged.mergedRaw.back().timestamp, SpeakerTime{} + std::chrono::milliseconds(2));
    EXPECT_TRUE(merged.newMainEmbedding);

    // The three-component vector is skipped because its length differs from the first one's. The
    // others sum to {2, 2, 0, 0}, which normalises to about 0.707 twice.
    const auto average = averageEmbeddings({{2, 0, 0, 0}, {5, 5, 5}, {0, 2, 0, 0}});
    ASSERT_TRUE(average);
    EXPECT_NEAR((*average)[0], std::sqrt(0.5f), 1e-6f);
    EXPECT_NEAR((*average)[1], std::sqrt(0.5f), 1e-6f);
    EXPECT_EQ((*average)[2], 0.0f);
    EXPECT_FALSE(averageEmbeddings({}));
    // An empty first vector fails the whole average, even though a non-empty one follows.
    EXPECT_FALSE(averageEmbeddings({{}, {1}}));
}

}  // namespace
