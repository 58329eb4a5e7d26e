// The NeuTTS engine end to end: the generated repository served by the local hub, the three models
// through ONNX Runtime with the decode state bound in place, and the codes read back by the tone reader.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "DuzudAdeve/Audio/AudioWAV.h"
#include "DuzudAdeve/ModelHub/AssetDownloader.h"
#include "DuzudAdeve/ModelHub/ModelRegistry.h"
#include "DuzudAdeve/TTS/NeuTTS/NeuTtsManager.h"
#include "DuzudAdeve/src/TTS/NeuTTS/NeuTtsModels.h"
#include "DuzudAdeve/src/TTS/NeuTTS/NeuTtsPrompt.h"
#include "DuzudAdeve/testing/LocalHub.h"
#include "DuzudAdeve/testing/TestSupport.h"
#include "DuzudAdeve/testing/ToneReader.h"

using namespace DuzudAdeve;
using DuzudAdeve::testing::readFile;
using DuzudAdeve::testing::ScratchFolder;
namespace fs = std::filesystem;

namespace {

const fs::path generated = NEUTTS_TEST_MODELS;
const std::string remote = "VirelInference/neutts-2e-coreml";

// A missing or malformed oracle.json makes parse throw, so the calling test fails there and does
// not go on to compare against empty data.
nlohmann::json oracle() {
    std::ifstream file(generated / "oracle.json");
    return nlohmann::json::parse(file);
}

class NeuTtsHub : public ::testing::Test {
protected:
    void SetUp() override {
        ModelRegistry::setBaseURL(hub.baseURL());
        const auto folder = generated / "neutts-2e-coreml";
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            // Files are registered by their path below the model folder, so the files nested in a
            // bundle keep their subfolders and "samples/emily.json" is the same name in the hub,
            // in the log and in requests().
            if (entry.is_regular_file())
                hub.addFile(remote, fs::relative(entry.path(), folder).string(), readFile(entry.path()));
        }
    }
    std::size_t requests(const std::string& path) { return hub.fileRequests(path).size(); }
    fs::path repoDir() const { return scratch.path() / "neutts-2e"; }

    // The sink holds a reference to lines and appends to it, so the vector must outlive the
    // logging. Nothing here empties it, which is why a test clears it before a load whose lines it
    // wants to see alone.
    NeuTtsModels load(std::vector<std::string>& lines) {
        const AppLogger logger = AppLogger("NeuTtsModels").withSink([&](AppLogger::Level, std::string_view line) {
            lines.emplace_back(line);
        });
        return NeuTtsModels::load(scratch.path(), {}, {}, logger);
    }

    DuzudAdeve::testing::LocalHub hub;
    ScratchFolder scratch{"neutts-hub"};
};

// The 16 is the length of "Fetching neutts ". In "Fetching neutts samples/paul.json from ..." the
// " from " begins at 33, so substr(16, 17) gives "samples/paul.json". Other log lines are skipped
// and the order of the fetches is kept.
std::vector<std::string> fetches(const std::vector<std::string>& lines) {
    std::vector<std::string> fetched;
    for (const auto& line : lines) {
        if (line.starts_with("Fetching neutts ")) fetched.push_back(line.substr(16, line.find(" from ") - 16));
    }
    return fetched;
}

// An empty cache: the download, then the four references one by one in speaker order; a full cache
// makes no request; a missing reference alone is fetched alone; a 404 names the file and keeps the
// ones before it.
TEST_F(NeuTtsHub, NeuTtsModelsFetchTheReferencesInOrder) {
    std::vector<std::string> lines;
    {
        // The inner block releases the loaded models before the steps below delete and replace
        // files in the repository folder.
        const NeuTtsModels models = load(lines);
        EXPECT_EQ(models.repoDir, repoDir());
        EXPECT_NE(std::find(lines.begin(), lines.end(), "Downloading NeuTTS-2E assets from the model hub\u2026"), lines.end());
        EXPECT_EQ(models.decode->makeState().pairs().size(), 56u);
        EXPECT_TRUE(models.tokenizer->tokenId("<|speech_0|>"));
    }
    EXPECT_EQ(fetches(lines), (std::vector<std::string>{"samples/emily.json", "samples/paul.json", "samples/sophie.json",
                                                         "samples/steven.json"}));
    lines.clear();
    (void)load(lines);
    EXPECT_EQ(lines.front(), "NeuTTS-2E assets found in cache at " + repoDir().string());
    // Still one request after two loads, so the second load took the file from disk.
    EXPECT_EQ(requests("samples/emily.json"), 1u);

    fs::remove(repoDir() / "samples/paul.json");
    lines.clear();
    (void)load(lines);
    EXPECT_EQ(fetches(lines), std::vector<std::string>{"samples/paul.json"});

    // With both files gone, load stops at paul.json, the first of the two in speaker order, before
    // it gets to steven.json. The load after the failure is therefore expected to fetch both.
    fs::remove(repoDir() / "samples/paul.json");
    fs::remove(repoDir() / "samples/steven.json");
    hub.inject("samples/paul.json", DuzudAdeve::testing::LocalHub::Fault::notFound);
    try {
        lines.clear();
        (void)load(lines);
        ADD_FAILURE();
    } catch (const AssetDownloader::Error& e) {
        EXPECT_EQ(e.statusCode(), 404);
        EXPECT_EQ(e.assetDescription(), "neutts samples/paul.json");
    }
    EXPECT_TRUE(fs::exists(repoDir() / "samples/emily.json"));
    lines.clear();
    (void)load(lines);
    EXPECT_EQ(fetches(lines), (std::vector<std::string>{"samples/paul.json", "samples/steven.json"}));

    // An empty bundle folder passes the presence test and fails to load.
    fs::remove_all(repoDir() / "NeuCodec-Decoder-fp16.mlmodelc");
    fs::create_directories(repoDir() / "NeuCodec-Decoder-fp16.mlmodelc");
    lines.clear();
    EXPECT_ANY_THROW((void)load(lines));
    // The cache line is logged before the bundles are opened, so it is there even though this load
    // throws.
    EXPECT_EQ(lines.front(), "NeuTTS-2E assets found in cache at " + repoDir().string());
}

