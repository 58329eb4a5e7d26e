#include <gtest/gtest.h>

#include "LorvanCore/Live/MicrophoneTimeline.h"

namespace LorvanCore {
namespace {

using Route = MicrophoneTimeline::Route;

TEST(MicrophoneTimeline, HeadphonesNeverEchoUntilEchoIsHeard) {
    MicrophoneTimeline timeline(Route::headphones);
    EXPECT_FALSE(timeline.mayEcho(0, 1'000'000));
    timeline.markEchoHeard();
    EXPECT_TRUE(timeline.mayEcho(5000, 6000));
    // The next span starts without heard echo; the earlier one keeps it.
    timeline.setRoute(Route::headphones, 10000);
    EXPECT_FALSE(timeline.mayEcho(10001, 20000));
    EXPECT_TRUE(timeline.mayEcho(9000, 10001));
}

TEST(MicrophoneTimeline, EchoFollowsTheRouteSpans) {
    MicrophoneTimeline timeline(Route::speakers);
    timeline.setRoute(Route::headphones, 60000);
    EXPECT_EQ(timeline.route(), Route::headphones);
    EXPECT_TRUE(timeline.mayEcho(59000, 61000));
    EXPECT_FALSE(timeline.mayEcho(61000, 62000));
    EXPECT_FALSE(timeline.mayEcho(60000, 60000));
    EXPECT_TRUE(timeline.mayEcho(50000, 60000));
    // A stretch ending exactly where an unknown span starts touches it.
    timeline.setRoute(Route::unknown, 70000);
    EXPECT_TRUE(timeline.mayEcho(65000, 70000));
    EXPECT_FALSE(timeline.mayEcho(65000, 69999));
}

TEST(MicrophoneTimeline, ARouteNeverStartsBeforeTheLastSpan) {
    MicrophoneTimeline timeline(Route::speakers);
    timeline.setRoute(Route::speakers, 1000);
    timeline.setRoute(Route::headphones, 500);  // opens at 1000: the span from 1000 has no length
    EXPECT_TRUE(timeline.mayEcho(0, 999));
    EXPECT_FALSE(timeline.mayEcho(1000, 5000));
    EXPECT_EQ(timeline.route(), Route::headphones);
}

TEST(MicrophoneTimeline, DictationShareWithSlack) {
    MicrophoneTimeline timeline(Route::headphones);
    timeline.beginDictation(10000);
    timeline.endDictation(12000);
    struct Case {
        std::int64_t from, to;
        bool dictation;
    };
    for (const Case& c : {Case{9800, 12100, true}, Case{12200, 13000, false},
                          // covered 9700..12300 = 2600 of 5200: exactly half is not more than half
                          Case{9700, 14900, false}, Case{9700, 14899, true}, Case{0, 5000, false}}) {
        EXPECT_EQ(timeline.isDictation(c.from, c.to), c.dictation) << c.from << "-" << c.to;
    }
}

TEST(MicrophoneTimeline, OpenAndRepeatedDictations) {
    MicrophoneTimeline timeline(Route::speakers);
    timeline.endDictation(500);  // nothing open: nothing happens
    EXPECT_FALSE(timeline.isDictation(0, 1000));
    timeline.beginDictation(10000);
    timeline.beginDictation(20000);  // keeps the open one
    EXPECT_TRUE(timeline.isDictation(9700, 9701));
    EXPECT_FALSE(timeline.isDictation(9699, 9700));
    EXPECT_TRUE(timeline.isDictation(10000, 1'000'000'000'000));
    // An end before the start closes the span with no length, still covering the slack.
    timeline.endDictation(5000);
    EXPECT_TRUE(timeline.isDictation(9700, 10300));
    EXPECT_FALSE(timeline.isDictation(10300, 11000));
    // A stretch of no length counts as 1 ms.
    EXPECT_FALSE(timeline.isDictation(10000, 10000));
}

}  // namespace
}  // namespace LorvanCore
