// The C entries: validate the pointers, call the C++ entries, hand back a string only nemo_free_string
// releases. No exception may cross into a C caller: an internal fault ends the process.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "textnorm/include/textnorm/normalize.h"
#include "textnorm/include/textnorm/textnorm.h"
#include "textnorm/src/custom_rules.h"
#include "textnorm/src/text.h"

namespace {

// The argument as a view, or none when it is missing or not UTF-8.
bool argument(const char* p, std::string_view& out) {
    if (p == nullptr) return false;
    // The length is found by the terminating zero, so p has to point to a terminated string.
    out = std::string_view(p);
    return textnorm::text::valid_utf8(out);
}

// Being noreturn, it lets the catch blocks of guarded end without a return value.
[[noreturn]] void fault(const char* what) {
    std::fprintf(stderr, "textnorm: internal fault: %s\n", what);
    std::abort();
}

// Passes on whatever f returns, void included. The noexcept alone would also end the process on an
// exception, but without the message that fault prints.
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

// No result becomes null, while an empty string becomes a one-byte allocation holding the final
// zero. The memory must come from malloc because nemo_free_string releases it with free.
char* give(const std::optional<std::string>& result) {
    if (!result) return nullptr;
    char* out = static_cast<char*>(std::malloc(result->size() + 1));
    if (out == nullptr) fault("out of memory");
    std::memcpy(out, result->data(), result->size());
    out[result->size()] = '\0';
    return out;
}

// The operation may return a string or an optional one, since give accepts both; a null input
// gives null without calling it.
template <typename F>
char* one_text(const char* input, F&& operation) noexcept {
    return guarded([&]() -> char* {
        if (input == nullptr) return nullptr;
        return give(operation(std::string_view(input)));
    });
}

}  // namespace

extern "C" {

char* nemo_normalize(const char* input) {
    return one_text(input, [](std::string_view t) { return textnorm::normalize(t); });
}

char* nemo_normalize_sentence(const char* input) {
    return one_text(input, [](std::string_view t) { return textnorm::normalize_sentence(t); });
}

// Each flag is on for any nonzero value, negative ones included.
char* nemo_normalize_sentence_with_options(const char* input, int32_t aviation, uint32_t max_span_tokens,
                                           int32_t keep_lone_second) {
    return one_text(input, [&](std::string_view t) {
        return textnorm::normalize_sentence(t, aviation != 0, max_span_tokens, keep_lone_second != 0);
    });
}

char* nemo_tn_normalize(const char* input) {
    return one_text(input, [](std::string_view t) { return textnorm::tn_normalize(t); });
}

char* nemo_tn_normalize_sentence(const char* input) {
    return one_text(input, [](std::string_view t) { return textnorm::tn_normalize_sentence(t); });
}

char* nemo_tn_fst(const char* input, const char* language) {
    return guarded([&]() -> char* {
        std::string_view text, code;
        // An unusable argument gives null, just as an empty result from tn_fst does.
        if (!argument(input, text) || !argument(language, code)) return nullptr;
        return give(textnorm::tn_fst(text, code));
    });
}

void nemo_add_rule(const char* spoken, const char* written) {
    guarded([&] {
        std::string_view s, w;
        // There is no return value, so a pair with a missing or non-UTF-8 part is dropped without
        // notice.
        if (argument(spoken, s) && argument(written, w)) textnorm::custom_rules::add_rule(s, w);
    });
}

bool nemo_remove_rule(const char* spoken) {
    return guarded([&] {
        std::string_view s;
        // False covers an unusable argument as well as a false from remove_rule.
        return argument(spoken, s) && textnorm::custom_rules::remove_rule(s);
    });
}

void nemo_clear_rules(void) {
    guarded([] { textnorm::custom_rules::clear_rules(); });
}

size_t nemo_rule_count(void) {
    return guarded([] { return textnorm::custom_rules::rule_count(); });
}

// Takes only pointers made by give, each of them once. The text from nemo_version is constant
// static storage and must be neither written to nor freed.
void nemo_free_string(char* s) {
    if (s == nullptr) return;
    s[0] = '\0';
    std::free(s);
}

// The pointer stays valid for the life of the process and the caller does not release it.
const char* nemo_version(void) {
    static constexpr char kVersion[] = "0.3.0";
    return kVersion;
}

}  // extern "C"
