/*
 * Checks how text from environment variables becomes numbers and echo settings. The lookups follow
 * the strict parsers and give nothing for an unset or unparsable variable, in which case the echo
 * settings keep their defaults. The environment belongs to the whole process, so the tests that
 * touch it clear their variables before and after use.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "audio/testing/TuningEnvironment.h"

namespace LorvanAudio::testing {
namespace {

TEST(TuningEnvironment, FloatsParseOnlyWhenTheWholeTextIsANumber) {
    struct Case {
        const char* text;
        std::optional<float> value;
    };
    // C's own conversions skip leading white space and stop at the first character that does not
    // fit, so both ends have cases here. Hexadecimal is accepted for floats, though not for
    // integers.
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
    // The largest 64-bit value passes and the next one up gives nothing, rather than being clamped
    // to the limit.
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

// A sweep sets the echo cancellers through the environment; a value that does not parse keeps the
// default, one that parses but lies out of range is refused by the setting's name.
TEST(TuningEnvironment, EchoSettingsComeFromTheVariablesThatAreSet) {
    const char* names[] = {"LORVAN_TAIL", "LORVAN_MU",        "LORVAN_PASSES",
                           "LORVAN_RES",  "LORVAN_CONSTRAIN", "LORVAN_MARGIN"};
    const auto clear = [&] {
        for (const char* name : names) unsetenv(name);
    };
    clear();
    // Tail and step are compared with a fresh EchoSettings, so retuning those defaults does not
    // break the test.
    const EchoSettings shipped;
    const auto untouched = TuningEnvironment::echoSettings();
    EXPECT_EQ(untouched.tailSeconds, shipped.tailSeconds);
    EXPECT_EQ(untouched.step, shipped.step);
    EXPECT_TRUE(untouched.suppressResidual);

    setenv("LORVAN_TAIL", "0.064", 1);
    setenv("LORVAN_MU", "0.25x", 1);
    setenv("LORVAN_PASSES", "3", 1);
    setenv("LORVAN_RES", "0", 1);
    const auto swept = TuningEnvironment::echoSettings();
    // 0.064 s at 16000 samples per second is 1024 taps. The step keeps its default because "0.25x"
    // does not parse.
    EXPECT_EQ(swept.taps(), 1024);
    EXPECT_EQ(swept.step, shipped.step);
    // The variable counts passes in total and the field those after the first: 3 becomes 2, and 0
    // would become -1, which is refused below.
    EXPECT_EQ(swept.extraPasses, 2);
    EXPECT_FALSE(swept.suppressResidual);

    struct Case {
        const char *name, *value, *field;
    };
    // The large values test the range before narrowing: 99999999999 cut to 32 bits would turn into
    // a plausible 1215752191.
    const Case refused[] = {{"LORVAN_CONSTRAIN", "0", "constrainedPerBlock"},
                            {"LORVAN_CONSTRAIN", "-4", "constrainedPerBlock"},
                            {"LORVAN_TAIL", "16777216", "tailSeconds"},
                            {"LORVAN_PASSES", "0", "extraPasses"},
                            {"LORVAN_MARGIN", "99999999999", "marginSamples"}};
    for (const auto& c : refused) {
        clear();
        setenv(c.name, c.value, 1);
        try {
            TuningEnvironment::echoSettings();
            // ADD_FAILURE lets the remaining cases run, where FAIL would leave the test with the
            // variable still set.
            ADD_FAILURE() << c.name << "=" << c.value << " accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(c.field), std::string::npos) << e.what();
        }
    }
    clear();
}

}  // namespace
}  // namespace LorvanAudio::testing
