/*
 * Splits text into lines and packs them greedily into chunks whose length is counted in
 * user-perceived characters, while the cutting itself is done on byte offsets. One boundary reader
 * lives for the whole of a split and is refilled for each line; its answer tells the packing loop
 * whether to look positions up in the offsets or to take bytes as characters. The lines are views
 * into the caller's text, so that text must stay alive while they are used. The same line splitter
 * serves the clean-up that drops empty or "none" lines from the end of a text.
 */
#include "LorvanCore/Prompts/TranscriptChunker.h"

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <algorithm>
#include <memory>

#include "LorvanCore/Prompts/PromptText.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/Trimming.h"

namespace LorvanCore {

namespace {

// The byte length of the line break starting at `i`, or 0.
std::size_t lineBreakLength(std::string_view text, std::size_t i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The range is LF, VT, FF and CR, each a break of its own, so "a\r\nb" gives the lines "a", ""
    // and "b".
    if (c >= 0x0A && c <= 0x0D) return 1;
    // U+0085 is the byte pair C2 85 in UTF-8. The size test keeps a lone C2 at the end from
    // reading past the text.
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) return 2;
    if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80) {
        const auto last = static_cast<unsigned char>(text[i + 2]);
        if (last == 0xA8 || last == 0xA9) return 3;
    }
    return 0;
}

bool chunkIsASCII(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Character boundaries of one line as byte offsets (0 first, the line's size last). ASCII lines need no
// break iterator: without CR (a line break here) each byte is one character. One iterator serves every
// line; ICU reads the UTF-8 in place, and is not asked where every code point is a character.
class Boundaries {
public:
    Boundaries() {
        UErrorCode status = U_ZERO_ERROR;
        iterator_.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) iterator_.reset();
    }
    // Closing a null UText does nothing, so an object that never opened a text needs no special
    // case.
    ~Boundaries() { utext_close(text_); }
    Boundaries(const Boundaries&) = delete;
    Boundaries& operator=(const Boundaries&) = delete;

    // False for ASCII lines, whose boundaries are every byte.
    bool read(std::string_view line) {
        offsets_.clear();
        // The offsets are already cleared here, and the caller then takes byte positions as
        // character positions. An empty line takes this way too, with length 0.
        if (chunkIsASCII(line) || !iterator_) return false;
        if (PromptText::isOneCharacterPerCodePoint(line)) {
            for (std::size_t i = 0; i < line.size(); ++i)
                if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) offsets_.push_back(i);
            offsets_.push_back(line.size());
            return true;
        }
        platform::text::requireUnicodeLibraryLength(line.size());
        UErrorCode status = U_ZERO_ERROR;
        // Passing the earlier UText back in reuses it instead of allocating for each line. It
        // refers to the line's own bytes, so the line must outlive the iteration below.
        text_ = utext_openUTF8(text_, line.data(), static_cast<int64_t>(line.size()), &status);
        if (U_FAILURE(status)) return false;
        iterator_->setText(text_, status);
        if (U_FAILURE(status)) return false;
        for (int32_t p = iterator_->first(); p != icu::BreakIterator::DONE; p = iterator_->next())
            offsets_.push_back(static_cast<std::size_t>(p));
        return true;
    }
    const std::vector<std::size_t>& offsets() const { return offsets_; }

private:
    std::unique_ptr<icu::BreakIterator> iterator_;
    UText* text_ = nullptr;
    std::vector<std::size_t> offsets_;
};

}  // namespace

std::vector<std::string_view> TranscriptChunker::lines(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t breakLength = lineBreakLength(text, i);
        if (breakLength == 0) {
            ++i;
            continue;
        }
        out.push_back(text.substr(start, i - start));
        i += breakLength;
        start = i;
    }
    out.push_back(text.substr(start));
    return out;
}

std::vector<std::string> TranscriptChunker::split(std::string_view text, long limit) {
    // A cap of at least 1 keeps the cutting loop below moving forward, and stops a negative limit
    // from turning into a huge unsigned number.
    const std::size_t cap = static_cast<std::size_t>(std::max(limit, 1L));
    std::vector<std::string> chunks;
    std::string current;
    std::size_t currentLength = 0;
    Boundaries boundaries;
    for (std::string_view line : lines(text)) {
        const bool unicode = boundaries.read(line);
        const auto& offsets = boundaries.offsets();
        // The offsets include the end of the line, so three characters give four offsets.
        const std::size_t length = unicode ? offsets.size() - 1 : line.size();
        // The extra 1 is the line feed that would join the line on. With a cap of 10 and 6
        // characters held, a line of 3 fits exactly (6 + 3 + 1), while a line of 4 starts a new
        // chunk.
        if (!current.empty() && currentLength + length + 1 > cap) {
            chunks.push_back(std::move(current));
            current.clear();
            currentLength = 0;
        }
        // The character index where the rest of the line begins.
        std::size_t from = 0;
        auto byteAt = [&](std::size_t character) { return unicode ? offsets[character] : character; };
        // A line longer than the cap has already pushed out whatever was held, so its pieces
        // follow in order. With a cap of 10, 25 characters give two full pieces, and the last 5
        // stay open for the next lines.
        while (length - from > cap) {
            chunks.emplace_back(line.substr(byteAt(from), byteAt(from + cap) - byteAt(from)));
            from += cap;
        }
        // The loop above leaves at least one character of a non-empty line, so this skips just the
        // empty ones.
        if (from == length) continue;
        if (!current.empty()) {
            current += '\n';
            ++currentLength;
        }
        current += line.substr(byteAt(from));
        currentLength += length - from;
    }
    if (!current.empty()) chunks.push_back(std::move(current));
    if (chunks.empty()) chunks.emplace_back(text);
    return chunks;
}

std::string TranscriptChunker::stripTrailingEmptyMarker(std::string_view text) {
    auto kept = lines(text);
    while (!kept.empty()) {
        // "- **None.**" becomes "none" here, and a rule such as "---" becomes empty, so both count
        // as markers.
        const std::string marker = platform::text::lowercased(platform::text::trimming(kept.back(), " .*-\t"));
        // The first line from the end with other content stops the search, so a "none" further up
        // stays.
        if (!marker.empty() && marker != "keine" && marker != "none") break;
        kept.pop_back();
    }
    std::string joined;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i > 0) joined += '\n';
        joined += kept[i];
    }
    return platform::text::trimmed(joined);
}

}  // namespace LorvanCore
