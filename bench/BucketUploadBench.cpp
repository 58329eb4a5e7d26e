// put() of a 200 MiB file to s3rver (behind the front that checks every signature with the AWS SDK's
// signer), against the floor a signed upload cannot go under: the one pass that digests the file (its
// SHA-256 and MD5 are signed headers, so they are known before the first byte goes out) plus
// `curl --aws-sigv4 -T` of the same file with an unsigned payload, to the same server. The three take
// turns round by round in one run; each round gives a ratio, and the median ratio is the figure (wall
// time: the work is split between this process and the server).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "BenchReport.h"
#include "LorvanCore/Sync/FileDigest.h"
#include "LorvanCore/Sync/ObjectStorageClient.h"
#include "LorvanCore/testing/PeerBucket.h"
#include "platform/foundation/testing/ScratchFolder.h"
#include "platform/http/HttpClient.h"
#include "platform/process/ChildProcess.h"

namespace {

namespace fs = std::filesystem;

double seconds(auto&& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const auto n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main() {
    const platform::testing::ScratchFolder folder("bucket-upload");
    const LorvanCore::testing::PeerBucket bucket;
    constexpr int mebibytes = 200;
    const auto file = folder.path() / "recording.m4a";
    {
        std::mt19937_64 random(64);
        std::vector<std::uint64_t> block(1 << 17);
        std::ofstream out(file, std::ios::binary);
        for (int n = 0; n < mebibytes; ++n) {
            for (auto& word : block) word = random();
            out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
        }
    }
    const LorvanCore::ObjectStorageClient client(bucket.config("bench"), bucket.credentials(),
                                                 platform::HttpClient::shared());
    const std::string curlURL = bucket.endpoint() + "/" + bucket.bucket() + "/bench/curl.m4a";
    const std::string user = bucket.accessKey() + ":" + bucket.secret();

    std::vector<double> puts, curls, digests, ratios;
    int curlFailures = 0;
    for (int round = 0; round < 7; ++round) {
        const double digest = seconds([&] { benchmark::DoNotOptimize(LorvanCore::FileDigest::of(file)); });
        const double put = seconds([&] { client.put(file, client.key("put.m4a"), "audio/mp4"); });
        int status = 0;
        const double curl = seconds([&] {
            platform::ChildProcess::launch("/usr/bin/curl",
                                           {"-sS", "-f", "-o", "/dev/null", "--aws-sigv4", "aws:amz:eu01:s3", "--user",
                                            user, "-H", "x-amz-content-sha256: UNSIGNED-PAYLOAD", "-T",
                                            file.string(), curlURL},
                                           [&status](int s) { status = s; })
                ->waitUntilExit();
        });
        curlFailures += status != 0;
        digests.push_back(digest);
        puts.push_back(put);
        curls.push_back(curl);
        ratios.push_back(put / (digest + curl));
    }
    // Both copies arrived whole.
    const auto size = static_cast<std::int64_t>(fs::file_size(file));
    if (client.head(client.key("put.m4a"))->size != size || client.head(client.key("curl.m4a"))->size != size ||
        curlFailures > 0)
        std::fprintf(stderr, "an upload did not arrive whole\n");
    std::printf("medians over %zu rounds, %d MiB: digest pass (SHA-256 and MD5) %.0f ms, curl --aws-sigv4 -T %.0f ms, "
                "put %.0f ms\n",
                puts.size(), mebibytes, median(digests) * 1e3, median(curls) * 1e3, median(puts) * 1e3);
    std::printf("round ratios:");
    for (const double ratio : ratios) std::printf(" %.2f", ratio);
    std::printf("\n");
    std::printf("bucket-upload: %.2f median ratio of put to digest pass + curl --aws-sigv4 -T for %d MiB (goal <= 1.1)\n",
                median(ratios), mebibytes);
    return 0;
}
