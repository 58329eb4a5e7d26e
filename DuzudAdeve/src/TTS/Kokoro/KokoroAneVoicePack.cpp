/*
 * Loads a voice from its binary or JSON form into one flat, row-major float array and cuts style
 * vectors out of it. Every loading path ends in the constructor, whose size check is what lets
 * slice() index without checks of its own. The array does not change after construction.
 */
#include "DuzudAdeve/src/TTS/Kokoro/KokoroAneVoicePack.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <fstream>
#include <sstream>

#include "DuzudAdeve/TTS/Kokoro/KokoroAneConstants.h"
#include "DuzudAdeve/TTS/KokoroAneError.h"
#include "platform/foundation/JsonLibrary.h"

namespace DuzudAdeve {

// fromBinary() and binaryData() copy raw bytes with no swapping, which is right only where memory
// order equals file order.
static_assert(std::endian::native == std::endian::little, "voice packs are little-endian floats");

KokoroAneVoicePack::KokoroAneVoicePack(std::vector<float> storage) : storage_(std::move(storage)) {
    if (storage_.size() != elementCount) {
        throw KokoroAneError::invalidVoicePack("expected 130560 fp32 elements, got " + std::to_string(storage_.size()));
    }
}

KokoroAneVoicePack KokoroAneVoicePack::fromBinary(std::string_view bytes) {
    // The division below would drop a partial float: 522,242 bytes would yield exactly 130,560
    // elements and pass the constructor's check. The remainder therefore has to be refused here.
    if (bytes.size() % sizeof(float) != 0) {
        throw KokoroAneError::invalidVoicePack("file size " + std::to_string(bytes.size()) +
                                               " is not a multiple of sizeof(Float)=4");
    }
    std::vector<float> storage(bytes.size() / sizeof(float));
    // Skipped for empty input, where the pointers may be null; the constructor then refuses the
    // zero elements.
    if (!bytes.empty()) std::memcpy(storage.data(), bytes.data(), bytes.size());
    return KokoroAneVoicePack(std::move(storage));
}

KokoroAneVoicePack KokoroAneVoicePack::load(const std::filesystem::path& file) {
    if (!std::filesystem::exists(file)) throw KokoroAneError::voicePackMissing(file);
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::filesystem::filesystem_error("cannot read the voice pack", file, std::make_error_code(std::errc::io_error));
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return fromBinary(bytes.str());
}

KokoroAneVoicePack KokoroAneVoicePack::loadJSON(std::string_view text) {
    const auto json = nlohmann::json::parse(text);
    if (!json.is_object()) throw KokoroAneError::invalidVoicePack("JSON voice pack is not an object");
    std::vector<float> storage;
    storage.reserve(elementCount);
    const auto cols = static_cast<std::size_t>(KokoroAneConstants::voicePackCols);
    for (int i = 1; i <= KokoroAneConstants::voicePackRows; ++i) {
        // Rows are looked up by number because the JSON library iterates keys as text, where "10"
        // comes before "2". Members with other names are ignored.
        const auto row = json.find(std::to_string(i));
        // The end test must come first, since the later conditions dereference the iterator.
        const bool usable = row != json.end() && row->is_array() && row->size() == cols &&
                            std::all_of(row->begin(), row->end(), [](const auto& v) { return v.is_number(); });
        if (!usable) {
            throw KokoroAneError::invalidVoicePack("JSON voice pack row " + std::to_string(i) +
                                                   " missing or not 256 numbers");
        }
        for (const auto& value : *row) storage.push_back(static_cast<float>(value.template get<double>()));
    }
    return KokoroAneVoicePack(std::move(storage));
}

std::vector<std::uint8_t> KokoroAneVoicePack::binaryData() const {
    std::vector<std::uint8_t> bytes(storage_.size() * sizeof(float));
    std::memcpy(bytes.data(), storage_.data(), bytes.size());
    return bytes;
}

// A count of 3 picks row 2, which starts at element 512: the timbre is elements 512 to 639 and the
// style 640 to 767. Counts of 0 and 1 both give row 0, and 600 gives row 509. Each half has the
// 128 values synthesize() insists on.
KokoroAneVoicePack::Slice KokoroAneVoicePack::slice(long long tokenCount) const {
    const long long row = std::clamp(tokenCount - 1, 0LL, static_cast<long long>(KokoroAneConstants::voicePackRows - 1));
    const auto start = storage_.begin() + row * KokoroAneConstants::voicePackCols;
    return {std::vector<float>(start + 128, start + 256), std::vector<float>(start, start + 128)};
}

}  // namespace DuzudAdeve
