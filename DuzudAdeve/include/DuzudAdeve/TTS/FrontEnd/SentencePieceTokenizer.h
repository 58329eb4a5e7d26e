#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace DuzudAdeve {

// Text to the token ids of a SentencePiece unigram model: the best segmentation by piece scores, with
// byte pieces for characters the model lacks. Immutable; any number of threads may encode at once.
class SentencePieceTokenizer {
public:
    // Throws SentencePieceProto::ParseError.
    explicit SentencePieceTokenizer(std::span<const std::uint8_t> modelData);
    ~SentencePieceTokenizer();
    SentencePieceTokenizer(SentencePieceTokenizer&&) noexcept;
    SentencePieceTokenizer& operator=(SentencePieceTokenizer&&) noexcept;

    // Spaces become "▁" and one "▁" goes in front; nothing else is normalised. Never fails.
    std::vector<int> encode(std::string_view text) const;
    // The best segmentation of already-marked text ("▁" for spaces).
    std::vector<int> viterbiDecode(std::string_view text) const;

private:
    struct Impl;
    std::shared_ptr<const Impl> impl_;
    friend struct SentencePieceTokenizerInternals;
};

}  // namespace DuzudAdeve
