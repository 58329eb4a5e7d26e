#pragma once
// The phoneme vocabulary: one symbol (one character) to one id. Private to the family.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace DuzudAdeve {

class KokoroAneVocab {
public:
    KokoroAneVocab() = default;
    explicit KokoroAneVocab(std::unordered_map<std::string, std::int32_t> map) : map_(std::move(map)) {}

    // Reads vocab.json: members named by exactly one character with an integral number in the 32-bit
    // range; every other member is skipped. Throws KokoroAneError vocabMissing / vocabParseFailed,
    // and the JSON reader's error for a file that is not JSON.
    static KokoroAneVocab load(const std::filesystem::path& file);

    // The boundary id, the id of every Unicode scalar found in the map, the boundary id; more than
    // 510 scalars throw KokoroAneError::phonemeSequenceTooLong.
    std::vector<std::int32_t> encode(std::string_view phonemes) const;
    // Unicode scalars of the string: the count encode() checks.
    static std::size_t phonemeLength(std::string_view phonemes);

    const std::unordered_map<std::string, std::int32_t>& map() const { return map_; }

private:
    std::unordered_map<std::string, std::int32_t> map_;
};

}  // namespace DuzudAdeve
