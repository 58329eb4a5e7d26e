/*
 * Loads a token vocabulary in two separate steps: read returns raw bytes, and parse turns JSON
 * text into a map from id to piece. Splitting them lets callers tell I/O failures from malformed
 * content.
 */
#include "DuzudAdeve/src/ASR/Parakeet/TokenVocabularyFile.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "platform/foundation/JsonLibrary.h"

namespace DuzudAdeve::TokenVocabularyFile {

namespace {

// One sign at most: from_chars alone would also take "+-4" once the "+" is cut off.
std::optional<int> tokenIdFromKey(std::string_view key) {
    bool negative = false;
    if (!key.empty() && (key.front() == '+' || key.front() == '-')) {
        negative = key.front() == '-';
        key.remove_prefix(1);
    }
    // After the sign a digit is required, so "-7" gives -7, while "-" and "+-4" give nothing.
    if (key.empty() || key.front() < '0' || key.front() > '9') return std::nullopt;
    long long value = 0;
    const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), value);
    if (error != std::errc() || end != key.data() + key.size()) return std::nullopt;
    if (negative) value = -value;
    // Parsing into long long first lets 3000000000 be read and then rejected here instead of
    // wrapping.
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(value);
}

}  // namespace

std::string read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::system_error(errno, std::generic_category(), "Could not read " + file.string());
    std::ostringstream bytes;
    // An empty file sets failbit on bytes, not on in, so it comes back as an empty string, which
    // parse then rejects.
    bytes << in.rdbuf();
    if (in.bad()) throw std::system_error(EIO, std::generic_category(), "Could not read " + file.string());
    return std::move(bytes).str();
}

std::optional<TokenVocabulary> parse(std::string_view json) {
    const nlohmann::json document = nlohmann::json::parse(json);
    if (!document.is_array() && !document.is_object())
        throw std::invalid_argument("The top level is neither an array nor an object.");
    // Checked before building, so one non-string value discards the whole document. An empty array
    // or object passes and yields an empty vocabulary.
    if (!std::all_of(document.begin(), document.end(), [](const nlohmann::json& v) { return v.is_string(); }))
        return std::nullopt;
    TokenVocabulary vocabulary;
    if (document.is_array()) {
        for (std::size_t i = 0; i < document.size(); ++i)
            vocabulary[static_cast<int>(i)] = document[i].get<std::string>();
        return vocabulary;
    }
    for (const auto& [key, value] : document.items()) {
        // "+7" sorts before "7", so the piece under "7" overwrites the earlier one.
        if (const auto id = tokenIdFromKey(key)) vocabulary.insert_or_assign(*id, value.get<std::string>());
    }
    return vocabulary;
}

}  // namespace DuzudAdeve::TokenVocabularyFile
