#pragma once
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/testing/TestPaths.h"
#include "platform/process/ChildProcess.h"

namespace platform::testing {

// scripts/input-portal on the session's bus, which records every call.
class RecordingPortal {
public:
    RecordingPortal(const std::filesystem::path& record, std::vector<std::string> options) : record_(record) {
        std::vector<std::string> arguments{platform::testing::sourceTree() + "/scripts/input-portal", record.string()};
        arguments.insert(arguments.end(), options.begin(), options.end());
        process_ = platform::ChildProcess::launch("/usr/bin/python3", arguments, [](int) {});
    }
    bool ready() const {
        return waitFor([&] { return !calls("ready").empty(); });
    }
    // The recorded calls of that method, in order.
    std::vector<nlohmann::json> calls(const std::string& method) const {
        std::vector<nlohmann::json> found;
        std::istringstream lines(platform::readFileContents(record_).value_or(""));
        for (std::string line; std::getline(lines, line);) {
            auto call = nlohmann::json::parse(line, nullptr, false);
            if (call.is_object() && call.contains(method)) found.push_back(call[method]);
        }
        return found;
    }
    static bool waitFor(const std::function<bool()>& done) {
        for (int i = 0; i < 200; ++i) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

private:
    std::filesystem::path record_;
    std::shared_ptr<platform::ChildProcess> process_;
};

}  // namespace platform::testing
