/*
 * Replaces a text that is nothing but the spoken name of a mark with the mark itself, by comparing
 * the trimmed, lower-cased text with a fixed table.
 */
#include "textnorm/src/itn/en/punctuation.h"

#include <array>

#include "textnorm/src/itn/en/words.h"
#include "textnorm/src/text.h"

namespace textnorm::itn::en::punctuation {

namespace {

struct Mark {
    std::string_view spoken;
    std::string_view written;
};
// Names are compared whole, so slash cannot take forward slash and the order is free. The array
// size must equal the number of entries: a larger one would add empty names, which blank input
// would match.
constexpr std::array<Mark, 38> kPunctuation = {{
    {"exclamation point", "!"}, {"exclamation mark", "!"}, {"question mark", "?"},  {"open parenthesis", "("},
    {"close parenthesis", ")"}, {"left parenthesis", "("}, {"right parenthesis", ")"}, {"open bracket", "["},
    {"close bracket", "]"},     {"left bracket", "["},     {"right bracket", "]"},  {"open brace", "{"},
    {"close brace", "}"},       {"left brace", "{"},       {"right brace", "}"},    {"double quote", "\""},
    {"single quote", "'"},      {"forward slash", "/"},    {"back slash", "\\"},    {"period", "."},
    {"dot", "."},               {"comma", ","},            {"colon", ":"},          {"semicolon", ";"},
    {"hyphen", "-"},            {"dash", "-"},             {"ellipsis", "..."},     {"ampersand", "&"},
    {"asterisk", "*"},          {"at sign", "@"},          {"hash", "#"},           {"percent", "%"},
    {"plus", "+"},              {"equals", "="},           {"tilde", "~"},          {"underscore", "_"},
    {"pipe", "|"},              {"slash", "/"},
}};

}  // namespace

std::optional<std::string> parse(std::string_view input) {
    const std::string_view trimmed = text::trim(input);
    // 17 bytes is the length of right parenthesis, so a longer name added to the table needs a
    // larger limit here. Testing before lower-casing spares long spans that work.
    if (trimmed.size() > 17) return std::nullopt;  // longer than every name
    const words::Lowered lowered(trimmed);
    for (const Mark& m : kPunctuation)
        if (m.spoken == lowered.view()) return std::string(m.written);
    return std::nullopt;
}

}  // namespace textnorm::itn::en::punctuation
