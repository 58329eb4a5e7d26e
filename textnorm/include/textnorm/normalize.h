#pragma once
// The library's entries for C++ callers: the operations of the nemo_ functions in textnorm.h, with a
// fault inside the library (exhausted memory, a damaged grammar) thrown as textnorm::Error where the C
// entries end the process. None stands where a C entry answers NULL: text that is not UTF-8 or holds a
// NUL byte, a language without grammars, or a result that would hold a NUL byte.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace textnorm {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Spoken to written (English): the whole text as one expression, and a sentence with its longest
// recognised spans replaced (`max_span_tokens` 0 means 16).
std::optional<std::string> normalize(std::string_view text);
std::optional<std::string> normalize_sentence(std::string_view text);
std::optional<std::string> normalize_sentence(std::string_view text, bool aviation, std::uint32_t max_span_tokens,
                                              bool keep_lone_second);

// Written to spoken: the English rules on the whole text or a sentence, and the grammars of a language
// ("en", "zh", "ja", "fr", "es", "de" or "hi", exactly), which read a text of any length piece by piece.
std::optional<std::string> tn_normalize(std::string_view text);
std::optional<std::string> tn_normalize_sentence(std::string_view text);
std::optional<std::string> tn_fst(std::string_view text, std::string_view language);

}  // namespace textnorm
