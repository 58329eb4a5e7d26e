/*
 * Rewrites fixed spoken phrases from one table, in table order. An entry that must fill the whole
 * text ends the search with its written form, while the others are replaced one after another
 * inside a working copy that keeps the rest as typed. is_whole_spoken_form lets a caller test for
 * a full match before it calls parse.
 */
#include "textnorm/src/itn/en/whitelist.h"

#include <array>

#include "textnorm/src/itn/en/words.h"
#include "textnorm/src/text.h"

namespace textnorm::itn::en::whitelist {

namespace {

struct Replacement {
    std::string_view spoken;
    std::string_view written;
    // False means that the phrase counts only when it is the whole trimmed text.
    bool anywhere;
};
constexpr std::array<Replacement, 12> kReplacements = {{
    {"l g a eleven fifty", "LGA 1150", true},
    {"p c i e x eight", "PCIe x8", false},
    {"s and p five hundred", "S&P 500", true},
    {"seven eleven", "7-eleven", true},
    {"cat five e", "CAT5e", false},
    {"c u d n n", "cuDNN", false},
    {"r t x", "RTX", false},
    {"for example", "e.g.", true},
    {"doctor", "dr.", true},
    {"misses", "mrs.", true},
    {"mister", "mr.", true},
    {"saint", "st.", true},
}};

}  // namespace

bool is_whole_spoken_form(std::string_view input) {
    const words::Lowered lowered(input);
    const std::string_view t = text::trim(lowered.view());
    for (const Replacement& r : kReplacements)
        if (r.spoken == t) return true;
    return false;
}

std::optional<std::string> parse(std::string_view input) {
    const std::string l = text::lower(input);
    const std::string_view t = text::trim(l);
    std::string w(input);
    bool changed = false;
    for (const Replacement& r : kReplacements) {
        if (!r.anywhere) {
            if (t == r.spoken) return std::string(r.written);
            continue;
        }
        if (l.find(r.spoken) == std::string::npos) continue;
        changed = true;
        // Lower-cased afresh for each entry, because an earlier replacement may have moved the
        // positions found in l.
        const std::string lowered_w = text::lower(w);
        // Positions found in the lower-cased text cut the working text only when both line up.
        if (lowered_w.size() != w.size()) continue;
        // One search per entry, so only the first occurrence changes: "doctor and doctor" gives
        // "dr. and doctor".
        const std::size_t p = lowered_w.find(r.spoken);
        if (p == std::string::npos) continue;
        std::string written(r.written);
        // A capital at the start of the phrase carries over: "Doctor Lee" gives "Dr. Lee".
        if (text::is_upper(w[p])) written[0] = text::to_upper(written[0]);
        w = w.substr(0, p) + written + w.substr(p + r.spoken.size());
    }
    if (!changed) return std::nullopt;
    return w;
}

}  // namespace textnorm::itn::en::whitelist
