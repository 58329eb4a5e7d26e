/*
 * Reads raw float tables, a SentencePiece model and safetensors voice files from a language pack
 * and checks their sizes and structure before handing them on. For a voice, the name is reduced to
 * a plain file name, the safetensors header is parsed into a table of byte ranges, and the layer
 * caches and offsets are then copied out of the same byte buffer. Later steps rely on earlier
 * checks: the copying code does no bounds checks of its own because the parser has already
 * rejected ranges that leave the file.
 */
#include "DuzudAdeve/src/TTS/PocketTTS/PocketTtsConstantsLoader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>

#include "DuzudAdeve/Shared/AppLogger.h"
#include "DuzudAdeve/TTS/FrontEnd/SentencePieceProto.h"
#include "DuzudAdeve/src/Shared/FileBytes.h"
#include "platform/foundation/Characters.h"
#include "platform/foundation/JsonLibrary.h"
#include "platform/foundation/Text.h"

namespace DuzudAdeve::PocketTtsConstantsLoader {
namespace {

const AppLogger& logger() {
    static const AppLogger instance{"vir.ovoverodev.tts", "PocketTtsConstantsLoader"};
    return instance;
}

constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();

// The bytes are copied with memcpy because a position inside a string has no guaranteed float
// alignment. The caller must make sure that count * 4 bytes are there; a zero count touches
// neither pointer.
std::vector<float> floatsOf(std::string_view bytes, std::size_t count) {
    std::vector<float> values(count);
    if (count) std::memcpy(values.data(), bytes.data(), count * sizeof(float));
    return values;
}

// Used for tensors of a fixed length, where another count means the file doesn't match the model:
// 32 values need 128 bytes.
std::vector<float> loadFloatArray(const std::filesystem::path& url, std::int64_t expectedCount,
                                  const std::string& name) {
    if (!std::filesystem::exists(url)) throw LoadError::fileNotFound(name);
    const std::string bytes = readFileBytes(url);
    const auto count = static_cast<std::int64_t>(bytes.size() / 4);
    if (count != expectedCount) throw LoadError::invalidSize(name, expectedCount, count);
    return floatsOf(bytes, static_cast<std::size_t>(count));
}

// For tables whose row count varies between packs. 768,000 floats with rows of 1024 pass as 750
// rows. On failure the error's expected value is the row size, not a total.
std::vector<float> loadFloatArrayMultipleOf(const std::filesystem::path& url, std::int64_t rowSize,
                                            const std::string& name) {
    if (!std::filesystem::exists(url)) throw LoadError::fileNotFound(name);
    const std::string bytes = readFileBytes(url);
    const auto count = static_cast<std::int64_t>(bytes.size() / 4);
    // Zero needs its own test, since 0 % rowSize is 0 and an empty file would otherwise pass.
    if (count == 0 || count % rowSize != 0) throw LoadError::invalidSize(name, rowSize, count);
    return floatsOf(bytes, static_cast<std::size_t>(count));
}

// A JSON number as an integer, the fraction cut off; values beyond the 64-bit range saturate.
std::int64_t integerOf(const nlohmann::json& number) {
    // Must come before the is_number_integer test, which nlohmann also answers with true for
    // unsigned numbers; reading a value above the signed maximum there would wrap.
    if (number.is_number_unsigned()) {
        const auto value = number.get<std::uint64_t>();
        return value > static_cast<std::uint64_t>(int64Max) ? int64Max : static_cast<std::int64_t>(value);
    }
    if (number.is_number_integer()) return number.get<std::int64_t>();
    const double value = std::trunc(number.get<double>());
    // The constant is 2^63, the first double too large for the type; casting it or anything beyond
    // would be undefined behaviour. So 3.7 gives 3, -3.7 gives -3 and 1e30 gives the maximum.
    if (!(value < 9.2233720368547758e18)) return value > 0 ? int64Max : std::numeric_limits<std::int64_t>::min();
    // Strictly less, because -2^63 itself is representable and converts exactly.
    if (value < -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

// Formats shapes and layer lists for error messages: {2, 1, 125} becomes "[2, 1, 125]" and an
// empty list "[]".
std::string bracketed(const std::vector<std::int64_t>& values) {
    std::string text = "[";
    for (std::size_t i = 0; i < values.size(); ++i) text += (i ? ", " : "") + std::to_string(values[i]);
    return text + "]";
}

// "<digits>" with leading zeros allowed; none for anything else.
std::optional<std::int64_t> layerIndex(std::string_view digits) {
    // Eighteen digits stay below the 64-bit maximum of about 9.2e18, so the accumulation below
    // can't overflow.
    if (digits.empty() || digits.size() > 18) return std::nullopt;
    std::int64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

// Absence is an accepted state and yields nullopt with a debug line. A file that exists but has
// the wrong size still throws.
std::optional<std::vector<float>> loadBosBeforeVoiceIfPresent(const std::filesystem::path& constantsDir) {
    const auto file = constantsDir / "bos_before_voice.bin";
    if (std::filesystem::exists(file)) return loadFloatArray(file, 1024, "bos_before_voice");
    logger().debug(
        "PocketTTS constants_bin/bos_before_voice.bin not present; cloned-voice v1 prefill will fail until the "
        "language pack is updated");
    return std::nullopt;
}

// The embeddings and the tokenizer are required, and the first one missing or misshapen ends the
// load with an exception; a partly filled bundle is never returned.
PocketTtsConstantsBundle load(const std::filesystem::path& languageRoot) {
    const auto constantsDir = languageRoot / "constants_bin";
    auto bosEmbedding = loadFloatArray(constantsDir / "bos_emb.bin", 32, "bos_emb");
    auto textEmbedTable = loadFloatArrayMultipleOf(constantsDir / "text_embed_table.bin", 1024, "text_embed_table");
    const auto tokenizerFile = constantsDir / "tokenizer.model";
    if (!std::filesystem::exists(tokenizerFile)) throw LoadError::fileNotFound("tokenizer.model");
    const std::string modelBytes = readFileBytes(tokenizerFile);
    // An optional lets the tokenizer be built inside the try block and moved out after it.
    std::optional<SentencePieceTokenizer> tokenizer;
    try {
        tokenizer.emplace(std::span(reinterpret_cast<const std::uint8_t*>(modelBytes.data()), modelBytes.size()));
    } catch (const SentencePieceProto::ParseError& error) {
        throw LoadError::tokenizerLoadFailed(error.what());
    }
    auto bosBeforeVoice = loadBosBeforeVoiceIfPresent(constantsDir);
    logger().info("Loaded PocketTTS constants from " + languageRoot.filename().string());
    return {std::move(bosEmbedding), std::move(textEmbedTable), std::move(*tokenizer), std::move(bosBeforeVoice)};
}

// The layout is an 8-byte header length, a JSON header of that size, then the tensor data. The
// result holds descriptions only, no tensor bytes, so the caller must keep the buffer to read
// them.
std::map<std::string, SafetensorsTensor> parseSafetensors(std::string_view bytes, std::string_view fileLabel) {
    const std::string prefix = std::string(fileLabel) + ".safetensors: ";
    const auto byteCount = static_cast<std::uint64_t>(bytes.size());
    if (byteCount < 8) throw LoadError::invalidSize(prefix + "too small", 8, static_cast<std::int64_t>(byteCount));
    std::uint64_t headerLength = 0;
    // The length is little-endian, so the last byte is taken first: bytes 02 01 followed by six
    // zeros give 258. Assembling it by shifts works on hosts of either byte order.
    for (int i = 7; i >= 0; --i) headerLength = (headerLength << 8) | static_cast<std::uint8_t>(bytes[i]);
    // Rejected early so that the signed casts of this length below keep their value.
    if (headerLength > static_cast<std::uint64_t>(int64Max)) {
        throw LoadError::invalidSize(prefix + "header length " + std::to_string(headerLength) + " exceeds Int.max",
                                     int64Max, static_cast<std::int64_t>(byteCount));
    }
    // At least 8 bytes are known to exist here, so the subtraction can't wrap. Passing this test
    // also means dataStart never exceeds the file size.
    if (byteCount - 8 < headerLength) {
        throw LoadError::invalidSize(prefix + "header overflow", static_cast<std::int64_t>(byteCount),
                                     static_cast<std::int64_t>(headerLength));
    }
    nlohmann::json header;
    try {
        header = nlohmann::json::parse(bytes.substr(8, headerLength));
    } catch (const nlohmann::json::exception& error) {
        throw LoadError::malformed(prefix + "header JSON parse failed: " + error.what());
    }
    if (!header.is_object()) throw LoadError::malformed(prefix + "header is not a JSON object");

    const std::uint64_t dataStart = 8 + headerLength;
    std::map<std::string, SafetensorsTensor> tensors;
    for (const auto& [key, value] : header.items()) {
        // The format reserves "__metadata__" for free-form notes; other keys whose value isn't an
        // object are skipped as well.
        if (key == "__metadata__" || !value.is_object()) continue;
        const auto dtype = value.find("dtype");
        const auto shape = value.find("shape");
        const auto offsets = value.find("data_offsets");
        if (dtype == value.end() || !dtype->is_string() || shape == value.end() || !shape->is_array() ||
            offsets == value.end() || !offsets->is_array() || offsets->size() != 2) {
            throw LoadError::malformed(prefix + "malformed entry '" + key + "'");
        }
        SafetensorsTensor tensor;
        tensor.dtype = dtype->get<std::string>();
        for (const auto& dimension : *shape) {
            if (!dimension.is_number()) throw LoadError::malformed(prefix + "bad shape for '" + key + "'");
            tensor.shape.push_back(integerOf(dimension));
        }
        if (!(*offsets)[0].is_number() || !(*offsets)[1].is_number())
            throw LoadError::malformed(prefix + "bad offsets for '" + key + "'");
        const std::int64_t begin = integerOf((*offsets)[0]);
        const std::int64_t end = integerOf((*offsets)[1]);
        // Equal offsets are allowed and describe an empty tensor. This check and the next together
        // ensure end is not negative, which the unsigned cast needs.
        if (end < begin) throw LoadError::invalidSize(prefix + "negative span for '" + key + "'", begin, end);
        // A span before the data area would read the header as tensor bytes.
        if (begin < 0) throw LoadError::malformed(prefix + "bad offsets for '" + key + "'");
        const auto unsignedEnd = static_cast<std::uint64_t>(end);
        // Offsets count from the start of the data area. In a 1,000-byte file with a 92-byte
        // header, data starts at 100 and spans 900 bytes: an end of 900 fits, while 901 throws and
        // reports a reach of 1001.
        if (unsignedEnd > byteCount - dataStart) {
            const std::uint64_t reach = dataStart + unsignedEnd;  // wraps only past 2^64, where Int.max stands in
            throw LoadError::invalidSize(prefix + "tensor '" + key + "' overflows file",
                                         static_cast<std::int64_t>(byteCount),
                                         reach < dataStart || reach > static_cast<std::uint64_t>(int64Max)
                                             ? int64Max
                                             : static_cast<std::int64_t>(reach));
        }
        // Converted to a position in the whole file: with data starting at 100, offsets [16, 48]
        // become byteOffset 116 and byteCount 32.
        tensor.byteOffset = dataStart + static_cast<std::uint64_t>(begin);
        tensor.byteCount = static_cast<std::uint64_t>(end - begin);
        tensors.emplace(key, std::move(tensor));
    }
    return tensors;
}

// Works in three passes: sort the tensors by layer, check that the layers form a complete set,
// then copy each layer's cache and offset. The voice name serves just to label errors.
PocketTtsVoiceCacheSnapshot loadVoiceSnapshot(const std::filesystem::path& file, std::string_view voiceName) {
    const std::string bytes = readFileBytes(file);
    const auto tensors = parseSafetensors(bytes, voiceName);
    const std::string prefix = std::string(voiceName) + ".safetensors: ";

    constexpr std::string_view layerPrefix = "transformer.layers.";
    // The pointers refer into `tensors`, which must stay alive and unchanged until the copying is
    // done. Ordered maps make the index lists below come out ascending.
    std::map<std::int64_t, const SafetensorsTensor*> caches;
    std::map<std::int64_t, const SafetensorsTensor*> offsets;
    for (const auto& [name, tensor] : tensors) {
        if (!name.starts_with(layerPrefix)) continue;
        const std::string_view rest = std::string_view(name).substr(layerPrefix.size());
        // For "transformer.layers.3.self_attn/cache" the rest is "3.self_attn/cache", which splits
        // into index 3 and suffix ".self_attn/cache". Names that don't fit this pattern are passed
        // over without an error.
        const auto dot = rest.find('.');
        if (dot == std::string_view::npos) continue;
        const auto index = layerIndex(rest.substr(0, dot));
        if (!index) continue;
        const auto suffix = rest.substr(dot);
        if (suffix == ".self_attn/cache") caches[*index] = &tensor;
        else if (suffix == ".self_attn/offset") offsets[*index] = &tensor;
    }
    if (caches.empty())
        throw LoadError::invalidSize(prefix + "no transformer.layers.*.self_attn/cache entries", 1, 0);
    std::vector<std::int64_t> cacheIndices, offsetIndices;
    for (const auto& entry : caches) cacheIndices.push_back(entry.first);
    for (const auto& entry : offsets) offsetIndices.push_back(entry.first);
    // Both lists are ascending, so plain equality means the same set of layers: caches 0, 1, 2
    // with offsets 0, 1 is refused.
    if (cacheIndices != offsetIndices) {
        throw LoadError::malformed(prefix + "cache/offset layer indices differ (caches: " + bracketed(cacheIndices) +
                                   ", offsets: " + bracketed(offsetIndices) + ")");
    }
    // Layers must run from 0 without gaps, because the snapshot stores them by position. Indices
    // 0, 1, 3 fail at j = 2 with expected 2 and actual 3. The `at` lookups further down depend on
    // this.
    for (std::size_t j = 0; j < cacheIndices.size(); ++j) {
        if (cacheIndices[j] != static_cast<std::int64_t>(j)) {
            throw LoadError::invalidSize(prefix + "layer indices not contiguous (gap at " + std::to_string(j) + ")",
                                         static_cast<std::int64_t>(j), cacheIndices[j]);
        }
    }
    const auto& shape0 = caches.at(0)->shape;
    // The third dimension is the sequence length and may vary; the others are fixed. A length of
    // 125 means 2 * 1 * 125 * 16 * 64 = 256,000 floats per layer.
    if (shape0.size() != 5 || shape0[0] != 2 || shape0[1] != 1 || shape0[3] != 16 || shape0[4] != 64)
        throw LoadError::malformed(prefix + "unexpected cache shape " + bracketed(shape0));

    PocketTtsVoiceCacheSnapshot snapshot;
    snapshot.cacheSeqLen = shape0[2];
    for (std::size_t i = 0; i < cacheIndices.size(); ++i) {
        const auto& cache = *caches.at(static_cast<std::int64_t>(i));
        const auto& offset = *offsets.at(static_cast<std::int64_t>(i));
        const std::string layer = std::to_string(i);
        // The snapshot has a single cacheSeqLen for all layers, so a layer with a different shape
        // can't be represented.
        if (cache.shape != shape0) {
            throw LoadError::malformed(prefix + "cache shape mismatch at layer " + layer + " (" +
                                       bracketed(cache.shape) + " vs " + bracketed(shape0) + ")");
        }
        if (cache.dtype != "F32")
            throw LoadError::malformed(prefix + "layer " + layer + " cache dtype " + cache.dtype + " (want F32)");
        PocketTtsVoiceCacheSnapshot::LayerCache entry;
        entry.cache = floatsOf(std::string_view(bytes).substr(cache.byteOffset), cache.byteCount / 4);
        // An offset span under 8 bytes cannot hold its counter; it is reported like a wrong shape.
        if (offset.dtype != "I64" || offset.shape != std::vector<std::int64_t>{1} || offset.byteCount < 8) {
            throw LoadError::malformed(prefix + "layer " + layer + " offset shape/dtype unexpected (" +
                                       bracketed(offset.shape) + ", " + offset.dtype + ")");
        }
        std::uint64_t raw = 0;
        // Same little-endian assembly as the header length; the byteCount test above guarantees
        // the eight bytes.
        for (int b = 7; b >= 0; --b) raw = (raw << 8) | static_cast<std::uint8_t>(bytes[offset.byteOffset + b]);
        entry.offset = static_cast<std::int64_t>(raw);
        snapshot.layers.push_back(std::move(entry));
    }
    return snapshot;
}

// Characters outside the allowed set are dropped rather than refused, so "my-voice.1" looks for
// "myvoice1.safetensors". A name with nothing left is reported as a missing file.
PocketTtsVoiceData loadVoice(std::string_view name, const std::filesystem::path& languageRoot) {
    std::string clean;
    for (const auto& character : platform::text::graphemes(name)) {
        // Letters, numbers and "_" only, so a name cannot leave the constants folder.
        if (character == "_" || platform::text::isLetterCharacter(character) ||
            platform::text::isNumberCharacter(character)) {
            clean += character;
        }
    }
    if (clean.empty()) throw LoadError::fileNotFound("invalid voice name: " + std::string(name));
    const auto file = languageRoot / "constants_bin" / (clean + ".safetensors");
    if (!std::filesystem::exists(file)) throw LoadError::fileNotFound(clean + ".safetensors");
    auto snapshot = loadVoiceSnapshot(file, clean);
    logger().info("Loaded PocketTTS voice '" + clean + "' from safetensors (" + std::to_string(snapshot.layers.size()) +
                  " layers, seq=" + std::to_string(snapshot.cacheSeqLen) + ")");
    // The voice is carried entirely by the snapshot; the first two members stay empty and zero.
    return {{}, 0, std::move(snapshot)};
}

}  // namespace DuzudAdeve::PocketTtsConstantsLoader
