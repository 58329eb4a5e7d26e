#include "LorvanApp/ViewModels/Meetings/RecordedMeetingRules.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <regex>

#include "LorvanCore/Transcript/TranscriptExporter.h"
#include "platform/foundation/Text.h"

namespace LorvanApp {

float RecordedMeetingRules::nextSpeed(float rate) {
    const auto* end = std::end(speeds);
    const auto* at = std::find(std::begin(speeds), end, rate);
    if (at == end) return speeds[1];
    return ++at == end ? speeds[0] : *at;
}

std::string RecordedMeetingRules::speedText(float rate) {
    if (rate == 1.0f) return "1×";
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g×", double(rate));
    return buffer;
}

std::string RecordedMeetingRules::positionText(double time, double duration) {
    return LorvanCore::TranscriptExporter::timestamp(time) + " / " + LorvanCore::TranscriptExporter::timestamp(duration);
}

double RecordedMeetingRules::seekTime(double start) {
    return std::max(0.0, start - seekLead);
}

std::string RecordedMeetingRules::minutes(double seconds) {
    if (!std::isfinite(seconds)) return "0 s";
    if (seconds < 60) return std::to_string(std::llround(seconds)) + " s";
    return std::to_string(std::llround(seconds / 60)) + " min";
}

int RecordedMeetingRules::legendEntries(const std::vector<double>& widths, double available) {
    for (const int limit : {6, 4, 3}) {
        const int shown = std::min<int>(limit, int(widths.size()));
        double width = 16.0 * std::max(0, shown - 1);
        for (int i = 0; i < shown; ++i) width += widths[std::size_t(i)];
        if (width <= available) return limit;
    }
    return 2;
}

std::string RecordedMeetingRules::initial(std::string_view name) {
    if (name.empty()) return "?";
    static const std::regex generic("^(Speaker|Sprecher) [0-9]+$");
    const std::string text(name);
    if (std::regex_match(text, generic)) return text.substr(text.rfind(' ') + 1);
    const auto first = platform::text::graphemes(text);
    return first.empty() ? "?" : platform::text::uppercased(first.front());
}

std::string RecordedMeetingRules::speakersText(int count) {
    return std::to_string(count) + (count == 1 ? " speaker" : " speakers");
}

std::string RecordedMeetingRules::readingTime(std::string_view markdown) {
    long pieces = 0;
    bool inPiece = false;
    for (unsigned char c : markdown) {
        if (std::isspace(c)) {
            inPiece = false;
        } else if (!inPiece) {
            inPiece = true;
            ++pieces;
        }
    }
    const long minutes = std::max(1L, long(std::ceil(double(pieces) / 220.0)));
    return std::to_string(minutes) + " min read";
}

std::string RecordedMeetingRules::sectionSymbol(std::string_view title) {
    static const std::vector<std::pair<std::string, std::vector<std::string>>> groups = {
        {"checkmark.seal", {"decision", "entscheid", "beschl"}},
        {"checklist", {"action", "next step", "to-do", "todo", "task", "aufgabe", "nächste", "to do"}},
        {"questionmark.bubble", {"question", "frage", "offen", "open"}},
        {"exclamationmark.triangle", {"risk", "risik", "concern", "bedenken", "problem"}},
        {"calendar", {"date", "deadline", "termin", "frist", "timeline", "zeitplan"}},
        {"text.alignleft", {"overview", "summary", "überblick", "zusammenfassung", "kurzfassung", "tl;dr"}},
        {"bubble.left.and.bubble.right", {"discuss", "topic", "thema", "themen", "besproch", "point", "punkt", "highlight"}},
    };
    const std::string lower = platform::text::lowercased(title);
    for (const auto& [symbol, keywords] : groups)
        for (const auto& keyword : keywords)
            if (lower.find(keyword) != std::string::npos) return symbol;
    return "list.bullet";
}

std::string RecordedMeetingRules::sectionText(const LorvanCore::MarkdownSection& section) {
    std::vector<std::string> parts;
    for (const auto& block : section.blocks) {
        if (const auto* heading = std::get_if<LorvanCore::MarkdownBlock::Heading>(&block.value)) {
            parts.push_back(heading->text);
        } else if (const auto* paragraph = std::get_if<LorvanCore::MarkdownBlock::Paragraph>(&block.value)) {
            parts.push_back(paragraph->text);
        } else if (const auto* bullet = std::get_if<LorvanCore::MarkdownBlock::Bullet>(&block.value)) {
            std::string lines;
            for (const auto& item : bullet->items) {
                if (!lines.empty()) lines += "\n";
                const auto marker = LorvanCore::MarkdownBlock::subItemMarker;
                if (std::string_view(item).starts_with(marker))
                    lines += "  - " + item.substr(marker.size());
                else
                    lines += "- " + item;
            }
            parts.push_back(lines);
        }
    }
    std::string text;
    for (const auto& part : parts) {
        if (!text.empty()) text += "\n\n";
        text += part;
    }
    return text;
}

std::string RecordedMeetingRules::transcriptLine(int speakers, double duration, bool playable) {
    std::string line = speakersText(speakers) + " · " + minutes(duration);
    if (playable) line += " · click a word to hear it";
    return line;
}

RecordedMeetingRules::WordLook RecordedMeetingRules::wordLook(int index, std::optional<double> position) {
    if (!position) return {};
    const double distance = std::abs(double(index) - *position);
    // The spoken word carries the mark; it fades linearly into its neighbours as the highlight glides.
    const double highlight = std::max(0.0, 1.0 - distance) * 0.2;
    // Words already spoken read normally; those ahead wait, dimmed, and the next one brightens as the
    // highlight comes to it.
    const double ahead = double(index) - *position;
    const double opacity = ahead <= 0 ? 1.0 : 0.42 + 0.58 * std::max(0.0, 1.0 - ahead);
    return {opacity, highlight};
}

std::string TranscriptLink::link(double start) {
    // to_chars, unlike printf, never writes the locale's decimal comma.
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, start, std::chars_format::fixed, 2);
    std::string url(scheme);
    url += ':';
    url.append(buffer, written.ptr);
    return url;
}

std::optional<double> TranscriptLink::time(std::string_view url) {
    if (!url.starts_with(scheme) || url.size() <= scheme.size() || url[scheme.size()] != ':') return std::nullopt;
    const auto number = url.substr(scheme.size() + 1);
    double value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error != std::errc() || end != number.data() + number.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<std::string> EditableTitleState::commit() {
    if (!editing_) return std::nullopt;
    editing_ = false;
    return draft_;
}

std::optional<std::string> EditableTitleState::revert() {
    if (!editing_) return std::nullopt;
    draft_ = stored_;
    editing_ = false;
    return draft_;
}

void EditableTitleState::stored(std::string title) {
    stored_ = std::move(title);
    if (!editing_) draft_ = stored_;
}

}  // namespace LorvanApp
