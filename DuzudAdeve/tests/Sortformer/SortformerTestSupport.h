#pragma once
// What the Sortformer family's tests share: the text of a thrown error, and the generated Sortformer
// repository served by a local hub.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "DuzudAdeve/ModelHub/ModelRegistry.h"
#include "DuzudAdeve/testing/LocalHub.h"
#include "DuzudAdeve/testing/TestSupport.h"

namespace DuzudAdeve::sortformer_testing {

// What the call threw, as its text; empty when it returned.
inline std::string thrownText(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& error) {
        return error.what();
    }
    return {};
}

#ifdef SORTFORMER_TEST_MODELS
// The generated repository (whole-recording and streaming bundles) on a local hub, and a scratch folder.
class SortformerHubTest : public ::testing::Test {
protected:
    static std::filesystem::path repositoryFolder() {
        return std::filesystem::path(SORTFORMER_TEST_MODELS) / "diar-streaming-sortformer-coreml";
    }

    void SetUp() override {
        ModelRegistry::setBaseURL(hub.baseURL());
        const auto folder = repositoryFolder();
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
            if (entry.is_regular_file())
                hub.addFile("VirelInference/diar-streaming-sortformer-coreml",
                            std::filesystem::relative(entry.path(), folder).string(),
                            DuzudAdeve::testing::readFile(entry.path()));
    }

    DuzudAdeve::testing::LocalHub hub;
    DuzudAdeve::testing::ScratchFolder scratch{"sortformer-hub"};
};
#endif

}  // namespace DuzudAdeve::sortformer_testing
