// The C++ entries: the same checks as the C entries, and the library's faults as textnorm::Error.
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "textnorm/include/textnorm/normalize.h"
#include "textnorm/src/fst/languages.h"
#include "textnorm/src/lib/driver.h"
#include "textnorm/src/text.h"

namespace textnorm {

namespace {

// Runs one library call between two checks. Text that is not strict UTF-8 or holds a NUL byte
// gives nullopt before the operation starts, so the lambdas below can take well-formed text for
// granted. Empty text passes and is left to the operation.
template <typename F>
std::optional<std::string> checked(std::string_view text, F&& operation) {
    if (!text::valid_utf8(text) || text.find('\0') != std::string_view::npos) return std::nullopt;
    std::optional<std::string> result;
    // Whatever the operation throws leaves as Error, so a caller has one type to catch for these
    // faults.
    try {
        result = operation(text);
    } catch (const std::exception& e) {
        throw Error(e.what());
    } catch (...) {
        throw Error("unknown exception");
    }
    // A NUL in the result is answered like bad input: the caller gets nullopt and cannot tell the
    // two cases apart.
    if (result && result->find('\0') != std::string::npos) return std::nullopt;
    return result;
}

}  // namespace

std::optional<std::string> normalize(std::string_view text) {
    return checked(text, [](std::string_view t) { return lib::normalize_inner(t, false); });
}

std::optional<std::string> normalize_sentence(std::string_view text) {
    return checked(text, [](std::string_view t) {
        return lib::normalize_sentence_inner(t, lib::kDefaultMaxSpan, false, false);
    });
}

std::optional<std::string> normalize_sentence(std::string_view text, bool aviation, std::uint32_t max_span_tokens,
                                              bool keep_lone_second) {
    // Zero stands for the default here, so the driver gets 16 rather than a span of no tokens.
    const std::uint32_t span = max_span_tokens == 0 ? lib::kDefaultMaxSpan : max_span_tokens;
    return checked(text, [&](std::string_view t) {
        return lib::normalize_sentence_inner(t, span, aviation, keep_lone_second);
    });
}

std::optional<std::string> tn_normalize(std::string_view text) {
    return checked(text, [](std::string_view t) { return lib::tn_normalize(t); });
}

std::optional<std::string> tn_normalize_sentence(std::string_view text) {
    return checked(text, [](std::string_view t) {
        return lib::tn_normalize_sentence_with_max_span(t, lib::kDefaultMaxSpan);
    });
}

std::optional<std::string> tn_fst(std::string_view text, std::string_view language) {
    // The text is checked first, then the code, as the C entry does.
    return checked(text, [&](std::string_view t) -> std::optional<std::string> {
        // A code that is not two bytes long never reaches the lookup; it ends as nullopt, just
        // like a code for which the lookup returns null.
        const auto normalize = language.size() == 2 ? fst::normalizer(language) : nullptr;
        if (normalize == nullptr) return std::nullopt;
        return normalize(t);
    });
}

}  // namespace textnorm
