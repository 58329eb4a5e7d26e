#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "platform/foundation/JsonLibrary.h"

#include "LorvanCore/Dictation/Vocabulary.h"
#include "platform/foundation/Regex.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/Trimming.h"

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

// The rules as they read: one full pass per usable term, longest heard form first. The oracle for
// the applier, which tries each term only where its first word can begin.
std::string appliedPassByPass(const Vocabulary& vocabulary, const std::string& text) {
    std::vector<const Vocabulary::Term*> usable;
    for (const auto& t : vocabulary.terms)
        if (t.isUsable()) usable.push_back(&t);
    std::stable_sort(usable.begin(), usable.end(), [](const auto* a, const auto* b) {
        return platform::text::graphemeCount(a->heard) > platform::text::graphemeCount(b->heard);
    });
    std::string current = text;
    for (const auto* t : usable) {
        const std::string heard = platform::text::trimmingSpacesAndTabs(t->heard);
        std::string pattern;
        std::size_t i = 0;
        while (i < heard.size()) {
            std::size_t j = std::min(heard.find_first_of(" .-", i), heard.size());
            if (j > i) {
                if (!pattern.empty()) pattern += "[ .\\-]*";
                pattern += platform::Regex::escapedPattern(heard.substr(i, j - i));
            }
            i = j + 1;
        }
        if (pattern.empty()) continue;
        try {
            const platform::Regex regex("\\b" + pattern + "\\b", {.caseInsensitive = true});
            current = regex.replaceAll(
                current, platform::Regex::escapedTemplate(platform::text::trimmingSpacesAndTabs(t->written)));
        } catch (const std::invalid_argument&) {
        }
    }
    return current;
}

TEST(Vocabulary, TriesEachTermOnlyWhereItCanMatchWithTheSameResultAsFullPasses) {
    // Words that fold into each other (sharp s, Kelvin sign, long s, dotted and dotless i, final
    // sigma, a decomposed accent), prefixes of one another, and forms that chain into later terms.
    const std::vector<std::string> words{
        "mac",         "os",      "Mac",     "OS",     "jason",  "JSON",   "term1",  "term12",  "kit",
        "stra\u00dfe", "STRASSE", "strasse", "\u00df", "SS",     "\u212a", "k",      "\u017f",  "s",
        "\u0130",      "i",       "\u0131",  "\u03a3", "\u03c3", "\u03c2", "\u00e9", "e\u0301", "\U0001F600",
        "a",           "ab",      "c++",     "x",      "$1",     "\\0",    "md",     "agents"};
    const std::vector<std::string> gaps{" ", ".", "-", "", ", ", "  ", "\t", "\n", "-.", "'"};
    std::mt19937 random(7);
    auto pick = [&](const std::vector<std::string>& from) {
        return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
    };
    auto phrase = [&](int most) {
        std::string out;
        const int n = std::uniform_int_distribution(1, most)(random);
        for (int w = 0; w < n; ++w) out += (w ? pick(gaps) : "") + pick(words);
        return out;
    };
    int changed = 0;
    for (int round = 0; round < 1500; ++round) {
        Vocabulary v;
        const int count = std::uniform_int_distribution(1, 12)(random);
        for (int t = 0; t < count; ++t) {
            std::string heard = phrase(3);
            if (random() % 5 == 0) heard = " " + heard + "\t";
            v.terms.push_back({platform::UUID::random(), heard, phrase(2)});
        }
        std::string text;
        const int length = std::uniform_int_distribution(1, 40)(random);
        for (int w = 0; w < length; ++w) text += pick(gaps) + pick(words);
        const std::string expected = appliedPassByPass(v, text);
        ASSERT_EQ(v.apply(text), expected) << "round " << round << ": " << text;
        changed += expected != text;
    }
    EXPECT_GT(changed, 500);  // the rounds do replace, often
}

}  // namespace
}  // namespace LorvanCore
