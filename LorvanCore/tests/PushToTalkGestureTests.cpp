/*
 * Runs the push-to-talk state machine as pure data: every input is a step carrying its own time,
 * so no test waits on a clock. A shared helper turns each step into the matching call on the
 * gesture and hands back the action it answers with. The table test brings a fresh gesture into a
 * phase by replaying a setup list, applies one more input, and compares both the action and the
 * phase reached. The second test keeps one gesture across two dictations, then covers reset and a
 * changed threshold.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LorvanCore/Dictation/PushToTalkGesture.h"

namespace LorvanCore {
namespace {

using Gesture = PushToTalkGesture;
using Action = Gesture::Action;

// One enumerator for each call that apply() can make, so a new input needs a case there as well.
enum class Input { press, release, expire, escape };
struct Step {
    Input input;
    // Seconds on the caller's clock. Escape steps leave it at 0 because apply() passes no time to
    // escape().
    double t = 0;
};

Action apply(Gesture& g, Step s) {
    switch (s.input) {
        case Input::press:
            return g.press(s.t);
        case Input::release:
            return g.release(s.t);
        case Input::expire:
            return g.expire(s.t);
        case Input::escape:
            return g.escape();
    }
    // Each enumerator returns inside the switch; this line gives the function a value on the path
    // after it.
    return Action::none;
}

// How each phase is reached from idle (threshold 0.3, window 0.35).
const std::vector<Step> toIdle{};
const std::vector<Step> toHolding{{Input::press, 10.0}};
// Held for 0.25 s, under the 0.3 threshold, so the release counts as a tap and not as the end of a
// dictation.
const std::vector<Step> toAwaiting{{Input::press, 10.0}, {Input::release, 10.25}};
// The second press comes 0.25 s after the release, inside the 0.35 window.
const std::vector<Step> toHandsFree{{Input::press, 10.0}, {Input::release, 10.25}, {Input::press, 10.5}};
// The release at 10.6 belongs to the locking tap and changes nothing; the press at 20.0 ends the
// hands-free talk and leaves its own release still to come.
const std::vector<Step> toFinishing{
    {Input::press, 10.0}, {Input::release, 10.25}, {Input::press, 10.5}, {Input::release, 10.6}, {Input::press, 20.0}};

struct Row {
    std::string name;
    std::vector<Step> setup;
    Step input;
    Gesture::Phase phase;
    Action action;
};

// Rows are grouped by starting phase, and each group covers all four inputs. The tie-break rows
// start or end at 0.0 so that the subtraction is exact: 0.3 - 0.0 is the threshold itself, while
// 10.3 - 10.0 comes out slightly off 0.3 in doubles.
TEST(PushToTalkGesture, TransitionTable) {
    const std::vector<Row> rows{
        {"idle press starts", toIdle, {Input::press, 10.0}, Gesture::Holding{10.0}, Action::start},
        {"idle release", toIdle, {Input::release, 10.0}, Gesture::Idle{}, Action::none},
        {"idle expire", toIdle, {Input::expire, 10.0}, Gesture::Idle{}, Action::none},
        {"idle escape", toIdle, {Input::escape}, Gesture::Idle{}, Action::none},

        {"holding repeated press keeps first time",
         toHolding,
         {Input::press, 10.1},
         Gesture::Holding{10.0},
         Action::none},
        {"holding long release finishes", toHolding, {Input::release, 10.5}, Gesture::Idle{}, Action::finish},
        {"holding quick release awaits",
         toHolding,
         {Input::release, 10.25},
         Gesture::AwaitingSecondTap{10.25},
         Action::none},
        {"holding expire", toHolding, {Input::expire, 99.0}, Gesture::Holding{10.0}, Action::none},
        {"holding escape cancels", toHolding, {Input::escape}, Gesture::Idle{}, Action::cancel},

        {"awaiting press locks", toAwaiting, {Input::press, 10.5}, Gesture::HandsFree{}, Action::lock},
        {"awaiting late press still locks", toAwaiting, {Input::press, 12.0}, Gesture::HandsFree{}, Action::lock},
        {"awaiting release", toAwaiting, {Input::release, 10.4}, Gesture::AwaitingSecondTap{10.25}, Action::none},
        {"awaiting early expire", toAwaiting, {Input::expire, 10.5}, Gesture::AwaitingSecondTap{10.25}, Action::none},
        {"awaiting expire cancels", toAwaiting, {Input::expire, 10.75}, Gesture::Idle{}, Action::cancel},
        {"awaiting escape cancels", toAwaiting, {Input::escape}, Gesture::Idle{}, Action::cancel},

        {"hands-free press finishes", toHandsFree, {Input::press, 30.0}, Gesture::Finishing{}, Action::finish},
        {"hands-free release", toHandsFree, {Input::release, 30.0}, Gesture::HandsFree{}, Action::none},
        {"hands-free expire", toHandsFree, {Input::expire, 99.0}, Gesture::HandsFree{}, Action::none},
        {"hands-free escape cancels", toHandsFree, {Input::escape}, Gesture::Idle{}, Action::cancel},

        {"finishing press", toFinishing, {Input::press, 20.1}, Gesture::Finishing{}, Action::none},
        {"finishing release ends", toFinishing, {Input::release, 20.2}, Gesture::Idle{}, Action::none},
        {"finishing expire", toFinishing, {Input::expire, 99.0}, Gesture::Finishing{}, Action::none},
        {"finishing escape ignored", toFinishing, {Input::escape}, Gesture::Finishing{}, Action::none},

        // Tie-breaks on exactly representable times: a hold of exactly the threshold finishes, an
        // expiry exactly one window after the release cancels.
        {"hold of exactly the threshold",
         {{Input::press, 0.0}},
         {Input::release, 0.3},
         Gesture::Idle{},
         Action::finish},
        {"expiry at exactly the window",
         {{Input::press, -0.1}, {Input::release, 0.0}},
         {Input::expire, 0.35},
         Gesture::Idle{},
         Action::cancel},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Gesture g(0.3, 0.35);
        // Actions of the setup steps are dropped here, since rows for the earlier phases check the
        // same moves.
        for (auto s : row.setup) apply(g, s);
        EXPECT_EQ(apply(g, row.input), row.action);
        EXPECT_EQ(g.phase(), row.phase);
        // Both queries are compared in each row, so they must be false outside their own phase as
        // well as true in it.
        EXPECT_EQ(g.isHandsFree(), std::holds_alternative<Gesture::HandsFree>(row.phase));
        EXPECT_EQ(g.isAwaitingSecondTap(), std::holds_alternative<Gesture::AwaitingSecondTap>(row.phase));
    }
}

TEST(PushToTalkGesture, WholeGesturesAndReset) {
    Gesture g;  // the controller's 0.3 s and 0.35 s
    EXPECT_EQ(g.tapThreshold, 0.3);
    EXPECT_EQ(g.doubleTapWindow, 0.35);

    // Double tap, hands-free talk, finishing press; the gesture is reused for the next dictation.
    std::vector<Action> seen;
    // The tap lasts 0.1 s and the next press follows 0.2 s later, which locks. The press at 9.0
    // finishes, the escape after it is ignored, and the release at 9.1 returns to idle. Without
    // that release the press at 12.0 would not start anything. The last hold lasts 1.0 s and so
    // finishes on release.
    for (Step s : {Step{Input::press, 1.0}, Step{Input::release, 1.1}, Step{Input::press, 1.3},
                   Step{Input::release, 1.4}, Step{Input::press, 9.0}, Step{Input::escape}, Step{Input::release, 9.1},
                   Step{Input::press, 12.0}, Step{Input::release, 13.0}})
        seen.push_back(apply(g, s));
    EXPECT_EQ(seen, (std::vector<Action>{Action::start, Action::none, Action::lock, Action::none, Action::finish,
                                         Action::none, Action::none, Action::start, Action::finish}));

    // reset() from every phase returns to idle, and a new press starts afresh.
    for (const auto& setup : {toIdle, toHolding, toAwaiting, toHandsFree, toFinishing}) {
        Gesture h(0.3, 0.35);
        for (auto s : setup) apply(h, s);
        h.reset();
        // The expected value is wrapped in Phase because phase() yields the variant, not one of
        // its alternatives.
        EXPECT_EQ(h.phase(), Gesture::Phase{Gesture::Idle{}});
        EXPECT_EQ(h.press(50.0), Action::start);
    }

    // The thresholds are the owner's to change between dictations.
    Gesture slow(0.3, 0.35);
    // With the threshold at 1.0 a hold of 0.5 s is still a tap; at 0.3 the same release would have
    // finished.
    slow.tapThreshold = 1.0;
    slow.press(0.0);
    EXPECT_EQ(slow.release(0.5), Action::none);
    EXPECT_TRUE(slow.isAwaitingSecondTap());
}

}  // namespace
}  // namespace LorvanCore
