#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include <nlohmann/json.hpp>

#include "DuzudAdeve/Diarizer/Scoring/DiarizationDER.h"
#include "platform/foundation/testing/TestPaths.h"

using namespace DuzudAdeve;

namespace {

using DerSegments = std::vector<DERSpeakerSegment>;

}  // namespace

TEST(DiarizationDER, ScoresTable) {
    struct Case {
        std::string name;
        DerSegments ref, hyp;
        double collar;
        double der, miss, falseAlarm, confusion, total;
        std::size_t mapped;
    };
    const std::vector<Case> cases = {
        {"perfect", {{"A", 0, 1}, {"B", 1, 2}}, {{"x", 0, 1}, {"y", 1, 2}}, 0, 0, 0, 0, 0, 2.0, 2},
        {"one hypothesis over two references", {{"A", 0, 1}, {"B", 1, 2}}, {{"x", 0, 2}}, 0, 0.5, 0, 0, 1.0, 2.0, 1},
        {"empty hypothesis", {{"A", 0, 1}}, {}, 0, 1.0, 1.0, 0, 0, 1.0, 0},
        {"empty reference", {}, {{"x", 0, 1}}, 0, 0, 0, 1.0, 0, 0, 0},
        {"overlapping references count twice", {{"A", 0, 1}, {"B", 0, 1}}, {{"x", 0, 1}}, 0, 0.5, 1.0, 0, 0, 2.0, 1},
        // Boundaries at 0, 1 (twice) and 2 s, a quarter second either side: 25 + 50 + 25 frames left out.
        {"collar", {{"A", 0, 1}, {"B", 1, 2}}, {{"x", 0, 2}}, 0.5, 0.5, 0, 0, 0.5, 1.0, 1},
        {"nothing at all", {}, {}, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = DiarizationDER::compute(c.ref, c.hyp, 0.01, c.collar);
        EXPECT_NEAR(r.der, c.der, 1e-9);
        EXPECT_NEAR(r.miss, c.miss, 1e-9);
        EXPECT_NEAR(r.falseAlarm, c.falseAlarm, 1e-9);
        EXPECT_NEAR(r.confusion, c.confusion, 1e-9);
        EXPECT_NEAR(r.totalRefSpeech, c.total, 1e-9);
        EXPECT_EQ(r.mapping.size(), c.mapped);
    }
    const auto perfect = DiarizationDER::compute({{"A", 0, 1}, {"B", 1, 2}}, {{"x", 0, 1}, {"y", 1, 2}});
    EXPECT_EQ(perfect.mapping, (std::map<std::string, std::string>{{"x", "A"}, {"y", "B"}}));
}

TEST(DiarizationDER, CollarExcludesFramesAroundEachBoundary) {
    // Reference A 0.5-1.0 s against a hypothesis that misses it: only frames 75 to 124 of the boundary
    // at 1.0 s (and 25 to 74 of the one at 0.5 s) leave the count, so nothing of A is scored.
    const auto r = DiarizationDER::compute({{"A", 0.5, 1.0}}, {}, 0.01, 0.5);
    EXPECT_NEAR(r.miss, 0, 1e-12);
    // A second turn of A to 3.0 s keeps frames 125 to 274: the collar of its end takes 275 on.
    const auto longer = DiarizationDER::compute({{"A", 0.5, 1.0}, {"A", 1.0, 3.0}}, {}, 0.01, 0.5);
    EXPECT_NEAR(longer.miss, 3.0 - 1.25 - 0.25, 1e-9);
}

TEST(DiarizationDER, EmptyDerSegmentsAndUnmappedSpeakers) {
    // An empty segment marks nothing but its label takes an index; y's overlap-free pairing stays out of
    // the mapping and its speech counts as false alarm.
    const auto r = DiarizationDER::compute({{"E", 3, 3}, {"A", 0, 1}}, {{"x", 0, 1}, {"y", 2, 2.5}});
    EXPECT_EQ(r.mapping, (std::map<std::string, std::string>{{"x", "A"}}));
    EXPECT_NEAR(r.falseAlarm, 0.5, 1e-9);
    EXPECT_NEAR(r.miss, 0, 1e-12);
    EXPECT_NEAR(r.der, 0.5, 1e-9);
}

TEST(DiarizationDER, ArgumentErrorsNameTheArgument) {
    const std::vector<std::tuple<double, double, DerSegments, std::string>> cases = {
        {0.0, 0.0, {}, "frameStep"},
        {-0.01, 0.0, {}, "frameStep"},
        {NAN, 0.0, {}, "frameStep"},
        {0.01, -0.1, {}, "collar"},
        {0.01, 0.0, {{"A", 0, INFINITY}}, "ref"},
        {0.01, 0.0, {{"A", NAN, 1}}, "ref"},
    };
    for (const auto& [step, collar, ref, argument] : cases) {
        try {
            DiarizationDER::compute(ref, {}, step, collar);
            ADD_FAILURE() << argument << " accepted";
        } catch (const DiarizationDER::ArgumentError& error) {
            EXPECT_EQ(error.argument(), argument);
        }
    }
}

TEST(DiarizationDER, EqualsAnIndependentScorerOnRandomSets) {
    std::ifstream in(std::string(DER_ORACLE_FIXTURES) + "/der-cases.json");
    ASSERT_TRUE(in) << "no oracle cases";
    const auto cases = nlohmann::json::parse(in);
    ASSERT_EQ(cases.size(), 200u);
    int index = 0;
    for (const auto& c : cases) {
        DerSegments ref, hyp;
        for (const auto& s : c["ref"]) ref.push_back({s[0], s[1], s[2]});
        for (const auto& s : c["hyp"]) hyp.push_back({s[0], s[1], s[2]});
        const auto r = DiarizationDER::compute(ref, hyp, 0.01, 0);
        const auto frames = c["frames"].get<std::vector<long long>>();
        SCOPED_TRACE("case " + std::to_string(index++));
        EXPECT_EQ(std::llround(r.miss / 0.01), frames[0]);
        EXPECT_EQ(std::llround(r.falseAlarm / 0.01), frames[1]);
        EXPECT_EQ(std::llround(r.confusion / 0.01), frames[2]);
        EXPECT_EQ(std::llround(r.totalRefSpeech / 0.01), frames[3]);
    }
}

// A file written in milliseconds by mistake makes a one-hour meeting end at 3,600,000 s, and a stray
// segment may end at 1e8 s: ten billion 10-ms frames, which the scorer counts without holding them.
TEST(DiarizationDER, RecordingsOfAbsurdLengthAreScoredWithoutAFrameGrid) {
    struct Case {
        std::string name;
        DerSegments ref, hyp;
        double collar;
        double miss, falseAlarm, confusion, total;
    };
    const std::vector<Case> cases = {
        {"an hour in milliseconds", {{"A", 0, 1.8e6}, {"B", 1.8e6, 3.6e6}}, {{"x", 0, 1.8e6}, {"y", 1.8e6, 3.6e6}}, 0,
         0, 0, 0, 3.6e6},
        {"a segment to 1e8 s, half missed", {{"A", 0, 1e8}}, {{"x", 0, 5e7}}, 0, 5e7, 0, 0, 1e8},
        // x is mapped to B, the longer voice: A's ten seconds are the confusion.
        {"one voice for two over 1e8 s", {{"A", 0, 10}, {"B", 10, 1e8}}, {{"x", 0, 1e8}}, 0, 0, 0, 10, 1e8},
        // The collar takes 0.25 s either side of the three boundaries of reference speech (two at 10 s).
        {"a collar far out", {{"A", 0, 10}, {"B", 10, 1e8}}, {{"x", 0, 10}, {"y", 10, 1e8}}, 0.5, 0, 0, 0,
         1e8 - 0.25 - 0.5 - 0.25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = DiarizationDER::compute(c.ref, c.hyp, 0.01, c.collar);
        EXPECT_NEAR(r.miss, c.miss, 1e-3);
        EXPECT_NEAR(r.falseAlarm, c.falseAlarm, 1e-3);
        EXPECT_NEAR(r.confusion, c.confusion, 1e-3);
        EXPECT_NEAR(r.totalRefSpeech, c.total, 1e-3);
    }
}
