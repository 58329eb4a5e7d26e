/*
 * Feeds timed observations to the detector that decides when a joined call is over. Using the
 * microphone marks the call as joined; from the first observation with neither microphone nor call
 * audio a quiet period runs, and its length depends on whether the application has quit, closed
 * its window or plays audio. Each table starts from a fresh detector and gives times in seconds,
 * so a limit is tested just before and exactly when it is reached.
 */
#include <gtest/gtest.h>

#include "meet/Calls/CallEndDetector.h"

using namespace LorvanMeet;
using namespace std::chrono_literals;

namespace {

// One observation: the time, the flags that are true ('m' microphone in use, 'a' call audible,
// 'c' window closed, 'q' application quit), whether the application plays audio (-1: unknown) and
// the expected answer.
struct Step {
    double at;
    std::string_view flags;
    int plays;
    bool over;
};

// Runs the steps against one fresh detector and reports each step that answers differently.
void run(const std::vector<Step>& steps, const char* name) {
    // A fixed start keeps the tables independent of the real clock; only differences between steps
    // matter.
    const auto origin = std::chrono::system_clock::time_point(1'700'000'000s);
    CallEndDetector detector;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        const auto has = [&](char f) { return s.flags.find(f) != std::string_view::npos; };
        const auto now = origin + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                      std::chrono::duration<double>(s.at));
        // Three states are needed because unknown audio must not be treated as silence: -1 becomes
        // nullopt, 0 false and 1 true.
        const std::optional<bool> plays = s.plays < 0 ? std::nullopt : std::optional<bool>(s.plays == 1);
        EXPECT_EQ(detector.observe(has('m'), has('a'), has('c'), has('q'), plays, now), s.over)
            << name << ", step " << i << " at " << s.at;
    }
}

}  // namespace

TEST(CallEndDetectorTest, DecisionTableAndQuietPeriods) {
    run({{0, "cq", 0, false}, {100, "cq", 0, false}}, "never joined: nothing ends it");
    // The count starts at 1, when the microphone is first seen free, not at the last use at 0. At
    // 30.9 only 29.9 s have passed; at 31 it is 30 s, and the answer stays true afterwards.
    run({{0, "m", 1, false}, {1, "", 1, false}, {30.9, "", 1, false}, {31, "", 1, true}, {40, "", 1, true}},
        "30 s while the application plays");
    run({{0, "m", -1, false}, {1, "", -1, false}, {30.9, "", -1, false}, {31, "", -1, true}}, "unknown audio: 30 s");
    run({{0, "m", 0, false}, {1, "", 0, false}, {5.9, "", 0, false}, {6, "", 0, true}}, "silent application: 5 s");
    // Free since 1 with both flags set: 2.9 s at 3.9 is too short, 3 s at 4 is enough, where a
    // closed window alone would need 5 s.
    run({{0, "m", 1, false}, {1, "cq", 1, false}, {3.9, "cq", 1, false}, {4, "cq", 1, true}},
        "quit wins over a closed window: 3 s");
    // The window closes at 5.5 but the count still runs from 1, so 5 s are reached at 6, not at
    // 10.5.
    run({{0, "m", 1, false}, {1, "", 1, false}, {5, "", 1, false}, {5.5, "c", 1, false}, {6, "c", 1, true}},
        "a closing window drops the period from 30 to 5 s");
    run({{0, "m", 1, false}, {1, "", 1, false}, {4, "q", 1, true}}, "quitting after 3 s gone ends it at once");
    run({{0, "m", 1, false},
         {1, "", 1, false},
         {30, "m", 1, false},
         {31, "", 1, false},
         {60.9, "", 1, false},
         {61, "", 1, true}},
        "the microphone again restarts the count");
    // Audio at 21 clears the start of the quiet period; it begins again at 22 and ends 30 s later
    // at 52.
    run({{0, "m", 1, false},
         {1, "", 1, false},
         {21, "a", 1, false},
         {22, "", 1, false},
         {51.9, "", 1, false},
         {52, "", 1, true}},
        "call audio again restarts the count");
    // The start stays at 100 when the clock shows 90. The negative difference ends nothing, and 5
    // s are complete at 105.
    run({{0, "m", 1, false}, {100, "c", 1, false}, {90, "c", 1, false}, {104.9, "c", 1, false}, {105, "c", 1, true}},
        "a clock set back waits longer");
}

// Looks at the detector's state between answers: the start time is set by the first quiet
// observation and must not move, not even when the call is declared over. Three seconds after it,
// the quit application ends the call.
TEST(CallEndDetectorTest, OnlyAFreshValueForgetsTheJoin) {
    CallEndDetector detector;
    const auto t = std::chrono::system_clock::now();
    detector.observe(true, false, false, false, std::nullopt, t);
    EXPECT_TRUE(detector.joined);
    EXPECT_FALSE(detector.observe(false, false, false, true, false, t + 1s));
    EXPECT_EQ(detector.goneSince, t + 1s);
    EXPECT_TRUE(detector.observe(false, false, false, true, false, t + 4s));
    EXPECT_EQ(detector.goneSince, t + 1s);
    // A default-made detector has neither a join nor a start time, so assigning one is a complete
    // reset before the next call.
    EXPECT_EQ(CallEndDetector{}, (CallEndDetector{false, std::nullopt}));
}
