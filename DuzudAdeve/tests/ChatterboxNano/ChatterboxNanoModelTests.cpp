// The Chatterbox Nano engine end to end: the generated repository served by the local hub, the models of
// both capacities through ONNX Runtime with the decode state bound in place, and the audio read back by
// the tone reader.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "DuzudAdeve/Audio/AudioWAV.h"
#include "DuzudAdeve/ModelHub/AssetDownloader.h"
#include "DuzudAdeve/ModelHub/ModelHub.h"
#include "DuzudAdeve/ModelHub/ModelRegistry.h"
#include "DuzudAdeve/TTS/Chatterbox/ChatterboxError.h"
#include "DuzudAdeve/TTS/Chatterbox/ChatterboxNanoManager.h"
#include "DuzudAdeve/src/TTS/Chatterbox/Nano/ChatterboxNanoModels.h"
#include "DuzudAdeve/testing/LocalHub.h"
#include "DuzudAdeve/testing/TestSupport.h"
#include "DuzudAdeve/testing/ToneReader.h"

using namespace DuzudAdeve;
using DuzudAdeve::testing::readFile;
using DuzudAdeve::testing::ScratchFolder;
namespace fs = std::filesystem;

namespace {

// The macro has to expand to the folder that holds oracle.json and the generated repository.
const fs::path generated = CHATTERBOXNANO_TEST_MODELS;
// The name the hub serves the files under; on disk the loader's folder is "chatterbox-nano",
// without the suffix.
const std::string remote = "VirelInference/chatterbox-nano-coreml";
// These paths are relative to the repository root, so the same constant finds a file in the cache
// and counts its requests at the hub.
const char* kTables = "tables/tables.safetensors";
const char* kVoice = "tables/voice-default.safetensors";
const char* kVocab = "tokenizer/vocab.json";
const char* kMerges = "tokenizer/merges.txt";
// Each capacity has its own flow bundle, so the request counts of these two tell which set was
// downloaded.
const char* kStandardFlow = "FlowMean-N500-fp16.mlmodelc/model.onnx";
const char* kExtendedFlow = "FlowMean-N1000-fp16.mlmodelc/model.onnx";

// Holds the expected token ids, keyed by the text itself under "pieces" and "sentences". A file
// that can't be read makes the parse throw, which fails the test.
nlohmann::json oracle() {
    std::ifstream file(generated / "oracle.json");
    return nlohmann::json::parse(file);
}

// Each test gets its own hub and scratch folder, so request counts start at zero and the cache
// starts empty.
class ChatterboxNanoHub : public ::testing::Test {
protected:
    void SetUp() override {
        // The registry setting is static, so it has to point at this test's hub before anything is
        // loaded.
        ModelRegistry::setBaseURL(hub.baseURL());
        const auto folder = generated / "chatterbox-nano-coreml";
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            if (entry.is_regular_file())
                hub.addFile(remote, fs::relative(entry.path(), folder).string(), readFile(entry.path()));
        }
    }
    // The offline switch is static too and would carry over into the next test; TearDown also runs
    // after a failed ASSERT.
    void TearDown() override { ModelHub::setOfflineMode(false); }
    // Counts add up over the whole test, so a second fetch of a file shows as 2.
    std::size_t requests(const std::string& path) { return hub.fileRequests(path).size(); }
    fs::path repoDir() const { return scratch.path() / "chatterbox-nano"; }

    // Log lines are appended, so a caller clears `lines` before checking the next load. The sink
    // holds a reference to `lines`, which must outlive the logger's use.
    ChatterboxNanoModels load(std::vector<std::string>& lines,
                              ChatterboxNanoOutputCapacity capacity = ChatterboxNanoOutputCapacity::standard) {
        const AppLogger logger = AppLogger("ChatterboxNanoModels").withSink([&](AppLogger::Level, std::string_view line) {
            lines.emplace_back(line);
        });
        return ChatterboxNanoModels::load(scratch.path(), capacity, {}, {}, logger);
    }

    DuzudAdeve::testing::LocalHub hub;
    ScratchFolder scratch{"chatterbox-nano-hub"};
};

