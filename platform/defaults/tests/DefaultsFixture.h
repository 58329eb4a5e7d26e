/*
 * Gives each test its own scratch folder, plus helpers that read and write whole files byte for
 * byte.
 */
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/foundation/testing/ScratchFolder.h"

namespace platform::testing {

// A scratch folder for the documents of one test.
class DefaultsFolder : public ::testing::Test {
protected:
    static std::string readText(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static void writeText(const std::filesystem::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }

    const ScratchFolder scratch{"defaults"};
    // Refers to the path `scratch` hands out, so `scratch` must stay declared above it: members
    // are built in that order.
    const std::filesystem::path& dir = scratch.path();
};

}  // namespace platform::testing
