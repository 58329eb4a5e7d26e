/*
 * Checks how keywords heard in the audio correct a transcript. Most tests hand ready detections to
 * the internal apply step, which picks the terms to remember, then replaces the closest stretch of
 * words, inserts the term or leaves the text alone. The last test goes through boost, where a
 * scripted model supplies the detections. Results carry the text, the remembered terms and the
 * terms actually edited in, so a term can be remembered without a change.
 */
#include <gtest/gtest.h>

#include "DuzudAdeve/ASR/CustomVocabulary/CanaryKeywordBooster.h"
#include "DuzudAdeve/src/ASR/CustomVocabulary/CanaryKeywordBoosterInternals.h"
#include "DuzudAdeve/tests/CustomVocabulary/RescorerFixture.h"

using namespace DuzudAdeve;
using namespace DuzudAdeve::testing;
using Result = CanaryKeywordBooster::Result;

namespace {

// Empty models are enough here because apply is given its detections and runs no model. The table
// shows the limits at work: a score of -9 is under -8 and forgotten, while -7 is remembered but
// under the insertion floor of -6.
CanaryKeywordBooster booster(bool insertOnMiss, float minSimilarity = 0.5f) {
    return CanaryKeywordBooster(CtcKeywordSpotter(CtcModels{}, CharacterTokenizer::blank),
                                characterTokenizer().tokenizer(), -8.0f, minSimilarity, 0.97f, insertOnMiss, -6.0f);
}

// The start time matters for insertion, where it decides the place in the text; the length is a
// fixed half second.
KeywordDetection heard(const std::string& text, float score, double start) {
    KeywordDetection d{CustomVocabularyTerm(text)};
    d.score = score;
    d.startTime = start;
    d.endTime = start + 0.5;
    return d;
}

// Ten seconds of audio.
constexpr std::size_t tenSeconds = 160000;

}  // namespace

