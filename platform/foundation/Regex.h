#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A regular expression in the ICU flavour (the flavour the product's patterns are written in),
// over UTF-8 text. Compiled once; matching from several threads at once is safe.
// Each invalid UTF-8 sequence in the text matches as one U+FFFD; a match's offsets, text and groups are
// still bytes of the text as given. replaceAll writes such sequences as U+FFFD.
struct RegexOptions {
    bool caseInsensitive = false;
    bool multiline = false;  // ^ and $ at line ends
    bool dotAll = false;     // . matches line feeds
};

class Regex {
public:
    using Options = RegexOptions;
    struct Match {
        std::string text;
        std::vector<std::optional<std::string>> groups;  // groups[0] is the whole match
        std::size_t begin = 0;                           // byte offsets in the UTF-8 input
        std::size_t end = 0;
    };

    explicit Regex(std::string_view pattern, Options options = {});  // throws std::invalid_argument
    ~Regex();
    Regex(Regex&&) noexcept;
    Regex& operator=(Regex&&) noexcept;

    bool matches(std::string_view text) const;   // the whole text
    bool contains(std::string_view text) const;  // anywhere
    std::optional<Match> firstMatch(std::string_view text) const;
    std::vector<Match> allMatches(std::string_view text) const;
    // `replacement` uses ICU's "$1" references.
    std::string replaceAll(std::string_view text, std::string_view replacement) const;

    // `text` as a pattern that matches exactly it, and as a replacement inserted as it stands.
    static std::string escapedPattern(std::string_view text);
    static std::string escapedTemplate(std::string_view text);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
