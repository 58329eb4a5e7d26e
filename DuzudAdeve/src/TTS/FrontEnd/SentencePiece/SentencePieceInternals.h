#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "DuzudAdeve/TTS/FrontEnd/SentencePieceProto.h"
#include "DuzudAdeve/TTS/FrontEnd/SentencePieceTokenizer.h"

namespace DuzudAdeve {

namespace SentencePieceProto {
// A base-128 varint at `offset`, reading no byte at or past `count`; advances `offset`.
std::uint64_t readVarint(const std::uint8_t* bytes, std::size_t count, std::size_t& offset);
Piece parsePiece(const std::uint8_t* bytes, std::size_t start, std::size_t end);
}  // namespace SentencePieceProto

struct SentencePieceTokenizerInternals {
    static float unknownScore(const SentencePieceTokenizer& tokenizer);
    static std::size_t maxPieceLength(const SentencePieceTokenizer& tokenizer);
    static std::vector<int> byteFallbackIds(const SentencePieceTokenizer& tokenizer, char32_t scalar);
};

}  // namespace DuzudAdeve
