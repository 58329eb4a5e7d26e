/*
 * Checks how speaker labels that hold only within one window are mapped to lasting SPEAKER labels.
 * reconcile compares a window's spans with settled spans by their overlap in time, and a local
 * label without a match gets the next free number. The reconciler keeps known labels and that
 * number between calls, and adopt adds labels from outside, so the order of calls matters. The
 * constructor's 1000 is the least total overlap, in milliseconds, that makes a match.
 */
#include <gtest/gtest.h>

#include "LorvanCore/Live/SpeakerReconciler.h"

namespace LorvanCore {
namespace {

using Span = SpeakerReconciler::Span;
using Spans = std::vector<Span>;

std::vector<std::string> labels(const Spans& spans) {
    std::vector<std::string> out;
    for (const auto& s : spans) out.push_back(s.label);
    return out;
}

TEST(SpeakerReconciler, FirstWindowNumbersByFirstAppearance) {
    SpeakerReconciler r(1000);
    // Numbers follow the start times, not the list: A starts at 0 and becomes 01 although B is
    // listed first. The result keeps the order of the input.
    const Spans out = r.reconcile({{"B", 5000, 6000}, {"A", 0, 1000}, {"B", 2000, 3000}}, {});
    EXPECT_EQ(labels(out), (std::vector<std::string>{"SPEAKER_02", "SPEAKER_01", "SPEAKER_02"}));
    EXPECT_EQ(out[0].startMs, 5000);
    EXPECT_EQ(r.knownSpeakers(), (std::vector<std::string>{"SPEAKER_01", "SPEAKER_02"}));
    EXPECT_TRUE(r.reconcile({}, {{"SPEAKER_01", 0, 9000}}).empty());
    EXPECT_EQ(r.nextNumber(), 3);
}

TEST(SpeakerReconciler, AgreementMatching) {
    struct Case {
        const char* name;
        Spans window;
        Spans settled;
        std::vector<std::string> expected;
    };
    // A settled label goes to at most one local label. With a shared one, B overlaps it by 2500 ms
    // and A by 1500, so B takes it and A gets a new number. With two settled labels, A shares 1200
    // ms with the first and 1800 with the second; it takes the second, and C gets the first with
    // 1100.
    const std::vector<Case> cases{
        {"exactly the minimum takes over", {{"A", 0, 1000}}, {{"SPEAKER_01", 0, 5000}}, {"SPEAKER_01"}},
        {"one short of it gets a fresh label", {{"A", 0, 999}}, {{"SPEAKER_01", 0, 5000}}, {"SPEAKER_03"}},
        {"totals add up over spans",
         {{"A", 0, 600}, {"A", 1000, 1600}},
         {{"SPEAKER_01", 0, 5000}},
         {"SPEAKER_01", "SPEAKER_01"}},
        {"larger total wins a shared settled label",
         {{"A", 0, 1500}, {"B", 1500, 4000}},
         {{"SPEAKER_01", 0, 5000}},
         {"SPEAKER_03", "SPEAKER_01"}},
        {"one local label takes the larger of two settled labels, the other stays free",
         {{"A", 0, 3000}, {"C", 0, 1100}},
         {{"SPEAKER_01", 0, 1200}, {"SPEAKER_02", 1200, 5000}},
         {"SPEAKER_02", "SPEAKER_01"}},
        {"equal totals: the greater local label first",
         {{"A", 0, 1000}, {"B", 1000, 2000}},
         {{"SPEAKER_01", 0, 2000}},
         {"SPEAKER_03", "SPEAKER_01"}},
    };
    for (const Case& c : cases) {
        SpeakerReconciler r(1000);
        // Both labels are known from the start, so a fresh label is 03 even where only SPEAKER_01
        // has settled spans.
        r.adopt({"SPEAKER_01", "SPEAKER_02"});
        EXPECT_EQ(labels(r.reconcile(c.window, c.settled)), c.expected) << c.name;
    }
}

TEST(SpeakerReconciler, AdoptKeepsNumbersApart) {
    SpeakerReconciler r(1000);
    r.adopt({"SPEAKER_02", "SPEAKER_07"});
    r.adopt({"SPEAKER_02", "LOCAL_USER"});
    // The next number is one above the highest adopted, so gaps such as 03 are not filled.
    // LOCAL_USER carries no number and changes nothing.
    EXPECT_EQ(r.nextNumber(), 8);
    EXPECT_EQ(r.knownSpeakers(), (std::vector<std::string>{"SPEAKER_02", "SPEAKER_07", "LOCAL_USER"}));
    // A settled label taken over is not listed twice.
    r.reconcile({{"x", 0, 2000}, {"y", 3000, 4000}}, {{"SPEAKER_02", 0, 2000}});
    EXPECT_EQ(r.knownSpeakers(), (std::vector<std::string>{"SPEAKER_02", "SPEAKER_07", "LOCAL_USER", "SPEAKER_08"}));
    SpeakerReconciler top(1000);
    top.adopt({"SPEAKER_9223372036854775807"});
    // One above the largest 64-bit value would overflow, so this label leaves the counter at 1.
    EXPECT_EQ(top.nextNumber(), 1);
}

TEST(SpeakerReconciler, ThreeDigitLabels) {
    SpeakerReconciler r(1000);
    r.adopt({SpeakerReconciler::name(99)});
    EXPECT_EQ(labels(r.reconcile({{"A", 0, 10}}, {})), std::vector<std::string>{"SPEAKER_100"});
    EXPECT_EQ(SpeakerReconciler::name(1), "SPEAKER_01");
}

TEST(SpeakerReconciler, NumberOfLabel) {
    // The number is the last non-empty part between underscores, so "A__12__" gives 12. One sign
    // is allowed, while a trailing space or a value beyond 64 bits gives no number.
    const std::vector<std::pair<std::string, std::optional<int64_t>>> cases{
        {"SPEAKER_01", 1},  {"SPEAKER_02", 2}, {"speaker_7", 7}, {"7", 7},
        {"LOCAL_USER", {}}, {"PENDING", {}},   {"SPEAKER_", {}}, {"", {}},
        {"__", {}},         {"A_+5", 5},       {"A_-5", -5},     {"A_+-5", {}},
        {"A_5 ", {}},       {"A_-", {}},       {"A__12__", 12},  {"A_99999999999999999999", {}},
    };
    for (const auto& [label, expected] : cases) EXPECT_EQ(SpeakerReconciler::number(label), expected) << label;
}

}  // namespace
}  // namespace LorvanCore
