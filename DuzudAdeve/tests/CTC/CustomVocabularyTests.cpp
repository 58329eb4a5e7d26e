/*
 * Checks the custom vocabulary from raw file bytes to term lists and back to JSON. Most tests
 * write bytes into a scratch folder, load them through one of the context's loaders, and compare
 * the resulting terms, thresholds or log lines. The rest call the sanitizer, the JSON conversion
 * and the CTC tokenizing step directly, without a file. Each test builds its own folder and
 * context, so no order between them matters.
 */
#include <gtest/gtest.h>

#include "DuzudAdeve/ASR/CustomVocabularyConfig.h"
#include "DuzudAdeve/ASR/CustomVocabularyContext.h"
#include "DuzudAdeve/src/ASR/VocabularyText.h"
#include "DuzudAdeve/testing/TestSupport.h"
#include "platform/foundation/Characters.h"
#include "platform/foundation/PlatformError.h"

namespace {

using namespace DuzudAdeve;
using DuzudAdeve::testing::LogCapture;
using DuzudAdeve::testing::ScratchFolder;
using DuzudAdeve::testing::writeFile;
using Aliases = std::optional<std::vector<std::string>>;

// The part of a term that the loading table compares. Weight, token ids and the per-term
// similarity are left to the tests below.
struct Expected {
    std::string text;
    Aliases aliases;
};

// Keeps the order of the terms and any repeats, so the table checks both as well.
std::vector<Expected> summary(const CustomVocabularyContext& context) {
    std::vector<Expected> out;
    for (const auto& term : context.terms) out.push_back({term.text(), term.aliases()});
    return out;
}

// Lives in the same namespace as Expected so that the vector comparison inside EXPECT_EQ finds it.
// An absent alias list differs from an empty one: "Nginx:" has to yield nullopt, not a list of
// size 0.
bool operator==(const Expected& a, const Expected& b) { return a.text == b.text && a.aliases == b.aliases; }
std::ostream& operator<<(std::ostream& out, const Expected& e) {
    out << "'" << e.text << "'";
    if (e.aliases)
        for (const auto& alias : *e.aliases) out << " ['" << alias << "']";
    return out;
}

// Both formats through the one entry, chosen by the first byte that is not blank.
TEST(CustomVocabulary, LoadingTable) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<Expected> terms;
    };
    // The simple format cuts a line at its first colon, then cuts the rest at commas, trims the
    // pieces and drops blank ones: "k eights, , kates ," leaves two aliases. With a byte-order
    // mark in front the first byte is not a brace, so the JSON text is cut at its colon too,
    // giving a term and the alias "[]}". The literal before "eight" is closed early because its e
    // would otherwise be read as another hex digit.
    const Case cases[] = {
        {"empty file", "", {}},
        {"blank lines before a brace read as JSON", "\n \r\n\t{\"terms\": [{\"text\": \"Miravo\"}]}",
         {{"Miravo", std::nullopt}}},
        {"a byte-order mark reads as the simple format", "\xEF\xBB\xBF{\"terms\": []}", {{"\xEF\xBB\xBF{\"terms\"", Aliases({"[]}"})}}},
        {"term with aliases", "Kubernetes: k eights, , kates , \n", {{"Kubernetes", Aliases({"k eights", "kates"})}}},
        {"a line ending in a colon", "Nginx:\n", {{"Nginx", std::nullopt}}},
        {"a line starting with a colon", ": alias\n", {}},
        {"comments and # inside a term", "# a comment\n   # another\nC# language\n", {{"C# language", std::nullopt}}},
        {"later colons belong to the aliases", "a: b: c, d\n", {{"a", Aliases({"b: c", "d"})}}},
        {"every line break of the set", "one\vtwo\fthree\rfour\r\nfive\xC2\x85six\xE2\x80\xA8seven\xE2\x80\xA9""eight",
         {{"one", std::nullopt}, {"two", std::nullopt}, {"three", std::nullopt}, {"four", std::nullopt},
          {"five", std::nullopt}, {"six", std::nullopt}, {"seven", std::nullopt}, {"eight", std::nullopt}}},
        {"spaces only are blank in the simple format", "   \nreal\n", {{"real", std::nullopt}}},
        {"duplicates stay", "same\nsame\n", {{"same", std::nullopt}, {"same", std::nullopt}}},
        {"spaces only stay in JSON", "{\"terms\": [{\"text\": \"   \"}, {\"text\": \"same\"}, {\"text\": \"same\"}]}",
         {{"   ", std::nullopt}, {"same", std::nullopt}, {"same", std::nullopt}}},
    };
    ScratchFolder scratch("vocabulary");
    for (const auto& c : cases) {
        // The name has no extension and is reused for every row, so only the content can decide
        // the format.
        writeFile(scratch / "terms", c.bytes);
        const auto context = CustomVocabularyContext::loadVocabularyFile(scratch / "terms");
        EXPECT_EQ(summary(context), c.terms) << c.name;
        // Neither format sets thresholds here: the defaults hold.
        EXPECT_EQ(context.alpha, 0.5f) << c.name;
        // Exact float comparison works because the defaults are untouched, not computed.
        EXPECT_EQ(context.minCtcScore, -12.0f) << c.name;
        EXPECT_EQ(context.minSimilarity, 0.52f) << c.name;
        EXPECT_EQ(context.minCombinedConfidence, 0.54f) << c.name;
        EXPECT_EQ(context.minTermLength, 3) << c.name;
    }
}

