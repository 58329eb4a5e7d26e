/*
 * Styled text is held as a list of runs, and each operation that changes runs rebuilds the list
 * and ends in normalize(). Offsets are not stored: they are found by adding up run lengths from
 * the start, so lookups take time in proportion to the number of runs.
 */
#include "platform/foundation/AttributedText.h"

#include <algorithm>

namespace platform {

AttributedText::AttributedText(std::string_view text, std::optional<std::string> link)
    : runs_{Run{std::string(text), std::move(link)}} {
    normalize();
}

AttributedText::AttributedText(std::vector<Run> runs) : runs_(std::move(runs)) {
    normalize();
}

std::string AttributedText::string() const {
    std::string out;
    out.reserve(size());
    for (const Run& run : runs_) out += run.text;
    return out;
}

std::size_t AttributedText::size() const {
    std::size_t total = 0;
    for (const Run& run : runs_) total += run.text.size();
    return total;
}

void AttributedText::setLink(std::size_t begin, std::size_t end, const std::optional<std::string>& link) {
    end = std::min(end, size());
    // An empty or reversed range, or one that starts past the end, changes nothing.
    if (begin >= end) return;
    std::vector<Run> out;
    // Only the runs at the two ends of the range can be split, each adding at most one piece.
    out.reserve(runs_.size() + 2);
    std::size_t offset = 0;
    for (Run& run : runs_) {
        const std::size_t runBegin = offset;
        const std::size_t runEnd = offset + run.text.size();
        offset = runEnd;
        if (runEnd <= begin || runBegin >= end) {
            out.push_back(std::move(run));
            continue;
        }
        // Up to three pieces: before the range, inside it, after it.
        const std::size_t from = std::max(begin, runBegin) - runBegin;
        const std::size_t to = std::min(end, runEnd) - runBegin;
        if (from > 0) out.push_back(Run{run.text.substr(0, from), run.link, run.style});
        out.push_back(Run{run.text.substr(from, to - from), link, run.style});
        if (to < run.text.size()) out.push_back(Run{run.text.substr(to), run.link, run.style});
    }
    runs_ = std::move(out);
    normalize();
}

bool AttributedText::hasLink(std::size_t begin, std::size_t end) const {
    std::size_t offset = 0;
    for (const Run& run : runs_) {
        const std::size_t runBegin = offset;
        offset += run.text.size();
        // Runs that end at or before the range are passed over; the first one that starts at or
        // after its end stops the search.
        if (offset <= begin) continue;
        if (runBegin >= end) break;
        if (run.link) return true;
    }
    return false;
}

void AttributedText::normalize() {
    std::vector<Run> out;
    out.reserve(runs_.size());
    for (Run& run : runs_) {
        if (run.text.empty()) continue;
        // Compared with the last run kept, not the last one read, so equal runs also merge across
        // an empty one between them.
        if (!out.empty() && out.back().link == run.link && out.back().style == run.style) {
            out.back().text += run.text;
            continue;
        }
        out.push_back(std::move(run));
    }
    runs_ = std::move(out);
}

}  // namespace platform
