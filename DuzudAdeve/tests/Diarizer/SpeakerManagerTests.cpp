/*
 * Drives the speaker database through its public calls and checks ids, counts, stored speakers and
 * log lines. The first tests pin single rules by hand: creation, attribution, searching, seeding,
 * resets and the end of the number range. They rely on axis embeddings, whose cosine distances are
 * known beforehand, so a segment can be placed on either side of a threshold. The last two tests
 * replay seeded random operations and check after each step that the next number exceeds the
 * stored ids, or that searches agree with a plain scan. The counter itself is read through
 * SpeakerManagerInternals.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <limits>
#include <random>
#include <set>

#include "DuzudAdeve/Diarizer/Speakers/SpeakerManager.h"
#include "DuzudAdeve/Diarizer/Speakers/SpeakerUtilities.h"
#include "DuzudAdeve/src/Diarizer/Speakers/SpeakerManagerInternals.h"
#include "DuzudAdeve/testing/TestSupport.h"
#include "SpeakerTestSupport.h"

namespace {

using namespace DuzudAdeve;
using DuzudAdeve::testing::axisEmbedding;
using DuzudAdeve::testing::knownSpeaker;
using DuzudAdeve::testing::LogCapture;
using Mode = SpeakerInitializationMode;


// Shorthand for the counter the database will use for its next created speaker. The optional is
// empty once no number is left, so a comparison with a plain number also fails in that state.
std::optional<std::int64_t> nextNumber(const SpeakerManager& m) { return SpeakerManagerInternals::nextSpeakerId(m); }

TEST(SpeakerManager, TheFirstSpeakerIsOneAndWrongSizesAreRefused) {
    auto m = DuzudAdeve::testing::defaultSpeakerDatabase();
    // The name passed as the last argument does not reach a newly created speaker: the expected
    // name below is built from the number, "Speaker 1".
    const auto first = m.assignSpeaker(axisEmbedding(0), 2.0f, 1.0f, std::nullopt, "ignored");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->id, "1");
    EXPECT_EQ(first->name, "Speaker 1");
    EXPECT_EQ(first->rawEmbeddings.size(), 1u);
    EXPECT_EQ(first->duration, 2.0f);
    EXPECT_EQ(nextNumber(m), 2);
    // One value too few and one too many around the required 256. Both calls last 5 seconds, so
    // the duration rule cannot be what refuses them.
    for (const std::size_t size : {255u, 257u}) {
        LogCapture log;
        EXPECT_FALSE(m.assignSpeaker(std::vector<float>(size, 1.0f), 5.0f, 1.0f, std::nullopt, std::nullopt));
        EXPECT_TRUE(log.contains("[ERROR] [DuzudAdeve.SpeakerManager] Invalid embedding size: " + std::to_string(size)));
    }
    // A refused embedding must not use up a number, or the ids would show gaps.
    EXPECT_EQ(nextNumber(m), 2);
    EXPECT_EQ(SpeakerManagerInternals::highestSpeakerId(m), 1);
    // The same voice again joins speaker 1; a far one with too little speech is dropped.
    EXPECT_EQ(m.assignSpeaker(axisEmbedding(0), 1.0f, 1.0f, std::nullopt, std::nullopt)->id, "1");
    // Axis 5 is at right angles to axis 0, so its distance is 1.0, past the 0.84 limit. With 0.5
    // of the required 1.0 seconds no speaker may be created. The next call brings exactly 1.0
    // second and receives "2", which shows that the dropped segment took no number.
    EXPECT_FALSE(m.assignSpeaker(axisEmbedding(5), 0.5f, 1.0f, std::nullopt, std::nullopt));
    EXPECT_EQ(m.assignSpeaker(axisEmbedding(5), 1.0f, 1.0f, std::nullopt, std::nullopt)->id, "2");
}

TEST(SpeakerManager, LinesAtEveryLevel) {
    using Level = AppLogger::Level;
    // Matching here is on level and complete text, so rewording a message, moving it to another
    // level or formatting a number differently breaks this test. The distances must print as "inf"
    // and "1.0".
    DuzudAdeve::testing::SpeakerLogLines log;
    auto m = log.database();
    m.assignSpeaker(axisEmbedding(0), 2.0f, 1.0f, std::nullopt, std::nullopt);
    // An empty database has no closest speaker, so the reported distance is infinity.
    EXPECT_TRUE(log.has(Level::info, "Created new speaker 1 (distance to closest: inf)"));
    m.assignSpeaker(axisEmbedding(1), 0.5f, 1.0f, std::nullopt, std::nullopt);
    EXPECT_TRUE(log.has(Level::debug, "Audio segment too short (0.5s) to create new speaker"));
    m.assignSpeaker(axisEmbedding(5), 2.0f, 1.0f, std::nullopt, std::nullopt);
    EXPECT_TRUE(log.has(Level::info, "Created new speaker 2 (distance to closest: 1.0)"));
    // Five speakers are the two created above plus these three. The next number follows the
    // highest numeric id, 10, and the id "x" takes no part in that.
    m.initializeKnownSpeakers({knownSpeaker("3", 3), knownSpeaker("x", 4), knownSpeaker("10", 5)}, Mode::skip, true);
    EXPECT_TRUE(log.has(Level::info, "Initialized known speaker: 10 with 0 raw embeddings"));
    EXPECT_TRUE(log.has(Level::info, "Initialized with 5 known speakers, next ID will be: 11"));
    m.reset(true);
    EXPECT_TRUE(log.has(Level::info, "Speaker database reset"));
}

TEST(SpeakerManager, ThresholdEdges) {
    // Written as the same float subtraction that the distance comes from, so that equality is
    // exact. The literal 0.4f would not do, because 1.0f - 0.6f rounds to a slightly smaller
    // float.
    const float distance = 1.0f - 0.6f;  // axis 0 against axis 0 tipped to cosine 0.6
    const auto query = axisEmbedding(0, 1, 0.6f);
    struct Case {
        const char* name;
        float speakerThreshold, embeddingThreshold, duration;
        // From here on the fields are expected results: the speaker count of the database, then
        // the update count, history length and total duration of speaker "1" after one segment.
        std::size_t speakers;
        std::int64_t updateCount;
        std::size_t history;
        float storedDuration;
    };
    const std::vector<Case> cases{
        // A distance equal to the threshold is not attributed: the segment starts speaker 2.
        {"equal to the threshold", distance, 0.1f, 1.0f, 2, 1, 1, 5.0f},
        // Equal to the embedding threshold: only the duration is added.
        {"equal to the embedding threshold", 0.9f, distance, 1.5f, 1, 1, 1, 6.5f},
        // Below both: folded in.
        {"below both", 0.9f, 0.5f, 1.5f, 1, 2, 2, 6.5f},
        // Too short to create and not attributed: dropped.
        {"too short", distance, 0.1f, 0.5f, 1, 1, 1, 5.0f},
    };
    for (const auto& c : cases) {
        // The minimum duration is 1.0 second in every case, so only the last case, with 0.5
        // seconds, falls under it.
        SpeakerManager m(c.speakerThreshold, c.embeddingThreshold, 1.0f, 2.0f);
        // Speaker 1 starts with 5 seconds, one history entry, an update count of 1 and the epoch
        // as its update time. An attributed segment of 1.5 seconds therefore shows up as 6.5, and
        // a changed time stamp is easy to tell from an untouched one.
        m.upsertSpeaker("1", "A", axisEmbedding(0), 5.0f, {RawEmbedding(platform::UUID::random(), axisEmbedding(0), {})},
                        1, std::nullopt, SpeakerTime{}, false);
        const auto before = m.getSpeaker("1")->currentEmbedding;
        m.assignSpeaker(query, c.duration, 1.0f, std::nullopt, std::nullopt);
        EXPECT_EQ(m.speakerCount(), c.speakers) << c.name;
        const auto stored = *m.getSpeaker("1");
        EXPECT_EQ(stored.updateCount, c.updateCount) << c.name;
        EXPECT_EQ(stored.rawEmbeddings.size(), c.history) << c.name;
        EXPECT_EQ(stored.duration, c.storedDuration) << c.name;
        // The main embedding may move only together with the update count. A segment that merely
        // adds duration has to leave it identical, value for value.
        EXPECT_EQ(stored.currentEmbedding == before, c.updateCount == 1) << c.name;
        // The update time follows the duration instead: it changes even when the embedding was too
        // far away to be folded in.
        EXPECT_EQ(stored.updatedAt != SpeakerTime{}, c.storedDuration != 5.0f) << c.name;
        // The searches count equality as a match.
        const auto found = m.findSpeaker(query, distance);
        ASSERT_TRUE(found.id) << c.name;
        // Where speaker 1 kept its embedding, it lies exactly on this limit. This is the opposite
        // of attribution, which needs a distance strictly below its threshold, so the two
        // comparisons must not be unified.
        const auto matches = m.findMatchingSpeakers(query, distance);
        EXPECT_FALSE(matches.empty()) << c.name;
    }
    // An explicit threshold replaces the stored one for one call.
    auto m = DuzudAdeve::testing::defaultSpeakerDatabase();
    m.assignSpeaker(axisEmbedding(0), 2.0f, 1.0f, std::nullopt, std::nullopt);
    // The distance of about 0.4 is well within the default 0.84 and would join speaker 1. Passing
    // that same distance as the threshold turns it into a miss, and speaker 2 is created.
    EXPECT_EQ(m.assignSpeaker(query, 2.0f, 1.0f, distance, std::nullopt)->id, "2");
    // A duration exactly the minimum creates.
    EXPECT_EQ(m.assignSpeaker(axisEmbedding(9), 1.0f, 1.0f, std::nullopt, std::nullopt)->id, "3");
}

TEST(SpeakerManager, AnAllZeroEmbeddingMatchesNobodyAndKeepsNoHistory) {
    auto m = DuzudAdeve::testing::defaultSpeakerDatabase();
    m.assignSpeaker(axisEmbedding(0), 2.0f, 1.0f, std::nullopt, std::nullopt);
    LogCapture log;
    // Zeros have the right size and enough duration, so the segment still creates a speaker. The
    // embedding is stored as it came, without a division by its zero length, while the history
    // refuses it.
    const auto zero = m.assignSpeaker(std::vector<float>(256, 0.0f), 2.0f, 1.0f, std::nullopt, std::nullopt);
    ASSERT_TRUE(zero);
    EXPECT_EQ(zero->id, "2");
    EXPECT_EQ(zero->currentEmbedding, std::vector<float>(256, 0.0f));
    EXPECT_TRUE(zero->rawEmbeddings.empty());
    EXPECT_TRUE(log.contains("Zero magnitude embedding detected"));
}

TEST(SpeakerManager, SearchesOnAnEmptyAndAFilledDatabase) {
    auto m = DuzudAdeve::testing::defaultSpeakerDatabase();
    EXPECT_FALSE(m.findSpeaker(axisEmbedding(0), std::nullopt).id);
    // With nobody stored the distance is infinity rather than zero, so a caller comparing it with
    // a limit does not mistake it for a perfect match.
    EXPECT_EQ(m.findSpeaker(axisEmbedding(0), std::nullopt).distance, std::numeric_limits<float>::infinity());
    EXPECT_TRUE(m.findMatchingSpeakers(axisEmbedding(0), std::nullopt).empty());
    m.upsertSpeaker(knownSpeaker("near", 0));
    m.upsertSpeaker(Speaker("tipped", "T", axisEmbedding(0, 1, 0.8f)));
    m.upsertSpeaker(knownSpeaker("far", 1));
    // The distances are 0 for "near", 1 - 0.8 = 0.2 for "tipped" and 1 for "far". A limit of 0.5
    // keeps the first two, and the nearest one is expected first.
    const auto matches = m.findMatchingSpeakers(axisEmbedding(0), 0.5f);
    ASSERT_EQ(matches.size(), 2u);
    EXPECT_EQ(matches[0].first, "near");
    EXPECT_EQ(matches[1].first, "tipped");
    EXPECT_NEAR(matches[1].second, 0.2f, 1e-6f);
    const auto ids = m.findSpeakers([](const Speaker& s) { return s.name.starts_with("Known"); });
    // Compared as sets because the order in which the predicate search returns ids is not part of
    // what is checked.
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()), (std::set<std::string>{"near", "far"}));
}

TEST(SpeakerManager, SeedingModes) {
    struct Case {
        Mode mode;
        // The first flag marks the stored speaker "2" as permanent. The second is handed to the
        // seeding call and decides whether permanent speakers are protected from it.
        bool storedPermanent, preserve;
        // Null where no clash is expected: a reset that drops the old speaker "2" leaves nothing
        // to collide with.
        const char* warning;
        const char* name;  // of speaker "2" afterwards
        std::size_t count;
    };
    const std::vector<Case> cases{
        {Mode::skip, false, true, "Speaker 2 is already initialized. Skipping new speaker.", "Old", 2},
        {Mode::merge, false, true, "Speaker 2 is already initialized. Merging with old speaker.", "Known 2", 2},
        {Mode::merge, true, true,
         "Failed to merge Speaker 2 into Speaker 2 because the existing speaker is permanent. Skipping", "Old", 2},
        {Mode::overwrite, false, true, "Speaker 2 is already initialized. Overwriting old speaker.", "Known 2", 2},
        {Mode::overwrite, true, true, "Failed to overwrite Speaker 2 because it is permanent. Skipping", "Old", 2},
        {Mode::overwrite, true, false, "Speaker 2 is already initialized. Overwriting old speaker.", "Known 2", 2},
        {Mode::reset, true, true, "Failed to overwrite Speaker 2 because it is permanent. Skipping", "Old", 1},
        {Mode::reset, false, true, nullptr, "Known 2", 1},
    };
    // Each case starts with "2" and a non-permanent "40", then seeds another "2". In reset mode
    // "40" disappears, which gives a count of 1. If "2" is permanent and preserved, it survives
    // the reset and then also blocks its replacement, so the name stays "Old".
    for (const auto& c : cases) {
        auto m = DuzudAdeve::testing::defaultSpeakerDatabase();
        m.upsertSpeaker(Speaker("2", "Old", axisEmbedding(3), 1.0f, std::nullopt, std::nullopt, c.storedPermanent));
        m.upsertSpeaker(knownSpeaker("40", 4));
        LogCapture log;
        // The second entry has only two values. It must be skipped with a warning in each mode and
        // must not add to the count.
        m.initializeKnownSpeakers({knownSpeaker("2", 7), Speaker("bad", "B", {1, 0})}, c.mode, c.preserve);
        EXPECT_TRUE(log.contains("[WARN] [DuzudAdeve.SpeakerManager] Skipping speaker bad - invalid embedding size: 2"));
        if (c.warning) {
            EXPECT_TRUE(log.contains(c.warning)) << log.text();
        }
        EXPECT_EQ(m.getSpeaker("2")->name, c.name);
        EXPECT_EQ(m.speakerCount(), c.count);
        // Seeding never leaves the next number on a stored id (40 stays unless a reset dropped it).
        EXPECT_EQ(nextNumber(m), c.count == 2 ? 41 : 3) << static_cast<int>(c.mode);
    }
    // A known speaker is taken as it is: no rescaling.
    auto m = DuzudAdeve::testing::defaultSpeakerDatabase();
    Speaker loud("5", "L", axisEmbedding(1));
    // Set after construction on purpose, since the constructor scales an embedding to length one
    // and would hide whether seeding rescales it.
    loud.currentEmbedding[1] = 3.0f;
    m.initializeKnownSpeakers({loud}, Mode::skip, true);
    EXPECT_EQ(m.getSpeaker("5")->currentEmbedding[1], 3.0f);
}

TEST(SpeakerManager, CountersAfterSeedingAndResets) {
    auto m = DuzudAdeve::testing::defaultSpeakerDatabase();
    m.initializeKnownSpeakers({knownSpeaker("3", 3), knownSpeaker("x", 4), knownSpeaker("10", 5)}, Mode::skip, true);
    // Ids are compared as numbers. As text, "3" would rank above "10" and the next id could
    // collide with a stored one.
    EXPECT_EQ(SpeakerManagerInternals::highestSpeakerId(m), 10);
    EXPECT_EQ(m.assignSpeaker(axisEmbedding(9), 2.0f, 1.0f, std::nullopt, std::nullopt)->id, "11");

    auto r = DuzudAdeve::testing::defaultSpeakerDatabase();
    for (const auto& [id, permanent] : std::vector<std::pair<std::string, bool>>{{"2", true}, {"3", false}, {"7", true}, {"9", false}}) {
        r.upsertSpeaker(knownSpeaker(id, static_cast<std::size_t>(std::stoi(id)), permanent));
    }
    // A copy, so that both kinds of reset start from the same four speakers.
    auto kept = r;
    kept.reset(true);
    EXPECT_EQ(kept.speakerIds(), (std::vector<std::string>{"2", "7"}));
    // The counter is recalculated from the survivors 2 and 7, giving 8. The dropped id 9 no longer
    // holds it at 10, so numbers of removed speakers can be handed out again.
    EXPECT_EQ(nextNumber(kept), 8);
    r.reset(false);
    EXPECT_EQ(r.speakerCount(), 0u);
    EXPECT_EQ(nextNumber(r), 1);
}

TEST(SpeakerManager, TheLargestNumberLeavesNoNextOne) {
    const std::string largest = std::to_string(std::numeric_limits<std::int64_t>::max());
    auto m = DuzudAdeve::testing::defaultSpeakerDatabase();
    m.initializeKnownSpeakers({knownSpeaker(largest, 1, true)}, Mode::reset, true);
    // One more than the largest 64-bit number would overflow, so the counter becomes empty instead
    // of wrapping round to a negative or used id.
    EXPECT_FALSE(nextNumber(m));
    LogCapture log;
    // Axis 9 matches nobody and would need a new speaker. Without a number the call returns
    // nothing, logs an error and leaves the database as it was.
    EXPECT_FALSE(m.assignSpeaker(axisEmbedding(9), 2.0f, 1.0f, std::nullopt, std::nullopt));
    EXPECT_TRUE(log.contains("[ERROR] [DuzudAdeve.SpeakerManager] No speaker number left after " + largest));
    EXPECT_EQ(m.speakerCount(), 1u);
    // Its own voice is still attributed; a reset keeping it keeps the counter exhausted.
    EXPECT_EQ(m.assignSpeaker(axisEmbedding(1), 2.0f, 1.0f, std::nullopt, std::nullopt)->id, largest);
    m.reset(true);
    EXPECT_FALSE(nextNumber(m));
    // Dropping the permanent speaker too removes the highest id, and counting starts again at 1.
    m.reset(false);
    EXPECT_EQ(nextNumber(m), 1);
}

// Seeded random runs of attribution, seeding in every mode, upserts and resets: no two speakers ever
// share an id (a created speaker's id was free) and the next number stays above every numeric id.
TEST(SpeakerManager, RandomRunsNeverHandOutAnIdInUse) {
    // Fixed seeds make a failing run repeatable, and the seed in the failure message tells which
    // run to replay.
    for (unsigned seed = 1; seed <= 20; ++seed) {
        std::mt19937 random(seed);
        auto m = DuzudAdeve::testing::defaultSpeakerDatabase();
        for (int step = 0; step < 150; ++step) {
            const auto before = m.speakerIds();
            const int op = std::uniform_int_distribution<int>(0, 9)(random);
            // Thirty possible ids over 150 steps make clashes between seeded, upserted and created
            // speakers frequent, which is the situation under test.
            const auto id = std::to_string(std::uniform_int_distribution<int>(1, 30)(random));
            // Out of ten equally likely values, five attribute a segment, three seed one speaker,
            // one upserts and one resets while keeping permanent speakers.
            if (op <= 4) {
                const auto size = m.speakerCount();
                const auto speaker = m.assignSpeaker(DuzudAdeve::testing::randomEmbedding(random), 2.0f, 1.0f,
                                                     std::nullopt, std::nullopt);
                // Attribution may also return an existing speaker, whose id is of course in the
                // earlier list. Only a grown count proves a creation, and only then must the id
                // have been free.
                if (speaker && m.speakerCount() > size) {
                    EXPECT_EQ(std::count(before.begin(), before.end(), speaker->id), 0) << seed << " " << step;
                }
            } else if (op <= 7) {
                const auto mode = static_cast<Mode>(std::uniform_int_distribution<int>(0, 3)(random));
                Speaker known(id, std::nullopt, DuzudAdeve::testing::randomEmbedding(random));
                known.isPermanent = random() % 2;
                m.initializeKnownSpeakers({known}, mode, random() % 2);
            } else if (op == 8) {
                m.upsertSpeaker(id, std::nullopt, DuzudAdeve::testing::randomEmbedding(random), 1.0f, {}, 1,
                                std::nullopt, std::nullopt, random() % 2);
            } else {
                m.reset(true);
            }
            const auto following = nextNumber(m);
            ASSERT_TRUE(following);
            for (const auto& stored : m.speakerIds()) {
                EXPECT_GT(*following, std::stoll(stored)) << seed;  // every id of this run is a number
            }
        }
    }
}

// The search reads the embeddings from a matrix of its own: after every kind of write, and in a copy whose
// original changes on, it answers as a search over the stored speakers themselves does.
TEST(SpeakerManager, SearchesSeeEveryWrite) {
    // The reference answer: a plain scan over copies of the stored speakers that never touches the
    // search matrix. The starting pair, with its infinite distance, comes back unchanged if nobody
    // is stored.
    const auto nearest = [](const SpeakerManager& m, const std::vector<float>& query) {
        std::pair<std::string, float> best{"", std::numeric_limits<float>::infinity()};
        for (const auto& [id, speaker] : m.getAllSpeakers()) {
            const float d = SpeakerUtilities::cosineDistance(query, speaker.currentEmbedding);
            if (d < best.second) best = {id, d};
        }
        return best;
    };
    const auto expectSameSearch = [&](const SpeakerManager& m, std::mt19937& random, const std::string& where) {
        for (int probe = 0; probe < 4; ++probe) {
            auto query = DuzudAdeve::testing::randomEmbedding(random);
            const auto all = m.getAllSpeakers();
            // Even probes sit close to a randomly chosen stored speaker, which exposes a stale or
            // misplaced matrix row. Odd probes are unrelated random vectors.
            if (probe % 2 == 0 && !all.empty()) {
                auto stored = std::next(all.begin(), static_cast<long>(random() % all.size()));
                for (std::size_t k = 0; k < query.size(); ++k) query[k] = stored->second.currentEmbedding[k] + 0.01f * query[k];
            }
            const auto expected = nearest(m, query);
            // Cosine distance cannot exceed 2, so this limit rules nobody out. The default would
            // reject most random probes, whose distances lie around 1.
            const auto found = m.findSpeaker(query, 2.0f);
            if (expected.first.empty()) {
                EXPECT_FALSE(found.id) << where;
                continue;
            }
            // A failed assertion leaves only this lambda; the random run in the caller goes on.
            ASSERT_TRUE(found.id) << where;
            EXPECT_EQ(*found.id, expected.first) << where;
            // The matrix search and the scan may round differently, hence the small tolerance on
            // the distance, while the id has to agree exactly.
            EXPECT_NEAR(found.distance, expected.second, 1e-5f) << where;
        }
    };
    for (unsigned seed = 1; seed <= 10; ++seed) {
        std::mt19937 random(seed);
        auto m = DuzudAdeve::testing::defaultSpeakerDatabase();
        std::optional<SpeakerManager> copy;
        for (int step = 0; step < 120; ++step) {
            const int op = std::uniform_int_distribution<int>(0, 9)(random);
            const auto id = std::to_string(std::uniform_int_distribution<int>(1, 12)(random));
            const auto other = std::to_string(std::uniform_int_distribution<int>(1, 12)(random));
            const auto ids = m.speakerIds();
            switch (op) {
                case 0:
                case 1:  // a voice near a stored one refines it; a far one starts a speaker
                    if (!ids.empty() && op == 0) {
                        auto voice = m.getSpeaker(ids[random() % ids.size()])->currentEmbedding;
                        const auto noise = DuzudAdeve::testing::randomEmbedding(random);
                        // For a stored voice of length one, 256 noise values of about 0.02 add a
                        // vector of length 0.02 * 16 = 0.32. The distance is then about 0.05, well
                        // below both default thresholds, so the segment is folded in.
                        for (std::size_t k = 0; k < voice.size(); ++k) voice[k] += 0.02f * noise[k];
                        m.assignSpeaker(voice, 3.0f, 1.0f, std::nullopt, std::nullopt);
                    } else {
                        m.assignSpeaker(DuzudAdeve::testing::randomEmbedding(random), 3.0f, 1.0f, std::nullopt,
                                        std::nullopt);
                    }
                    break;
                case 2:
                    m.upsertSpeaker(id, std::nullopt, DuzudAdeve::testing::randomEmbedding(random), 1.0f, {}, 1,
                                    std::nullopt, std::nullopt, false);
                    break;
                case 3:
                    // The two ids are drawn independently and may be equal or not stored. Whatever
                    // the merge does then, matrix and speakers must still agree.
                    m.mergeSpeaker(id, other, std::nullopt, false);
                    break;
                case 4:
                    m.removeSpeaker(id, false);
                    break;
                case 5:
                    m.initializeKnownSpeakers({Speaker(id, std::nullopt, DuzudAdeve::testing::randomEmbedding(random))},
                                              static_cast<Mode>(random() % 4), false);
                    break;
                case 6:
                    m.removeSpeakers([&](const Speaker& s) { return s.id == id; }, false);
                    break;
                case 7:
                    // Moving a segment needs two speakers and at least one history entry in the
                    // first; otherwise the step changes nothing.
                    if (ids.size() > 1 && !m.getSpeaker(ids[0])->rawEmbeddings.empty())
                        m.reassignSegment(m.getSpeaker(ids[0])->rawEmbeddings.front().segmentId, ids[0], ids[1]);
                    break;
                case 8:
                    // Replaces any earlier copy. Later steps write to the original alone, so a
                    // matrix shared between the two would show up in the copy's searches.
                    copy = m;
                    break;
                default:
                    // Only steps 9, 49 and 89 can reset, and only if this operation is drawn
                    // there, so the database has time to fill up.
                    if (step % 40 == 9) m.reset(false);
                    break;
            }
            expectSameSearch(m, random, "seed " + std::to_string(seed) + " step " + std::to_string(step));
            if (copy) expectSameSearch(*copy, random, "copy, seed " + std::to_string(seed));
        }
    }
}

}  // namespace
