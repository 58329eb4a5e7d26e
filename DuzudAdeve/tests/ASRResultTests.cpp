/*
 * Checks the path from decoder output to a finished result: frames become token timings, timings
 * become words, and results survive a trip through JSON. The timing tests depend on an environment
 * variable that is process-wide, so each of them holds an EmissionDelay while it calls
 * createTokenTimings. Confidence averaging and the real-time factor are checked on their edge
 * cases too.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "platform/foundation/JsonLibrary.h"

#include "DuzudAdeve/ASR/ASRResult.h"
#include "DuzudAdeve/ASR/Parakeet/TokenTimings.h"

using namespace DuzudAdeve;
using nlohmann::json;

namespace {

std::vector<WordTiming> words(std::vector<TokenTiming> tokens) {
    return buildWordTimings(tokens);
}
// The id 0 and confidence 1 are fillers, since the word tests compare only text and times.
TokenTiming tok(std::string text, double start, double end) {
    return {std::move(text), 0, start, end, 1};
}

// Sets the emission delay for one test and restores the default afterwards.
struct EmissionDelay {
    // A null value removes the variable, which selects the default delay; an empty string leaves
    // it set but empty, a separate case that the tests also cover.
    explicit EmissionDelay(const char* value) {
        if (value) setenv("TDT_EMISSION_DELAY_FRAMES", value, 1);
        else unsetenv("TDT_EMISSION_DELAY_FRAMES");
    }
    ~EmissionDelay() { unsetenv("TDT_EMISSION_DELAY_FRAMES"); }
};

}  // namespace

TEST(WordTimings, GroupsPiecesIntoWordsByTheirStartMarks) {
    EXPECT_TRUE(words({}).empty());
    // Special and empty tokens add no text, so they must not open a word either.
    EXPECT_TRUE(words({tok("<blank>", 0, 1), tok("<pad>", 1, 2), tok("", 2, 3)}).empty());

    // A word runs from the start of its first piece to the end of its last, so the gap from 0.2 to
    // 0.3 belongs to neither word.
    EXPECT_EQ(words({tok(" he", 0.0, 0.1), tok("llo", 0.1, 0.2), tok(" world", 0.3, 0.4)}),
              (std::vector<WordTiming>{{"hello", 0.0, 0.2}, {"world", 0.3, 0.4}}));
    // The boundary mark counts like a space; a first token without a mark starts its own word.
    EXPECT_EQ(words({tok("so", 0.0, 0.1), tok("\u2581go", 0.2, 0.3), tok("ne", 0.3, 0.5)}),
              (std::vector<WordTiming>{{"so", 0.0, 0.1}, {"gone", 0.2, 0.5}}));
    // A lone word start leaves an empty word: the next piece starts a word at its own time.
    EXPECT_EQ(words({tok(" ", 0.0, 0.1), tok("up", 0.4, 0.6), tok("\u2581", 0.7, 0.8), tok("on", 0.9, 1.0)}),
              (std::vector<WordTiming>{{"up", 0.4, 0.6}, {"on", 0.9, 1.0}}));
    // Tabs are trimmed, line breaks kept.
    EXPECT_EQ(words({tok(" a\t", 0, 1), tok(" b\n", 1, 2)}), (std::vector<WordTiming>{{"a", 0, 1}, {"b\n", 1, 2}}));
}

TEST(ASRResultJson, WritesOnlyPresentOptionalsAndRoundTrips) {
    // The four empty initialisers are the optional fields; the JSON must leave their keys out
    // rather than write null.
    ASRResult bare{"hi", 0.9f, 3.0, 0.5, {}, {}, {}, {}};
    const json j = bare;
    std::vector<std::string> keys;
    for (const auto& [key, value] : j.items()) keys.push_back(key);
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"confidence", "duration", "processingTime", "text"}));
    EXPECT_EQ(j.get<ASRResult>(), bare);

    ASRResult full = bare;
    full.tokenTimings = std::vector<TokenTiming>{{" hi", 7, 0.08, 0.16, 0.75f}};
    full.performanceMetrics = ASRPerformanceMetrics{0.1, 0.2, 0.3, 0.6, 5, 120, std::nullopt};
    full.ctcDetectedTerms = std::vector<std::string>{"Miravo"};
    // Present but empty differs from absent: this list has to be written as an empty array and
    // come back as an empty list, or the round trip below would lose the distinction.
    full.ctcAppliedTerms = std::vector<std::string>{};
    const json fj = full;
    EXPECT_EQ(fj.at("tokenTimings").at(0),
              (json{{"token", " hi"}, {"tokenId", 7}, {"startTime", 0.08}, {"endTime", 0.16}, {"confidence", 0.75f}}));
    EXPECT_TRUE(fj.at("ctcAppliedTerms").is_array());
    EXPECT_EQ(json::parse(fj.dump()).get<ASRResult>(), full);

    const WordTiming word{"hello", 0.0, 0.2};
    // The extra parentheses keep the commas inside the braces from being taken as separators of
    // macro arguments.
    EXPECT_EQ((json{{"word", "hello"}, {"startTime", 0.0}, {"endTime", 0.2}}), json(word));
    EXPECT_EQ(json(word).get<WordTiming>(), word);
}

TEST(ASRResultJson, RequiresTheMandatoryKeys) {
    json noConfidence = ASRResult{"hi", 0.9f, 3.0, 0.5, {}, {}, {}, {}};
    // Starting from a complete object and erasing one key ensures that the missing key alone
    // causes the exception.
    noConfidence.erase("confidence");
    EXPECT_THROW(noConfidence.get<ASRResult>(), json::exception);
    json timing = TokenTiming{"a", 1, 0, 1, 1};
    timing.erase("tokenId");
    EXPECT_THROW(timing.get<TokenTiming>(), json::exception);
    EXPECT_THROW((json{{"word", "a"}, {"startTime", 0}}).get<WordTiming>(), json::exception);
}

TEST(ASRResult, RealTimeFactorAndRescoring) {
    ASRResult result{"teh cat", 0.8f, 3.0, 0.5, std::vector<TokenTiming>{{" teh", 1, 0, 0.1, 0.8f}}, {}, {}, {}};
    // Audio length over processing time: 3.0 / 0.5 = 6. With a processing time of zero the factor
    // is infinite.
    EXPECT_FLOAT_EQ(result.rtfx(), 6.0f);
    result.processingTime = 0;
    EXPECT_TRUE(std::isinf(result.rtfx()));

    // Rescoring returns a new result with the text and term lists replaced; the nullopt must stay
    // an absent list.
    const ASRResult rescored = result.withRescoring("the cat", std::vector<std::string>{"the"}, std::nullopt);
    EXPECT_EQ(rescored.text, "the cat");
    EXPECT_EQ(rescored.tokenTimings, result.tokenTimings);  // still the original pieces
    EXPECT_EQ(rescored.ctcDetectedTerms, std::vector<std::string>{"the"});
    EXPECT_FALSE(rescored.ctcAppliedTerms);
    EXPECT_EQ(rescored.confidence, result.confidence);
}

TEST(TokenTimings, ConvertsFramesToSecondsWithTheEmissionDelay) {
    // Clears the variable so that the default delay of one frame applies, whatever the test run
    // inherited.
    EmissionDelay delay(nullptr);
    const TokenVocabulary vocabulary{{5, "\u2581he"}, {6, "llo"}};
    auto t = createTokenTimings(vocabulary, {5, 6}, {10, 12}, {0.9f, 0.8f}, {});
    ASSERT_EQ(t.size(), 2u);
    // A frame lasts 0.08 s and the delay is subtracted first: (10 - 1) * 0.08 = 0.72, and for
    // frame 12, 11 * 0.08 = 0.88.
    EXPECT_NEAR(t[0].startTime, 0.72, 1e-9);
    EXPECT_NEAR(t[0].endTime, 0.88, 1e-9);  // the next token's start
    EXPECT_NEAR(t[1].startTime, 0.88, 1e-9);
    EXPECT_NEAR(t[1].endTime, 0.96, 1e-9);  // one frame
    EXPECT_EQ(t[0].token, " he");
    EXPECT_EQ(t[1].confidence, 0.8f);

    t = createTokenTimings(vocabulary, {5, 6}, {10, 12}, {0.9f, 0.8f}, {4, 0});
    // A given duration overrides the next token's start, even when the two overlap: 0.72 + 4 *
    // 0.08 = 1.04. A duration of 0 counts as one frame, so the second token ends at 0.88 + 0.08 =
    // 0.96.
    EXPECT_NEAR(t[0].endTime, 1.04, 1e-9);
    EXPECT_NEAR(t[1].endTime, 0.96, 1e-9);

    // Sorted by frame, each keeping its own id and confidence; frame 0 does not go negative.
    t = createTokenTimings({}, {4097, 6}, {12, 0}, {0.3f, 0.4f}, {});
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].tokenId, 6);
    EXPECT_EQ(t[0].startTime, 0.0);
    EXPECT_EQ(t[0].confidence, 0.4f);
    // An id that the vocabulary lacks gets a placeholder text instead of being dropped.
    EXPECT_EQ(t[1].token, "token_4097");
    EXPECT_NEAR(t[1].startTime, 0.88, 1e-9);
}

TEST(TokenTimings, MismatchedCountsAndShortDurations) {
    EmissionDelay delay(nullptr);
    EXPECT_TRUE(createTokenTimings({}, {}, {}, {}, {}).empty());
    // Ids, frames and confidences must agree in number, or nothing is returned. Durations are
    // treated differently: an empty list is allowed, while a short one cuts the output to its
    // length, here 1 of 3 tokens.
    EXPECT_TRUE(createTokenTimings({}, {1, 2, 3}, {1, 2}, {1, 1, 1}, {}).empty());
    EXPECT_TRUE(createTokenTimings({}, {1, 2}, {1, 2}, {1}, {}).empty());
    const auto t = createTokenTimings({}, {1, 2, 3}, {1, 2, 3}, {1, 1, 1}, {2});
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].tokenId, 1);
}

TEST(TokenTimings, EmissionDelayFromTheEnvironment) {
    struct Case {
        const char* value;
        double expectedStart;
    };
    // With frame 10, a delay of 2 gives 8 * 0.08 = 0.64, and -1 moves the start later, to 11 *
    // 0.08 = 0.88. Text that is not a whole number falls back to a delay of 1.
    for (const Case& c : {Case{"0", 0.8}, Case{"2", 0.64}, Case{"+1", 0.72}, Case{"abc", 0.72}, Case{"1.5", 0.72},
                          Case{"", 0.72}, Case{"-1", 0.88}}) {
        // Set anew on each pass, so the variable has to be read on every call; a value cached by
        // the first call would fail the later cases.
        EmissionDelay delay(c.value);
        const auto t = createTokenTimings({}, {1}, {10}, {1}, {});
        ASSERT_EQ(t.size(), 1u) << c.value;
        EXPECT_NEAR(t[0].startTime, c.expectedStart, 1e-9) << c.value;
    }
}

TEST(Confidence, MeanClampedAndFallbacks) {
    const AppLogger logger("Tests");
    // The flag wins over good values and gives 0.1. A count that differs from the number of
    // values, or no values at all, gives 0.5.
    EXPECT_EQ(calculateConfidence(logger, 2, true, {0.9f, 0.9f}), 0.1f);
    EXPECT_EQ(calculateConfidence(logger, 3, false, {0.9f, 0.9f}), 0.5f);
    EXPECT_EQ(calculateConfidence(logger, 2, false, {}), 0.5f);
    // The mean is 0.03, raised to the floor of 0.1; the mean of 1.3 below is cut to 1.
    EXPECT_EQ(calculateConfidence(logger, 2, false, {0.02f, 0.04f}), 0.1f);
    EXPECT_EQ(calculateConfidence(logger, 2, false, {1.2f, 1.4f}), 1.0f);
    EXPECT_FLOAT_EQ(calculateConfidence(logger, 2, false, {0.6f, 0.8f}), 0.7f);
    // Not-a-number must not leak into a result; the clamp turns it into 1.
    EXPECT_EQ(calculateConfidence(logger, 1, false, {std::numeric_limits<float>::quiet_NaN()}), 1.0f);
}
