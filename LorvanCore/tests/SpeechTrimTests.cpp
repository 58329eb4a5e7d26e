#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <span>
#include <vector>

#include "LorvanCore/Dictation/SpeechTrim.h"

namespace LorvanCore {
namespace {

constexpr std::size_t frame = 320;

// Silence with loud 440 Hz tone over the given frame ranges [from, to).
std::vector<float> tones(std::size_t samples, std::vector<std::pair<std::size_t, std::size_t>> voicedFrames) {
    std::vector<float> out(samples, 0.0f);
    for (auto [from, to] : voicedFrames)
        for (std::size_t i = from * frame; i < std::min(to * frame, samples); ++i)
            out[i] =
                0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * 440.0 * static_cast<double>(i) / 16000.0));
    return out;
}

std::vector<float> slice(const std::vector<float>& v, std::size_t from, std::size_t to) {
    return {v.begin() + static_cast<std::ptrdiff_t>(from), v.begin() + static_cast<std::ptrdiff_t>(to)};
}

// Both ways of trimming, which must agree: from a borrowed span, and in place in a moved-in recording.
std::vector<float> trim(const std::vector<float>& input, double sampleRate) {
    auto borrowed = SpeechTrim::trimmed(std::span<const float>(input), sampleRate);
    EXPECT_EQ(SpeechTrim::trimmed(std::vector<float>(input), sampleRate), borrowed);
    return borrowed;
}

TEST(SpeechTrim, LeadingToneKeepsLeadAndTailMargins) {
    // A tone from 1.0 s to 3.0 s in 5 s of silence: voiced frames 50 to 149.
    auto input = tones(80000, {{50, 150}});
    auto out = trim(input, 16000);
    EXPECT_EQ(out, slice(input, 12160, 54400));  // frame 38 to frame 170: 0.24 s before, 0.4 s after
    EXPECT_DOUBLE_EQ(static_cast<double>(out.size()) / 16000.0, 2.64);
}

TEST(SpeechTrim, PausesUpToTheLimitStayAndLongerOnesBecomeOneSecond) {
    // Word, pause of exactly 100 frames (2.0 s), word: untouched inside.
    auto kept = tones(250 * frame, {{50, 75}, {175, 200}});
    EXPECT_EQ(trim(kept, 16000), slice(kept, 38 * frame, 220 * frame));

    // A pause of 101 frames (2.02 s) keeps 25 frames after the first word and 25 before the second.
    auto shortened = tones(251 * frame, {{50, 75}, {176, 201}});
    auto out = trim(shortened, 16000);
    auto expected = slice(shortened, 38 * frame, 100 * frame);
    auto second = slice(shortened, 151 * frame, 221 * frame);
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(out, expected);
}

TEST(SpeechTrim, ShortRecordingsAndFlatSignalsAreReturnedUnchanged) {
    // At 3200 Hz the margins are 2 frames before and 4 after, so a five-frame recording shows a cut.
    std::vector<float> five(1600, 0.0f);
    for (std::size_t i = 960; i < 1600; ++i) five[i] = (i % 2 ? 0.5f : -0.5f);
    EXPECT_EQ(trim(five, 3200), slice(five, 320, 1600));
    std::vector<float> under(five.begin(), five.end() - 1);
    EXPECT_EQ(trim(under, 3200), under);

    EXPECT_EQ(trim(std::vector<float>(32000, 0.0f), 16000), std::vector<float>(32000, 0.0f));
    EXPECT_EQ(trim(std::vector<float>(32000, 0.3f), 16000), std::vector<float>(32000, 0.3f));
    EXPECT_TRUE(trim({}, 16000).empty());
}

TEST(SpeechTrim, DigitalSilenceFloorGivesTheMinimumThreshold) {
    // The quietest tenth is zero, so the threshold is 0.001: a steady 0.0011 counts, 0.0009 does not.
    for (float level : {0.0011f, 0.0009f}) {
        std::vector<float> input(100 * frame, 0.0f);
        std::fill(input.begin() + 70 * frame, input.end(), level);
        auto out = trim(input, 16000);
        if (level > 0.001f) EXPECT_EQ(out, slice(input, 58 * frame, input.size()));
        else EXPECT_EQ(out, input);
    }
}

TEST(SpeechTrim, PartialLastFrameIsKeptOnlyBeforeTheStop) {
    // Speech up to the last whole frame: the stop lies past the end, so the 100 extra samples stay.
    auto late = tones(60 * frame + 100, {{40, 60}});
    EXPECT_EQ(trim(late, 16000), slice(late, 28 * frame, late.size()));
    // Speech early: the stop falls before the partial frame, which goes.
    auto early = tones(60 * frame + 100, {{10, 20}});
    EXPECT_EQ(trim(early, 16000), slice(early, 0, 40 * frame));
}

TEST(HandsFreeSilence, StopsAfterTheLimitOfQuiet) {
    HandsFreeSilence quiet(30, 100);
    for (double t = 100; t < 130; t += 0.5) ASSERT_FALSE(quiet.observe(0.05f, t)) << t;
    EXPECT_TRUE(quiet.observe(0.05f, 130));
    EXPECT_TRUE(quiet.observe(0.05f, 131));

    HandsFreeSilence never(0, 0);
    EXPECT_FALSE(never.observe(0.05f, 0));
    EXPECT_FALSE(never.observe(0.05f, 1e6));
}

TEST(HandsFreeSilence, SpeechMustStandAboveTheFloor) {
    struct Case {
        float seed, level;
        bool speech;
    };
    for (auto c : {Case{0.4f, 0.5f, false}, Case{0.05f, 0.3f, true}, Case{0.0f, 0.14f, false}}) {
        HandsFreeSilence s(30, 0);
        s.observe(c.seed, 1);  // the first observation only seeds the floor
        EXPECT_EQ(s.lastSpeechAt, 0);
        EXPECT_EQ(*s.floor, c.seed);
        s.observe(c.level, 2);
        EXPECT_EQ(s.lastSpeechAt, c.speech ? 2 : 0) << c.seed << " " << c.level;
        EXPECT_FLOAT_EQ(*s.floor, c.seed + (c.level - c.seed) * 0.002f);
    }
    // A quieter moment lowers the floor at once; speech resets the silence clock.
    HandsFreeSilence s(5, 0);
    s.observe(0.3f, 1);
    s.observe(0.1f, 2);
    EXPECT_EQ(*s.floor, 0.1f);
    EXPECT_FALSE(s.observe(0.6f, 4.5));
    EXPECT_FALSE(s.observe(0.1f, 9.0));
    EXPECT_TRUE(s.observe(0.1f, 9.5));
}

}  // namespace
}  // namespace LorvanCore
