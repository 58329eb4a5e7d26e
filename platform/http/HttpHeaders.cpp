/*
 * Looks fields up by a linear scan of one vector, comparing names with equalsIgnoringCase, so
 * fields that share a name keep their order and there is no index to keep in step.
 */
#include "platform/http/HttpHeaders.h"

#include <algorithm>

namespace platform {

// Folds only A to Z, whatever the locale; other bytes must match exactly.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

void HttpHeaders::set(std::string name, std::string value) {
    // The new field goes to the end, not to the place of the one it replaces.
    remove(name);
    fields_.emplace_back(std::move(name), std::move(value));
}

void HttpHeaders::add(std::string name, std::string value) {
    fields_.emplace_back(std::move(name), std::move(value));
}

void HttpHeaders::remove(std::string_view name) {
    std::erase_if(fields_, [&](const Field& f) { return equalsIgnoringCase(f.first, name); });
}

// A field with an empty value still gives an engaged optional, which contains() relies on.
std::optional<std::string> HttpHeaders::value(std::string_view name) const {
    for (const auto& [n, v] : fields_) {
        if (equalsIgnoringCase(n, name)) return v;
    }
    return std::nullopt;
}

std::vector<std::string> HttpHeaders::values(std::string_view name) const {
    std::vector<std::string> out;
    for (const auto& [n, v] : fields_) {
        if (equalsIgnoringCase(n, name)) out.push_back(v);
    }
    return out;
}

}  // namespace platform
