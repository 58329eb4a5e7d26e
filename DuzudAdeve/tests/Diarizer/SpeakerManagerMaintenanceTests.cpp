/*
 * Exercises the upkeep of a speaker database: permanence, merging, removal, insertion and update,
 * moving segments between speakers, and statistics. Each test fills a fresh manager, changes it
 * through the public calls and reads the state back by id. Requests that cannot be met leave the
 * data as it was, and several are recognised by their log line, so a log capture has to exist
 * before the call it observes. The id counters are read through SpeakerManagerInternals.
 */
#include <gtest/gtest.h>

#include <set>

#include "DuzudAdeve/Diarizer/Speakers/SpeakerManager.h"
#include "DuzudAdeve/src/Diarizer/Speakers/SpeakerManagerInternals.h"
#include "DuzudAdeve/testing/TestSupport.h"
#include "SpeakerTestSupport.h"

namespace {

using namespace DuzudAdeve;
using DuzudAdeve::testing::axisEmbedding;
using DuzudAdeve::testing::knownSpeaker;
using DuzudAdeve::testing::LogCapture;
using Pair = SpeakerManager::MergeablePair;


TEST(SpeakerManagerMaintenance, PermanenceOfUnknownIdsIsOnlyWarned) {
    auto m = DuzudAdeve::testing::defaultSpeakerDatabase();
    m.upsertSpeaker(knownSpeaker("1", 1));
    // Created before the calls below, whose failure shows in the log alone: they return nothing
    // and must not add speaker 9.
    LogCapture log;
    m.makeSpeakerPermanent("9");
    m.revokePermanence("9");
    EXPECT_TRUE(log.contains("[WARN] [DuzudAdeve.SpeakerManager] Failed to mark speaker 9 as permanent (speaker not found)."));
    EXPECT_TRUE(log.contains("Failed to revoke permanence from speaker 9 (speaker not found)."));
    EXPECT_EQ(m.speakerCount(), 1u);
    m.makeSpeakerPermanent("1");
    EXPECT_EQ(m.permanentSpeakerIds(), std::vector<std::string>{"1"});
    m.revokePermanence("1");
    EXPECT_TRUE(m.permanentSpeakerIds().empty());
    // Marked once more so that resetPermanentFlags has a flag to clear.
    m.makeSpeakerPermanent("1");
    m.resetPermanentFlags();
    EXPECT_TRUE(m.permanentSpeakerIds().empty());
}

TEST(SpeakerManagerMaintenance, MergesThatChangeNothingAndOneThatDoes) {
    auto m = DuzudAdeve::testing::defaultSpeakerDatabase();
    m.upsertSpeaker(knownSpeaker("a", 1));
    m.upsertSpeaker(knownSpeaker("p", 2, true));
    // Three merges that must be refused: a speaker into itself, a permanent source while the last
    // argument protects permanent speakers, and a destination that does not exist. Neither the ids
    // nor the name may change.
    m.mergeSpeaker("a", "a", "X", false);
    m.mergeSpeaker("p", "a", "X", true);
    m.mergeSpeaker("a", "missing", "X", false);
    EXPECT_EQ(m.speakerIds(), (std::vector<std::string>{"a", "p"}));
    EXPECT_EQ(m.getSpeaker("a")->name, "Known a");
    // The same protection is on, but here the permanent speaker is the destination. It does not
    // block the merge, and the result keeps both the id p and the permanence.
    m.mergeSpeaker("a", "p", "Merged", true);
    EXPECT_EQ(m.speakerIds(), std::vector<std::string>{"p"});
    const auto merged = *m.getSpeaker("p");
    EXPECT_EQ(merged.name, "Merged");
    EXPECT_EQ(merged.duration, 10.0f);
    EXPECT_EQ(merged.updateCount, 2);
    EXPECT_TRUE(merged.isPermanent);
}

// With exclude set, a pair of two permanent speakers is left out; one permanent speaker does not
// prevent a pair but has to be its destination.
TEST(SpeakerManagerMaintenance, MergeablePairs) {
    struct Case {
        bool firstPermanent, secondPermanent, exclude;
        float threshold;
        std::size_t pairs;
        bool permanentIsDestination;
    };
    // Computed in float on purpose: 1.0f - 0.6f is about 0.39999998, while the literal 0.4f is
    // slightly larger and would no longer test equality. The comparison is strict, so a distance
    // equal to the threshold yields no pair.
    const float distance = 1.0f - 0.6f;
    const std::vector<Case> cases{
        {false, false, true, 0.5f, 1, false},
        {false, true, true, 0.5f, 1, true},
        {true, false, true, 0.5f, 1, true},
        {true, true, true, 0.5f, 0, false},
        {true, true, false, 0.5f, 1, false},
        {false, false, true, distance, 0, false},  // equal to the threshold: no pair
    };
    for (const auto& c : cases) {
        auto m = DuzudAdeve::testing::defaultSpeakerDatabase();
        m.upsertSpeaker(Speaker("a", "A", axisEmbedding(0), 1, std::nullopt, std::nullopt, c.firstPermanent));
        m.upsertSpeaker(Speaker("b", "B", axisEmbedding(0, 1, 0.6f), 1, std::nullopt, std::nullopt, c.secondPermanent));
        // A third speaker, unlike the other two, that must not show up in a pair.
        m.upsertSpeaker(knownSpeaker("far", 7));
        const auto pairs = m.findMergeablePairs(c.threshold, c.exclude);
        ASSERT_EQ(pairs.size(), c.pairs);
        // Without a pair there is no pairs[0] to check.
        if (pairs.empty()) continue;
        // Map order decides which speaker comes first: the later merges into the earlier one
        // unless the later is permanent.
        const auto list = m.getSpeakerList();
        // Takes the order from the manager itself, so the expectation does not depend on which of
        // a and b is listed first.
        std::vector<std::string> order;
        for (const auto& s : list)
            if (s.id != "far") order.push_back(s.id);
        // A pair is written as source, then destination. If just the earlier speaker is permanent,
        // the later one merges into it as usual. If both are permanent and exclude is off, the
        // later one is the destination.
        const bool laterPermanent = m.getSpeaker(order[1])->isPermanent;
        const Pair expected = laterPermanent ? Pair{order[0], order[1]} : Pair{order[1], order[0]};
        EXPECT_EQ(pairs[0], expected);
        if (c.permanentIsDestination) {
            EXPECT_TRUE(m.getSpeaker(pairs[0].destination)->isPermanent);
        }
    }
    EXPECT_TRUE(DuzudAdeve::testing::defaultSpeakerDatabase().findMergeablePairs(std::nullopt, true).empty());
}

TEST(SpeakerManagerMaintenance, Removals) {
    // An hour in the past, so that the calls taking an age in seconds find these speakers old
    // enough.
    const SpeakerTime t = std::chrono::system_clock::now() - std::chrono::hours(1);
    auto m = DuzudAdeve::testing::defaultSpeakerDatabase();
    m.upsertSpeaker(Speaker("same", "S", axisEmbedding(0), 1, t, t));
    m.upsertSpeaker(Speaker("earlier", "E", axisEmbedding(1), 1, t, t - std::chrono::milliseconds(1)));
    m.upsertSpeaker(Speaker("kept", "K", axisEmbedding(2), 1, t, t - std::chrono::hours(1), true));
    // The cut-off is strict: a speaker last updated exactly at t stays, and one updated a
    // millisecond before goes. The one named kept is an hour older still but is protected by its
    // permanence.
    m.removeSpeakersInactive(t, true);
    EXPECT_EQ(m.speakerIds(), (std::vector<std::string>{"kept", "same"}));
    m.removeSpeakersInactive(60.0, true);  // an hour old is over a minute
    EXPECT_EQ(m.speakerIds(), std::vector<std::string>{"kept"});
    // With protection off, permanence no longer saves the last speaker.
    m.removeSpeakersInactive(60.0, false);
    EXPECT_EQ(m.speakerCount(), 0u);

    auto r = DuzudAdeve::testing::defaultSpeakerDatabase();
    for (const auto& id : {"1", "2", "3"}) r.upsertSpeaker(knownSpeaker(id, 1, std::string(id) == "2"));
    // Without a second argument permanent speakers are protected, even from a predicate that
    // matches everyone; the call near the end passes false and removes one.
    r.removeSpeakers([](const Speaker&) { return true; });
    EXPECT_EQ(r.speakerIds(), std::vector<std::string>{"2"});
    // Removing 1 and 3 does not lower the counter, so their ids are not handed out again.
    EXPECT_EQ(SpeakerManagerInternals::nextSpeakerId(r), 4);
    {
        LogCapture log;
        r.removeSpeaker("2", true);
        // Protection is off here, so the absent id is the one reason left for failing.
        r.removeSpeaker("5", false);
        EXPECT_TRUE(log.contains("Failed to remove speaker: 2 (Speaker is permanent)"));
        EXPECT_TRUE(log.contains("Failed to remove speaker: 5 (Speaker not found)"));
    }
    r.removeSpeaker("2", false);
    EXPECT_EQ(r.speakerCount(), 0u);
    r.upsertSpeaker(knownSpeaker("6", 1, true));
    r.removeSpeakers([](const Speaker&) { return true; }, false);
    EXPECT_EQ(r.speakerCount(), 0u);
}

TEST(SpeakerManagerMaintenance, UpsertsAndTheirCounters) {
    auto m = DuzudAdeve::testing::defaultSpeakerDatabase();
    // Four embeddings on different axes match no earlier speaker, so each call creates one, with
    // ids 1 to 4.
    for (int i = 0; i < 4; ++i) m.assignSpeaker(axisEmbedding(static_cast<std::size_t>(i)), 2.0f, 1, std::nullopt, std::nullopt);
    EXPECT_EQ(SpeakerManagerInternals::nextSpeakerId(m), 5);
    // The norm of 256 values of 2 is 2 × 16 = 32, so each value becomes 2 / 32 = 1 / 16 on
    // insertion. With no name given, the id serves as the name.
    m.upsertSpeaker("42", std::nullopt, std::vector<float>(256, 2.0f), 3.0f, {}, 1, std::nullopt, std::nullopt, true);
    EXPECT_EQ(SpeakerManagerInternals::highestSpeakerId(m), 42);
    EXPECT_EQ(SpeakerManagerInternals::nextSpeakerId(m), 43);
    const auto inserted = *m.getSpeaker("42");
    EXPECT_EQ(inserted.name, "42");
    EXPECT_NEAR(inserted.currentEmbedding[0], 1.0f / 16.0f, 1e-7f);  // rescaled on insertion
    m.upsertSpeaker(knownSpeaker("7", 7));
    m.upsertSpeaker(knownSpeaker("abc", 8));
    // A lower number such as 7 does not pull the counters back, and an id that is not a number
    // leaves them alone.
    EXPECT_EQ(SpeakerManagerInternals::highestSpeakerId(m), 42);
    EXPECT_EQ(SpeakerManagerInternals::nextSpeakerId(m), 43);

    // An update keeps the name, the creation time and the permanence, and takes the embedding as given.
    const SpeakerTime createdAt = inserted.createdAt;
    // Passes another creation time and a permanence of false to show that an update ignores both,
    // while the duration and the update count are replaced, not added to.
    m.upsertSpeaker("42", std::nullopt, std::vector<float>(256, 2.0f), 9.0f, {}, 4, SpeakerTime{}, std::nullopt, false);
    const auto updated = *m.getSpeaker("42");
    EXPECT_EQ(updated.name, "42");
    EXPECT_TRUE(updated.isPermanent);
    EXPECT_EQ(updated.currentEmbedding[0], 2.0f);
    EXPECT_EQ(updated.duration, 9.0f);
    EXPECT_EQ(updated.updateCount, 4);
    EXPECT_EQ(updated.createdAt, createdAt);
    // This axis is far from all stored speakers, so a new one is created, and its id continues
    // from the inserted 42 and not from the four assigned ones.
    EXPECT_EQ(m.assignSpeaker(axisEmbedding(200), 2.0f, 1, std::nullopt, std::nullopt)->id, "43");
}

TEST(SpeakerManagerMaintenance, SegmentReassignment) {
    auto m = DuzudAdeve::testing::defaultSpeakerDatabase();
    Speaker from("1", "A", axisEmbedding(0));
    // A timestamp of its own makes this embedding recognisable after the move, as both hold the
    // same vector.
    const RawEmbedding moved(platform::UUID::random(), axisEmbedding(0), SpeakerTime{} + std::chrono::seconds(3));
    from.rawEmbeddings = {RawEmbedding(platform::UUID::random(), axisEmbedding(0), {}), moved};
    m.upsertSpeaker(from);
    m.upsertSpeaker(knownSpeaker("2", 1));
    const auto stranger = platform::UUID::random();
    {
        LogCapture log;
        // First a segment that speaker 1 does not have, then a destination that does not exist.
        // Both return false, and the segment counts checked below must be unchanged.
        EXPECT_FALSE(m.reassignSegment(stranger, "1", "2"));
        EXPECT_FALSE(m.reassignSegment(moved.segmentId, "1", "9"));
        EXPECT_TRUE(log.contains("Segment " + stranger.uuidString() + " not found in speaker 1"));
        EXPECT_TRUE(log.contains("One or both speakers not found: from=1, to=9"));
    }
    EXPECT_EQ(m.getSpeaker("1")->rawEmbeddings.size(), 2u);
    EXPECT_TRUE(m.getSpeaker("2")->rawEmbeddings.empty());
    // A snapshot from before the move, to compare with afterwards.
    const auto targetBefore = *m.getSpeaker("2");
    ASSERT_TRUE(m.reassignSegment(moved.segmentId, "1", "2"));
    EXPECT_EQ(m.getSpeaker("1")->rawEmbeddings.size(), 1u);
    const auto target = *m.getSpeaker("2");
    ASSERT_EQ(target.rawEmbeddings.size(), 1u);
    EXPECT_EQ(target.rawEmbeddings[0].timestamp, moved.timestamp);
    // The move carries over the raw embedding without recomputing the target's current embedding
    // or counting as an update.
    EXPECT_EQ(target.currentEmbedding, targetBefore.currentEmbedding);
    EXPECT_EQ(target.updateCount, targetBefore.updateCount);
}

TEST(SpeakerManagerMaintenance, StatisticsAndSortedLists) {
    DuzudAdeve::testing::SpeakerLogLines log;
    auto m = log.database();
    // An empty database gives zeros, so the averages must not divide by the number of speakers.
    const auto empty = m.getGlobalSpeakerStats();
    EXPECT_EQ(empty.totalSpeakers, 0u);
    EXPECT_EQ(empty.totalDuration, 0.0f);
    EXPECT_EQ(empty.averageConfidence, 0.0f);
    EXPECT_EQ(empty.speakersWithHistory, 0u);
    for (const auto& id : {"2", "10", "1"}) m.upsertSpeaker(knownSpeaker(id, 1));
    // Ids sort as text, not as numbers, which puts 10 before 2.
    EXPECT_EQ(m.speakerIds(), (std::vector<std::string>{"1", "10", "2"}));
    EXPECT_EQ(m.getCurrentSpeakerNames(), m.speakerIds());
    m.removeSpeaker("1", false);
    // Both ids already exist, so these calls update them with known values: the durations add up
    // to 1.5 + 1.0 = 2.5 s, and just speaker 2 has a raw embedding as history.
    m.upsertSpeaker("2", std::nullopt, axisEmbedding(1), 1.5f, {RawEmbedding(platform::UUID::random(), axisEmbedding(1), {})}, 30,
                    std::nullopt, std::nullopt, false);
    m.upsertSpeaker("10", std::nullopt, axisEmbedding(1), 1.0f, {}, 10, std::nullopt, std::nullopt, false);
    const auto stats = m.getGlobalSpeakerStats();
    EXPECT_EQ(stats.totalSpeakers, 2u);
    EXPECT_EQ(stats.totalDuration, 2.5f);
    EXPECT_EQ(stats.averageConfidence, 1.0f);  // a ratio of 2.00, capped
    EXPECT_EQ(stats.speakersWithHistory, 1u);
    // The log shows the average before the cap, 2.00, while the returned value stops at 1.
    EXPECT_TRUE(log.has(AppLogger::Level::info,
                        "Global stats - Speakers: 2, Duration: 2.5s, Avg confidence: 2.00, With history: 1"));
    EXPECT_TRUE(log.has(AppLogger::Level::info, "Inserted new speaker: 10"));
    EXPECT_TRUE(log.has(AppLogger::Level::info, "Updated existing speaker: 10"));
    EXPECT_TRUE(log.has(AppLogger::Level::info, "Removing speaker: 1"));
    // A copy is a separate database.
    auto copy = m;
    // Clearing the copy must leave both speakers in the original.
    copy.reset(false);
    EXPECT_EQ(m.speakerCount(), 2u);
    EXPECT_EQ(m.getAllSpeakers().size(), 2u);
}

}  // namespace
