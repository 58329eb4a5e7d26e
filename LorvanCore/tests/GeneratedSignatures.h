#pragma once
// Requests of every awkward shape, signed by our signer and written one JSON object a line for a signer
// written elsewhere (LorvanCore/testing/sigv4_oracle.py, the AWS SDK's own through
// LorvanCore/testing/peers/sigv4_peer.js), which answers the Authorization value of each, a line each.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "LorvanCore/Sync/SigV4.h"
#include "TestDates.h"

namespace LorvanCore::testing {

// Writes `count` generated requests into `file` and returns our Authorization value of each.
inline std::vector<std::string> writeGeneratedRequests(const std::filesystem::path& file, int count) {
    namespace SigV4 = LorvanCore::SigV4;
    const std::string emptyHash = SigV4::emptyPayloadHash();
    std::mt19937 random(20130524);
    const auto pick = [&](const auto& choices) { return choices[random() % std::size(choices)]; };
    const std::string segments[] = {"meetings", "Team notes", "\u00e4+b", "100%", "~x", "a b", "\U0001F600",
                                    "", "it's", "transcript.json", "-._~", "x=y&z", ".", ".."};
    const std::string queries[] = {"list-type=2", "prefix=Team%20notes%2F", "continuation-token=abc%2B%2F%3D",
                                   "flag", "a=1", "a=0", "A=1", "max-keys=2", "x=%C3%A4", "empty=", "a%20b=c+d"};
    const std::string values[] = {"application/json", "text/markdown;  charset=utf-8", "\t a \t\t b  ",
                                  "  hello   world\t", "one,two", "\u00e4\u00f6"};
    const std::string names[] = {"Content-Type", "Content-MD5", "X-Amz-Meta-Title", "range", "x-amz-storage-class"};
    const std::string hosts[] = {"examplebucket.s3.amazonaws.com", "h", "127.0.0.1", "s3.localhost"};
    const std::string ports[] = {"", ":80", ":443", ":9000"};
    const std::string regions[] = {"eu01", "us-east-1", "eu central 1", "r\u00e9gion"};
    const SigV4::Credentials keys[] = {{"AKIAIOSFODNN7EXAMPLE", "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY"},
                                       {"LOCALKEY", "local+secret/key"},
                                       {"K", "\u00e4 secret"}};
    const std::string methods[] = {"GET", "PUT", "HEAD", "DELETE", "post"};

    std::vector<std::string> ours;
    std::ofstream requests(file);
    for (int n = 0; n < count; ++n) {
        std::string path;
        for (auto parts = random() % 5; parts > 0; --parts) {
            const std::string& segment = pick(segments);
            // "." and ".." stand as written: the URL of a key carries them unencoded.
            path += "/" + (segment == "." || segment == ".." ? segment : SigV4::encode(segment));
        }
        if (random() % 4 == 0) path += "/";
        std::string query;
        for (auto items = random() % 5; items > 0; --items) query += (query.empty() ? "" : "&") + pick(queries);
        platform::HttpRequest request;
        request.method = pick(methods);
        request.url = std::string(random() % 2 ? "https://" : "http://") + pick(hosts) + pick(ports) + path +
                      (query.empty() && random() % 2 ? "" : "?" + query);
        for (auto fields = random() % 4; fields > 0; --fields) request.headers.set(pick(names), pick(values));
        const auto payload =
            random() % 2 ? emptyHash : SigV4::hex(std::vector<std::uint8_t>(32, static_cast<std::uint8_t>(n)));
        const auto& credentials = pick(keys);
        const auto region = pick(regions);
        const auto date = utc(2013 + n % 13, static_cast<unsigned>(1 + n % 12), static_cast<unsigned>(1 + n % 28),
                              n % 24, n % 60) +
                          std::chrono::seconds(n % 60);
        SigV4::sign(request, payload, credentials, region, "s3", date);
        ours.push_back(request.headers.value("Authorization").value_or("(none)"));
        nlohmann::json headers = nlohmann::json::object();
        for (const auto& [name, value] : request.headers.fields())
            if (name != "Authorization") headers[name] = value;
        requests << nlohmann::json{{"method", request.method}, {"url", request.url}, {"headers", headers},
                                   {"payloadHash", payload}, {"accessKey", credentials.accessKeyID},
                                   {"secret", credentials.secretAccessKey}, {"region", region},
                                   {"service", "s3"}, {"amzDate", SigV4::timestamp(date)}}
                        .dump()
                 << "\n";
    }
    return ours;
}

// Our values against the other signer's answers, line for line; the first few that differ are shown.
inline void expectSameSignatures(const std::vector<std::string>& ours, const std::filesystem::path& answersFile) {
    std::ifstream answers(answersFile);
    std::vector<std::string> theirs;
    for (std::string line; std::getline(answers, line);) theirs.push_back(line);
    ASSERT_EQ(theirs.size(), ours.size());
    int differing = 0;
    for (std::size_t n = 0; n < ours.size(); ++n)
        if (ours[n] != theirs[n] && ++differing <= 3)
            ADD_FAILURE() << "request " << n << ": " << ours[n] << " vs " << theirs[n];
    EXPECT_EQ(differing, 0);
}

}  // namespace LorvanCore::testing