TEST(CustomVocabulary, SimpleFormatTermsWeighTen) {
    ScratchFolder scratch("vocabulary");
    writeFile(scratch / "terms.txt", "Zoë: Zoe\n");
    const auto context = CustomVocabularyContext::loadFromSimpleFormat(scratch / "terms.txt");
    // ASSERT stops the test here, since the lines below index into the terms.
    ASSERT_EQ(context.terms.size(), 1u);
    EXPECT_EQ(context.terms[0].weight(), 10.0f);
    EXPECT_EQ(context.terms[0].textLowercased(), "zoë");
    // A simple line has no place for a similarity of its own, so the field stays unset.
    EXPECT_FALSE(context.terms[0].minSimilarity());
    // FF and FE never occur in UTF-8. The good first line does not rescue the file: the load
    // throws and returns no partial list.
    writeFile(scratch / "bad.txt", "ok\n\xFF\xFE\n");
    EXPECT_THROW(CustomVocabularyContext::loadFromSimpleFormat(scratch / "bad.txt"), platform::PlatformError);
    EXPECT_THROW(CustomVocabularyContext::loadVocabularyFile(scratch / "absent.txt"), platform::PlatformError);
}

TEST(CustomVocabulary, JsonThresholdsClampingAndWarnings) {
    ScratchFolder scratch("vocabulary");
    // Created before the load, so that the warnings logged during it are captured.
    LogCapture log;
    // Six terms go in and five come out, as the one with empty text is dropped. The raw string
    // leaves \t as a JSON escape, which turns into a real tab only when parsed. The unknown key
    // and the null weight must not make the load fail.
    writeFile(scratch / "v.json", R"({"alpha": 0.7, "minCtcScore": -9, "minSimilarity": 0.6,
        "minCombinedConfidence": 0.3, "minTermLength": 4, "unknown": true, "terms": [
        {"text": "high", "minSimilarity": 1.7, "aliases": ["", " "]},
        {"text": "low", "minSimilarity": -0.2, "weight": null},
        {"text": ""},
        {"text": "Café"},
        {"text": "A-10 unit"},
        {"text": "tab\tbed", "aliases": ["a\tb", "ok"]}]})");
    const auto context = CustomVocabularyContext::load(scratch / "v.json");
    EXPECT_EQ(context.alpha, 0.7f);
    EXPECT_EQ(context.minCtcScore, -9.0f);
    EXPECT_EQ(context.minTermLength, 4);
    ASSERT_EQ(context.terms.size(), 5u);
    // Out-of-range similarities are clamped to 0...1 and not refused: 1.7 becomes 1 here, and -0.2
    // becomes 0 below.
    EXPECT_EQ(context.terms[0].minSimilarity(), 1.0f);
    EXPECT_EQ(context.terms[0].aliases(), Aliases({" "}));  // a space is not empty, only "" goes
    EXPECT_EQ(context.terms[1].minSimilarity(), 0.0f);
    // Index 2 and not 3, because the empty term ahead of it was skipped.
    EXPECT_EQ(context.terms[2].text(), "Café");
    // A tab is both a control character and whitespace, so it goes without leaving a space behind.
    // Aliases are cleaned the same way.
    EXPECT_EQ(context.terms[4].text(), "tabbed");
    EXPECT_EQ(context.terms[4].aliases(), Aliases({"ab", "ok"}));
    EXPECT_TRUE(log.contains("Term '' is empty after sanitization, skipping"));
    EXPECT_TRUE(log.contains("Term 'Café': contains diacritics - consider adding ASCII alias"));
    // Several warnings about one term are joined by commas into a single line.
    EXPECT_TRUE(log.contains("Term 'A-10 unit': contains numbers, contains unusual characters"));
    // The warning quotes the term as it was written, tab included, not the cleaned text.
    EXPECT_TRUE(log.contains("Term 'tab\tbed': contains control characters"));
    // Neither the clamped similarity nor the dropped empty alias is reported as a warning about
    // the term.
    EXPECT_FALSE(log.contains("Term 'high'"));
}

