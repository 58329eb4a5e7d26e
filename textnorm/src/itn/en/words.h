#pragma once
// Cutting helpers the spoken-to-written rules share.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "textnorm/src/text.h"

namespace textnorm::itn::en::words {

inline std::string_view strip_prefix_repeatedly(std::string_view s, std::string_view prefix) {
    while (!prefix.empty() && s.starts_with(prefix)) s.remove_prefix(prefix.size());
    return s;
}

inline std::string_view strip_suffix_repeatedly(std::string_view s, std::string_view suffix) {
    while (!suffix.empty() && s.ends_with(suffix)) s.remove_suffix(suffix.size());
    return s;
}

// The pieces between the separators, empty ones included.
inline std::vector<std::string_view> split_on(std::string_view s, std::string_view separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t at; (at = s.find(separator, start)) != std::string_view::npos; start = at + separator.size())
        parts.push_back(s.substr(start, at - start));
    parts.push_back(s.substr(start));
    return parts;
}

// A lower-cased view of the text. Besides ASCII, characters of the private use area (U+E000 to U+F8FF,
// which callers put in place of words they hide from the rules) map to themselves without ICU: every rule
// lower-cases each span it is offered, and such a character sits in many spans of a sentence.
class Lowered {
public:
    explicit Lowered(std::string_view s) {
        if (plain(s)) {
            char* out = s.size() <= sizeof small_ ? small_ : large_.assign(s.size(), '\0').data();
            for (std::size_t i = 0; i < s.size(); ++i) out[i] = text::to_lower(s[i]);
            view_ = std::string_view(out, s.size());
        } else {
            general_.emplace(s);
            view_ = general_->view();
        }
    }
    Lowered(const Lowered&) = delete;
    Lowered& operator=(const Lowered&) = delete;
    std::string_view view() const { return view_; }

private:
    static bool plain(std::string_view s) {
        for (std::size_t i = 0; i < s.size(); ++i) {
            const auto c = static_cast<unsigned char>(s[i]);
            if (c < 0x80) continue;
            // U+E000 to U+F8FF: EE 80 80 to EF A3 BF.
            if (i + 2 >= s.size()) return false;
            const auto c1 = static_cast<unsigned char>(s[i + 1]), c2 = static_cast<unsigned char>(s[i + 2]);
            const bool private_use = (c == 0xEE && c1 >= 0x80 && c1 <= 0xBF) || (c == 0xEF && c1 >= 0x80 && c1 <= 0xA3);
            if (!private_use || c2 < 0x80 || c2 > 0xBF) return false;
            i += 2;
        }
        return true;
    }

    char small_[256];
    std::string large_;
    std::optional<text::Lowered> general_;
    std::string_view view_;
};

}  // namespace textnorm::itn::en::words
