// The C entries: validate the arguments, call the library, hand back a string only nemo_free_string
// releases. No exception may cross into a C caller: an internal fault ends the process.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>

#include "textnorm/include/textnorm/textnorm.h"
#include "textnorm/src/custom_rules.h"
#include "textnorm/src/fst/languages.h"
#include "textnorm/src/lib/driver.h"

namespace {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, no truncated sequence.
bool valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t n;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) n = 2;
        else if (c >= 0xE0 && c <= 0xEF) {
            n = 3;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 4;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        } else {
            return false;
        }
        if (i + n > s.size()) return false;
        const auto c1 = static_cast<unsigned char>(s[i + 1]);
        if (c1 < lo || c1 > hi) return false;
        for (std::size_t k = 2; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

// The argument as a view, or none when it is missing or not UTF-8.
bool argument(const char* p, std::string_view& out) {
    if (p == nullptr) return false;
    out = std::string_view(p);
    return valid_utf8(out);
}

[[noreturn]] void fault(const char* what) {
    std::fprintf(stderr, "textnorm: internal fault: %s\n", what);
    std::abort();
}

template <typename F>
auto guarded(F&& f) noexcept -> decltype(f()) {
    try {
        return f();
    } catch (const std::exception& e) {
        fault(e.what());
    } catch (...) {
        fault("unknown exception");
    }
}

char* give(const std::string& result) {
    if (result.find('\0') != std::string::npos) return nullptr;
    char* out = static_cast<char*>(std::malloc(result.size() + 1));
    if (out == nullptr) fault("out of memory");
    std::memcpy(out, result.data(), result.size());
    out[result.size()] = '\0';
    return out;
}

template <typename F>
char* one_text(const char* input, F&& operation) noexcept {
    return guarded([&]() -> char* {
        std::string_view text;
        if (!argument(input, text)) return nullptr;
        return give(operation(text));
    });
}

}  // namespace

namespace lib = textnorm::lib;

extern "C" {

char* nemo_normalize(const char* input) {
    return one_text(input, [](std::string_view t) { return lib::normalize_inner(t, false); });
}

char* nemo_normalize_sentence(const char* input) {
    return one_text(input, [](std::string_view t) { return lib::normalize_sentence_inner(t, lib::kDefaultMaxSpan, false, false); });
}

char* nemo_normalize_sentence_with_options(const char* input, int32_t aviation, uint32_t max_span_tokens,
                                           int32_t keep_lone_second) {
    const std::uint32_t span = max_span_tokens == 0 ? lib::kDefaultMaxSpan : max_span_tokens;
    return one_text(input, [&](std::string_view t) {
        return lib::normalize_sentence_inner(t, span, aviation != 0, keep_lone_second != 0);
    });
}

char* nemo_tn_normalize(const char* input) {
    return one_text(input, [](std::string_view t) { return lib::tn_normalize(t); });
}

char* nemo_tn_normalize_sentence(const char* input) {
    return one_text(input, [](std::string_view t) { return lib::tn_normalize_sentence_with_max_span(t, lib::kDefaultMaxSpan); });
}

char* nemo_tn_fst(const char* input, const char* language) {
    return guarded([&]() -> char* {
        std::string_view text, code;
        if (!argument(input, text) || !argument(language, code)) return nullptr;
        const auto normalize = code.size() == 2 ? textnorm::fst::normalizer(code) : nullptr;
        if (normalize == nullptr) return nullptr;
        return give(normalize(text));
    });
}

void nemo_add_rule(const char* spoken, const char* written) {
    guarded([&] {
        std::string_view s, w;
        if (argument(spoken, s) && argument(written, w)) textnorm::custom_rules::add_rule(s, w);
    });
}

bool nemo_remove_rule(const char* spoken) {
    return guarded([&] {
        std::string_view s;
        return argument(spoken, s) && textnorm::custom_rules::remove_rule(s);
    });
}

void nemo_clear_rules(void) {
    guarded([] { textnorm::custom_rules::clear_rules(); });
}

size_t nemo_rule_count(void) {
    return guarded([] { return textnorm::custom_rules::rule_count(); });
}

void nemo_free_string(char* s) {
    if (s == nullptr) return;
    s[0] = '\0';
    std::free(s);
}

const char* nemo_version(void) {
    static constexpr char kVersion[] = "0.3.0";
    return kVersion;
}

}  // extern "C"
