// The constants folder and the voice snapshots: float tables of every size the reader must judge, the
// tokenizer, and safetensors files written here from the format's description, good and broken.
#include <gtest/gtest.h>

#include <cstring>

#include "DuzudAdeve/src/Shared/FileBytes.h"
#include "DuzudAdeve/src/TTS/PocketTTS/PocketTtsConstantsLoader.h"
#include "DuzudAdeve/testing/TestSupport.h"
#include "DuzudAdeve/tests/PocketTTS/PocketTtsTestSupport.h"
#include "platform/foundation/JsonLibrary.h"

using namespace DuzudAdeve;
using namespace DuzudAdeve::PocketTtsConstantsLoader;
using DuzudAdeve::testing::ScratchFolder;
using DuzudAdeve::testing::writeFile;
using DuzudAdeve::pockettts_testing::modelsDir;
namespace fs = std::filesystem;

namespace {

// Writes `count` floats in the host's byte order, counting up from `start`, so each value tells
// its own index: in floats(32) the last one is 31. A count of 0 gives an empty string.
std::string floats(std::size_t count, float start = 0.0f) {
    std::string bytes(count * 4, '\0');
    for (std::size_t i = 0; i < count; ++i) {
        const float value = start + static_cast<float>(i);
        std::memcpy(bytes.data() + i * 4, &value, 4);
    }
    return bytes;
}

// Shifts the bytes out lowest first, so the result doesn't depend on the host's byte order: 100
// becomes the byte 100 followed by seven zeros. It serves both the header's length prefix and the
// I64 offset tensors.
std::string littleEndian64(std::uint64_t value) {
    std::string bytes(8, '\0');
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

// The layout is the 8-byte header length, the JSON header, then the data. Offsets in the header
// count from the start of the data, so a tensor beginning at 10 lies at byte 8 + header.size() +
// 10 of the file.
std::string safetensors(const std::string& header, const std::string& data) {
    return littleEndian64(header.size()) + header + data;
}

// A voice file of `layers` layers of S positions; `edit` may change the header before it is written.
std::string voiceFile(int layers, int positions, const std::function<void(nlohmann::json&)>& edit = {}) {
    nlohmann::json header = nlohmann::json::object();
    std::string data;
    // Keys and values (2) times positions times 16 * 64 = 1024 floats per row. Three positions
    // make 6144 floats, or 24576 bytes.
    const std::size_t cacheFloats = 2u * positions * 1024u;
    for (int i = 0; i < layers; ++i) {
        const auto name = "transformer.layers." + std::to_string(i) + ".self_attn/";
        // The entry must be written before its bytes are appended, because data.size() at this
        // moment is where the tensor begins.
        header[name + "cache"] = {{"dtype", "F32"},
                                  {"shape", {2, 1, positions, 16, 64}},
                                  {"data_offsets", {data.size(), data.size() + cacheFloats * 4}}};
        // Layer i counts up from i * 1000, so a value shows which layer it came from: element 5 of
        // layer 1 is 1005.
        data += floats(cacheFloats, static_cast<float>(i * 1000));
        header[name + "offset"] = {{"dtype", "I64"}, {"shape", {1}}, {"data_offsets", {data.size(), data.size() + 8}}};
        // The offset differs by layer, so a mix-up between layers shows: with 3 positions, layer 0
        // stores 3 and layer 1 stores 4.
        data += littleEndian64(static_cast<std::uint64_t>(positions + i));
    }
    // The edit changes the header alone, and the data bytes stay as laid out above. It runs before
    // the dump, so the length prefix fits the edited text and the reader gets past it to the
    // edited entry.
    if (edit) edit(header);
    return safetensors(header.dump(), data);
}

// A copy of what a LoadError carried, so a test can compare the fields after the exception is
// gone.
struct Caught {
    LoadError::Kind kind;
    std::string text;
    std::int64_t expected = 0;
    std::int64_t actual = 0;
};

// Turns a LoadError into a value. An exception of another type is not caught here and fails the
// test through GoogleTest.
Caught caught(const std::function<void()>& call) {
    try {
        call();
    } catch (const LoadError& error) {
        return {error.kind(), error.what(), error.expected(), error.actual()};
    }
    // ADD_FAILURE records the failure and goes on. FAIL would not compile here, since it returns
    // without a value from a function that must give one.
    ADD_FAILURE() << "no LoadError";
    return {LoadError::Kind::malformed, "(none)"};
}

// Builds a small valid pack on disk: 32 floats for the first table, two rows of 1024 for the text
// table, and a real tokenizer. Tests then add, spoil or remove single files. GoogleTest makes a
// new fixture object for each test, so changes in one don't reach the next.
class PocketTtsConstantsLoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(constants());
        writeFile(constants() / "bos_emb.bin", floats(32));
        writeFile(constants() / "text_embed_table.bin", floats(2048));
        // The tokenizer is copied from the models folder because it has to parse. If it is absent
        // there, copy_file throws and the set-up fails.
        fs::copy_file(modelsDir() / "tokenizer.model", constants() / "tokenizer.model");
    }
    // The loader is given this folder and finds "constants_bin" below it by itself.
    fs::path root() const { return scratch.path() / "english"; }
    fs::path constants() const { return root() / "constants_bin"; }
    ScratchFolder scratch{"pocket-constants"};
};

}  // namespace

