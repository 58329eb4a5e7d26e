#pragma once
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "LorvanCore/Sync/ObjectStorageConfig.h"
#include "LorvanCore/Sync/SigV4.h"
#include "platform/crypto/Digest.h"
#include "platform/foundation/testing/ScratchFolder.h"
#include "platform/foundation/testing/TestPaths.h"
#include "platform/process/ChildProcess.h"

namespace LorvanCore::testing {

// The npm packages of LorvanCore/testing/peers (s3rver and the AWS SDK's signer) as scripts/bootstrap
// installs them: into the dependency cache, in a folder named after the lock file's SHA-256, so a
// changed lock file is never served by an older install.
struct BucketPeers {
    static std::filesystem::path sources() {
        return std::filesystem::path(platform::testing::sourceTree()) / "LorvanCore/testing/peers";
    }
    static std::filesystem::path modules() {
        std::ifstream in(sources() / "package-lock.json", std::ios::binary);
        std::stringstream lock;
        lock << in.rdbuf();
        const auto stamp = platform::crypto::hexString(platform::crypto::sha256(lock.str())).substr(0, 16);
        const char* cache = std::getenv("XDG_CACHE_HOME");
        const char* home = std::getenv("HOME");
        const std::filesystem::path base =
            cache && *cache ? std::filesystem::path(cache) : std::filesystem::path(home ? home : "") / ".cache";
        const auto installed = base / "miravo-deps" / ("bucket-peers-" + stamp);
        if (!std::filesystem::exists(installed / ".complete"))
            throw std::runtime_error("the bucket test peers are not installed at " + installed.string() +
                                     ": run scripts/bootstrap");
        return installed / "node_modules";
    }
    static std::filesystem::path node() {
        const char* path = std::getenv("PATH");
        std::stringstream folders(path ? path : "/usr/bin");
        for (std::string folder; std::getline(folders, folder, ':');) {
            const auto candidate = std::filesystem::path(folder) / "node";
            if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        throw std::runtime_error("node is not on PATH: run scripts/bootstrap");
    }
    // Runs one of the peers' scripts to its end.
    static void run(const std::string& script, const std::vector<std::string>& arguments) {
        std::vector<std::string> all{(sources() / script).string()};
        all.insert(all.end(), arguments.begin(), arguments.end());
        platform::ChildProcess::launch(node(), all, nullptr, {{"NODE_PATH", modules().string()}})->waitUntilExit();
    }
};

// A bucket nobody here wrote (s3rver), behind a front that checks every request's signature, clock and
// payload hash with the AWS SDK's own signer (LorvanCore/testing/peers/s3rver_bucket.js), in a process of
// its own, stopped by its process id when this object goes.
class PeerBucket {
public:
    PeerBucket() : folder_("peer-bucket") { start(); }
    ~PeerBucket() { process_->terminateAndWait(std::chrono::seconds(2)); }
    PeerBucket(const PeerBucket&) = delete;
    PeerBucket& operator=(const PeerBucket&) = delete;

    int port() const { return port_; }
    std::string endpoint() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // The same server by a name under "localhost", for virtual-hosted addressing.
    std::string namedEndpoint() const { return "http://s3.localhost:" + std::to_string(port_); }
    static std::string bucket() { return "miravo-test"; }
    static std::string accessKey() { return "PEERKEY"; }
    static std::string secret() { return "peer+secret/key"; }
    static SigV4::Credentials credentials() { return {accessKey(), secret()}; }
    ObjectStorageConfig config(std::string prefix, bool pathStyle = true) const {
        return {pathStyle ? endpoint() : namedEndpoint(), "eu01", bucket(), std::move(prefix), pathStyle};
    }

private:
    void start() {
        const auto portFile = folder_.path() / "port";
        process_ = platform::ChildProcess::launch(
            BucketPeers::node(),
            {(BucketPeers::sources() / "s3rver_bucket.js").string(), "--root", folder_.path().string(), "--bucket",
             bucket(), "--access-key", accessKey(), "--secret", secret(), "--port-file", portFile.string()},
            nullptr, {{"NODE_PATH", BucketPeers::modules().string()}});
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!std::filesystem::exists(portFile)) {
            if (std::chrono::steady_clock::now() > deadline || !process_->isRunning())
                throw std::runtime_error("the peer bucket did not start");
            // Waiting on another process, not synchronising threads.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::ifstream(portFile) >> port_;
    }

    platform::testing::ScratchFolder folder_;
    std::shared_ptr<platform::ChildProcess> process_;
    int port_ = 0;
};

}  // namespace LorvanCore::testing
