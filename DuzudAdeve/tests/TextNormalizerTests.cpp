/*
 * Checks the wrapper that turns spoken forms into written ones and back, along with its custom
 * rules. The sentence tests look at words like "dot" and "period", which must stay words in
 * ordinary use and become marks in dictation; such words are swapped for placeholders before the
 * library runs and put back afterwards. Other tests cover invalid input, whole recognition results
 * and the plain entry points. All of them use one shared normalizer, so the fixture clears its
 * rules around each test.
 */
#include <gtest/gtest.h>

#include "DuzudAdeve/ASR/TextNormalizer.h"

using DuzudAdeve::ASRResult;
using DuzudAdeve::TextNormalizer;

namespace {

struct TextNormalizerTest : ::testing::Test {
    const TextNormalizer& normalizer = TextNormalizer::shared();
    // Rules live in the shared instance and would carry over into later tests. Clearing on both
    // sides also protects tests outside this fixture.
    void SetUp() override { normalizer.clearRules(); }
    void TearDown() override { normalizer.clearRules(); }
};

}  // namespace

TEST_F(TextNormalizerTest, KeepsOrdinaryWordsThatNamePunctuation) {
    // Position decides: "period" at the end of "hello world period" becomes a mark, while "the
    // period of waiting" keeps the word. Runs of spaces shrink to one, and outer spaces are
    // dropped.
    const std::pair<const char*, const char*> cases[] = {
        {"the dot was small", "the dot was small"},
        {"hello world period", "hello world."},
        {"period", "."},                                  // one word is never masked
        {"The Dot was small", "The Dot was small"},       // back in its own case
        {"a dash of salt and the period of waiting", "a dash of salt and the period of waiting"},
        {"I dash home comma then rest", "I dash home, then rest"},
        {"the dot and dot", "the dot and."},              // each occurrence classified where it stands
        {"twenty five dollars for the dot", "$25 for the dot"},
        {"  spaced   the  dot  ", "spaced the dot"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(normalizer.normalizeSentence(text), expected) << text;
    EXPECT_EQ(normalizer.normalizeSentence("the dot of the period", 16), "the dot of the period");
    // The second argument limits how many words may be read together. With 1, "twenty" and "five"
    // are converted separately to "20 5" and not to 25.
    EXPECT_EQ(normalizer.normalizeSentence("twenty five", 1), "20 5");
}

TEST_F(TextNormalizerTest, TwoMaskedWordsGetTheirOwnPlaceholders) {
    // A custom rule sees what the library is given: the first masked word as U+E000, the second as U+E001.
    EXPECT_EQ(normalizer.normalizeSentence("the dot and the dash"), "the dot and the dash");
    // The rule swaps the two placeholders, so the result shows that each one is turned back into
    // its own word by identity and not by its place in the sentence.
    normalizer.addRule("the \uE000 and the \uE001", "[\uE001|\uE000]");
    EXPECT_EQ(normalizer.normalizeSentence("the dot and the dash"), "[dash|dot]");
}

TEST_F(TextNormalizerTest, ARefusedTextComesBackAsGiven) {
    // The byte 0xC0 never occurs in valid UTF-8. The text also contains a word that would be
    // masked, so a placeholder left in the returned text would show up.
    const std::string invalid = "the dot \xC0\xAF";
    EXPECT_EQ(normalizer.normalizeSentence(invalid), invalid);  // the caller's text, never the masked one
    EXPECT_EQ(normalizer.normalizeSentence(invalid, 4), invalid);
    EXPECT_EQ(normalizer.normalize(invalid), invalid);
    EXPECT_EQ(normalizer.tnNormalize(invalid), invalid);
    EXPECT_EQ(normalizer.tnNormalizeSentence(invalid), invalid);
    ASRResult result;
    result.text = invalid;
    result.performanceMetrics = DuzudAdeve::ASRPerformanceMetrics{};
    // Since the text did not change, the whole result must stay equal, performance metrics
    // included.
    EXPECT_EQ(normalizer.normalize(result), result);
}

TEST_F(TextNormalizerTest, NormalizesRecognitionResults) {
    ASRResult result;
    result.text = "i paid twenty five dollars";
    result.confidence = 0.9f;
    result.duration = 2;
    result.processingTime = 0.5;
    result.tokenTimings = std::vector<DuzudAdeve::TokenTiming>{{"i", 1, 0, 0.1, 0.9f}};
    result.performanceMetrics = DuzudAdeve::ASRPerformanceMetrics{};
    result.ctcDetectedTerms = std::vector<std::string>{"dollars"};
    result.ctcAppliedTerms = std::vector<std::string>{};

    // When the text changes, only the text and the performance metrics differ from the input.
    // Confidence, times, token timings and both term lists are carried over, and the empty list of
    // applied terms stays a present but empty list.
    ASRResult expected = result;
    expected.text = "i paid $25";
    expected.performanceMetrics.reset();
    EXPECT_EQ(normalizer.normalize(result), expected);

    // With nothing to convert, the metrics that the case above loses are kept.
    ASRResult unchanged = result;
    unchanged.text = "nothing to read here";
    EXPECT_EQ(normalizer.normalize(unchanged), unchanged);
}

TEST_F(TextNormalizerTest, PassesTheOtherEntriesThrough) {
    // This entry trims outer spaces and converts the phrase as a whole, giving a bare 25.
    EXPECT_EQ(normalizer.normalize("  twenty five "), "25");
    EXPECT_EQ(normalizer.normalize("the dot"), "the dot");
    EXPECT_EQ(normalizer.tnNormalize("$5.50"), "five dollars fifty cents");
    EXPECT_EQ(normalizer.tnNormalizeSentence("It costs $5."), "It costs five dollars.");
    EXPECT_EQ(normalizer.version(), "0.3.0");
    EXPECT_TRUE(normalizer.isNativeAvailable);
    EXPECT_TRUE(normalizer.isTnAvailable());

    normalizer.addRule("Open AI", "OpenAI");
    // Rules are keyed without regard to case, so the second call replaces the first and the count
    // stays at 1.
    normalizer.addRule("open ai", "OpenAI");
    EXPECT_EQ(normalizer.ruleCount(), 1);
    EXPECT_EQ(normalizer.normalizeSentence("i use open ai daily"), "i use OpenAI daily");
    // The return value says whether a rule was found; removal ignores case just as adding does.
    EXPECT_FALSE(normalizer.removeRule("unknown"));
    EXPECT_TRUE(normalizer.removeRule("OPEN AI"));
    EXPECT_EQ(normalizer.ruleCount(), 0);
}
