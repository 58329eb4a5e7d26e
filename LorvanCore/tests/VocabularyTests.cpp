#include <gtest/gtest.h>

#include "LorvanCore/Dictation/Vocabulary.h"

namespace LorvanCore {
namespace {

Vocabulary::Term term(std::string heard, std::string written) {
    return {platform::UUID::random(), std::move(heard), std::move(written)};
}

TEST(Vocabulary, AppliesHeardFormsAsWholeWordsInAnySpacing) {
    struct Case {
        std::vector<Vocabulary::Term> terms;
        std::string text, expected;
    };
    const std::vector<Case> cases{
        {{term("mac os", "macOS")},
         "Mac OS, mac os, MacOS, mac-os and mac. os on an imac os",
         "macOS, macOS, macOS, macOS and macOS on an imac os"},
        {{term("jason", "JSON")}, "jason and jasonville", "JSON and jasonville"},
        // The longer term first; full stops are word boundaries, so "md" also matches inside its output.
        {{term("md", "Markdown"), term("agents md", "AGENTS.md")},
         "see agents md and md",
         "see AGENTS.Markdown and Markdown"},
        // Equal lengths keep their stored order: the first rewrites, the second then finds nothing.
        {{term("ab", "cd"), term("cd", "ef")}, "ab", "ef"},
        {{term("cd", "ef"), term("ab", "cd")}, "ab", "cd"},
        {{term("price", "$1 \\0")}, "the price", "the $1 \\0"},
        {{term("-.-", "X"), term("a", "b")}, "a -.- c", "b -.- c"},
        // Blanks around two letters: matched as the letters, sorted by the stored four characters.
        {{term("xyz", "Q"), term(" ab ", "xyz")}, "ab", "Q"},
        // Metacharacters are literal; a word boundary cannot follow "+" before a blank.
        {{term("c++", "C++"), term("c.v", "CV")}, "c++ and c v", "c++ and CV"},
        {{term("a+b", "sum")}, "a+b aab", "sum aab"},
        {{term("   ", "x"), term("y", "\t")}, "y stays", "y stays"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Vocabulary v{c.terms};
        EXPECT_EQ(v.apply(c.text), c.expected);
        EXPECT_EQ(v.compiled().apply(c.text), c.expected);
    }
    EXPECT_EQ(Vocabulary{}.apply("unchanged text"), "unchanged text");
}

TEST(Vocabulary, WrittenFormsAndPromptClause) {
    Vocabulary v{{term("jason", "JSON"), term("jay son", " JSON "), term("json", "Json"), term(" ", "Blank"),
                  term("lorvan", "Lorvan")}};
    EXPECT_EQ(v.writtenForms(), (std::vector<std::string>{"JSON", "Json", "Lorvan"}));
    EXPECT_EQ(v.promptClause(TranscriptionLanguage::german),
              "Diese Eigennamen und Fachbegriffe werden genau so geschrieben, egal wie sie im Diktat stehen: JSON, "
              "Json, Lorvan. \u00c4ndere weder Schreibweise noch Gro\u00df- und Kleinschreibung.");
    const std::string english =
        "These names and terms are spelled exactly like this, however they appear in the dictation: JSON, Json, "
        "Lorvan. Do not change their spelling or capitalisation.";
    EXPECT_EQ(v.promptClause(TranscriptionLanguage::english), english);
    EXPECT_EQ(v.promptClause(TranscriptionLanguage::automatic), english);
    EXPECT_EQ(v.promptClause(std::nullopt), english);

    Vocabulary blank{{term("  ", "x"), term("x", "\t ")}};
    EXPECT_TRUE(blank.writtenForms().empty());
    EXPECT_FALSE(blank.promptClause(TranscriptionLanguage::german));
    EXPECT_FALSE(blank.terms[0].isUsable());
    EXPECT_TRUE(term("a\n", "b").isUsable());  // line breaks are not blanks

    auto j = nlohmann::json(v);
    EXPECT_EQ(j.get<Vocabulary>(), v);
    j["terms"][0].erase("id");
    EXPECT_ANY_THROW(j.get<Vocabulary>());
}

}  // namespace
}  // namespace LorvanCore
