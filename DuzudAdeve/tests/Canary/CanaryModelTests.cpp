// The generated Canary set through ONNX Runtime: the tone-spelled 38-s recording (three windows) read back
// by every precision, each window alone, and the set fetched from a local hub: the int8 files, then only
// fp16's two bundles more, then nothing.
#include <gtest/gtest.h>

#include <mutex>

#include "DuzudAdeve/ASR/ASRError.h"
#include "DuzudAdeve/ASR/Canary/CanaryConfig.h"
#include "DuzudAdeve/ASR/Canary/CanaryManager.h"
#include "DuzudAdeve/ASR/OfflineRecognizer.h"
#include "DuzudAdeve/Audio/AudioConverter.h"
#include "DuzudAdeve/ModelHub/ModelRegistry.h"
#include "DuzudAdeve/src/ASR/Canary/CanaryInternals.h"
#include "DuzudAdeve/testing/LocalHub.h"
#include "DuzudAdeve/testing/TestSupport.h"
#include "platform/foundation/JsonLibrary.h"

namespace {

using namespace DuzudAdeve;
using DuzudAdeve::testing::LocalHub;
using DuzudAdeve::testing::readFile;
using DuzudAdeve::testing::ScratchFolder;
namespace fs = std::filesystem;

const fs::path generated = CANARY_TEST_MODELS;
// Serves both as the folder loaded directly and as the content of the local hub.
const fs::path set = generated / "canary-1b-v2";

// Parsed on the first call and kept for the whole run. It holds the text, the sample count and the
// token ids of each window.
const nlohmann::json& expected() {
    static const auto json = nlohmann::json::parse(readFile(generated / "sample-38s.json"));
    return json;
}

class CanarySets : public ::testing::TestWithParam<CanaryPrecision> {};

TEST_P(CanarySets, TheLongRecordingReadsBackItsSentenceOnce) {
    // The manager takes its prompt as a vector, hence the copy of the constant.
    CanaryManager manager(CanaryModels::load(set, GetParam()),
                          std::vector<int>(CanaryConfig::promptEnTranscribePnc.begin(),
                                           CanaryConfig::promptEnTranscribePnc.end()));
    // Neighbouring windows overlap, so the words they share must appear once in the joined text.
    EXPECT_EQ(manager.transcribe(generated / "sample-38s.wav"), expected()["text"].get<std::string>());

    // Each window alone reads its own words, the overlaps included.
    const auto audio = AudioConverter().resampleAudioFile(generated / "sample-38s.wav");
    // The window slices below are counted in samples, so a different length after resampling would
    // shift what they contain.
    ASSERT_EQ(audio.size(), expected()["samples"].get<std::size_t>());
    const Tokenizer tokenizer(set / "vocab.json");
    const auto windows = expected()["windows"];
    // A window is 240000 samples (15 s) and the next starts 192000 (12 s) later, so neighbours
    // share 48000 samples (3 s).
    const std::size_t starts[] = {0, 192000, 384000};
    for (std::size_t w = 0; w < 3; ++w) {
        // The third window would end at 624000, past the 38 s of audio, so it is cut at the end of
        // the recording.
        const auto end = std::min(audio.size(), starts[w] + 240000);
        EXPECT_EQ(manager.transcribe(std::span(audio).subspan(starts[w], end - starts[w])),
                  tokenizer.decode(windows[w].get<std::vector<int>>()))
            << "window " << w;
    }
}

// The raw value becomes the test's name suffix, so a failure shows its precision.
INSTANTIATE_TEST_SUITE_P(Precisions, CanarySets,
                         ::testing::Values(CanaryPrecision::int4, CanaryPrecision::fp16, CanaryPrecision::int8),
                         [](const auto& info) { return std::string(rawValue(info.param)); });

TEST(CanaryModels, HubDownloadPresenceAndForce) {
    LocalHub hub;
    ModelRegistry::setBaseURL(hub.baseURL());
    // The hub offers the files of every precision, so the counts below show which ones were really
    // asked for.
    for (const auto& entry : fs::recursive_directory_iterator(set)) {
        if (!entry.is_regular_file()) continue;
        hub.addFile("VirelInference/canary-1b-v2-coreml", fs::relative(entry.path(), set).string(),
                    readFile(entry.path()));
    }
    // Counts model file requests over all eight bundles. One precision needs four: preprocessor,
    // encoder, decoder and projection.
    const auto bundles = [&] {
        std::size_t n = 0;
        for (const char* name : {"Preprocessor", "Encoder", "EncoderInt4", "EncoderInt8", "Decoder", "DecoderInt4",
                                 "DecoderInt8", "Projection"})
            n += hub.fileRequests(std::string(name) + ".mlmodelc/model.onnx").size();
        return n;
    };
    ScratchFolder scratch{"canary-hub"};
    const auto root = scratch / "Models";
    const auto folder = root / "canary-1b-v2";

    std::vector<std::string> lines;
    const auto log = AppLogger("CanaryModels").withSink([&](AppLogger::Level level, std::string_view line) {
        if (level == AppLogger::Level::info) lines.emplace_back(line);
    });
    // Forcing a folder that does not exist yet simply downloads.
    EXPECT_EQ(CanaryInternals::download(CanaryPrecision::int8, true, {}, root, log), folder);
    EXPECT_EQ(bundles(), 4u);
    ASSERT_EQ(lines.size(), 2u);
    // Compares the start of the line only, because what follows depends on where the hub is
    // running.
    EXPECT_EQ(lines[0].rfind("Downloading Canary models (int8) from ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "Successfully downloaded Canary models");
    lines.clear();
    EXPECT_TRUE(CanaryModels::modelsExist(folder, CanaryPrecision::int8));
    // The shared preprocessor and projection are there, but fp16's own encoder and decoder are
    // not.
    EXPECT_FALSE(CanaryModels::modelsExist(folder, CanaryPrecision::fp16));

    // Taken before the second download, since even a listing request would mean the hub was
    // contacted for a set already present.
    const auto listings = hub.listingRequests();
    EXPECT_EQ(CanaryInternals::download(CanaryPrecision::int8, false, {}, root, log), folder);
    EXPECT_EQ(bundles(), 4u);
    EXPECT_EQ(hub.listingRequests(), listings) << "present: no request at all";
    EXPECT_EQ(lines, std::vector<std::string>{"Canary models already present at: " + folder.string()});

    auto fp16 = makeOfflineRecognizer({"canary", "fp16", root});
    std::mutex lock;  // progress may come from the hub's worker threads
    double reached = 0;
    fp16->loadModels([&](const DownloadProgress& p) {
        std::lock_guard guard(lock);
        // Keeps the greatest value seen, so reports that arrive out of order cannot lower it.
        reached = std::max(reached, p.fractionCompleted);
    });
    // Four from the int8 download plus two; the shared bundles are not fetched again.
    EXPECT_EQ(bundles(), 6u) << "only fp16's encoder and decoder more";
    EXPECT_EQ(reached, 1.0) << "the download is the whole of what the caller waits for";
    const auto audio = AudioConverter().resampleAudioFile(generated / "sample-38s.wav");
    EXPECT_EQ(fp16->transcribe(audio).text, expected()["text"].get<std::string>());

    auto int8 = makeOfflineRecognizer({"canary", "int8", root});
    int8->loadModels();
    // Adding fp16 left the int8 files in place, so this load needs no request.
    EXPECT_EQ(bundles(), 6u);
    EXPECT_EQ(int8->transcribe(audio).text, expected()["text"].get<std::string>());
    // Precision names are case-sensitive, and a wrong one is refused on construction, before any
    // model is loaded.
    EXPECT_THROW(makeOfflineRecognizer({"canary", "INT8", root}), ASRError);
}

}  // namespace
