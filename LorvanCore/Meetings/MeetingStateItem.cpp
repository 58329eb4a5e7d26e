/*
 * Cleans the person names found in live notes and converts item kinds to and from their JSON
 * strings. A name is trimmed first and then compared in lower case with a list of placeholders, so
 * the owner of an action item is either a usable name or nothing.
 */
#include "LorvanCore/Meetings/MeetingStateItem.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

#include "platform/foundation/JsonLibrary.h"

#include "platform/foundation/JsonFields.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/Trimming.h"

namespace LorvanCore {

namespace {

// White space and line breaks (space separators, the tab, U+000A–U+000D, U+0085, U+2028, U+2029)
// and every punctuation category.
bool isTrimmedFromName(UChar32 c) {
    // Listed by hand because the Unicode category of these characters is control, line separator
    // or paragraph separator, which the space separator test below doesn't cover.
    if (c == 0x09 || (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029) return true;
    if (u_charType(c) == U_SPACE_SEPARATOR) return true;
    return u_ispunct(c);
}

std::string_view trimmedName(std::string_view text) {
    return platform::text::trimmingCodePoints(text,
                                              [](char32_t c) { return isTrimmedFromName(static_cast<UChar32>(c)); });
}

// Compared after trimming and lowercasing, so entries are in lower case and "k.A." is listed
// without its final dot. Inner punctuation survives, as in "n/a".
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
    // Returns the trimmed text, not the lowercased copy: " Anna B.! " gives "Anna B", while "TBD."
    // gives nothing.
    return std::string(trimmed);
}

std::optional<std::string> MeetingStateItem::owner() const {
    return kind == Kind::actionItem ? named(assignee) : std::nullopt;
}

void to_json(nlohmann::json& j, MeetingStateItem::Kind kind) {
    j = MeetingStateItem::rawValue(kind);
}

void from_json(const nlohmann::json& j, MeetingStateItem::Kind& kind) {
    kind = platform::json::rawValueCase(j, MeetingStateItem::kindFromRawValue, "notes kind");
}

}  // namespace LorvanCore
