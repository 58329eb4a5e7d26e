// The family's values and readers: variants, constants, errors, stages, compute units, arrays, the
// phoneme vocabulary and voice packs.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>

#include "DuzudAdeve/TTS/Kokoro/KokoroAneComputeUnits.h"
#include "DuzudAdeve/TTS/Kokoro/KokoroAneConstants.h"
#include "DuzudAdeve/TTS/Kokoro/KokoroAneStage.h"
#include "DuzudAdeve/TTS/Kokoro/KokoroAneSynthesisResult.h"
#include "DuzudAdeve/TTS/Kokoro/KokoroAneVariant.h"
#include "DuzudAdeve/TTS/KokoroAneError.h"
#include "DuzudAdeve/tests/Kokoro/KokoroTestSupport.h"
#include "DuzudAdeve/src/TTS/Kokoro/KokoroAneArrays.h"
#include "DuzudAdeve/src/TTS/Kokoro/KokoroAneVocab.h"
#include "DuzudAdeve/src/TTS/Kokoro/KokoroAneVoicePack.h"
#include "platform/foundation/JsonLibrary.h"
#include "platform/foundation/testing/ScratchFolder.h"

using namespace DuzudAdeve;
using DuzudAdeve::kokoro_testing::caught;
using platform::ArrayDataType;
using platform::MultiArray;

