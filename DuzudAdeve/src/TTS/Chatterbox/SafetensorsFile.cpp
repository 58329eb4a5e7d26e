/*
 * Opens a safetensors file, checks its header and copies tensors out as typed values, then uses
 * that to fill and check the Chatterbox tables and voice. The constructor validates each entry's
 * byte range once, and the readers rely on this when they copy from the data region without
 * further bounds checks. table() adds the check that shape and data agree. Loading does not judge
 * dimensions against the models; validate() does that as a separate call.
 */
#include "DuzudAdeve/src/TTS/Chatterbox/SafetensorsFile.h"

#include <nlohmann/json.hpp>

#include <cstring>

#include "DuzudAdeve/TTS/Chatterbox/ChatterboxConstants.h"
#include "DuzudAdeve/TTS/Chatterbox/ChatterboxError.h"
#include "DuzudAdeve/src/Shared/FileBytes.h"
#include "DuzudAdeve/src/TTS/Chatterbox/ChatterboxTables.h"
#include "platform/neural/MultiArray.h"

namespace DuzudAdeve {

namespace {

// The parser stores non-negative integers as unsigned and negative ones as signed, hence two
// branches. Floating-point numbers are refused, even 3.0.
bool nonNegativeInteger(const nlohmann::json& value, std::int64_t& out) {
    if (value.is_number_unsigned()) {
        const auto v = value.get<std::uint64_t>();
        // A larger value would turn negative in the cast.
        if (v > static_cast<std::uint64_t>(INT64_MAX)) return false;
        out = static_cast<std::int64_t>(v);
        return true;
    }
    if (value.is_number_integer()) {
        out = value.get<std::int64_t>();
        return out >= 0;
    }
    return false;
}

// On false the entry may be partly filled, so the caller must discard it.
bool readEntry(const nlohmann::json& value, std::int64_t dataLength, SafetensorsFile::Entry& entry) {
    if (!value.is_object()) return false;
    auto dtype = value.find("dtype");
    auto shape = value.find("shape");
    auto offsets = value.find("data_offsets");
    if (dtype == value.end() || !dtype->is_string()) return false;
    if (shape == value.end() || !shape->is_array()) return false;
    if (offsets == value.end() || !offsets->is_array() || offsets->size() != 2) return false;
    entry.dtype = dtype->get<std::string>();
    for (const auto& dimension : *shape) {
        std::int64_t d = 0;
        if (!nonNegativeInteger(dimension, d)) return false;
        entry.shape.push_back(d);
    }
    // Guarantees 0 <= begin <= end <= dataLength. With 100 data bytes, 96 to 104 is refused, while
    // 100 to 100 is a valid empty tensor.
    return nonNegativeInteger((*offsets)[0], entry.begin) && nonNegativeInteger((*offsets)[1], entry.end) &&
           entry.begin <= entry.end && entry.end <= dataLength;
}

}  // namespace

SafetensorsFile::SafetensorsFile(const std::filesystem::path& file) : data_(readFileBytes(file)) {
    const std::string fileName = file.filename().string();
    // Also keeps size() - 8 below from wrapping around.
    if (data_.size() < 8) throw ChatterboxError::malformedAsset(fileName + ": truncated header");
    std::uint64_t length = 0;
    // Reads from the highest byte down, as the length is little-endian: bytes 0x10, 0x01 and six
    // zeros give 272. The unsigned cast stops bytes from 0x80 up from being sign-extended.
    for (int i = 7; i >= 0; --i) length = (length << 8) | static_cast<unsigned char>(data_[static_cast<std::size_t>(i)]);
    // The length is compared with what remains after the prefix; adding 8 to it first could
    // overflow.
    if (length > static_cast<std::uint64_t>(INT64_MAX) || length > data_.size() - 8) {
        throw ChatterboxError::malformedAsset(fileName + ": bad JSON header");
    }
    const nlohmann::json header = nlohmann::json::parse(data_.begin() + 8, data_.begin() + 8 + static_cast<std::ptrdiff_t>(length));
    if (!header.is_object()) throw ChatterboxError::malformedAsset(fileName + ": bad JSON header");
    dataStart_ = static_cast<std::int64_t>(8 + length);
    const auto dataLength = static_cast<std::int64_t>(data_.size()) - dataStart_;
    for (const auto& [key, value] : header.items()) {
        // This key holds free-form notes about the file, not a tensor, and would fail readEntry().
        if (key == "__metadata__") continue;
        Entry entry;
        // One bad entry refuses the whole file, even if that tensor would not be read.
        if (!readEntry(value, dataLength, entry)) throw ChatterboxError::malformedAsset(fileName + ": entry " + key);
        entries_.emplace(key, std::move(entry));
    }
}

const SafetensorsFile::Entry& SafetensorsFile::entry(const std::string& name) const {
    auto it = entries_.find(name);
    if (it == entries_.end()) throw ChatterboxError::malformedAsset("missing tensor '" + name + "'");
    return it->second;
}

std::vector<float> SafetensorsFile::floatValues(const std::string& name) const {
    const Entry& e = entry(name);
    const auto bytes = static_cast<std::size_t>(e.end - e.begin);
    // Any dtype but F32 is measured as two bytes here; those other than F16 are refused at the
    // end.
    const std::size_t elementSize = e.dtype == "F32" ? 4 : 2;
    if (bytes % elementSize != 0) {
        throw ChatterboxError::malformedAsset("tensor '" + name + "': " + std::to_string(bytes) + " bytes not " +
                                              std::to_string(elementSize) + "-aligned");
    }
    const char* from = data_.data() + dataStart_ + e.begin;
    if (e.dtype == "F32") {
        std::vector<float> values(bytes / 4);
        // An empty vector may give a null pointer, which memcpy must not receive even for zero
        // bytes.
        if (bytes) std::memcpy(values.data(), from, bytes);
        return values;
    }
    if (e.dtype == "F16") {
        std::vector<std::uint16_t> halves(bytes / 2);  // the data region keeps no alignment
        if (bytes) std::memcpy(halves.data(), from, bytes);
        std::vector<float> values(halves.size());
        platform::halfToFloat(halves.data(), values.data(), halves.size());
        return values;
    }
    throw ChatterboxError::malformedAsset("tensor '" + name + "': unsupported dtype " + e.dtype);
}

std::vector<std::int32_t> SafetensorsFile::int32Values(const std::string& name) const {
    const Entry& e = entry(name);
    if (e.dtype != "I32") throw ChatterboxError::malformedAsset("tensor '" + name + "': expected I32, got " + e.dtype);
    const auto bytes = static_cast<std::size_t>(e.end - e.begin);
    if (bytes % 4 != 0) {
        throw ChatterboxError::malformedAsset("tensor '" + name + "': " + std::to_string(bytes) + " bytes not 4-aligned");
    }
    // Copied with memcpy because the tensor may start at an address not aligned for int32.
    std::vector<std::int32_t> values(bytes / 4);
    if (bytes) std::memcpy(values.data(), data_.data() + dataStart_ + e.begin, bytes);
    return values;
}

// Flattens a shape to two dimensions: 2 x 3 x 4 becomes 6 rows of 4, a plain list of 5 becomes one
// row of 5, and a scalar is 1 x 1.
ChatterboxTable SafetensorsFile::table(const std::string& name) const {
    const Entry& e = entry(name);
    ChatterboxTable table;
    table.cols = e.shape.empty() ? 1 : e.shape.back();
    table.rows = 1;
    // Written as k + 1 < size() because size() - 1 would wrap around for a scalar's empty shape.
    for (std::size_t k = 0; k + 1 < e.shape.size(); ++k) {
        // Dimensions come from the file and are only known to be non-negative, so their product
        // may exceed 64 bits.
        if (__builtin_mul_overflow(table.rows, e.shape[k], &table.rows)) {
            throw ChatterboxError::malformedAsset("tensor '" + name + "': shape overflow");
        }
    }
    std::int64_t total = 0;
    if (__builtin_mul_overflow(table.rows, table.cols, &total)) {
        throw ChatterboxError::malformedAsset("tensor '" + name + "': shape overflow");
    }
    table.values = floatValues(name);
    // Ties the shape to the bytes present: a 2 x 3 tensor needs 24 bytes as F32 or 12 as F16. Row
    // lookups by rows and cols depend on this.
    if (static_cast<std::int64_t>(table.values.size()) != total) {
        throw ChatterboxError::malformedAsset("tensor '" + name + "' shape/data mismatch");
    }
    return table;
}

// The values are copied out, so the file's bytes are released on return. A missing tensor throws
// from entry().
ChatterboxTables ChatterboxTables::load(const std::filesystem::path& tablesFile) {
    const SafetensorsFile file(tablesFile);
    ChatterboxTables tables;
    tables.textEmb = file.table("text_emb");
    tables.speechEmb = file.table("speech_emb");
    tables.textPos = file.table("text_pos_emb");
    tables.speechPos = file.table("speech_pos_emb");
    return tables;
}

ChatterboxTables::Voice ChatterboxTables::loadVoice(const std::filesystem::path& voiceFile) {
    const SafetensorsFile file(voiceFile);
    Voice voice;
    voice.condEmb = file.table("t3_cond_emb");
    voice.promptFeat = file.table("prompt_feat");
    voice.promptTokens = file.int32Values("prompt_token");
    // Only the values are kept, so validate() can check the length of the embedding but not its
    // shape.
    voice.embedding = file.table("embedding").values;
    return voice;
}

void ChatterboxTables::validate(const ChatterboxTables& tables, const Voice& voice) {
    namespace C = ChatterboxConstants;
    // Widths must match exactly, while row counts are minimums: rows are picked by id or position,
    // and a table may have more than needed.
    const bool tablesFit = tables.textEmb.cols == C::hiddenSize && tables.speechEmb.cols == C::hiddenSize &&
                           tables.textPos.cols == C::hiddenSize && tables.speechPos.cols == C::hiddenSize &&
                           tables.textEmb.rows >= C::textVocabSize && tables.speechEmb.rows >= C::outputVocabSize &&
                           tables.textPos.rows >= C::prefillLength && tables.speechPos.rows >= C::maxContext;
    if (!tablesFit) throw ChatterboxError::malformedAsset("tables dimensions mismatch");
    // The prompt needs exactly two feature rows per token, so 150 tokens go with 300 rows, and
    // those rows must also fit the mel bucket.
    const bool voiceFits = voice.condEmb.cols == C::hiddenSize && voice.promptFeat.cols == 80 &&
                           voice.promptFeat.rows <= C::melFrameBucket &&
                           voice.promptFeat.rows == 2 * static_cast<std::int64_t>(voice.promptTokens.size()) &&
                           voice.embedding.size() == 192;
    if (!voiceFits) throw ChatterboxError::malformedAsset("voice dimensions mismatch");
}

}  // namespace DuzudAdeve
