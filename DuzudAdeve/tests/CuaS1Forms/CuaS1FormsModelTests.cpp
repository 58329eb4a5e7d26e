// The generated option scorer through ONNX Runtime: loaded from its bundle, from a model package (as it
// is and with a linked weight file), and from a local hub with its recovery; faulty models refused at
// construction or at their first answer.
#include <gtest/gtest.h>

#include "DuzudAdeve/ASR/ASRError.h"
#include "DuzudAdeve/ASR/CuaS1Forms/CuaS1FormsFamily.h"
#include "DuzudAdeve/ModelHub/ModelRegistry.h"
#include "DuzudAdeve/testing/LocalHub.h"
#include "DuzudAdeve/testing/TestSupport.h"
#include "platform/foundation/URL.h"
#include "platform/neural/testing/CompiledCopies.h"

namespace {

using namespace DuzudAdeve;
using DuzudAdeve::testing::LocalHub;
using DuzudAdeve::testing::readFile;
using DuzudAdeve::testing::ScopedEnv;
using DuzudAdeve::testing::ScratchFolder;
namespace fs = std::filesystem;

const fs::path generated = CUAS1FORMS_TEST_MODELS;
const fs::path bundle = generated / "cua-s1-forms" / "cua_s1_forms_fp16_options32.mlmodelc";
const std::string context = "the sky is blue today";
const std::vector<std::string> choices{"green grass", "blue sky", "red roses"};

// The scorer's error the call throws (a test failure, thrown on, when it throws none).
template <class F>
CuaS1FormsError errorOf(F&& call) {
    return DuzudAdeve::testing::thrownBy<CuaS1FormsError>(std::forward<F>(call)).value();
}

void expectTheSharedWordsWin(CuaS1FormsManager& manager) {
    const auto result = manager.score(context, choices);
    EXPECT_EQ(result.selectedIndex, 1);
    EXPECT_EQ(result.selectedOption, "blue sky");
    ASSERT_EQ(result.logits.size(), 3u);
    // Byte values each option shares with the context: "blue sky" all 8 of its own.
    EXPECT_EQ(result.logits[1], 8.0f);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(result.probabilities[i], result.rawProbabilities[i], 1e-6);
}

// Where resolved copies and compiled bundles go, both scratch folders for one test.
struct ScratchTemporaries {
    ScratchFolder scratch{"cuas1forms-temporaries"};
    ScopedEnv cache{"XDG_CACHE_HOME", (scratch / "cache").c_str()};
    platform::testing::CompiledCopies compiled;
    // Empty when no copy and no compiled bundle is left; else their paths. (The runtime keeps files of
    // its own in the cache folder.)
    std::string leftovers() const {
        std::string found;
        if (fs::exists(scratch / "cache" / "DuzudAdeve"))
            for (const auto& entry : fs::directory_iterator(scratch / "cache" / "DuzudAdeve"))
                found += entry.path().string() + "\n";
        return found + compiled.left();
    }
};

TEST(CuaS1FormsManager, FaultyModelsAreRefused) {
    const std::vector<std::pair<std::string, std::string>> atConstruction{
        {"extra-input", "Unexpected input names"},
        {"wide-options", "Unexpected shape or type for option_ids"},
        {"int64-input", "Unexpected shape or type for context_ids"},
        {"dynamic-context", "Unexpected shape or type for context_ids"},
        {"missing-probabilities", "Unexpected shape or type for probabilities"},
    };
    for (const auto& [name, message] : atConstruction) {
        const auto location = (generated / "faulty" / (name + ".mlmodelc")).string();
        EXPECT_EQ(errorOf([&] { CuaS1FormsManager::loadFrom(location); }), CuaS1FormsError::invalidModel(message))
            << name;
    }
    const std::vector<std::pair<std::string, std::string>> atScoring{
        {"padded-mass", "Padded options received probability mass"},
        {"nan-logit", "Model outputs contain a nonfinite value"},
        {"over-one", "Probabilities must be between zero and one"},
    };
    for (const auto& [name, message] : atScoring) {
        auto manager = CuaS1FormsManager::loadFrom((generated / "faulty" / (name + ".mlmodelc")).string());
        EXPECT_EQ(errorOf([&] { manager->score(context, choices); }), CuaS1FormsError::invalidOutput(message)) << name;
    }
}

TEST(CuaS1FormsManager, TheBundlePicksTheOptionThatSharesTheContextsWords) {
    auto manager = CuaS1FormsManager::loadFrom(bundle.string(), platform::ComputeUnits::cpuOnly);
    expectTheSharedWordsWin(*manager);
    auto fromUrl = CuaS1FormsManager::loadFrom("file://" + platform::percentEncodedPath(bundle.string()));
    expectTheSharedWordsWin(*fromUrl);
}

TEST(CuaS1FormsPackage, APackageLoadsAsItIsAndWithALinkedWeightFileLeavingNothingBehind) {
    ScratchTemporaries temporaries;
    const auto package = temporaries.scratch / "models" / "cua_s1_forms.mlpackage";
    fs::create_directories(package.parent_path());
    fs::copy(generated / "cua_s1_forms.mlpackage", package, fs::copy_options::recursive);
    expectTheSharedWordsWin(*CuaS1FormsManager::loadFrom(package.string()));
    EXPECT_EQ(temporaries.leftovers(), "");

    // The weight file kept elsewhere and linked into the package.
    const auto weights = temporaries.scratch / "weights" / "shared.bin";
    fs::create_directories(weights.parent_path());
    fs::rename(package / "weight.bin", weights);
    fs::create_symlink(weights, package / "weight.bin");
    expectTheSharedWordsWin(*CuaS1FormsManager::loadFrom(package.string() + "/"));
    EXPECT_TRUE(fs::exists(temporaries.scratch / "cache" / "DuzudAdeve")) << "the copy was made there";
    EXPECT_EQ(temporaries.leftovers(), "") << "removed once loaded";
    EXPECT_TRUE(fs::is_symlink(package / "weight.bin"));
}

TEST(CuaS1FormsModels, TheHubFetchesOnceRepairsADamagedBundleAndFeedsTheFrontDoor) {
    LocalHub hub;
    ModelRegistry::setBaseURL(hub.baseURL());
    const std::string file = "cua_s1_forms_fp16_options32.mlmodelc/model.onnx";
    hub.addFile("VirelInference/cua-s1-forms-coreml", file, readFile(bundle / "model.onnx"));
    ScratchFolder scratch{"cuas1forms-hub"};
    const auto root = scratch / "Models";
    const CuaS1FormsConfig config{root, platform::ComputeUnits::all};

    expectTheSharedWordsWin(*CuaS1FormsManager::load(config));
    EXPECT_TRUE(fs::exists(root / "cua-s1-forms" / file));
    EXPECT_EQ(hub.fileRequests(file).size(), 1u);
    const auto listings = hub.listingRequests();
    expectTheSharedWordsWin(*CuaS1FormsManager::load(config));
    EXPECT_EQ(hub.fileRequests(file).size(), 1u) << "present: no second fetch";
    EXPECT_EQ(hub.listingRequests(), listings);

    DuzudAdeve::testing::writeFile(root / "cua-s1-forms" / file, "not a model");
    expectTheSharedWordsWin(*makeCuaS1FormsFamily({config, {}}));
    EXPECT_EQ(hub.fileRequests(file).size(), 2u) << "a bundle that fails to load is fetched again";
    EXPECT_THROW(makeCuaS1FormsFamily({CuaS1FormsConfig{fs::path("Models")}, {}}), ASRError);
}

}  // namespace
