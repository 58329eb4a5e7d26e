/*
 * Checks a single speaker record apart from the database: how its main embedding follows its
 * history, how two speakers merge, what counts as equal, and how it is written to JSON and turned
 * into a sendable snapshot. Short embeddings along one axis keep the expected means readable by
 * eye. Several tests use the epoch as a time stamp so that an unwanted update becomes visible.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <unordered_set>

#include "DuzudAdeve/Diarizer/Speakers/Speaker.h"
#include "platform/foundation/JsonLibrary.h"

namespace {

using namespace DuzudAdeve;
using std::chrono::milliseconds;

std::vector<float> unit(std::size_t n, std::size_t hot) {
    std::vector<float> v(n, 0.0f);
    v[hot] = 1.0f;
    return v;
}

// The segment id is random, so tests that later look an entry up have to keep the returned object
// or its id.
RawEmbedding rawAt(std::size_t hot, SpeakerTime time) { return RawEmbedding(platform::UUID::random(), unit(4, hot), time); }

TEST(Speaker, ANewSpeakersFirstFoldInDiscardsTheCreationEmbedding) {
    Speaker speaker("1", std::nullopt, {3, 0, 0, 0});
    EXPECT_EQ(speaker.name, "1");
    // The constructor scales to length one, so {3, 0, 0, 0} is stored as {1, 0, 0, 0}.
    EXPECT_EQ(speaker.currentEmbedding, unit(4, 0));
    EXPECT_EQ(speaker.createdAt, speaker.updatedAt);
    const auto segment = platform::UUID::random();
    // The creation embedding is not part of the history. The first fold-in makes the new entry the
    // whole history, and the main embedding becomes its direction, axis 1. A blend with the old
    // value would leave a share on axis 0 despite the weight of 0.9.
    speaker.updateMainEmbedding(2.5f, {0, 5, 0, 0}, segment, 0.9f);
    ASSERT_EQ(speaker.rawEmbeddings.size(), 1u);
    EXPECT_EQ(speaker.rawEmbeddings[0].segmentId, segment);
    EXPECT_NEAR(speaker.currentEmbedding[1], 1.0f, 1e-6f);
    EXPECT_NEAR(speaker.currentEmbedding[0], 0.0f, 1e-6f);
    EXPECT_EQ(speaker.duration, 2.5f);
    EXPECT_EQ(speaker.updateCount, 2);
}

TEST(Speaker, WeakEmbeddingsChangeNothing) {
    // No direction, no values, a NaN, and a length of 0.09. The last one shows that the check is a
    // minimum length and not merely a test for zero.
    for (const auto& weak : std::vector<std::vector<float>>{{0, 0, 0, 0}, {}, {NAN, 1, 0, 0}, {0.09f, 0, 0, 0}}) {
        Speaker speaker("1", "A", {1, 0, 0, 0}, 1.0f, SpeakerTime{}, SpeakerTime{});
        speaker.updateMainEmbedding(2.0f, weak, platform::UUID::random(), 0.9f);
        // The history has its own check: an entry without values is refused here as well, even
        // when it does not come through a fold-in.
        speaker.addRawEmbedding(RawEmbedding(platform::UUID::random(), {}, SpeakerTime{}));
        EXPECT_TRUE(speaker.rawEmbeddings.empty());
        EXPECT_EQ(speaker.duration, 1.0f);
        EXPECT_EQ(speaker.updateCount, 1);
        EXPECT_EQ(speaker.updatedAt, SpeakerTime{});
    }
}

TEST(Speaker, AFoldInOfAnotherLengthIsCountedWithoutABlend) {
    Speaker speaker("1", "A", {1, 0, 0, 0});
    speaker.addRawEmbedding(rawAt(0, SpeakerTime{}));
    // Three values cannot be blended with four. The entry still joins the history and counts
    // towards duration and updates, but the main embedding stays on axis 0.
    speaker.updateMainEmbedding(1.0f, {0, 1, 0}, platform::UUID::random(), 0.5f);
    EXPECT_EQ(speaker.rawEmbeddings.size(), 2u);
    EXPECT_EQ(speaker.currentEmbedding, unit(4, 0));  // mean of the entries of the first entry's length
    EXPECT_EQ(speaker.duration, 1.0f);
    EXPECT_EQ(speaker.updateCount, 2);
}

TEST(Speaker, TheHistoryBoundDropsTheOldestAddition) {
    Speaker speaker("1", "A", {1, 0, 0, 0});
    std::vector<platform::UUID> ids;
    // One addition more than the bound of 50. Entry 0 has to go, leaving entries 1 to 50 in the
    // order they were added.
    for (int i = 0; i < 51; ++i) {
        RawEmbedding raw = rawAt(static_cast<std::size_t>(i % 4), SpeakerTime{} + milliseconds(i));
        ids.push_back(raw.segmentId);
        speaker.addRawEmbedding(raw);
    }
    ASSERT_EQ(speaker.rawEmbeddings.size(), Speaker::maxRawEmbeddings);
    EXPECT_EQ(speaker.rawEmbeddings.front().segmentId, ids[1]);
    EXPECT_EQ(speaker.rawEmbeddings.back().segmentId, ids[50]);
}

TEST(Speaker, MergesKeepTheNewestFiftyNewestFirstOrTheConcatenation) {
    struct Case {
        int mine, theirs;
        bool sorted;
    };
    // 30 + 30 = 60 entries exceed the bound, so they are sorted by time and cut to 50. 20 + 20 =
    // 40 fit and are simply appended, without sorting.
    for (const Case c : {Case{30, 30, true}, Case{20, 20, false}}) {
        const SpeakerTime created = SpeakerTime{} + milliseconds(7);
        Speaker a("5", "A", {1, 0, 0, 0}, 2.0f, created, created, true);
        Speaker b("6", "B", {0, 1, 0, 0}, 3.0f);
        b.updateCount = 4;
        // Interleaved times: a's entries are the even milliseconds, b's the odd ones.
        for (int i = 0; i < c.mine; ++i) a.rawEmbeddings.push_back(rawAt(0, SpeakerTime{} + milliseconds(2 * i)));
        // Filled directly instead of through addRawEmbedding, which would also recalculate the
        // main embedding.
        for (int i = 0; i < c.theirs; ++i) b.rawEmbeddings.push_back(rawAt(1, SpeakerTime{} + milliseconds(2 * i + 1)));
        a.mergeWith(b, "Merged");
        EXPECT_EQ(a.id, "5");
        EXPECT_EQ(a.name, "Merged");
        EXPECT_EQ(a.createdAt, created);
        EXPECT_TRUE(a.isPermanent);
        EXPECT_EQ(a.duration, 5.0f);
        // Update counts add up, 1 + 4, just as the durations do, 2 + 3.
        EXPECT_EQ(a.updateCount, 5);
        if (c.sorted) {
            ASSERT_EQ(a.rawEmbeddings.size(), 50u);
            EXPECT_EQ(a.rawEmbeddings.front().timestamp, SpeakerTime{} + milliseconds(59));
            // The times run from 0 to 59 ms across both speakers. Newest first, the fifty kept
            // entries are 59 down to 10.
            EXPECT_EQ(a.rawEmbeddings.back().timestamp, SpeakerTime{} + milliseconds(10));
        } else {
            ASSERT_EQ(a.rawEmbeddings.size(), 40u);
            EXPECT_EQ(a.rawEmbeddings.front().timestamp, SpeakerTime{});
            // Index 20 is the first entry taken from b, at 1 ms. Sorting in either direction would
            // put a different time here.
            EXPECT_EQ(a.rawEmbeddings[20].timestamp, SpeakerTime{} + milliseconds(1));
        }
        // Merging only reads the other speaker; its history must stay complete.
        EXPECT_EQ(b.rawEmbeddings.size(), static_cast<std::size_t>(c.theirs));
    }
}

TEST(Speaker, RemovalRecalculatesAndAnEmptyHistoryKeepsTheMainEmbedding) {
    Speaker speaker("1", "A", {0, 0, 1, 0});
    const RawEmbedding first = rawAt(0, SpeakerTime{});
    const RawEmbedding second = rawAt(1, SpeakerTime{});
    speaker.addRawEmbedding(first);
    speaker.addRawEmbedding(second);
    EXPECT_FALSE(speaker.removeRawEmbedding(platform::UUID::random()));
    EXPECT_EQ(speaker.rawEmbeddings.size(), 2u);
    // With the axis 0 entry gone, the mean is recalculated from the one that remains, on axis 1.
    ASSERT_TRUE(speaker.removeRawEmbedding(first.segmentId));
    EXPECT_EQ(speaker.currentEmbedding, unit(4, 1));
    ASSERT_TRUE(speaker.removeRawEmbedding(second.segmentId));
    EXPECT_TRUE(speaker.rawEmbeddings.empty());
    // There is nothing left to average, so the last mean stays. The speaker neither becomes zero
    // nor returns to the axis 2 embedding it was created with.
    EXPECT_EQ(speaker.currentEmbedding, unit(4, 1));
}

TEST(Speaker, EqualityAndHashingGoByIdAlone) {
    const Speaker a("7", "Ann", {1, 0});
    const Speaker b("7", "Bob", {0, 1});
    EXPECT_EQ(a, b);
    // Equal objects must hash alike for unordered containers to work, so the hash may not depend
    // on the name or the embedding, which differ here.
    EXPECT_EQ(std::hash<Speaker>{}(a), std::hash<Speaker>{}(b));
    EXPECT_NE(a, Speaker("8", "Ann", {1, 0}));
    const Speaker generated;
    // Without an id the speaker receives a random UUID in its 36-character text form, and that
    // text also serves as the name.
    EXPECT_EQ(generated.id.size(), 36u);
    EXPECT_TRUE(platform::UUID::parse(generated.id));
    EXPECT_EQ(generated.name, generated.id);
}

TEST(Speaker, JSONRoundTripsToTheMillisecondAndRequiresEveryKey) {
    Speaker speaker("3", "Cleo", {0.6f, 0.8f}, 4.25f, SpeakerTime{} + std::chrono::seconds(1'800'000'000) + milliseconds(123),
                    std::chrono::system_clock::now(), true);
    speaker.updateCount = 9;
    speaker.rawEmbeddings.push_back(RawEmbedding(platform::UUID::random(), {1, 1}, std::chrono::system_clock::now()));
    const nlohmann::ordered_json json = speaker;
    std::vector<std::string> keys;
    for (const auto& [key, value] : json.items()) keys.push_back(key);
    EXPECT_EQ(json["createdAt"], "2027-01-15T08:00:00.123Z");
    const Speaker back = speakerFromJSON(nlohmann::json::parse(json.dump()));
    EXPECT_EQ(back.id, "3");
    EXPECT_EQ(back.name, "Cleo");
    EXPECT_EQ(back.currentEmbedding, speaker.currentEmbedding);
    EXPECT_EQ(back.duration, 4.25f);
    EXPECT_EQ(back.createdAt, speaker.createdAt);
    // The text form holds milliseconds only. The clock may be finer, so the original has to be cut
    // down before comparing.
    EXPECT_EQ(back.updatedAt, std::chrono::time_point_cast<milliseconds>(speaker.updatedAt));
    EXPECT_EQ(back.updateCount, 9);
    ASSERT_EQ(back.rawEmbeddings.size(), 1u);
    EXPECT_EQ(back.rawEmbeddings[0].segmentId, speaker.rawEmbeddings[0].segmentId);
    EXPECT_EQ(back.rawEmbeddings[0].embedding, speaker.rawEmbeddings[0].embedding);
    EXPECT_TRUE(back.isPermanent);
    // The keys in the record's order, each one required.
    const std::string dumped = json.dump();
    const std::vector<std::string> order{"id", "name", "currentEmbedding", "duration", "createdAt",
                                         "updatedAt", "updateCount", "rawEmbeddings", "isPermanent"};
    std::size_t last = 0;
    for (const auto& key : order) {
        // The search includes the opening quote, so "id" is not found inside "segmentId".
        // Positions that never go back prove the order of the keys.
        const auto at = dumped.find("\"" + key + "\"");
        ASSERT_NE(at, std::string::npos) << key;
        EXPECT_GE(at, last) << key;
        last = at;
        // Parsed afresh for each key, so that exactly one is missing at a time.
        nlohmann::json missing = nlohmann::json::parse(json.dump());
        missing.erase(key);
        EXPECT_THROW(speakerFromJSON(missing), nlohmann::json::exception) << key;
    }
    nlohmann::json wrongType = nlohmann::json::parse(json.dump());
    wrongType["duration"] = "long";
    EXPECT_THROW(speakerFromJSON(wrongType), nlohmann::json::exception);
    nlohmann::json badTime = nlohmann::json::parse(json.dump());
    badTime["rawEmbeddings"][0]["timestamp"] = "yesterday";
    // An unreadable time must surface as a JSON exception like a missing key or a wrong type, so
    // callers need to catch only one family of errors.
    EXPECT_THROW(speakerFromJSON(badTime), nlohmann::json::exception);
}

TEST(SendableSpeaker, IdsFromNumbersOrTheHashAndTheLabel) {
    struct Case {
        const char* id;
        std::optional<std::int64_t> number;
    };
    // One sign and leading zeros are accepted, but the whole text has to be a number: "12a" is not
    // read as 12. The twenty nines exceed the 64-bit range and take the hash path instead of being
    // clipped.
    for (const Case c : {Case{"7", 7}, Case{"+42", 42}, Case{"007", 7}, Case{"-3", -3}, Case{"x", std::nullopt},
                         Case{"", std::nullopt}, Case{"+", std::nullopt}, Case{"-", std::nullopt},
                         Case{"+-3", std::nullopt}, Case{"12a", std::nullopt},
                         Case{"99999999999999999999", std::nullopt}}) {
        const SendableSpeaker snapshot = Speaker(c.id, "N", {1, 0}, 2.0f).toSendable();
        if (c.number) {
            EXPECT_EQ(snapshot.id, *c.number) << c.id;
        } else {
            // The fallback is the hash of the id text with its sign removed, so these numbers are
            // not negative, unlike a parsed "-3".
            const auto hash = static_cast<std::int64_t>(std::hash<std::string>{}(c.id));
            EXPECT_EQ(snapshot.id, hash < 0 ? -hash : hash) << c.id;
            EXPECT_GE(snapshot.id, 0) << c.id;
        }
    }
    const SendableSpeaker unnamed(4, "", 1.0f, {}, SpeakerTime{}, SpeakerTime{});
    EXPECT_EQ(unnamed.label(), "Speaker #4");
    const SendableSpeaker named(4, "Dee", 1.0f, {}, SpeakerTime{}, SpeakerTime{});
    EXPECT_EQ(named.label(), "Dee");
    EXPECT_NE(unnamed, named);
    // The two snapshots are unequal because their names differ, yet they hash alike. The hash must
    // therefore leave the name out.
    EXPECT_EQ(std::hash<SendableSpeaker>{}(unnamed), std::hash<SendableSpeaker>{}(named));
    // Duration and embedding differ but do not count towards equality.
    EXPECT_EQ(named, SendableSpeaker(4, "Dee", 9.0f, {1}, SpeakerTime{}, SpeakerTime{}));
}

}  // namespace
