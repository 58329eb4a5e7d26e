/*
 * Measures, cuts and lower-cases UTF-8 text by user-perceived characters, and splits text into
 * words or picks out its braced part. Counting and boundary finding try the cheapest test first:
 * bytes for ASCII without CR, then lead bytes for text below U+0300, and only then real grapheme
 * segmentation. Offsets are byte positions in the caller's text, except inside graphemePrefix,
 * which walks a UTF-16 copy. Returned views point into the argument, so the caller must keep that
 * text alive. The only state that outlives a call is one case map per thread.
 */
#include "LorvanCore/Prompts/PromptText.h"

#include <unicode/brkiter.h>
#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>

#include "platform/foundation/Text.h"
#include "platform/foundation/Trimming.h"

namespace LorvanCore::PromptText {

std::string_view trimmedView(std::string_view text) {
    return platform::text::trimmingCodePoints(text,
                                              [](char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0; });
}

namespace {

// ASCII text has one character per byte, except that CR LF is one character.
bool isOneCharacterPerByte(std::string_view text) {
    // Even a lone CR turns the shortcut off, so "a\r\nb", with 4 bytes but 3 characters, goes on
    // to the slower paths.
    return platform::text::isASCII(text) && text.find('\r') == std::string_view::npos;
}

// Continuation bytes have the form 10xxxxxx. In valid UTF-8 each other byte begins a code point,
// so counting those counts code points.
bool isContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

bool isOneCharacterPerCodePoint(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int64_t>(text.size());
    for (int64_t i = 0; i < length;) {
        if (bytes[i] < 0x80) {
            if (bytes[i++] == '\r') return false;
            continue;
        }
        UChar32 c;
        // U8_NEXT moves i past the whole sequence and sets c negative for ill-formed bytes, which
        // are then left to segmentation. U+0300 is where the combining marks begin that join the
        // letter before them.
        U8_NEXT(bytes, i, length, c);
        if (c < 0 || c >= 0x300) return false;
    }
    return true;
}

std::size_t characterCount(std::string_view text) {
    if (isOneCharacterPerByte(text)) return text.size();
    if (isOneCharacterPerCodePoint(text))
        return static_cast<std::size_t>(
            std::count_if(text.begin(), text.end(), [](char c) { return !isContinuationByte(c); }));
    return platform::text::graphemeCount(text);
}

// `text` must not view the buffer of `into`, which is resized and written while the source is
// still being read.
void lowercase(std::string_view text, std::string& into) {
    if (platform::text::isASCII(text)) {
        into.assign(text);
        for (char& c : into)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return;
    }
    // The size is cast to int32_t below, so this check has to come first.
    platform::text::requireUnicodeLibraryLength(text.size());
    // Straight from UTF-8 to UTF-8 with the root locale's full mappings, as the UTF-16 path does.
    static thread_local std::unique_ptr<UCaseMap, void (*)(UCaseMap*)> caseMap = [] {
        UErrorCode status = U_ZERO_ERROR;
        return std::unique_ptr<UCaseMap, void (*)(UCaseMap*)>(ucasemap_open("", 0, &status), ucasemap_close);
    }();
    // A failed open shows up as a null pointer, and the thread then uses the other conversion on
    // each call.
    if (!caseMap) {
        into = platform::text::lowercased(text);
        return;
    }
    const auto run = [&](std::size_t capacity, UErrorCode& status) {
        into.resize(capacity);
        return ucasemap_utf8ToLower(caseMap.get(), into.data(), static_cast<int32_t>(capacity), text.data(),
                                    static_cast<int32_t>(text.size()), &status);
    };
    UErrorCode status = U_ZERO_ERROR;
    // Half as much again plus 16 bytes usually avoids a second run: 10 bytes of input get room for
    // 31.
    int32_t length = run(text.size() + text.size() / 2 + 16, status);
    // On overflow ICU returns the length it needs, so the second run fits exactly. Having no room
    // for a terminator is only a warning, which U_SUCCESS accepts.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        status = U_ZERO_ERROR;
        length = run(static_cast<std::size_t>(length), status);
    }
    if (U_SUCCESS(status)) {
        into.resize(static_cast<std::size_t>(length));
        return;
    }
    into = platform::text::lowercased(text);
}

std::string lowercased(std::string_view text) {
    std::string out;
    lowercase(text, out);
    return out;
}

// Character k spans offsets[k] to offsets[k + 1], so there is one entry more than there are
// characters. "é!" gives 0, 2, 3, and empty text gives the single entry 0.
std::vector<std::size_t> graphemeBoundaries(std::string_view text) {
    std::vector<std::size_t> offsets;
    if (isOneCharacterPerByte(text)) {
        offsets.resize(text.size() + 1);
        for (std::size_t i = 0; i <= text.size(); ++i) offsets[i] = i;
        return offsets;
    }
    if (isOneCharacterPerCodePoint(text)) {
        for (std::size_t i = 0; i < text.size(); ++i)
            if (!isContinuationByte(text[i])) offsets.push_back(i);
        offsets.push_back(text.size());
        return offsets;
    }
    platform::text::requireUnicodeLibraryLength(text.size());
    // ICU reads the UTF-8 in place; its boundaries are then byte offsets.
    UErrorCode status = U_ZERO_ERROR;
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_SUCCESS(status)) breaks->setText(utext, status);
    if (U_SUCCESS(status))
        for (int32_t p = breaks->first(); p != icu::BreakIterator::DONE; p = breaks->next())
            offsets.push_back(static_cast<std::size_t>(p));
    breaks.reset();
    utext_close(utext);
    // When ICU fails, the list becomes 0 and the size, so the text counts as one character. The
    // second test keeps the final offset from being entered twice.
    if (offsets.empty()) offsets.push_back(0);
    if (offsets.back() != text.size()) offsets.push_back(text.size());
    return offsets;
}

