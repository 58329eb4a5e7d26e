/*
 * Gives benchmarks access to a language's grammars: one text can go through the engine, through
 * the reference search or through the full normalizer, and the compressed tables can be inflated
 * on their own. The first two share one choice of classifier, so their answers and timings concern
 * the same grammar.
 */
#include "textnorm/testing/Grammars.h"

#include <zlib.h>

#include <memory>
#include <vector>

#include "textnorm/grammars/builder/Grammar.h"
#include "textnorm/src/fst/languages.h"

namespace textnorm::testing {

namespace {

// A code not listed falls back to English without an error; members() does the same, and the two
// lists must stay in step.
const fst::Grammar& classifier(std::string_view code) {
    if (code == "de") return fst::de::CLASSIFY.get();
    if (code == "es") return fst::es::CLASSIFY.get();
    if (code == "fr") return fst::fr::CLASSIFY.get();
    if (code == "hi") return fst::hi::CLASSIFY.get();
    if (code == "ja") return fst::ja::CLASSIFY.get();
    if (code == "zh") return fst::zh::CLASSIFY.get();
    return fst::en::CLASSIFY.get();
}

// Hindi and English have a third, post-processing table.
std::vector<const fst::GrammarTable*> members(std::string_view code) {
    if (code == "de") return {&fst::de::CLASSIFY, &fst::de::VERBALIZE};
    if (code == "es") return {&fst::es::CLASSIFY, &fst::es::VERBALIZE};
    if (code == "fr") return {&fst::fr::CLASSIFY, &fst::fr::VERBALIZE};
    if (code == "hi") return {&fst::hi::CLASSIFY, &fst::hi::VERBALIZE, &fst::hi::POST};
    if (code == "ja") return {&fst::ja::CLASSIFY, &fst::ja::VERBALIZE};
    if (code == "zh") return {&fst::zh::CLASSIFY, &fst::zh::VERBALIZE};
    return {&fst::en::CLASSIFY, &fst::en::VERBALIZE, &fst::en::POST};
}

}  // namespace

std::optional<std::string> classify(std::string_view language, std::string_view text) {
    return fst::engine::apply(classifier(language), text);
}

std::optional<std::string> classifyByReference(std::string_view language, std::string_view text) {
    // Asks for the single best path; an empty output counts as no answer.
    const auto best = grammar::best_paths(classifier(language), text, 1);
    if (best.empty() || best[0].text.empty()) return std::nullopt;
    return best[0].text;
}

std::string normalize(std::string_view language, std::string_view text) {
    return fst::normalizer(language)(text);
}

std::size_t inflateMembers(std::string_view language) {
    std::size_t total = 0;
    for (const fst::GrammarTable* table : members(language)) {
        // Each member whole into one buffer of its decompressed size (the gzip trailer records it), as a
        // loader must have it before it can read a single state.
        const std::string_view bytes = table->bytes();
        // A gzip member has at least a 10-byte header and an 8-byte trailer, so the read of the
        // last four bytes stays inside.
        if (bytes.size() < 18) return 0;
        const auto* tail = reinterpret_cast<const unsigned char*>(bytes.data() + bytes.size() - 4);
        // Little-endian: bytes 00 10 00 00 give 4096. The top byte is widened before its shift,
        // which could overflow an int.
        const std::size_t size = tail[0] | tail[1] << 8 | tail[2] << 16 | static_cast<std::size_t>(tail[3]) << 24;
        const std::unique_ptr<unsigned char[]> out(new unsigned char[size]);
        z_stream z{};
        // 15 is the largest window; adding 16 makes zlib expect a gzip wrapper.
        if (inflateInit2(&z, 15 + 16) != Z_OK) return 0;
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
        z.avail_in = static_cast<uInt>(bytes.size());
        z.next_out = out.get();
        z.avail_out = static_cast<uInt>(size);
        const int status = inflate(&z, Z_FINISH);
        // Comes before the check so that the failing path releases zlib's state too.
        inflateEnd(&z);
        if (status != Z_STREAM_END || z.total_out != size) return 0;
        total += size;
    }
    return total;
}

}  // namespace textnorm::testing
