#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/foundation/LocalizedError.h"

namespace DuzudAdeve::SentencePieceProto {

struct Piece {
    std::string piece;  // UTF-8
    float score = 0.0f;
    bool operator==(const Piece&) const = default;
};

// A model file that is not a SentencePiece model: truncated, malformed, or with a piece that is not UTF-8.
class ParseError : public platform::LocalizedError {
public:
    enum class Kind { invalidData, unexpectedEnd, invalidUtf8 };
    explicit ParseError(Kind kind);
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// The vocabulary pieces of a serialized model ("tokenizer.model"), in file order.
std::vector<Piece> parse(std::span<const std::uint8_t> bytes);

}  // namespace DuzudAdeve::SentencePieceProto
