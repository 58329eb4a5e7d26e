// Recognisers' vocabularies: the Parakeet vocabulary file (an array or an object of pieces) and the
// id-to-piece JSON of the shared tokenizer, then decoding ids through what was read.
#include <cstdint>
#include <exception>
#include <vector>

#include "DuzudAdeve/ASR/Parakeet/AsrModels.h"
#include "DuzudAdeve/ASR/Tokenizer.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto file = fuzzinput::file(fuzzinput::text(data, size), "vocab.json");
    try {
        DuzudAdeve::AsrModels::parseVocabulary(file);
    } catch (const std::exception&) {
    }
    try {
        const DuzudAdeve::Tokenizer tokenizer(file);
        std::vector<int> ids{-1, 0, 1, 2, 3, 1 << 30};
        for (const auto& [id, piece] : tokenizer.vocabulary()) {
            if (ids.size() > 64) break;
            ids.push_back(id);
        }
        tokenizer.decode(ids);
    } catch (const std::exception&) {
    }
    return 0;
}
