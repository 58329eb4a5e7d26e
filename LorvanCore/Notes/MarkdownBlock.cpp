/*
 * Reads summary text line by line into blocks, gathers the blocks into sections, and writes the
 * sections back without those that say nothing. parse() feeds sections(), which feeds
 * cleanedSummary(). What counts as saying nothing is decided by isEmptyMarker(), which both the
 * section filter and the list output use, after bringing the text into a plain lower-case form.
 */
#include "LorvanCore/Notes/MarkdownBlock.h"

#include <algorithm>
#include <array>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "platform/foundation/Text.h"
#include "platform/foundation/Trimming.h"

namespace LorvanCore {

namespace {

// Compared as a whole with the output of normalized(), so a word added here must be in lower case.
constexpr std::array<std::string_view, 12> emptyMarkers{"",
                                                        "none",
                                                        "n/a",
                                                        "na",
                                                        "nothing",
                                                        "keine",
                                                        "keiner",
                                                        "keines",
                                                        "nichts",
                                                        "entf\xc3\xa4llt",
                                                        "\xe2\x80\x93",
                                                        "\xe2\x80\x94"};
// The space at the end makes these whole words: "nothing" or "note" does not open with "no ".
constexpr std::array<std::string_view, 4> negations{"keine ", "kein ", "no ", "none "};
// Found anywhere in the text, so a stem is enough: "aufgabe" also covers "aufgaben", and "task"
// covers "tasks".
constexpr std::array<std::string_view, 12> subjects{
    "aufgabe",  "schritt", "entscheidung",    "frage",    "task",      "step",
    "decision", "action",  "ma\xc3\x9fnahme", "question", "follow-up", "todo"};
constexpr std::array<std::string_view, 13> results{"zugewiesen", "besprochen", "vereinbart", "festgelegt", "getroffen",
                                                   "genannt",    "assigned",   "discussed",  "identified", "agreed",
                                                   "made",       "raised",     "mentioned"};

// Trims the punctuation a model puts around filler: . * _ - – — : ( )
std::string trimFillerPunctuation(const std::string& text) {
    static const std::vector<std::string> marks{".", "*", "_", "-", "\xe2\x80\x93", "\xe2\x80\x94", ":", "(", ")"};
    std::string t = text;
    // Runs until a full pass removes nothing, because taking one mark away can expose another.
    // "**None.**" becomes "*None.*", then "None.", then "None".
    for (bool changed = true; changed && !t.empty();) {
        changed = false;
        for (const auto& m : marks) {
            if (t.starts_with(m)) t.erase(0, m.size()), changed = true;
            if (t.ends_with(m)) t.erase(t.size() - m.size()), changed = true;
        }
    }
    return t;
}

// Trims again after the punctuation has gone, since "- None -" leaves spaces around the word.
std::string normalized(std::string_view text) {
    const std::string inner = trimFillerPunctuation(platform::text::trimmed(text));
    return platform::text::lowercased(platform::text::trimmed(inner));
}

// Lines split at every line-break character, each on its own (so "\r\n" leaves an empty line).
std::vector<std::string> lines(std::string_view text) {
    std::vector<std::string> result;
    std::string current;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    // The loop has no step of its own: U8_NEXT_OR_FFFD moves i past one code point.
    for (std::int32_t i = 0; i < length;) {
        const std::int32_t start = i;
        UChar32 c;
        U8_NEXT_OR_FFFD(bytes, i, length, c);
        if (c == '\n' || c == '\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 || c == 0x2029) {
            result.push_back(std::move(current));
            current.clear();
        } else {
            // Copies the source bytes and not the decoded value, so ill-formed input passes
            // through unchanged.
            current.append(text.substr(start, i - start));
        }
    }
    // The last line has no break after it and is added here. Empty text therefore gives one empty
    // line, not an empty list.
    result.push_back(std::move(current));
    return result;
}

}  // namespace

// Expects text already put through normalized(), since the word lists are matched
// case-sensitively. All three parts are required: "no decisions were made" has "no ", "decision"
// and "made" and is a nothing statement, while "no decision yet" lacks a result word and is kept.
// Text of 120 or more characters is taken as real content.
bool MarkdownBlock::isNothingStatement(std::string_view text) {
    if (platform::text::graphemeCount(text) > 119) return false;
    auto has = [&](const auto& list) {
        return std::any_of(list.begin(), list.end(), [&](std::string_view w) { return text.find(w) != text.npos; });
    };
    const bool opens =
        std::any_of(negations.begin(), negations.end(), [&](std::string_view n) { return text.starts_with(n); });
    return opens && has(subjects) && has(results);
}

bool MarkdownBlock::isEmptyMarker(std::string_view text) {
    const std::string n = normalized(text);
    return std::find(emptyMarkers.begin(), emptyMarkers.end(), n) != emptyMarkers.end() || isNothingStatement(n);
}

// Lines collect in paragraph or items until a line of another kind or the end of the text flushes
// them. A bullet flushes the paragraph and a plain line flushes the list, so at most one of the
// two is filled at a time and the blocks keep the order of the text.
std::vector<MarkdownBlock> MarkdownBlock::parse(std::string_view text) {
    std::vector<MarkdownBlock> blocks;
    std::vector<std::string> paragraph;
    std::vector<std::string> items;
    auto flushItems = [&] {
        if (!items.empty()) blocks.push_back({Bullet{std::move(items)}});
        // Needed after the move above, which leaves the vector in an unspecified state, before it
        // collects the next list.
        items.clear();
    };
    auto flushParagraph = [&] {
        if (paragraph.empty()) return;
        std::string joined;
        for (const auto& l : paragraph) joined += (joined.empty() ? "" : " ") + l;
        blocks.push_back({Paragraph{std::move(joined)}});
        paragraph.clear();
    };
    for (const std::string& raw : lines(text)) {
        const std::string line = platform::text::trimmingSpacesAndTabs(raw);
        if (line.empty()) {
            flushItems();
            flushParagraph();
        } else if (line.starts_with("#")) {
            flushItems();
            flushParagraph();
            const auto level = line.find_first_not_of('#');
            std::string heading = level == std::string::npos ? "" : platform::text::trimmed(line.substr(level));
            if (!heading.empty())
                blocks.push_back(
                    {Heading{static_cast<int>(level == std::string::npos ? line.size() : level), heading}});
        } else if (line.starts_with("- ") || line.starts_with("* ") || line.starts_with("+ ")) {
            flushParagraph();
            std::string item = platform::text::trimmingSpacesAndTabs(line.substr(2));
            // Indentation is read from the raw line, since trimming has removed it from the other.
            // A tab or two spaces make an item nested, but the first item of a list stays at the
            // top level because it has no parent.
            const std::string indentation = raw.substr(0, raw.find_first_not_of(" \t"));
            const bool nested =
                (indentation.find('\t') != std::string::npos || indentation.size() >= 2) && !items.empty();
            items.push_back(nested ? std::string(subItemMarker) + item : item);
        } else {
            flushItems();
            paragraph.push_back(line);
        }
    }
    // The text can end without a blank line, so whatever is still collected is written out here.
    flushItems();
    flushParagraph();
    return blocks;
}

// Headings do not count as content, so a section made up of headings and filler is empty, as is an
// empty list of blocks.
bool MarkdownBlock::hasContent(const std::vector<MarkdownBlock>& blocks) {
    return std::any_of(blocks.begin(), blocks.end(), [](const MarkdownBlock& b) {
        if (const auto* p = std::get_if<Paragraph>(&b.value)) return !MarkdownBlock::isEmptyMarker(p->text);
        if (const auto* list = std::get_if<Bullet>(&b.value))
            return std::any_of(list->items.begin(), list->items.end(),
                               [](const auto& i) { return !MarkdownBlock::isEmptyMarker(i); });
        return false;
    });
}

// Levels 1 and 2 open a section, and deeper headings stay inside it as blocks. Blocks ahead of the
// first such heading form a section without a title.
std::vector<MarkdownSection> MarkdownBlock::sections(std::string_view text) {
    std::vector<MarkdownSection> result;
    MarkdownSection current;
    auto close = [&] {
        if (hasContent(current.blocks)) result.push_back(std::move(current));
        // Resets the section in both cases, whether it was moved into the result or dropped for
        // having no content.
        current = {};
    };
    for (auto& block : parse(text)) {
        const auto* heading = std::get_if<Heading>(&block.value);
        if (heading && heading->level <= 2) {
            close();
            current.title = heading->text;
        } else {
            current.blocks.push_back(std::move(block));
        }
    }
    close();
    return result;
}

// Both section heading levels come out as "##". A "# Tasks" section with the items "None" and
// "Send draft" becomes "## Tasks" and "- Send draft", and a "## Risks" section holding only
// "None." disappears.
std::string MarkdownBlock::cleanedSummary(std::string_view text) {
    std::string out;
    for (const auto& section : sections(text)) {
        std::vector<std::string> rendered;
        if (section.title) rendered.push_back("## " + *section.title);
        for (const auto& block : section.blocks) {
            if (const auto* h = std::get_if<Heading>(&block.value)) {
                rendered.push_back(std::string(h->level, '#') + " " + h->text);
            } else if (const auto* p = std::get_if<Paragraph>(&block.value)) {
                rendered.push_back(p->text);
            } else if (const auto* list = std::get_if<Bullet>(&block.value)) {
                for (const auto& item : list->items) {
                    if (MarkdownBlock::isEmptyMarker(item)) continue;
                    // Turns the internal marker back into the two-space indentation that parse()
                    // reads as nesting, so the output can be parsed again.
                    if (item.starts_with(subItemMarker)) rendered.push_back("  - " + item.substr(subItemMarker.size()));
                    else rendered.push_back("- " + item);
                }
            }
        }
        std::string joined;
        for (const auto& l : rendered) joined += (joined.empty() ? "" : "\n") + l;
        out += (out.empty() ? "" : "\n\n") + joined;
    }
    return out;
}

}  // namespace LorvanCore
