#pragma once
// Cutting helpers the spoken-to-written rules share.
#include <string_view>
#include <vector>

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

}  // namespace textnorm::itn::en::words
