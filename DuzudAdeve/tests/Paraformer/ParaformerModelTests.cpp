// The generated Paraformer set through ONNX Runtime: the tone-spelled recording read back by both
// precisions (float16 frames and logits from int8) as text and timed words, silence, the object
// vocabulary, a set of packages compiled to load, the set fetched from a local hub behind the
// recogniser front door, and integrate-and-fire against the generator's numpy oracle.
#include <gtest/gtest.h>

#include "DuzudAdeve/ASR/ASRError.h"
#include "DuzudAdeve/ASR/OfflineRecognizer.h"
#include "DuzudAdeve/ASR/Paraformer/ParaformerManager.h"
#include "DuzudAdeve/Audio/AudioConverter.h"
#include "DuzudAdeve/ModelHub/ModelRegistry.h"
#include "DuzudAdeve/src/ASR/Paraformer/ParaformerInternals.h"
#include "DuzudAdeve/testing/LocalHub.h"
#include "DuzudAdeve/testing/TestSupport.h"
#include "platform/foundation/JsonLibrary.h"
#include "platform/neural/testing/CompiledCopies.h"

namespace {

using namespace DuzudAdeve;
using DuzudAdeve::testing::LocalHub;
using DuzudAdeve::testing::readFile;
using DuzudAdeve::testing::ScratchFolder;
namespace fs = std::filesystem;

// The folder is supplied by the build as a macro. It has to be defined before "set", because
// globals of one file are initialised in the order they are written.
const fs::path generated = PARAFORMER_TEST_MODELS;
const fs::path set = generated / "paraformer-large-zh";

std::string expectedText() {
    // The static makes the file parsed once, on the first call. Later calls just copy the text
    // out.
    static const auto json = nlohmann::json::parse(readFile(generated / "sample-zh.json"));
    return json["text"].get<std::string>();
}

// Holds no state. It exists so that the tests below run once per precision, with GetParam()
// choosing the encoder and decoder to load.
class ParaformerSets : public ::testing::TestWithParam<ParaformerPrecision> {};

TEST_P(ParaformerSets, TheRecordingReadsBackItsSentenceAndSilenceNothing) {
    ParaformerManager manager(ParaformerModels::load(set, GetParam()));
    const auto text = manager.transcribe(generated / "sample-zh.wav");
    EXPECT_EQ(text, expectedText());
    // The "@@" that marks a piece as continued must be used up by the joining and not reach the
    // reader.
    EXPECT_EQ(text.find("@@"), std::string::npos);
    // One second at 16 kHz. Silence has to give an empty text and no made-up words, and it uses
    // the same manager, so nothing may linger from the recording before it.
    const std::vector<float> silence(16000, 0.0f);
    EXPECT_EQ(manager.transcribe(silence), "");
}

TEST_P(ParaformerSets, TimedWordsLieOnTheirTones) {
    ParaformerManager manager(ParaformerModels::load(set, GetParam()));
    const auto segments = manager.transcribeWithTimestamps(generated / "sample-zh.wav");
    // Each entry of spans is a pair of start and end in seconds, one for each tone of the
    // recording.
    const auto spans = nlohmann::json::parse(readFile(generated / "sample-zh.json"))["spans"];
    // The tones of the six pieces; "\u2581hel@@" and "lo" join into one word over both tones.
    const std::vector<std::tuple<std::string, int, int>> words{
        {"\u4eca", 0, 0}, {"\u5929", 1, 1}, {"hello", 2, 3}, {"world", 4, 4}, {"\u597d", 5, 5}};
    // The fatal form stops the test here if the counts differ, because the loop indexes segments
    // with the positions of words.
    ASSERT_EQ(segments.size(), words.size());
    for (std::size_t i = 0; i < words.size(); ++i) {
        const auto& [text, first, last] = words[i];
        EXPECT_EQ(segments[i].text, text);
        // A word starts with its first tone and ends with its last one. For "hello" the start is
        // compared with span 2 and the end with span 3, each within 40 ms.
        EXPECT_NEAR(segments[i].startTime, spans[first][0].get<double>(), 0.04) << text;
        EXPECT_NEAR(segments[i].endTime, spans[last][1].get<double>(), 0.04) << text;
    }
    EXPECT_TRUE(manager.transcribeWithTimestamps(std::vector<float>(16000, 0.0f)).empty());
}

// The last argument names the runs after their precision. The names must be unique and made of
// letters, digits and underscores for gtest to accept them.
INSTANTIATE_TEST_SUITE_P(Precisions, ParaformerSets,
                         ::testing::Values(ParaformerPrecision::fp16, ParaformerPrecision::int8),
                         [](const auto& info) { return std::string(rawValue(info.param)); });

TEST(ParaformerCif, AgreesWithTheNumpyOracle) {
    const auto oracle = nlohmann::json::parse(readFile(generated / "cif-oracle.json"));
    // The rows are stored flat, "width" values per frame, which is the layout that
    // integrateAndFire takes.
    const auto rows = oracle["rows"].get<std::vector<float>>();
    const auto alphas = oracle["alphas"].get<std::vector<float>>();
    const auto fired = ParaformerInternals::integrateAndFire(rows, oracle["width"].get<int>(), alphas);
    // Fire positions are whole frame numbers and must agree exactly. The embeddings are sums of
    // float products, so they are compared with a tolerance instead.
    EXPECT_EQ(fired.fireFrames, oracle["fireFrames"].get<std::vector<int>>());
    const auto embeddings = oracle["embeddings"].get<std::vector<std::vector<float>>>();
    // Has to hold before the loop, since fired.row(e) is called for each row of the oracle.
    ASSERT_EQ(fired.count(), embeddings.size());
    for (std::size_t e = 0; e < embeddings.size(); ++e)
        for (std::size_t k = 0; k < embeddings[e].size(); ++k)
            EXPECT_NEAR(fired.row(e)[k], embeddings[e][k], 1e-5) << "embedding " << e << " value " << k;
}

TEST(ParaformerModels, AnObjectVocabularyReadsTheSame) {
    ScratchFolder scratch{"paraformer-object"};
    // The vocabulary is replaced in a copy, so the generated set stays as it is for the other
    // tests.
    fs::copy(set, scratch / "set", fs::copy_options::recursive);
    // The copied set already has a vocab.json, and without overwrite_existing the copy would fail
    // on it.
    fs::copy_file(generated / "vocab-object.json", scratch / "set" / "vocab.json", fs::copy_options::overwrite_existing);
    const auto models = ParaformerModels::load(scratch / "set", ParaformerPrecision::fp16);
    EXPECT_EQ(models.vocabulary(), ParaformerModels::load(set, ParaformerPrecision::fp16).vocabulary())
        << "the lettered name is skipped";
    ParaformerManager manager(models);
    EXPECT_EQ(manager.transcribe(generated / "sample-zh.wav"), expectedText());
}

TEST(ParaformerModels, HubDownloadPresenceForceAndTheFrontDoor) {
    LocalHub hub;
    // Comes before the first download, so that the requests below go to the local hub.
    ModelRegistry::setBaseURL(hub.baseURL());
    // Offers each file of the set under its path relative to the set folder, which is how the
    // request counter below finds the decoder.
    for (const auto& entry : fs::recursive_directory_iterator(set)) {
        if (!entry.is_regular_file()) continue;
        hub.addFile("VirelInference/paraformer-large-zh-coreml", fs::relative(entry.path(), set).string(),
                    readFile(entry.path()));
    }
    // The decoder's model file stands for a fetch of the set. The lambda asks the hub anew at each
    // call, so the checks see the current count.
    const auto decoderRequests = [&] { return hub.fileRequests("ParaformerDecoder.mlmodelc/model.onnx").size(); };
    ScratchFolder scratch{"paraformer-hub"};
    const auto root = scratch / "Models";
    const auto folder = root / "paraformer-large-zh";

    EXPECT_EQ(ParaformerModels::download(ParaformerPrecision::fp16, false, {}, root), folder);
    EXPECT_TRUE(ParaformerModels::modelsExist(folder, ParaformerPrecision::fp16));
    EXPECT_EQ(decoderRequests(), 1u);
    // Taken after the first download, so the comparison below shows that a second call does not
    // even ask for the file list.
    const auto listings = hub.listingRequests();
    EXPECT_EQ(ParaformerModels::download(ParaformerPrecision::fp16, false, {}, root), folder);
    EXPECT_EQ(hub.listingRequests(), listings) << "present: no request at all";
    EXPECT_EQ(ParaformerModels::download(ParaformerPrecision::fp16, true, {}, root), folder);
    EXPECT_EQ(decoderRequests(), 2u) << "forced: fetched again";

    // A damaged bundle fails the first load: the hub purges the set, fetches it again and loads once more.
    DuzudAdeve::testing::writeFile(folder / "ParaformerEncoder.mlmodelc" / "model.onnx", "not a model");
    // Counted after the damage and before the recovery, so the difference belongs to
    // downloadAndLoad alone.
    const auto before = decoderRequests();
    ParaformerManager recovered(ParaformerModels::downloadAndLoad(ParaformerPrecision::fp16, {}, root));
    // The damaged file was the encoder, yet the decoder is requested again too: the recovery
    // replaces the set and does not repair a single bundle.
    EXPECT_EQ(decoderRequests(), before + 1) << "fetched again";
    EXPECT_EQ(recovered.transcribe(generated / "sample-zh.wav"), expectedText());

    auto recognizer = makeOfflineRecognizer({"paraformer", "int8", root});
    recognizer->loadModels();
    // The recogniser is given samples here, so the file is first decoded and resampled by the
    // converter.
    const auto audio = AudioConverter().resampleAudioFile(generated / "sample-zh.wav");
    EXPECT_EQ(recognizer->transcribe(audio).text, expectedText());
    // An unknown precision is refused on creation, before loadModels is called.
    EXPECT_THROW(makeOfflineRecognizer({"paraformer", "int4", root}), ASRError);
}

}  // namespace