namespace {

// Checks the small value types against literal tables and the two file readers against files made
// on the spot. The reader tests write a good file into a scratch folder, load it, then overwrite
// the same path with one variant after another, which works because opening the stream for output
// truncates the old content. Rejected input goes through `caught`, and the error is compared by
// kind or by text. Voice packs start from a storage whose values encode their own position, so a
// slice taken from the wrong row or half shows up as a wrong number.
void writeFile(const std::filesystem::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A pack whose element r*256+c holds r + c/1000, so every row and column is recognisable.
std::vector<float> distinctStorage() {
    std::vector<float> storage(KokoroAneVoicePack::elementCount);
    // Integer division gives the row and the remainder gives the column: element 1795 is row 7,
    // column 3, and holds 7.003.
    for (std::size_t i = 0; i < storage.size(); ++i) storage[i] = static_cast<float>(i / 256) + (i % 256) / 1000.0f;
    return storage;
}

}  // namespace

TEST(KokoroAneVariant, RawValuesOrderVoicesAndRepositories) {
    std::vector<std::string> raws;
    for (auto v : KokoroAneVariants::allCases) raws.emplace_back(KokoroAneVariants::rawValue(v));
    EXPECT_EQ(raws, (std::vector<std::string>{"english", "mandarin", "japanese", "spanish", "french"}));
    EXPECT_EQ(KokoroAneVariants::fromRawValue("french"), KokoroAneVariant::french);
    // Raw values match whole and with case, so neither "French" nor the short "fr" is accepted.
    for (const char* bad : {"French", "fr", "", "ENGLISH"}) EXPECT_FALSE(KokoroAneVariants::fromRawValue(bad)) << bad;

    struct Row {
        KokoroAneVariant variant;
        const char* voice;
        std::size_t voices;
        bool subdir;
        Repo repo;
    };
    // Spanish and French share the English repository and its flat voice layout, while Mandarin
    // and Japanese have repositories of their own with a voices subfolder.
    for (const auto& row : {Row{KokoroAneVariant::english, "af_heart", 54, false, Repo::kokoroAne},
                            Row{KokoroAneVariant::mandarin, "zf_001", 103, true, Repo::kokoroAneZh},
                            Row{KokoroAneVariant::japanese, "jf_alpha", 5, true, Repo::kokoroAneJa},
                            Row{KokoroAneVariant::spanish, "ef_dora", 3, false, Repo::kokoroAne},
                            Row{KokoroAneVariant::french, "ff_siwis", 1, false, Repo::kokoroAne}}) {
        SCOPED_TRACE(KokoroAneVariants::rawValue(row.variant));
        EXPECT_EQ(KokoroAneVariants::defaultVoice(row.variant), row.voice);
        const auto& voices = KokoroAneVariants::knownVoices(row.variant);
        EXPECT_EQ(voices.size(), row.voices);
        // The default voice has to be in the variant's own list, or the default would name a voice
        // the variant does not know.
        EXPECT_NE(std::find(voices.begin(), voices.end(), row.voice), voices.end());
        EXPECT_EQ(KokoroAneVariants::useVoicesSubdir(row.variant), row.subdir);
        EXPECT_EQ(KokoroAneVariants::repo(row.variant), row.repo);
    }
    const auto& zh = KokoroAneConstants::mandarinVoices();
    // These indexes pin the order of the list: three entries come before "zf_001", and the change
    // from zf_ to zm_ falls between 57 and 58.
    EXPECT_EQ(zh[3], "zf_001");
    EXPECT_EQ(zh[57], "zf_099");
    EXPECT_EQ(zh[58], "zm_009");
    EXPECT_EQ(zh.back(), "zm_100");
    EXPECT_EQ(KokoroAneConstants::englishVoices().back(), "zm_yunyang");
}

TEST(KokoroAneError, EveryText) {
    struct Row {
        KokoroAneError error;
        const char* text;
    };
    // Whole messages are compared, so a change of wording or punctuation fails here. The
    // voiceNotFound row with no voices keeps the space after "Available:".
    const Row rows[] = {
        {KokoroAneError::modelNotLoaded("KokoroAlbert.mlmodelc"),
         "KokoroAne model 'KokoroAlbert.mlmodelc' not loaded. Call initialize() first."},
        {KokoroAneError::downloadFailed("x"), "KokoroAne download failed: x"},
        {KokoroAneError::vocabMissing("/m/vocab.json"), "KokoroAne vocab.json not found at /m/vocab.json."},
        {KokoroAneError::vocabParseFailed("/m/vocab.json", "expected top-level JSON object"),
         "KokoroAne vocab.json at /m/vocab.json is malformed: expected top-level JSON object"},
        {KokoroAneError::voicePackMissing("/m/af.bin"), "KokoroAne voice pack not found at /m/af.bin."},
        {KokoroAneError::voiceNotFound("xx", "french", {}),
         "KokoroAne voice 'xx' is not available for the french variant. Available: "},
        {KokoroAneError::voiceNotFound("xx", "spanish", {"ef_dora", "em_alex"}),
         "KokoroAne voice 'xx' is not available for the spanish variant. Available: ef_dora, em_alex"},
        {KokoroAneError::invalidVoicePack("r"), "KokoroAne voice pack is invalid: r"},
        {KokoroAneError::phonemeSequenceTooLong(600), "KokoroAne phoneme sequence has 600 characters (max 510)."},
        {KokoroAneError::inputProcessingFailed("(empty input)"), "KokoroAne input processing failed: (empty input)"},
        {KokoroAneError::acousticFramesExceedCap(2001, 2000),
         "KokoroAne PostAlbert produced T_a=2001 frames > MAX_FRAMES=2000. Chunk the input."},
        {KokoroAneError::predictionFailed("postAlbert", "boom"), "KokoroAne stage 'postAlbert' failed: boom"},
        {KokoroAneError::unexpectedOutputShape("tail", "MLMultiArray for 'audio'", "nil"),
         "KokoroAne stage 'tail' returned unexpected shape (expected MLMultiArray for 'audio', got nil)."},
        {KokoroAneError::nonFiniteModelOutput("postAlbert", "duration"),
         "KokoroAne stage 'postAlbert' returned non-finite values in 'duration'. The neural runtime mis-executed the "
         "model."},
        {KokoroAneError::audioConversionFailed("no"), "KokoroAne audio conversion failed: no"},
    };
    for (const auto& row : rows) EXPECT_STREQ(row.error.what(), row.text);
}

TEST(KokoroAneStage, NamesBundlesAndTimings) {
    std::vector<std::string> bundles;
    for (auto s : KokoroAneStages::allCases) bundles.emplace_back(KokoroAneStages::bundleName(s));
    // The order is the running order of the stages. Two bundles end in _v2 while the stage called
    // 'noise' has no such suffix, so a bundle name cannot be built from the raw value.
    EXPECT_EQ(bundles, (std::vector<std::string>{"KokoroAlbert.mlmodelc", "KokoroPostAlbert.mlmodelc",
                                                 "KokoroAlignment.mlmodelc", "KokoroProsody.mlmodelc",
                                                 "KokoroNoise_v2.mlmodelc", "KokoroVocoder.mlmodelc",
                                                 "KokoroTail_v2.mlmodelc"}));
    EXPECT_EQ(KokoroAneStages::fromRawValue("postAlbert"), KokoroAneStage::postAlbert);
    // Parsing is case-sensitive: the capital P of the bundle name is not accepted in a stage name.
    EXPECT_FALSE(KokoroAneStages::fromRawValue("PostAlbert"));
    KokoroAneStageTimings timings;
    EXPECT_EQ(timings.totalMs(), 0);
    // The subscript and the named fields reach the same storage: 1.5 set by stage and 2 set by
    // field add up to 3.5.
    timings[KokoroAneStage::tail] = 1.5;
    timings.albert = 2;
    EXPECT_EQ(timings.totalMs(), 3.5);
    KokoroAneSynthesisResult result;
    // 48000 samples at 24000 per second last 2 seconds; the test sets no rate itself.
    result.samples.assign(48000, 0.f);
    EXPECT_EQ(result.durationSeconds(), 2.0);
}

TEST(KokoroAneComputeUnits, NamedValuesPresetsAndRelease) {
    using platform::ComputeUnits;
    // Despite its name this preset moves noise to the GPU as well as the tail, while the vocoder
    // stays on the neural engine.
    const auto gpuTail = KokoroAneComputeUnits::aneTailGpu();
    EXPECT_EQ(gpuTail.noise, ComputeUnits::cpuAndGPU);
    EXPECT_EQ(gpuTail.tail, ComputeUnits::cpuAndGPU);
    EXPECT_EQ(gpuTail.vocoder, ComputeUnits::cpuAndNeuralEngine);
    EXPECT_EQ(KokoroAneComputeUnits::aneTailCpu().tail, ComputeUnits::cpuOnly);
    // This system's release: before 27, so the GPU tail; release 27 is reached only when given.
    EXPECT_EQ(KokoroAneComputeUnits::defaultUnits(), gpuTail);
    // 26.4 and 27.0 lie on either side of the switch: below 27 the default is the GPU tail, from
    // 27 on the CPU tail.
    EXPECT_EQ(KokoroAneComputeUnits::defaultUnits({26, 4}), gpuTail);
    EXPECT_EQ(KokoroAneComputeUnits::defaultUnits({27, 0}), KokoroAneComputeUnits::aneTailCpu());
    EXPECT_EQ(KokoroAneComputeUnits::fromPreset(TtsComputeUnitPreset::defaultPreset, {27, 0}),
              KokoroAneComputeUnits::aneTailCpu());
    // A preset that names the GPU tail is kept on release 27; just the default preset depends on
    // the release.
    EXPECT_EQ(KokoroAneComputeUnits::fromPreset(TtsComputeUnitPreset::aneTailGpu, {27, 0}), gpuTail);
    EXPECT_EQ(KokoroAneComputeUnits::fromPreset(TtsComputeUnitPreset::cpuOnly), KokoroAneComputeUnits::cpuOnly());
    EXPECT_EQ(KokoroAneComputeUnits::fromPreset(TtsComputeUnitPreset::allAne), KokoroAneComputeUnits::allAne());
    EXPECT_EQ(KokoroAneComputeUnits::fromPreset(TtsComputeUnitPreset::cpuAndGpu), KokoroAneComputeUnits::cpuAndGpu());
    EXPECT_NO_THROW(KokoroAneComputeUnits::allAne().validate());
    auto bad = KokoroAneComputeUnits::cpuOnly();
    // The cast makes a value outside the named units. The error has to contain the field's path,
    // so a caller learns which stage was set wrongly.
    bad.prosody = static_cast<ComputeUnits>(9);
    EXPECT_NE(std::string(caught([&] { bad.validate(); }).what()).find("computeUnits.prosody"), std::string::npos);
}

TEST(KokoroAneArrays, LayoutSpareBytesAndConversions) {
    const auto a = KokoroAneArrays::makeArray({1, 128}, ArrayDataType::float16);
    // Strides count elements, not bytes: one step in the first dimension skips the 128 elements of
    // a row.
    EXPECT_EQ(a.strides(), (MultiArray::Shape{128, 1}));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a.data()) % 64, 0u);
    // 128 half-precision values take 256 bytes, and the spare bytes come on top. The check is
    // fatal because the scan below relies on the length.
    ASSERT_GE(a.byteLength(), 256u + KokoroAneArrays::spareBytes);
    const auto* bytes = static_cast<const unsigned char*>(a.data());
    // Covers the whole allocation, so the spare bytes must be zero as well as the elements.
    EXPECT_TRUE(std::all_of(bytes, bytes + a.byteLength(), [](unsigned char b) { return b == 0; }));
    // Each stride is the product of the later dimensions: 3 * 4 = 12, then 4, then 1.
    EXPECT_EQ(KokoroAneArrays::makeArray({2, 3, 4}, ArrayDataType::float32).strides(), (MultiArray::Shape{12, 4, 1}));

    std::vector<float> buffer(15, 0.f);
    // A dimension of size 1 is never stepped along, so its stride of 1, where a dense layout has
    // 5, does not break contiguity.
    EXPECT_TRUE(KokoroAneArrays::isContiguous(
        MultiArray::wrap(buffer.data(), 60, {1, 5}, ArrayDataType::float32, {1, 1})));
    // Rows of 5 lie 10 elements apart, which leaves a gap. The last element is at 10 + 4 = 14,
    // just inside the 15 floats of the buffer.
    EXPECT_FALSE(KokoroAneArrays::isContiguous(
        MultiArray::wrap(buffer.data(), 60, {2, 5}, ArrayDataType::float32, {10, 1}) ));

    // These three values are exact in half precision, so the round trip must return them
    // unchanged.
    const std::vector<float> exact{1.0f, 0.5f, -2.0f};
    EXPECT_EQ(KokoroAneArrays::readFloats(KokoroAneArrays::float16Array({1, 3}, exact)), exact);
    const std::vector<float> inexact{0.1f, 2049.0f};
    const auto rounded = KokoroAneArrays::readFloats(KokoroAneArrays::float16Array({2}, inexact));
    // 0.1 has no exact half value, so the expectation goes through the same conversion and is not
    // a literal 0.1.
    EXPECT_EQ(rounded[0], platform::halfToFloat(platform::floatToHalf(0.1f)));
    EXPECT_EQ(rounded[1], 2048.0f);  // halfway between 2048 and 2050: to even
    EXPECT_TRUE(KokoroAneArrays::readFloats(KokoroAneArrays::makeArray({0}, ArrayDataType::float32)).empty());

    // A strided view reads (and converts) as its dense values.
    std::vector<float> padded{1, 2, 3, 99, 4, 5, 6, 99};
    const auto strided = MultiArray::wrap(padded.data(), padded.size() * 4, {2, 3}, ArrayDataType::float32, {4, 1});
    EXPECT_EQ(KokoroAneArrays::readFloats(strided), (std::vector<float>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(KokoroAneArrays::readFloats(KokoroAneArrays::float16Array({2, 3}, strided)),
              (std::vector<float>{1, 2, 3, 4, 5, 6}));
    // Other element types go value by value.
    const auto ints = MultiArray::of<std::int32_t>({3}, {7, -1, 2});
    // The negative value shows that integers are converted by value and keep their sign.
    EXPECT_EQ(KokoroAneArrays::readFloats(KokoroAneArrays::float32Array({3}, ints)), (std::vector<float>{7, -1, 2}));
    const auto half = KokoroAneArrays::float16Array({2}, std::vector<float>{0.25f, 8});
    EXPECT_EQ(KokoroAneArrays::float32Array({2}, half).dataPointer<float>()[1], 8.0f);
}

TEST(KokoroAneVocab, LoadSkipsUnusableMembersAndEncodesScalars) {
    platform::testing::ScratchFolder scratch;
    const auto file = scratch.path() / "vocab.json";
    // Kept are whole numbers that fit 32 bits, including 2.0 and -3, under a key of one character.
    // Dropped are the two-letter key, the empty key, the string, the fraction, null, the array and
    // 4294967296, which is 2 to the power 32.
    writeFile(file, R"({"a": 1, "b": 2.0, "ab": 5, "c": "7", "d": 1.5, "e": null, "f": [1], "": 3,
                        "g": 4294967296, "h": -3, "\u0329": 9, "n\u0329": 10})");
    const auto vocab = KokoroAneVocab::load(file);
    EXPECT_EQ(vocab.map(), (std::unordered_map<std::string, std::int32_t>{
                               {"a", 1}, {"b", 2}, {"h", -3}, {"\u0329", 9}, {"n\u0329", 10}}));
    // The result is wrapped in a 0 at both ends, and "ab" is encoded as "a" then "b", giving {0,
    // 1, 2, 0}.
    EXPECT_EQ(vocab.encode("ab"), (std::vector<std::int32_t>{0, 1, 2, 0}));
    EXPECT_EQ(vocab.encode(""), (std::vector<std::int32_t>{0, 0}));
    // A base letter and a combining mark are one character of the file but two symbols to encode.
    EXPECT_EQ(KokoroAneVocab::phonemeLength("n\u0329"), 2u);
    // Plain "n" is not in the map and is dropped, while the mark gives 9. The 10 stored for the
    // pair is not used, as encoding looks up one scalar at a time.
    EXPECT_EQ(vocab.encode("n\u0329"), (std::vector<std::int32_t>{0, 9, 0}));
    // A symbol without an entry is left out silently, so the output can be shorter than the input
    // plus two.
    EXPECT_EQ(KokoroAneVocab({{"a", 4}}).encode("ab"), (std::vector<std::int32_t>{0, 4, 0}));

    // The limit of 510 applies to the symbols before the two zeros are added, so the longest
    // result has 512 ids.
    EXPECT_EQ(KokoroAneVocab({{"a", 1}}).encode(std::string(510, 'a')).size(), 512u);
    // One symbol more is refused, not cut, and the error carries the actual length.
    const auto tooLong = caught([] { KokoroAneVocab({{"a", 1}}).encode(std::string(511, 'a')); });
    EXPECT_EQ(tooLong.kind(), KokoroAneError::Kind::phonemeSequenceTooLong);
    EXPECT_EQ(tooLong.text(), "511");

    writeFile(file, R"({"ab": 5, "c": "7"})");
    // A file with no usable member still loads, as an empty vocabulary; just the wrong top-level
    // type is an error of shape.
    EXPECT_TRUE(KokoroAneVocab::load(file).map().empty());
    writeFile(file, "[1, 2]");
    EXPECT_EQ(caught([&] { KokoroAneVocab::load(file); }).what(),
              "KokoroAne vocab.json at " + file.string() + " is malformed: expected top-level JSON object");
    EXPECT_EQ(caught([&] { KokoroAneVocab::load(scratch.path() / "none.json"); }).kind(),
              KokoroAneError::Kind::vocabMissing);
    writeFile(file, "{not json");
    // For text that is not JSON the test pins that something is thrown, but not which type.
    EXPECT_THROW(KokoroAneVocab::load(file), std::exception);
}

