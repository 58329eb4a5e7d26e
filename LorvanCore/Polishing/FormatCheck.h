#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "LorvanCore/Polishing/PolishInstructions.h"
#include "LorvanCore/Settings/TranscriptionLanguage.h"

namespace LorvanCore {

// A built-in test suite for polishing: dictations in German and English with the shape their
// polished text must have and the words that must survive or go, and a checker that says in plain
// words what is wrong with one polished text. Only the command line's format test runs it.
struct FormatCheck {
    FormatCheck() = delete;
    using Shape = PolishInstructions::Shape;

    struct Case {
        std::string name;  // a topic, a slash and a language or variant
        TranscriptionLanguage language = TranscriptionLanguage::automatic;
        Shape expected = Shape::prose;
        std::string input;  // as a recogniser delivers it: lower case, no punctuation
        std::vector<std::string> mustKeep;
        std::vector<std::string> mustDrop;
        bool numbered = false;  // an order was dictated, so a list must be numbered
        std::vector<Shape> alternatives;
        std::optional<std::string> targetApp;
        std::int64_t minimumParagraphs = 0;
        bool operator==(const Case&) const = default;
    };

    static const std::vector<Case>& cases();
    // What is wrong with `output` as the polished text of `c`, in the order of the checks; empty
    // when it passes.
    static std::vector<std::string> violations(std::string_view output, const Case& c);
    static Shape shape(std::string_view text);
    static bool isBullet(std::string_view line);
    // Equal, or both a short message or prose.
    static bool equivalent(Shape a, Shape b);
};

}  // namespace LorvanCore
