#pragma once
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "LorvanCore/Sync/ObjectStorageConfig.h"
#include "LorvanCore/Sync/SigV4.h"
#include "platform/foundation/testing/ScratchFolder.h"
#include "platform/foundation/testing/TestPaths.h"
#include "platform/http/HttpClient.h"
#include "platform/process/ChildProcess.h"

namespace LorvanCore::testing {

// Our S3-compatible test bucket (LorvanCore/testing/local_bucket.py) in a process of its own: it checks
// every request's signature, clock, payload hash and Content-MD5 as a real service does, and plays the
// faults a test scripts. Stopped by its process id when this object goes. One per test program; a fresh
// prefix per case keeps the cases apart.
class LocalBucket {
public:
    LocalBucket() : folder_("local-bucket") { start(); }
    ~LocalBucket() { process_->terminateAndWait(std::chrono::seconds(2)); }
    LocalBucket(const LocalBucket&) = delete;
    LocalBucket& operator=(const LocalBucket&) = delete;

    int port() const { return port_; }
    std::string endpoint() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // The same server by a name under "localhost", for virtual-hosted addressing.
    std::string namedEndpoint() const { return "http://s3.localhost:" + std::to_string(port_); }
    static std::string bucket() { return "miravo-test"; }
    static std::string accessKey() { return "LOCALKEY"; }
    static std::string secret() { return "local+secret/key"; }
    SigV4::Credentials credentials() const { return {accessKey(), secret()}; }
    ObjectStorageConfig config(std::string prefix, bool pathStyle = true) const {
        return {pathStyle ? endpoint() : namedEndpoint(), "eu01", bucket(), std::move(prefix), pathStyle};
    }
    pid_t pid() const { return process_->pid(); }

    // Stops the server outright (SIGKILL), as a crash or a lost machine stops a bucket.
    void kill() {
        process_->sendSignal(SIGKILL);
        process_->waitUntilExit();
    }
    // Starts it again on the same port over the objects it held, with no faults scripted.
    void restart() { start(); }

    // Replaces the scripted faults (see local_bucket.py); `reset` also forgets the requests seen.
    void script(nlohmann::json faults, bool reset = true) const {
        faults["reset"] = reset;
        platform::HttpRequest request;
        request.method = "POST";
        request.url = endpoint() + "/__control";
        request.body = faults.dump();
        platform::HttpClient::shared().send(request);
    }
    // What the server saw since the last reset: method, target (path and query as sent) and host.
    nlohmann::json requests() const {
        platform::HttpRequest request;
        request.url = endpoint() + "/__requests";
        return nlohmann::json::parse(platform::HttpClient::shared().send(request).body);
    }

private:
    void start() {
        const auto portFile = folder_.path() / "port";
        std::filesystem::remove(portFile);
        process_ = platform::ChildProcess::launch(
            "/usr/bin/python3",
            {(std::filesystem::path(platform::testing::sourceTree()) / "LorvanCore/testing/local_bucket.py").string(),
             "--root", (folder_.path() / "objects").string(), "--bucket", bucket(), "--access-key", accessKey(),
             "--secret", secret(), "--port", std::to_string(port_), "--port-file", portFile.string()},
            nullptr);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!std::filesystem::exists(portFile)) {
            if (std::chrono::steady_clock::now() > deadline || !process_->isRunning())
                throw std::runtime_error("the local bucket did not start");
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::ifstream(portFile) >> port_;
    }

    platform::testing::ScratchFolder folder_;
    std::shared_ptr<platform::ChildProcess> process_;
    int port_ = 0;
};

// A suite against one local bucket for all its cases, each case starting with no faults scripted and no
// requests seen.
class LocalBucketTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { bucket_ = new LocalBucket(); }
    static void TearDownTestSuite() {
        delete bucket_;
        bucket_ = nullptr;
    }
    void SetUp() override { bucket_->script({}); }

    static inline LocalBucket* bucket_ = nullptr;
};

}  // namespace LorvanCore::testing