std::string graphemePrefix(std::string_view text, std::size_t count) {
    platform::text::requireUnicodeLibraryLength(text.size());
    if (isOneCharacterPerByte(text)) return std::string(text.substr(0, std::min(count, text.size())));
    const icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // Without a break iterator the whole text comes back uncut, so the result can then exceed
    // `count`.
    if (U_FAILURE(status)) return std::string(text);
    breaks->setText(unicode);
    // `end` is a UTF-16 index and must cut `unicode`, not `text`. It stays at 0 for a count of 0
    // and at the last boundary when the text runs out.
    int32_t end = breaks->first();
    for (std::size_t i = 0; i < count; ++i) {
        const int32_t next = breaks->next();
        if (next == icu::BreakIterator::DONE) break;
        end = next;
    }
    std::string out;
    unicode.tempSubString(0, end).toUTF8String(out);
    return out;
}

std::set<std::string> wordSet(std::string_view text) {
    const std::string lower = platform::text::lowercased(text);
    std::set<std::string> words;
    const auto* bytes = reinterpret_cast<const uint8_t*>(lower.data());
    const auto length = static_cast<int32_t>(lower.size());
    int32_t i = 0, start = 0;
    auto flush = [&](int32_t end) {
        if (end > start)
            words.emplace(lower.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
    };
    while (i < length) {
        const int32_t here = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        // Combining marks are not word characters here, unlike in SpeakerNaming::normalised, so a
        // decomposed accent splits a word. "Q3-Plan" gives "q3" and "plan".
        const bool wordy = c >= 0 && (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
        if (!wordy) {
            flush(here);
            start = i;
        }
    }
    // The last word has no separator after it to flush it.
    flush(length);
    return words;
}

// Prose around the object is cut off: `Sure: {"a":1} ok` gives `{"a":1}`. Nesting is not checked,
// so the result still has to be parsed.
std::optional<std::string_view> braced(std::string_view reply) {
    const auto first = reply.find('{');
    const auto last = reply.rfind('}');
    if (first == std::string_view::npos || last == std::string_view::npos || first >= last) return std::nullopt;
    return reply.substr(first, last - first + 1);
}

}  // namespace LorvanCore::PromptText
