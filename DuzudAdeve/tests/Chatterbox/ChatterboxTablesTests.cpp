/*
 * Builds small tensor files byte by byte in a scratch folder, reads them back and compares the
 * values or the exact failure texts. A list of Tensor records becomes a JSON header plus a data
 * block in write, which hands the framed bytes to writeRaw and returns a path to open. malformed
 * turns a refusal into a string, so success and failure are checked with the same EXPECT_EQ. The
 * dimension tests derive from the reader's fixture and send whole table and voice files down the
 * same path.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>

#include <nlohmann/json.hpp>

#include "DuzudAdeve/TTS/Chatterbox/ChatterboxError.h"
#include "DuzudAdeve/src/TTS/Chatterbox/ChatterboxTables.h"
#include "DuzudAdeve/src/TTS/Chatterbox/SafetensorsFile.h"
#include "platform/foundation/testing/ScratchFolder.h"
#include "platform/neural/MultiArray.h"

namespace {

using DuzudAdeve::ChatterboxError;
using Tables = DuzudAdeve::ChatterboxTables;
using Reader = DuzudAdeve::SafetensorsFile;

// One tensor of a file being written: its header entry and its bytes.
struct Tensor {
    std::string name;
    std::string dtype;
    std::vector<std::int64_t> shape;
    // May deliberately disagree with shape and dtype, since write takes the data offsets from this
    // length alone.
    std::string bytes;
};

std::string f32Bytes(const std::vector<float>& values) {
    std::string bytes(values.size() * 4, '\0');
    // An empty vector may return a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!values.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

std::string f16Bytes(const std::vector<float>& values) {
    std::vector<std::uint16_t> halves(values.size());
    // Values compared exactly after a round trip must be representable as halves, as 0.5, -2 and
    // 65504 (the largest finite half) are.
    platform::floatToHalf(values.data(), halves.data(), values.size());
    std::string bytes(values.size() * 2, '\0');
    if (!values.empty()) std::memcpy(bytes.data(), halves.data(), bytes.size());
    return bytes;
}

std::string i32Bytes(const std::vector<std::int32_t>& values) {
    std::string bytes(values.size() * 4, '\0');
    if (!values.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

std::string lengthField(std::uint64_t length) {
    std::string field(8, '\0');
    // Lowest byte first whatever the host order: 300 (0x12C) gives 2C 01 and then six zero bytes.
    for (int i = 0; i < 8; ++i) field[static_cast<std::size_t>(i)] = static_cast<char>((length >> (8 * i)) & 0xff);
    return field;
}

// The suites carry the names of the types they test.
class SafetensorsFile : public ::testing::Test {
protected:
    platform::testing::ScratchFolder scratch{"safetensors"};
    // Bound to a member of scratch, so scratch has to stay declared first: members are initialised
    // in declaration order.
    const std::filesystem::path& folder = scratch.path();

    std::filesystem::path writeRaw(const std::string& name, const std::string& contents) {
        const auto path = folder / name;
        // The temporary stream closes at the end of this statement, so the bytes are on disk
        // before the path is used. Binary mode keeps newline bytes in tensor data from being
        // translated, and a reused name replaces the earlier file.
        std::ofstream(path, std::ios::binary) << contents;
        return path;
    }
    // A well-formed file; `header` may be edited before it is written (metadata, broken entries).
    std::filesystem::path write(const std::string& name, const std::vector<Tensor>& tensors,
                                const std::function<void(nlohmann::json&)>& edit = {}) {
        nlohmann::json header = nlohmann::json::object();
        std::string data;
        for (const Tensor& t : tensors) {
            // Offsets count from the start of the data block, not of the file, and are taken
            // before the bytes are appended. Tensors of 12 and 24 bytes get {0, 12} and {12, 36}.
            header[t.name] = {{"dtype", t.dtype},
                              {"shape", t.shape},
                              {"data_offsets", {data.size(), data.size() + t.bytes.size()}}};
            data += t.bytes;
        }
        // Runs before the dump so that the length field counts the edited text; the data block is
        // not affected.
        if (edit) edit(header);
        const std::string text = header.dump();
        return writeRaw(name, lengthField(text.size()) + text + data);
    }
};

// Returns the failure text without its common prefix, or "no failure" if the call returns.
// Exceptions of other types pass through and fail the test.
std::string malformed(const std::function<void()>& call) {
    try {
        call();
    } catch (const ChatterboxError& e) {
        EXPECT_EQ(e.kind(), ChatterboxError::Kind::malformedAsset);
        return std::string(e.what()).substr(std::string("Chatterbox asset is malformed: ").size());
    }
    return "no failure";
}

TEST_F(SafetensorsFile, OpensOnlyWellFormedHeaders) {
    EXPECT_EQ(malformed([&] { Reader(writeRaw("seven.st", "1234567")); }), "seven.st: truncated header");
    // An empty header surfaces as the JSON library's own exception, which malformed would not
    // catch.
    EXPECT_THROW(Reader(writeRaw("zero.st", lengthField(0))), nlohmann::json::parse_error);
    // Adding the 8 bytes of the field to this length would wrap to 7, so a bound check made by
    // plain addition would let it through.
    EXPECT_EQ(malformed([&] { Reader(writeRaw("ones.st", lengthField(~0ull) + "{}")); }),
              "ones.st: bad JSON header");
    // Announces three header bytes where only two follow.
    EXPECT_EQ(malformed([&] { Reader(writeRaw("long.st", lengthField(3) + "{}")); }),
              "long.st: bad JSON header");
    EXPECT_EQ(malformed([&] { Reader(writeRaw("array.st", lengthField(2) + "[]")); }),
              "array.st: bad JSON header");

    const Tensor one{"x", "F32", {1}, f32Bytes({2.5f})};
    // Metadata of whatever JSON kind is tolerated and is not counted as an entry.
    for (const nlohmann::json& metadata : {nlohmann::json{{"format", "pt"}}, nlohmann::json("text"), nlohmann::json(7)}) {
        const Reader file(write("meta.st", {one}, [&](nlohmann::json& h) { h["__metadata__"] = metadata; }));
        EXPECT_EQ(file.entries().size(), 1u);
        EXPECT_EQ(file.floatValues("x"), std::vector<float>{2.5f});
    }
    struct Broken {
        const char* what;
        nlohmann::json value;
    };
    const Broken broken[] = {
        {"reversed", {{"dtype", "F32"}, {"shape", {1}}, {"data_offsets", {8, 4}}}},
        {"three offsets", {{"dtype", "F32"}, {"shape", {1}}, {"data_offsets", {0, 4, 4}}}},
        {"past the data", {{"dtype", "F32"}, {"shape", {1}}, {"data_offsets", {0, 5}}}},
        {"negative shape", {{"dtype", "F32"}, {"shape", {-1}}, {"data_offsets", {0, 4}}}},
        {"numeric dtype", {{"dtype", 3}, {"shape", {1}}, {"data_offsets", {0, 4}}}},
        {"not an object", "x"},
    };
    // Nothing reads "unused", and the valid "x" stands beside it: opening alone must check the
    // entries. The data is 4 bytes long, so an end offset of 5 is already outside.
    for (const Broken& b : broken) {
        EXPECT_EQ(malformed([&] { Reader(write("bad.st", {one}, [&](nlohmann::json& h) { h["unused"] = b.value; })); }),
                  "bad.st: entry unused")
            << b.what;
    }
}

TEST_F(SafetensorsFile, ReadsTensorsByTheirDtype) {
    // Opening must succeed with all of these; wrong byte counts and unsupported dtypes are refused
    // only when the tensor concerned is read.
    const Reader file(write("t.st", {
        {"cube", "F32", {1, 1, 1}, f32Bytes({4})},
        {"scalar", "F32", {}, f32Bytes({5})},
        {"column", "F32", {3, 1}, f32Bytes({1, 2, 3})},
        {"block", "F16", {1, 2, 3}, f16Bytes({1, 2, 3, 4, 5, 0.5f})},
        {"halves", "F16", {3}, f16Bytes({1, -2, 65504})},
        {"odd", "F16", {3}, f16Bytes({1, 2, 3}).substr(0, 5)},
        {"brain", "BF16", {3}, std::string(6, '\0')},
        {"short", "F32", {2, 3}, std::string(22, '\0')},
        {"long", "F32", {2, 3}, f32Bytes(std::vector<float>(20, 1))},
        {"tokens", "I32", {2}, i32Bytes({-7, 6561})},
        {"wide", "I64", {1}, std::string(8, '\0')},
        {"huge", "F32", {1ll << 40, 1ll << 40, 1}, ""},
        {"empty", "F32", {0, 4}, ""},
    }));
    struct Shape {
        const char* name;
        std::int64_t rows, cols;
    };
    // Leading dimensions of 1 are dropped to reach two, so {1, 2, 3} is 2 by 3, while {3, 1} stays
    // a column. A scalar is 1 by 1, and zero rows are allowed.
    for (const Shape s : {Shape{"cube", 1, 1}, Shape{"scalar", 1, 1}, Shape{"column", 3, 1}, Shape{"block", 2, 3},
                          Shape{"empty", 0, 4}}) {
        const auto table = file.table(s.name);
        EXPECT_EQ(table.rows, s.rows) << s.name;
        EXPECT_EQ(table.cols, s.cols) << s.name;
    }
    EXPECT_EQ(file.table("block").values, (std::vector<float>{1, 2, 3, 4, 5, 0.5f}));
    EXPECT_EQ(file.floatValues("halves"), (std::vector<float>{1, -2, 65504}));
    EXPECT_EQ(file.int32Values("tokens"), (std::vector<std::int32_t>{-7, 6561}));
    EXPECT_EQ(malformed([&] { (void)file.floatValues("odd"); }), "tensor 'odd': 5 bytes not 2-aligned");
    EXPECT_EQ(malformed([&] { (void)file.floatValues("brain"); }), "tensor 'brain': unsupported dtype BF16");
    // 22 bytes also differ from the 24 that the shape needs, but alignment is reported first.
    EXPECT_EQ(malformed([&] { (void)file.table("short"); }), "tensor 'short': 22 bytes not 4-aligned");
    EXPECT_EQ(malformed([&] { (void)file.table("long"); }), "tensor 'long' shape/data mismatch");
    EXPECT_EQ(malformed([&] { (void)file.int32Values("wide"); }), "tensor 'wide': expected I32, got I64");
    // 2^40 times 2^40 is 2^80, which wraps to 0 in 64 bits and would then agree with the empty
    // data.
    EXPECT_EQ(malformed([&] { (void)file.table("huge"); }), "tensor 'huge': shape overflow");
    EXPECT_EQ(malformed([&] { (void)file.table("absent"); }), "missing tensor 'absent'");
}

// A voice file of `tokens` prompt tokens and `frames` feature rows (other values valid).
std::vector<Tensor> voiceTensors(int conditioning, int tokens, int frames, const char* tokenType = "I32") {
    // tokenType changes only the label: the token bytes stay 4 each, even under "I64".
    return {
        {"t3_cond_emb", "F16", {1, conditioning, 1024}, f16Bytes(std::vector<float>(conditioning * 1024, 0.25f))},
        {"prompt_token", tokenType, {1, tokens}, i32Bytes(std::vector<std::int32_t>(tokens, 3))},
        {"prompt_feat", "F32", {1, frames, 80}, f32Bytes(std::vector<float>(frames * 80, 0.5f))},
        {"embedding", "F32", {1, 192}, f32Bytes(std::vector<float>(192, 1))},
    };
}

class ChatterboxTables : public SafetensorsFile {};

TEST_F(ChatterboxTables, DimensionRules) {
    auto tablesOf = [&](int textRows) {
        Tables tables;
        // The value vectors stay empty because validate passes on rows and columns alone.
        tables.textEmb = {textRows, 1024, {}};
        tables.speechEmb = {8194, 1024, {}};
        tables.textPos = {256, 1024, {}};
        tables.speechPos = {1024, 1024, {}};
        return tables;
    };
    struct Case {
        int conditioning, tokens, frames;
        bool fits;
    };
    // Frames must be twice the tokens, so 151 needs 302 and not 300. Tokens stop at 500: 501 with
    // 1002 keeps the ratio and is still refused. The conditioning row count is free, zero
    // included.
    for (const Case c : {Case{34, 150, 300, true}, Case{34, 151, 300, false}, Case{1, 500, 1000, true},
                         Case{34, 501, 1002, false}, Case{0, 0, 0, true}, Case{77, 10, 20, true}}) {
        // Loading accepts the unfit pairs too; only validate judges them.
        const auto voice = Tables::loadVoice(write("voice.st", voiceTensors(c.conditioning, c.tokens, c.frames)));
        EXPECT_EQ(voice.condEmb.rows, c.conditioning);
        EXPECT_EQ(voice.promptTokens.size(), static_cast<std::size_t>(c.tokens));
        const std::string outcome = malformed([&] { Tables::validate(tablesOf(2454), voice); });
        EXPECT_EQ(outcome, c.fits ? "no failure" : "voice dimensions mismatch") << c.tokens << "/" << c.frames;
        // The table rules come first.
        EXPECT_EQ(malformed([&] { Tables::validate(tablesOf(2453), voice); }), "tables dimensions mismatch");
    }
    EXPECT_EQ(malformed([&] { (void)Tables::loadVoice(write("v64.st", voiceTensors(34, 150, 300, "I64"))); }),
              "tensor 'prompt_token': expected I32, got I64");

    // Each text row carries its id, F16 as the repository ships it (rows of 8 here: the sizes are the
    // rules' business, checked above).
    std::vector<float> text(2454 * 8, 0);
    // Halves hold every integer only up to 2048, after which 2049 already rounds. Row 2047, read
    // back below, is therefore still exact.
    for (int id = 0; id < 2454; ++id) text[static_cast<std::size_t>(id) * 8] = static_cast<float>(id);
    const auto tables = Tables::load(write("tables.st", {
        {"text_emb", "F16", {2454, 8}, f16Bytes(text)},
        {"speech_emb", "F32", {3, 8}, f32Bytes(std::vector<float>(24, 1))},
        {"text_pos_emb", "F16", {1, 2, 8}, f16Bytes(std::vector<float>(16, 0))},
        {"speech_pos_emb", "F16", {4, 8}, f16Bytes(std::vector<float>(32, 0))},
    }));
    EXPECT_EQ(tables.textEmb.row(2047)[0], 2047.0f);
    EXPECT_EQ(tables.textPos.rows, 2);
    // The voice keeps its own rules, with 1 token and 2 frames, so the refusal comes from the
    // 8-column tables that load accepted.
    EXPECT_EQ(malformed([&] { Tables::validate(tables, Tables::Voice{{2, 1024, {}}, {1}, {2, 80, {}}, std::vector<float>(192)}); }),
              "tables dimensions mismatch");
    // Both position tables are absent as well, but the speech table is the one named.
    EXPECT_EQ(malformed([&] { (void)Tables::load(write("partial.st", {{"text_emb", "F32", {1, 1}, f32Bytes({1})}})); }),
              "missing tensor 'speech_emb'");
}

}  // namespace
