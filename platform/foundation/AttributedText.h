#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Text whose ranges carry an optional link and the few inline styles notes use (the platform's styled
// text, reduced). The runs are kept canonical: none is empty and two neighbours never carry the same
// link and style, so two texts with the same characters, links and styles compare equal however they
// were built. Ranges are byte offsets into `string()`.
class AttributedText {
public:
    // Bits of a run's style.
    enum Style : unsigned { plain = 0, emphasis = 1, strong = 2, code = 4 };

    struct Run {
        std::string text;
        std::optional<std::string> link;  // the URL's absolute text
        unsigned style = plain;
        bool operator==(const Run&) const = default;
    };

    AttributedText() = default;
    explicit AttributedText(std::string_view text, std::optional<std::string> link = std::nullopt);
    explicit AttributedText(std::vector<Run> runs);

    const std::vector<Run>& runs() const { return runs_; }
    std::string string() const;
    std::size_t size() const;

    // Links (or, with none, unlinks) [begin, end), keeping its styles; a range past the end is cut at the end.
    void setLink(std::size_t begin, std::size_t end, const std::optional<std::string>& link);
    // Whether some character of [begin, end) carries a link.
    bool hasLink(std::size_t begin, std::size_t end) const;

    bool operator==(const AttributedText&) const = default;

private:
    void normalize();
    std::vector<Run> runs_;
};

}  // namespace platform