bool mentions(const std::vector<std::string>& lines, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

// An empty cache downloads the standard set; a second load finds it; the extended capacity, missing
// its own bundles, downloads again.
TEST_F(ChatterboxNanoHub, ChatterboxNanoModelsFetchEachCapacityOnce) {
    std::vector<std::string> lines;
    {
        // The block ends the life of the first models before the second load.
        const ChatterboxNanoModels models = load(lines);
        EXPECT_TRUE(mentions(lines, "Downloading Chatterbox Nano assets from the model hub\u2026"));
        EXPECT_EQ(models.repoDir, repoDir());
        EXPECT_EQ(models.voice->promptTokens.size(), 150u);
        EXPECT_EQ(models.tables->textEmb.rows, 50276);
        EXPECT_EQ(models.decode->makeState().pairs().size(), 24u);
    }
    EXPECT_EQ(requests(kStandardFlow), 1u);
    // The hub serves both bundles, so 0 shows that the standard load asks for its own set only.
    EXPECT_EQ(requests(kExtendedFlow), 0u);
    EXPECT_EQ(requests(kTables), 1u);
    lines.clear();
    (void)load(lines);
    EXPECT_TRUE(mentions(lines, "Chatterbox Nano assets found in cache at " + repoDir().string()));
    lines.clear();
    (void)load(lines, ChatterboxNanoOutputCapacity::extended);
    EXPECT_TRUE(mentions(lines, "Downloading Chatterbox Nano assets"));
    EXPECT_EQ(requests(kExtendedFlow), 1u);
    // Still 1 after three loads: neither the cache hit nor the extended download asked for it
    // again. The tables below are shared by both capacities and stay at 1 as well.
    EXPECT_EQ(requests(kStandardFlow), 1u);
    EXPECT_EQ(requests(kTables), 1u);
}

// A cache holding the generated repository as a download leaves it.
class ChatterboxNanoCache : public ChatterboxNanoHub {
protected:
    // The base SetUp comes first so the hub is ready for repairs. Copying the files directly
    // leaves the request counts at 0.
    void SetUp() override {
        ChatterboxNanoHub::SetUp();
        fs::copy(generated / "chatterbox-nano-coreml", repoDir(), fs::copy_options::recursive);
    }
};

// A missing merges file alone: the download, then that one file fetched; a damaged tables file: one
// warning, the five side files fetched again; a 404 names the file and keeps what was there.
TEST_F(ChatterboxNanoCache, ChatterboxNanoModelsFetchAndRepairSideFiles) {
    fs::remove(repoDir() / kMerges);
    std::vector<std::string> lines;
    (void)load(lines);
    EXPECT_EQ(requests(kMerges), 1u);
    EXPECT_EQ(requests(kVocab), 0u);
    EXPECT_EQ(requests(kTables), 0u);

    // A safetensors file opens with an 8-byte header length, so 7 bytes are one short. The file
    // still exists, so the damage shows only when it is parsed. The temporary stream closes at the
    // end of the statement, before the load.
    std::ofstream(repoDir() / kTables, std::ios::trunc) << "1234567";
    lines.clear();
    (void)load(lines);
    EXPECT_TRUE(mentions(lines, "Aux assets failed to load (Chatterbox asset is malformed: tables.safetensors: "
                                "truncated header); re-fetching"));
    EXPECT_EQ(requests(kTables), 1u);
    // The voice file was intact but is fetched again with the rest; merges reaches 2, one for the
    // missing file and one for this repair.
    EXPECT_EQ(requests(kVoice), 1u);
    EXPECT_EQ(requests(kMerges), 2u);

    fs::remove(repoDir() / kVocab);
    // The fault has to be set before the load that asks for the removed file.
    hub.inject(kVocab, DuzudAdeve::testing::LocalHub::Fault::notFound);
    try {
        (void)ChatterboxNanoModels::load(scratch.path(), ChatterboxNanoOutputCapacity::standard);
        // Reached only if the load succeeds against the 404.
        ADD_FAILURE();
    } catch (const AssetDownloader::Error& e) {
        EXPECT_EQ(e.statusCode(), 404);
        EXPECT_EQ(e.assetDescription(), std::string("chatterbox-nano ") + kVocab);
    }
    EXPECT_TRUE(fs::exists(repoDir() / kTables));
}

// Both capacities speak the text ids in order, 960 samples a token after the silent first token, then
// the three silence tokens; the same seed gives the same bytes.
TEST_F(ChatterboxNanoHub, ChatterboxNanoManagerSpeaksTheTextThroughTheRuntime) {
    const nlohmann::json expected = oracle();
    struct Case {
        ChatterboxNanoOutputCapacity capacity;
        std::vector<const char*> texts;
    };
    for (const Case& c : {Case{ChatterboxNanoOutputCapacity::standard, {"Hello world.", "It's a test of speech."}},
                          Case{ChatterboxNanoOutputCapacity::extended, {"It's a test of speech."}}}) {
        // Both managers share the scratch folder, so the second finds the common files there. The
        // models are loaded by the first synthesize call.
        ChatterboxNanoManager manager(c.capacity, scratch.path());
        for (const char* text : c.texts) {
            // The texts already begin with a capital and end with a full stop, so tidying the
            // punctuation leaves them equal to the oracle's keys.
            const std::vector<int> ids = expected["sentences"][text].get<std::vector<int>>();
            const auto audio = manager.synthesize(text, 0.8f, 1000, 0.95f, 1.2f, 2);
            // Five ids would give 960 * 8 = 7680 samples. This is an ASSERT because the slices
            // below need at least 960 + 2880 samples to stay in range.
            ASSERT_EQ(audio.samples.size(), 960u * (ids.size() + 3)) << text;
            const std::vector<float> spoken(audio.samples.begin() + 960, audio.samples.end() - 2880);
            auto runs = DuzudAdeve::testing::readTones(spoken, {24000, 480, 50, 5});
            // The amplitude is measured, so it is checked with a tolerance and then set to 0,
            // leaving the exact comparison below to the other members.
            for (auto& run : runs) {
                EXPECT_NEAR(run.amplitude, 0.5, 0.01);
                run.amplitude = 0;
            }
            // The first id is dropped to match the 960 samples cut from the front of `spoken`.
            std::vector<std::int32_t> symbols(ids.begin() + 1, ids.end());
            EXPECT_EQ(runs, DuzudAdeve::testing::toneRuns(symbols, std::vector<std::int32_t>(symbols.size(), 2))) << text;
            EXPECT_TRUE(std::all_of(audio.samples.end() - 2880, audio.samples.end(), [](float s) { return s == 0; }));

            const auto wav = AudioWAV::data(audio.samples, audio.sampleRate, false);
            const auto file = scratch.path() / (std::string(rawValue(c.capacity)) + ".wav");
            // The temporary stream is closed at the end of the statement, so the probe reads a
            // complete file.
            std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(wav.data()), static_cast<long>(wav.size()));
            EXPECT_EQ(DuzudAdeve::testing::probeAudio(file), "pcm_s16le,24000,1," + std::to_string(audio.samples.size()));
            // `text` is compared as a pointer, not by its characters; it equals the first entry
            // because it was copied from it.
            if (text == c.texts.front() && c.capacity == ChatterboxNanoOutputCapacity::standard) {
                EXPECT_EQ(manager.synthesize(text, 0.8f, 1000, 0.95f, 1.2f, 2).samples, audio.samples);
            }
        }
    }
}

// The learned tokenizer gives the Python encoder's ids for every pre-split piece and sentence.
TEST(ChatterboxNanoTokenizer, MatchesThePythonEncoderOnTheGeneratedFiles) {
    const nlohmann::json expected = oracle();
    const fs::path folder = generated / "chatterbox-nano-coreml";
    const ChatterboxNanoTokenizer tokenizer(folder / kVocab, folder / kMerges, folder / "tokenizer/added_tokens.json");
    // Each id picks a row of the text table, so it must lie below the 50276 rows the load test
    // finds there.
    tokenizer.validate(50276);
    for (const auto& [piece, ids] : expected["pieces"].items()) EXPECT_EQ(tokenizer.encode(piece), ids.get<std::vector<int>>()) << piece;
    // Whole sentences also exercise the splitting into pieces, which the loop above doesn't depend
    // on.
    for (const auto& [text, ids] : expected["sentences"].items()) EXPECT_EQ(tokenizer.encode(text), ids.get<std::vector<int>>()) << text;
}

}  // namespace
