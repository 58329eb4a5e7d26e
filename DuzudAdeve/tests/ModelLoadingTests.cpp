// Loading compiled models from the hub through the neural runtime, with the one-time repair.
#include <gtest/gtest.h>

#include "DuzudAdeve/ModelHub/DownloadError.h"
#include "DuzudAdeve/ModelHub/ModelCache.h"
#include "DuzudAdeve/ModelHub/ModelHub.h"
#include "DuzudAdeve/ModelHub/ModelRegistry.h"
#include "DuzudAdeve/testing/LocalHub.h"
#include "DuzudAdeve/testing/TestSupport.h"
#include "platform/foundation/testing/TestPaths.h"

using namespace DuzudAdeve;
using DuzudAdeve::testing::LocalHub;
using DuzudAdeve::testing::LogCapture;
using DuzudAdeve::testing::readFile;
using DuzudAdeve::testing::ScratchFolder;
using DuzudAdeve::testing::writeFile;
namespace fs = std::filesystem;

namespace {
// The first field is the folder name under the models directory, which is why the tests look in
// `models / "fsmn-vad"`; the second is the remote path under which the hub serves the files.
const HubRepository kRepo{"fsmn-vad", "VirelInference/fsmn-vad-coreml", std::nullopt, "main"};
const std::vector<std::string> kModels{"Preprocessor.mlmodelc", "Decoder.mlmodelc"};
}  // namespace

class LoadModels : public ::testing::Test {
protected:
    // The bundles hold real models read from HUB_TEST_MODELS, because these tests go as far as
    // opening them in the runtime. The base URL has to point at this fixture's own hub before the
    // first load.
    void SetUp() override {
        ModelRegistry::setBaseURL(hub.baseURL());
        for (const auto& name : kModels)
            hub.addFile(kRepo.remotePath, name + "/model.onnx",
                        readFile(fs::path(HUB_TEST_MODELS) / name / "model.onnx"));
        hub.addFile(kRepo.remotePath, "config.json", "{}");
    }
    ModelHub::LoadedModels load(const DownloadProgressHandler& handler = {}) {
        return ModelHub::loadModels(kRepo, kModels, models, platform::ComputeUnits::cpuOnly, {"config.json"},
                                    DownloadConfig::standard(), handler);
    }
    LocalHub hub;
    ScratchFolder dir;
    // Built from `dir`, so it must stay declared after it.
    fs::path models = dir / "Models";
};

TEST_F(LoadModels, DownloadsLoadsAndReportsFromZeroToOne) {
    std::vector<DownloadProgress> reports;
    auto loaded = load([&](const DownloadProgress& p) { reports.push_back(p); });
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded.at("Decoder.mlmodelc")->description().inputs.at(0).name, "x");
    EXPECT_TRUE(fs::exists(models / "fsmn-vad/config.json"));
    // Also keeps `reports.size() - 3` below from wrapping around.
    ASSERT_GE(reports.size(), 4u);
    EXPECT_EQ(reports.front().fractionCompleted, 0);
    for (size_t i = 1; i < reports.size(); ++i)
        EXPECT_GE(reports[i].fractionCompleted, reports[i - 1].fractionCompleted) << i;
    // Downloading fills the first half of the range and the models share the second half. With two
    // models, the first starts at 0.5, the second at 0.5 + 0.5 / 2 = 0.75, and a last report with
    // an empty name closes at 1.0.
    EXPECT_EQ(reports[reports.size() - 3], (DownloadProgress{0.5, DownloadPhase::compiling("Preprocessor.mlmodelc")}));
    EXPECT_EQ(reports[reports.size() - 2], (DownloadProgress{0.75, DownloadPhase::compiling("Decoder.mlmodelc")}));
    EXPECT_EQ(reports.back(), (DownloadProgress{1.0, DownloadPhase::compiling("")}));

    reports.clear();  // the cache is complete now
    load([&](const DownloadProgress& p) { reports.push_back(p); });
    // With nothing to fetch, the download half is reported as done at once, with zero files out of
    // zero.
    EXPECT_EQ(reports.front(), (DownloadProgress{0.5, DownloadPhase::downloading(0, 0)}));
}

TEST_F(LoadModels, ADamagedModelIsRepairedOnce) {
    load();
    // The file still exists under its name, so the damage shows only when the runtime tries to
    // open it.
    writeFile(models / "fsmn-vad/Decoder.mlmodelc/model.onnx", "not a model");
    LogCapture log;
    auto loaded = load();
    EXPECT_EQ(loaded.size(), 2u);
    EXPECT_TRUE(log.contains("First load failed: "));
    // One request from the first download and one from the repair.
    EXPECT_EQ(hub.fileRequests("Decoder.mlmodelc/model.onnx").size(), 2u);

    // A bundle the hub itself serves broken fails twice and is diagnosed as intact.
    hub.addFile(kRepo.remotePath, "Decoder.mlmodelc/model.onnx", "still not a model");
    // Without this the good copy left by the repair would be loaded and the broken one never
    // fetched.
    ModelHub::clearCache(kRepo, models);
    EXPECT_THROW(load(), std::exception);
    EXPECT_TRUE(log.contains("Load still failing but all"));
}

TEST_F(LoadModels, OfflineLoadsACompleteCacheAndRefusesAnIncompleteOne) {
    load();
    // Counted after the online load, so the comparison at the end covers just the offline calls.
    auto requests = hub.server().requestCount();
    ModelHub::setOfflineMode(true);
    EXPECT_EQ(load().size(), 2u);
    // Only one of the two bundles goes, so the error must name that one and not the whole list.
    fs::remove_all(models / "fsmn-vad/Decoder.mlmodelc");
    LogCapture log;
    try {
        load();
        FAIL();
    } catch (const DownloadError& e) {
        EXPECT_EQ(e.kind(), DownloadError::Kind::modelMissing);
        EXPECT_EQ(e.missing(), (std::vector<std::string>{"Decoder.mlmodelc"}));
    }
    // The mode is static state of ModelHub and outlives the fixture, so it is switched back for
    // later tests.
    ModelHub::setOfflineMode(false);
    EXPECT_EQ(hub.server().requestCount(), requests);
    EXPECT_TRUE(log.contains("Offline mode: required models missing at "));
    EXPECT_TRUE(log.contains("Offline mode: load failed and re-download blocked. "));
    // The refused load must leave the bundle that was still good in place.
    EXPECT_TRUE(fs::exists(models / "fsmn-vad/Preprocessor.mlmodelc/model.onnx"));
}
