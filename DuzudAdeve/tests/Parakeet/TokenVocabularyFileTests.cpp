/*
 * Fixes what the vocabulary reader accepts and how it fails. Parsing has three outcomes: a map
 * from id to piece for an array or object of strings, nullopt for an array or object holding other
 * values, and an exception for a bare scalar or malformed text. Reading a file that does not exist
 * gives a system_error that carries the path.
 */
#include <gtest/gtest.h>

#include <system_error>

#include "DuzudAdeve/src/ASR/Parakeet/TokenVocabularyFile.h"
#include "platform/foundation/testing/ScratchFolder.h"

namespace {

using namespace DuzudAdeve;

TEST(TokenVocabularyFile, DocumentsTheTwoReadersShare) {
    struct Case {
        const char* json;
        TokenVocabulary expected;
    };
    // An array numbers its pieces from 0. An object takes the id from its key, and a key that is
    // not a whole int is skipped without failing the rest.
    const Case cases[] = {
        {R"(["a", "b"])", {{0, "a"}, {1, "b"}}},
        {"  [\"a\"]\n", {{0, "a"}}},
        {R"(["", " "])", {{0, ""}, {1, " "}}},  // blank pieces are pieces
        {"[]", {}},
        {"{}", {}},
        {R"({"0": "a", "x": "b", "2": "c"})", {{0, "a"}, {2, "c"}}},
        // One sign at most, and nothing around the digits.
        {R"({"+2": "b", "-1": "c", "+-4": "d", "-+4": "e", "+": "f", "-": "g", "--1": "h"})", {{2, "b"}, {-1, "c"}}},
        {R"({" 3": "a", "3 ": "b", "1.5": "c", "0x1": "d", "": "e", "1e2": "f"})", {}},
        // Ids are ints: the ends of the range are taken, one past them skipped.
        {R"({"2147483647": "max", "-2147483648": "min", "2147483648": "a", "-2147483649": "b",
             "99999999999999999999": "c"})",
         {{2147483647, "max"}, {-2147483648, "min"}}},
        // One entry an id; keys are read in key order ("+7" < "07" < "7"), the last wins.
        {R"({"7": "seven", "+7": "plus", "07": "zero"})", {{7, "seven"}}},
    };
    for (const auto& c : cases) {
        const auto vocabulary = TokenVocabularyFile::parse(c.json);
        ASSERT_TRUE(vocabulary.has_value()) << c.json;
        EXPECT_EQ(*vocabulary, c.expected) << c.json;
    }

    for (const char* otherShape : {R"(["a", 3])", R"({"0": "a", "1": 2})", R"([["a"]])", R"({"0": null})"})
        EXPECT_EQ(TokenVocabularyFile::parse(otherShape), std::nullopt) << otherShape;

    // The first three are valid JSON, but a bare scalar is refused in the same way as malformed
    // text.
    for (const char* noDocument : {R"("just a string")", "7", "null", "", "not json", R"(["a", "b")", "\xFF\xFE"})
        EXPECT_ANY_THROW((void)TokenVocabularyFile::parse(noDocument)) << noDocument;
}

TEST(TokenVocabularyFile, ReadErrorsNameTheFile) {
    platform::testing::ScratchFolder scratch("token-vocabulary");
    const auto missing = scratch / "vocab.json";
    try {
        (void)TokenVocabularyFile::read(missing);
        FAIL();
    } catch (const std::system_error& e) {
        // Compared with a portable condition, so the platform's own error number does not matter.
        EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
        EXPECT_NE(std::string(e.what()).find("Could not read " + missing.string()), std::string::npos);
    }
}

}  // namespace
