// Window seams and repeated tokens between consecutive windows of a stream, on the documented examples.
#include <gtest/gtest.h>

#include "DuzudAdeve/src/ASR/Parakeet/AsrManagerSeams.h"
#include "DuzudAdeve/ASR/TdtConfig.h"
#include "DuzudAdeve/src/ASR/SequenceMatcher.h"

namespace {

using namespace DuzudAdeve;
using Pieces = std::vector<std::string>;
using Seam = parakeet::SeamReconciliation;

std::string mark(const std::string& text) {
    return "\u2581" + text;
}

TEST(WindowSeamWords, PiecesMakeWords) {
    EXPECT_EQ(parakeet::trailingWordStartIndex(Pieces{mark("the"), mark("cat")}), 1u);
    EXPECT_EQ(parakeet::trailingWordStartIndex(Pieces{mark("hello"), "lo"}), std::nullopt);
    EXPECT_EQ(parakeet::trailingWordStartIndex(Pieces{"lo", "ng"}), std::nullopt);
    EXPECT_EQ(parakeet::trailingWordStartIndex(Pieces{"lo", " ng"}), 1u);  // a space starts a word too

    for (const std::string& piece : {mark(","), std::string("?!"), std::string("\u00BF")})
        EXPECT_TRUE(parakeet::isPunctuationPiece(piece)) << piece;
    for (const std::string& piece : {mark(""), mark("a"), std::string("$"), std::string("+"), std::string()})
        EXPECT_FALSE(parakeet::isPunctuationPiece(piece)) << piece;

    struct Start {
        Pieces pieces;
        bool starts;
    };
    for (const Start& c : {Start{{mark("it")}, true}, Start{{mark("-"), "based"}, true}, Start{{mark(",")}, false},
                           Start{{mark("-")}, false}, Start{{mark("-"), mark("next")}, false},
                           Start{{mark("\u2019"), "s"}, true}, Start{{"it"}, false}, Start{{mark("")}, true}}) {
        EXPECT_EQ(parakeet::startsWordPiece(c.pieces, 0), c.starts) << c.pieces[0];
    }

    EXPECT_EQ(parakeet::wordExtent(Pieces{mark("don"), "'", "t", mark("go")}, 0), 3u);
    EXPECT_EQ(parakeet::wordExtent(Pieces{mark("end"), ".", mark("next")}, 0), 1u);
    EXPECT_EQ(parakeet::wordExtent(Pieces{mark("well"), "-", mark("known")}, 0), 1u);  // a joiner needs a follower
    EXPECT_EQ(parakeet::wordExtent(Pieces{mark("a")}, 0), 1u);

    EXPECT_EQ(parakeet::wordCore(Pieces{mark("Don"), "\u2019", "t", "."}), "don't");
    EXPECT_EQ(parakeet::wordCore(Pieces{mark("...")}), "");
    EXPECT_EQ(parakeet::wordCore(Pieces{mark("\u00C9T\u00C9"), "!"}), "\u00E9t\u00E9");

    const Pieces bigger{mark("a"), mark("big"), "gest"};
    EXPECT_EQ(parakeet::words(bigger, std::vector<int>{3, 5, 6}, 2),
              (std::vector<parakeet::WordAtFrame>{{"a", 3}, {"big", 5}}));
    EXPECT_EQ(parakeet::words(bigger, std::vector<int>{3, 5}, 10).size(), 2u);  // the shorter list bounds it

    const Pieces orphan{"lo", mark(","), mark("big"), "gest", mark("one")};
    const auto first = parakeet::firstWordPieces(orphan);
    EXPECT_EQ(Pieces(first.begin(), first.end()), (Pieces{mark("big"), "gest"}));
    EXPECT_TRUE(parakeet::firstWordPieces(Pieces{"lo", "."}).empty());
}

// Token ids by piece, frames global.
struct Side {
    std::vector<int> tokens;
    std::vector<int> frames;
    Pieces pieces;
};

Seam reconcile(const Side& previous, std::size_t k, const Side& current, const Side& suppressed = {}) {
    return parakeet::reconcileFinalWindowSeam(previous.tokens, previous.frames, k, current.tokens, current.frames,
                                              current.pieces, previous.pieces, suppressed.pieces, suppressed.frames, 5,
                                              10);
}

TEST(WindowSeam, ACutWordHeardWholeInTheNextWindowIsWithdrawn) {
    const Side previous{{1, 2}, {10, 20}, {mark("the"), mark("hel")}};
    const Side current{{3, 4}, {19, 40}, {mark("hello"), mark("world")}};
    EXPECT_EQ(reconcile(previous, 1, current), (Seam{1, 0}));

    // The new window does not reach past the previous one's end: nothing is withdrawn.
    const Side shortCurrent{{3}, {19}, {mark("hello")}};
    EXPECT_EQ(reconcile(previous, 1, shortCurrent), (Seam{0, 0}));
}

TEST(WindowSeam, TheSameWordAtTheSameFramesKeepsThePreviousCopy) {
    const Side previous{{1, 2}, {10, 20}, {mark("the"), mark("cat")}};
    // "the" and "cat" heard again within tolerance, then a new word.
    const Side current{{1, 2, 5}, {11, 21, 30}, {mark("the"), mark("cat"), mark("sat")}};
    EXPECT_EQ(reconcile(previous, 1, current), (Seam{0, 2}));

    // The new copy spelled with another token: the context region held the word, so it is not
    // dropped as a repetition, and its token differs from the one already emitted.
    const Side respelled{{1, 9, 5}, {11, 21, 30}, {mark("the"), mark("Cat"), mark("sat")}};
    EXPECT_EQ(reconcile(previous, 1, respelled), (Seam{0, 2}));
    const Side heldBack{{2}, {20}, {mark("cat")}};
    EXPECT_EQ(reconcile(previous, 1, respelled, heldBack), (Seam{0, 1}));
}

TEST(WindowSeam, OrphanPiecesAndPunctuationAroundTheSeam) {
    // The previous window ended in "cat." and the new one repeats it with its period.
    const Side previous{{1, 2, 7}, {10, 20, 22}, {mark("the"), mark("cat"), "."}};
    const Side current{{2, 7, 5}, {20, 22, 40}, {mark("cat"), ".", mark("sat")}};
    EXPECT_EQ(reconcile(previous, 1, current), (Seam{0, 2}));

    // Pieces continuing the cut word open the new window: they belong to the word the previous
    // window keeps, so they go, joiners with them.
    const Side cut{{1, 2}, {10, 20}, {mark("the"), mark("ca")}};
    EXPECT_EQ(reconcile(cut, 1, Side{{6, 5}, {21, 40}, {"t", mark("sat")}}), (Seam{0, 1}));
    EXPECT_EQ(reconcile(cut, 1, Side{{6, 8, 6, 5}, {21, 21, 22, 40}, {"t", "'", "s", mark("sat")}}), (Seam{0, 3}));
}

TEST(WindowSeam, UnusableInputChangesNothing) {
    const Side previous{{1, 2}, {10, 20}, {mark("the"), mark("cat")}};
    const Side current{{2}, {20}, {mark("cat")}};
    EXPECT_EQ(reconcile(previous, 0, current), (Seam{0, 0}));
    EXPECT_EQ(reconcile(previous, 2, current), (Seam{0, 0}));
    EXPECT_EQ(reconcile(Side{{1, 2}, {10}, previous.pieces}, 1, current), (Seam{0, 0}));
    EXPECT_EQ(reconcile(previous, 1, Side{{2}, {20, 21}, {mark("cat")}}), (Seam{0, 0}));
    EXPECT_EQ(reconcile(previous, 1, Side{}), (Seam{0, 0}));
}

TEST(SequenceOverlap, SuffixPrefixAndBoundedSearches) {
    const auto equal = [](int a, int b) { return a == b; };
    EXPECT_EQ(SequenceMatcher::findSuffixPrefixMatch(std::vector{6, 7, 8, 9}, std::vector{8, 9, 10}, 12, equal),
              (SequenceMatch{2, 0, 2}));
    EXPECT_EQ(SequenceMatcher::findSuffixPrefixMatch(std::vector{6, 7, 8, 9}, std::vector{9, 10}, 12, equal),
              std::nullopt);
    EXPECT_EQ(SequenceMatcher::findSuffixPrefixMatch(std::vector{1, 2}, std::vector{1, 2}, 1, equal), std::nullopt);
    // The longest overlap wins, and no more than maxOverlap elements are looked at.
    std::vector<int> previous(20);
    for (int i = 0; i < 20; ++i) previous[i] = i;
    const std::vector<int> current(previous.begin() + 5, previous.end());
    EXPECT_EQ(SequenceMatcher::findSuffixPrefixMatch(previous, current, 12, equal), std::nullopt);
    EXPECT_EQ(SequenceMatcher::findSuffixPrefixMatch(previous, current, 15, equal), (SequenceMatch{5, 0, 15}));

    EXPECT_EQ(
        SequenceMatcher::findBoundedSubstringMatch(std::vector{2, 3, 4, 5, 6}, std::vector{1, 4, 5, 9}, 5, 20, equal),
        (SequenceMatch{2, 1, 2}));
    // Current starts are bounded: a repeat beginning at the 21st element is not found.
    std::vector<int> late(20, 0);
    late.insert(late.end(), {4, 5});
    EXPECT_EQ(SequenceMatcher::findBoundedSubstringMatch(std::vector{4, 5}, late, 2, 20, equal), std::nullopt);
    late.erase(late.begin());
    EXPECT_EQ(SequenceMatcher::findBoundedSubstringMatch(std::vector{4, 5}, late, 2, 20, equal),
              (SequenceMatch{0, 19, 2}));
    // Only the last maxSearchLength previous elements are searched.
    EXPECT_EQ(SequenceMatcher::findBoundedSubstringMatch(std::vector{4, 5, 0, 0, 0}, std::vector{4, 5}, 3, 20, equal),
              std::nullopt);
}

TEST(DuplicateTokens, RepeatedStartsAreRemoved) {
    const AppLogger logger("ASR");
    const int boundary = TdtConfig::standard().boundarySearchFrames;
    const std::set<int> punctuation{7883};
    using Removal = parakeet::DuplicateRemoval;
    using Frames = std::optional<std::vector<int>>;
    struct Case {
        std::vector<int> previous, current;
        Frames previousFrames, currentFrames;
        Removal expected;
    };
    const Case cases[] = {
        // A sentence mark on both sides is one mark, even with nothing else in common.
        {{5, 7883}, {7883, 9}, {}, {}, {{9}, 1}},
        // Exact overlap within the tolerance, and by ids alone without previous frames.
        {{6, 7, 8, 9}, {8, 9, 10}, std::vector{1, 2, 3, 4}, std::vector{3, 4, 5}, {{10}, 2}},
        {{6, 7, 8, 9}, {8, 9, 10}, std::nullopt, std::vector{3, 4, 5}, {{10}, 2}},
        // Too far apart in time to be the same tokens.
        {{6, 7, 8, 9}, {8, 9, 10}, std::vector{1, 2, 3, 4}, std::vector{30, 40, 50}, {{8, 9, 10}, 0}},
        // One token of overlap is not enough.
        {{6, 7, 8, 9}, {9, 10}, {}, {}, {{9, 10}, 0}},
        // A repeat near the start: everything up to its end goes.
        {{2, 3, 4, 5, 6}, {1, 4, 5, 9}, {}, {}, {{9}, 3}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parakeet::removeDuplicateTokenSequence(c.previous, c.current, 12, c.previousFrames, c.currentFrames,
                                                         25, punctuation, boundary, logger),
                  c.expected);
    }
    // Without the punctuation set the lone mark stays.
    EXPECT_EQ(
        parakeet::removeDuplicateTokenSequence({5, 7883}, {7883, 9}, 12, {}, {}, 25, std::nullopt, boundary, logger),
        (Removal{{7883, 9}, 0}));
}

}  // namespace
