#include <gtest/gtest.h>

#include <string_view>

#include "platform/language/LexicalClassTagger.h"

using platform::LexicalClass;
using platform::LexicalClassTagger;

TEST(LexicalClassTagger, ClassifiesWordsFromTheirNeighbours) {
    struct Row {
        std::string_view text;
        std::string_view word;  // the word asked about, found from the left
        std::optional<LexicalClass> expected;
    };
    const Row rows[] = {
        {"the period of waiting", "period", LexicalClass::noun},
        {"a dash of salt", "dash", LexicalClass::noun},
        {"I dash home", "dash", LexicalClass::verb},
        {"we need to dash now", "dash", LexicalClass::verb},
        {"hello world period", "period", LexicalClass::other},
        {"hello comma world", "comma", LexicalClass::other},
        {"the dot was small", "dot", LexicalClass::noun},
        {"Dot the line", "Dot", LexicalClass::verb},
        {"Dot com", "Dot", LexicalClass::other},
        {"it ended. Period of calm", "Period", LexicalClass::noun},
        {"it ended. period the end", "period", LexicalClass::verb},   // first of its sentence, before "the"
        {"the end! period", "period", LexicalClass::other},           // "end" is in another sentence
        {"you can't plus them", "plus", LexicalClass::verb},
        {"what percent is it", "percent", LexicalClass::noun},
        {"x,hash,y", "hash", LexicalClass::other},
    };
    for (const Row& r : rows) {
        const std::size_t at = r.text.find(r.word);
        ASSERT_NE(at, std::string_view::npos);
        EXPECT_EQ(LexicalClassTagger::lexicalClass(r.text, at), r.expected) << r.text << " @ " << r.word;
    }
    // No word starts inside a word, on a blank or a mark, or past the end.
    EXPECT_EQ(LexicalClassTagger::lexicalClass("the period", 5), std::nullopt);
    EXPECT_EQ(LexicalClassTagger::lexicalClass("the period", 3), std::nullopt);
    EXPECT_EQ(LexicalClassTagger::lexicalClass("(dot)", 0), std::nullopt);
    EXPECT_EQ(LexicalClassTagger::lexicalClass("dot", 3), std::nullopt);
    EXPECT_EQ(LexicalClassTagger::lexicalClass("", 0), std::nullopt);
    // An ambiguous word is classified at each of its positions.
    const std::string_view twice = "the dot and dot";
    EXPECT_EQ(LexicalClassTagger::lexicalClass(twice, 4), LexicalClass::noun);
    EXPECT_EQ(LexicalClassTagger::lexicalClass(twice, 12), LexicalClass::other);
}
