// The generated Cohere repository through ONNX Runtime: the tone-spelled 40-s recording read back by both
// decoder variants and by float32 caches, the first 35 s alone, a decoder that is not cache-external,
// and the repository fetched from a local hub through the recogniser front door.
#include <gtest/gtest.h>

#include "CohereTestSupport.h"

#include "DuzudAdeve/ASR/Cohere/CohereAsrError.h"
#include "DuzudAdeve/ASR/Cohere/CoherePipeline.h"
#include "DuzudAdeve/ASR/ASRError.h"
#include "DuzudAdeve/ASR/OfflineRecognizer.h"
#include "DuzudAdeve/Audio/AudioConverter.h"
#include "DuzudAdeve/ModelHub/ModelRegistry.h"
#include "DuzudAdeve/testing/LocalHub.h"
#include "DuzudAdeve/testing/TestSupport.h"
#include "platform/foundation/JsonLibrary.h"

namespace {

using namespace DuzudAdeve;
using DuzudAdeve::testing::LocalHub;
using DuzudAdeve::testing::readFile;
using DuzudAdeve::testing::ScratchFolder;
namespace fs = std::filesystem;
using L = CohereAsrConfig::Language;

// Reads one generated recording through CoherePipeline, and again through recognisers from
// makeOfflineRecognizer, and compares token ids and text with the JSON beside the audio. The
// parameterised suite changes only the decoder's variant and folder, so a difference between its
// runs comes from the decoder. The front-door test serves the repository folder from a LocalHub
// and counts model requests over three recognisers that share one download root, so its steps
// depend on their order. The tests share the recording through sample().
const fs::path generated = COHERE_TEST_MODELS;
const fs::path repository = generated / "cohere-transcribe-03-2026-coreml";
// The bundles and vocabulary sit here, while the hub test publishes from the parent, so its paths
// keep the q8/ prefix.
const fs::path repo = repository / "q8";

struct Sample {
    std::vector<float> audio;
    nlohmann::json expected;
};

const Sample& sample() {
    // A function-local static: the first caller decodes the audio and later callers get the same
    // object. If loading throws, nothing is kept and the next call tries again.
    static const Sample loaded = [] {
        Sample s;
        s.audio = AudioConverter().resampleAudioFile(generated / "sample-40s.wav");
        s.expected = nlohmann::json::parse(readFile(generated / "sample-40s.json"));
        return s;
    }();
    return loaded;
}

struct Decoders {
    const char* name;
    CohereDecoderVariant variant;
    // Separate from repo because the float32 run takes only its decoder from another folder.
    fs::path decoderDir;
};

class CohereSets : public ::testing::TestWithParam<Decoders> {};

TEST_P(CohereSets, TheLongRecordingReadsBackItsSentenceOnce) {
    const auto& [name, variant, decoderDir] = GetParam();
    const auto models = CoherePipeline::loadModels(repo, decoderDir, repo, variant, platform::ComputeUnits::cpuOnly);
    CoherePipeline pipeline{CohereMelSpectrogram(DuzudAdeve::testing::cohereFrontEnd())};
    const auto& s = sample();
    // Stops here on a wrong sample count, since the id comparisons would then mean little and the
    // subspan below needs at least 480000 samples.
    ASSERT_EQ(s.audio.size(), s.expected["samples"].get<std::size_t>());

    const auto whole = pipeline.transcribeLong(s.audio, models, L::english, 108, 1.0f, 0);
    EXPECT_EQ(whole.tokenIds, s.expected["ids"].get<std::vector<int>>());
    EXPECT_EQ(whole.text, s.expected["text"].get<std::string>());
    EXPECT_GT(whole.encoderSeconds, 0.0);
    // Both stages are timed inside the total; the remainder covers work outside the encoder and
    // decoder.
    EXPECT_LE(whole.encoderSeconds + whole.decoderSeconds, whole.totalSeconds);

    // Given the full recording, the single-window call reads the first 35 s and ignores the rest
    // without an error.
    const auto first = pipeline.transcribe(s.audio, models, L::english, 108, 1.0f, 0);
    EXPECT_EQ(first.tokenIds, s.expected["first35Ids"].get<std::vector<int>>());
    EXPECT_EQ(first.text, s.expected["first35Text"].get<std::string>());

    // The second window alone reads its own words.
    const auto second = pipeline.transcribe(std::span(s.audio).subspan(480000), models, L::english, 108, 1.0f, 0);
    EXPECT_EQ(second.tokenIds, s.expected["secondWindowIds"].get<std::vector<int>>());
}

// The last argument turns each name into a test suffix. GoogleTest wants these unique and without
// hyphens, hence float32caches for the folder float32-caches.
INSTANTIATE_TEST_SUITE_P(Decoders, CohereSets,
                         ::testing::Values(Decoders{"v2", CohereDecoderVariant::v2, repo},
                                           Decoders{"v1", CohereDecoderVariant::v1, repo},
                                           Decoders{"float32caches", CohereDecoderVariant::v2,
                                                    generated / "float32-caches"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CoherePipelineLoading, GeneratedDecoderWithoutCaches) {
    try {
        // Encoder and vocabulary come from the good repository, so only the decoder can cause the
        // refusal.
        CoherePipeline::loadModels(repo, generated / "no-cache", repo, CohereDecoderVariant::v2,
                                   platform::ComputeUnits::all);
        FAIL();
    } catch (const CohereAsrError& e) {
        EXPECT_EQ(e.kind(), CohereAsrError::Kind::decodingFailed);
        EXPECT_NE(e.detail().find("missing k_cache_0"), std::string::npos);
    }
}

TEST(CoherePipeline, FrontDoorFetchesTheRepositoryOnceAndReadsTheRecording) {
    LocalHub hub;
    // Must come before the first loadModels, which fetches from the base set here.
    ModelRegistry::setBaseURL(hub.baseURL());
    for (const auto& entry : fs::recursive_directory_iterator(repository)) {
        if (!entry.is_regular_file()) continue;
        hub.addFile("VirelInference/cohere-transcribe-03-2026-coreml", fs::relative(entry.path(), repository).string(),
                    readFile(entry.path()));
    }
    ScratchFolder scratch{"cohere-hub"};
    const auto root = scratch / "Models";
    // Counts afresh at each call, summed over the encoder and both decoders. The total runs 2, 3,
    // 3 through the test.
    const auto requests = [&] {
        return hub.fileRequests("q8/cohere_encoder.mlmodelc/model.onnx").size() +
               hub.fileRequests("q8/cohere_decoder_cache_external_v2.mlmodelc/model.onnx").size() +
               hub.fileRequests("q8/cohere_decoder_cache_external.mlmodelc/model.onnx").size();
    };
    {
        auto recognizer = makeOfflineRecognizer({"cohere", "", root});
        EXPECT_FALSE(recognizer->isAvailable());
        recognizer->loadModels();
        EXPECT_EQ(requests(), 2u) << "the encoder and the v2 decoder";
        EXPECT_TRUE(fs::exists(root / "cohere-transcribe" / "q8" / "vocab.json"));
        EXPECT_EQ(recognizer->transcribe(sample().audio).text, sample().expected["text"].get<std::string>());
    }
    {
        // The encoder is already under root, so only a decoder is fetched. That the total rises to
        // 3 also shows the empty variant above did not mean v1.
        auto v1 = makeOfflineRecognizer({"cohere", "v1", root});
        v1->loadModels();
        EXPECT_EQ(requests(), 3u) << "only the v1 decoder more";
        EXPECT_EQ(v1->transcribe(sample().audio).text, sample().expected["text"].get<std::string>());
    }
    auto again = makeOfflineRecognizer({"cohere", "v2", root});
    // Taken just before loading, so listings made by the earlier recognisers do not count.
    const auto listings = hub.listingRequests();
    again->loadModels();
    EXPECT_EQ(requests(), 3u);
    EXPECT_EQ(hub.listingRequests(), listings) << "present: no request at all";
    // An unknown variant is refused when the recogniser is made, before any loadModels call.
    EXPECT_THROW(makeOfflineRecognizer({"cohere", "v3", root}), ASRError);
}

}  // namespace
