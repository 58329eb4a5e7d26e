/*
 * Checks how long transcripts are cut into chunks for prompts, how characters are counted for
 * that, and how empty closing remarks are removed. Limits are in user-perceived characters, so
 * emoji sequences and combining marks appear throughout. The chunker is checked both on small
 * exact cases and on a long mixed text, where the general limits must hold for several chunk
 * sizes.
 */
#include <gtest/gtest.h>

#include "LorvanCore/Prompts/PromptText.h"
#include "LorvanCore/Prompts/TranscriptChunker.h"
#include "platform/foundation/Text.h"

namespace LorvanCore::readingtests {
namespace {

using Chunks = std::vector<std::string>;

// Characters that are one user-perceived character but several code points or bytes.
const std::string family =
    "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // 👨‍👩‍👧
const std::string accented = "e\xCC\x81";                                        // e + U+0301

TEST(TranscriptChunker, Split) {
    struct Case {
        const char* name;
        std::string text;
        long limit;
        Chunks chunks;
    };
    // The joining line feed is part of the count. 25 letters at a limit of 10 give 10, 10 and a
    // rest of 5; with a line feed and "abcd" that rest makes exactly 10 and shares a chunk, with
    // "abcde" it would make 11 and stays alone. A limit below 1 is raised to 1, so the cutting
    // always moves forward.
    const std::vector<Case> cases{
        {"lines fill a chunk up to the limit", "aaaa\nbbbb\ncccc", 9, {"aaaa\nbbbb", "cccc"}},
        {"the joining line feed counts", "ab\ncd", 4, {"ab", "cd"}},
        {"a long line is cut into limit-sized pieces, the rest shares with the next line",
         std::string(25, 'x') + "\nabcd",
         10,
         {std::string(10, 'x'), std::string(10, 'x'), "xxxxx\nabcd"}},
        {"a rest that cannot take the next line stays alone",
         std::string(25, 'x') + "\nabcde",
         10,
         {std::string(10, 'x'), std::string(10, 'x'), "xxxxx", "abcde"}},
        {"only line breaks come back whole", "\n\r\n", 5, {"\n\r\n"}},
        {"empty text is one empty chunk", "", 5, {""}},
        {"a limit of 0 is a limit of 1", "ab", 0, {"a", "b"}},
        {"a negative limit is a limit of 1", "ab", -7, {"a", "b"}},
        {"every line break ends a line and empty lines vanish",
         "a\xC2\x85"
         "b\xE2\x80\xA8"
         "c\xE2\x80\xA9"
         "d\ve\ff\r\ng\n\n",
         100,
         {"a\nb\nc\nd\ne\nf\ng"}},
        {"an emoji sequence is one character", family + family + family, 2, {family + family, family}},
        {"a combining mark joins its letter",
         accented + accented + "\n" + accented,
         4,
         {accented + accented + "\n" + accented}},
        {"a cut never splits a character", accented + accented + accented, 2, {accented + accented, accented}},
    };
    for (const auto& c : cases) EXPECT_EQ(TranscriptChunker::split(c.text, c.limit), c.chunks) << c.name;
}

TEST(TranscriptChunker, ChunksStayWithinTheLimit) {
    std::string text;
    // The longest line has 38 characters: one emoji, 36 letters and an umlaut. Limits 1 and 7
    // therefore cut inside lines, while 40 and 333 only gather whole ones.
    for (int i = 0; i < 300; ++i) text += std::string(i % 37, 'w') + (i % 5 ? "\n" : "\xC3\xA4\r\n") + family;
    for (long limit : {1L, 7L, 40L, 333L}) {
        const auto chunks = TranscriptChunker::split(text, limit);
        for (const auto& chunk : chunks) {
            EXPECT_LE(platform::text::graphemeCount(chunk), static_cast<std::size_t>(limit));
            EXPECT_FALSE(chunk.empty());
            // A line feed may stand between two lines of a chunk but not at its edge, where it
            // would use up part of the limit for nothing.
            EXPECT_NE(chunk.front(), '\n');
            EXPECT_NE(chunk.back(), '\n');
        }
    }
}

// The counts without ICU agree with ICU's, on both sides of the shortcut's edges.
TEST(TranscriptChunker, CharacterCountsAgreeWithTheGraphemeRules) {
    // Mixes texts where each code point is one character with texts where a line break pair, a
    // combining mark or an emoji sequence breaks that rule.
    const std::vector<std::string> texts{"plain",
                                         "Gr\u00F6\u00DFe \u00FCber \u00C4rger",
                                         "soft\u00ADhyphen and \u02FF",
                                         "a\r\nb",
                                         "\u00E4\r\n\u00E4",
                                         accented + "x",
                                         "\u00E9" + accented,
                                         family + " \u00FC",
                                         "\xC2\x85\u00E4",
                                         ""};
    for (const auto& text : texts) {
        EXPECT_EQ(PromptText::characterCount(text), platform::text::graphemeCount(text)) << text;
        const auto bounds = PromptText::graphemeBoundaries(text);
        std::vector<std::string> pieces;
        // The boundaries are byte offsets, and neighbouring ones enclose one character. Adding to
        // i instead of subtracting from the size keeps an empty list from wrapping around.
        for (std::size_t i = 0; i + 1 < bounds.size(); ++i)
            pieces.push_back(text.substr(bounds[i], bounds[i + 1] - bounds[i]));
        EXPECT_EQ(pieces, platform::text::graphemes(text)) << text;
    }
    EXPECT_TRUE(PromptText::isOneCharacterPerCodePoint("Gr\u00F6\u00DFe"));
    EXPECT_FALSE(PromptText::isOneCharacterPerCodePoint(accented));
    // Two code points, carriage return and line feed, form a single character, so the simple count
    // would be one too high.
    EXPECT_FALSE(PromptText::isOneCharacterPerCodePoint("\u00E4\r\n"));
    EXPECT_FALSE(PromptText::isOneCharacterPerCodePoint("\xC3"));  // cut short
}

TEST(TranscriptChunker, StripTrailingEmptyMarker) {
    // Lines are taken off the end for as long as they are blank, bare punctuation or the word for
    // nothing in English or German, in any case and with list or bold marks around it. A line that
    // merely begins with the word stays, and so does one with real text after it.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"Notes\n-\n \nKeine\n.", "Notes"},
        {"Notes\nNone\n", "Notes"},
        {"Notes\nNone of that", "Notes\nNone of that"},
        {"Decided\n**None.**\n\t- keine -", "Decided"},
        {"none\n\nKEINE", ""},
        {"  Notes  \r\n\r\n", "Notes"},
        {"", ""},
        {"None\nreal point", "None\nreal point"},
    };
    for (const auto& [text, stripped] : cases) EXPECT_EQ(TranscriptChunker::stripTrailingEmptyMarker(text), stripped);
}

}  // namespace
}  // namespace LorvanCore::readingtests
