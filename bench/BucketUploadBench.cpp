// put() of a 64 MiB file to the local test bucket, against `curl -T` of the same file to the same server,
// in the same run, the two taking turns round by round (wall time: the work is split between this
// process and the server). The server runs open, as a bucket without its signature front: it still
// reads, hashes and stores every body. put() reads the file once to digest it before sending (the
// signature covers its SHA-256), so the digest pass is reported beside the transfer.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "BenchReport.h"
#include "LorvanCore/Sync/FileDigest.h"
#include "LorvanCore/Sync/ObjectStorageClient.h"
#include "platform/foundation/testing/ScratchFolder.h"
#include "platform/foundation/testing/TestPaths.h"
#include "platform/http/HttpClient.h"
#include "platform/process/ChildProcess.h"

namespace {

namespace fs = std::filesystem;

double seconds(auto&& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
    const platform::testing::ScratchFolder folder("bucket-upload");
    const auto portFile = folder.path() / "port";
    const auto server = platform::ChildProcess::launch(
        "/usr/bin/python3",
        {(fs::path(platform::testing::sourceTree()) / "LorvanCore/testing/local_bucket.py").string(), "--root",
         (folder.path() / "objects").string(), "--open", "--port-file", portFile.string()},
        nullptr);
    while (!fs::exists(portFile)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    int port = 0;
    std::ifstream(portFile) >> port;
    const std::string endpoint = "http://127.0.0.1:" + std::to_string(port);

    const auto file = folder.path() / "recording.m4a";
    {
        std::mt19937_64 random(64);
        std::vector<std::uint64_t> block(1 << 17);
        std::ofstream out(file, std::ios::binary);
        for (int n = 0; n < 64; ++n) {
            for (auto& word : block) word = random();
            out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
        }
    }
    const LorvanCore::ObjectStorageClient client({endpoint, "eu01", "miravo-test", "bench", true},
                                                 {"LOCALKEY", "local-secret"}, platform::HttpClient::shared());
    const std::string curlURL = endpoint + "/miravo-test/bench/curl.m4a";

    double put = 1e300, curl = 1e300, digest = 1e300;
    for (int round = 0; round < 7; ++round) {
        digest = std::min(digest, seconds([&] { benchmark::DoNotOptimize(LorvanCore::FileDigest::of(file)); }));
        put = std::min(put, seconds([&] { client.put(file, client.key("put.m4a"), "audio/mp4"); }));
        curl = std::min(curl, seconds([&] {
                            platform::ChildProcess::launch("/usr/bin/curl", {"-sS", "-f", "-o", "/dev/null", "-T",
                                                                             file.string(), curlURL},
                                                           nullptr)
                                ->waitUntilExit();
                        }));
    }
    // Both copies arrived whole.
    const auto size = static_cast<std::int64_t>(fs::file_size(file));
    if (client.head(client.key("put.m4a"))->size != size || client.head(client.key("curl.m4a"))->size != size)
        std::fprintf(stderr, "an upload did not arrive whole\n");
    server->terminateAndWait(std::chrono::seconds(2));
    std::printf("digest pass (SHA-256 and MD5) over 64 MiB: %.0f ms\n", digest * 1e3);
    std::printf("put: %.0f ms (digest pass and transfer), curl -T: %.0f ms, transfer alone: %.0f ms\n", put * 1e3,
                curl * 1e3, (put - digest) * 1e3);
    std::printf("bucket-upload: %.2f ratio of put to curl -T for 64 MiB (goal <= 1.4)\n", put / curl);
    return 0;
}
