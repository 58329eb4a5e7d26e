// The vocabulary file of a Parakeet version: token id -> piece.
#include <charconv>
#include <fstream>
#include <limits>
#include <sstream>

#include <nlohmann/json.hpp>

#include "DuzudAdeve/ASR/Parakeet/AsrModels.h"

namespace DuzudAdeve {

namespace fs = std::filesystem;

namespace {

// A decimal integer with an optional sign and nothing else; ids beyond the token range are skipped.
std::optional<int> tokenIdFromKey(const std::string& key) {
    std::string_view digits = key;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty() || digits.front() < '0' || digits.front() > '9') return std::nullopt;
    long long value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    if (negative) value = -value;
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(value);
}

std::string readWholeFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("The file could not be opened.");
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) throw std::runtime_error("The file could not be read.");
    return std::move(bytes).str();
}

}  // namespace

TokenVocabulary AsrModels::parseVocabulary(const fs::path& file) {
    std::error_code existsError;
    if (!fs::exists(file, existsError)) {
        logger().warning("Vocabulary file not found at " + file.string() +
                         ". Please ensure the vocab file is downloaded with the models.");
        throw AsrModelsError::modelNotFound(file.filename().string(), file);
    }

    TokenVocabulary vocabulary;
    try {
        const nlohmann::json json = nlohmann::json::parse(readWholeFile(file));
        // Only an array or an object is a document; a bare value is as unreadable as broken JSON.
        if (!json.is_array() && !json.is_object()) {
            throw std::runtime_error("The top level is neither an array nor an object.");
        }
        const bool allStrings =
            std::all_of(json.begin(), json.end(), [](const nlohmann::json& v) { return v.is_string(); });
        if (!allStrings) throw AsrModelsError::loadingFailed("Vocabulary file has unexpected format");
        if (json.is_array()) {
            for (std::size_t i = 0; i < json.size(); ++i) vocabulary[static_cast<int>(i)] = json[i].get<std::string>();
        } else {
            for (const auto& [key, value] : json.items()) {
                if (auto id = tokenIdFromKey(key)) vocabulary.insert_or_assign(*id, value.get<std::string>());
            }
        }
    } catch (const AsrModelsError&) {
        throw;
    } catch (const std::exception& error) {
        logger().error("Failed to load or parse vocabulary file at " + file.string() + ": " + error.what());
        throw AsrModelsError::loadingFailed("Vocabulary parsing failed");
    }
    logger().info("Loaded vocabulary with " + std::to_string(vocabulary.size()) + " tokens from " + file.string());
    return vocabulary;
}

}  // namespace DuzudAdeve
