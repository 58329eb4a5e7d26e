// The generated CAM++ set through ONNX Runtime and a local hub: download once, presence that an
// interrupted download does not pass, packages compiled on load, and the two-voice samples embedded.
#include <gtest/gtest.h>

#include "DuzudAdeve/ASR/ASRError.h"
#include "DuzudAdeve/Diarizer/CampPlus/CampPlusFamily.h"
#include "DuzudAdeve/ModelHub/ModelHub.h"
#include "DuzudAdeve/ModelHub/ModelRegistry.h"
#include "DuzudAdeve/testing/LocalHub.h"
#include "DuzudAdeve/testing/TestSupport.h"

namespace {

using namespace DuzudAdeve;
using DuzudAdeve::testing::readFile;
using DuzudAdeve::testing::ScratchFolder;
namespace fs = std::filesystem;

const fs::path generated = CAMPPLUS_TEST_MODELS;
const fs::path voices = TWO_VOICES_FIXTURES;

// GoogleTest builds a new fixture for every test, so each starts with an empty scratch folder and
// with request counts at zero.
class CampPlusHub : public ::testing::Test {
protected:
    void SetUp() override {
        // The base URL is set through a static call and not on an object, so it has to point at
        // this hub before a test downloads anything.
        ModelRegistry::setBaseURL(hub.baseURL());
        const auto remote = ModelHub::hubRepository(Repo::campPlus).remotePath;
        const auto folder = generated / "campplus-coreml";
        // Files are served under their path relative to the set's folder, which keeps the bundle
        // subfolders that the downloader asks for.
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            if (entry.is_regular_file())
                hub.addFile(remote, fs::relative(entry.path(), folder).string(), readFile(entry.path()));
        }
    }
    // A full download asks for this file once, so its request count stands for the number of
    // downloads.
    std::size_t fetches() { return hub.fileRequests("CamPlusPlus.mlmodelc/model.onnx").size(); }

    DuzudAdeve::testing::LocalHub hub;
    ScratchFolder scratch{"campplus-hub"};
};

TEST_F(CampPlusHub, DownloadsOnceAndEmbedsTheTwoVoicesApart) {
    const auto root = scratch / "Models";
    // Building the family already downloads the set, into the campplus folder under the root.
    auto embedder = makeCampPlusFamily({CampPlusConfig{root}, {}});
    EXPECT_TRUE(CampPlusModels::modelsExist(root / "campplus"));
    EXPECT_EQ(fetches(), 1u);
    CampPlusEmbedder::load({}, root);
    EXPECT_EQ(fetches(), 1u);  // present: no request

    const auto a = embedder->embed(voices / "voice-a.wav");
    const auto a2 = embedder->embed(voices / "voice-a-2.wav");
    const auto b = embedder->embed(voices / "voice-b.wav");
    ASSERT_EQ(a.size(), CampPlusEmbedder::embeddingDim);
    EXPECT_NEAR(CampPlusEmbedder::cosine(a, a), 1.0f, 1e-5f);
    // Two recordings of one voice must score above 0.99 and different voices below 0.3, leaving a
    // wide gap for a threshold between them.
    EXPECT_GT(CampPlusEmbedder::cosine(a, a2), 0.99f);
    EXPECT_LT(CampPlusEmbedder::cosine(a, b), 0.3f);
    EXPECT_LT(CampPlusEmbedder::cosine(a2, b), 0.3f);
    // Exact equality: the calls in between must leave no state that changes a result.
    EXPECT_EQ(embedder->embed(voices / "voice-a.wav"), a);
}

TEST_F(CampPlusHub, ForceAndAnInterruptedDownloadFetchAfresh) {
    const auto root = scratch / "Models";
    CampPlusModels::download(false, {}, root);
    // The set is already there, so only the force flag can cause this second fetch.
    CampPlusModels::download(true, {}, root);
    EXPECT_EQ(fetches(), 2u);

    // Bundle folders without their model file, a partial part left in them: not installed.
    fs::remove_all(root / "campplus");
    fs::copy(generated / "interrupted", root / "campplus", fs::copy_options::recursive);
    EXPECT_FALSE(CampPlusModels::modelsExist(root / "campplus"));
    // Loading the result proves that the leftovers were replaced by a complete set, beyond the
    // request count alone.
    CampPlusModels::load(CampPlusModels::download(false, {}, root));
    EXPECT_EQ(fetches(), 3u);
}

TEST(CampPlusModels, PackagesCompileOnEveryLoadAndAMissingModelIsNamed) {
    ScratchFolder scratch("campplus-packages");
    fs::copy(generated / "packages-only", scratch.path(), fs::copy_options::recursive);
    // Presence looks for compiled bundles, so a folder holding only packages does not count as
    // installed, yet the load below accepts it.
    EXPECT_FALSE(CampPlusModels::modelsExist(scratch.path()));
    CampPlusEmbedder embedder(CampPlusModels::load(scratch.path()));
    EXPECT_EQ(embedder.embed(voices / "voice-b.wav").size(), CampPlusEmbedder::embeddingDim);
    // Nothing compiled is kept in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path()), fs::directory_iterator()), 2);

    // The preprocessor package stays, so the error has to name the one model that is gone.
    fs::remove_all(scratch / "CamPlusPlus.mlpackage");
    try {
        CampPlusModels::load(scratch.path());
        ADD_FAILURE();
    } catch (const ASRError& error) {
        EXPECT_STREQ(error.what(), "ASR processing failed: CAM++ model not found: CamPlusPlus");
    }
}

}  // namespace
