/*
 * Reads an address from left to right: a house number, an optional direction, street words up to
 * the first known suffix, then nothing or a comma and free text. Each token becomes one spoken
 * piece, and the pieces are joined at the end. The house number borrows the year reading of the
 * date rule, and the three tables supply the long forms. Text that breaks this order gives
 * nullopt, so no partly read address comes out.
 */
#include "textnorm/src/tn/en/address.h"

#include <vector>

#include "textnorm/src/int128.h"
#include "textnorm/src/text.h"
#include "textnorm/src/tn/en/date.h"
#include "textnorm/src/tn/en/digits.h"
#include "textnorm/src/tn/en/number_words.h"

namespace textnorm::tn::en::address {

// Lookup is case-sensitive, so a lower-case "n" stays as written. The views in these tables refer
// to string literals and stay valid for the whole run.
const Table& directional() {
    static const Table table = {{"N", "North"},     {"S", "South"},     {"E", "East"},      {"W", "West"},
                                {"NE", "Northeast"}, {"NW", "Northwest"}, {"SE", "Southeast"}, {"SW", "Southwest"}};
    return table;
}

const Table& suffix() {
    static const Table table = {{"st", "Street"},   {"ave", "Avenue"},  {"blvd", "Boulevard"}, {"rd", "Road"},
                                {"dr", "Drive"},    {"ln", "Lane"},     {"ct", "Court"},       {"sq", "Square"},
                                {"pl", "Place"},    {"ter", "Terrace"}, {"cir", "Circle"},     {"way", "Way"},
                                {"pkwy", "Parkway"}, {"hwy", "Highway"}, {"expy", "Expressway"}, {"trl", "Trail"}};
    return table;
}

const Table& state() {
    // Keys match only in capitals, so the ordinary words "in", "or" and "me" are not turned into
    // states.
    static const Table table = {
        {"AL", "Alabama"},        {"AK", "Alaska"},       {"AZ", "Arizona"},        {"AR", "Arkansas"},
        {"CA", "California"},     {"CO", "Colorado"},     {"CT", "Connecticut"},    {"DE", "Delaware"},
        {"FL", "Florida"},        {"GA", "Georgia"},      {"HI", "Hawaii"},         {"ID", "Idaho"},
        {"IL", "Illinois"},       {"IN", "Indiana"},      {"IA", "Iowa"},           {"KS", "Kansas"},
        {"KY", "Kentucky"},       {"LA", "Louisiana"},    {"ME", "Maine"},          {"MD", "Maryland"},
        {"MA", "Massachusetts"},  {"MI", "Michigan"},     {"MN", "Minnesota"},      {"MS", "Mississippi"},
        {"MO", "Missouri"},       {"MT", "Montana"},      {"NE", "Nebraska"},       {"NV", "Nevada"},
        {"NH", "New Hampshire"},  {"NJ", "New Jersey"},   {"NM", "New Mexico"},     {"NY", "New York"},
        {"NC", "North Carolina"}, {"ND", "North Dakota"}, {"OH", "Ohio"},           {"OK", "Oklahoma"},
        {"OR", "Oregon"},         {"PA", "Pennsylvania"}, {"RI", "Rhode Island"},   {"SC", "South Carolina"},
        {"SD", "South Dakota"},   {"TN", "Tennessee"},    {"TX", "Texas"},          {"UT", "Utah"},
        {"VT", "Vermont"},        {"VA", "Virginia"},     {"WA", "Washington"},     {"WV", "West Virginia"},
        {"WI", "Wisconsin"},      {"WY", "Wyoming"},
    };
    return table;
}

// Works on whole words, so only a separate "oh" changes: 1905 goes from "nineteen oh five" to
// "nineteen zero five".
std::string read_house_number(std::uint32_t n) {
    const std::string year = date::verbalize_year(n);
    std::string out;
    for (std::string_view word : text::split_white_space(year))
        text::append_word(out, word == "oh" ? std::string_view("zero") : word);
    return out;
}

std::optional<std::string> parse(std::string_view input) {
    // The last character must be an ASCII letter or digit, so a span ending in a full stop or
    // comma is turned away.
    const std::string_view t = text::trim(input);
    // The house number comes first: anything else is none before the text is cut into tokens.
    if (t.empty() || !text::is_digit(t.front()) || !text::is_alnum(t.back())) return std::nullopt;
    // Blanks around each comma make it a token of its own, even in "Ave,Chicago". The tokens are
    // views of spaced, which must stay alive and unchanged until the pieces are built.
    const std::string spaced = text::replace_all(t, ",", " , ");
    const auto tokens = text::split_white_space(spaced);
    if (tokens.size() < 2) return std::nullopt;
    // The whole token must be digits, so "12B" is no house number.
    const auto house = text::all_digits(tokens[0]) ? int128::parse_u32(tokens[0]) : std::nullopt;
    if (!house) return std::nullopt;
    std::vector<std::string> pieces{read_house_number(*house)};
    std::size_t i = 1;
    // A direction is looked up only right after the house number; a later "N" before the suffix
    // passes through unchanged.
    if (const auto it = directional().find(tokens[1]); it != directional().end()) {
        pieces.emplace_back(it->second);
        i = 2;
    }
    // A house number with only a direction after it is not an address.
    if (i >= tokens.size()) return std::nullopt;
    bool ended = false;
    for (; i < tokens.size() && !ended; ++i) {
        const std::string_view token = tokens[i];
        // A comma before any suffix means that the street part never ended properly.
        if (token == ",") return std::nullopt;
        if (const auto it = suffix().find(text::ascii_lower(token)); it != suffix().end()) {
            pieces.emplace_back(it->second);
            // The loop still advances i before it tests ended, so i then points just past the
            // suffix.
            ended = true;
        } else if (auto ordinal = ordinal::parse(token)) {
            pieces.push_back(std::move(*ordinal));
        } else {
            pieces.emplace_back(token);
        }
    }
    if (!ended) return std::nullopt;
    if (i < tokens.size()) {
        // Only a comma may follow the suffix: "123 Main St today" is none.
        if (tokens[i] != ",") return std::nullopt;
        // Starts at the comma itself, which falls to the last branch and becomes a piece.
        // Five-digit tokens are read digit by digit, and unknown words are kept as written.
        for (; i < tokens.size(); ++i) {
            const std::string_view token = tokens[i];
            if (const auto it = state().find(token); it != state().end()) {
                pieces.emplace_back(it->second);
            } else if (token.size() == 5 && text::all_digits(token)) {
                pieces.push_back(spell_digits(token));
            } else {
                pieces.emplace_back(token);
            }
        }
    }
    std::string out;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        // A comma joins the word before it without a blank: "123 N 5th Ave, Chicago, IL" gives
        // "one twenty three North fifth Avenue, Chicago, Illinois".
        if (k > 0 && pieces[k] != ",") out += ' ';
        out += pieces[k];
    }
    return out;
}

}  // namespace textnorm::tn::en::address
