/*
 * Checks how a speaker is chosen for each transcript segment. Microphone segments go to the local
 * user; call segments are matched against the names seen on screen, then against a sole remote
 * participant, and end at the unknown label. The result is sorted by time, whatever the order of
 * the input.
 */
#include <gtest/gtest.h>

#include "LorvanCore/Live/TimelineAligner.h"

namespace LorvanCore {
namespace {

TranscriptSegment call(double start, double end) {
    return {start, end, "text", AudioTrack::systemAudio, 0};
}

TEST(TimelineAligner, Rules) {
    // A name needs a fifth of the segment's length and may be carried over for up to 3 s. No fixed
    // remote label is set, so the screen names count.
    const TimelineAligner aligner{0.2, 3.0, std::nullopt, "Unknown speaker"};
    struct Case {
        const char* name;
        TranscriptSegment segment;
        std::vector<SpeakerSpan> spans;
        std::set<std::string> remote;
        std::string speaker;
        AttributionSource source;
    };
    // A span from 3 to 4 covers 1 of 4 s, which is 0.25 and enough; 0.6 of 4 s is 0.15 and is not.
    // A span that ended at 10 reaches a segment starting at 12.5 but not one at 13.5.
    const std::vector<Case> cases{
        {"the microphone is the local user",
         {0, 4, "x", AudioTrack::microphone, 0},
         {{0, 4, "Ann", 1}},
         {},
         "Me",
         AttributionSource::localMicrophone},
        {"ratio 0.25 names", call(0, 4), {{3, 4, "Ann", 1}}, {}, "Ann", AttributionSource::screenOCR},
        {"ratio 0.15 falls through to the sole participant",
         call(0, 4),
         {{3.4, 4, "Ann", 1}},
         {"Bob"},
         "Bob",
         AttributionSource::soleRemoteParticipant},
        {"equal cover: higher confidence",
         call(0, 4),
         {{0, 2, "Ann", 0.4}, {2, 4, "Cy", 0.9}},
         {},
         "Cy",
         AttributionSource::screenOCR},
        {"equal cover and confidence: first met in time",
         call(0, 4),
         {{2, 4, "Cy", 0.5}, {0, 2, "Ann", 0.5}},
         {},
         "Ann",
         AttributionSource::screenOCR},
        {"carried over 2.5 s", call(12.5, 14), {{0, 10, "Ann", 1}}, {}, "Ann", AttributionSource::screenOCR},
        {"not 3.5 s", call(13.5, 14), {{0, 10, "Ann", 1}}, {}, "Unknown speaker", AttributionSource::unknown},
        {"zero length never overlaps",
         call(2, 2),
         {{0, 4, "Ann", 1}},
         {},
         "Unknown speaker",
         AttributionSource::unknown},
    };
    for (const Case& c : cases) {
        const auto out = aligner.attribute({c.segment}, c.spans, "Me", c.remote);
        ASSERT_EQ(out.size(), 1u) << c.name;
        EXPECT_EQ(out[0].speaker, c.speaker) << c.name;
        EXPECT_EQ(out[0].source, c.source) << c.name;
    }
}

TEST(TimelineAligner, RemoteLabelAndOrder) {
    // With a remote label set, the label wins even though Ann covers the whole segment.
    const TimelineAligner aligner{0.2, 3.0, "Other participant", "Unknown speaker"};
    const auto out =
        aligner.attribute({call(5, 6), {1, 2, "mine", AudioTrack::microphone, 0}}, {{5, 6, "Ann", 1}}, "Me", {});
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], (AttributedSegment{1, 2, "mine", "Me", AttributionSource::localMicrophone}));
    EXPECT_EQ(out[1], (AttributedSegment{5, 6, "text", "Other participant", AttributionSource::soleRemoteParticipant}));
}

}  // namespace
}  // namespace LorvanCore
