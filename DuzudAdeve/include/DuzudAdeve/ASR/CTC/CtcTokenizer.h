#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "DuzudAdeve/ASR/CTC/BpeTokenizer.h"
#include "platform/foundation/LocalizedError.h"

namespace DuzudAdeve {

// Vocabulary terms as CTC token ids: the model folder's byte-pair tokenizer with and without a leading
// word boundary. Immutable once loaded.
class CtcTokenizer {
public:
    class Error : public platform::LocalizedError {
    public:
        enum class Kind { tokenizerNotFound, missingFile, initializationFailed, applicationSupportNotFound };
        static Error tokenizerNotFound(const std::filesystem::path& folder);
        static Error missingFile(const std::string& name, const std::filesystem::path& folder);
        static Error initializationFailed(const std::string& underlyingDescription);
        static Error applicationSupportNotFound();
        Kind kind() const { return kind_; }

    private:
        Error(Kind kind, const std::string& description) : platform::LocalizedError(description), kind_(kind) {}
        Kind kind_;
    };

    // From the 110M model's folder in the default models root.
    static std::shared_ptr<const CtcTokenizer> load();
    // Throws tokenizerNotFound without "<folder>/tokenizer.json", and every failure of the byte-pair
    // tokenizer wrapped as initializationFailed.
    static std::shared_ptr<const CtcTokenizer> load(const std::filesystem::path& folder);

    std::vector<int> encode(const std::string& text) const;
    std::vector<int> encodeWithoutBoundary(const std::string& text) const;
    // Both encodings, the one with the boundary first; one when they are equal.
    std::vector<std::vector<int>> encodeVariants(const std::string& text) const;

    const BpeTokenizer& bpeTokenizer() const { return *bpe_; }

private:
    explicit CtcTokenizer(std::shared_ptr<const BpeTokenizer> bpe) : bpe_(std::move(bpe)) {}
    std::shared_ptr<const BpeTokenizer> bpe_;
};

}  // namespace DuzudAdeve
