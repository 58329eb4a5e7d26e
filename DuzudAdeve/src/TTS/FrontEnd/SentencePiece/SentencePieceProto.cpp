/*
 * Reads the pieces, each a text and a score, out of a serialized protocol buffer model. Each step
 * reads one field, which checks its bounds and moves a shared offset past it, so that fields of no
 * interest are skipped by the same code. A piece is a nested message, parsed again within its own
 * byte range. Truncated or malformed input ends the parse with a ParseError.
 */
#include "DuzudAdeve/src/TTS/FrontEnd/SentencePiece/SentencePieceInternals.h"

#include <cstring>
#include <string>

#include "platform/foundation/Text.h"

namespace DuzudAdeve::SentencePieceProto {

namespace {
std::string description(ParseError::Kind kind) {
    // The errors carry no message of their own: the generic description, with the case's number.
    return "The operation couldn't be completed. (SentencePieceProto.ParseError error " +
           std::to_string(static_cast<int>(kind)) + ".)";
}

// Moves `offset` past `length` bytes, none of them at or past `end`. A length beyond any offset the
// data could have is truncation too.
void skip(std::size_t& offset, std::uint64_t length, std::size_t end) {
    // Comparing with end - offset avoids the overflow that offset + length could cause; it relies
    // on offset never exceeding end.
    if (length > static_cast<std::uint64_t>(INT64_MAX) || length > end - offset) {
        offset = end;
        throw ParseError(ParseError::Kind::unexpectedEnd);
    }
    offset += static_cast<std::size_t>(length);
}

// Types 3, 4, 6 and 7 are not handled, and readField rejects them as invalid data.
enum WireType { varint = 0, fixed64 = 1, lengthDelimited = 2, fixed32 = 5 };

// One field read at `offset`, reading nothing at or past `end`: its number, wire type and where its bytes
// lie (for varints, nothing).
struct Field {
    std::uint64_t number = 0;
    std::uint64_t wireType = 0;
    std::size_t from = 0;
    std::size_t to = 0;
};

Field readField(const std::uint8_t* bytes, std::size_t end, std::size_t& offset) {
    const std::uint64_t tag = readVarint(bytes, end, offset);
    // The low three bits are the wire type and the rest the field number: a tag of 10 means field
    // 1, length-delimited.
    Field field{tag >> 3, tag & 7, offset, offset};
    switch (field.wireType) {
        case varint:
            readVarint(bytes, end, offset);
            break;
        case fixed64:
            skip(offset, 8, end);
            break;
        case lengthDelimited: {
            const std::uint64_t length = readVarint(bytes, end, offset);
            // The range starts after the length prefix, so from and to enclose only the payload.
            field.from = offset;
            skip(offset, length, end);
            break;
        }
        case fixed32:
            skip(offset, 4, end);
            break;
        default:
            throw ParseError(ParseError::Kind::invalidData);
    }
    field.to = offset;
    return field;
}
}  // namespace

ParseError::ParseError(Kind kind) : platform::LocalizedError(description(kind)), kind_(kind) {}

// Each byte adds seven bits, lowest group first, and its high bit says that more follow: AC 02 in
// hex gives 44 + 256 = 300. When the data runs out, offset is left at count.
std::uint64_t readVarint(const std::uint8_t* bytes, std::size_t count, std::size_t& offset) {
    std::uint64_t value = 0;
    for (int k = 0; k < 10; ++k) {
        if (offset >= count) {
            offset = count;
            throw ParseError(ParseError::Kind::unexpectedEnd);
        }
        const std::uint8_t byte = bytes[offset++];
        // Nine bytes fill 63 bits, so the tenth can supply only the top bit and must be the last.
        if (k == 9) {
            if (byte & 0x80) throw ParseError(ParseError::Kind::invalidData);
            return value | (static_cast<std::uint64_t>(byte & 0x01) << 63);
        }
        value |= static_cast<std::uint64_t>(byte & 0x7F) << (7 * k);
        if (!(byte & 0x80)) return value;
    }
    return value;
}

// Fields may come in any order; a repeated one overwrites the earlier value and an absent one
// leaves the default of Piece.
Piece parsePiece(const std::uint8_t* bytes, std::size_t start, std::size_t end) {
    Piece piece;
    std::size_t offset = start;
    while (offset < end) {
        const Field field = readField(bytes, end, offset);
        if (field.wireType == lengthDelimited && field.number == 1) {
            std::string text(reinterpret_cast<const char*>(bytes + field.from), field.to - field.from);
            if (!platform::text::isValidUTF8(text)) throw ParseError(ParseError::Kind::invalidUtf8);
            piece.piece = std::move(text);
        } else if (field.wireType == fixed32 && field.number == 2) {
            const std::uint8_t* b = bytes + field.from;
            // Assembling the bytes lowest first gives the same bits on any host byte order; 00 00
            // 80 BF in hex becomes the float -1.
            const std::uint32_t bits = static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
                                       static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
            std::memcpy(&piece.score, &bits, sizeof bits);
        }
    }
    return piece;
}

std::vector<Piece> parse(std::span<const std::uint8_t> data) {
    std::vector<Piece> pieces;
    std::size_t offset = 0;
    while (offset < data.size()) {
        const Field field = readField(data.data(), data.size(), offset);
        if (field.wireType == lengthDelimited && field.number == 1) {
            // The order of the file must be kept, since the tokenizer uses the index in this
            // vector as the piece id.
            pieces.push_back(parsePiece(data.data(), field.from, field.to));
        }
    }
    return pieces;
}

}  // namespace DuzudAdeve::SentencePieceProto
