// Loading the Cohere models and vocabulary, and token ids back to text (byte fallback against Python).
#include <gtest/gtest.h>

#include "CohereTestSupport.h"

#include <fstream>

#include "DuzudAdeve/ASR/Cohere/CohereAsrError.h"
#include "DuzudAdeve/ASR/Cohere/CoherePipeline.h"
#include "DuzudAdeve/src/ASR/Cohere/CohereInternals.h"
#include "DuzudAdeve/testing/TestSupport.h"
#include "platform/foundation/JsonLibrary.h"
#include "platform/neural/testing/ScriptedModel.h"

namespace {

using namespace DuzudAdeve;
using DuzudAdeve::testing::ScratchFolder;
using DuzudAdeve::testing::writeFile;
namespace fs = std::filesystem;

// Checks model loading, vocabulary parsing and token decoding without running a real model. layOut
// creates the folders and vocabulary that loadModels looks for, and RecordingLoader answers each
// load with a ScriptedModel while noting which bundle was asked for and when. The description
// built here gives the decoder its inputs, and the presence of k_cache_0 among them decides
// whether loadModels accepts it. The remaining tests call the CohereInternals functions directly
// with small vocabularies.
platform::ModelDescription decoderDescription(bool withCache) {
    platform::ModelDescription d;
    d.inputs.push_back({"input_id", platform::ArrayDataType::int32, {1, 1}});
    if (withCache) d.inputs.push_back({"k_cache_0", platform::ArrayDataType::float16, {1, 8, 108, 128}});
    return d;
}

// Loads nothing from disk: each bundle asked for is recorded and answered by a scripted model.
struct RecordingLoader {
    std::vector<fs::path> asked;
    bool decoderHasCache = true;
    CohereInternals::Loader loader() {
        // The lambda holds a pointer to this struct, so the RecordingLoader must outlive the
        // loader it hands out.
        return [this](const fs::path& bundle, const platform::ModelConfiguration& configuration) {
            asked.push_back(bundle);
            // Runs for encoder and decoder alike, so it shows that the caller's compute units
            // reach both. The tests using this loader must therefore pass cpuOnly.
            EXPECT_EQ(configuration.computeUnits, platform::ComputeUnits::cpuOnly);
            // Looks at the last path component only, so a parent folder with decoder in its name
            // cannot mislead it. The encoder gets an empty description, which loadModels accepts.
            const bool decoder = bundle.filename().string().find("decoder") != std::string::npos;
            return std::make_shared<platform::ScriptedModel>(bundle.filename().string(),
                                                             decoder ? decoderDescription(decoderHasCache)
                                                                     : platform::ModelDescription{});
        };
    }
};

// Empty folders are enough for the bundles because the recording loader never opens them. The
// encoder is there in each case; the flags choose which decoders exist.
void layOut(const fs::path& folder, const std::string& vocab, bool v1, bool v2) {
    fs::create_directories(folder / "cohere_encoder.mlmodelc");
    if (v1) fs::create_directories(folder / "cohere_decoder_cache_external.mlmodelc");
    if (v2) fs::create_directories(folder / "cohere_decoder_cache_external_v2.mlmodelc");
    writeFile(folder / "vocab.json", vocab);
}

TEST(CoherePipelineLoading, VariantsAndMissingDecoder) {
    EXPECT_EQ(compiledFileName(CohereDecoderVariant::v2), "cohere_decoder_cache_external_v2.mlmodelc");
    EXPECT_EQ(compiledFileName(CohereDecoderVariant::v1), "cohere_decoder_cache_external.mlmodelc");
    EXPECT_TRUE(usesStaticSelfMask(CohereDecoderVariant::v2));
    EXPECT_FALSE(usesStaticSelfMask(CohereDecoderVariant::v1));

    ScratchFolder scratch;
    const auto folder = scratch.path() / "repo";
    layOut(folder, R"({"5": "\u2581a", "six": "x", "7": "b"})", false, true);
    RecordingLoader loader;
    try {
        CohereInternals::loadModels(folder, folder, folder, CohereDecoderVariant::v1, platform::ComputeUnits::cpuOnly,
                                    loader.loader());
        FAIL() << "v1 is not there";
    } catch (const CohereAsrError& e) {
        EXPECT_EQ(e.kind(), CohereAsrError::Kind::modelNotFound);
        EXPECT_EQ(e.detail(), "Decoder not found at " + (folder / "cohere_decoder_cache_external.mlmodelc").string() +
                                  " (variant: v1).");
    }
    EXPECT_TRUE(loader.asked.empty()) << "nothing is loaded before the decoder is found";

    const auto models = CohereInternals::loadModels(folder, folder, folder, CohereDecoderVariant::v2,
                                                    platform::ComputeUnits::cpuOnly, loader.loader());
    // The refused v1 call recorded nothing, so both entries belong to this load. ASSERT protects
    // the two index reads that follow.
    ASSERT_EQ(loader.asked.size(), 2u);
    EXPECT_EQ(loader.asked[0], folder / "cohere_encoder.mlmodelc");
    EXPECT_EQ(loader.asked[1], folder / "cohere_decoder_cache_external_v2.mlmodelc");
    EXPECT_EQ(models.decoderVariant(), CohereDecoderVariant::v2);
    // The lettered name is skipped and not counted.
    EXPECT_EQ(models.vocabulary(), (std::map<int, std::string>{{5, "\u2581a"}, {7, "b"}}));
}

TEST(CoherePipelineLoading, RefusesAnythingButACacheExternalDecoderAndAnObjectOfStrings) {
    ScratchFolder scratch;
    const auto folder = scratch.path();
    layOut(folder, R"({"5": "a"})", true, true);
    RecordingLoader plain;
    // Both decoder bundles exist on disk, so the load gets past the folder check and fails on the
    // model's inputs instead.
    plain.decoderHasCache = false;
    try {
        CohereInternals::loadModels(folder, folder, folder, CohereDecoderVariant::v2, platform::ComputeUnits::cpuOnly,
                                    plain.loader());
        FAIL();
    } catch (const CohereAsrError& e) {
        EXPECT_EQ(e.kind(), CohereAsrError::Kind::decodingFailed);
        EXPECT_EQ(e.detail(), "Decoder " + (folder / "cohere_decoder_cache_external_v2.mlmodelc").string() +
                                  " is not cache-external (missing k_cache_0).");
    }
    // Each text is valid JSON of the wrong shape: an array, a number as value, an object as value,
    // a bare string. One bad value rejects the whole file even beside a good entry, whereas a bad
    // key is merely skipped.
    for (const char* bad : {R"(["a", "b"])", R"({"5": "a", "6": 7})", R"({"5": {"x": "y"}})", R"("text")"}) {
        writeFile(folder / "vocab.json", bad);
        try {
            CohereInternals::loadVocabulary(folder);
            ADD_FAILURE() << bad;
        } catch (const CohereAsrError& e) {
            EXPECT_EQ(e.kind(), CohereAsrError::Kind::modelNotFound) << bad;
            EXPECT_EQ(std::string(e.what()), "Model not found: Invalid vocab.json format") << bad;
        }
    }
    writeFile(folder / "vocab.json", "{not json");
    // Text that is not JSON at all lets the parser's own exception through, not a CohereAsrError.
    EXPECT_THROW(CohereInternals::loadVocabulary(folder), nlohmann::json::parse_error);
    fs::remove(folder / "vocab.json");
    EXPECT_ANY_THROW(CohereInternals::loadVocabulary(folder));
    // A key counts only if the whole of it is an integer that fits an int. A sign is allowed, so
    // "+8" becomes 8, but a leading space, trailing letters or an overflowing number drop the
    // entry. std::stoi alone would take " 9" and "10x", and std::from_chars alone would refuse
    // "+8".
    writeFile(folder / "vocab.json", R"({"+8": "p", "-2": "m", " 9": "s", "10x": "t", "99999999999999999999": "big"})");
    EXPECT_EQ(CohereInternals::loadVocabulary(folder), (std::map<int, std::string>{{8, "p"}, {-2, "m"}}));
}

TEST(CoherePipelineLoading, TokensToText) {
    // Ids 0 to 4 have ordinary words here so that the test can show they are dropped by id, not by
    // how their piece looks.
    const std::map<int, std::string> vocab{
        {0, "zero"},       {1, "one"},         {2, "two"},          {3, "three"},    {4, "four"},
        {10, "\u2581Hello"}, {11, "\u2581world"}, {12, "<|en|>"},   {13, "<0xE2>"},  {14, "<0x96>"},
        {15, "<0x81>"},    {16, "<0xFF>"},     {17, "<0xZZ>"},      {18, "<0xe2>"},  {19, ""},
        {20, "ing"},       {21, "<|endoftext|>"}};
    const auto text = [&](std::vector<int> ids) { return CohereInternals::convertTokensToText(ids, vocab); };
    EXPECT_EQ(text({}), "");
    EXPECT_EQ(text({0, 1, 2, 3, 4}), "");
    EXPECT_EQ(text({10, 11}), "Hello world");
    EXPECT_EQ(text({12, 10, 21, 11, 12}), "Hello world");
    EXPECT_EQ(text({13, 14, 15, 10}), "Hello");           // U+2581 from bytes, then trimmed
    EXPECT_EQ(text({10, 13, 14, 15, 20}), "Hello ing");  // the bytes' U+2581 inside becomes a space
    // The byte FF never occurs in UTF-8, so it turns into one replacement character. The run ends
    // with the input, so pending bytes must also be written out after the last token.
    EXPECT_EQ(text({10, 16}), "Hello\uFFFD");
    // ZZ is not hexadecimal, so the piece is kept as literal text instead of being dropped.
    EXPECT_EQ(text({10, 17}), "Hello<0xZZ>");
    EXPECT_EQ(text({18, 14, 15, 20}), "ing");  // lower-case hex is a byte too
    // An empty piece and an id missing from the vocabulary add nothing, not even a space, so
    // "Hello" and "ing" join up.
    EXPECT_EQ(text({10, 19, 999, 20}), "Helloing");
    EXPECT_EQ(CohereInternals::parseByteFallback("<0x0A>"), std::uint8_t{10});
    // Only the exact six-character form with two hex digits parses: a missing bracket, a third
    // digit or a non-hex digit gives nullopt.
    EXPECT_EQ(CohereInternals::parseByteFallback("<0x0A"), std::nullopt);
    EXPECT_EQ(CohereInternals::parseByteFallback("<0x0AB>"), std::nullopt);
    EXPECT_EQ(CohereInternals::parseByteFallback("<0xG1>"), std::nullopt);
}

TEST(CoherePipelineLoading, ByteFallbackRunsReadAsPythonReadsThem) {
    std::ifstream in(fs::path(COHERE_MEL_REFERENCE) / "utf8-oracle.json");
    const auto runs = nlohmann::json::parse(in);
    // Keeps a nearly empty reference file from passing, since the loop below would then check
    // little or nothing.
    ASSERT_GE(runs.size(), 100u);
    std::map<int, std::string> vocab;
    // Six characters and the terminator take seven of the eight bytes.
    char piece[8];
    for (int b = 0; b < 256; ++b) {
        std::snprintf(piece, sizeof piece, "<0x%02X>", b);
        // The offset keeps byte ids away from 0 to 4, which decode to nothing: byte 00 is id 1000
        // and byte FF is id 1255.
        vocab[1000 + b] = piece;
    }
    for (const auto& run : runs) {
        std::vector<int> ids;
        for (int b : run["bytes"]) ids.push_back(1000 + b);
        // Each run is decoded by itself, and a mismatch prints its bytes and expected text.
        EXPECT_EQ(CohereInternals::convertTokensToText(ids, vocab), run["text"].get<std::string>()) << run.dump();
    }
}

}  // namespace