TEST(CanaryKeywordBooster, EditsTable) {
    struct Row {
        std::string name;
        std::string transcript;
        std::vector<KeywordDetection> detections;
        bool insert;
        Result expected;
    };
    // Insertion follows time: with ten seconds of audio, a start at 0 puts the term first and a
    // start at 12, past the end, puts it last. In the last row the three spellings share one key;
    // -1 beats -2, and of the two equal scores the earlier in the list, MIRAVO, stays.
    const std::vector<Row> rows{
        {"nothing remembered keeps the text exactly", "  the  big cat ", {heard("Bigcat", -9.0f, 1.0)}, true,
         {"  the  big cat ", {}, {}}},
        {"a remembered term rebuilds the text", "  the  Bigcat ", {heard("Bigcat", -1.0f, 1.0)}, true,
         {"the Bigcat", {"Bigcat"}, {}}},
        {"present inside a longer word", "the bigcats sat", {heard("Bigcat", -1.0f, 1.0)}, true,
         {"the bigcats sat", {"Bigcat"}, {}}},
        {"the closest stretch is replaced", "the big cat sat", {heard("Big cat", -1.0f, 1.0)}, false,
         {"the big cat sat", {"Big cat"}, {}}},  // present in other case: skipped
        {"two words replaced", "the bog cot sat", {heard("big cat", -1.0f, 1.0)}, false,
         {"the big cat sat", {"big cat"}, {"big cat"}}},
        {"a compound heard as two words is replaced whole", "the big cat sat on a mat", {heard("Bigcat", -1.0f, 1.0)},
         false, {"the Bigcat sat on a mat", {"Bigcat"}, {"Bigcat"}}},
        {"a two-word term heard as three", "we met kuber net tees today", {heard("kubernetes team", -1.0f, 1.0)},
         false, {"we met kubernetes team today", {"kubernetes team"}, {"kubernetes team"}}},
        {"the longer window only when it matches better", "the bigcap sat", {heard("Bigcat", -1.0f, 1.0)}, false,
         {"the Bigcat sat", {"Bigcat"}, {"Bigcat"}}},
        // One edit in 35 letters: similarity 0.971.
        {"0.97 or more is not replaced but inserted", "supercalifragilisticexpialidociousx works",
         {heard("supercalifragilisticexpialidociousy", -1.0f, 0.0)}, true,
         {"supercalifragilisticexpialidociousy supercalifragilisticexpialidociousx works",
          {"supercalifragilisticexpialidociousy"}, {"supercalifragilisticexpialidociousy"}}},
        {"...and not inserted when that is off", "supercalifragilisticexpialidociousx works",
         {heard("supercalifragilisticexpialidociousy", -1.0f, 0.0)}, false,
         {"supercalifragilisticexpialidociousx works", {"supercalifragilisticexpialidociousy"}, {}}},
        {"one edit in eleven is replaced", "kubernetesx works", {heard("kubernetesy", -1.0f, 0.0)}, false,
         {"kubernetesy works", {"kubernetesy"}, {"kubernetesy"}}},
        {"the two-word term first", "the zelkova tree",
         {heard("zelkova", -0.5f, 2.0), heard("zelkova trees", -3.0f, 2.0)}, false,
         {"the zelkova trees", {"zelkova", "zelkova trees"}, {"zelkova trees"}}},
        {"inserted at the end", "one two", {heard("miravo", -1.0f, 12.0)}, true,
         {"one two miravo", {"miravo"}, {"miravo"}}},
        {"never into an empty transcript", "   ", {heard("miravo", -1.0f, 0.0)}, true, {"", {"miravo"}, {}}},
        {"below the insertion floor", "one two", {heard("miravo", -7.0f, 0.0)}, true, {"one two", {"miravo"}, {}}},
        {"best detection per key", "aaa bbb",
         {heard("miravo", -2.0f, 0.0), heard("MIRAVO", -1.0f, 12.0), heard("Miravo", -1.0f, 0.0)}, true,
         {"aaa bbb MIRAVO", {"MIRAVO"}, {"MIRAVO"}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Compares the whole result, so a right text with a wrong list of terms still fails.
        EXPECT_EQ(CanaryKeywordBoosterInternals::apply(booster(row.insert), row.transcript, tenSeconds, row.detections),
                  row.expected);
    }
}

// Equal word counts and scores are ordered by time, then text, so the input order does not matter.
TEST(CanaryKeywordBooster, TiesRepeatWhateverTheDetectionOrder) {
    // All three are one edit in five from "alpha", a similarity of 0.8, so they compete for the
    // same word. Two also share their start time, which leaves the text to decide.
    const std::vector<KeywordDetection> forward{heard("alphy", -1.0f, 2.0), heard("alphx", -1.0f, 1.0),
                                                heard("alphz", -1.0f, 1.0)};
    std::vector<KeywordDetection> backward(forward.rbegin(), forward.rend());
    const auto a = CanaryKeywordBoosterInternals::apply(booster(false), "one alpha two", tenSeconds, forward);
    const auto b = CanaryKeywordBoosterInternals::apply(booster(false), "one alpha two", tenSeconds, backward);
    EXPECT_EQ(a, b);
    // The two starting at 1.0 go first, x before z, then the one at 2.0. Each replaces the word
    // the one before left: alpha, alphx, alphz, alphy. The last therefore stays in the text,
    // though all three count as applied.
    EXPECT_EQ(a.applied, (std::vector<std::string>{"alphx", "alphz", "alphy"}));
    EXPECT_EQ(a.text, "one alphy two");
}

TEST(CanaryKeywordBooster, BoostSpotsUntokenizedTerms) {
    // The scripted frames spell "bigcat" and nothing else, so Zelkova, also in the vocabulary,
    // must not appear in the result.
    const ScriptedCtc ctc(framesHearing({"", "bigcat"}).logProbs);
    const CanaryKeywordBooster withModels(CtcKeywordSpotter(ctc.models, CharacterTokenizer::blank),
                                          characterTokenizer().tokenizer(), -8.0f, 0.5f, 0.97f, false, -6.0f);
    // The terms carry text but no token ids, so boost has to tokenize them itself before it can
    // spot them. "bigcap" is one edit in six from the term, about 0.83, which lies between 0.5 and
    // 0.97 and is replaced.
    const auto result = withModels.boost("the bigcap sat", windowOfAudio(),
                                         vocabularyOf({CustomVocabularyTerm("Bigcat"), CustomVocabularyTerm("Zelkova")}));
    EXPECT_EQ(result, (Result{"the Bigcat sat", {"Bigcat"}, {"Bigcat"}}));
    // A model failure must reach the caller as it was thrown, not come back as an unchanged
    // transcript.
    ctc.encoder->setResponder([](const platform::FeatureMap&) -> platform::FeatureMap {
        throw std::runtime_error("the encoder broke");
    });
    EXPECT_THROW(withModels.boost("the big cat", windowOfAudio(), vocabularyOf({CustomVocabularyTerm("Bigcat")})),
                 std::runtime_error);
}