// A set of packages only: each is compiled to load, no compiled copy is left, and the set reads the same.
TEST(ParaformerModels, PackagesLoadCompiledAndLeaveNoCopy) {
    ScratchFolder scratch{"paraformer-packages"};
    fs::copy(set, scratch / "set", fs::copy_options::recursive);
    // Renaming while iterating may or may not show the new names to the loop. Either way the new
    // extension no longer matches, so no bundle is renamed twice.
    for (const auto& entry : fs::directory_iterator(scratch / "set"))
        if (entry.path().extension() == ".mlmodelc")
            fs::rename(entry.path(), fs::path(entry.path()).replace_extension(".mlpackage"));
    // The optional lets the models be created inside the block and used after it has ended.
    std::optional<ParaformerModels> models;
    {
        // The watcher is made before the load and asked after it has returned, while the loaded
        // models are still alive.
        const platform::testing::CompiledCopies copies;
        models.emplace(ParaformerModels::load(scratch / "set", ParaformerPrecision::fp16));
        EXPECT_EQ(copies.left(), "");
    }
    ParaformerManager manager(*models);
    // Transcribing after the check shows that the loaded models work without their compiled copies
    // on disk.
    EXPECT_EQ(manager.transcribe(generated / "sample-zh.wav"), expectedText());
}