// Each speaker speaks its transcript and the text as codes, 480 samples a code: the prompt's layout,
// the cache hand-over and the state all show in the tones. The same seed gives the same samples.
TEST_F(NeuTtsHub, NeuTtsManagerSpeaksThroughTheRuntime) {
    const nlohmann::json expected = oracle();
    NeuTtsManager manager(scratch.path());
    manager.initialize();
    struct Case {
        const char* speaker;
        const char* emotion;
        const char* text;
    };
    for (const Case& c : {Case{"emily", "neutral", "I can't believe it worked!"}, Case{"paul", "happy", "I can't believe it worked!"},
                          Case{"sophie", "happy", "Testing speech today."}, Case{"steven", "neutral", "Testing speech today."}}) {
        const std::string key = std::string(c.speaker) + "|" + c.emotion + "|" + c.text;
        const std::vector<int> ids = expected["textParts"][key].get<std::vector<int>>();
        std::vector<std::int32_t> codes;
        for (std::size_t i = 0; i < ids.size(); ++i) {
            // The expected code is twice the id modulo 110, plus a low bit that runs 1, 0, 1, 0
            // along the text. Id 225 at index 2 gives 2 * 5 + 1 = 11, and at index 3 it gives 10.
            // Equal neighbouring ids thus get different codes and stay apart as separate tones.
            codes.push_back(2 * (ids[i] % 110) + (i == 0 ? 1 : static_cast<int>((i - 1) % 2)));
        }
        const auto audio = manager.synthesize(c.text, c.speaker, c.emotion, 1.0f, 50, 1);
        ASSERT_EQ(audio.samples.size(), 480u * codes.size()) << key;
        auto runs = DuzudAdeve::testing::readTones(audio.samples, {24000, 480, 50, 5});
        // The expected runs are built from codes and lengths alone, so the measured loudness is
        // cleared before the two lists are compared.
        for (auto& run : runs) run.amplitude = 0;
        EXPECT_EQ(runs, DuzudAdeve::testing::toneRuns(codes, std::vector<std::int32_t>(codes.size(), 1))) << key;
        // The std::string makes == compare characters; two const char pointers would be compared
        // by address.
        if (c.speaker == std::string("emily")) {
            EXPECT_EQ(manager.synthesize(c.text, c.speaker, c.emotion, 1.0f, 50, 1).samples, audio.samples);
            const auto wav = AudioWAV::data(audio.samples, audio.sampleRate, false);
            const auto file = scratch.path() / "neu.wav";
            // The temporary stream is destroyed at the end of this statement, which flushes and
            // closes the file before probeAudio opens it.
            std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(wav.data()), static_cast<long>(wav.size()));
            EXPECT_EQ(DuzudAdeve::testing::probeAudio(file), "pcm_s16le,24000,1," + std::to_string(audio.samples.size()));
        }
    }
    EXPECT_THROW((void)manager.synthesize("Hi", "bob"), NeuTtsPrompt::PromptError);
}

TEST(NeuTtsBpeTokenizer, MatchesThePythonEncoderOnTheGeneratedFile) {
    const nlohmann::json expected = oracle();
    const NeuTtsBpeTokenizer tokenizer(generated / "neutts-2e-coreml" / "tokenizer.json");
    for (const auto& [piece, ids] : expected["pieces"].items()) EXPECT_EQ(tokenizer.encode(piece), ids.get<std::vector<int>>()) << piece;
    EXPECT_THROW((void)NeuTtsPrompt::SpeakerReference::read(generated / "bad-reference.json"), nlohmann::json::exception);
}

}  // namespace
