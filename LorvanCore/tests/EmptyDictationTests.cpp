/*
 * Checks when EmptyDictation treats a recording or its transcript as empty. Two generators build
 * signals of known peak and RMS, so the silence limits can be met exactly and just missed. The
 * text judgement is pinned by a table of phrases, and the last test combines both by filtering
 * timed segments against the samples they cover. That test redirects the log through an
 * environment variable shared by the whole process and restores it at the end.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "LorvanCore/Dictation/EmptyDictation.h"
#include "LorvanCore/Services/Log.h"
#include "platform/foundation/testing/ScratchFolder.h"

namespace LorvanCore {
namespace {

// A square wave of the given peak: its RMS equals the peak.
std::vector<float> square(std::size_t count, float peak) {
    std::vector<float> out(count);
    for (std::size_t i = 0; i < count; ++i) out[i] = i % 2 ? peak : -peak;
    return out;
}

// `count` samples whose peak is `peak` (one sample) and whose RMS is `rms` (the rest spread evenly).
std::vector<float> shaped(std::size_t count, float peak, float rms) {
    // Total energy is rms² · count; taking out the peak's share and dividing by count - 1 gives
    // the square of each other sample. For 5600 samples, 0.02 and 0.0006: (0.002016 - 0.0004) /
    // 5599 is about 2.89e-7, so the rest sit near 0.00054. The count must exceed 1 and peak² must
    // not exceed the total, or the root below gets a negative number.
    double rest = (static_cast<double>(rms) * rms * count - static_cast<double>(peak) * peak) / (count - 1);
    std::vector<float> out(count, static_cast<float>(std::sqrt(rest)));
    out[0] = peak;
    return out;
}

TEST(EmptyDictation, SilenceFigures) {
    EXPECT_EQ(EmptyDictation::levels({}), (EmptyDictation::Levels{0, 0}));
    const std::vector<float> two{0.5f, -1.0f};
    auto l = EmptyDictation::levels(two);
    EXPECT_EQ(l.peak, 1.0f);
    // sqrt((0.25 + 1) / 2) = 0.7906; the peak above is a magnitude, since the larger sample is
    // negative.
    EXPECT_NEAR(l.rms, 0.7906f, 1e-4);

    struct Case {
        std::vector<float> samples;
        bool dictation, meeting;
    };
    // The limits themselves count as sound: 5600 / 16000 = 0.35 s with a peak of 0.02 is not
    // silent. A peak of 0.0199 is silent even though its RMS is just as high, so falling below one
    // limit is enough.
    const std::vector<Case> cases{
        {{}, true, true},
        {square(4800, 0.5f), true, true},             // 0.3 s: too short however loud
        {square(5600, 0.02f), false, false},          // 0.35 s exactly at the peak
        {shaped(5600, 0.02f, 0.0006f), false, true},  // ... and exactly at the dictation RMS
        {square(5600, 0.0199f), true, true},
        {shaped(160000, 0.5f, 0.002f), false, true},  // quiet for a meeting only
        {shaped(16000, 0.05f, 0.00059f), true, true},
        {shaped(16000, 0.05f, 0.004f), false, false},
    };
    // Makes sure float rounding left the levels exactly on the limits; otherwise that row would
    // test a value slightly beside them.
    ASSERT_EQ(EmptyDictation::levels(cases[3].samples), (EmptyDictation::Levels{0.02f, 0.0006f}));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(EmptyDictation::isSilent(cases[i].samples, 16000), cases[i].dictation);
        EXPECT_EQ(EmptyDictation::isMeetingSilence(cases[i].samples, 16000), cases[i].meeting);
        // The overload that takes ready-made levels needs the sample count as well, because
        // duration is part of the decision.
        EXPECT_EQ(EmptyDictation::isMeetingSilence(EmptyDictation::levels(cases[i].samples), cases[i].samples.size(),
                                                   16000),
                  cases[i].meeting);
    }
}

TEST(EmptyDictation, MeaninglessTexts) {
    struct Case {
        std::string text;
        bool meaningless;
    };
    // Near misses matter here: a courtesy phrase, a broadcaster's name with a year or a farewell
    // with a person's name stays real text, although a close variant is dropped.
    const std::vector<Case> cases{
        {"[Music]", true},
        {"(applause)", true},
        {"\u266a\u266a\u266a", true},
        {"*sighs*", true},
        {"...", true},
        {"   ", true},
        {"", true},
        {"[BLANK_AUDIO] (laughs) \u266a", true},
        {"Untertitel im Auftrag des ZDF, 2021", true},
        {"Untertitel der Amara.org-Community", true},
        {"Thanks for watching!", true},
        {"Vielen Dank f\u00fcrs Zuschauen.", true},
        {"Vielen Dank.", false},
        {"Stille.", true},
        {"ZDF", true},
        {"ZDF 2023", false},
        {"I'll see you next time.", true},
        {"See you next time, Anna.", false},
        {"Silence. Silence.", true},
        {"Bis zum n\u00e4chsten Mal. Tsch\u00fcss und bis", true},
        {"Das ist ein ganz normaler Satz.", false},
        // Thirteen words or more: a marker alone no longer counts.
        {"In this video about subtitles we explain how to write them for every kind of viewer", false},
        {"Silence silence silence silence silence silence silence silence silence silence silence silence silence",
         true},
        {"Hello [inaudible] world", false},
    };
    for (const auto& c : cases) EXPECT_EQ(EmptyDictation::isMeaningless(c.text), c.meaningless) << c.text;

    EXPECT_EQ(EmptyDictation::words("I'll SEE-you, n\u00e4chsten 2x"),
              (std::vector<std::string>{"i", "ll", "see", "you", "n\u00e4chsten", "2x"}));
}

TEST(EmptyDictation, SpeechOnlyDropsQuietAndBoilerplateSegments) {
    platform::testing::ScratchFolder state{"empty-dictation"};
    // The value is copied before setenv, which may invalidate the pointer; afterwards the pointer
    // only tells whether the variable was set.
    const char* previous = ::getenv("XDG_STATE_HOME");
    const std::string saved = previous ? previous : "";
    ::setenv("XDG_STATE_HOME", state.path().c_str(), 1);

    // Track starting at 10 s: 1 s quiet, then 2 s of speech, at 1 kHz.
    std::vector<float> samples(1000, 0.0f);
    auto loud = square(2000, 0.3f);
    samples.insert(samples.end(), loud.begin(), loud.end());
    // The 3000 samples at 1 kHz cover 10 s to 13 s. The segment at 11.5 to 12.25 maps to samples
    // 1500 to 2250, all loud, and is kept, while 10 to 11 maps to the zeros.
    const std::vector<TranscriptSegment> segments{
        {0.0, 9.5, "before the track"},
        {14.0, 15.0, "after the track"},
        {10.0, 11.0, "over quiet"},
        {11.0, 12.0, "Untertitel der Amara.org-Community", AudioTrack::systemAudio},
        {11.5, 12.25, "real words", AudioTrack::systemAudio, 0.5f},
        {12.0, 13.0, "more real words"},
        {1.0, NAN, "not a time"},
    };
    auto kept = EmptyDictation::speechOnly(segments, samples, 10.0, 1000);
    EXPECT_EQ(kept, (std::vector<TranscriptSegment>{segments[4], segments[5]}));

    std::ifstream in(Log::fileURL());
    std::ostringstream log;
    log << in.rdbuf();
    const std::string lines = log.str();
    EXPECT_NE(lines.find("  dropped segment at 10.0s: below the speech threshold\n"), std::string::npos) << lines;
    EXPECT_NE(lines.find("  dropped segment at 11.0s as subtitle boilerplate: Untertitel der Amara.org-Community\n"),
              std::string::npos)
        << lines;
    EXPECT_EQ(lines.find("before the track"), std::string::npos);
    // Only the quiet and the boilerplate segment are logged; those outside the track or with a NaN
    // end vanish without a line.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2);

    if (previous) ::setenv("XDG_STATE_HOME", saved.c_str(), 1);
    else ::unsetenv("XDG_STATE_HOME");
}

}  // namespace
}  // namespace LorvanCore