TEST_F(PocketTtsConstantsLoaderTest, FloatTablesTokenizerAndBosBeforeVoice) {
    writeFile(constants() / "bos_emb.bin", floats(32) + "x");  // 129 bytes: the stray byte is ignored
    auto bundle = load(root());
    EXPECT_EQ(bundle.bosEmbedding.size(), 32u);
    EXPECT_EQ(bundle.bosEmbedding[31], 31.0f);
    // Two rows of 1024 are accepted, so the row count is free. Element 1024 is the first of the
    // second row.
    EXPECT_EQ(bundle.textEmbedTable.size(), 2048u);
    EXPECT_EQ(bundle.textEmbedTable[1024], 1024.0f);
    // The set-up writes no bos_before_voice.bin. Its absence is not an error and leaves the
    // optional empty.
    EXPECT_FALSE(bundle.bosBeforeVoice);
    EXPECT_FALSE(bundle.tokenizer.encode("free software").empty());

    writeFile(constants() / "bos_before_voice.bin", floats(1024, 5.0f));
    bundle = load(root());
    ASSERT_TRUE(bundle.bosBeforeVoice);
    EXPECT_EQ(bundle.bosBeforeVoice->front(), 5.0f);

    // `expected` and `actual` count floats, not bytes: a file of 31 floats has 124 bytes and
    // reports 31.
    struct Case {
        std::string file;
        std::string bytes;
        LoadError::Kind kind;
        std::string text;
        std::int64_t expected, actual;
    };
    // An empty text table is refused although 0 is a multiple of 1024. 1500 floats are more than
    // one row but not a whole number of rows, and the error gives the row width, 1024, as
    // expected.
    const std::vector<Case> cases{
        {"bos_emb.bin", floats(31), LoadError::Kind::invalidSize, "bos_emb", 32, 31},
        {"text_embed_table.bin", "", LoadError::Kind::invalidSize, "text_embed_table", 1024, 0},
        {"text_embed_table.bin", floats(1500), LoadError::Kind::invalidSize, "text_embed_table", 1024, 1500},
        {"bos_before_voice.bin", floats(1023), LoadError::Kind::invalidSize, "bos_before_voice", 1024, 1023},
        {"tokenizer.model", "\x0a\x05garbage", LoadError::Kind::tokenizerLoadFailed, "", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ScratchFolder other{"pocket-constants-case"};
        // Every case spoils a fresh copy of the whole pack, so a broken file can't cause the error
        // of a later case. The copy includes the bos_before_voice.bin written above.
        fs::copy(root(), other.path() / "pack", fs::copy_options::recursive);
        writeFile(other.path() / "pack" / "constants_bin" / c.file, c.bytes);
        const auto error = caught([&] { load(other.path() / "pack"); });
        EXPECT_EQ(error.kind, c.kind);
        // An empty text means the message is left open, as for the tokenizer case; the kind and
        // the counts are still compared.
        if (!c.text.empty()) {
            EXPECT_EQ(error.text, c.text);
        }
        EXPECT_EQ(error.expected, c.expected);
        EXPECT_EQ(error.actual, c.actual);
    }

    // The tokenizer is looked for only after both tables loaded.
    fs::remove(constants() / "tokenizer.model");
    EXPECT_EQ(caught([&] { load(root()); }).text, "tokenizer.model");
    // Two files are missing now, and the error names the table, which proves the order of loading.
    fs::remove(constants() / "text_embed_table.bin");
    EXPECT_EQ(caught([&] { load(root()); }).text, "text_embed_table");
}

TEST_F(PocketTtsConstantsLoaderTest, VoicesByCleanName) {
    writeFile(constants() / "alba.safetensors", voiceFile(2, 3));
    const auto voice = loadVoice("alba!", root());
    // A voice read from a snapshot carries its cache and leaves the audio prompt empty with length
    // 0.
    EXPECT_TRUE(voice.audioPrompt.empty());
    EXPECT_EQ(voice.promptLength, 0);
    ASSERT_TRUE(voice.cacheSnapshot);
    // The sequence length comes from the cache's shape, not from the stored offsets, which are 3
    // and 4 here.
    EXPECT_EQ(voice.cacheSnapshot->cacheSeqLen, 3);
    ASSERT_EQ(voice.cacheSnapshot->layers.size(), 2u);
    EXPECT_EQ(voice.cacheSnapshot->layers[1].offset, 4);
    ASSERT_EQ(voice.cacheSnapshot->layers[1].cache.size(), 2u * 3 * 1024);
    EXPECT_EQ(voice.cacheSnapshot->layers[1].cache[5], 1005.0f);

    // Punctuation only names no file; a path cannot be smuggled out of the folder.
    writeFile(root() / "evil.safetensors", voiceFile(1, 1));
    // Nothing is left of this name after cleaning. The error repeats the name as it was given, not
    // the cleaned one.
    EXPECT_EQ(caught([&] { loadVoice("../.!", root()); }).text, "invalid voice name: ../.!");
    // The name is cleaned to "evil" and looked up in the constants folder. The file of that name
    // one level up exists, so finding it would mean that the path had been followed.
    const auto escaped = caught([&] { loadVoice("../evil", root()); });
    EXPECT_EQ(escaped.kind, LoadError::Kind::fileNotFound);
    EXPECT_EQ(escaped.text, "evil.safetensors");
}

// The parser takes bytes and a name for its messages, so no folder is needed. The cases follow a
// file from its length prefix through the JSON to the single entries and their offsets.
TEST(PocketTtsConstantsLoader, SafetensorsHeaderChecks) {
    struct Case {
        std::string name;
        std::string bytes;
        LoadError::Kind kind;
        // The start of the message. The JSON failure ends in the parser library's own words, which
        // the test does not pin down.
        std::string text;
    };
    // The offsets are pasted in as raw text, so a case can hold a wrong count, a string or a
    // number beyond the signed range.
    const auto entry = [](const std::string& offsets) {
        return R"({"t": {"dtype": "F32", "shape": [1], "data_offsets": )" + offsets + "}}";
    };
    const std::string data(20, '\0');
    // Eight zero bytes pass the size check and then fail as empty JSON. A length of 2^63 is one
    // more than a signed 64-bit integer can hold, so it has to be refused before conversion. The
    // end offset 2^64 - 1 would wrap to a small number if the data's start were added to it
    // unchecked; it must be reported as an overflow.
    const std::vector<Case> cases{
        {"7 bytes", std::string(7, '\0'), LoadError::Kind::invalidSize, "v.safetensors: too small"},
        {"header length 0", littleEndian64(0), LoadError::Kind::malformed,
         "v.safetensors: header JSON parse failed: "},
        {"top bit set", littleEndian64(1ULL << 63) + "{}", LoadError::Kind::invalidSize,
         "v.safetensors: header length 9223372036854775808 exceeds Int.max"},
        {"header overflow", littleEndian64(100) + "{}", LoadError::Kind::invalidSize,
         "v.safetensors: header overflow"},
        {"an array", safetensors("[1]", ""), LoadError::Kind::malformed, "v.safetensors: header is not a JSON object"},
        {"no dtype", safetensors(R"({"t": {"shape": [], "data_offsets": [0, 0]}})", ""), LoadError::Kind::malformed,
         "v.safetensors: malformed entry 't'"},
        {"three offsets", safetensors(entry("[0, 1, 2]"), data), LoadError::Kind::malformed,
         "v.safetensors: malformed entry 't'"},
        {"text in shape", safetensors(R"({"t": {"dtype": "F32", "shape": ["a"], "data_offsets": [0, 0]}})", ""),
         LoadError::Kind::malformed, "v.safetensors: bad shape for 't'"},
        {"text offset", safetensors(entry(R"(["0", 4])"), data), LoadError::Kind::malformed,
         "v.safetensors: bad offsets for 't'"},
        {"[10, 9]", safetensors(entry("[10, 9]"), data), LoadError::Kind::invalidSize,
         "v.safetensors: negative span for 't'"},
        {"negative begin", safetensors(entry("[-8, 4]"), data), LoadError::Kind::malformed,
         "v.safetensors: bad offsets for 't'"},
        {"past the end", safetensors(entry("[0, 4]"), "abc"), LoadError::Kind::invalidSize,
         "v.safetensors: tensor 't' overflows file"},
        {"huge end", safetensors(entry("[0, 18446744073709551615]"), data), LoadError::Kind::invalidSize,
         "v.safetensors: tensor 't' overflows file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto error = caught([&] { parseSafetensors(c.bytes, "v"); });
        EXPECT_EQ(error.kind, c.kind);
        EXPECT_TRUE(error.text.starts_with(c.text)) << error.text;
    }
    EXPECT_EQ(caught([&] { parseSafetensors(std::string(7, '\0'), "v"); }).actual, 7);
    const auto overflow = caught([&] { parseSafetensors(littleEndian64(100) + "{}", "v"); });
    // Expected is the size of the whole file, 8 + 2 bytes, and actual is the header length it
    // claims.
    EXPECT_EQ(overflow.expected, 10);
    EXPECT_EQ(overflow.actual, 100);

    // The metadata entry and "x", which is not an object, are skipped without error, and the
    // unknown field "extra" is ignored. The span [10, 10] is empty but valid for a shape of [0].
    const auto tensors = parseSafetensors(
        safetensors(R"({"__metadata__": {"format": "pt"}, "x": 5, "t": {"dtype": "F32", "shape": [0], )"
                    R"("data_offsets": [10, 10], "extra": true}})",
                    data),
        "v");
    ASSERT_EQ(tensors.size(), 1u);
    EXPECT_EQ(tensors.at("t").byteCount, 0u);
    // This literal repeats the header parsed above and must stay identical to it, or the expected
    // offset is wrong.
    const auto headerSize =
        std::string(R"({"__metadata__": {"format": "pt"}, "x": 5, "t": {"dtype": "F32", "shape": [0], )"
                    R"("data_offsets": [10, 10], "extra": true}})")
            .size();
    // Offsets are returned from the start of the file: the prefix, the header, then 10 bytes into
    // the data.
    EXPECT_EQ(tensors.at("t").byteOffset, 8 + headerSize + 10);
}

TEST_F(PocketTtsConstantsLoaderTest, VoiceSnapshotChecks) {
    // Moves a layer's cache and offset together, so the two sets of indices still agree and the
    // numbering alone changes. The data offsets go along, so the layer keeps its values.
    const auto renameLayer = [](nlohmann::json& header, int from, const std::string& to) {
        for (const std::string part : {"cache", "offset"}) {
            const auto old = "transformer.layers." + std::to_string(from) + ".self_attn/" + part;
            header["transformer.layers." + to + ".self_attn/" + part] = header[old];
            header.erase(old);
        }
    };
    struct Case {
        std::string name;
        std::string bytes;
        LoadError::Kind kind;
        std::string text;
        std::int64_t expected = 0, actual = 0;
    };
    // The head count case has 8 * 128 = 1024 floats per row, as many as 16 * 64, so a comparison
    // of sizes alone would miss it. For layers 0 and 2 the error expects index 1 and reports 2.
    const std::vector<Case> cases{
        {"no caches", safetensors("{}", ""), LoadError::Kind::invalidSize,
         "v.safetensors: no transformer.layers.*.self_attn/cache entries", 1, 0},
        {"layers 0 and 2",
         voiceFile(2, 1, [&](nlohmann::json& h) { renameLayer(h, 1, "2"); }), LoadError::Kind::invalidSize,
         "v.safetensors: layer indices not contiguous (gap at 1)", 1, 2},
        {"offsets for one layer fewer",
         voiceFile(6, 1, [](nlohmann::json& h) { h.erase("transformer.layers.5.self_attn/offset"); }),
         LoadError::Kind::malformed,
         "v.safetensors: cache/offset layer indices differ (caches: [0, 1, 2, 3, 4, 5], offsets: [0, 1, 2, 3, 4])"},
        {"a dot for the slash",
         voiceFile(2, 1, [](nlohmann::json& h) {
             // The tensor stays in the file under a name that is not taken for a cache, so layer 1
             // is left with an offset and no cache.
             h["transformer.layers.1.self_attn.cache"] = h["transformer.layers.1.self_attn/cache"];
             h.erase("transformer.layers.1.self_attn/cache");
         }),
         LoadError::Kind::malformed,
         "v.safetensors: cache/offset layer indices differ (caches: [0], offsets: [0, 1])"},
        {"wrong head count",
         voiceFile(1, 1, [](nlohmann::json& h) { h["transformer.layers.0.self_attn/cache"]["shape"] = {2, 1, 1, 8, 128}; }),
         LoadError::Kind::malformed, "v.safetensors: unexpected cache shape [2, 1, 1, 8, 128]"},
        {"layer shapes differ",
         voiceFile(2, 1, [](nlohmann::json& h) { h["transformer.layers.1.self_attn/cache"]["shape"] = {2, 1, 2, 16, 64}; }),
         LoadError::Kind::malformed,
         "v.safetensors: cache shape mismatch at layer 1 ([2, 1, 2, 16, 64] vs [2, 1, 1, 16, 64])"},
        {"F16 cache",
         voiceFile(1, 1, [](nlohmann::json& h) { h["transformer.layers.0.self_attn/cache"]["dtype"] = "F16"; }),
         LoadError::Kind::malformed, "v.safetensors: layer 0 cache dtype F16 (want F32)"},
        {"I32 offset",
         voiceFile(1, 1, [](nlohmann::json& h) { h["transformer.layers.0.self_attn/offset"]["dtype"] = "I32"; }),
         LoadError::Kind::malformed, "v.safetensors: layer 0 offset shape/dtype unexpected ([1], I32)"},
        {"shapeless offset",
         voiceFile(1, 1, [](nlohmann::json& h) { h["transformer.layers.0.self_attn/offset"]["shape"] = nlohmann::json::array(); }),
         LoadError::Kind::malformed, "v.safetensors: layer 0 offset shape/dtype unexpected ([], I64)"},
        {"offset of 4 bytes",
         voiceFile(1, 1, [](nlohmann::json& h) {
             // Shape and type stay right and the span shrinks from 8 bytes to 4. The message
             // therefore shows [1] and I64 although the byte count is what fails.
             auto& offsets = h["transformer.layers.0.self_attn/offset"]["data_offsets"];
             offsets[1] = offsets[0].get<int>() + 4;
         }),
         LoadError::Kind::malformed, "v.safetensors: layer 0 offset shape/dtype unexpected ([1], I64)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(constants() / "v.safetensors", c.bytes);
        const auto error = caught([&] { loadVoiceSnapshot(constants() / "v.safetensors", "v"); });
        EXPECT_EQ(error.kind, c.kind);
        // These messages are compared whole, unlike the header checks, which compare the
        // beginning.
        EXPECT_EQ(error.text, c.text);
        EXPECT_EQ(error.expected, c.expected);
        EXPECT_EQ(error.actual, c.actual);
    }

    // A layer written "03" is layer 3.
    writeFile(constants() / "v.safetensors", voiceFile(4, 2, [&](nlohmann::json& h) { renameLayer(h, 3, "03"); }));
    const auto snapshot = loadVoiceSnapshot(constants() / "v.safetensors", "v");
    ASSERT_EQ(snapshot.layers.size(), 4u);
    // The offset is 2 positions + 3 and the first value 3 * 1000, so the renamed layer kept its
    // data. As text "03" sorts before "1", so layers must be ordered by number to land at index 3.
    EXPECT_EQ(snapshot.layers[3].offset, 5);
    EXPECT_EQ(snapshot.layers[3].cache[0], 3000.0f);
}
