#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>

#include "LorvanCore/Services/AppBundle.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/testing/ScratchFolder.h"

namespace LorvanCore::testing {

// A scratch home for one test: the XDG folders point into it and the settings use a store of their own.
class SettingsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        scratch.emplace("settings");
        root = scratch->path();
        for (auto [variable, folder] : {std::pair{"HOME", "home"},
                                        {"XDG_CONFIG_HOME", "config"},
                                        {"XDG_DATA_HOME", "data"},
                                        {"XDG_CACHE_HOME", "cache"},
                                        {"XDG_STATE_HOME", "state"}}) {
            ::setenv(variable, (root / folder).c_str(), 1);
        }
        ::unsetenv("LORVAN_MODELS_DIR");
        AppBundle::overrideInstalledPrefix(std::nullopt);
        store = std::make_unique<platform::UserDefaults>(platform::UserDefaults::standardDomain, configFolder());
    }
    void TearDown() override {
        AppBundle::clearOverride();
        store.reset();  // its last queued write lands before the folder goes
        scratch.reset();
    }

    std::filesystem::path configFolder() const { return root / "config" / "Miravo"; }
    std::unique_ptr<AppSettings> makeSettings(std::optional<bool> copies = false) {
        return std::make_unique<AppSettings>(*store, copies);
    }
    // The document as written, once the store's queued writes are done.
    std::string documentText() const {
        store->synchronize();
        return readText(store->documentPath());
    }
    std::string logText() const { return readText(root / "state" / "Miravo" / "Miravo.log"); }
    static std::string readText(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::optional<platform::testing::ScratchFolder> scratch;
    std::filesystem::path root;
    std::unique_ptr<platform::UserDefaults> store;
};

}  // namespace LorvanCore::testing
