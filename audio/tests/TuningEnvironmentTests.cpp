#include <gtest/gtest.h>

#include <cstdlib>

#include "audio/Voice/TuningEnvironment.h"

namespace LorvanAudio {
namespace {

TEST(TuningEnvironment, FloatsParseOnlyWhenTheWholeTextIsANumber) {
    struct Case {
        const char* text;
        std::optional<float> value;
    };
    const Case cases[] = {
        {"0.5", 0.5f},          {"2", 2.0f},
        {"+1.5", 1.5f},         {"-3e-2", -0.03f},
        {"1e-5", 1e-5f},        {"0x10", 16.0f},
        {"", std::nullopt},     {" 0.5", std::nullopt},
        {"\t1", std::nullopt},  {"0.5 ", std::nullopt},
        {"0,5", std::nullopt},  {"abc", std::nullopt},
        {"1.5x", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(TuningEnvironment::parseFloat(c.text), c.value) << '"' << c.text << '"';
    EXPECT_EQ(TuningEnvironment::parseDouble("0.112"), 0.112);
    EXPECT_EQ(TuningEnvironment::parseDouble("\n0.112"), std::nullopt);
}

TEST(TuningEnvironment, IntegersAreASignAndDecimalDigits) {
    struct Case {
        const char* text;
        std::optional<int64_t> value;
    };
    const Case cases[] = {
        {"3", 3},
        {"+3", 3},
        {"-2", -2},
        {"0", 0},
        {"9223372036854775807", INT64_MAX},
        {"9223372036854775808", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-1", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"1.0", std::nullopt},
        {"x", std::nullopt},
        {"0x10", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(TuningEnvironment::parseInteger(c.text), c.value) << '"' << c.text << '"';
}

TEST(TuningEnvironment, UnsetOrUnparsableVariablesGiveNothing) {
    unsetenv("MIRAVO_TEST_TUNING");
    EXPECT_EQ(TuningEnvironment::floatValue("MIRAVO_TEST_TUNING"), std::nullopt);
    EXPECT_EQ(TuningEnvironment::text("MIRAVO_TEST_TUNING"), std::nullopt);
    setenv("MIRAVO_TEST_TUNING", "x", 1);
    EXPECT_EQ(TuningEnvironment::integerValue("MIRAVO_TEST_TUNING"), std::nullopt);
    setenv("MIRAVO_TEST_TUNING", "12", 1);
    EXPECT_EQ(TuningEnvironment::integerValue("MIRAVO_TEST_TUNING"), 12);
    EXPECT_EQ(TuningEnvironment::floatValue("MIRAVO_TEST_TUNING"), 12.0f);
    unsetenv("MIRAVO_TEST_TUNING");
}

}  // namespace
}  // namespace LorvanAudio
