#pragma once
// The language pack's fixed tensors, tokenizer and voice snapshots, read from its constants_bin folder.
// Downloads nothing; every call is stateless and throws LoadError or the platform's read error.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "DuzudAdeve/TTS/FrontEnd/SentencePieceTokenizer.h"
#include "DuzudAdeve/TTS/PocketTTS/PocketTtsVoiceData.h"

namespace DuzudAdeve {

struct PocketTtsConstantsBundle {
    std::vector<float> bosEmbedding;    // 32 values
    std::vector<float> textEmbedTable;  // one row of 1024 per token id
    SentencePieceTokenizer tokenizer;
    std::optional<std::vector<float>> bosBeforeVoice;  // 1024 values; absent in older packs
};

namespace PocketTtsConstantsLoader {

// The payload text is the whole message.
class LoadError : public std::runtime_error {
public:
    enum class Kind { fileNotFound, invalidSize, malformed, tokenizerLoadFailed };
    static LoadError fileNotFound(const std::string& text) { return {Kind::fileNotFound, text, 0, 0}; }
    static LoadError invalidSize(const std::string& text, std::int64_t expected, std::int64_t actual) {
        return {Kind::invalidSize, text, expected, actual};
    }
    static LoadError malformed(const std::string& text) { return {Kind::malformed, text, 0, 0}; }
    static LoadError tokenizerLoadFailed(const std::string& text) { return {Kind::tokenizerLoadFailed, text, 0, 0}; }

    Kind kind() const { return kind_; }
    std::int64_t expected() const { return expected_; }
    std::int64_t actual() const { return actual_; }

private:
    LoadError(Kind kind, const std::string& text, std::int64_t expected, std::int64_t actual)
        : std::runtime_error(text), kind_(kind), expected_(expected), actual_(actual) {}
    Kind kind_;
    std::int64_t expected_;
    std::int64_t actual_;
};

struct SafetensorsTensor {
    std::string dtype;
    std::vector<std::int64_t> shape;
    std::uint64_t byteOffset = 0;  // from the start of the file
    std::uint64_t byteCount = 0;
};

PocketTtsConstantsBundle load(const std::filesystem::path& languageRoot);
PocketTtsVoiceData loadVoice(std::string_view name, const std::filesystem::path& languageRoot);
std::optional<std::vector<float>> loadBosBeforeVoiceIfPresent(const std::filesystem::path& constantsDir);
// The header of a safetensors file; every message starts with "<fileLabel>.safetensors: ".
std::map<std::string, SafetensorsTensor> parseSafetensors(std::string_view bytes, std::string_view fileLabel);
PocketTtsVoiceCacheSnapshot loadVoiceSnapshot(const std::filesystem::path& file, std::string_view voiceName);

}  // namespace PocketTtsConstantsLoader
}  // namespace DuzudAdeve
