/*
 * Turns stored notes and dates into the short texts a list shows. preview strips emphasis marks,
 * then reads the trimmed non-empty lines for prose, and a second time for bullets only when no
 * prose line qualified. dayLabel counts the calendar days between two starts of day and picks the
 * wording from that number.
 */
#include "LorvanCore/Notes/NotePresentation.h"

#include <vector>

#include "platform/foundation/DateFormat.h"
#include "platform/foundation/Regex.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/Trimming.h"

namespace LorvanCore {

namespace {

constexpr std::string_view bulletDot = "\xe2\x80\xa2";  // •

// '#' counts only with `heading` set: the prose pass skips headings, and the bullet pass must not
// take them for list items.
bool startsWithMarker(const std::string& line, bool heading) {
    return (heading && line.starts_with("#")) || line.starts_with("-") || line.starts_with("*") ||
           line.starts_with(bulletDot);
}

}  // namespace

std::string NotePresentation::preview(std::string_view notes) {
    // Removed before lines are judged, as a line opening with "**" would otherwise pass for a "*"
    // bullet.
    static const platform::Regex emphasis(R"(\*\*|__|`)");
    const std::string plain = emphasis.replaceAll(notes, "");
    std::vector<std::string> lines;
    for (std::size_t from = 0; from <= plain.size();) {
        auto to = plain.find('\n', from);
        if (to == std::string::npos) to = plain.size();
        std::string line = platform::text::trimmingSpacesAndTabs(plain.substr(from, to - from));
        if (!line.empty()) lines.push_back(std::move(line));
        from = to + 1;
    }
    std::string prose;
    int proseLines = 0;
    for (const auto& line : lines) {
        if (startsWithMarker(line, true) || platform::text::graphemeCount(line) < meaningfulLength) continue;
        prose += (proseLines ? "\n\n" : "") + line;
        if (++proseLines == 2) break;
    }
    if (proseLines) return prose;
    std::string bullets;
    int bulletLines = 0;
    for (const auto& line : lines) {
        if (!startsWithMarker(line, false) || platform::text::graphemeCount(line) <= 11) continue;
        // Skips the whole run of markers and spaces: "- * Call the customer" becomes "• Call the
        // customer".
        std::size_t at = 0;
        while (at < line.size()) {
            if (line[at] == '-' || line[at] == '*' || line[at] == ' ') ++at;
            else if (line.compare(at, bulletDot.size(), bulletDot) == 0) at += bulletDot.size();
            else break;
        }
        if (bulletLines) bullets += '\n';
        bullets.append(bulletDot).append(" ").append(line, at);
        if (++bulletLines == 3) break;
    }
    return bullets;
}

std::string NotePresentation::dayLabel(Date date, Date now, const platform::Calendar& calendar) {
    const auto days = calendar.daysBetween(calendar.startOfDay(date), calendar.startOfDay(now));
    if (!days || *days == 0) return "Today";
    if (*days == 1) return "Yesterday";
    // Seven days back the weekday would equal today's, so the date takes over; a day still to come
    // counts negative and also gets the date.
    if (*days >= 2 && *days <= 6) return platform::DateFormat::withSkeleton("EEEE").string(date);
    return platform::DateFormat::withSkeleton("EEEdMMM").string(date);
}

}  // namespace LorvanCore
