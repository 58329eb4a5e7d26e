/*
 * Binds each language's grammars to a normalize function that hands them to the driver, and finds
 * that function by language code. A table holds only the function that yields its compressed bytes
 * until get() is first called, so a language that is never used is never inflated. All calls for
 * one language then share the same loaded grammars.
 */
#include "textnorm/src/fst/languages.h"

#include "embedded/textnorm_grammars.h"
#include "textnorm/src/fst/driver.h"

namespace textnorm::fst {

const Grammar& GrammarTable::get() const {
    // call_once makes concurrent first callers wait until grammar_ is set, so the dereference
    // below never meets a null pointer.
    std::call_once(once_, [this] { grammar_ = load_gz(bytes_()); });
    return *grammar_;
}

namespace g = embedded::textnorm_grammars;

// `post` is pasted into the function body, so &POST.get() runs on each call and finds the POST of
// the enclosing language namespace.
#define TEXTNORM_FST_TABLES(lang, joiner, post)                                       \
    namespace lang {                                                                  \
    const GrammarTable CLASSIFY(&g::lang##_classify_fst);                             \
    const GrammarTable VERBALIZE(&g::lang##_verbalize_fst);                           \
    std::string normalize(std::string_view text) {                                    \
        const Grammar& classify = CLASSIFY.get();                                     \
        const Grammar& verbalize = VERBALIZE.get();                                   \
        return driver::normalize(classify, verbalize, post, text, joiner);            \
    }                                                                                 \
    }

namespace en {
const GrammarTable POST(&g::en_postprocess_fst);
}
namespace hi {
const GrammarTable POST(&g::hi_postprocess_fst);
}

TEXTNORM_FST_TABLES(de, " ", nullptr)
TEXTNORM_FST_TABLES(en, " ", &POST.get())
TEXTNORM_FST_TABLES(es, " ", nullptr)
TEXTNORM_FST_TABLES(fr, " ", nullptr)
TEXTNORM_FST_TABLES(hi, " ", &POST.get())
TEXTNORM_FST_TABLES(ja, "", nullptr)
TEXTNORM_FST_TABLES(zh, "", nullptr)
#undef TEXTNORM_FST_TABLES

Normalize normalizer(std::string_view code) {
    // Codes match exactly: "EN" or "en-US" gives null.
    if (code == "de") return &de::normalize;
    if (code == "en") return &en::normalize;
    if (code == "es") return &es::normalize;
    if (code == "fr") return &fr::normalize;
    if (code == "hi") return &hi::normalize;
    if (code == "ja") return &ja::normalize;
    if (code == "zh") return &zh::normalize;
    return nullptr;
}

}  // namespace textnorm::fst
