#pragma once
// One voice: 510 rows of 256 floats, one row per phoneme count; a row's first half is the timbre,
// its second half the prosody style. Private to the family.
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

namespace DuzudAdeve {

class KokoroAneVoicePack {
public:
    static constexpr std::size_t elementCount = 510 * 256;
    static constexpr std::size_t byteCount = elementCount * sizeof(float);  // 522,240

    // Throws KokoroAneError::invalidVoicePack unless the storage holds exactly 130,560 floats.
    explicit KokoroAneVoicePack(std::vector<float> storage);

    // The binary form: 130,560 little-endian floats, nothing else.
    static KokoroAneVoicePack load(const std::filesystem::path& file);
    static KokoroAneVoicePack fromBinary(std::string_view bytes);
    // The JSON form: keys "1" ... "510", each 256 numbers.
    static KokoroAneVoicePack loadJSON(std::string_view json);

    std::vector<std::uint8_t> binaryData() const;

    struct Slice {
        std::vector<float> styleS;       // columns 128 to 255 of the row
        std::vector<float> styleTimbre;  // columns 0 to 127
    };
    // The row for a sequence of tokenCount symbols: tokenCount − 1, held within 0 to 509.
    Slice slice(long long tokenCount) const;

    const std::vector<float>& storage() const { return storage_; }

private:
    std::vector<float> storage_;
};

}  // namespace DuzudAdeve
