/*
 * Builds small model files in memory and checks the parser and the tokenizer against them, then
 * compares the tokenizer with recorded ids for a trained model. The helpers encode protobuf fields
 * by hand, which lets a test produce damaged input as easily as valid input. A piece's id is its
 * position in the list given to the model helper, so the expected id vectors depend on that order.
 * The proto tests cover decoding and error kinds; the tokenizer tests cover segmentation by best
 * total score, tie breaking and the fallback to byte pieces.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "DuzudAdeve/TTS/FrontEnd/SentencePieceProto.h"
#include "DuzudAdeve/TTS/FrontEnd/SentencePieceTokenizer.h"
#include "DuzudAdeve/src/TTS/FrontEnd/SentencePiece/SentencePieceInternals.h"
#include "platform/foundation/testing/TestPaths.h"

using namespace DuzudAdeve;
using Bytes = std::vector<std::uint8_t>;
using Kind = SentencePieceProto::ParseError::Kind;

namespace {
// A model file written field by field, as the model format lays it out.
void varint(Bytes& out, std::uint64_t v) {
    while (v >= 0x80) {
        // The cast keeps the low eight bits, and the set top bit says that more bytes follow. For
        // 300 the first byte is 0xAC (low seven bits 0x2C with 0x80 set), then 300 >> 7 leaves 2
        // as the last byte.
        out.push_back(static_cast<std::uint8_t>(v | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(v));
}
void lengthField(Bytes& out, int field, const Bytes& payload) {
    // A tag is the field number shifted left by three with the wire type in the low bits; type 2
    // means a length and then that many bytes. Field 1 therefore gives 0x0A.
    varint(out, static_cast<std::uint64_t>(field) << 3 | 2);
    varint(out, payload.size());
    out.insert(out.end(), payload.begin(), payload.end());
}
Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }
// Encodes the inside of one piece message, without its outer tag and length, so callers must wrap
// it with lengthField. With withScore false the score field is left out altogether, which is
// different from writing a zero.
Bytes piece(std::string_view s, float score, bool withScore = true) {
    Bytes p;
    lengthField(p, 1, text(s));
    if (withScore) {
        varint(p, 2 << 3 | 5);
        std::uint32_t bits;
        // The bits are copied out and written lowest byte first, because a fixed32 field is
        // little-endian whatever the byte order of the host.
        std::memcpy(&bits, &score, 4);
        for (int i = 0; i < 4; ++i) p.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    }
    varint(p, 3 << 3 | 0);  // the piece's type, ignored
    varint(p, 1);
    return p;
}
// Surrounds the pieces with a length-delimited field 2 and a varint field 5, so each model built
// here also proves that the parser steps over fields it does not use.
Bytes model(const std::vector<std::pair<std::string, float>>& pieces) {
    Bytes m;
    lengthField(m, 2, text("trainer spec, skipped"));
    for (const auto& [s, score] : pieces) lengthField(m, 1, piece(s, score));
    varint(m, 5 << 3 | 0);
    varint(m, 300);
    return m;
}
SentencePieceTokenizer tokenizer(const std::vector<std::pair<std::string, float>>& pieces) {
    return SentencePieceTokenizer(model(pieces));
}
// Returns the kind of the parse error. If the bytes parse after all, ADD_FAILURE marks the test as
// failed, so the placeholder kind returned afterwards cannot let an invalidData case pass.
Kind parseFailure(const Bytes& bytes) {
    try {
        SentencePieceProto::parse(bytes);
    } catch (const SentencePieceProto::ParseError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "parsed";
    return Kind::invalidData;
}
}  // namespace

TEST(SentencePieceProto, ReadsPiecesAndRefusesDamage) {
    const auto pieces = SentencePieceProto::parse(model({{"▁a", -1.5f}, {"b", 0.25f}}));
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0], (SentencePieceProto::Piece{"▁a", -1.5f}));
    EXPECT_EQ(pieces[1], (SentencePieceProto::Piece{"b", 0.25f}));
    // No bytes at all is a valid message with no fields, so it gives an empty list and no error.
    EXPECT_TRUE(SentencePieceProto::parse({}).empty());

    Bytes noScore;
    lengthField(noScore, 1, piece("x", 0, false));
    EXPECT_EQ(SentencePieceProto::parse(noScore)[0].score, 0.0f);

    // Two encoded pieces run together inside one message repeat both fields. Protobuf keeps the
    // last value of a repeated singular field, so "second" and -2 must win.
    Bytes repeated = piece("first", -1);
    const Bytes later = piece("second", -2);
    repeated.insert(repeated.end(), later.begin(), later.end());
    Bytes repeatedModel;
    lengthField(repeatedModel, 1, repeated);
    EXPECT_EQ(SentencePieceProto::parse(repeatedModel)[0], (SentencePieceProto::Piece{"second", -2}));

    // Ten bytes are enough for 64 bits at seven bits each. Here the tenth still has its
    // continuation bit set, so the varint is malformed and not merely cut short.
    Bytes eleven(10, 0xFF);
    eleven.push_back(0x01);
    Bytes badUtf8;
    lengthField(badUtf8, 1, [] {
        Bytes p;
        // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 is not a continuation byte.
        lengthField(p, 1, Bytes{0xC3, 0x28});
        return p;
    }());
    Bytes pastEnd;
    varint(pastEnd, 1 << 3 | 2);
    // The field announces five bytes and only one follows.
    varint(pastEnd, 5);
    pastEnd.push_back('a');
    Bytes hugeLength;
    varint(hugeLength, 1 << 3 | 2);
    // A length of 2^63 does not fit a signed 64-bit offset, so the check must compare it with the
    // bytes left and not add it to the position first.
    varint(hugeLength, std::uint64_t{1} << 63);
    Bytes pieceFixed64Short;
    // The fixed64 field needs eight bytes and the piece holds two. The piece's own end has to be
    // the limit, not just the end of the file.
    lengthField(pieceFixed64Short, 1, Bytes{1 << 3 | 1, 0, 0});
    struct Case {
        const char* name;
        Bytes bytes;
        Kind kind;
    };
    const Case cases[] = {
        {"varint of eleven bytes", eleven, Kind::invalidData},
        {"wire type 3", Bytes{1 << 3 | 3}, Kind::invalidData},
        {"wire type 4", Bytes{1 << 3 | 4}, Kind::invalidData},
        {"wire type 6", Bytes{1 << 3 | 6}, Kind::invalidData},
        {"wire type 7", Bytes{1 << 3 | 7}, Kind::invalidData},
        {"wire type 7 inside a piece", [] { Bytes b; lengthField(b, 1, Bytes{2 << 3 | 7}); return b; }(),
         Kind::invalidData},
        {"length past the end", pastEnd, Kind::unexpectedEnd},
        {"length past any offset", hugeLength, Kind::unexpectedEnd},
        {"piece text not UTF-8", badUtf8, Kind::invalidUtf8},
        {"fixed64 cut short", Bytes{2 << 3 | 1, 1, 2, 3}, Kind::unexpectedEnd},
        {"fixed32 cut short", Bytes{2 << 3 | 5, 1, 2}, Kind::unexpectedEnd},
        {"fixed64 cut short inside a piece", pieceFixed64Short, Kind::unexpectedEnd},
        {"tag cut short", Bytes{0x80}, Kind::unexpectedEnd},
    };
    for (const auto& c : cases) EXPECT_EQ(parseFailure(c.bytes), c.kind) << c.name;

    // Every truncation of a valid model fails or reads a prefix of its pieces; none reads outside.
    const Bytes whole = model({{"▁hello", -2}, {"<0xE2>", 0}, {"wörld", -3}});
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
        const Bytes prefix(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
        try {
            const auto pieces = SentencePieceProto::parse(prefix);
            EXPECT_LE(pieces.size(), 3u);
        } catch (const SentencePieceProto::ParseError& error) {
            // Cutting leaves the remaining bytes as they were, so running out of input is the one
            // acceptable error. A cut that falls between two fields parses and gives the pieces
            // read so far.
            EXPECT_NE(error.kind(), Kind::invalidData) << "cut at " << cut;
        }
    }
}

TEST(SentencePieceProto, VarintsStopAtTheLimit) {
    const Bytes bytes{0x96, 0x01, 0xFF};
    std::size_t offset = 0;
    // 0x96 gives 22 and 0x01 adds 1 << 7, which makes 150. The second argument is the end of the
    // readable range, so the 0xFF behind it must stay unread.
    EXPECT_EQ(SentencePieceProto::readVarint(bytes.data(), 2, offset), 150u);
    EXPECT_EQ(offset, 2u);
    offset = 2;
    EXPECT_THROW(SentencePieceProto::readVarint(bytes.data(), 3, offset), SentencePieceProto::ParseError);
    // The offset moves past the byte that was read even though the call throws.
    EXPECT_EQ(offset, 3u);
    // Nine full bytes carry 63 bits and the final 0x01 supplies the top one, so this is the
    // longest varint that is still legal.
    Bytes max(9, 0xFF);
    max.push_back(0x01);
    offset = 0;
    EXPECT_EQ(SentencePieceProto::readVarint(max.data(), max.size(), offset), UINT64_MAX);
}

TEST(SentencePieceTokenizer, SegmentationRules) {
    // ids:                  0       1      2      3      4      5
    const auto t = tokenizer({{"▁", -1}, {"a", -2}, {"b", -2}, {"ab", -4}, {"▁ab", -6}, {"abc", -9}});
    EXPECT_TRUE(t.encode("").empty());
    // encode puts a "▁" in front of the text and also turns the space into one, which gives piece
    // 0 twice. viterbiDecode takes its text as it stands, without that prefix.
    EXPECT_EQ(t.encode(" "), (std::vector<int>{0, 0}));
    // "▁ab": ▁ab alone scores -6, ▁ + ab -5: the better total wins.
    EXPECT_EQ(t.encode("ab"), (std::vector<int>{0, 3}));
    // Equal totals: ab (-4) against a + b (-4): the longer last piece wins.
    EXPECT_EQ(t.viterbiDecode("ab"), (std::vector<int>{3}));
    // The score for an unknown character lies 10 below the lowest piece score: -9 - 10 = -19.
    EXPECT_FLOAT_EQ(SentencePieceTokenizerInternals::unknownScore(t), -19.0f);
    // Length is counted in characters, not bytes: "▁ab" has three characters but five bytes in
    // UTF-8.
    EXPECT_EQ(SentencePieceTokenizerInternals::maxPieceLength(t), 3u);

    const auto positive = tokenizer({{"a", 0}, {"b", 1.5f}});
    // The lowest score is 0 here, so the result is -10; the positive score plays no part.
    EXPECT_FLOAT_EQ(SentencePieceTokenizerInternals::unknownScore(positive), -10.0f);

    const auto duplicate = tokenizer({{"x", -1}, {"x", -1}});
    // When the same text occurs twice in the model, the later id is the one used.
    EXPECT_EQ(duplicate.viterbiDecode("xx"), (std::vector<int>{1, 1}));

    const auto empty = SentencePieceTokenizer(Bytes{});
    EXPECT_TRUE(empty.encode("anything at all").empty());
    EXPECT_EQ(SentencePieceTokenizerInternals::maxPieceLength(empty), 0u);
}

TEST(SentencePieceTokenizer, ByteFallback) {
    std::vector<std::pair<std::string, float>> pieces{{"▁", -1}, {"a", -1}, {"b", -1}};
    // Adds one piece for each byte value after the three ordinary pieces, so byte b has id 3 + b.
    // Each name is six characters plus the terminator and fits the buffer.
    for (int b = 0; b < 256; ++b) {
        char name[8];
        std::snprintf(name, sizeof name, "<0x%02X>", b);
        pieces.emplace_back(name, 0);
    }
    const auto t = tokenizer(pieces);
    const int e2 = 3 + 0xE2, x82 = 3 + 0x82, xac = 3 + 0xAC;
    // "€" is E2 82 AC in UTF-8 and is no piece itself, so it becomes three byte ids in that order.
    EXPECT_EQ(t.viterbiDecode("a€b"), (std::vector<int>{1, e2, x82, xac, 2}));
    EXPECT_EQ(SentencePieceTokenizerInternals::byteFallbackIds(t, U'€'), (std::vector<int>{e2, x82, xac}));

    // Without byte pieces the character gives nothing, and its neighbours keep their pieces.
    const auto noBytes = tokenizer({{"▁", -1}, {"a", -1}, {"b", -1}, {"<0xE2>", 0}});
    EXPECT_EQ(noBytes.viterbiDecode("a€b"), (std::vector<int>{1, 2}));
    EXPECT_EQ(noBytes.encode("a €b"), (std::vector<int>{0, 1, 0, 2}));
}

namespace {
// A file that cannot be opened gives an empty list, which the size assertions in the test below
// then report.
std::vector<std::string> readLines(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}
std::vector<int> readIds(const std::string& line) {
    std::istringstream in(line);
    std::vector<int> ids;
    for (int id; in >> id;) ids.push_back(id);
    return ids;
}
}  // namespace

TEST(SentencePieceTokenizer, SameIdsAsTheLibraryOnATrainedModel) {
    const std::filesystem::path dir = SENTENCEPIECE_TEST_MODELS;
    std::ifstream in(dir / "tokenizer.model", std::ios::binary);
    // The extra parentheses around the first iterator stop the line from being read as a function
    // declaration.
    const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const SentencePieceTokenizer t(bytes);
    const auto lines = readLines(dir / "lines.txt");
    const auto expected = readLines(dir / "ids.txt");
    // These are assertions and not expectations because the loop below indexes both lists by the
    // same position.
    ASSERT_EQ(lines.size(), 1000u);
    ASSERT_EQ(expected.size(), lines.size());
    const auto pieces = SentencePieceProto::parse(bytes);
    // Joins the text of the pieces and adds up their scores, so two different segmentations of one
    // line can be compared by what they spell and what they cost.
    const auto spelled = [&](const std::vector<int>& ids) {
        std::string text;
        double total = 0;
        for (int id : ids) {
            text += pieces.at(static_cast<std::size_t>(id)).piece;
            total += pieces.at(static_cast<std::size_t>(id)).score;
        }
        return std::pair{text, total};
    };
    std::size_t withBytes = 0;
    std::size_t ties = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto want = readIds(expected[i]);
        const auto got = t.encode(lines[i]);
        if (got != want) {
            // The library breaks some ties between equal totals (runs of one repeated character, where
            // "-" + "----" and "----" + "-" score the same) another way than the longest-last-piece rule:
            // such a line must spell the same pieces' text at the same total, with our last piece longer.
            ++ties;
            const auto [gotText, gotTotal] = spelled(got);
            const auto [wantText, wantTotal] = spelled(want);
            EXPECT_EQ(gotText, wantText) << "line " << i + 1 << ": " << lines[i];
            // The same scores may be added in another order, so the totals are compared with a
            // small tolerance.
            EXPECT_NEAR(gotTotal, wantTotal, 1e-3) << "line " << i + 1 << ": " << lines[i];
            EXPECT_GE(pieces.at(static_cast<std::size_t>(got.back())).piece.size(),
                      pieces.at(static_cast<std::size_t>(want.back())).piece.size())
                << "line " << i + 1;
        }
        for (int id : want) {
            // In this model the ids 3 to 258 are taken as the byte pieces. The break makes
            // withBytes count lines and not single ids.
            if (id >= 3 && id < 3 + 256) {
                ++withBytes;
                break;
            }
        }
    }
    EXPECT_GT(withBytes, 50u);  // the table reaches the byte pieces
    // The bound keeps the tie exception above from hiding a real change in segmentation.
    EXPECT_LE(ties, 5u) << "more lines differ than the known ties explain";
}
