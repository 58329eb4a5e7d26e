/*
 * Checks the text side of the vocabulary rescorer with literal inputs and exact expected results.
 * Normalization, similarity, capitalization, weight scaling and boundary markers come first, then
 * the joining of timed tokens into words, then the mapping of words back to byte ranges in a text.
 * The cases share no fixture state; the only process-wide state is one environment variable, which
 * is why its cases run in child processes. Ranges are half-open throughout, over token positions
 * in one test and over UTF-8 bytes in another.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "DuzudAdeve/tests/CustomVocabulary/RescorerFixture.h"

using DuzudAdeve::TokenTiming;
using DuzudAdeve::VocabularyRescorer;
using Internals = DuzudAdeve::VocabularyRescorerInternals;
using Range = VocabularyRescorer::Range;

TEST(VocabularyRescorer, TextRules) {
    // normalizeForSimilarity
    const std::vector<std::pair<std::string, std::string>> normalized{
        {"  Hello,  World! ", "hello world"},
        {"node.js", "nodejs"},
        {"don't", "don't"},
        {"don\u2019t", "dont"},
        {"e-mail", "e-mail"},
        {"?!.", ""},
        {"tab\there\nnow", "tab here now"},
    };
    // Punctuation goes without leaving a gap, so "node.js" becomes one word, while runs of
    // whitespace shrink to one space. The ASCII apostrophe and the hyphen stay, but the curly
    // apostrophe is dropped.
    for (const auto& [text, expected] : normalized) EXPECT_EQ(Internals::normalizeForSimilarity(text), expected) << text;

    // stringSimilarity
    EXPECT_FLOAT_EQ(Internals::stringSimilarity("Kubernetes", "kubernetis"), 0.9f);
    // Two empty strings count as identical, so the empty case must not divide by a zero length.
    EXPECT_FLOAT_EQ(Internals::stringSimilarity("", ""), 1.0f);
    EXPECT_FLOAT_EQ(Internals::stringSimilarity("abc", ""), 0.0f);

    // normalizedForms: the alias equal to the canonical form goes, the spaced one stays as written.
    const auto forms = Internals::normalizedForms("GPT-4", {"gpt-4", "GPT 4", "?!"});
    // "?!" normalizes to nothing and yields no form, which leaves two of the four spellings.
    ASSERT_EQ(forms.size(), 2u);
    EXPECT_EQ(forms[0], (Internals::NormalizedForm{"gpt-4", 1, std::nullopt}));
    EXPECT_EQ(forms[1], (Internals::NormalizedForm{"gpt 4", 2, std::string("GPT 4")}));

    // preserveCapitalization
    EXPECT_EQ(Internals::preserveCapitalization("Kuber", "kubernetes"), "Kubernetes");
    EXPECT_EQ(Internals::preserveCapitalization("kuber", "kubernetes"), "kubernetes");
    // Only the first letter is raised; the inner capital of the replacement survives.
    EXPECT_EQ(Internals::preserveCapitalization("Iphone", "iPhone"), "IPhone");
    EXPECT_EQ(Internals::preserveCapitalization("Hello", "4chan"), "4chan");
    EXPECT_EQ(Internals::preserveCapitalization("", "kubectl"), "kubectl");

    // adaptiveCbw
    VocabularyRescorer::Config off{false, 3, 4, 2.0f, 0, 0, true};
    VocabularyRescorer::Config taper{true, 3, 4, 2.0f, 0, 0, true};
    VocabularyRescorer::Config standardShape{true, 3, 1, 2.0f, 0, 0, true};
    for (int n : {0, 2, 6, 12}) EXPECT_FLOAT_EQ(off.adaptiveCbw(3.0f, n), 3.0f);
    // The third and fourth settings act as a reference length and an exponent: 2.0 * (2/4)^2 =
    // 0.5.
    EXPECT_FLOAT_EQ(taper.adaptiveCbw(2.0f, 2), 0.5f);
    // A count of 0 is treated as 1, giving (1/4)^2 = 1/16 instead of wiping out the weight.
    EXPECT_FLOAT_EQ(taper.adaptiveCbw(4.0f, 0), 4.0f * (1.0f / 16.0f));
    EXPECT_FLOAT_EQ(standardShape.adaptiveCbw(1.0f, 0), 1.0f);
    EXPECT_FLOAT_EQ(standardShape.adaptiveCbw(1.0f, 3), 1.0f);
    // Above the threshold of 3 the weight grows by 0.3 per doubling: 6 is one doubling (1.3), 12
    // is two (1.6).
    EXPECT_FLOAT_EQ(standardShape.adaptiveCbw(1.0f, 6), 1.3f);
    EXPECT_FLOAT_EQ(standardShape.adaptiveCbw(1.0f, 12), 1.6f);

    // Word boundaries
    EXPECT_TRUE(DuzudAdeve::isWordBoundary("\u2581is"));
    EXPECT_TRUE(DuzudAdeve::isWordBoundary(" is"));
    EXPECT_FALSE(DuzudAdeve::isWordBoundary("is"));
    EXPECT_EQ(DuzudAdeve::stripWordBoundaryPrefix("\u2581is"), "is");
    EXPECT_EQ(DuzudAdeve::stripWordBoundaryPrefix("es"), "es");
}

TEST(VocabularyRescorer, BuildWordTimings) {
    const std::vector<TokenTiming> tokens{
        {"\u2581Kub", 1, 0.0, 0.1, 1}, {"er", 2, 0.1, 0.2, 1},  {"<blank>", 3, 0.2, 0.3, 1},
        {"net", 4, 0.3, 0.4, 1},       {"es", 5, 0.4, 0.5, 1},  {"\u2581is", 6, 0.6, 0.7, 1},
        {"\u2581", 7, 0.8, 0.9, 1},    {"ok", 8, 0.9, 1.0, 1},
    };
    const auto words = Internals::buildWordTimings(tokens);
    ASSERT_EQ(words.size(), 3u);
    // The blank at position 2 adds no text but interrupts the run of tokens, so the word has its
    // times and no token range.
    EXPECT_EQ(words[0], (VocabularyRescorer::WordTiming{"Kubernetes", 0.0, 0.5, std::nullopt}));
    // The range holds positions in the token list, not token ids: this token has id 6 but sits at
    // position 5.
    EXPECT_EQ(words[1], (VocabularyRescorer::WordTiming{"is", 0.6, 0.7, Range{5, 6}}));
    // A marker alone starts nothing: the word begins at the next token.
    EXPECT_EQ(words[2], (VocabularyRescorer::WordTiming{"ok", 0.9, 1.0, Range{7, 8}}));
    EXPECT_TRUE(Internals::buildWordTimings({}).empty());
    // The first token opens a word even without a boundary marker.
    const auto leading = Internals::buildWordTimings({{"ab", 0, 0.0, 0.1, 1}, {"cd", 1, 0.1, 0.2, 1}});
    ASSERT_EQ(leading.size(), 1u);
    EXPECT_EQ(leading[0].word, "abcd");
}

// The environment is read once, at the first use of the standard configuration: each case in a process
// of its own.
TEST(VocabularyRescorer, RescueSwitchIsReadOnceFromTheEnvironment) {
    // The threadsafe style runs the binary again for each exit test, so no child inherits a
    // configuration that was already read.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto firstUse = [](const char* value) {
        setenv("VIREL_SPOTTER_RESCUE", value, 1);
        const bool enabled = VocabularyRescorer::Config::standard().spotterRescueEnabled;
        // Flips the variable to the opposite setting; a second read of the environment would now
        // give a different answer.
        setenv("VIREL_SPOTTER_RESCUE", enabled ? "off" : "on", 1);
        const bool later = VocabularyRescorer::Config::standard().spotterRescueEnabled;
        // Bit 0 holds the first answer and bit 1 the later one. A cached value gives 0 or 3, while
        // 1 or 2 would reveal a second read.
        std::exit((enabled ? 1 : 0) + (later ? 2 : 0));
    };
    EXPECT_EXIT(firstUse("OFF"), ::testing::ExitedWithCode(0), "");
    // An unrecognized value leaves the rescue enabled.
    EXPECT_EXIT(firstUse("maybe"), ::testing::ExitedWithCode(3), "");
    EXPECT_EXIT(firstUse("yes"), ::testing::ExitedWithCode(3), "");
}

TEST(TextAlignment, LocatesWordsAsByteRanges) {
    using Ranges = std::vector<std::optional<Range>>;
    const auto none = [](std::size_t n) { return Ranges(n); };
    struct Case {
        std::string text;
        std::vector<std::string> words;
        Ranges expected;
    };
    // Commas, full stops and guillemets are trimmed from a range; each guillemet takes two bytes,
    // so "Kubernetes" starts at 2. A word with "!", "?" or parentheses gets no range itself, yet
    // its neighbour keeps one. When the words cannot be placed in order and without ambiguity,
    // every entry is empty, though the result still has one entry per word.
    const std::vector<Case> cases{
        {"Hello, world.", {"Hello,", "world."}, {Range{0, 5}, Range{7, 12}}},
        {"\u00ABKubernetes\u00BB rocks", {"\u00ABKubernetes\u00BB", "rocks"}, {Range{2, 12}, Range{15, 20}}},
        {"Wow! fine", {"Wow!", "fine"}, {std::nullopt, Range{5, 9}}},
        {"why? fine", {"why?", "fine"}, {std::nullopt, Range{5, 9}}},
        {"(see) fine", {"(see)", "fine"}, {std::nullopt, Range{6, 10}}},
        {"a - b - c", {"a", "-", "b"}, none(3)},  // the dash fits in two places
        {"one two", {"one", ""}, none(2)},
        {"one two", {"two", "one"}, none(2)},
        {"one two three", {"one", "two"}, none(2)},  // letters after the last word
        {"someone two", {"one", "two"}, none(2)},    // found only inside a longer word
        {"costs $5 now", {"costs", "$5", "now"}, {Range{0, 5}, Range{6, 8}, Range{9, 12}}},
        {"a \u0301 b", {"a", "\u0301", "b"}, none(3)},  // a lone mark joins the space before it
    };
    for (const auto& c : cases)
        EXPECT_EQ(Internals::alignBaseWordsToUTF8Ranges(c.text, c.words), c.expected) << c.text;
    EXPECT_TRUE(Internals::alignBaseWordsToUTF8Ranges("text", {}).empty());

    EXPECT_TRUE(Internals::isSafeLexicalBoundary("$"));
    EXPECT_TRUE(Internals::isSafeLexicalBoundary("+"));
    EXPECT_TRUE(Internals::isSafeLexicalBoundary("_"));
    EXPECT_FALSE(Internals::isSafeLexicalBoundary("\u0301"));
    EXPECT_FALSE(Internals::isSafeLexicalBoundary("!"));
    EXPECT_FALSE(Internals::isSafeLexicalBoundary("\u2014"));

    // The é fills bytes 3 and 4, so an end of 5 falls just after it.
    EXPECT_EQ(Internals::substring("caf\u00e9 ok", Range{0, 5}), std::optional<std::string>("caf\u00e9"));
    EXPECT_EQ(Internals::substring("caf\u00e9 ok", Range{0, 4}), std::nullopt);  // through the two-byte é
    EXPECT_EQ(Internals::substring("abc", Range{-1, 2}), std::nullopt);
    // An end past the text is refused, not clamped to the length of 3.
    EXPECT_EQ(Internals::substring("abc", Range{1, 4}), std::nullopt);
}
