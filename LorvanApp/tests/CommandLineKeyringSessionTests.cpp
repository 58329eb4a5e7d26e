#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "LorvanApp/tests/CommandLineRun.h"
#include "LorvanApp/tests/KeyringLock.h"
#include "polish/testing/LanguageModelServer.h"

// The endpoint check of the command line with tokens saved in the session's keyring, as a user saves
// them by hand with secret-tool: it needs the test session's secret service.

namespace {

using cli_run::CommandLineHome;
using cli_run::Outcome;
using LorvanPolish::testing::LanguageModelServer;

class CommandLineKeyring : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("MIRAVO_TEST_SESSION")) GTEST_SKIP() << "needs scripts/test-session";
    }
    // Run as over a remote shell: no display of any kind, the session's bus kept for the keyring.
    Outcome run(const std::vector<std::string>& arguments) const {
        return home.run(arguments, {}, {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}, false);
    }

    CommandLineHome home;
    LanguageModelServer server;
};

TEST_F(CommandLineKeyring, TestEndpointPrintsTheConfigurationAndSendsOneRequest) {
    const sessiontest::KeyringLock keyring;  // "no token saved" holds only while no other case saved one
    struct Case {
        const char* situation;
        std::map<std::string, std::string> settings;
        std::vector<std::string> lines;  // in this order
        bool reaches;
        std::string saved;  // the token saved in the keyring for the account first, or none
    };
    const std::string url = server.openAIURL();
    const std::string account = "cloud-token-127.0.0.1";
    const std::vector<Case> cases{
        {"a local server, no token saved",
         {{"cloudEndpoint", url}, {"cloudModel", "tiny-model"}},
         {"backend:  endpoint\n", "preset:   custom\n", "format:   openAICompatible\n", "endpoint: " + url + "\n",
          "model:    tiny-model\n", "account:  " + account + "\n", "token:    MISSING\n", "\nreply: ok\n"},
         true,
         ""},
        {"nothing configured",
         {{"summaryBackend", "none"}},
         {"backend:  none\n", "endpoint: <empty>\n", "model:    <empty>\n", "account:  cloud-token-endpoint\n",
          "token:    MISSING\n", "problem:  Enter the endpoint URL.\n", "\nerror: "},
         false,
         ""},
        {"the Anthropic format without a model",
         {{"cloudEndpoint", server.anthropicURL()}, {"cloudFormat", "anthropic"}},
         {"format:   anthropic\n", "model:    <empty>\n", "problem:  Enter the model name the endpoint expects.\n",
          "\nerror: "},
         false,
         ""},
        {"a token of 51 characters saved",
         {{"cloudEndpoint", server.anthropicURL()}, {"cloudFormat", "anthropic"}, {"cloudModel", "tiny-model"}},
         {"account:  " + account + "\n", "token:    present, 51 chars\n", "\nreply: ok\n"},
         true,
         "sk-" + std::string(48, 'x')},
        // A local server of the OpenAI style is sent the token saved for its host like any other.
        {"a token saved for a local server",
         {{"cloudEndpoint", url}, {"cloudModel", "tiny-model"}},
         {"format:   openAICompatible\n", "account:  " + account + "\n", "token:    present, 12 chars\n",
          "\nreply: ok\n"},
         true,
         "local-secret"},
    };
    struct Forget {
        std::string account;
        ~Forget() {
            [[maybe_unused]] const int cleared =
                std::system(("secret-tool clear service app.miravo.mac.tokens account " + account).c_str());
        }
    } forget{account};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.situation);
        home.writeSettings(c.settings);
        if (!c.saved.empty()) {
            // Saved as a user does by hand, the secret on standard input.
            const auto store = "secret-tool store --label=Miravo service app.miravo.mac.tokens account " + account;
            FILE* tool = ::popen(store.c_str(), "w");
            ASSERT_NE(tool, nullptr);
            std::fputs(c.saved.c_str(), tool);
            ASSERT_EQ(::pclose(tool), 0);
        }
        const auto before = server.requestCount();
        const auto result = run({"--test-endpoint"});
        EXPECT_EQ(result.status, 0) << result.err;
        std::size_t at = 0;
        for (const auto& line : c.lines) {
            const auto found = result.out.find(line, at);
            ASSERT_NE(found, std::string::npos) << "missing " << line << " in\n" << result.out;
            at = found + line.size();
        }
        // Sent with the saved token or none; the client itself refuses an endpoint it cannot address.
        EXPECT_EQ(server.requestCount() - before, c.reaches ? 1u : 0u);
        if (c.reaches) {
            const auto headers = server.requests().back().headers;
            if (c.settings.contains("cloudFormat"))
                EXPECT_EQ(headers.value("x-api-key").value_or(""), c.saved);
            else
                EXPECT_EQ(headers.value("Authorization").value_or(""), c.saved.empty() ? "" : "Bearer " + c.saved);
        }
        EXPECT_EQ(result.err, "");
    }
    EXPECT_EQ(LanguageModelServer::prompt(server.requests().front().body), "Reply with the single word: ok");
}

}  // namespace
