#include "LorvanCore/Meetings/MeetingStateItem.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

#include "platform/foundation/Text.h"

namespace LorvanCore {

namespace {

// White space and line breaks (space separators, the tab, U+000A–U+000D, U+0085, U+2028, U+2029)
// and every punctuation category.
bool isTrimmed(UChar32 c) {
    if (c == 0x09 || (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029) return true;
    if (u_charType(c) == U_SPACE_SEPARATOR) return true;
    return u_ispunct(c);
}

std::string_view trimmedName(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t begin = 0;
    while (begin < length) {
        int32_t next = begin;
        UChar32 c;
        U8_NEXT(bytes, next, length, c);
        if (c < 0 || !isTrimmed(c)) break;
        begin = next;
    }
    int32_t end = length;
    while (end > begin) {
        int32_t previous = end;
        UChar32 c;
        U8_PREV(bytes, begin, previous, c);
        if (c < 0 || !isTrimmed(c)) break;
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

constexpr std::array<std::string_view, 23> placeholders{
    "none", "null", "nil", "n/a", "na", "nobody", "no one", "noone",   "unknown",   "unassigned", "tbd",
    "tba",  "...",  "…",   "-",   "—",  "keiner", "keine",  "niemand", "unbekannt", "offen",      "nicht zugewiesen",
    "k.a"};

}  // namespace

std::optional<std::string> MeetingStateItem::named(const std::optional<std::string>& name) {
    if (!name) return std::nullopt;
    platform::text::requireUnicodeLibraryLength(name->size());
    const auto trimmed = trimmedName(*name);
    if (trimmed.empty()) return std::nullopt;
    const auto folded = platform::text::lowercased(trimmed);
    if (std::find(placeholders.begin(), placeholders.end(), folded) != placeholders.end()) return std::nullopt;
    return std::string(trimmed);
}

std::optional<std::string> MeetingStateItem::owner() const {
    return kind == Kind::actionItem ? named(assignee) : std::nullopt;
}

}  // namespace LorvanCore
