#include "textnorm/testing/Grammars.h"

#include <zlib.h>

#include <vector>

#include "textnorm/grammars/builder/Grammar.h"
#include "textnorm/src/fst/languages.h"

namespace textnorm::testing {

namespace {

const fst::Grammar& classifier(std::string_view code) {
    if (code == "de") return fst::de::CLASSIFY.get();
    if (code == "es") return fst::es::CLASSIFY.get();
    if (code == "fr") return fst::fr::CLASSIFY.get();
    if (code == "hi") return fst::hi::CLASSIFY.get();
    if (code == "ja") return fst::ja::CLASSIFY.get();
    if (code == "zh") return fst::zh::CLASSIFY.get();
    return fst::en::CLASSIFY.get();
}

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
    const auto best = grammar::best_paths(classifier(language), text, 1);
    if (best.empty() || best[0].text.empty()) return std::nullopt;
    return best[0].text;
}

std::string normalize(std::string_view language, std::string_view text) {
    return fst::normalizer(language)(text);
}

std::size_t inflateMembers(std::string_view language) {
    std::size_t total = 0;
    std::vector<unsigned char> out(1 << 20);
    for (const fst::GrammarTable* table : members(language)) {
        const std::string_view bytes = table->bytes();
        z_stream z{};
        if (inflateInit2(&z, 15 + 16) != Z_OK) return 0;
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
        z.avail_in = static_cast<uInt>(bytes.size());
        int status = Z_OK;
        while (status == Z_OK) {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            status = inflate(&z, Z_NO_FLUSH);
            total += out.size() - z.avail_out;
        }
        inflateEnd(&z);
        if (status != Z_STREAM_END) return 0;
    }
    return total;
}

}  // namespace textnorm::testing