TEST(KokoroAneVoicePack, BinarySizesSlicesAndJson) {
    platform::testing::ScratchFolder scratch;
    const auto file = scratch.path() / "v.bin";
    const auto storage = distinctStorage();
    // Copies the floats' in-memory bytes, which is the layout the binary reader expects: 130560
    // elements of 4 bytes are 522240 bytes.
    std::string bytes(reinterpret_cast<const char*>(storage.data()), storage.size() * 4);
    ASSERT_EQ(bytes.size(), 522240u);
    writeFile(file, bytes);
    const auto pack = KokoroAneVoicePack::load(file);
    EXPECT_EQ(pack.storage(), storage);

    struct SizeRow {
        std::size_t size;
        const char* text;
    };
    // Four bytes too few leave 130559 whole floats and fail the count, while one byte too many
    // fails the multiple-of-4 check. An empty file is a multiple of 4, so it too is refused by the
    // count.
    for (const auto& row : {SizeRow{522236, "KokoroAne voice pack is invalid: expected 130560 fp32 elements, got 130559"},
                            SizeRow{522241, "KokoroAne voice pack is invalid: file size 522241 is not a multiple of "
                                            "sizeof(Float)=4"},
                            SizeRow{0, "KokoroAne voice pack is invalid: expected 130560 fp32 elements, got 0"}}) {
        // Starts from a fresh copy of the good bytes for each row, since resize cuts or pads it.
        std::string sized = bytes;
        sized.resize(row.size, '\0');
        writeFile(file, sized);
        EXPECT_STREQ(caught([&] { KokoroAneVoicePack::load(file); }).what(), row.text) << row.size;
    }
    EXPECT_EQ(caught([&] { KokoroAneVoicePack::load(scratch.path() / "none.bin"); }).kind(),
              KokoroAneError::Kind::voicePackMissing);

    struct SliceRow {
        long long tokens;
        int row;
    };
    // The row is the token count minus one, held within 0 to 509: 2 tokens take row 1, 510 take
    // the last row, and 0 and 5000 are brought to the nearest end.
    for (const auto& row : {SliceRow{0, 0}, SliceRow{1, 0}, SliceRow{2, 1}, SliceRow{510, 509}, SliceRow{5000, 509}}) {
        const auto slice = pack.slice(row.tokens);
        ASSERT_EQ(slice.styleS.size(), 128u);
        ASSERT_EQ(slice.styleTimbre.size(), 128u);
        // The first 128 values of a row are the timbre and the last 128 the style, so swapping the
        // halves would fail on the first element.
        EXPECT_EQ(slice.styleTimbre[0], storage[row.row * 256]) << row.tokens;
        EXPECT_EQ(slice.styleTimbre[127], storage[row.row * 256 + 127]) << row.tokens;
        EXPECT_EQ(slice.styleS[0], storage[row.row * 256 + 128]) << row.tokens;
        EXPECT_EQ(slice.styleS[127], storage[row.row * 256 + 255]) << row.tokens;
    }

    // JSON: rows "1" .. "510", extra keys ignored, the lowest bad row named.
    auto json = nlohmann::json::object();
    // JSON rows count from 1 and storage rows from 0, so key "8" fills row 7, hence the i - 1 in
    // the values.
    for (int i = 1; i <= 510; ++i) {
        std::vector<double> row(256);
        for (int c = 0; c < 256; ++c) row[c] = (i - 1) + c / 1000.0 + 1e-9;  // more precision than a float holds
        json[std::to_string(i)] = row;
    }
    // Keys outside "1" to "510" hold values that would be invalid as rows, which shows that they
    // are not examined.
    json["0"] = 1;
    json["511"] = std::vector<int>{1};
    json["name"] = "x";
    const auto fromJson = KokoroAneVoicePack::loadJSON(json.dump());
    const auto binary = fromJson.binaryData();
    writeFile(file, std::string_view(reinterpret_cast<const char*>(binary.data()), binary.size()));
    const auto back = KokoroAneVoicePack::load(file);
    // Compared byte for byte: writing the JSON pack as binary and loading it again must not change
    // a single bit.
    EXPECT_EQ(std::memcmp(back.storage().data(), fromJson.storage().data(), 522240), 0);
    // The value is computed in double and narrowed once, so the reader must round straight to the
    // nearest float to match.
    EXPECT_EQ(back.storage()[256 * 7 + 3], static_cast<float>(7 + 0.003 + 1e-9));

    auto broken = json;
    // Two rows are bad in different ways, one a value short and one not an array; the error must
    // name 7, not 9.
    broken["7"] = std::vector<double>(255, 0.0);
    broken["9"] = "x";
    EXPECT_STREQ(caught([&] { KokoroAneVoicePack::loadJSON(broken.dump()); }).what(),
                 "KokoroAne voice pack is invalid: JSON voice pack row 7 missing or not 256 numbers");
    auto short509 = json;
    // Removing the last key tests the far end of the range: all 510 rows are required, and the
    // missing one is named.
    short509.erase("510");
    EXPECT_NE(std::string(caught([&] { KokoroAneVoicePack::loadJSON(short509.dump()); }).what()).find("row 510"),
              std::string::npos);
    EXPECT_STREQ(caught([] { KokoroAneVoicePack::loadJSON("[1]"); }).what(),
                 "KokoroAne voice pack is invalid: JSON voice pack is not an object");
}
