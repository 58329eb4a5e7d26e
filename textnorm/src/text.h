#pragma once
// Character helpers every rule of the library shares: Unicode White_Space trimming and splitting, and
// lower-casing with an ASCII fast path (rules reject most spans, so the common case must stay cheap).
#include <string>
#include <utility>
#include <string_view>
#include <vector>

namespace textnorm::text {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, no truncated sequence.
bool valid_utf8(std::string_view s);

// Length in bytes of the White_Space character starting at s[i], or 0 when none starts there.
std::size_t white_space_at(std::string_view s, std::size_t i);
bool contains_white_space(std::string_view s);

// Removes White_Space characters from both ends (the Unicode list, not only ASCII blanks).
std::string_view trim(std::string_view s);
std::string_view trim_end(std::string_view s);

// The runs of non-White_Space text, in order.
std::vector<std::string_view> split_white_space(std::string_view s);

// The pieces between the separators, empty ones included ("a..b" gives a, "", b).
std::vector<std::string_view> split(std::string_view s, char separator);

// Position and byte length of the last White_Space character, or npos and 0.
std::pair<std::size_t, std::size_t> last_white_space(std::string_view s);

// Full Unicode lower-casing in the root locale; ASCII text is mapped byte by byte.
std::string lower(std::string_view s);
std::string ascii_lower(std::string_view s);

// A lower-cased copy that lives on the stack for short ASCII text (most spans), so that a rule which
// lower-cases before it rejects allocates nothing; other text goes through lower().
class Lowered {
public:
    explicit Lowered(std::string_view s);
    Lowered(const Lowered&) = delete;
    Lowered& operator=(const Lowered&) = delete;
    std::string_view view() const { return view_; }

private:
    char small_[64];
    std::string large_;
    std::string_view view_;
};
std::string ascii_upper(std::string_view s);

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
inline bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
inline bool is_alpha(char c) { return is_upper(c) || is_lower(c); }
inline bool is_alnum(char c) { return is_alpha(c) || is_digit(c); }
inline char to_lower(char c) { return is_upper(c) ? static_cast<char>(c - 'A' + 'a') : c; }
inline char to_upper(char c) { return is_lower(c) ? static_cast<char>(c - 'a' + 'A') : c; }

bool all_digits(std::string_view s);  // non-empty and ASCII digits only
bool has_digit(std::string_view s);
bool all_alpha(std::string_view s);   // non-empty and ASCII letters only
bool starts_with_ci(std::string_view s, std::string_view prefix);  // ASCII case-insensitive
std::size_t count(std::string_view s, char c);

// Replaces every occurrence of `from` by `to`, left to right, without rescanning the inserted text.
std::string replace_all(std::string_view s, std::string_view from, std::string_view to);

// Appends `word` to `out`, with one blank before it unless `out` is empty.
void append_word(std::string& out, std::string_view word);

}  // namespace textnorm::text
