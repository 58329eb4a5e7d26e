#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace LorvanCore {

// The small Markdown of meeting summaries (headings, paragraphs, bullet lists with one level of
// nesting) read into blocks, grouped under their headings, and cleaned of the filler a model writes
// for a section with nothing to report. Not a general Markdown parser.
struct MarkdownBlock {
    struct Heading {
        int level = 1;
        std::string text;
        bool operator==(const Heading&) const = default;
    };
    struct Paragraph {
        std::string text;
        bool operator==(const Paragraph&) const = default;
    };
    struct Bullet {
        std::vector<std::string> items;  // a nested item carries `subItemMarker` in front
        bool operator==(const Bullet&) const = default;
    };

    std::variant<Heading, Paragraph, Bullet> value;
    bool operator==(const MarkdownBlock&) const = default;

    static constexpr std::string_view subItemMarker = "\t";

    static std::vector<MarkdownBlock> parse(std::string_view text);
    struct Section;
    static std::vector<Section> sections(std::string_view text);
    static std::string cleanedSummary(std::string_view text);
    static bool isEmptyMarker(std::string_view text);
    static bool hasContent(const std::vector<MarkdownBlock>& blocks);
    static bool isNothingStatement(std::string_view normalized);
};

struct MarkdownBlock::Section {
    std::optional<std::string> title;
    std::vector<MarkdownBlock> blocks;
    bool operator==(const Section&) const = default;
};

using MarkdownSection = MarkdownBlock::Section;

}  // namespace LorvanCore
