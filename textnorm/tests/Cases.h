#pragma once
// A row of a rule's table: the written span and the spoken form it must give, or none.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace textnorm::testing {

inline constexpr std::nullopt_t none = std::nullopt;

struct Case {
    const char* text;
    std::optional<std::string> spoken;
};

template <typename Rule, std::size_t N>
void expectReadings(Rule rule, const Case (&cases)[N]) {
    for (const Case& c : cases) EXPECT_EQ(rule(c.text), c.spoken) << "text: \"" << c.text << "\"";
}

}  // namespace textnorm::testing
