#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "DuzudAdeve/ASR/CTC/CtcDecoding.h"
#include "DuzudAdeve/testing/TestSupport.h"

namespace {

using namespace DuzudAdeve;

constexpr float inf = std::numeric_limits<float>::infinity();
const std::filesystem::path lmFixtures = CTC_ARPA_FIXTURES;

// A frame of `classes` log-probabilities whose most likely class is `best` at probability `p`, the
// rest sharing what is left.
std::vector<float> frameFor(int best, int classes, float p = 0.99f) {
    std::vector<float> frame(static_cast<std::size_t>(classes), std::log((1 - p) / static_cast<float>(classes - 1)));
    frame[static_cast<std::size_t>(best)] = std::log(p);
    return frame;
}

CtcVocabulary numbered(int count) {
    CtcVocabulary vocabulary;
    for (int id = 0; id < count; ++id) vocabulary[id] = "\u2581w" + std::to_string(id);
    return vocabulary;
}

platform::MultiArray asArray(const CtcLogProbs& frames) {
    const auto t = static_cast<std::int64_t>(frames.size());
    const auto v = static_cast<std::int64_t>(frames.front().size());
    std::vector<float> flat;
    for (const auto& frame : frames) flat.insert(flat.end(), frame.begin(), frame.end());
    return platform::MultiArray::of<float>({1, t, v}, flat);
}

TEST(CtcDecoding, TokenIdsToText) {
    const CtcVocabulary vocabulary{{0, "\u2581hel"}, {1, "lo"}, {2, "\u2581world"}, {3, "\u2581"}, {4, "\u2581a"},
                                   {5, " x\t"}};
    struct Case {
        std::vector<int> ids;
        const char* text;
    };
    const Case cases[] = {
        {{0, 1, 2}, "hello world"},
        {{3, 4}, "a"},
        {{0, 99, 1}, "hello"},       // an id without a piece is dropped
        {{}, ""},
        {{4, 3, 3, 4}, "a   a"},     // inner spaces stay, doubled ones too
        {{5}, "x"},
    };
    for (const auto& c : cases) EXPECT_EQ(decodeCtcTokenIds(c.ids, vocabulary), c.text);
}

TEST(CtcDecoding, LogAddExp) {
    EXPECT_EQ(logAddExp(-inf, -inf), -inf);
    EXPECT_NEAR(logAddExp(0, 0), std::log(2.0f), 1e-7);
    EXPECT_EQ(logAddExp(-inf, -3), -3);
    EXPECT_EQ(logAddExp(-3, -inf), -3);
    EXPECT_NEAR(logAddExp(-1000, -1000.5f), -1000 + std::log(1 + std::exp(-0.5f)), 1e-3);
}

TEST(CtcDecoding, GreedyCollapsesRepeatsUnlessABlankSeparatesThem) {
    const int blank = 8;
    const auto vocabulary = numbered(8);
    const CtcLogProbs frames{frameFor(5, 9), frameFor(5, 9), frameFor(blank, 9), frameFor(5, 9), frameFor(7, 9),
                             frameFor(7, 9)};
    EXPECT_EQ(ctcGreedyDecode(frames, vocabulary, blank), "w5 w5 w7");
    EXPECT_EQ(ctcGreedyDecode(asArray(frames), vocabulary, blank), "w5 w5 w7");
    // An empty frame leaves the previous class as it was.
    EXPECT_EQ(ctcGreedyDecode(CtcLogProbs{frameFor(5, 9), {}, frameFor(5, 9)}, vocabulary, blank), "w5");
    // Ties go to the first class.
    EXPECT_EQ(ctcGreedyDecode(CtcLogProbs{{0.f, 0.f, -1.f}}, numbered(2), 2), "w0");
    EXPECT_EQ(ctcGreedyDecode(asArray(CtcLogProbs{{0.f, 0.f, -1.f}}), numbered(2), 2), "w0");
}

TEST(CtcDecoding, BeamSearchEdges) {
    const auto vocabulary = numbered(4);
    const CtcLogProbs frames{frameFor(1, 5), frameFor(4, 5), frameFor(2, 5)};
    EXPECT_EQ(ctcBeamSearch(frames, vocabulary, nullptr, 0, 0, 0, 4, 4), "");
    EXPECT_EQ(ctcBeamSearch(frames, vocabulary, nullptr, 4, 0, 0, 4, 0), "");
    EXPECT_EQ(ctcBeamSearch(frames, vocabulary, nullptr, -3, 0, 0, 4, 4), "");
    EXPECT_EQ(ctcBeamSearch(frames, vocabulary, nullptr, 4, 0, 0, 4, -1), "");
    EXPECT_EQ(ctcBeamSearch(CtcLogProbs{}, vocabulary, nullptr, 4, 0, 0, 4, 4), "");
    EXPECT_EQ(ctcBeamSearch(CtcLogProbs{{}, frameFor(1, 5)}, vocabulary, nullptr, 4, 0, 0, 4, 4), "");
    EXPECT_EQ(ctcBeamSearch(frames, vocabulary, nullptr, 4, 0, 0, 4, 4), "w1 w2");
    // A blank outside the frames: no path ends in a blank, so a repeat always collapses.
    const CtcLogProbs repeated{frameFor(1, 4), frameFor(3, 4), frameFor(1, 4)};
    EXPECT_EQ(ctcBeamSearch(repeated, vocabulary, nullptr, 4, 0, 0, 9, 4), "w1 w3 w1");
    const CtcLogProbs twice{frameFor(1, 4), frameFor(1, 4)};
    EXPECT_EQ(ctcBeamSearch(twice, vocabulary, nullptr, 4, 0, 0, 9, 4), "w1");
    // Frames shorter than the first read their missing classes as impossible.
    const CtcLogProbs ragged{frameFor(3, 5), {-0.1f, -5.f}, frameFor(4, 5)};
    EXPECT_EQ(ctcBeamSearch(ragged, vocabulary, nullptr, 4, 0, 0, 4, 4), "w3 w0");
}

// Near-certain frames spelling a token sequence with blank gaps: any width finds the greedy text.
TEST(CtcDecoding, BeamSearchOfConfidentFramesEqualsGreedy) {
    std::mt19937 random(12345);
    const int classes = 30;
    const int blank = classes - 1;
    const auto vocabulary = numbered(blank);
    for (int trial = 0; trial < 40; ++trial) {
        CtcLogProbs frames;
        const int tokens = 1 + static_cast<int>(random() % 12);
        for (int i = 0; i < tokens; ++i) {
            const int gap = static_cast<int>(random() % 4);
            for (int g = 0; g < gap; ++g) frames.push_back(frameFor(blank, classes, 0.995f));
            frames.push_back(frameFor(static_cast<int>(random() % blank), classes, 0.99f));
        }
        const std::string greedy = ctcGreedyDecode(frames, vocabulary, blank);
        for (int width : {1, 2, 5, 16})
            EXPECT_EQ(ctcBeamSearch(frames, vocabulary, nullptr, width, 0, 0, blank, 8), greedy)
                << "trial " << trial << " width " << width;
        EXPECT_EQ(ctcBeamSearch(asArray(frames), vocabulary, nullptr, 4, 0, 0, blank, 8), greedy);
    }
}

// "the" then "dog" or "cat" equally likely: the first in id order without the model, the one the
// bigram favours with it, read from a file in the common space-separated layout.
TEST(CtcDecoding, LanguageModelBreaksAnAcousticTie) {
    const CtcVocabulary vocabulary{{0, "\u2581the"}, {1, "\u2581dog"}, {2, "\u2581cat"}, {3, "s"}};
    const int blank = 4;
    const auto tied = [] {
        std::vector<float> frame{-9.f, std::log(0.45f), std::log(0.45f), -9.f, std::log(0.1f)};
        return frame;
    };
    const CtcLogProbs frames{frameFor(0, 5), frameFor(blank, 5), tied(), frameFor(blank, 5)};
    const auto lm = ARPALanguageModel::load(lmFixtures / "corpus.arpa");
    ASSERT_GT(lm.score("cat", "the"), lm.score("dog", "the"));
    EXPECT_EQ(ctcBeamSearch(frames, vocabulary, &lm, 8, 0.0f, 0.0f, blank, 4), "the dog");
    EXPECT_EQ(ctcBeamSearch(frames, vocabulary, &lm, 8, 1.0f, 0.0f, blank, 4), "the cat");
    EXPECT_EQ(ctcBeamSearch(asArray(frames), vocabulary, &lm, 8, 1.0f, 0.0f, blank, 4), "the cat");
    EXPECT_EQ(ctcBeamSearch(frames, vocabulary, nullptr, 8, 1.0f, 0.0f, blank, 4), "the dog");
}

// A word continued by a piece without the mark is one word to the model, scored once at the end with
// no previous word when it is the only one.
TEST(CtcDecoding, SingleWordIsScoredOnceAtTheEnd) {
    const CtcVocabulary vocabulary{{0, "\u2581do"}, {1, "g"}, {2, "\u2581ca"}, {3, "t"}};
    const int blank = 4;
    ARPALanguageModel lm;
    // Acoustically "do g" is a little more likely than "ca t"; the model knows only "cat".
    lm.unigrams["cat"] = {-0.5f, 0};
    lm.unigrams["dog"] = {-30.0f, 0};
    const CtcLogProbs frames{{std::log(0.5f), -9.f, std::log(0.4f), -9.f, std::log(0.1f)},
                             {-9.f, std::log(0.5f), -9.f, std::log(0.4f), std::log(0.1f)}};
    EXPECT_EQ(ctcBeamSearch(frames, vocabulary, nullptr, 8, 0, 0, blank, 4), "dog");
    EXPECT_EQ(ctcBeamSearch(frames, vocabulary, &lm, 8, 0.1f, 0, blank, 4), "cat");
    // A word bonus alone changes nothing between two one-word results.
    EXPECT_EQ(ctcBeamSearch(frames, vocabulary, &lm, 8, 0.0f, 5.0f, blank, 4), "dog");
}

}  // namespace
