/*
 * Pins the vocabulary rescorer stage by stage and then as a whole. Candidate lookup proposes terms
 * that are spelled like a word or a group of words; the CTC comparison scores term and original
 * against the same frames; arbitration settles overlapping winners and finalizing writes the text
 * and the outcome of each candidate. The stage tests call the internals with hand-made values,
 * while the table tests run complete passes over words and frames laid out alike. In the options
 * given as four values, the tests use the first for debug lines, the second for the word-centric
 * pass, the third for the tree lookup and the last as the cap on its radius.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "DuzudAdeve/tests/CustomVocabulary/RescorerFixture.h"

using namespace DuzudAdeve;
using namespace DuzudAdeve::testing;
using Internals = VocabularyRescorerInternals;
using Origin = VocabularyRescorer::CandidateOrigin;
using Outcome = VocabularyRescorer::LegacyApplicationOutcome;

namespace {

// Rounds similarities to three decimals so that rows can be compared exactly: 10/11 becomes 0.909.
// The order of the matches is kept, since the tests check it too.
std::vector<std::tuple<std::string, float, int>> summary(const std::vector<Internals::CandidateMatch>& matches) {
    std::vector<std::tuple<std::string, float, int>> out;
    for (const auto& m : matches) out.emplace_back(m.term.text(), std::round(m.similarity * 1000) / 1000, m.spanLength);
    return out;
}

// Skips the lookup: the similarity is a fixed 0.8 and the span starts at word 0, so a test of the
// comparison depends only on phrase, tokens, times and frames.
Internals::CTCMatchCandidate candidateFor(const std::string& phrase, const std::string& termText, double start,
                                          double end, int spanLength = 1) {
    Internals::CTCMatchCandidate c;
    c.origin = Origin::wordCentric;
    c.originalPhrase = phrase;
    c.vocabTerm = termText;
    c.vocabTokens = characterTokenizer().encode(termText);
    c.similarity = 0.8f;
    c.spanLength = spanLength;
    for (int i = 0; i < spanLength; ++i) c.spanIndices.push_back(i);
    c.spanStartTime = start;
    c.spanEndTime = end;
    return c;
}

}  // namespace

TEST(CandidateLookup, SpansThresholdsAndOrder) {
    using Matches = std::vector<std::tuple<std::string, float, int>>;
    // "kuber" is five insertions short of the ten letters of "kubernetes", so alone it scores 1 -
    // 5/10 = 0.5. It is listed at a minimum of 0.5, so the limit is inclusive.
    const auto rescorer = makeRescorer(vocabularyOf({term("kubernetes")}));
    // The joined words equal the term: span 2 at 1.0 before the word alone at 0.5.
    EXPECT_EQ(summary(Internals::findCandidateTermsForWord(rescorer, "kuber", {"netes"}, 0.5f, std::nullopt)),
              (Matches{{"kubernetes", 1.0f, 2}, {"kubernetes", 0.5f, 1}}));
    // An empty word proposes nothing, even with thresholds of zero and a following word that could
    // match.
    EXPECT_TRUE(Internals::findCandidateTermsForWord(rescorer, "", {"netes"}, 0.0f, 0.0f).empty());
    // The tree reaches the word alone only within its radius (2 of "kuber"), and compares the spaced
    // group with every term.
    const auto tree = makeRescorer(vocabularyOf({term("kubernetes")}), {false, true, true, 3});
    // The radius is half of five letters, cut to 2, while "kuber" is five edits away, so its
    // single-word row is missing here. The spaced group "kuber netes" differs from the term by one
    // space in 11 characters, giving 1 - 1/11 = 0.909.
    EXPECT_EQ(summary(Internals::findCandidateTermsForWord(tree, "kuber", {"netes"}, 0.5f, std::nullopt)),
              (Matches{{"kubernetes", 1.0f, 2}, {"kubernetes", 0.909f, 2}}));
    EXPECT_TRUE(Internals::findCandidateTermsForWord(tree, "", {"netes"}, 0.0f, 0.0f).empty());
    // Per-term thresholds override the argument both ways.
    const auto strict = makeRescorer(vocabularyOf({term("kubernetes", {}, 0.95f)}));
    // One wrong letter in ten scores 0.9: enough for the argument's 0.5 but below the term's own
    // 0.95.
    EXPECT_TRUE(Internals::findCandidateTermsForWord(strict, "kubernetis", {}, 0.5f, std::nullopt).empty());
    const auto loose = makeRescorer(vocabularyOf({term("abcdefghij", {}, 0.3f)}));
    // Six of ten letters differ, so the score is 0.4. The term's own 0.3 admits it although the
    // argument asks for 0.8.
    EXPECT_EQ(summary(Internals::findCandidateTermsForWord(loose, "abcdxxxxxx", {}, 0.8f, std::nullopt)),
              (std::vector<std::tuple<std::string, float, int>>{{"abcdefghij", 0.4f, 1}}));
    // The three-word join is tried only from 6 characters on ("ab"+"c"+"d" is too short).
    const auto shortTerm = makeRescorer(vocabularyOf({term("abcd")}));
    // Joined, the three words would be exactly "abcd" and score 1.0, so with a threshold of zero
    // it is the length rule alone that keeps span 3 out.
    const auto joins = summary(Internals::findCandidateTermsForWord(shortTerm, "ab", {"c", "d"}, 0.0f, std::nullopt));
    for (const auto& [text, similarity, span] : joins) EXPECT_NE(span, 3);
    // The join "abcdefghi" has nine characters and is tried. It resembles "abcd" poorly, which the
    // zero threshold lets through.
    const auto longer = summary(Internals::findCandidateTermsForWord(shortTerm, "abc", {"def", "ghi"}, 0.0f, std::nullopt));
    EXPECT_TRUE(std::any_of(longer.begin(), longer.end(), [](const auto& m) { return std::get<2>(m) == 3; }));
    // Multi-word terms are compared with word groups only, ties ordered by span, longer first.
    const auto multi = makeRescorer(vocabularyOf({term("big cat"), term("bigcat")}));
    // The minimum of 0.9 keeps the rows to exact matches: "bigcat" against "big cat" is one edit
    // in seven, 0.857.
    EXPECT_EQ(summary(Internals::findCandidateTermsForWord(multi, "big", {"cat"}, 0.9f, std::nullopt)),
              (std::vector<std::tuple<std::string, float, int>>{{"big cat", 1.0f, 2}, {"bigcat", 1.0f, 2}}));
}

TEST(CandidateLookup, TreeRadiusFollowsToleranceAndCap) {
    // min(3, trunc(0.3 × 8)) = 2: two edits of an 8-letter word are found, three are not.
    const Internals::Options options{false, true, true, 3};
    const auto rescorer = makeRescorer(vocabularyOf({term("abcdefgh"), term("abcdefxx"), term("abcdexxx")}), options);
    // "abcdefxx" is two edits away and scores 0.75. "abcdexxx" is three away and would score
    // 0.625, under the minimum of 0.7 as well.
    const auto found = summary(Internals::findCandidateTermsForWord(rescorer, "abcdefgh", {}, 0.7f, std::nullopt));
    EXPECT_EQ(found, (std::vector<std::tuple<std::string, float, int>>{{"abcdefgh", 1.0f, 1}, {"abcdefxx", 0.75f, 1}}));
    // With a cap of 1 the second term is out of reach too.
    const auto capped = makeRescorer(vocabularyOf({term("abcdefgh"), term("abcdefxx")}), {false, true, true, 1});
    // The second term still scores 0.75, above the minimum, so its absence is due to the cap and
    // not to the threshold.
    EXPECT_EQ(Internals::findCandidateTermsForWord(capped, "abcdefgh", {}, 0.7f, std::nullopt).size(), 1u);
}

TEST(CTCMatch, EvaluateOnHandBuiltMatrices) {
    const auto rescorer = makeRescorer(vocabularyOf({term("kubernetes")}));
    // The frames spell the term over the word's time: REPLACE, numeric reason.
    FrameMatrix spelled(30);
    // Starts at frame 2 because the candidate's span starts at 0.16 s. The 11 tokens end at frame
    // 12, inside the span's end at 1.2 s, which is frame 15. The margin passed below is 0, so
    // nothing outside the span helps.
    spelled.spell("kubernetes", 2);
    auto c = candidateFor("Kuber", "kubernetes", 0.16, 1.2);
    auto r = Internals::evaluateCTCMatch(rescorer, c, spelled.logProbs, frameSeconds, 3.0f, 0.0);
    EXPECT_TRUE(r.shouldReplace);
    EXPECT_TRUE(r.comparisonWasPerformed);
    // The term is written in lower case; the capital comes from the original "Kuber".
    EXPECT_EQ(r.replacement, "Kubernetes");
    EXPECT_TRUE(r.reason.starts_with("CTC-vs-CTC: 'kubernetes'=")) << r.reason;
    EXPECT_NE(r.reason.find(" > 'Kuber'="), std::string::npos) << r.reason;
    ASSERT_TRUE(r.rawVocabularyCTCScore && r.rawOriginalCTCScore && r.effectiveBoost);
    // The count of 11 is the boundary token and ten letters. The boost depends on it, so the
    // expected value is computed by the same configuration.
    EXPECT_FLOAT_EQ(*r.effectiveBoost, VocabularyRescorer::Config::standard().adaptiveCbw(3.0f, 11));

    // Frames that read the original equally well as the term, with no bonus: "<=" and KEEP.
    FrameMatrix blank(30);
    auto same = candidateFor("kubernetes,", "kubernetes", 0.0, 2.0);
    same.vocabTokens = characterTokenizer().encode("kubernetes");
    // Silence favours neither spelling and a weight of 0 adds nothing, so the scores are equal. A
    // term has to score strictly higher to replace the original.
    const auto tie = Internals::evaluateCTCMatch(rescorer, same, blank.logProbs, frameSeconds, 0.0f, 0.0);
    EXPECT_FALSE(tie.shouldReplace);
    EXPECT_NE(tie.reason.find(" <= "), std::string::npos) << tie.reason;

    // A window beyond the last frame: both scores -inf, KEEP, no diagnostics.
    const auto beyond = Internals::evaluateCTCMatch(rescorer, candidateFor("kuber", "kubernetes", 10.0, 11.0),
                                                    spelled.logProbs, frameSeconds, 3.0f, 0.0);
    EXPECT_FALSE(beyond.shouldReplace);
    EXPECT_TRUE(beyond.comparisonWasPerformed);
    EXPECT_FALSE(beyond.rawVocabularyCTCScore || beyond.rawOriginalCTCScore);
    EXPECT_EQ(beyond.originalScore, -std::numeric_limits<float>::infinity());

    // The multi-word prefix and the reason's exact shape; punctuation of the original is not carried over.
    auto two = candidateFor("hello world,", "Kubernetes", 0.16, 1.2, 2);
    // The ids are set by hand to those of the lower-case spelling, the one the frames hold.
    two.vocabTokens = characterTokenizer().encode("kubernetes");
    const auto multi = Internals::evaluateCTCMatch(rescorer, two, spelled.logProbs, frameSeconds, 3.0f, 0.0);
    EXPECT_EQ(multi.replacement, "Kubernetes");
    char expected[160];
    // The numbers are taken from the result itself, so this fixes the wording and the two
    // decimals, not the scores.
    std::snprintf(expected, sizeof expected, "CTC-vs-CTC (multi-word): 'Kubernetes'=%.2f > 'hello world,'=%.2f",
                  multi.boostedVocabScore, multi.originalScore);
    EXPECT_EQ(multi.reason, expected);
    // Looks at the casing only: "Hello" begins with a capital, so "kubectl" is offered as
    // "Kubectl". Whether it would be applied is not checked.
    EXPECT_EQ(Internals::evaluateCTCMatch(rescorer, candidateFor("Hello", "kubectl", 0.0, 1.0), spelled.logProbs,
                                          frameSeconds, 3.0f, 0.0)
                  .replacement,
              "Kubectl");

    // Without a tokenizer nothing is compared.
    const auto bare = makeRescorer(vocabularyOf({term("kubernetes")}), {}, VocabularyRescorer::Config::standard(), false);
    const auto unavailable = Internals::evaluateCTCMatch(bare, c, spelled.logProbs, frameSeconds, 3.0f, 0.0);
    EXPECT_FALSE(unavailable.comparisonWasPerformed);
    EXPECT_EQ(unavailable.reason, "No tokenizer available");
    // The candidate brings the term's ids along, so its score is available. What cannot be had
    // without a tokenizer is the encoding of the original words.
    EXPECT_TRUE(unavailable.rawVocabularyCTCScore.has_value());
}

TEST(CTCMatch, NoBoundaryEncodingWinsOnlyWhenStrictlyHigher) {
    LogLines log;
    // Debug lines are switched on because the chosen encoding is told apart by its label in the
    // log.
    const auto rescorer = makeRescorer(vocabularyOf({term("bigcat")}), {true, false, false, 3},
                                       VocabularyRescorer::Config::standard(), true, log.logger("VocabularyRescorer"));
    // The frames read the term's letters with no word boundary before them.
    FrameMatrix frames(20);
    // The six letters occupy frames 1 to 6, and the candidate's span from 0.08 s to 0.64 s covers
    // frames 1 to 8.
    frames.spell(characterTokenizer().tokenizer()->encodeWithoutBoundary("bigcat"), 1);
    const auto result = Internals::evaluateCTCMatch(rescorer, candidateFor("big cat", "bigcat", 0.08, 0.64, 2),
                                                    frames.logProbs, frameSeconds, 2.0f, 0.0);
    EXPECT_TRUE(result.shouldReplace);
    // Six tokens against a reference of three give log2(2) = 1, so the boost is 2.0 × 1.3 = 2.6.
    // The boundary token is not counted, because the encoding without it was chosen.
    EXPECT_FLOAT_EQ(*result.effectiveBoost, 2.0f * (1.0f + 0.3f * std::log2(6.0f / 3.0f)));
    const bool labelled = std::any_of(log.lines->begin(), log.lines->end(), [](const std::string& line) {
        return line.starts_with("    CTC('bigcat' [no-boundary]): ") && line.find("(base=2.0, tokens=6)") != std::string::npos;
    });
    EXPECT_TRUE(labelled);
    EXPECT_TRUE(log.contains("    TDT span: [0.08-0.64s]"));
    EXPECT_TRUE(log.contains("    -> REPLACE (vocab > original)"));

    // Frames that hold the boundary form score it at least as well: the stored tokens stay.
    log.lines->clear();
    FrameMatrix withBoundary(20);
    // Now seven tokens fill frames 1 to 7, the boundary token first.
    withBoundary.spell("bigcat", 1);
    Internals::evaluateCTCMatch(rescorer, candidateFor("big cat", "bigcat", 0.08, 0.64, 2), withBoundary.logProbs,
                                frameSeconds, 2.0f, 0.0);
    EXPECT_TRUE(std::any_of(log.lines->begin(), log.lines->end(),
                            [](const std::string& line) { return line.starts_with("    CTC('bigcat' [boundary]): "); }));
}

// Each rule returns the minimum similarity to use from here on: the last argument when the rule
// does not apply, a stricter value when it does. The stopword rule returns a pair whose first part
// says that the candidate is refused outright.
TEST(CTCMatch, GuardRules) {
    const auto rescorer = makeRescorer(vocabularyOf({term("kubernetes")}));
    // Length ratio: a short word against a much longer term needs 0.8.
    EXPECT_FLOAT_EQ(Internals::checkLengthRatioRules(rescorer, "kube", "kubectl", 0.6f, 0.5f), 0.8f);
    EXPECT_FLOAT_EQ(Internals::checkLengthRatioRules(rescorer, "kubes", "kubernetes", 0.6f, 0.5f), 0.5f);
    // Three letters against four is a ratio of 0.75, which is close enough. An empty term leaves
    // the minimum as it was.
    EXPECT_FLOAT_EQ(Internals::checkLengthRatioRules(rescorer, "kub", "kubx", 0.6f, 0.5f), 0.5f);
    EXPECT_FLOAT_EQ(Internals::checkLengthRatioRules(rescorer, "kub", "", 0.6f, 0.5f), 0.5f);
    // Stopwords: alone never; in a span, 0.85.
    EXPECT_TRUE(Internals::checkStopwordRules(rescorer, "the", 1, {"the"}, "thea", 0.5f).first);
    EXPECT_FALSE(Internals::checkStopwordRules(rescorer, "going", 1, {"going"}, "goingo", 0.5f).first);
    // One stopword in the group is enough to raise the minimum from 0.5 to 0.85; the group is made
    // harder to replace but not refused.
    const auto span = Internals::checkStopwordRules(rescorer, "the", 2, {"the", "cat"}, "thecat", 0.5f);
    EXPECT_FALSE(span.first);
    EXPECT_FLOAT_EQ(span.second, 0.85f);
    // "go" is a stopword alone but not inside a span.
    EXPECT_FLOAT_EQ(Internals::checkStopwordRules(rescorer, "go", 2, {"go", "lang"}, "golang", 0.6f).second, 0.6f);
    // The two lists are separate, as "go" shows. Editing either one means updating its count here.
    EXPECT_EQ(Internals::stopwords().size(), 122u);
    EXPECT_EQ(Internals::multiWordStopwords().size(), 83u);
}

// The passes' results, pinned: each row is a transcript, a vocabulary, what the frames spell where,
// and the text that must come out.
TEST(TermCentricPass, ResultsTable) {
    // Each row: the words, the vocabulary, what the frames read under each word, the text that must come
    // out and which pass's candidate was applied.
    struct Row {
        std::string name;
        std::vector<std::string> words;
        std::vector<CustomVocabularyTerm> terms;
        std::vector<std::string> heard;
        std::string expected;
        // Empty when the words must stay as they are, in which case no candidate may be marked as
        // applied.
        std::optional<Origin> origin;
        // Switched off in rows about the passes' own rules, so that the rescue cannot replace a
        // word the pass has refused.
        bool rescue = true;
    };
    // One real term and ten fillers make eleven, one more than the rescue accepts. The frames are
    // the same as in the row where the rescue succeeds.
    auto elevenTerms = [] {
        std::vector<CustomVocabularyTerm> terms{term("miravo")};
        for (int i = 0; i < 10; ++i) terms.push_back(term("filler" + std::string(1, static_cast<char>('a' + i))));
        return terms;
    };
    const std::vector<Row> rows{
        {"compound", {"kuber", "netes", "rocks"}, {term("Kubernetes")}, {"kubernetes", "", "rocks"},
         "Kubernetes rocks", Origin::termCentricSingleWord},
        {"unchanged text is rebuilt", {"hello", "world"}, {term("Kubernetes")}, {"hello", "world"}, "hello world",
         std::nullopt},
        {"alias to canonical", {"gpt", "four", "model"}, {term("GPT-4", {"gpt four"})}, {"gpt-4", "", "model"},
         "GPT-4 model", Origin::termCentricMultiWord},
        {"another term's alias", {"kubecontrol"}, {term("Kubectl", {"kubecontrol"}), term("Kubecontrols")},
         {"kubectl"}, "Kubectl", Origin::termCentricSingleWord},
        {"five-word form skips its term", {"quixotik", "now"}, {term("quixotic", {"kwik sot ick al ly"})},
         {"quixotic", "now"}, "quixotik now", std::nullopt, false},
        {"without it the term is taken", {"quixotik", "now"}, {term("quixotic")}, {"quixotic", "now"},
         "quixotic now", Origin::termCentricSingleWord, false},
        // "marble" is spelled a third like "miravo": too little for the passes, enough for the rescue.
        {"spotter rescue", {"marble", "runs"}, {term("miravo")}, {"miravo", "runs"}, "miravo runs",
         Origin::spotterRescue},
        {"rescue switched off", {"marble", "runs"}, {term("miravo")}, {"miravo", "runs"}, "marble runs", std::nullopt,
         false},
        {"rescue only for ten terms", {"marble", "runs"}, elevenTerms(), {"miravo", "runs"}, "marble runs",
         std::nullopt},
        {"no rescue by a spelling unlike the words", {"zebra", "runs"}, {term("miravo")}, {"miravo", "runs"},
         "zebra runs", std::nullopt},
        {"the stopword stays", {"the", "cat"}, {term("thea")}, {"thea", "cat"}, "the cat", std::nullopt, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A copy, so changing the rescue flag for one row does not reach the next.
        auto config = VocabularyRescorer::Config::standard();
        config.spotterRescueEnabled = row.rescue;
        const auto rescorer = makeRescorer(vocabularyOf(row.terms), {}, config);
        const auto frames = framesHearing(row.heard);
        std::string transcript;
        // Words are joined with two spaces while the expected texts have one, which shows that the
        // output is rebuilt from the words even when nothing was replaced.
        for (const auto& w : row.words) transcript += (transcript.empty() ? "" : "  ") + w;
        const auto tokens = wordTokens(row.words);
        const auto output =
            rescorer.ctcTokenRescore(transcript, tokens, frames.logProbs, frameSeconds, 3.0f, 0.5, 0.5f);
        EXPECT_EQ(output.text, row.expected);
        EXPECT_EQ(output.wasModified, row.origin.has_value());
        // Runs the same inputs through the call that reports candidates. Its outcomes have to
        // agree with the text produced above, and the origin tells which path proposed the winner.
        const auto evidence =
            rescorer.ctcTokenEvaluateCandidates(transcript, tokens, frames.logProbs, frameSeconds, 3.0f, 0.5, 0.5f);
        const auto applied = std::find_if(evidence.candidates.begin(), evidence.candidates.end(),
                                          [](const auto& e) { return e.legacyOutcome == Outcome::applied; });
        if (row.origin) {
            ASSERT_NE(applied, evidence.candidates.end());
            EXPECT_EQ(applied->origin, *row.origin);
        } else {
            EXPECT_EQ(applied, evidence.candidates.end());
        }
    }
}

// A vocabulary unrelated to the words: the spotter finds a term where the frames spell it, but the words it
// would replace look nothing like it, so they stay; with the rescue floors at zero the same frames replace them.
TEST(TermCentricPass, UnrelatedTermsNeverReplaceWords) {
    // "big" and "Quixotic" share one letter in eight positions, a similarity of 0.125, so a strong
    // score from the frames is the sole argument for the term.
    const std::vector<CustomVocabularyTerm> terms{term("Zelkova"), term("Quixotic")};
    const std::vector<std::string> words{"the", "big", "cat", "sat"};
    struct Heard {
        const char* name;
        std::vector<std::string> frames;
    };
    const Heard rows[] = {
        {"frames spelling the term under the words", {"the", "quixotic", "", "sat"}},
        {"frames spelling the words run together", {"the", "bigcot", "", "sat"}},
    };
    std::string transcript;
    for (const auto& w : words) transcript += (transcript.empty() ? "" : " ") + w;
    const auto tokens = wordTokens(words);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto frames = framesHearing(row.frames);
        const auto standard = makeRescorer(vocabularyOf(terms), {}, VocabularyRescorer::Config::standard());
        EXPECT_EQ(standard.ctcTokenRescore(transcript, tokens, frames.logProbs, frameSeconds, 3.0f, 0.5, 0.5f).text,
                  transcript);
    }
    // Control for the loop above: with both floors at zero the same frames do change the text, so
    // there it was the floors that protected the words and not a failure to detect the term.
    auto unfloored = VocabularyRescorer::Config::standard();
    unfloored.spotterRescueMinSimilarity = 0;
    unfloored.spotterRescueMultiWordMinSimilarity = 0;
    const auto frames = framesHearing(rows[0].frames);
    const auto loose = makeRescorer(vocabularyOf(terms), {}, unfloored);
    EXPECT_EQ(loose.ctcTokenRescore(transcript, tokens, frames.logProbs, frameSeconds, 3.0f, 0.5, 0.5f).text,
              "the Quixotic cat sat");
}

TEST(WordCentricPass, ResultsTable) {
    struct Row {
        std::string name;
        std::vector<std::string> words;
        std::vector<CustomVocabularyTerm> terms;
        std::vector<std::string> heard;
        // No origin here: these rows compare text alone.
        std::string expected;
    };
    // In the fourth row the word already is a vocabulary term, so the frames reading its longer
    // neighbour do not change it, and its lower case stays too. In the last row "ab" matches
    // exactly but has fewer than the three characters a term needs.
    const std::vector<Row> rows{
        {"compound", {"kuber", "netes", "rocks"}, {term("Kubernetes")}, {"kubernetes", "", "rocks"},
         "Kubernetes rocks"},
        {"unchanged text is rebuilt", {"hello", "world"}, {term("Kubernetes")}, {"hello", "world"}, "hello world"},
        {"the term's own alias", {"kuber", "netes", "rocks"}, {term("Kubernetes", {"kuber netes"})},
         {"kubernetes", "", "rocks"}, "Kubernetes rocks"},
        {"another term's text", {"kubectl"}, {term("Kubectl"), term("Kubectls")}, {"kubectls"}, "kubectl"},
        {"short terms are never proposed", {"ab", "cd"}, {term("ab")}, {"ab", "cd"}, "ab cd"},
    };
    // Both lookups must give the same text. They may list different candidates, as the lookup
    // tests show, but that must not reach the result.
    for (bool tree : {false, true}) {
        for (const auto& row : rows) {
            SCOPED_TRACE(row.name + (tree ? " (tree)" : " (linear)"));
            const auto rescorer = makeRescorer(vocabularyOf(row.terms), {false, true, tree, 3});
            const auto frames = framesHearing(row.heard);
            // The transcript "x" has nothing to do with the words on purpose: the output is put
            // together from the words in the timings.
            const auto output = rescorer.ctcTokenRescore("x", wordTokens(row.words), frames.logProbs, frameSeconds,
                                                         3.0f, 0.5, 0.5f);
            EXPECT_EQ(output.text, row.expected);
        }
    }
    // Empty timings or frames give the transcript verbatim.
    const auto rescorer = makeRescorer(vocabularyOf({term("Kubernetes")}), {false, true, false, 3});
    // With nothing to compare, the original spacing survives, unlike in the rows above where the
    // text is rebuilt.
    EXPECT_EQ(rescorer.ctcTokenRescore("  as  given ", {}, FrameMatrix(4).logProbs, frameSeconds, 3, 0.5, 0.5f).text,
              "  as  given ");
    EXPECT_EQ(rescorer.ctcTokenRescore("  as  given ", wordTokens({"as"}), {}, frameSeconds, 3, 0.5, 0.5f).text,
              "  as  given ");
}

TEST(TermCentricPass, SpotterRescueAnchorsOnWords) {
    const auto rescorer = makeRescorer(vocabularyOf({term("miravo")}));
    // The midpoints are 0.5 s and 2.5 s. The last argument of wordIndices below, 0.5, is the
    // greatest distance at which a detection may still attach to a word.
    const std::vector<VocabularyRescorer::WordTiming> words{{"one", 0.0, 1.0, std::nullopt},
                                                            {"two", 2.0, 3.0, std::nullopt}};
    // A detection in the pause: 0.4 s from the nearer word's midpoint anchors, 0.6 s does not.
    EXPECT_EQ(Internals::wordIndices(rescorer, words, 0.8, 1.0, 0.5), (std::vector<int>{0}));
    EXPECT_EQ(Internals::wordIndices(rescorer, words, 1.05, 1.15, 0.5), (std::vector<int>{}));
    // A detection reaching from the first word into the second takes both. One of zero length
    // takes none.
    EXPECT_EQ(Internals::wordIndices(rescorer, words, 0.5, 2.5, 0.5), (std::vector<int>{0, 1}));
    EXPECT_EQ(Internals::wordIndices(rescorer, words, 1.0, 1.0, 0.5), (std::vector<int>{}));
    EXPECT_EQ(Internals::nearestWord({}, 1.0), std::nullopt);
    // The second part of the pair is the distance: 1.5 s is 1.0 s from either midpoint.
    EXPECT_EQ(Internals::nearestWord(words, 1.5), (std::pair<int, double>{0, 1.0}));  // a tie: the earlier word

    // Two detections of the term inside one long word are tried once.
    const std::vector<VocabularyRescorer::WordTiming> longWord{{"marble", 0.0, 3.0, VocabularyRescorer::Range{0, 1}}};
    FrameMatrix frames(40);
    frames.spell("miravo", 2).spell("miravo", 20);
    Internals::CandidateEvidenceCollector collector;
    // The collector is filled by hand because the rescue step is called directly here, without the
    // pass that surrounds it. The byte range 0 to 6 covers "marble".
    collector.baseWords = {"marble"};
    collector.baseWordUTF8Ranges = {VocabularyRescorer::Range{0, 6}};
    std::vector<Internals::PendingReplacement> pending;
    Internals::collectSpotterAnchoredCandidates(rescorer, longWord, frames.logProbs, frameSeconds, 3.0f, 0.5,
                                                Internals::vocabularySet(rescorer), pending, &collector);
    ASSERT_EQ(collector.candidates.size(), 1u);
    EXPECT_EQ(collector.candidates[0].origin, Origin::spotterRescue);
    EXPECT_EQ(pending.size(), 1u);
}

TEST(Arbitration, BucketsSpansAndFinalizing) {
    // Builds a candidate that has already won its comparison, so arbitration has only similarity
    // and span to go by. The id is the candidate's position in the collector, which is how
    // finalizing finds the record to update.
    const auto pendingOf = [](float similarity, std::vector<int> span, std::string replacement, int id) {
        Internals::PendingReplacement p;
        p.candidateID = id;
        p.candidate.spanIndices = span;
        p.candidate.spanLength = static_cast<int>(span.size());
        p.candidate.originalPhrase = "words";
        p.result.shouldReplace = true;
        p.result.comparisonWasPerformed = true;
        p.result.replacement = std::move(replacement);
        p.similarity = similarity;
        return p;
    };
    // 0.86 and 0.84 share bucket 17: the shorter span wins even with the lower similarity.
    auto accepted = Internals::arbitratePendingReplacements(
        {pendingOf(0.86f, {0, 1}, "Long", 0), pendingOf(0.84f, {1}, "Short", 1)}, {});
    ASSERT_EQ(accepted.size(), 1u);
    EXPECT_EQ(accepted[0].result.replacement, "Short");
    // 0.88 (bucket 18) beats 0.84 whatever the spans.
    accepted = Internals::arbitratePendingReplacements(
        {pendingOf(0.84f, {1}, "Short", 0), pendingOf(0.88f, {0, 1}, "Long", 1)}, {});
    ASSERT_EQ(accepted.size(), 1u);
    EXPECT_EQ(accepted[0].result.replacement, "Long");
    // The second argument holds words that are already replaced; a candidate touching one of them
    // is dropped however similar it is.
    EXPECT_TRUE(Internals::arbitratePendingReplacements({pendingOf(0.9f, {2}, "X", 0)}, {2}).empty());

    // Finalizing: the two-word replacement at the first word's place, single spaces, outcomes reconciled.
    const auto rescorer = makeRescorer(vocabularyOf({term("Kubernetes")}));
    // Times follow the text's words in seconds. The vector is changed by finalizing, which is why
    // it is a named variable and not passed inline.
    std::vector<Internals::ModifiedWord> words{{"kuber", 0, 0.4}, {"netes", 0.48, 0.88}, {"rocks", 0.96, 1.3}};
    std::set<int> replaced;
    std::vector<VocabularyRescorer::RescoringResult> replacements;
    Internals::CandidateEvidenceCollector collector;
    collector.baseText = "kuber netes rocks";
    collector.baseWords = {"kuber", "netes", "rocks"};
    // In this text "kuber" takes bytes 0 to 5, "netes" 6 to 11 and "rocks" 12 to 17, with the end
    // not included.
    collector.baseWordUTF8Ranges = Internals::alignBaseWordsToUTF8Ranges(collector.baseText, collector.baseWords);
    auto winner = pendingOf(0.9f, {0, 1}, "Kubernetes", 0);
    winner.candidate.originalPhrase = "kuber netes";
    // Overlaps the winner on word 1 and has the lower similarity, so it passes its comparison but
    // loses in arbitration.
    auto loser = pendingOf(0.5f, {1}, "Kubernetes", 1);
    loser.candidate.originalPhrase = "netes";
    Internals::CTCMatchResult rejected;
    rejected.comparisonWasPerformed = true;
    // The figures agree with the fields below: a raw score of -6 plus a boost of 3 is the -3.00 in
    // the reason, which stays under the original's -1.00.
    rejected.reason = "CTC-vs-CTC: 'Kubernetes'=-3.00 <= 'rocks'=-1.00";
    rejected.rawVocabularyCTCScore = -6.0f;
    rejected.rawOriginalCTCScore = -1.0f;
    rejected.effectiveBoost = 3.0f;
    Internals::CTCMatchCandidate rocks;
    rocks.originalPhrase = "rocks";
    rocks.spanIndices = {2};
    // Evidence must be recorded in this order, winner first, so that positions 0 and 1 match the
    // ids given to pendingOf. The rejected candidate for "rocks" comes third and is not among the
    // pending ones.
    for (const auto& p : {winner, loser}) {
        auto result = p.result;
        result.reason = "CTC-vs-CTC: 'Kubernetes'=-1.00 > 'x'=-2.00";
        result.rawVocabularyCTCScore = -4.0f;
        result.rawOriginalCTCScore = -2.0f;
        result.effectiveBoost = 3.0f;
        Internals::recordCandidateEvidence(p.candidate, result, &collector);
    }
    Internals::recordCandidateEvidence(rocks, rejected, &collector);
    const auto output = Internals::finalizeReplacements(rescorer, {winner, loser}, words, replaced, replacements, &collector);
    EXPECT_EQ(output.text, "Kubernetes rocks");
    EXPECT_TRUE(output.wasModified);
    ASSERT_EQ(output.replacements.size(), 1u);
    EXPECT_EQ(output.replacements[0].originalWord, "kuber netes");
    ASSERT_EQ(collector.candidates.size(), 3u);
    EXPECT_EQ(collector.candidates[0].legacyOutcome, Outcome::applied);
    // The record covers both words and the space between them: bytes 0 to 11, words 0 to 2, with
    // the ends not included.
    EXPECT_EQ(collector.candidates[0].baseTextUTF8Range, (VocabularyRescorer::Range{0, 11}));
    EXPECT_EQ(collector.candidates[0].wordRange, (VocabularyRescorer::Range{0, 2}));
    // The three outcomes differ by where a candidate stopped: applied to the text, beaten by an
    // overlapping winner, or turned down by its own scores.
    EXPECT_EQ(collector.candidates[1].legacyOutcome, Outcome::supersededByOverlap);
    EXPECT_EQ(collector.candidates[2].legacyOutcome, Outcome::rejectedByComparison);
}

TEST(Arbitration, EvidenceReasons) {
    Internals::CandidateEvidenceCollector collector;
    Internals::CTCMatchCandidate candidate;
    candidate.originalPhrase = "kuber";
    candidate.spanIndices = {0, 2};  // not consecutive: empty word range
    Internals::CTCMatchResult passedWithoutOriginal;
    passedWithoutOriginal.shouldReplace = true;
    passedWithoutOriginal.comparisonWasPerformed = true;
    // The original could not be scored, so it counts as minus infinity and its raw score stays
    // unset. The term wins, but a reason quoting "-inf" would not be a usable number, so the
    // record gets a fixed sentence instead.
    passedWithoutOriginal.originalScore = -std::numeric_limits<float>::infinity();
    passedWithoutOriginal.rawVocabularyCTCScore = -1.0f;
    passedWithoutOriginal.effectiveBoost = 3.0f;
    passedWithoutOriginal.reason = "CTC-vs-CTC: 'K'=2.00 > 'kuber'=-inf";
    Internals::recordCandidateEvidence(candidate, passedWithoutOriginal, &collector);
    EXPECT_EQ(collector.candidates[0].reason,
              "CTC comparison passed: one or more finite diagnostic scores were unavailable");
    // Words 0 and 2 leave a gap, and a range cannot express that without claiming word 1 as well.
    EXPECT_TRUE(collector.candidates[0].wordRange.isEmpty());
    // Text that quotes a comparison is replaced when the scores are not available; a reason that
    // quotes none, as in the next check, passes through unchanged.
    EXPECT_EQ(Internals::nonNumericComparisonReason("CTC-vs-CTC: 'a'=1.00 <= 'b'=2.00", false, false),
              "CTC comparison unavailable: required finite score evidence was missing");
    EXPECT_EQ(Internals::nonNumericComparisonReason("No tokenizer available", false, false), "No tokenizer available");
    // Without a collector the call does nothing and has no id to return, so the passes can run
    // with no evidence being kept.
    EXPECT_EQ(Internals::recordCandidateEvidence(candidate, passedWithoutOriginal, nullptr), std::nullopt);

    // Without a tokenizer every candidate is unavailable evidence.
    const auto bare = makeRescorer(vocabularyOf({term("Kubernetes")}), {}, VocabularyRescorer::Config::standard(), false);
    FrameMatrix frames(30);
    frames.spell("kubernetes", 0);
    const auto evidence = bare.ctcTokenEvaluateCandidates("kuber netes", wordTokens({"kuber", "netes"}), frames.logProbs,
                                                          frameSeconds, 3.0f, 0.5, 0.5f);
    // Candidates are proposed by spelling, which needs no tokenizer, so records must exist.
    // Without this check the loop below would pass on an empty list.
    ASSERT_FALSE(evidence.candidates.empty());
    EXPECT_EQ(evidence.baseWords, (std::vector<std::string>{"kuber", "netes"}));
    for (const auto& record : evidence.candidates) {
        EXPECT_EQ(record.legacyOutcome, Outcome::unavailableEvidence);
        EXPECT_EQ(record.reason, "No tokenizer available");
    }
    // The names are matched exactly: a capital first letter is already unknown and gives no value.
    EXPECT_EQ(VocabularyRescorer::candidateOrigin("spotterRescue"), Origin::spotterRescue);
    EXPECT_EQ(VocabularyRescorer::candidateOrigin("SpotterRescue"), std::nullopt);
    EXPECT_EQ(VocabularyRescorer::rawValue(Outcome::supersededByOverlap), "supersededByOverlap");
}

TEST(TermCentricPass, DebugLinesFrameThePass) {
    LogLines log;
    // The first option turns the debug lines on. "ab" is there to trigger the line about terms
    // that are too short.
    const auto rescorer = makeRescorer(vocabularyOf({term("Kubernetes"), term("ab")}), {true, false, false, 3},
                                       VocabularyRescorer::Config::standard(), true, log.logger("VocabularyRescorer"));
    // Two words and the spare slot give the 36 frames reported in the second line of the log.
    const auto frames = framesHearing({"kubernetes", ""});
    rescorer.ctcTokenRescore("kuber netes", wordTokens({"kuber", "netes"}), frames.logProbs, frameSeconds, 4.5f, 0.5,
                             0.55f);
    const auto& lines = *log.lines;
    // Guards the iterator arithmetic below: the first four and the last three lines need at least
    // seven, or the ranges would run past the vector or overlap.
    ASSERT_GE(lines.size(), 7u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4),
              (std::vector<std::string>{"=== VocabularyRescorer (Constrained CTC - Term-Centric) ===",
                                        "Words: 2, Frames: 36", "Frame duration: 0.0800s",
                                        "CBW: 4.5, Margin: 0.5s, MinSimilarity: 0.55"}));
    EXPECT_TRUE(log.contains("  Skipping 'ab': too short (2 < 3 chars)"));
    // The similarity of 1.00 comes from the two words joined without a space, as in the lookup
    // tests.
    EXPECT_TRUE(log.contains("  [MULTI] 'kuber netes' vs 'Kubernetes' (sim=1.00, span=2)"));
    EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()),
              (std::vector<std::string>{"Final: Kubernetes", "Replacements: 1",
                                        "==========================================="}));
}
