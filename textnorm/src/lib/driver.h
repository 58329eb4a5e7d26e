#pragma once
// The sentence driver of both directions: a whole text offered to the rules in their order, or a sentence
// cut into tokens whose longest recognised spans are replaced from left to right.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace textnorm::lib {

struct Pretoken {
    std::string text;
    std::string_view separator;  // "" or " ": whether white space stood before the token
};

inline constexpr std::uint32_t kDefaultMaxSpan = 16;

std::vector<Pretoken> pretokenize(std::string_view text);
void push_detokenized(std::string& out, std::string_view separator, std::string_view piece);

// Spoken to written.
std::string normalize_inner(std::string_view text, bool keep_lone_second);
std::string normalize_sentence_inner(std::string_view text, std::uint32_t max_span_tokens, bool aviation,
                                     bool keep_lone_second);

// Written to spoken.
std::string tn_normalize(std::string_view text);
std::optional<std::pair<std::string, std::uint8_t>> tn_parse_span(std::string_view span);
std::string tn_normalize_sentence_with_max_span(std::string_view text, std::uint32_t max_span_tokens);

}  // namespace textnorm::lib
