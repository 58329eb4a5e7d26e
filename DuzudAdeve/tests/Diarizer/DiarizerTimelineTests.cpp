/*
 * Feeds small hand-made probability arrays to the diarizer timeline and checks the speaker
 * segments, stored predictions and speaker objects that come out. Values are interleaved by frame,
 * one per slot, and go in through addPredictions as a finalized part plus a tentative part that
 * the next chunk replaces. State carried between chunks, the scratches, lets a run of speech
 * continue across calls, so many tests split one run over several chunks. Later tests save that
 * state in a snapshot, roll back to it or build a new timeline from it, swap speakers in the
 * middle of a run, and finally use one timeline from several threads.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <random>
#include <thread>

#include "DuzudAdeve/Diarizer/Timeline/DiarizerTimeline.h"
#include "DuzudAdeve/src/Diarizer/Timeline/DiarizerTimelineInternals.h"

using namespace DuzudAdeve;

namespace {

// Reduces a segment to its slot and frame range so that expected results can be written as short
// literals. The end is exclusive: speech in frames 1, 2 and 3 is {0, 1, 4}. Id, activity and the
// finalized flag are left out, so a test that cares about them checks them separately.
struct Bounds {
    int slot;
    std::int64_t start;
    std::int64_t end;
    bool operator==(const Bounds&) const = default;
};

// GoogleTest picks this operator up when a comparison fails and prints readable ranges; without it
// the report would show raw bytes.
std::ostream& operator<<(std::ostream& out, const Bounds& b) {
    return out << "{slot " << b.slot << ", " << b.start << ".." << b.end << "}";
}

// Keeps the order of the input, so comparing two results also checks the order in which segments
// were delivered.
std::vector<Bounds> bounds(const std::vector<DiarizerSegment>& segments) {
    std::vector<Bounds> out;
    for (const auto& s : segments) out.push_back({s.speakerIndex, s.startFrame, s.endFrame});
    return out;
}

DiarizerTimelineConfig oneSlot() { return DiarizerTimelineConfig::defaults(1, 0.08f); }

}  // namespace

// ---------------------------------------------------------------- records

TEST(DiarizerTimelineConfig, PresetsAndSecondsViewsRoundHalfAwayFromZero) {
    const auto d = DiarizerTimelineConfig::defaults(2, 0.04f);
    EXPECT_EQ(d.numSpeakers, 2);
    EXPECT_FLOAT_EQ(d.onsetThreshold, 0.5f);
    EXPECT_FLOAT_EQ(d.offsetThreshold, 0.5f);
    EXPECT_EQ(d.onsetPadFrames + d.offsetPadFrames + d.minFramesOn + d.minFramesOff, 0);
    EXPECT_FALSE(d.maxStoredFrames.has_value());
    EXPECT_EQ(d.activityType, DiarizerActivityType::sigmoids);
    EXPECT_TRUE(d.storeSegments);
    EXPECT_EQ(DiarizerTimelineConfig::sortformerDefault().numSpeakers, 4);
    EXPECT_FLOAT_EQ(DiarizerTimelineConfig::sortformerDefault().frameDurationSeconds, 0.08f);

    DiarizerTimelineConfig::InSeconds seconds;
    // With the default 0.08 s frame, 0.2 s is 2.5 frames and becomes 3, where rounding half to
    // even would give 2. 0.12 s is 1.5 frames and becomes 2. The configuration stores whole
    // frames, so the seconds view reads back 3 * 0.08 = 0.24 and not the 0.2 that was put in.
    seconds.onsetPadSeconds = 0.2f;
    seconds.minDurationOn = 0.12f;
    const auto c = DiarizerTimelineConfig::fromSeconds(seconds);
    EXPECT_EQ(c.numSpeakers, 1);
    EXPECT_EQ(c.onsetPadFrames, 3);
    EXPECT_EQ(c.minFramesOn, 2);
    EXPECT_NEAR(c.onsetPadSeconds(), 0.24f, 1e-6);

    auto written = c;
    // The setter rounds as fromSeconds does: 2.5 frames become 3.
    written.setMinDurationOff(0.2f);
    EXPECT_EQ(written.minFramesOff, 3);
}

TEST(DiarizerTimelineConfig, ValidateNamesTheField) {
    // Each entry spoils one field of a valid configuration and gives the name the error must
    // report. NaN has its own entry because it compares false with everything, so a plain "less
    // than or equal to 0" check would let it through.
    const std::vector<std::pair<std::function<void(DiarizerTimelineConfig&)>, std::string>> cases = {
        {[](auto& c) { c.numSpeakers = 0; }, "numSpeakers"},
        {[](auto& c) { c.frameDurationSeconds = 0; }, "frameDurationSeconds"},
        {[](auto& c) { c.frameDurationSeconds = -0.08f; }, "frameDurationSeconds"},
        {[](auto& c) { c.frameDurationSeconds = NAN; }, "frameDurationSeconds"},
        {[](auto& c) { c.maxStoredFrames = -1; }, "maxStoredFrames"},
        {[](auto& c) { c.onsetPadFrames = -1; }, "onsetPadFrames"},
        {[](auto& c) { c.offsetPadFrames = -2; }, "offsetPadFrames"},
        {[](auto& c) { c.minFramesOn = -1; }, "minFramesOn"},
        {[](auto& c) { c.minFramesOff = -1; }, "minFramesOff"},
    };
    for (const auto& [spoil, field] : cases) {
        auto config = oneSlot();
        spoil(config);
        try {
            // The constructor itself validates, so the next line is reached only when a spoiled
            // configuration was accepted.
            DiarizerTimeline timeline(config);
            ADD_FAILURE() << field << " was accepted";
        } catch (const DiarizerTimelineError& error) {
            EXPECT_EQ(error.kind(), DiarizerTimelineError::Kind::invalidConfiguration);
            EXPECT_EQ(error.field(), field);
            EXPECT_NE(std::string(error.what()).find(field), std::string::npos);
        }
    }
    // fromSeconds has to divide by the frame duration, so it reports a bad one itself, before a
    // timeline exists.
    DiarizerTimelineConfig::InSeconds seconds;
    seconds.frameDurationSeconds = 0.0f;
    EXPECT_THROW(DiarizerTimelineConfig::fromSeconds(seconds), DiarizerTimelineError);
    // The quotient 1e40 is above the largest float, about 3.4e38, and far above every integer
    // type. Converting such a value to an integer is undefined behaviour in C++, so the range has
    // to be checked before the cast.
    seconds.frameDurationSeconds = 1e-30f;
    seconds.minDurationOn = 1e10f;  // 1e40 frames
    EXPECT_THROW(DiarizerTimelineConfig::fromSeconds(seconds), DiarizerTimelineError);
}

TEST(DiarizerTimelineConfig, LogitsEvaluationInSinglePrecision) {
    const auto logits = DiarizerActivityType::logits;
    // The two ends are finite and not quite symmetric. ln(1e-6) is -13.8155, but in single
    // precision 1 - 1e-6 is stored as about 1 - 1.0133e-6, whose logit is 13.802. The same sum in
    // double precision would give 13.8155 and miss the 2e-3 tolerance.
    EXPECT_NEAR(evaluateActivity(logits, 1.0f), 13.802f, 2e-3);
    EXPECT_NEAR(evaluateActivity(logits, 0.0f), -13.8155f, 1e-3);
    EXPECT_FLOAT_EQ(evaluateActivity(logits, 0.5f), 0.0f);
    // ln(0.9 / 0.1) = ln 9 = 2.1972; the sigmoid type in the next check returns its input
    // unchanged.
    EXPECT_NEAR(evaluateActivity(logits, 0.9f), 2.1972f, 1e-4);
    EXPECT_FLOAT_EQ(evaluateActivity(DiarizerActivityType::sigmoids, 0.3f), 0.3f);
}

TEST(DiarizerSegment, OrderEqualityOverlapAndAbsorb) {
    std::vector<DiarizerSegment> list{{1, 5, 9, true, 0.08f, 0}, {0, 5, 9, true, 0.08f, 0},
                                      {3, 5, 7, true, 0.08f, 0}, {2, 2, 20, true, 0.08f, 0}};
    // Sorting goes by start frame, then end frame, then slot. Slot 2 leads because it starts at 2;
    // among the three that start at 5, slot 3 ends first, and slots 0 and 1 share a range, so the
    // slot number decides.
    std::sort(list.begin(), list.end());
    EXPECT_EQ(bounds(list), (std::vector<Bounds>{{2, 2, 20}, {3, 5, 7}, {0, 5, 9}, {1, 5, 9}}));

    // Equality ignores the id, the finalized flag, the frame duration and the activity, which all
    // differ between these two. That is what lets later tests compare segments with == after a
    // snapshot.
    const DiarizerSegment a(0, 10, 15, true, 0.08f, 0.8f);
    const DiarizerSegment b(0, 10, 15, false, 0.04f, 0.1f);
    EXPECT_NE(a.id, b.id);
    EXPECT_EQ(a, b);
    // Ranges that merely touch count as overlapping: 10..15 and 15..20 share no frame but have no
    // gap between them. One free frame, as in 16..20, is enough to separate them.
    EXPECT_TRUE(a.overlaps(DiarizerSegment(0, 15, 20, true, 0.08f, 0)));
    EXPECT_FALSE(a.overlaps(DiarizerSegment(0, 16, 20, true, 0.08f, 0)));

    DiarizerSegment target(0, 20, 30, true, 0.08f, 0.6f);
    const auto id = target.id;
    // The target widens to the union 10..30 while its activity becomes a mean weighted by the two
    // lengths: (0.6 * 10 + 0.8 * 5) / 15 = 0.667. The divisor is 15, the frames that carried a
    // value, and not the 20 frames of the union, since the gap 15..20 has no activity of its own.
    target.absorb(a);
    EXPECT_EQ(target.startFrame, 10);
    EXPECT_EQ(target.endFrame, 30);
    EXPECT_NEAR(target.activity, (0.6f * 10 + 0.8f * 5) / 15, 1e-6);
    EXPECT_EQ(target.id, id);
    DiarizerSegment empty(0, 4, 4, true, 0.08f, 0.9f);
    // Both segments have length 0, so the weights add up to 0. The result is defined as 0 here; a
    // bare division would give NaN.
    empty.absorb(DiarizerSegment(0, 6, 6, true, 0.08f, 0.9f));
    EXPECT_EQ(empty.activity, 0.0f);

    const auto timed = DiarizerSegment::fromTimes(1, 0.2f, 0.44f, true, 0.08f, 0);
    EXPECT_EQ(timed.startFrame, 3);  // 2.5 frames
    EXPECT_EQ(timed.endFrame, 6);    // 5.5 frames
    EXPECT_EQ(timed.speakerLabel(), "Speaker 1");
}

TEST(DiarizerSpeaker, PopFormsFinalizeDescriptionAndSnapshots) {
    DiarizerSpeaker speaker(platform::UUID::random(), 3);
    EXPECT_EQ(speaker.description(), "Speaker 3");
    speaker.rename("Ada");
    EXPECT_EQ(speaker.description(), "Ada");
    // Clearing the name brings back the label built from the index.
    speaker.rename(std::nullopt);
    EXPECT_EQ(speaker.description(), "Speaker 3");

    speaker.append(DiarizerSegment(3, 0, 4, true, 0.08f, 0));
    speaker.append(DiarizerSegment(3, 6, 8, true, 0.08f, 0));
    EXPECT_EQ(speaker.popLast()->startFrame, 6);  // finalized only: the last finalized
    speaker.append(DiarizerSegment(3, 10, 12, false, 0.08f, 0));
    // A predicate that says no gets an empty result back and leaves the segment where it was.
    EXPECT_FALSE(speaker.popLastIf([](const DiarizerSegment&) { return false; }));
    EXPECT_EQ(speaker.segmentCount(), 2);
    // The predicate must run before anything is removed. When it throws, the exception reaches the
    // caller and both segments, finalized 0..4 and tentative 10..12, are still held.
    EXPECT_THROW(speaker.popLastIf([](const DiarizerSegment&) -> bool { throw std::runtime_error("no"); }),
                 std::runtime_error);
    EXPECT_EQ(speaker.segmentCount(), 2);
    // A tentative segment counts as the last one, ahead of the finalized list. The speech total
    // also covers both lists: 4 + 2 = 6 frames, or 0.48 s.
    EXPECT_EQ(speaker.lastSegment()->startFrame, 10);
    EXPECT_EQ(speaker.numSpeechFrames(), 6);
    EXPECT_NEAR(speaker.speechDuration(), 0.48f, 1e-6);

    speaker.finalize();
    const auto finalized = speaker.finalizedSegments();
    ASSERT_EQ(finalized.size(), 2u);
    // finalize moves the tentative segment to the finalized list but leaves its own flag false.
    // Which list a segment is in and what its flag says are therefore two separate facts.
    EXPECT_FALSE(finalized.back().isFinalized);
    EXPECT_EQ(speaker.tentativeSegmentCount(), 0);
    EXPECT_EQ(speaker.popLast()->startFrame, 10);  // both lists: the tentative first, here gone, so finalized

    // A speaker built from a snapshot is a new identity with the same slot and segments. At this
    // point one segment is left, 0..4.
    const DiarizerSpeaker copy(speaker.takeSnapshot());
    EXPECT_NE(copy.id, speaker.id);
    EXPECT_EQ(copy.index(), 3);
    EXPECT_EQ(copy.finalizedSegments(), speaker.finalizedSegments());
}

TEST(DiarizerSpeaker, ErrorsAndChunkLookups) {
    EXPECT_STREQ(DiarizerTimelineError(DiarizerTimelineError::Kind::misalignedFinalizedPredictions, 7, 2).what(),
                 "The number of finalized predictions (7) isn't a multiple of the speaker count (2).");
    EXPECT_STREQ(DiarizerTimelineError(DiarizerTimelineError::Kind::misalignedTentativePredictions, 5, 4).what(),
                 "The number of tentative predictions (5) isn't a multiple of the speaker count (4).");
    DiarizerChunkResult chunk;
    // Twelve values for 4 speakers make 3 frames, and since each value equals its own position,
    // the expected number shows which element was read. Speaker 1 in frame 2 is element 2 * 4 + 1
    // = 9. The frame argument counts from the start of the chunk, so startFrame = 5 has no effect
    // on it.
    for (int i = 0; i < 12; ++i) chunk.finalizedPredictions.push_back(static_cast<float>(i));
    chunk.finalizedFrameCount = 3;
    chunk.startFrame = 5;
    EXPECT_EQ(chunk.probability(1, 2, 4), 9.0f);
    EXPECT_EQ(chunk.probability(1, 3, 4), 0.0f);
    // Speaker 4 in frame 0 would land on element 4, which exists but belongs to speaker 0 of frame
    // 1. The speaker number therefore needs its own range check, and the lookup returns 0.
    EXPECT_EQ(chunk.probability(4, 0, 4), 0.0f);
    // Tentative frames follow the finalized ones: 5 + 3 = 8.
    EXPECT_EQ(chunk.tentativeStartFrame(), 8);
}

// ---------------------------------------------------------------- segmentation

struct SegmentationCase {
    std::string name;
    int speakers = 1;
    // Applied on top of the default preset, so a case states just the settings it depends on.
    std::function<void(DiarizerTimelineConfig&)> configure;
    // Fed in order to one timeline; the expectations below describe what the last call returned,
    // not the sum of all calls.
    std::vector<std::pair<std::vector<float>, std::vector<float>>> chunks;  // finalized, tentative
    std::vector<Bounds> finalized;  // of the last chunk
    std::vector<Bounds> tentative;  // of the last chunk
    std::vector<float> activities;  // of the last chunk's finalized segments, when given
};

TEST(DiarizerTimeline, HysteresisTable) {
    const auto none = [](DiarizerTimelineConfig&) {};
    // With both thresholds at 0.5 there is speech in frames 1..4 and 6..8, with mean activities
    // 2.6 / 3 and 0.65. The silent gap is frames 4 and 5. With minFramesOff = 2 it is bridged,
    // giving 1..8, and as just one silent frame follows, the joined run may still grow and stays
    // tentative.
    const std::vector<float> twoRuns{0.2f, 0.9f, 0.9f, 0.8f, 0.3f, 0.2f, 0.7f, 0.6f, 0.1f};
    // A run closes once its silence is longer than minFramesOff, and is kept when its length
    // reaches minFramesOn. Padding moves the bounds, even to frame -1, but not the mean activity.
    // In "threshold values" the 0.5 in frame 0 starts nothing while the 0.5 in frames 2 and 3
    // continues the run: the onset needs a value above the threshold, and the run goes on at the
    // threshold itself. In "tentative replaced by the next chunk", counting the tentative frames
    // as well would end the run at 6, not 4.
    const std::vector<SegmentationCase> cases = {
        {"two runs", 1, none, {{twoRuns, {}}}, {{0, 1, 4}, {0, 6, 8}}, {}, {2.6f / 3, 0.65f}},
        {"gap bridged, held and shown as tentative", 1, [](auto& c) { c.minFramesOff = 2; }, {{twoRuns, {}}}, {},
         {{0, 1, 8}}},
        {"pads reach before frame 0", 1, [](auto& c) { c.onsetPadFrames = 1, c.offsetPadFrames = 2; },
         {{{0.9f, 0.9f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f}, {}}}, {{0, -1, 4}}, {}, {0.9f}},
        {"minFramesOn drops a short run", 1, [](auto& c) { c.minFramesOn = 3; },
         {{{0.2f, 0.9f, 0.9f, 0.2f, 0.2f, 0.9f, 0.9f, 0.9f, 0.2f, 0.2f}, {}}}, {{0, 5, 8}}, {}},
        {"tentative tail", 1, none, {{{0.2f, 0.2f, 0.9f, 0.9f}, {0.8f, 0.7f}}}, {}, {{0, 2, 6}}},
        {"tentative tail too short", 1, [](auto& c) { c.minFramesOn = 4; },
         {{{0.2f, 0.2f, 0.9f, 0.9f}, {0.8f}}}, {}, {}},
        {"tentative tail long enough", 1, [](auto& c) { c.minFramesOn = 4; },
         {{{0.2f, 0.2f, 0.9f, 0.9f}, {0.8f, 0.7f}}}, {}, {{0, 2, 6}}},
        {"two slots in slot order", 2, none, {{{0.9f, 0.1f, 0.9f, 0.8f, 0.1f, 0.8f, 0.1f, 0.1f}, {}}},
         {{0, 0, 2}, {1, 1, 3}}, {}},
        {"tentative replaced by the next chunk", 1, none,
         {{{0.2f, 0.9f}, {0.9f, 0.9f}}, {{0.9f, 0.9f, 0.1f}, {}}}, {{0, 1, 4}}, {}, {0.9f}},
        {"held over three chunks (1)", 1, [](auto& c) { c.minFramesOff = 1; },
         {{{0.2f, 0.9f}, {0.9f, 0.9f}}, {{0.9f, 0.9f, 0.1f}, {}}}, {}, {{0, 1, 4}}},
        {"held over three chunks (2)", 1, [](auto& c) { c.minFramesOff = 1; },
         {{{0.2f, 0.9f}, {0.9f, 0.9f}}, {{0.9f, 0.9f, 0.1f}, {}}, {{0.1f, 0.1f}, {}}}, {{0, 1, 4}}, {}},
        {"threshold values", 1, none, {{{0.5f, 0.9f, 0.5f, 0.5f, 0.49f}, {}}}, {{0, 1, 4}}, {}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        auto config = DiarizerTimelineConfig::defaults(test.speakers, 0.08f);
        test.configure(config);
        DiarizerTimeline timeline(config);
        DiarizerTimelineUpdate update;
        // Each call overwrites the previous update, so just the last one is left for the checks.
        for (const auto& [finalized, tentative] : test.chunks) update = timeline.addPredictions(finalized, tentative);
        EXPECT_EQ(bounds(update.finalizedSegments), test.finalized);
        EXPECT_EQ(bounds(update.tentativeSegments), test.tentative);
        // Cases without listed activities skip this loop, and the second bound keeps a result that
        // is too short from being read past its end.
        for (std::size_t i = 0; i < test.activities.size() && i < update.finalizedSegments.size(); ++i)
            EXPECT_NEAR(update.finalizedSegments[i].activity, test.activities[i], 1e-5);
        // The speakers hold the update's tentative segments, and only them.
        std::vector<DiarizerSegment> held;
        for (const auto& [slot, speaker] : timeline.speakers()) {
            const auto t = speaker->tentativeSegments();
            held.insert(held.end(), t.begin(), t.end());
        }
        EXPECT_EQ(bounds(held), test.tentative);
    }
}

TEST(DiarizerTimeline, StorageLimitsLookupsAndMisalignedArrays) {
    auto config = DiarizerTimelineConfig::defaults(2, 0.08f);
    // The limit counts frames, not values: two frames of two slots are four floats, the last four
    // of the ten given below.
    config.maxStoredFrames = 2;
    DiarizerTimeline timeline(config);
    timeline.addPredictions({0.0f, 0.1f, 1.0f, 1.1f, 2.0f, 2.1f, 3.0f, 3.1f, 4.0f, 4.1f}, {});
    EXPECT_EQ(timeline.finalizedPredictions(), (std::vector<float>{3.0f, 3.1f, 4.0f, 4.1f}));
    // Lookups use absolute frame numbers even after trimming. Frame 3 is now first in the buffer
    // and still answers as frame 3; frame 2 has been dropped, frame 5 has not arrived and slot 2
    // does not exist, so those three give NaN.
    EXPECT_EQ(timeline.probability(1, 3), 3.1f);
    EXPECT_TRUE(std::isnan(timeline.probability(1, 2)));
    EXPECT_TRUE(std::isnan(timeline.probability(0, 5)));
    EXPECT_TRUE(std::isnan(timeline.probability(2, 4)));
    // Counts all frames received, including the three no longer stored.
    EXPECT_EQ(timeline.numFinalizedFrames(), 5);
    // Many chunks later the buffer still holds exactly the last two frames.
    for (int i = 0; i < 50; ++i) timeline.addPredictions({float(i), float(i) + 0.5f}, {});
    EXPECT_EQ(timeline.finalizedPredictions(), (std::vector<float>{48.0f, 48.5f, 49.0f, 49.5f}));
    // Five frames came first, so the chunk with i = 49 is frame 5 + 49 = 54.
    EXPECT_EQ(timeline.probability(0, 54), 49.0f);

    // Array lengths must be checked before state changes. This copy is compared with one taken
    // after two rejected calls, and predictions, frame count and run state all have to match.
    const auto before = timeline.takeSnapshot();
    try {
        timeline.addPredictions({0.9f, 0.9f, 0.9f, 0.9f, 0.9f, 0.9f, 0.9f}, {});
        ADD_FAILURE();
    } catch (const DiarizerTimelineError& error) {
        EXPECT_EQ(error.kind(), DiarizerTimelineError::Kind::misalignedFinalizedPredictions);
        EXPECT_EQ(error.count(), 7);
        EXPECT_EQ(error.speakers(), 2);
    }
    // The tentative array is checked too: one value cannot fill a frame of two slots.
    EXPECT_THROW(timeline.addPredictions({}, {0.9f}), DiarizerTimelineError);
    const auto after = timeline.takeSnapshot();
    EXPECT_EQ(after.finalizedPredictions, before.finalizedPredictions);
    EXPECT_EQ(after.numFinalizedFrames, before.numFinalizedFrames);
    EXPECT_EQ(after.scratches, before.scratches);

    auto none = oneSlot();
    // With no stored frames the segments still come out right, because an open run lives in the
    // scratches and not in the prediction buffer.
    none.maxStoredFrames = 0;
    DiarizerTimeline keepsNothing(none);
    const auto update = keepsNothing.addPredictions({0.9f, 0.9f, 0.1f}, {0.3f});
    EXPECT_EQ(bounds(update.finalizedSegments), (std::vector<Bounds>{{0, 0, 2}}));
    EXPECT_TRUE(keepsNothing.finalizedPredictions().empty());
    keepsNothing.finalize();
    EXPECT_TRUE(keepsNothing.finalizedPredictions().empty());
    // Three finalized frames plus the tentative one that finalize took over.
    EXPECT_EQ(keepsNothing.numFinalizedFrames(), 4);
}

TEST(DiarizerTimeline, StoreSegmentsFalseFinalizeAndResets) {
    auto config = DiarizerTimelineConfig::defaults(2, 0.08f);
    // Segments are still returned in the update, but no speaker objects are created to hold them.
    config.storeSegments = false;
    DiarizerTimeline bare(config);
    const auto update = bare.addPredictions({0.9f, 0.1f, 0.9f, 0.8f, 0.1f, 0.8f, 0.1f, 0.1f}, {});
    EXPECT_EQ(update.finalizedSegments.size(), 2u);
    EXPECT_TRUE(bare.speakers().empty());
    EXPECT_FALSE(bare.hasSegments());

    DiarizerTimeline timeline(DiarizerTimelineConfig::defaults(2, 0.08f));
    // Slot 1 speaks only in the two tentative frames, so its segment exists only because finalize
    // promotes those frames. Afterwards the timeline has 2 + 2 = 4 finalized frames and 4 * 2 = 8
    // stored values.
    timeline.addPredictions({0.9f, 0.1f, 0.1f, 0.1f}, {0.1f, 0.9f, 0.1f, 0.9f});
    EXPECT_EQ(timeline.numTentativeFrames(), 2);
    timeline.finalize();
    EXPECT_EQ(timeline.numTentativeFrames(), 0);
    EXPECT_EQ(timeline.numFinalizedFrames(), 4);
    EXPECT_EQ(timeline.finalizedPredictions().size(), 8u);
    const auto slot1 = timeline.speakers().at(1);
    ASSERT_EQ(slot1->finalizedSegmentCount(), 1);
    EXPECT_FALSE(slot1->finalizedSegments()[0].isFinalized);
    EXPECT_EQ(slot1->tentativeSegmentCount(), 0);

    timeline.upsertSpeaker(std::nullopt, 1);  // slot 1 exists; a third speaker with no segments:
    auto withoutSegments = DiarizerTimeline(DiarizerTimelineConfig::defaults(3, 0.08f));
    withoutSegments.addPredictions({0.9f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f}, {});
    withoutSegments.upsertSpeaker("Quiet", 2);
    // The predicate has to be asked before segments are cleared. Slot 0 is kept because it held
    // 0..1 at that moment, though it is empty afterwards; slot 2 had a name but no segment and
    // goes.
    withoutSegments.reset(DiarizerTimeline::resetPredicate(DiarizerTimeline::KeptOnReset::speakersWithSegments));
    const auto kept = withoutSegments.speakers();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(kept.contains(0));
    EXPECT_FALSE(kept.at(0)->hasSegments());
    EXPECT_EQ(withoutSegments.numFrames(), 0);

    // With true the speaker objects survive but lose their segments; with false the slots are
    // emptied too.
    timeline.reset(true);
    EXPECT_EQ(timeline.speakers().size(), 2u);
    EXPECT_FALSE(timeline.hasSegments());
    timeline.reset(false);
    EXPECT_TRUE(timeline.speakers().empty());
}

TEST(DiarizerTimeline, ChunkedFinalizedRunsEqualOneWholeRebuild) {
    // A fixed seed repeats the same trials on a given standard library, so the trial number in a
    // failure message can be used to find the case again.
    std::mt19937 random(20261214);
    for (int trial = 0; trial < 40; ++trial) {
        auto config = DiarizerTimelineConfig::defaults(3, 0.08f);
        // Pads of 0 to 2 and minimum lengths of 0 to 3 frames are short next to the runs, which
        // last about 1 / 0.15, or 7, frames. Gaps therefore get bridged and runs dropped in some
        // places but not in others.
        config.onsetPadFrames = random() % 3;
        config.offsetPadFrames = random() % 3;
        config.minFramesOn = random() % 4;
        config.minFramesOff = random() % 4;
        config.onsetThreshold = 0.55f;
        config.offsetThreshold = 0.45f;
        const int frames = 50 + static_cast<int>(random() % 200);
        std::vector<float> values(static_cast<std::size_t>(frames) * 3);
        // Runs rather than noise: each slot flips state now and then.
        std::uniform_real_distribution<float> unit(0, 1);
        for (int s = 0; s < 3; ++s) {
            bool on = false;
            for (int f = 0; f < frames; ++f) {
                if (unit(random) < 0.15f) on = !on;
                // On values span 0.4 to 1.0 and off values 0 to 0.6. They overlap around the
                // thresholds 0.45 and 0.55, so the hysteresis band is hit in both states.
                values[static_cast<std::size_t>(f * 3 + s)] = on ? 0.4f + 0.6f * unit(random) : 0.6f * unit(random);
            }
        }
        DiarizerTimeline whole(values, config, true);
        DiarizerTimeline chunked(config);
        for (int start = 0; start < frames;) {
            // Chunks of 1 to 9 frames, cut short at the end of the data. Multiplying the frame
            // positions by 3 below keeps each cut on a frame boundary; a cut inside a frame would
            // be rejected as misaligned.
            const int length = std::min(frames - start, 1 + static_cast<int>(random() % 9));
            chunked.addPredictions(std::vector<float>(values.begin() + start * 3, values.begin() + (start + length) * 3),
                                   {});
            start += length;
        }
        // A run still open or held at the end would otherwise stay tentative and not show up in
        // the finalized lists compared below.
        chunked.finalize();
        const auto a = whole.speakers();
        const auto b = chunked.speakers();
        // Equal sizes together with the contains check inside the loop prove that both timelines
        // have the same slots.
        ASSERT_EQ(a.size(), b.size()) << "trial " << trial;
        for (const auto& [slot, speaker] : a) {
            ASSERT_TRUE(b.contains(slot));
            EXPECT_EQ(bounds(speaker->finalizedSegments()), bounds(b.at(slot)->finalizedSegments()))
                << "trial " << trial << " slot " << slot;
        }
    }
}

// ---------------------------------------------------------------- snapshots and slots

TEST(DiarizerTimelineSnapshot, RollbackRestoresStateAndRemovesLaterSpeakers) {
    for (const bool keepingSpeakers : {false, true}) {
        SCOPED_TRACE(keepingSpeakers);
        DiarizerTimeline timeline(DiarizerTimelineConfig::defaults(3, 0.08f));
        // Slot 0 speaks in all three frames, so the snapshot is taken with a run open and the
        // segment 0..3 tentative. Slots 1 and 2 have no speaker yet.
        timeline.addPredictions({0.9f, 0.1f, 0.1f, 0.9f, 0.1f, 0.1f}, {0.9f, 0.1f, 0.1f});
        timeline.upsertSpeaker("Ada", 0);
        const auto snapshot = timeline.takeSnapshot();
        // The per-slot run state is read through the internal accessor, to show that rollback
        // restores it on the live timeline as well.
        const auto scratches = DiarizerTimelineInternals::scratches(timeline);

        // These frames close the run of slot 0 and give slot 1 a segment, which creates its
        // speaker.
        timeline.addPredictions({0.1f, 0.9f, 0.1f, 0.1f, 0.9f, 0.1f, 0.1f, 0.1f, 0.1f}, {});
        timeline.speakers().at(0)->rename("Grace");
        timeline.upsertSpeaker("Late", 2);
        timeline.rollback(snapshot, keepingSpeakers);

        EXPECT_EQ(timeline.finalizedPredictions(), snapshot.finalizedPredictions);
        EXPECT_EQ(timeline.tentativePredictions(), snapshot.tentativePredictions);
        EXPECT_EQ(timeline.numFinalizedFrames(), 2);
        EXPECT_EQ(DiarizerTimelineInternals::scratches(timeline), scratches);
        const auto speakers = timeline.speakers();
        // keepingSpeakers decides about names and later speakers. Predictions, run state and the
        // segments of slot 0 go back in both modes.
        EXPECT_EQ(speakers.at(0)->name(), keepingSpeakers ? std::optional<std::string>("Grace") : "Ada");
        EXPECT_EQ(speakers.at(0)->tentativeSegments(), snapshot.speakers.at(0).tentativeSegments);
        EXPECT_EQ(speakers.contains(1), keepingSpeakers);  // slot 1 spoke only after the snapshot
        EXPECT_EQ(speakers.contains(2), keepingSpeakers);
    }

    DiarizerTimeline timeline(DiarizerTimelineConfig::defaults(2, 0.08f));
    timeline.addPredictions({0.9f, 0.9f, 0.1f, 0.1f}, {});
    const auto snapshot = timeline.takeSnapshot();
    // Rollback takes speakers away but does not bring one back: slot 1 had spoken before the
    // snapshot and stays empty after its removal.
    timeline.removeSpeaker(1, false);
    timeline.rollback(snapshot, false);
    EXPECT_FALSE(timeline.speakers().contains(1));
}

TEST(DiarizerTimelineSnapshot, RestoredTimelinesGetNewSpeakers) {
    DiarizerTimeline timeline(DiarizerTimelineConfig::defaults(2, 0.08f));
    timeline.addPredictions({0.9f, 0.1f, 0.9f, 0.1f}, {0.9f, 0.1f});
    const auto snapshot = timeline.takeSnapshot();

    DiarizerTimeline restored(DiarizerTimeline::ConfiguredSnapshot{timeline.config(), snapshot});
    ASSERT_TRUE(restored.speakers().contains(0));
    EXPECT_NE(restored.speakers().at(0)->id, timeline.speakers().at(0)->id);
    // The open run continues where the snapshot left it: frames 0 and 1, then frame 2 of this chunk.
    const auto update = restored.addPredictions({0.9f, 0.1f, 0.1f, 0.1f}, {});
    // The tentative frame saved in the snapshot is replaced and not added to the run; otherwise
    // the segment would end at 4.
    EXPECT_EQ(bounds(update.finalizedSegments), (std::vector<Bounds>{{0, 0, 3}}));

    auto bare = timeline.config();
    // The same snapshot can be loaded with segment storage off: predictions and frame count come
    // back, but no speakers are made.
    bare.storeSegments = false;
    DiarizerTimeline withoutSpeakers(snapshot, bare);
    EXPECT_TRUE(withoutSpeakers.speakers().empty());
    EXPECT_EQ(withoutSpeakers.finalizedPredictions(), snapshot.finalizedPredictions);
    EXPECT_EQ(withoutSpeakers.numFinalizedFrames(), 2);
}

TEST(DiarizerTimelineSnapshot, UpsertSlotTable) {
    DiarizerTimeline timeline(DiarizerTimelineConfig::defaults(4, 0.08f));
    // Without a slot argument the speaker goes into a free slot, 0 first and then upwards; with
    // all four taken the result is null.
    EXPECT_EQ(timeline.upsertSpeaker("A")->index(), 0);
    EXPECT_EQ(timeline.upsertSpeaker("B")->index(), 1);
    timeline.upsertSpeaker("C");
    const auto d = timeline.upsertSpeaker("D");
    EXPECT_EQ(d->index(), 3);
    EXPECT_EQ(timeline.upsertSpeaker("E"), nullptr);
    const auto third = timeline.speakers().at(2);
    // An occupied slot keeps its speaker object. The name is overwritten even by an empty one, so
    // "C" is gone afterwards.
    EXPECT_EQ(timeline.upsertSpeaker(std::nullopt, 2), third);
    EXPECT_FALSE(third->name().has_value());
    EXPECT_EQ(timeline.upsertSpeaker("X", 4), nullptr);
    EXPECT_EQ(timeline.upsertSpeaker("X", -1), nullptr);
    EXPECT_EQ(timeline.speakers().size(), 4u);
    EXPECT_EQ(timeline.removeSpeaker(4, true), nullptr);
    // The removed speaker is handed back to the caller, and its slot is free for the next upsert.
    EXPECT_EQ(timeline.removeSpeaker(3, false), d);
    EXPECT_EQ(timeline.upsertSpeaker("E")->index(), 3);
}

TEST(DiarizerTimelineSnapshot, TransferAndRemoveDuringAnOpenRun) {
    DiarizerTimeline timeline(DiarizerTimelineConfig::defaults(2, 0.08f));
    timeline.addPredictions({0.9f, 0.1f}, {0.9f, 0.1f});
    const auto old = timeline.speakers().at(0);
    // Index 7 is outside this timeline on purpose; inserting the speaker rewrites it to the slot,
    // 0.
    auto enrolled = std::make_shared<DiarizerSpeaker>(platform::UUID::random(), 7, "Ada");
    // With the transfer, the segments of the old speaker move to the new one and the open run goes
    // on. It started in frame 0, before the swap, and still ends up whole as 0..3 on the new
    // speaker.
    EXPECT_EQ(timeline.upsertSpeaker(enrolled, 0, true), enrolled);
    EXPECT_EQ(enrolled->index(), 0);
    EXPECT_EQ(bounds(enrolled->tentativeSegments()), (std::vector<Bounds>{{0, 0, 2}}));
    EXPECT_FALSE(old->hasSegments());
    timeline.addPredictions({0.9f, 0.1f, 0.9f, 0.1f, 0.1f, 0.1f}, {});
    EXPECT_EQ(bounds(enrolled->finalizedSegments()), (std::vector<Bounds>{{0, 0, 3}}));

    // Without the transfer the open run is forgotten and the old speaker keeps its segment.
    DiarizerTimeline other(DiarizerTimelineConfig::defaults(2, 0.08f));
    other.addPredictions({0.9f, 0.1f}, {0.9f, 0.1f});
    const auto kept = other.speakers().at(0);
    auto fresh = std::make_shared<DiarizerSpeaker>(platform::UUID::random(), 0);
    other.upsertSpeaker(fresh, 0, false);
    EXPECT_TRUE(kept->hasSegments());
    const auto update = other.addPredictions({0.9f, 0.1f, 0.1f, 0.1f}, {});
    // The run restarts at the next onset, frame 1, not where the forgotten run began.
    EXPECT_EQ(bounds(update.finalizedSegments), (std::vector<Bounds>{{0, 1, 2}}));

    // Removing a speaker inside a run: the run is forgotten, the next segment makes a new speaker.
    DiarizerTimeline third(DiarizerTimelineConfig::defaults(2, 0.08f));
    third.addPredictions({0.1f, 0.9f, 0.1f, 0.9f}, {});
    const auto removed = third.removeSpeaker(1, true);
    ASSERT_NE(removed, nullptr);
    // Slot 1 was already speaking in frames 0 and 1. Had the run survived the removal, the result
    // would be 0..3; the expected 2..3 shows a fresh start.
    third.addPredictions({0.1f, 0.9f, 0.1f, 0.1f}, {});
    const auto next = third.speakers().at(1);
    EXPECT_NE(next, removed);
    EXPECT_EQ(bounds(next->finalizedSegments()), (std::vector<Bounds>{{1, 2, 3}}));
}

TEST(DiarizerTimelineSnapshot, ConcurrentReadersWritersAndSnapshots) {
    DiarizerTimeline timeline(DiarizerTimelineConfig::defaults(4, 0.08f));
    std::atomic<bool> done{false};
    // Reader threads only count problems here, and the assertion runs once, after they have been
    // joined.
    std::atomic<int> inconsistent{0};
    std::thread writer([&] {
        std::mt19937 random(7);
        for (int chunk = 0; chunk < 300; ++chunk) {
            std::vector<float> finalized(6 * 4), tentative(7 * 4);
            for (auto& v : finalized) v = (random() % 10) / 10.0f;
            for (auto& v : tentative) v = (random() % 10) / 10.0f;
            timeline.addPredictions(finalized, tentative);
        }
        done = true;
    });
    std::thread upserter([&] {
        for (int i = 0; !done; ++i) timeline.upsertSpeaker("Name " + std::to_string(i), i % 4);
    });
    std::vector<std::thread> readers;
    for (int r = 0; r < 2; ++r)
        readers.emplace_back([&] {
            while (!done) {
                // With no storage limit in the defaults, the stored values must equal the frame
                // count times 4 slots at every moment. A snapshot taken halfway through a write
                // would break that relation.
                const auto snapshot = timeline.takeSnapshot();
                if (static_cast<std::int64_t>(snapshot.finalizedPredictions.size()) != snapshot.numFinalizedFrames * 4 ||
                    snapshot.tentativePredictions.size() % 4 != 0 || snapshot.scratches.size() != 4)
                    ++inconsistent;
                // The returned speakers are used while the other thread renames them, so each
                // speaker has to cope with concurrent access by itself.
                for (const auto& [slot, speaker] : timeline.speakers()) {
                    (void)speaker->description();
                    (void)speaker->segmentCount();
                }
                (void)timeline.hasSegments();
                (void)timeline.probability(1, timeline.numFinalizedFrames() - 1);
            }
        });
    // The writer has to be joined first: it sets done, which ends the loops of the other threads.
    writer.join();
    upserter.join();
    for (auto& reader : readers) reader.join();
    EXPECT_EQ(inconsistent, 0);
    EXPECT_EQ(timeline.numFinalizedFrames(), 300 * 6);
}
