#include "platform/foundation/InlineMarkdown.h"

#include <cmark.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Text.h"

namespace platform {

namespace {

// Put before every line so that no line can open a block: a punctuation character, so that emphasis
// at a line's start opens as it would after a line break. Removed again from the result.
constexpr std::string_view lineGuard = "\u2E19";

struct NodeDeleter {
    void operator()(cmark_node* node) const { cmark_node_free(node); }
};
struct IterDeleter {
    void operator()(cmark_iter* iter) const { cmark_iter_free(iter); }
};

std::string guarded(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8 * lineGuard.size());
    out += lineGuard;
    for (const char c : text) {
        if (c == '\r') continue;
        out += c;
        if (c == '\n') out += lineGuard;
    }
    return out;
}

std::string unguarded(const char* literal) {
    std::string text = literal ? literal : "";
    for (auto at = text.find(lineGuard); at != std::string::npos; at = text.find(lineGuard, at))
        text.erase(at, lineGuard.size());
    return text;
}

}  // namespace

std::optional<AttributedText> readInlineMarkdown(std::string_view text) {
    if (!text::isValidUTF8(text) || text.find(lineGuard) != std::string_view::npos) return std::nullopt;
    const std::string source = guarded(text);
    std::unique_ptr<cmark_node, NodeDeleter> document(cmark_parse_document(source.data(), source.size(), CMARK_OPT_DEFAULT));
    if (!document) return std::nullopt;

    std::vector<AttributedText::Run> runs;
    std::vector<std::optional<std::string>> links;  // the enclosing links, innermost last
    int emphasis = 0;  // depths: emphasis may nest in emphasis
    int strong = 0;
    int images = 0;  // inside an image only its description's characters count
    const auto add = [&](std::string piece, unsigned extra = 0) {
        if (piece.empty()) return;
        const unsigned style = (emphasis ? unsigned(AttributedText::emphasis) : 0U) |
                               (strong ? unsigned(AttributedText::strong) : 0U) | extra;
        runs.push_back({std::move(piece), images || links.empty() ? std::nullopt : links.back(), style});
    };
    bool firstBlock = true;
    std::unique_ptr<cmark_iter, IterDeleter> iter(cmark_iter_new(document.get()));
    for (cmark_event_type event; (event = cmark_iter_next(iter.get())) != CMARK_EVENT_DONE;) {
        cmark_node* node = cmark_iter_get_node(iter.get());
        const bool entering = event == CMARK_EVENT_ENTER;
        switch (cmark_node_get_type(node)) {
        case CMARK_NODE_PARAGRAPH:
            // Guarded lines never leave the one paragraph; kept safe should cmark ever split it.
            if (entering && !firstBlock) add("\n");
            firstBlock = false;
            break;
        case CMARK_NODE_TEXT: add(unguarded(cmark_node_get_literal(node))); break;
        case CMARK_NODE_HTML_INLINE: add(unguarded(cmark_node_get_literal(node))); break;
        case CMARK_NODE_CODE: add(unguarded(cmark_node_get_literal(node)), AttributedText::code); break;
        case CMARK_NODE_SOFTBREAK:
        case CMARK_NODE_LINEBREAK: add("\n"); break;
        case CMARK_NODE_EMPH: emphasis += entering ? 1 : -1; break;
        case CMARK_NODE_STRONG: strong += entering ? 1 : -1; break;
        case CMARK_NODE_LINK:
            if (entering) links.emplace_back(cmark_node_get_url(node) ? cmark_node_get_url(node) : "");
            else links.pop_back();
            break;
        case CMARK_NODE_IMAGE: images += entering ? 1 : -1; break;
        default: break;
        }
    }
    // Neighbouring runs of the same link and style (text nodes cmark split) are merged by the constructor.
    return AttributedText(std::move(runs));
}

}  // namespace platform