TEST(CustomVocabulary, JsonErrorsPropagate) {
    ScratchFolder scratch("vocabulary");
    // In order: no term list, a term without text, text of the wrong type, aliases of the wrong
    // type, a fraction for an integer threshold, a fraction as a token id, and broken syntax. One
    // bad term fails the whole load, unlike an empty text, which is skipped.
    for (const char* bytes : {"{}", "{\"terms\": [{}]}", "{\"terms\": [{\"text\": 3}]}",
                              "{\"terms\": [{\"text\": \"a\", \"aliases\": 3}]}", "{\"terms\": [], \"minTermLength\": 1.5}",
                              "{\"terms\": [{\"text\": \"a\", \"ctcTokenIds\": [1.5]}]}", "{\"terms\": [}"}) {
        writeFile(scratch / "v.json", bytes);
        EXPECT_ANY_THROW(CustomVocabularyContext::loadVocabularyFile(scratch / "v.json")) << bytes;
    }
}

TEST(CustomVocabulary, SanitizerKeepsWhatIsNotWhitespace) {
    // A control character makes every whitespace but the plain space go; controls that are not
    // whitespace stay.
    const auto cleaned = VocabularyText::sanitizeVocabularyTerm("a\xC2\xA0" "b\x07 c\xE2\x80\x8D" "d");
    // The no-break space (C2 A0) is gone, while the bell (07), the plain space and the zero-width
    // joiner (E2 80 8D) remain. The literals are split so that b and d are not read as hex digits.
    EXPECT_EQ(cleaned.text, "ab\x07 c\xE2\x80\x8D" "d");
    EXPECT_EQ(cleaned.warnings.front(), "contains control characters");
    // No control character: nothing changes, not even a no-break space.
    EXPECT_EQ(VocabularyText::sanitizeVocabularyTerm("a\xC2\xA0" "b").text, "a\xC2\xA0" "b");
    // An apostrophe and a hyphen count as ordinary characters in a name.
    EXPECT_TRUE(VocabularyText::sanitizeVocabularyTerm("O'Neil-Smith").warnings.empty());
    EXPECT_EQ(platform::text::nfkc("\xEF\xBC\xA1"), "A");  // full-width capital A
}

TEST(CustomVocabulary, JsonRoundTrip) {
    CustomVocabularyConfig config;
    config.alpha = 0.52f;
    // The first id list is the plain token ids and the second the CTC ones; both have the same
    // type, so swapping them would still compile.
    config.terms.emplace_back("Miravo", 2.5f, Aliases({"mirror vo"}), std::vector<int>{1, 2}, std::vector<int>{3},
                              0.52f);
    config.terms.emplace_back("Plain");
    const std::string json = config.toJSON();
    // The lowercased text is derived, so it is not written, and reading must rebuild it, as the
    // last check of this test shows.
    EXPECT_EQ(json.find("textLowercased"), std::string::npos);
    // Widened to double, 0.52f is about 0.51999998. The writer has to print the short form that
    // still reads back as the same float.
    EXPECT_NE(json.find("\"alpha\":0.52"), std::string::npos) << json;
    // A threshold that was never set is left out, not written with its default.
    EXPECT_EQ(json.find("minCtcScore"), std::string::npos);
    EXPECT_EQ(CustomVocabularyTerm::fromJSON(CustomVocabularyTerm("Plain").toJSON()).toJSON(), "{\"text\":\"Plain\"}");
    const auto back = CustomVocabularyConfig::fromJSON(json);
    EXPECT_EQ(back, config);
    EXPECT_EQ(back.terms[0].textLowercased(), "miravo");
}

TEST(CustomVocabulary, TokenizingMissingCtcTokens) {
    CustomVocabularyContext context;
    context.alpha = 0.9f;
    context.terms.emplace_back("has", 1.0f, std::nullopt, std::nullopt, std::vector<int>{7});
    context.terms.emplace_back("empty", 2.0f, Aliases({"x"}), std::vector<int>{5}, std::vector<int>{}, 0.4f);
    context.terms.emplace_back("none");
    context.terms.emplace_back("zz");
    // Gives one id per byte, so "empty" becomes five ones, and no ids at all for "zz".
    const auto result = context.tokenizingMissingCtcTokens([](const std::string& text) {
        return text == "zz" ? std::vector<int>{} : std::vector<int>(text.size(), 1);
    });
    // Counts "empty" and "none". "has" already had ids, and "zz" is reported as dropped because
    // tokenizing it gave nothing.
    EXPECT_EQ(result.tokenized, 2);
    EXPECT_EQ(result.dropped, std::vector<std::string>{"zz"});
    EXPECT_EQ(result.context.alpha, 0.9f);
    ASSERT_EQ(result.context.terms.size(), 3u);
    // Existing ids are kept: running the tokenizer on "has" would have given three ones.
    EXPECT_EQ(result.context.terms[0].ctcTokenIds(), std::vector<int>{7});
    EXPECT_EQ(result.context.terms[1].ctcTokenIds(), std::vector<int>(5, 1));
    // Filling in the CTC ids must not lose the term's other fields.
    EXPECT_EQ(result.context.terms[1].tokenIds(), std::vector<int>{5});
    EXPECT_EQ(result.context.terms[1].minSimilarity(), 0.4f);
    EXPECT_EQ(result.context.terms[1].aliases(), Aliases({"x"}));
}

}  // namespace
