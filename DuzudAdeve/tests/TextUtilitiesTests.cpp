#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "DuzudAdeve/ASR/Language.h"
#include "DuzudAdeve/ASR/TokenLanguageFilter.h"
#include "DuzudAdeve/src/Shared/StringUtils.h"

namespace {

using DuzudAdeve::Language;
using DuzudAdeve::Script;
namespace Filter = DuzudAdeve::TokenLanguageFilter;

TEST(LevenshteinDistance, CountsUserPerceivedCharacters) {
    const struct {
        const char* a;
        const char* b;
        std::size_t distance;
    } rows[] = {
        {"flaw", "lawn", 2},
        {"", "abc", 3},
        {"abc", "", 3},
        {"same", "same", 0},
        {"caf\u00E9", "cafe\u0301", 0},  // precomposed and decomposed é are one equal character
        {"caf\u00E9", "cafe", 1},
        {"\U0001F44D\U0001F3FD", "\U0001F44D", 1},  // a thumb with a skin tone is one character
        {"na\u00EFve", "naive", 1},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(DuzudAdeve::StringUtils::levenshteinDistance(std::string_view(r.a), std::string_view(r.b)),
                  r.distance)
            << r.a << " / " << r.b;
    }
    EXPECT_EQ(DuzudAdeve::StringUtils::levenshteinDistance(std::vector<int>{1, 2, 3}, std::vector<int>{1, 3, 4}), 2u);
    EXPECT_EQ(DuzudAdeve::StringUtils::levenshteinDistance(std::vector<int>{}, std::vector<int>{7}), 1u);
}

// The bounded distance reads only a band around the diagonal: within the bound it is the exact distance,
// beyond it it says so, for every bound from 0 to past both lengths. The exact one is a full table here.
TEST(LevenshteinDistance, BoundedAgreesWithTheFullTable) {
    const auto full = [](const std::vector<int>& a, const std::vector<int>& b) {
        std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
        for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
        for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
        for (std::size_t i = 1; i <= a.size(); ++i)
            for (std::size_t j = 1; j <= b.size(); ++j)
                d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
        return d[a.size()][b.size()];
    };
    std::mt19937 random(5);
    for (int pair = 0; pair < 2000; ++pair) {
        // Few symbols, so that the pairs share runs and the distances spread from 0 to the lengths.
        const auto word = [&] {
            std::vector<int> w(random() % 11);
            for (auto& c : w) c = static_cast<int>(random() % 3);
            return w;
        };
        const auto a = word(), b = word();
        const std::size_t exact = full(a, b);
        ASSERT_EQ(DuzudAdeve::StringUtils::levenshteinDistance(a, b), exact);
        for (std::size_t bound = 0; bound <= 11; ++bound) {
            const std::size_t bounded = DuzudAdeve::StringUtils::boundedLevenshteinDistance(a, b, bound);
            if (exact <= bound) {
                ASSERT_EQ(bounded, exact) << pair << " bound " << bound;
            } else {
                ASSERT_GT(bounded, bound) << pair << " bound " << bound;
            }
        }
    }
}

TEST(Language, CodesAndScripts) {
    const auto all = DuzudAdeve::allCases<Language>();
    ASSERT_EQ(all.size(), 28u);
    EXPECT_EQ(all.front(), Language::english);
    EXPECT_EQ(all.back(), Language::greek);
    EXPECT_EQ(DuzudAdeve::fromRawValue<Language>(std::string_view("uk")), Language::ukrainian);
    EXPECT_EQ(DuzudAdeve::script(Language::ukrainian), Script::cyrillic);
    EXPECT_EQ(DuzudAdeve::script(Language::greek), Script::greek);
    EXPECT_EQ(DuzudAdeve::script(Language::bosnian), Script::latin);
    for (const char* bad : {"EN", "en-US", "zh", ""}) {
        EXPECT_EQ(DuzudAdeve::fromRawValue<Language>(std::string_view(bad)), std::nullopt) << bad;
    }
    for (Language l : all) EXPECT_EQ(DuzudAdeve::fromRawValue<Language>(DuzudAdeve::rawValue(l)), l);
}

TEST(TokenLanguageFilter, ScriptMembership) {
    const struct {
        const char* text;
        Script script;
        bool matches;
    } rows[] = {
        {"\u043F\u0440\u0438\u0432\u0435\u0442", Script::cyrillic, true},
        {"hello", Script::cyrillic, false},
        {"12!", Script::latin, true},
        {"12!", Script::cyrillic, true},
        {"12!", Script::greek, true},
        {"na\u00EFve", Script::latin, true},
        {"\u03B3\u03B5\u03B9\u03AC", Script::greek, true},
        {"\u03B3\u03B5\u03B9\u03AC", Script::latin, false},
        {"", Script::greek, true},
        {"tab\there", Script::latin, false},  // control characters belong to no script
        {"\xff", Script::latin, false},
    };
    for (const auto& r : rows) EXPECT_EQ(Filter::matches(r.text, r.script), r.matches) << r.text;
}

TEST(TokenLanguageFilter, PicksTheBestCandidateOfTheScriptWithItsShareOfAll) {
    const std::unordered_map<int, std::string> vocabulary = {
        {1, "\u2581hello"}, {2, "\u2581\u043F\u0440\u0438"}, {3, "\u2581"}, {4, "\u0434\u0430"}, {5, "\u2581world"}};
    const auto softmaxShare = [](std::vector<float> logits, std::size_t at) {
        float max = *std::max_element(logits.begin(), logits.end());
        float sum = 0;
        for (float l : logits) sum += std::exp(l - max);
        return std::exp(logits[at] - max) / sum;
    };

    std::vector<int> ids = {1, 2};
    std::vector<float> logits = {3.0f, 1.0f};
    auto picked = Filter::filterTopK(ids, logits, vocabulary, Script::cyrillic);
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->tokenId, 2);
    EXPECT_FLOAT_EQ(picked->probability, softmaxShare(logits, 1));

    // A bare word-boundary mark matches every script; equal logits keep the earlier position.
    ids = {1, 3, 4};
    logits = {5.0f, 2.0f, 2.0f};
    picked = Filter::filterTopK(ids, logits, vocabulary, Script::cyrillic);
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->tokenId, 3);

    // Unknown ids never win but count in the share.
    ids = {99, 2};
    logits = {4.0f, 1.0f};
    picked = Filter::filterTopK(ids, logits, vocabulary, Script::cyrillic);
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->tokenId, 2);
    EXPECT_FLOAT_EQ(picked->probability, softmaxShare(logits, 1));

    // Lists of different lengths use the shorter; nothing of the script, or nothing at all, gives none.
    ids = {1, 5, 2};
    logits = {1.0f, 2.0f};
    EXPECT_EQ(Filter::filterTopK(ids, logits, vocabulary, Script::cyrillic), std::nullopt);
    EXPECT_EQ(Filter::filterTopK({}, {}, vocabulary, Script::latin), std::nullopt);

    // A non-finite maximum gives the candidate with probability 0.
    ids = {1, 2};
    logits = {std::numeric_limits<float>::infinity(), 1.0f};
    picked = Filter::filterTopK(ids, logits, vocabulary, Script::cyrillic);
    ASSERT_TRUE(picked);
    EXPECT_EQ(*picked, (Filter::Candidate{2, 0.0f}));
}

}  // namespace
