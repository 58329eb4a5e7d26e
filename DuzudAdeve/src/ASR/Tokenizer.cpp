#include "DuzudAdeve/ASR/Tokenizer.h"

#include "DuzudAdeve/ASR/CTC/CtcDecoding.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <iterator>
#include "platform/foundation/JsonLibrary.h"

#include "platform/foundation/PlatformError.h"

namespace DuzudAdeve {

namespace {

// A base-10 signed 64-bit integer: one optional sign, then digits only; overflow does not parse.
std::optional<long long> decimalId(const std::string& text) {
    std::string_view digits(text);
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    unsigned long long magnitude = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    constexpr unsigned long long maxPositive = 9223372036854775807ULL;
    if (magnitude > maxPositive + (negative ? 1 : 0)) return std::nullopt;
    if (negative) return magnitude == maxPositive + 1 ? INT64_MIN : -static_cast<long long>(magnitude);
    return static_cast<long long>(magnitude);
}

}  // namespace

Tokenizer::Tokenizer(const std::filesystem::path& vocabPath) {
    std::ifstream file(vocabPath, std::ios::binary);
    if (!file) throw platform::PlatformError::fromErrno(errno, "read " + vocabPath.string());
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    vocab_ = nlohmann::json::parse(bytes).get<std::map<std::string, std::string>>();
    for (const auto& [name, piece] : vocab_) {
        const auto id = decimalId(name);
        if (id && *id >= INT32_MIN && *id <= INT32_MAX) idToToken_[static_cast<int>(*id)] = piece;
    }
}

std::optional<std::string> Tokenizer::piece(int id) const {
    const auto found = idToToken_.find(id);
    if (found == idToToken_.end()) return std::nullopt;
    return found->second;
}

std::string Tokenizer::decode(const std::vector<int>& ids) const { return decodeCtcTokenIds(ids, idToToken_); }

}  // namespace DuzudAdeve
