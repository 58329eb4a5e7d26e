/*
 * Runs the binary to its end in a fresh home against a server set to answer as unauthorized, then
 * checks the exit status, the printed heading and the requests the server recorded.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "LorvanApp/tests/CommandLineRun.h"
#include "LorvanCore/Polishing/FormatCheck.h"
#include "polish/testing/LanguageModelServer.h"

// `--test-formats local` against a language-model server where a user starts one: 127.0.0.1:8080.

namespace {

using LorvanPolish::testing::LanguageModelServer;

TEST(CommandLineLocalServer, TestFormatsLocalTalksToPort8080) {
    // Declared outside the try so the server outlives it; if the constructor throws, FAIL returns
    // before the null pointer is used.
    std::unique_ptr<LanguageModelServer> server;
    try {
        server = std::make_unique<LanguageModelServer>(8080);
    } catch (const std::exception& e) {
        FAIL() << "this test needs 127.0.0.1:8080 for its local server: " << e.what();
    }
    server->misbehave(LanguageModelServer::Misbehaviour::unauthorized);
    cli_run::CommandLineHome home;
    const auto result = home.run({"--test-formats", "local"}, {}, {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"});
    const auto& cases = LorvanCore::FormatCheck::cases();
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.out.starts_with("\n=== local(llama.cpp) ===\n")) << result.out;
    // One request per case: a refusal is neither retried nor ends the run early.
    EXPECT_EQ(server->requestCount(), cases.size());
    const auto requests = server->requests();
    // Fatal, unlike the checks above, because indexing an empty vector below would be undefined
    // behaviour.
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0].path, "/v1/chat/completions");
    EXPECT_NE(requests[0].body.find("\"model\":\"local\""), std::string::npos) << requests[0].body;
    // No token goes to another program on this computer.
    EXPECT_FALSE(requests[0].headers.value("Authorization").has_value());
}

}  // namespace
