#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string_view>

#include "DuzudAdeve/ASR/ContextBiasingConstants.h"
#include "DuzudAdeve/Shared/TextValue.h"
#include "DuzudAdeve/testing/TestSupport.h"

namespace {

using namespace DuzudAdeve;
using C = ContextBiasingConstants;
using DuzudAdeve::testing::ScopedEnv;

TEST(ContextBiasingConstants, DefaultsWithoutTheEnvironment) {
    ScopedEnv a(C::taperPivotVariable, nullptr), b(C::taperExponentVariable, nullptr),
        c(C::spotterMinSimilarityVariable, nullptr), d(C::spotterMultiWordMinSimilarityVariable, nullptr),
        e(C::spotterRescueVariable, nullptr);
    EXPECT_EQ(C::defaultShortTermCbwTaperPivot(), 1);
    EXPECT_EQ(C::defaultShortTermCbwTaperExponent(), 2.0f);
    // Floors that refuse a spelling unlike the words it would replace.
    EXPECT_EQ(C::defaultSpotterRescueMinSimilarity(), 0.3f);
    EXPECT_EQ(C::defaultSpotterRescueMultiWordMinSimilarity(), 0.5f);
    EXPECT_TRUE(C::defaultSpotterRescueEnabled());
}

TEST(ContextBiasingConstants, PivotReadsAStrictInteger) {
    const std::pair<const char*, std::int64_t> cases[] = {
        {"+3", 3}, {"-2", -2}, {"7", 7}, {" 3", 1}, {"3 ", 1}, {"3.0", 1}, {"", 1}, {"+", 1}, {"0x10", 1},
        {"9223372036854775807", 9223372036854775807LL}, {"9223372036854775808", 1},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()}, {"--1", 1},
    };
    for (const auto& [text, expected] : cases) {
        ScopedEnv pivot(C::taperPivotVariable, text);
        EXPECT_EQ(C::defaultShortTermCbwTaperPivot(), expected) << "'" << text << "'";
    }
}

TEST(ContextBiasingConstants, FloatsReadWhole) {
    const float inf = std::numeric_limits<float>::infinity();
    // NAN stands for the variable's default: a value that does not parse leaves it.
    const float unset = std::numeric_limits<float>::quiet_NaN();
    const std::pair<const char*, float> cases[] = {
        {"0.75", 0.75f}, {"-1.5e2", -150.0f}, {"+.5", 0.5f}, {"abc", unset}, {"1.5x", unset}, {" 1", unset},
        {"inf", inf}, {"-Infinity", -inf}, {"INF", inf}, {"1e60", inf}, {"0x1p3", 8.0f}, {"", unset},
        {"0", 0.0f},
    };
    for (const char* variable : {C::spotterMinSimilarityVariable, C::spotterMultiWordMinSimilarityVariable}) {
        const bool single = variable == std::string_view(C::spotterMinSimilarityVariable);
        const float fallback = single ? C::spotterRescueMinSimilarityFloor : C::spotterRescueMultiWordMinSimilarityFloor;
        for (const auto& [text, given] : cases) {
            ScopedEnv value(variable, text);
            const float read = single ? C::defaultSpotterRescueMinSimilarity() : C::defaultSpotterRescueMultiWordMinSimilarity();
            EXPECT_EQ(read, std::isnan(given) ? fallback : given) << variable << "='" << text << "'";
        }
    }
    ScopedEnv exponent(C::taperExponentVariable, "nan");
    EXPECT_TRUE(std::isnan(C::defaultShortTermCbwTaperExponent()));
    ScopedEnv letters(C::taperExponentVariable, "two");
    EXPECT_EQ(C::defaultShortTermCbwTaperExponent(), 2.0f);
}

TEST(ContextBiasingConstants, RescueSwitchInAnyCase) {
    const std::pair<const char*, bool> cases[] = {
        {"OFF", false}, {"No", false}, {"0", false}, {"false", false}, {"ON", true}, {"yes", true},
        {"maybe", true}, {" off", true}, {"", true},
    };
    for (const auto& [text, expected] : cases) {
        ScopedEnv rescue(C::spotterRescueVariable, text);
        EXPECT_EQ(C::defaultSpotterRescueEnabled(), expected) << "'" << text << "'";
    }
}

// Read on every access, not once.
TEST(ContextBiasingConstants, EnvironmentIsReadAnewEachTime) {
    {
        ScopedEnv pivot(C::taperPivotVariable, "5");
        EXPECT_EQ(C::defaultShortTermCbwTaperPivot(), 5);
    }
    ScopedEnv pivot(C::taperPivotVariable, "6");
    EXPECT_EQ(C::defaultShortTermCbwTaperPivot(), 6);
}

TEST(ContextBiasingConstants, RescorerConfigByVocabularySize) {
    const std::pair<int, float> cases[] = {{0, 0.50f}, {10, 0.50f}, {11, 0.55f}, {100, 0.55f}, {101, 0.60f}};
    for (const auto& [size, similarity] : cases)
        EXPECT_EQ(C::rescorerConfig(size), (C::VocabSizeConfig{similarity, 4.5f})) << size;
}

}  // namespace
