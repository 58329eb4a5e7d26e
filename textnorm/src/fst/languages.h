#pragma once
// Written-to-spoken normalization through the grammars compiled into the library, one entry per language.
// Each language's grammars are inflated on its first call and shared by every thread afterwards.
#include <mutex>
#include <string>
#include <string_view>

#include "textnorm/src/fst/engine/grammar.h"

namespace textnorm::fst {

// A grammar member read once, on first use.
class GrammarTable {
public:
    using Bytes = std::string_view (*)();
    constexpr explicit GrammarTable(Bytes bytes) : bytes_(bytes) {}
    const Grammar& get() const;
    // The compressed member itself.
    std::string_view bytes() const { return bytes_(); }

private:
    Bytes bytes_;
    mutable std::once_flag once_;
    mutable GrammarPtr grammar_;
};

#define TEXTNORM_FST_LANGUAGE(lang)                   \
    namespace lang {                                  \
    extern const GrammarTable CLASSIFY;               \
    extern const GrammarTable VERBALIZE;              \
    std::string normalize(std::string_view text);     \
    }
TEXTNORM_FST_LANGUAGE(de)
TEXTNORM_FST_LANGUAGE(en)
TEXTNORM_FST_LANGUAGE(es)
TEXTNORM_FST_LANGUAGE(fr)
TEXTNORM_FST_LANGUAGE(hi)
TEXTNORM_FST_LANGUAGE(ja)
TEXTNORM_FST_LANGUAGE(zh)
#undef TEXTNORM_FST_LANGUAGE

namespace en {
extern const GrammarTable POST;
}
namespace hi {
extern const GrammarTable POST;
}

// The entry for a two-letter language code, or null for a code without grammars.
using Normalize = std::string (*)(std::string_view);
Normalize normalizer(std::string_view code);

}  // namespace textnorm::fst
