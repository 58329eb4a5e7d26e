#pragma once
#include <optional>
#include <string_view>

#include "platform/foundation/AttributedText.h"

namespace platform {

// The inline Markdown of one paragraph, item or heading read into styled text: emphasis, strong, code
// spans and links (written or autolinked). Everything else stays the characters it is: raw HTML, block
// syntax at a line's start (headings, lists, quotes, fences, indented code, reference definitions),
// and images, which keep only their description. Line breaks stay line feeds. None when the text
// cannot be read (it is not UTF-8); the caller then shows it as it stands.
std::optional<AttributedText> readInlineMarkdown(std::string_view text);

}  // namespace platform
