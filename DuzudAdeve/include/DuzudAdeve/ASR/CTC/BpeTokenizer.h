#pragma once
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/foundation/LocalizedError.h"

namespace DuzudAdeve {

// A byte-pair-encoding model read from a CTC model folder's tokenizer.json, applied to the normalised
// text of short terms. Never changed after loading, so one instance may be shared across threads.
class BpeTokenizer {
public:
    class Error : public platform::LocalizedError {
    public:
        enum class Kind { fileNotFound, invalidJSON, missingField, unsupportedTokenizerType };
        static Error fileNotFound(const std::filesystem::path& file);
        static Error invalidJSON(const std::string& message);
        static Error missingField(const std::string& field);
        static Error unsupportedTokenizerType(const std::string& type);
        Kind kind() const { return kind_; }

    private:
        Error(Kind kind, const std::string& description) : platform::LocalizedError(description), kind_(kind) {}
        Kind kind_;
    };

    // Reads "<folder>/tokenizer.json". Throws Error, or the platform's file and JSON errors unchanged.
    static std::shared_ptr<const BpeTokenizer> load(const std::filesystem::path& folder);

    // Lower case, NFKC, every space made U+2581 (one more in front when asked), then the learned merges
    // over the characters; unknown symbols give the id of "<unk>", or 0. addSpecialTokens has no effect.
    std::vector<int> encode(const std::string& text, bool addSpecialTokens, bool prependWordBoundary) const;

    const std::unordered_map<std::string, int>& vocab() const { return vocab_; }
    const std::vector<std::pair<std::string, std::string>>& merges() const { return merges_; }
    const std::unordered_map<std::string, int>& addedTokens() const { return addedTokens_; }

private:
    BpeTokenizer() = default;
    int idOf(const std::string& symbol) const;

    std::unordered_map<std::string, int> vocab_;
    std::vector<std::pair<std::string, std::string>> merges_;
    std::unordered_map<std::string, int> addedTokens_;
    std::map<std::pair<std::string, std::string>, std::size_t> ranks_;  // first occurrence of each pair
};

}  // namespace DuzudAdeve
