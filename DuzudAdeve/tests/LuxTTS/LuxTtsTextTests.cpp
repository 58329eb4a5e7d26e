// The LuxTTS text side: the English normaliser's rules, the token table and the error texts.
#include <gtest/gtest.h>

#include <fstream>
#include <string_view>

#include "DuzudAdeve/TTS/LuxTTS/LuxTtsError.h"
#include "DuzudAdeve/src/TTS/LuxTTS/LuxTtsEnglishNormalizer.h"
#include "DuzudAdeve/src/TTS/LuxTTS/LuxTtsTokenizer.h"
#include "DuzudAdeve/testing/TestSupport.h"
#include "DuzudAdeve/tests/LuxTTS/LuxTtsTestSupport.h"

using namespace DuzudAdeve;
using DuzudAdeve::luxtts_testing::caught;
using DuzudAdeve::luxtts_testing::collapsed;
namespace fs = std::filesystem;
namespace N = DuzudAdeve::LuxTtsEnglishNormalizer;

// Pins down how written text becomes what the phonemizer and the models receive. The normaliser is
// checked twice, once for its wording with spaces collapsed and once for the exact spacing and the
// helpers behind it. The tokenizer tests write small tables to a scratch folder, load them, and
// look at the ids, the refusals and the warnings. The last test fixes the error messages as users
// read them.
TEST(LuxTtsEnglishNormalizer, SpellsOutWhatTheEngineWouldOtherwiseSkip) {
    struct Case {
        std::string_view text, expected;
    };
    // From 1000 on, years set the pattern: 1999 is read as two pairs, 1905 with "oh" and 1900 as a
    // hundred, while 2000 and 2005 stay cardinals and 2010 goes back to pairs. Commas are dropped
    // first, so "1,234" is read like a year, as twelve thirty-four. An ordinal needs its suffix in
    // lower case, so "1ST" is a number followed by letters. With "$0.01" the empty dollar part is
    // left out, but "$0" is still said.
    const Case cases[] = {
        {"Dr. Jones", "doctor. Jones"},
        {"DR Jones", "doctor Jones"},
        {"Mrs Smith", "misess Smith"},
        {"CO2", "CO two"},  // no word boundary inside "CO2": the abbreviation stays
        {"1st", "first"},
        {"\u4F60\u597D\uFF0C\u4E16\u754C\u3002", "\u4F60\u597D,\u4E16\u754C."},
        {"Wait...", "Wait\u2026"},
        {"\u201CHi,\u201D she said \u2018twice\u2019", "\"Hi,\" she said 'twice'"},
        {"$5.50", "five dollars, fifty cents"},
        {"$1", "one dollar"},
        {"$0.01", "one cent"},
        {"$0", "zero dollars"},
        {"\u00A31,000", "one thousand pounds"},
        {"1/2", "one half"},
        {"3/4", "three quarters"},
        {"2/3", "two third"},
        {"5/8", "five eighth"},
        {"3.14", "three point fourteen"},
        {"50%", "fifty percent"},
        {"12.5%", "twelve point five percent"},
        {"21st", "twenty-first"},
        {"22nd", "twenty-second"},
        {"100th", "one hundredth"},
        {"12th", "twelfth"},
        {"1ST", "one ST"},
        {"2000", "two thousand"},
        {"2005", "two thousand five"},
        {"1999", "nineteen ninety-nine"},
        {"1905", "nineteen oh five"},
        {"1900", "nineteen hundred"},
        {"2010", "twenty ten"},
        {"1,234", "twelve thirty-four"},
        {"999", "nine hundred ninety-nine"},
        {"1000000", "one million"},
        {"1000001", "one million, one"},
        {"12345", "twelve thousand, three hundred forty-five"},
        {"Call me at 5 pm etc. btw", "Call me at five pm et cetera. by the way"},
        // Past the 64-bit range: each digit said, never one wrong word.
        {"account 12345678901234567890", "account one two three four five six seven eight nine zero one two three "
                                         "four five six seven eight nine zero"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(collapsed(N::normalize(std::string(c.text))), c.expected) << c.text;
    }
}

TEST(LuxTtsEnglishNormalizer, ExpansionsKeepTheirSpacesAndReplaceFromTheEnd) {
    // A replaced number brings a space on each side. Next to the space already in the text that
    // makes two, which the phonemizer's reading collapses.
    EXPECT_EQ(N::normalize("5 cats"), " five  cats");
    // Two stages add up here: the amount first becomes " 5 dollars, 50 cents " and then each
    // number in it is padded again.
    EXPECT_EQ(N::normalize("$5.50"), "  five  dollars,  fifty  cents ");
    // An amount with more than one point cannot be split into dollars and cents, so it is kept as
    // written.
    EXPECT_EQ(N::expandDollars("1.2.3"), " 1.2.3 dollars ");
    EXPECT_EQ(N::expandDollars("1.5"), " 1 dollar, 5 cents ");
    // The matches are found in the unchanged text: a longer replacement does not shift the next one.
    EXPECT_EQ(N::normalizeNumbers("1 and 22 and 333"), " one  and  twenty-two  and  three hundred thirty-three ");
    // The number decides the ordinal and the written suffix is ignored, so "3th" still gives
    // "third".
    EXPECT_EQ(N::ordinalWords("3th"), "third");
    EXPECT_EQ(N::ordinalize("twenty"), "twentieth");
    EXPECT_EQ(N::cardinalWords(-42), "minus forty-two");
    // Trillion is the largest scale with a name, so 10^15 is counted as a thousand of them.
    EXPECT_EQ(N::cardinalWords(1'000'000'000'000'000), "one thousand trillion");
    // The magnitude 9223372036854775808 is one more than a signed 64-bit integer can hold, so it
    // cannot be negated like -42. It is said digit by digit.
    EXPECT_EQ(N::cardinalWords(INT64_MIN),
              "minus nine two two three three seven two zero three six eight five four seven seven five eight zero "
              "eight");
}

namespace {

class LuxTtsTokens : public ::testing::Test {
protected:
    // Each call writes a new numbered file, so tables from earlier calls stay readable. Binary
    // mode keeps "\r\n" and a missing final newline exactly as given, which the refusal cases
    // depend on.
    fs::path write(std::string_view text) {
        const auto file = scratch.path() / ("tokens" + std::to_string(++count) + ".txt");
        std::ofstream(file, std::ios::binary) << text;
        return file;
    }
    DuzudAdeve::testing::ScratchFolder scratch{"luxtts-tokens"};
    int count = 0;
};

}  // namespace

TEST_F(LuxTtsTokens, ReadsTheTableAndRefusesWhatItCannotTrust) {
    const LuxTtsTokenizer padOnly(write("_\t0\n"));
    EXPECT_EQ(padOnly.vocabSize(), 1u);
    EXPECT_EQ(padOnly.padId(), 0);

    // What the table tolerates: an empty line, spaces inside a token or as the token itself,
    // signed ids, and a last line without a newline. The pad id is looked up by "_" and need not
    // be 0.
    const LuxTtsTokenizer spaced(write("_\t3\n\na b\t-7\n \t+5"));
    EXPECT_EQ(spaced.tokenToId().at("a b"), -7);
    EXPECT_EQ(spaced.tokenToId().at(" "), 5);
    EXPECT_EQ(spaced.padId(), 3);

    struct Case {
        std::string_view text, message;
    };
    // A line is a token, one tab and an integer that fits, with nothing after it. A carriage
    // return counts as part of the number, so a table with Windows line ends fails at its first
    // line. The pad token can be missed only once the table has been read.
    const Case cases[] = {
        {"_\t0\na\t1\tcomment\n", "malformed tokens.txt line: a\t1\tcomment"},
        {"_\t0\r\na\t1\r\n", "malformed tokens.txt line: _\t0\r"},
        {"_\t0\nb\n", "malformed tokens.txt line: b"},
        {"_\t0\nb\t\n", "malformed tokens.txt line: b\t"},
        {"_\t0\nb\t99999999999999999999\n", "malformed tokens.txt line: b\t99999999999999999999"},
        {"_\t0\na\t1\na\t2\n", "duplicate token: a"},
        {"a\t1\n", "tokens.txt has no pad token '_'"},
    };
    for (const auto& c : cases) {
        const auto error = caught([&] { LuxTtsTokenizer{write(c.text)}; });
        EXPECT_EQ(error.kind(), LuxTtsError::Kind::tokenizerFailed) << c.text;
        EXPECT_EQ(error.text(), c.message);
    }
    EXPECT_STREQ(caught([&] { LuxTtsTokenizer{write("a\t1\n")}; }).what(),
                 "LuxTTS tokenizer failure: tokens.txt has no pad token '_'");
    const auto missing = caught([&] { LuxTtsTokenizer{scratch.path() / "none.txt"}; });
    // rfind with position 0 tests for a prefix. The rest of the message is the system's own
    // reason, which differs between platforms.
    EXPECT_EQ(missing.text().rfind("cannot read " + (scratch.path() / "none.txt").string() + ": ", 0), 0u);
}

TEST_F(LuxTtsTokens, TurnsPhonemesIntoIdsScalarByScalarWarningOnceAboutUnknowns) {
    // Declared before the tokenizer, whose log sink holds a reference to it.
    std::vector<std::string> warnings;
    const LuxTtsTokenizer tokenizer(write("_\t0\nh\t1\n\u0259\t2\n\u02C8\t3\n \t4\n"),
                                    AppLogger("LuxTtsTokenizer").withSink([&](auto level, auto message) {
                                        if (level == AppLogger::Level::warning) warnings.emplace_back(message);
                                    }));
    // x and q have no id and are dropped without a gap, while the spaces around them keep their id
    // 4.
    EXPECT_EQ(tokenizer.tokenIds(std::string("h\u02C8\u0259 xh\u0259 qx")), (std::vector<std::int64_t>{1, 3, 2, 4, 1, 2, 4}));
    ASSERT_EQ(warnings.size(), 1u);
    // One warning for the whole call, with each unknown named once. x comes first in the text and
    // occurs twice, yet it is listed once, after q.
    EXPECT_EQ(warnings[0], "Skipped OOV phoneme tokens: q x");
    // A combining mark is a scalar of its own.
    EXPECT_EQ(tokenizer.tokenIds(std::string("h\u0303")), std::vector<std::int64_t>{1});
    // Drops what the calls above logged, so that the empty input is judged alone.
    warnings.clear();
    EXPECT_TRUE(tokenizer.tokenIds(std::string()).empty());
    EXPECT_TRUE(warnings.empty());
    // Given a list, each string is looked up whole: "zz" is one unknown token and is dropped, and
    // "_" yields the pad id like any other entry.
    EXPECT_EQ(tokenizer.tokenIds(std::vector<std::string>{"h", "zz", "_"}), (std::vector<std::int64_t>{1, 0}));
}

TEST(LuxTtsError, DescribesEachCaseInPlainNumbers) {
    // The counts appear without digit grouping, 12345 and not 12,345.
    EXPECT_STREQ(LuxTtsError::degenerateDuration(12345, 123456).what(),
                 "LuxTTS duration estimate is degenerate: features length 12345 < token count 123456 yields < 1 frame "
                 "per token, which would collapse every frame onto the pad slot (prompt too short or too many tokens)");
    EXPECT_STREQ(LuxTtsError::inputTooLong("x").what(), "LuxTTS input exceeds the fixed shape bucket: x");
    EXPECT_STREQ(LuxTtsError::corruptedModel("gpu/FmDecoder.mlmodelc", "bad").what(),
                 "LuxTTS model gpu/FmDecoder.mlmodelc failed to load: bad");
    EXPECT_STREQ(LuxTtsError::inferenceFailed("Vocoder282", "no audio output").what(),
                 "LuxTTS inference failed at Vocoder282: no audio output");
    EXPECT_STREQ(LuxTtsError::notInitialized().what(), "LuxTTS is not initialized. Call initialize() first.");
}
